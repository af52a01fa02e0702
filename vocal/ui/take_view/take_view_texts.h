/*
 * Supplies the wording that the take view shows in tooltips, captions, toasts and confirmation
 * windows, as constant pairs of strings. There is no logic here: the code that uses a text picks
 * the constant, or an index into one of the arrays, and neither the language choice nor the
 * filling of placeholders happens at this level. Array positions therefore act as a contract with
 * that code, and reordering entries changes the meaning without any compile error. Several texts
 * describe the same action at different moments, such as a button's tooltip, its confirmation and
 * its toast, so their promises have to change together. The inline constants give the whole
 * program one shared object per text.
 */
#pragma once

#include "foundation/texts.h"

#include <array>

// The take view's fixed texts, English then French.
namespace trobe::ui::takeview
{
// REC tooltip by state: 0 a take exists, 1 auto-capture waiting, 2 armed, 3 no take and auto-capture
// off. "{host}" is the host the user plays in (withHost).
inline const std::array<Txt, 4> recTips{{
    {"Re-record a passage: 1. click here  2. play the passage  3. stop. Only what changed is replaced; the rest of "
     "the take and your edits around it are kept. ◀ goes back.",
     "Ré-enregistrer un passage : 1. clique ici  2. joue le passage  3. stop. Seul ce qui a changé est remplacé ; le "
     "reste de la prise et tes retouches autour sont gardés. ◀ revient en arrière."},
    {"REC: record your vocal. Click here, then press play in {host}; on stop, your vocal is analysed, cleaned and "
     "tuned. Then the automatic scan adds new passages by itself.",
     "REC : enregistrer ta voix. Clique ici, puis lance la lecture dans {host} ; à l'arrêt, ta voix est analysée, "
     "nettoyée et accordée. Ensuite le scan automatique ajoute tout seul les nouveaux passages."},
    {"REC armed: press play in {host}. Click again to cancel.",
     "REC armé : lance la lecture dans {host}. Clique encore pour annuler."},
    {"REC: record your vocal. 1. click here  2. play your vocal in {host}  3. stop: your vocal is analysed, cleaned "
     "and tuned.",
     "REC : enregistrer ta voix. 1. clique ici  2. lance ta voix dans {host}  3. stop : ta voix est analysée, "
     "nettoyée et accordée."},
}};

// Goes with undoAllTitle, undoAllMessage and undoAllButton, which describe the same reset of moved
// notes and drawn lines. Cleaning edits are outside its scope and belong to resetTipClean. Both
// members of a pair are plain strings, so swapping English and French would still compile and
// simply show the wrong language.
inline const Txt resetTipTune{"Undo all your note and drawing edits.",
                              "Annuler toutes tes retouches de notes et de dessin."};
// Long texts are built from adjacent literals that the compiler joins with nothing in between, so
// the space before a closing quote is part of the sentence. Here "Ctrl+Z to " followed by "undo."
// gives "Ctrl+Z to undo."; without that space it would read "Ctrl+Z toundo.". The comma after the
// last English piece separates the languages: losing it would join both into one string.
inline const Txt resetTipClean{
    "Put CLEAN back as it started: your hand-cleaned zones, kept originals and per-edit settings go away. Ctrl+Z to "
    "undo.",
    "Remettre CLEAN comme au départ : tes zones nettoyées à la main, les originaux gardés et les réglages retouche "
    "par retouche s'en vont. Ctrl+Z pour revenir."};

// The 2 seconds are plain text in both languages and not tied to any constant here, so a change to
// the playback needed for locking to the timeline has to be copied in by hand.
inline const Txt fileTip{
    "Choose your vocal audio file (or drag it onto the take): analysed right away, without playing the song. Then 2 "
    "seconds of playback are enough to lock it to the timeline.",
    "Choisir le fichier audio de ta voix (ou le glisser sur la prise) : analyse tout de suite, sans lire le morceau. "
    "Ensuite, 2 secondes de lecture suffisent pour le caler sur la timeline."};
inline const Txt autoScanTip{
    "Automatic scan: Tavine listens to your track by itself on every playback. On stop, if there is new voice or the "
    "track changed, it analyses it without asking.",
    "Scan automatique : Tavine écoute ta piste toute seule à chaque lecture. À l'arrêt, s'il y a de la voix nouvelle "
    "ou si la piste a changé, elle l'analyse sans rien te demander."};
// Promises that the edits are lost with the take and that both can come back, which matches the
// deletedWithEdits toast. Undo therefore has to restore notes, drawing and noises together with
// the take, or both texts become false.
inline const Txt clearTip{
    "Delete the take and your edits (notes, drawing, noises): the sound passes through untouched, the next take "
    "starts clean. ◀ brings everything back.",
    "Effacer la prise et tes retouches (notes, dessin, parasites) : le son repasse tel quel, la prochaine prise "
    "repart propre. ◀ retrouve tout."};
// Describes one undo path for two kinds of step: a single edit, or the replacement or deletion of
// a whole take. Other texts refer to this action either as ◀ or as Ctrl+Z, so the symbol and the
// shortcut must keep leading to the same result.
inline const Txt undoTip{
    "Undo (Ctrl+Z): undoes your last edit (note, line, zone) or brings back the previous take if you deleted or "
    "re-recorded it.",
    "Retour arrière (Ctrl+Z) : annule ta dernière retouche (note, trait, zone) ou revient à la prise d'avant si tu "
    "l'as effacée ou ré-enregistrée."};
// The ◀ inside the sentence stands for the undo action. The same symbol is written into
// recTips[0], clearTip, deleted and deletedWithEdits, in both languages, so a different undo icon
// means editing all of them. It is not ASCII, so the source encoding and the display font both
// have to support it.
inline const Txt redoTip{"Redo (Ctrl+Y): redoes what ◀ undid.", "Retour avant (Ctrl+Y) : refait ce que ◀ a annulé."};
// Indexed by tool, in the same order as toolCaptions: 0 moves notes, 1 draws the pitch, 2 cleans
// noises. For example, index 1 pairs the tooltip about drawing with the caption "Draw". Insert or
// move an entry in both arrays at once, otherwise a button explains another tool.
inline const std::array<Txt, 3> toolTips{{
    {"Grab a note and drag it up or down: it lands on the notes of your scale. Double-click = the note goes back to "
     "automatic.",
     "Attrape une note et glisse-la vers le haut ou le bas : elle se pose sur les notes de ta gamme. Double-clic = "
     "la note redevient automatique."},
    {"Draw your voice's pitch with the mouse (free, natural line). Right-drag = erase the drawing.",
     "Dessine la hauteur de ta voix avec la souris (trait libre, naturel). Clic droit en glissant = effacer le "
     "dessin."},
    {"Drag over a passage to clean it yourself: BREATH zone (its level) or CLICKS zone (their removal), chosen in "
     "its card. Click an edit = select it, drag its edges (breaths and clicks too), Delete or double-click = undo "
     "it.",
     "Glisse sur un passage pour le nettoyer toi-même : zone SOUFFLE (son niveau) ou CLICS (leur retrait), au choix "
     "dans sa carte. Clic sur une retouche = la choisir, ses bords se tirent (souffles et clics aussi), Suppr ou "
     "double-clic = l'annuler."},
}};
// The outer braces are for std::array, the next for the array inside it, and the innermost for
// each language pair. "Notes" is spelled the same in both languages but still needs both strings.
inline const std::array<Txt, 3> toolCaptions{{{"Notes", "Notes"}, {"Draw", "Dessin"}, {"Noises", "Bruits"}}};
inline const Txt bigTip{"Big editor: your take full screen to move notes precisely (they snap to your scale).",
                        "Grand éditeur : ta prise en plein écran pour déplacer les notes avec précision (elles "
                        "s'aimantent sur ta gamme)."};
inline const Txt backTip{"Back to Tavine.", "Revenir à Tavine."};
inline const Txt backCaption{"Back", "Retour"};
// Contains "{host}" in both languages, like recTips 1 to 3, so it needs the same substitution
// before display; otherwise the user sees the braces. Translations must keep the placeholder
// spelled exactly this way.
inline const Txt listenTip{
    "Listen from the cursor: your tuned voice, while {host} is stopped (space bar). Click the ruler to put the cursor "
    "wherever you want.",
    "Écouter à partir du curseur : ta voix accordée, {host} à l'arrêt (barre d'espace). Clique dans la règle pour poser "
    "le curseur où tu veux."};
inline const Txt zoomInTip{
    "Zoom in (or mouse wheel). Ctrl + wheel = zoom the height (more or fewer notes); the fit button reframes.",
    "Zoomer (ou molette de la souris). Ctrl + molette = zoom en hauteur (plus ou moins de notes) ; « tout voir » "
    "recadre."};
inline const Txt zoomOutTip{
    "Zoom out (or mouse wheel). Ctrl + wheel = zoom the height (more or fewer notes); the fit button reframes.",
    "Dézoomer (ou molette de la souris). Ctrl + molette = zoom en hauteur (plus ou moins de notes) ; « tout voir » "
    "recadre."};
inline const Txt fitTip{"See the whole take.", "Voir toute la prise."};
inline const Txt followTip{
    "Follow playback: the view moves with the playhead. One click brings you back to where the song is.",
    "Suivre la lecture : la vue avance avec la tête de lecture. Un clic te ramène là où le morceau en est."};
inline const Txt viewTip{"Click: open the big editor at this spot, to move your notes precisely.",
                         "Clic : ouvrir le grand éditeur à cet endroit, pour déplacer tes notes avec précision."};

// Toasts and windows.
inline const Txt deleted{"Take deleted.  ◀ brings it back.", "Prise effacée.  ◀ la retrouve."};
// The variant for a deletion that also took edits away; the plain deleted text suits a take that
// had none. The two spaces before ◀ set the undo hint apart from the message, a spacing the other
// toasts share before Ctrl+Z.
inline const Txt deletedWithEdits{
    "Take deleted, along with your edits (notes, drawing, noises).  ◀ brings everything back.",
    "Prise effacée, avec tes retouches (notes, dessin, parasites).  ◀ retrouve tout."};
// First of three toasts for distinct outcomes: a cleaning zone is removed, a rejected edit is
// applied again, or an edit is dropped in favour of the original. They answer removeZoneTip,
// restoreMarkTip and keepMarkTip in that order.
inline const Txt cleaningRemoved{"Cleaning removed: the take is back as it was here.  Ctrl+Z to undo.",
                                 "Nettoyage enlevé : la prise revient telle quelle ici.  Ctrl+Z pour revenir."};
inline const Txt editRestored{"Edit restored.  Ctrl+Z to undo.", "Retouche rétablie.  Ctrl+Z pour revenir."};
inline const Txt originalKept{"Original kept here: the edit is removed.  Ctrl+Z to undo.",
                              "Original gardé ici : la retouche est supprimée.  Ctrl+Z pour revenir."};
inline const Txt chooserTitle{"Your vocal audio file", "Le fichier audio de ta voix"};
inline const Txt dropHere{"Drop your vocal here", "Dépose ta voix ici"};
inline const Txt undoAllTitle{"Undo all your edits?", "Annuler toutes tes retouches ?"};
inline const Txt undoAllMessage{
    "Every note you moved and every line you drew on this take goes back to automatic.",
    "Toutes les notes déplacées et les traits dessinés sur cette prise reviennent en automatique."};
inline const Txt undoAllButton{"Undo all", "Tout annuler"};
inline const Txt resetCleanTitle{"Put CLEAN back as it started?", "Remettre CLEAN comme au départ ?"};
// Repeats the list of losses from resetTipClean, so whatever the CLEAN reset newly clears has to
// be added to both. Unlike undoAllMessage, it tells the user that Ctrl+Z reverts the action.
inline const Txt resetCleanMessage{
    "Your hand-cleaned zones, kept originals and per-edit settings go away. Ctrl+Z to undo.",
    "Tes zones nettoyées à la main, les originaux gardés et les réglages retouche par retouche s'en vont. Ctrl+Z "
    "pour revenir."};
inline const Txt resetCleanButton{"Reset all", "Tout remettre"};
// Reads as the refusing answer to either reset question. It names no object, so the same word fits
// both windows.
inline const Txt keepButton{"Keep", "Garder"};
inline const Txt cleaned{"CLEANED", "NETTOYÉ"};
inline const Txt noTake{"No take yet", "Pas encore de prise"};

// The cards: tooltips, captions and toasts.
inline const Txt listenCardTip{"Plays this passage (a little before, to hear it coming).",
                               "Écoute ce passage (un peu avant, pour l'entendre arriver)."};
inline const Txt zoomCardTip{"Zooms on this passage.", "Zoome sur ce passage."};
inline const Txt removeZoneTip{"Removes this cleaning: the take goes back as it was here.",
                               "Enlève ce nettoyage : la prise revient telle quelle ici."};
inline const Txt restoreMarkTip{"Brings the edit back on this passage.", "Rétablit la retouche sur ce passage."};
inline const Txt keepMarkTip{"Keeps the original: this passage stays as you recorded it.",
                             "Garde l'original : ce passage reste tel que tu l'as enregistré."};
inline const Txt closeCardTip{"Closes the card.", "Ferme la carte."};
inline const Txt breathChipTip{
    "BREATH zone: this whole passage goes to the level you choose (all the way down = removed).",
    "Zone SOUFFLE : tout ce passage passe au niveau que tu choisis (tout en bas = retiré)."};
inline const Txt clicksChipTip{
    "CLICKS zone: the clicks and noises of this passage are removed, as hard as you choose.",
    "Zone CLICS : les clics et bruits de ce passage sont retirés, à la force que tu choisis."};
inline const Txt breathZoneSliderTip{
    "Level of this passage. All the way down = removed. Here your zone decides. Double-click = starting value.",
    "Niveau de ce passage. Tout en bas = retiré. Ici, c'est ta zone qui décide. Double-clic = valeur de départ."};
// Runs the opposite way to the breath sliders: here 0 % leaves the clicks in and 100 % removes
// them, while a breath slider pulled all the way down removes the breath. The text holds bare
// percent signs, so it must be shown as plain text and never used as a printf-style format.
inline const Txt clicksZoneSliderTip{
    "How hard clicks and noises are removed here: 100 % = removed, 0 % = kept. Double-click = starting value.",
    "Force du retrait des clics et bruits ici : 100 % = retirés, 0 % = gardés. Double-clic = valeur de départ."};
// Double-click differs between marks and zones. A single breath or click returns to the general
// CLEAN setting, whereas a zone returns to its own starting value, because inside a zone the zone
// decides.
inline const Txt breathMarkSliderTip{
    "Level of this breath. All the way down = removed. Double-click = the general CLEAN setting.",
    "Niveau de ce souffle. Tout en bas = retiré. Double-clic = le réglage général de CLEAN."};
inline const Txt clickMarkSliderTip{
    "How much of this click is removed: 100 % = removed, 0 % = kept as is. Double-click = the general CLEAN setting.",
    "Force du retrait de ce clic : 100 % = retiré, 0 % = gardé tel quel. Double-clic = le réglage général de CLEAN."};
// Original and Default both discard the note's settings, move and drawing, but differ on tuning.
// Take a note sung slightly flat and then dragged higher: Original leaves it flat as sung, while
// Default drops the drag and lets the take's tuning correct it.
inline const Txt originTip{
    "Original: the note goes back to exactly how you sang it (no tuning, no move, no drawing, no setting). Ctrl+Z to "
    "undo.",
    "Origine : la note revient exactement comme tu l'as chantée (ni accordage, ni déplacement, ni dessin, ni "
    "réglage). Ctrl+Z pour revenir."};
inline const Txt defaultTip{
    "Default: its settings, move and pencil drawing are cleared, the note follows the take's tuning like the others. "
    "Ctrl+Z to undo.",
    "Par défaut : ses réglages, son déplacement et son tracé au crayon s'en vont, la note suit l'accordage de la "
    "prise comme les autres. Ctrl+Z pour revenir."};
// This text and the next two cover one remove control whose effect depends on what is selected: a
// zone is deleted, a kept original gets its edit back, and an edit gives way to the original. The
// Delete key is named in all three, so it has to follow the same choice.
inline const Txt removeBoxZoneTip{"Remove this cleaning (Delete).", "Enlever ce nettoyage (Suppr)."};
inline const Txt removeBoxKeptTip{"Bring the edit back (Delete).", "Rétablir la retouche (Suppr)."};
inline const Txt removeBoxMarkTip{"Keep the original here (Delete).", "Garder l'original ici (Suppr)."};
inline const Txt noteOriginToast{"Note back to exactly how you sang it.  Ctrl+Z to undo.",
                                 "Note remise telle que tu l'as chantée.  Ctrl+Z pour revenir."};
inline const Txt noteDefaultToast{
    "Note back to default (settings, move and pencil drawing removed).  Ctrl+Z to undo.",
    "Note remise par défaut (réglages, déplacement et tracé au crayon enlevés).  Ctrl+Z pour revenir."};
// Position decides which slider gets which label, from 0 for pitch correction to 4 for volume, so
// the order has to match the code that indexes it. VIBRATO and VOLUME are the same word in both
// languages and are still given twice.
inline const std::array<Txt, 5> noteSliderLabels{{{"PITCH FIX", "JUSTESSE"},
                                                  {"ATTACK", "ATTAQUE"},
                                                  {"VIBRATO", "VIBRATO"},
                                                  {"FINE TUNE", "DÉCALAGE"},
                                                  {"VOLUME", "VOLUME"}}};
inline const Txt originButton{"ORIGINAL", "ORIGINE"};
inline const Txt defaultButton{"DEFAULT", "PAR DÉFAUT"};
inline const Txt startingValueHint{"double-click = starting value", "double-clic = valeur de départ"};
// The French form is feminine, so it agrees with a feminine noun such as ATTAQUE in
// noteSliderLabels. Reusing it beside a masculine label would need a separate text.
inline const Txt instant{"instant", "immédiate"};
} // namespace trobe::ui::takeview
