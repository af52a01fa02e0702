/*
 * Holds the wizard's words and small tables as read-only data, so that pages and buttons look them
 * up by index and language. Each Txt is a pair, and the view picks one side with text (french).
 * Position carries meaning: role cards follow the role number, and the scale tables share one row
 * order. The sidebar entries do not follow the step number: BEAT is entry 4, while the beat page
 * is step 6. A text holding "{host}" has to go through ui::withHost before it is shown.
 */
#pragma once

#include "foundation/texts.h"

#include <array>

// The first-run wizard's fixed texts and tables, English then French.
namespace trobe::welcome
{
// Semitones above the tonic of the wizard's seven scales; a shorter row ends with -1.
inline constexpr int scaleIntervals[7][12] = {
    {0, 2, 4, 5, 7, 9, 11, -1, -1, -1, -1, -1},  // Major
    {0, 2, 3, 5, 7, 8, 10, -1, -1, -1, -1, -1},  // Minor
    {0, 2, 4, 7, 9, -1, -1, -1, -1, -1, -1, -1}, // Penta major
    {0, 3, 5, 7, 10, -1, -1, -1, -1, -1, -1, -1}, // Penta minor
    {0, 2, 4, 5, 7, 8, 11, -1, -1, -1, -1, -1},  // Harm. major
    {0, 2, 3, 5, 7, 8, 11, -1, -1, -1, -1, -1},  // Harm. minor
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},      // Chromatic
};

