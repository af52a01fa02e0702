/*
 * Holds the constant data the director view is built from: lanes, controls, starting values for
 * new blocks, musical durations, buttons and every bilingual message. The tables carry no keys, so
 * a row is found by its position alone, and rows that describe the same lane in two tables must
 * sit at the same index. Wording is stored as an English and French pair and the language is
 * chosen at the moment of use, as seekNotice does. Nothing here changes after start-up. Since a
 * namespace-scope const is private to its source file by default, a table needs an extern
 * declaration in the included header to be visible elsewhere.
 */
#include "vocal/ui/views/director/director_tables.h"

#include "ui/host_word.h"

namespace trobe::director
{
// Row order is the lane number, shared with kNewBlock: ECHO is row 0 and OCTAVE row 3 in both, so
// reorder them together. The colours are alpha first, and the leading ff keeps them opaque; a
// plain 0xffc75a would have zero alpha and draw nothing.
const std::array<LaneInfo, kLanes> kLaneInfo{{
    {{"ECHO", "ÉCHO"}, 0xffffc75a, 0.4},
    {{"LUSH", "LUSH"}, 0xffc9a6ff, 0.6},
    {{"FILTER", "FILTRE"}, 0xff8fe0e0, 1.5},
    {{"OCTAVE", "OCTAVE"}, 0xffffb07a, 0.8},
    {{"ROOM", "SALLE"}, 0xffd8d6d0, 1.5},
    {{"REVERSE", "REVERSE"}, 0xffff8ccf, 1.0},
    {{"GLITCH", "GLITCH"}, 0xffa6f06e, 1.2},
    {{"PITCH", "HAUTEUR"}, 0xff7ab8ff, 0.0},
}};

// Each row gives a label pair, a step count (0 for a control without steps) and a default position
// from 0 to 1. With n steps the position times n - 1 gives the index: TIME has 20 steps, so 12/19
// lands on index 12, the "1/8." of kDivisions, and RATE has 6, so 0.2 lands on index 1, the "1/8"
// of kRates. Changing the size of those lists means changing both the count and the fraction here.
// Labels are not unique, TYPE appears twice, so they cannot serve as a lookup key.
const std::array<ControlInfo, controlCount> kControlInfo{{
    {{"VOLUME", "VOLUME"}, 0, 0.75f},
    {{"TIME", "DURÉE"}, 20, 12.0f / 19.0f},
    {{"REPEATS", "RÉPÉTITIONS"}, 0, 0.25f},
    {{"SIDE", "CÔTÉ"}, 0, 0.5f},
    {{"PING-PONG", "PING-PONG"}, 2, 0.0f},
    {{"REVERB TIME", "DURÉE RÉVERB"}, 0, 0.0f},
    {{"TYPE", "TYPE"}, 3, 0.0f},
    {{"DEPTH", "PROFONDEUR"}, 0, 1.0f},
    {{"OCTAVE", "OCTAVE"}, 2, 0.0f},
    {{"UP FRONT", "EN AVANT"}, 0, 0.0f},
    {{"DUCK", "RETRAIT"}, 2, 1.0f},
    {{"COLOUR", "COULEUR"}, 4, 0.0f},
    {{"RATE", "RYTHME"}, 6, 0.2f},
    {{"LENGTH", "LONGUEUR"}, 4, 1.0f / 3.0f},
    {{"BLEND", "FONDU"}, 0, 1.0f},
    {{"FORMANT", "FORMANT"}, 0, 0.5f},
    {{"TYPE", "GENRE"}, 4, 0.0f},
    {{"GATE", "TENUE"}, 0, 0.5333333f},
    {{"PITCH", "HAUTEUR"}, 25, 0.5f},
}};

// Starting values for a block, one row per lane in kLaneInfo order. A column does not mean the
// same thing on every lane, and values are not all 0 to 1 positions like the defaults above: ECHO
// holds -0.8 and PITCH holds 12, the middle of its 25 steps, which kControlInfo writes as 0.5.
// Copying a number between the two tables therefore needs a conversion.
const std::array<std::array<float, 6>, kLanes> kNewBlock{{
    {0.0f, -0.8f, 0.4f, 0.0f, 1.0f, 0.75f}, // ECHO: time from the tempo, side from the half clicked
    {0.8f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.8f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}, // OCTAVE: direction from the half clicked
    {0.45f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f},
    {0.0f, 0.65f, 0.5f, 0.0f, 1.0f, 0.0f},
    {12.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
}};

// Durations in quarter notes, shortest to longest. A dotted value is 3/2 of the plain one and a
// triplet 2/3, so "1/8." is 0.75, or 375 ms at 120 BPM. "1 bar" is 4.0, which assumes four quarter
// notes to the bar. Keep the rows ascending so that a higher TIME step is a longer time; inserting
// one shifts the index of all those after it.
const std::array<NoteValue, 20> kDivisions{{
    {"1/64T", 1.0 / 24}, {"1/64", 1.0 / 16},  {"1/32T", 1.0 / 12}, {"1/64.", 3.0 / 32}, {"1/32", 1.0 / 8},
    {"1/16T", 1.0 / 6},  {"1/32.", 3.0 / 16}, {"1/16", 1.0 / 4},   {"1/8T", 1.0 / 3},   {"1/16.", 3.0 / 8},
    {"1/8", 1.0 / 2},    {"1/4T", 2.0 / 3},   {"1/8.", 3.0 / 4},   {"1/4", 1.0},        {"1/2T", 4.0 / 3},
    {"1/4.", 3.0 / 2},   {"1/2", 2.0},        {"1/2.", 3.0},       {"1 bar", 4.0},      {"2 bars", 8.0},
}};

// Same unit as kDivisions but in the opposite order: a higher index is a shorter note, so raising
// RATE goes faster.
const std::array<NoteValue, 6> kRates{{
    {"1/4", 1.0}, {"1/8", 1.0 / 2}, {"1/8T", 1.0 / 3}, {"1/16", 1.0 / 4}, {"1/16T", 1.0 / 6}, {"1/32", 1.0 / 8},
}};

// Each entry doubles the one before. LENGTH has four steps, and its default of 1/3 times 3 gives
// index 1, the value 2.0.
const std::array<double, 4> kLengths{1.0, 2.0, 4.0, 8.0};

// An icon name, then the tooltip pair, placed by button index. A missing row would still compile,
// leaving a blank entry at the end and shifting the rows after the gap. {host} is a literal token
// to be replaced before display, so keep it spelled the same in both languages.
const std::array<ButtonInfo, buttonCount> kButtons{{
    {"repeat",
     {"Variation: same style, another draw. Whatever you placed or edited by hand does not move.",
      "Variation : même style, un autre tirage. Ce que tu as posé ou retouché à la main ne bouge pas."}},
    {"chevronL", {"Back", "Retour"}},
    {"play",
     {"Listen from the cursor: your voice with its effects, while {host} is stopped (space bar). Click the ruler to "
      "put the cursor wherever you want.",
      "Écouter à partir du curseur : ta voix avec ses effets, {host} à l'arrêt (barre d'espace). Clique dans la "
      "règle pour poser le curseur où tu veux."}},
    {"undo", {"Undo the last edit (Ctrl+Z)", "Annuler la dernière retouche (Ctrl+Z)"}},
    {"redo", {"Redo what you just undid (Ctrl+Y)", "Rétablir ce que tu viens d'annuler (Ctrl+Y)"}},
    {"sparkles",
     {"Drop all edits and hand the timeline back to the director (can be undone)",
      "Tout effacer et rendre la frise au réalisateur (annulable)"}},
    {"trash",
     {"Remove what is selected (Del, or right-click a block)",
      "Enlever ce qui est choisi (Suppr, ou clic droit sur un bloc)"}},
    {"plus", {"Zoom in (or mouse wheel)", "Zoomer (ou molette de la souris)"}},
    {"minus", {"Zoom out (or mouse wheel)", "Dézoomer (ou molette de la souris)"}},
    {"fit", {"See the whole take", "Voir toute la prise"}},
    {"target",
     {"Follow playback: the view moves with the playhead. A click brings you back to where the song is.",
      "Suivre la lecture : la vue avance avec la tête de lecture. Un clic te ramène là où le morceau en est."}},
    {"select",
     {"Select: drag across empty space to frame a whole group of effects, click a block to add it. Drag a "
      "selected block: the whole group moves with it. (Without the tool: Ctrl + drag, Ctrl + click.)",
      "Sélection : glisse dans le vide pour encadrer tout un groupe d'effets, clique un bloc pour l'ajouter. "
      "Glisse un bloc choisi : tout le groupe bouge avec lui. (Sans l'outil : Ctrl + glisser, Ctrl + clic.)"}},
    {"copies", {"Copy the selected effects (Ctrl+C)", "Copier les effets choisis (Ctrl+C)"}},
    {"paste",
     {"Paste at the cursor (Ctrl+V pastes under the mouse). Works from one Tavine to another too.",
      "Coller au curseur (Ctrl+V colle sous la souris). Marche aussi d'une Tavine à l'autre."}},
}};

namespace text
{
// The comma between the two texts matters: adjacent literals merge, so dropping it would run
// English and French into one string. For the same reason, each piece of a split sentence keeps
// its trailing space.
const Txt styleTip{"Style: how the director places its effects. Whatever you placed or edited by hand stays where it is.",
                   "Style : la façon dont le réalisateur place ses effets. Ce que tu as posé ou retouché à la main "
                   "reste en place."};
const Txt stripTip{
    "The timeline: your take from left to right, with every effect in its place. CLICK to open it full size and "
    "edit everything: add, move, stretch each effect, set each one on its own. The blue shadow is the beat (send "
    "your beat track to Tavine's sidechain so the director hears it).",
    "La frise : ta prise de gauche à droite, avec chaque effet à sa place. CLIQUE pour l'ouvrir en grand et tout "
    "retoucher : poser, déplacer, étirer chaque effet, régler chacun à part. L'ombre bleue est la prod (envoie ta "
    "piste d'instru dans le sidechain de Tavine pour que le réalisateur l'entende)."};
const Txt pressPlay{"Press play: the director needs your take to place its effects.",
                    "Lance la lecture : le réalisateur a besoin de ta prise pour placer ses effets."};
// The power button is grey while the mode is off: the text names it by what it is.
const Txt modeOff{"CREATIVE MODE OFF  ·  SWITCH IT ON WITH THE POWER BUTTON",
                  "MODE CRÉATIF ÉTEINT  ·  ALLUME-LE AVEC LE BOUTON MARCHE"};
// This fragment ends with the dot separator and so goes in front of other text, while the beat
// fragments below begin with it and go after. Their outer spaces are part of the layout.
const Txt edited{"edited  ·  ", "retouchée  ·  "};
const Txt beatHeard{"  ·  beat heard: ", "  ·  prod entendue à "};
const Txt stops{" stops", " arrêts"};
const Txt beatNotHeard{"  ·  beat not heard (sidechain)", "  ·  prod non entendue (sidechain)"};
const Txt beatNotHeardShort{"  ·  beat not heard", "  ·  prod non entendue"};
const Txt noLanesYet{"No take yet: the lanes come with it", "Pas encore de prise : les lignes viennent avec elle"};
const Txt clickToEdit{"CLICK TO EDIT EVERYTHING", "CLIQUE POUR TOUT RETOUCHER"};
// The bound is fixed at four, so adding a line means changing it here and in the declaration.
const Txt help[4]{
    {"Click in a lane to add an effect  ·  click a block to set it up",
     "Clique dans une ligne pour poser un effet  ·  clique sur un bloc pour le régler"},
    {"Drag = move  ·  edges = stretch  ·  right-click = remove  ·  Shift = snap to 1/16  ·  small magnet on grid "
     "lines  ·  wheel = zoom",
     "Glisser = déplacer  ·  bords = étirer  ·  clic droit = enlever  ·  Maj = sur la double croche  ·  petit "
     "aimant sur la grille  ·  molette = zoom"},
    {"Several: select tool (or Ctrl + drag)  ·  Ctrl+C / Ctrl+V = copy / paste  ·  Ctrl+B = duplicate",
     "Plusieurs : outil sélection (ou Ctrl + glisser)  ·  Ctrl+C / Ctrl+V = copier / coller  ·  Ctrl+B = "
     "dupliquer"},
    {"Click the ruler = place the cursor  ·  Space = listen from the cursor  ·  top strip = travel",
     "Clic dans la règle = poser le curseur  ·  Espace = écouter à partir du curseur  ·  bande du haut = se "
     "déplacer"},
};
const Txt nothingToPaste{"Nothing to paste: select effects and press Ctrl+C",
                         "Rien à coller : choisis des effets et fais Ctrl+C"};
const Txt noRoom{"No room here: those lanes already have effects",
                 "Pas la place ici : il y a déjà des effets sur ces lignes"};
const Txt templateUsed{"Copy of the selected block: same settings, same length",
                       "Copie du bloc choisi : mêmes réglages, même longueur"};
const Txt selectOn{"Select: drag across empty space to frame a group  ·  drag a selected block = the whole group moves",
                   "Sélection : glisse dans le vide pour encadrer un groupe  ·  glisse un bloc choisi = tout le "
                   "groupe bouge"};
const Txt selectOff{"Select off: a click in a lane adds an effect", "Sélection éteinte : un clic dans une ligne pose un effet"};
const Txt menuPaste{"Paste here", "Coller ici"};
const Txt menuSelectAll{"Select all", "Tout choisir"};
const Txt menuCopy{"Copy the selection", "Copier ce qui est choisi"};
const Txt menuDuplicate{"Duplicate the selection", "Dupliquer ce qui est choisi"};
// The \n sets a deliberate line break, so the place that shows this needs room for several lines.
const Txt flNotice{"FL did not follow: the \"Kavro Link\" script is not active.\nFL > Options > MIDI: pick it on an "
                   "enabled input.",
                   "FL n'a pas suivi : le script « Kavro Link » n'est pas actif.\nFL > Options > MIDI : choisis-le "
                   "sur une entrée activée."};
// Only FL Studio's script can move the host's play head; elsewhere the host plays on.
const Txt hostNotice{"{host} did not follow: only it moves its playhead.\nStop it, then click the ruler.",
                     "{host} n'a pas suivi : lui seul déplace sa lecture.\nArrête-le, puis clique dans la règle."};

// Message for a host that did not follow a seek. Both notices are resolved to one language first,
// then ui::flOrHost settles which applies; french is passed again because the two strings no
// longer carry their language.
juce::String seekNotice (bool french)
{
    return ui::flOrHost (flNotice.text (french), hostNotice.text (french), french);
}
const Txt cursorHint{"Click the ruler to place the cursor", "Clique dans la règle pour poser le curseur"};
const Txt cursorLabel{"CURSOR", "CURSEUR"};
const Txt listeningLabel{"LISTENING", "ÉCOUTE"};
const Txt playingLabel{"PLAYING", "LECTURE"};
// The trailing space leaves room for the value that follows, as in "bar 5"; together has a leading
// space because it comes after one.
const Txt bar{"bar ", "mesure "};
const Txt length{"length ", "durée "};
const Txt together{" together", " ensemble"};
const Txt inFront{"in front", "devant la voix"};
const Txt behind{"behind the voice", "derrière la voix"};
const Txt intoWord{"into the word", "dans le mot"};
const Txt stopsDead{"stops dead", "s'arrête net"};
} // namespace text
} // namespace trobe::director
