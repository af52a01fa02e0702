/*
 * Holds the constant tables that tie handle numbers to parameters, names, tooltips and drag
 * directions, along with the chip order, the echo note lengths and the page's other texts. The
 * tables are linked by position only: a handle number indexes the first one, the chip table stores
 * such numbers, and the geometry code switches on them. Reordering rows therefore means changing
 * that code too.
 */
#include "vocal/ui/views/fx/fx_texts.h"

namespace trobe::fxview
{
// Three parameters have two handles each, one on the decay graph and one on the per-frequency
// panel: rev_time has 0 and 9, rev_hf has 1 and 8, rev_lowcut has 2 and 7. The direction flag can
// differ within a pair, since the same value is read from another axis there.
const HandleRow handles[handleCount] = {
    {"rev_time", {"Length", "Longueur"}, false,
     {"Length of the tail: drag left for a short reverb, right for a long one.",
      "Longueur de la queue : tire à gauche pour une réverbe courte, à droite pour une longue."}},
    {"rev_hf", {"Highs", "Aigus"}, false,
     {"The reverb's highs: left, they die quickly (darker); right, they last (brighter).",
      "Les aigus de la réverbe : à gauche ils s'éteignent vite (plus sombre), à droite ils durent (plus clair)."}},
    {"rev_lowcut", {"Lows", "Grave"}, true,
     {"The reverb's lows: pull down to keep less of them and keep the mix clean.",
      "Le grave de la réverbe : vers le bas, elle en garde moins et le mix reste propre."}},
    {"rev_size", {"Room", "Salle"}, false,
     {"The room: these ticks are its first reflections. Drag right for a bigger room.",
      "La salle : ces traits sont ses premiers retours. À droite, une salle plus grande."}},
    {"rev_pre", {"Pre-Delay", "Pré-delay"}, false,
     {"The time before the reverb starts: further right keeps your words clearer.",
      "Le temps avant que la réverbe parte : plus loin, tes mots restent plus clairs."}},
    {"rev_mix", {"Mix", "Mix"}, true,
     {"The reverb level beside your voice (your voice is never turned down).",
      "Le niveau de la réverbe à côté de ta voix (ta voix ne baisse jamais)."}},
    {"rev_mod", {"Movement", "Mouvement"}, true,
     {"Movement inside the tail: pull up for a livelier, less metallic tail.",
      "Le mouvement dans la queue : vers le haut, plus vivante et moins métallique."}},
    {"rev_lowcut", {"Lows", "Grave"}, false,
     {"How far up the reverb removes the lows.", "Jusqu'où la réverbe enlève le grave."}},
    {"rev_hf", {"Highs", "Aigus"}, false,
     {"Where the reverb's highs start dying faster.", "À partir d'où les aigus de la réverbe s'éteignent plus vite."}},
    {"rev_time", {"Length", "Longueur"}, true,
     {"Drag up or down: the whole reverb rings longer or shorter.",
      "Monte ou descends : toute la réverbe sonne plus ou moins longtemps."}},
};

// Reads as Length, Room, Pre-Delay, Highs, Lows, Movement, Mix. Only graph handles appear, so each
// parameter gets a single chip.
const int chipHandles[7] = {0, 3, 4, 1, 2, 6, 5};

// One beat is a quarter note. A dotted value is 1.5 times the plain one (1/8: 0.5 becomes 0.75)
// and a triplet two thirds of it (0.5 becomes 1/3). The rows are not sorted by length; the index
// is what counts.
const NoteValue noteValues[9] = {{"1/16", 0.25}, {"1/8", 0.5},        {"1/8 .", 0.75},
                                 {"1/4", 1.0},   {"1/4 .", 1.5},      {"1/2", 2.0},
                                 {"1/8 T", 1.0 / 3.0}, {"1/4 T", 2.0 / 3.0}, {"1/16 T", 1.0 / 6.0}};

// Filled by position, in the order the fields are declared. All fields share one type, so two
// swapped rows would still compile and show the wrong text. The "Type the value (" row leaves its
// bracket open because FxView::typeValue() appends the range and closes it.
const FxTexts fxTexts = {
    {"Preset: sets the whole module in one click. You can then adjust each knob.",
     "Preset : règle tout le module d'un clic. Tu peux ensuite retoucher chaque potard."},
    {"Advanced view: the big graph, how long each range rings, and every value to type in.",
     "Vue avancée : le graphe en grand, combien de temps sonne chaque zone, et toutes les valeurs à taper."},
    {"Back to the normal reverb view.", "Revenir à la vue normale de la réverbe."},
    {"How long the reverb really rings on your voice. Click = type the length you want.",
     "Combien de temps la réverbe s'entend vraiment sur ta voix. Clic = taper la longueur voulue."},
    {"Click = type the value.", "Clic = taper la valeur."},
    {"Drag the handles to shape the reverb: length, highs, lows, room, start, mix, movement. Double-click = default "
     "· wheel = fine tuning.",
     "Tire les poignées pour régler la réverbe : longueur, aigus, grave, salle, départ, mix, mouvement. Double-clic = "
     "valeur de base · molette = réglage fin."},
    {"Type the length you want to hear (seconds)", "Tape la longueur que tu veux entendre (en secondes)"},
    {"Type the value (", "Tape la valeur ("},
    {"Cancel", "Annuler"},
    {"white = your voice · amber = each repeat", "blanc = ta voix · ambre = chaque répétition"},
    {"How long each range rings", "Combien de temps sonne chaque zone"},
    {"room", "salle"},
    {"lows", "grave"},
    {"highs", "aigus"},
    {"tail", "queue"},
};
} // namespace trobe::fxview