// The index is the number of semitones above C. A tonic plus an interval can pass 11 and then
// wraps at 12: A is 9, its minor third is 3 more, which makes 12 and so index 0, C.
inline const std::array<const char*, 12> sharpNamesEn{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Same positions as the sharp table, with only the five altered notes spelled differently (index 1
// is C# or Db). Switching spelling therefore changes labels and leaves the chosen note number
// alone.
inline const std::array<const char*, 12> flatNamesEn{"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
// The é is not ASCII, and juce::String's plain const char* constructor accepts ASCII only, so
// these names need an explicit UTF-8 conversion when they become a juce::String.
inline const std::array<const char*, 12> sharpNamesFr{"Do", "Do#", "Ré", "Ré#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si"};
inline const std::array<const char*, 12> flatNamesFr{"Do", "Réb", "Ré", "Mib", "Mi", "Fa", "Solb", "Sol", "Lab", "La", "Sib", "Si"};

// Short forms, for the narrow scale buttons. The rows keep the order of scaleIntervals, since one
// scale number selects both the name and the notes. The view's five extra buttons stand for rows 2
// to 6.
inline const std::array<Txt, 7> shortScaleNames{{{"Major", "Majeur"},
                                                 {"Minor", "Mineur"},
                                                 {"Penta maj", "Penta maj"},
                                                 {"Penta min", "Penta min"},
                                                 {"Harm maj", "Harmo maj"},
                                                 {"Harm min", "Harmo min"},
                                                 {"Chromatic", "Chromatique"}}};
// Long forms, for places with room such as the key label. Rows 0, 1 and 6 read the same as in the
// short table, so a change of wording there belongs in both.
inline const std::array<Txt, 7> longScaleNames{{{"Major", "Majeur"},
                                                {"Minor", "Mineur"},
                                                {"Penta major", "Penta majeur"},
                                                {"Penta minor", "Penta mineur"},
                                                {"Harm. major", "Harmo. majeur"},
                                                {"Harm. minor", "Harmo. mineur"},
                                                {"Chromatic", "Chromatique"}}};

// Role cards, by role index 0..4 (Lead, Backs, Ad-libs, Pad, Choir).
struct RoleCardText
{
    // A lookup name handed to the card's iconName, not a text for the user, hence one string with
    // no translation.
    const char* icon;
    // The title and subtitle are written on the card itself; the tip becomes its tooltip.
    Txt title, subtitle, tip;
};
// The order is part of the data: the view compares an entry's index with the "role" parameter and
// passes that same index to onRole. Moving an entry would put its words on another role.
inline const std::array<RoleCardText, 5> roleCards{{
    {"mic", {"Lead", "Lead"}, {"the main voice", "la voix principale"},
     {"The main voice: in front, whole.", "La voix principale : devant, entière."}},
    {"choir", {"Backs", "Backs"}, {"doubles, hooks", "doublures, refrains"},
     {"Backing vocals: tighter, less present, further back. They make room for the lead.",
      "Les chœurs d'appui : plus tenus, moins présents, plus loin. Ils laissent la place à la lead."}},
    {"bolt", {"Ad-libs", "Ad-libs"}, {"shouts, answers", "cris, réponses"},
     {"Ad-libs: narrow, with echo, set back. They make room for the lead.",
      "Les ad-libs : étroits, avec de l'écho, en retrait. Ils laissent la place à la lead."}},
    {"cloud", {"Pad", "Nappe"}, {"voices in the back", "voix en fond"},
     {"A pad of voices: dark, very held, drowned in space.", "Une nappe de voix : sombre, très tenue, noyée dans l'espace."}},
    {"head3d", {"Choir", "Chœur"},
     {"a recorded choir: each section placed in 3D", "un chœur enregistré : chaque pupitre placé en 3D"},
     {"A track with several singers (a choir, a group): Tavine finds each section by register (sopranos, altos, "
      "tenors, basses), evens out their levels and places each one in the 3D stage. Not tuned note by note.",
      "Une piste avec plusieurs chanteurs (un chœur, un groupe) : Tavine repère chaque pupitre par registre "
      "(sopranos, altos, ténors, basses), équilibre leurs niveaux et place chacun dans la scène 3D. Pas d'accordage "
      "note par note."}},
}};

// Buttons: text and tooltip.
inline const Txt sharpTip{"Sharp names (C#)", "Noms en dièses (Do#)"};
inline const Txt flatTip{"Flat names (Db)", "Noms en bémols (Réb)"};
// A click on this button counts as the key page's answer, so the wizard moves on without a press
// on Next.
inline const Txt findKeyText{"I don't know: find it for me", "Je ne sais pas : trouve-la pour moi"};
// The compiler joins neighbouring string pieces with nothing between them, so a piece cut in
// mid-sentence keeps its own trailing space, as after "ou sinon en " here.
inline const Txt findKeyTip{"Tavine finds the key by itself: with Kavro Key on your beat, or else by listening to your voice.",
                            "Tavine trouve la tonalité toute seule : avec Kavro Key posé sur ton instru, ou sinon en "
                            "écoutant ta voix."};
inline const Txt nextText{"Next", "Suivant"};
inline const Txt backText{"Back", "Retour"};
inline const Txt fileText{"Your vocal file", "Le fichier de ta voix"};
// Promises two ways in, the button's file dialog and a drop onto the plug-in; the text has to
// change if either goes.
inline const Txt fileTip{"Instant analysis, without playing the whole song. You can also drag the file onto Tavine. Then 2 "
                         "seconds of playback are enough to line it up.",
                         "Analyse immédiate, sans lire tout le morceau. Tu peux aussi glisser le fichier sur Tavine. "
                         "Ensuite, 2 secondes de lecture suffisent pour le caler."};
// "{host}" is the host the user plays in (ui::withHost). The window button draws its own icon.
inline const Txt windowText{"Separate window ({host} won't hide it)", "Fenêtre à part ({host} ne la cache pas)"};
// Has "{host}" in both languages, as windowText does; setLanguage fills in the two of them.
inline const Txt windowTip{"Opens the listening in its own window, always in front: click your tracks in {host}, drag your vocal "
                           "in; \"−\" to tuck it away.",
                           "Ouvre l'écoute dans sa propre fenêtre, toujours devant : clique sur tes pistes dans {host}, "
                           "glisse ta voix dedans ; « − » pour la ranger."};
// Skipping ends the wizard through onDone (false), whereas the open button ends it with true.
inline const Txt skipText{"skip", "passer"};
inline const Txt skipTip{"Open Tavine right away. Automatic scan stays on.",
                         "Ouvrir Tavine tout de suite. Le scan automatique reste actif."};
// One label for three situations: the summary, the beat page, and the listening page while a file
// take waits. On the summary the click leads to the all-set page first.
inline const Txt openText{"Open Tavine", "Ouvrir Tavine"};
inline const Txt openTip{"Analysis is done: open Tavine and its settings.",
                         "L'analyse est faite : ouvrir Tavine et ses réglages."};
// Given to the source buttons in two places, setLanguage and scanKeySources.
inline const Txt sourceTip{"Tavine listens to this beat (all your Tavines too).",
                           "Tavine écoute cette prod (toutes tes Tavine aussi)."};
// Label of the third scale button as long as none of scales 2 to 6 is chosen; after that the
// button carries the chosen scale's short name.
inline const Txt othersText{"Others", "Autres"};
// The first two scale buttons take their words from here and not from row 0 and row 1 of the name
// tables, so a new wording has to be made in each place.
inline const Txt majorText{"Major", "Majeur"};
inline const Txt minorText{"Minor", "Mineur"};
// Stands in for a note and scale in keyLabel when the key is automatic or no note is chosen.
inline const Txt autoKeyText{"Auto key", "Tonalité auto"};
// Title of the file dialog that chooseVoiceFile opens.
inline const Txt chooserTitle{"Your vocal audio file", "Le fichier audio de ta voix"};

// Sidebar.
inline const std::array<Txt, 5> sidebarSteps{{{"ROLE", "RÔLE"},
                                              {"KEY", "TONALITÉ"},
                                              {"LISTEN", "ÉCOUTE"},
                                              {"ANALYSIS", "ANALYSE"},
                                              {"BEAT", "PROD"}}};

// Role and key pages.
inline const Txt roleTitle{"Which voice is this?", "C'est quelle voix ?"};
inline const Txt roleSubtitle{"Tavine sets its effects by role. You can change it at the top any time.",
                              "Tavine règle ses effets selon le rôle. Tu pourras le changer en haut à tout moment."};
// The key page has no step number of its own: it is phase 1, and step stays 0 there as on the role
// page.
inline const Txt keyTitle{"What key is your song in?", "Dans quelle tonalité ?"};
inline const Txt keySubtitle{"Click your song's note, then the scale.", "Clique la note de ton morceau, puis la gamme."};
inline const Txt noteCaption{"THE NOTE", "LA NOTE"};
inline const Txt scaleCaption{"THE SCALE", "LA GAMME"};
// Leaving the note empty is a valid answer: applyKey then writes the automatic key, which is what
// this line announces.
inline const Txt noKeyStrip{"No note chosen: Tavine will find it", "Aucune note choisie : Tavine la trouvera"};

// Listening pages (steps 1 and 2).
inline const Txt listenTitle{"Let Tavine hear your track", "Fais écouter ta piste"};
// Needs the host's name filled in, unlike listenBodyFile below, which has no placeholder.
inline const Txt listenBody{"Press play in {host}. Tavine records what it hears and analyses by itself when you stop.",
                            "Lance la lecture dans {host}. Tavine enregistre ce qu'elle entend et analyse toute seule quand "
                            "tu arrêtes."};
// Speaks to a file take, analysed before any playback and still waiting to be lined up with the
// track.
inline const Txt listenBodyFile{"File analysed: press play for 2 seconds, Tavine lines it up by itself.",
                                "Fichier analysé : lance la lecture 2 secondes, Tavine le cale toute seule sur ta piste."};
inline const Txt statusListening{"LISTENING", "J'ÉCOUTE"};
inline const Txt statusFileReady{"FILE READY", "FICHIER PRÊT"};
inline const Txt statusWaiting{"WAITING", "EN ATTENTE"};
inline const Txt heardCaption{"WHAT TAVINE HAS HEARD", "CE QUE TAVINE A ENTENDU"};
inline const Txt hintKeepGoing{"Keep going, Tavine is learning your voice.", "Continue, Tavine apprend ta voix."};
inline const Txt hintEnough{"That's enough: stop playback whenever you like.", "C'est assez : arrête la lecture quand tu veux."};
// Asks for another pass, while hintEnough allows the user to stop: the two must not be swapped, as
// they call for opposite actions.
inline const Txt hintNotEnough{"Not enough voice heard: play a sung passage again.",
                               "Pas assez de voix entendue : relance la lecture sur un passage chanté."};
inline const Txt hintPlay{"Play at least one verse. Or drop your vocal file onto Tavine.",
                          "Joue au moins un couplet. Ou dépose le fichier de ta voix sur Tavine."};

// Analysing page (step 3).
inline const Txt analysingTitle{"Analysing your voice", "J'analyse ta voix"};
inline const Txt analysingSubtitle{"You can keep working in {host} meanwhile.", "Tu peux continuer dans {host} pendant ce temps."};
// The size is part of the type, so adding a stage means raising the 4 as well.
inline const std::array<Txt, 4> stages{{{"PITCH", "HAUTEUR"}, {"BREATHS", "RESPIRATIONS"}, {"LEVEL", "NIVEAU"}, {"KEY", "TONALITÉ"}}};
inline const Txt lastSecond{"last second…", "dernière seconde…"};
inline const Txt fewMoreSeconds{"a few more seconds…", "encore quelques secondes…"};
// Starts with a space because a number goes directly in front: 12 gives "12 s of voice to
// analyse".
inline const Txt voiceToAnalyse{" s of voice to analyse", " s de voix à analyser"};

// Summary page (step 4).
inline const Txt summaryTitle{"Analysis complete", "Analyse terminée"};
inline const Txt summarySubtitle{"Here is what Tavine found. Everything can be adjusted afterwards.",
                                 "Voilà ce que Tavine a trouvé. Tout se retouche ensuite."};

// All-set page (step 5).
inline const Txt allSetTitle{"All set!", "C'est bon !"};
inline const Txt allSetSubtitle{"Your voice is analysed.", "Ta voix est analysée."};
// The page carrying this stays 2.6 seconds, then fades out in 0.35, so the line has to be short
// enough to read in that time.
inline const Txt opening{"Opening Tavine…", "Tavine s'ouvre…"};
// Speaks of a voice not yet lined up with the track, where the next text speaks of one recorded
// from it.
inline const Txt pressPlayLater{"Press play whenever you like: it lines itself up on your track.",
                                "Lance la lecture quand tu veux : elle se cale toute seule sur ta piste."};
inline const Txt pressPlayTuned{"Press play: your voice comes back tuned.", "Lance la lecture : ta voix revient accordée."}; // a recorded take

// Beat page (step 6).
inline const Txt beatTitle{"Your beat", "Ta prod"};
inline const Txt beatSubtitle{"Tavine listens to your beat to sit your voice on it. All your Tavines take it.",
                              "Tavine écoute ta prod pour poser ta voix dessus. Toutes tes Tavine la prennent."};
inline const Txt foundOn{"KAVRO KEY FOUND ON", "KAVRO KEY TROUVÉ SUR"};
inline const Txt beatReady{"Ready: your voice sits on this beat. You can change it at the top, in Sidechain.",
                           "Prêt : ta voix se place sur cette prod. Tu peux en changer en haut, dans Sidechain."};
// "Insert" and "free slot" are FL Studio's mixer words: other hosts get their general form.
inline const Txt clickInsert{"Click your beat's insert.", "Clique l'insert de ta prod."};
// General form of clickInsert, for hosts whose mixer has tracks and no inserts.
inline const Txt clickBeat{"Click your beat's track.", "Clique la piste de ta prod."};
// Three instructions here against two in beatStepsElsewhere, so a loop over either takes its
// length from the array it has chosen. Only the first line of each has "{host}".
inline const std::array<Txt, 3> beatSteps{{{"In {host}'s mixer, open your beat's insert.", "Dans le mixeur de {host}, ouvre l'insert de ta prod."},
                                           {"Drag Kavro Key into a free slot.", "Glisse Kavro Key dans un emplacement libre."},
                                           {"Tavine finds it by itself.", "Tavine le trouve tout seul."}}};
// Finding the plug-in by itself is not listed as a step in this form.
inline const std::array<Txt, 2> beatStepsElsewhere{{{"In {host}'s mixer, find your beat's track.", "Dans le mixeur de {host}, trouve la piste de ta prod."},
                                                    {"Add Kavro Key to its plug-ins.", "Ajoute Kavro Key à ses plug-ins."}}};
inline const Txt waitingForKey{"WAITING FOR KAVRO KEY", "EN ATTENTE DE KAVRO KEY"};
// The way round for a user without the key plug-in: the page can be left through skip or the open
// button, and the beat sent later.
inline const Txt orSidechain{"Or send your beat to Tavine's sidechain in {host}. You can also do it later, at the top in Sidechain.",
                             "Ou envoie ta prod dans le sidechain de Tavine dans {host}. Tu peux aussi le faire plus tard, en haut "
                             "dans Sidechain."};
} // namespace trobe::welcome
