/*
 * Holds the English and French names of layers, parts, render steps and stereo variants, and the
 * mute parameter ids. The lookups in layer_pick.cpp clamp a number and use it as an index, so a
 * row's position is its meaning, and a change in row count must go with those clamps. Layer and
 * part names begin in lower case to fit inside a sentence; the menu capitalises them where they
 * start a line.
 */
#include "vocal/ui/panel/layers/layer_texts.h"

namespace trobe::ui::layers
{
// Indexed by layer + 1 (-1 .. 11).
const Txt kLayerNames[13]{
    {"everything you hear", "tout ce que tu entends"},
    {"the lead (with its effects)", "la voix (avec ses effets)"},
    {"the +12 voice", "la voix +12"},
    {"the -12 voice", "la voix -12"},
    {"the space reverb", "l'espace"},
    {"the choir", "le chœur"},
    {"the vox bass", "la voix-basse"},
    {"each creative effect (echo, lush, filter, octave, room, reverse)",
     "chaque effet du Créatif (écho, lush, filtre, octave, pièce, reverse)"},
    {"the reverb and each of its layers (short, plate, hall, lush)",
     "la réverbe et chacune de ses couches (courte, plaque, hall, lush)"},
    {"the choir and its reverb", "le chœur et sa réverbe"},
    {"each part of the vox bass (sub, grit, breath, dropped voice, tail, room)",
     "chaque partie de la voix-basse (sub, grain, souffle, voix descendue, traîne, salle)"},
    {"each choir section (sopranos, altos, tenors, basses)", "chaque pupitre du chœur (sopranos, altos, ténors, basses)"},
    {"every layer and every effect", "chaque couche et chaque effet"},
};

// Indexed by part number, with as many rows as partCount. Saved picks hold that number plus 2, so
// a row inserted in the middle would shift what they mean: kind 14 reads row 12, "the hall".
// Labels are not unique ("the lush" is both 13 and 17), so a part cannot be found from its text.
const Txt kPartNames[29]{
    {"your voice, without reverb or echo", "ta voix, sans réverbe ni écho"},
    {"the filter", "le filtre"},
    {"the +12 voice", "la voix +12"},
    {"the -12 voice", "la voix -12"},
    {"the octaves", "les octaves"},
    {"choir section 1", "le pupitre 1"},
    {"choir section 2", "le pupitre 2"},
    {"choir section 3", "le pupitre 3"},
    {"choir section 4", "le pupitre 4"},
    {"the main reverb", "la réverbe principale"},
    {"the short reverb", "la réverbe courte"},
    {"the plate", "la plaque"},
    {"the hall", "le hall"},
    {"the lush", "le lush"},
    {"the room", "la pièce"},
    {"the delay", "l'écho du Delay"},
    {"the echo", "l'écho"},
    {"the lush", "le lush"},
    {"the reverse", "le reverse"},
    {"the space reverb", "l'espace"},
    {"the choir", "le chœur"},
    {"the choir's reverb", "la réverbe du chœur"},
    {"the sub", "le sub"},
    {"the grit", "le grain"},
    {"the breath", "le souffle"},
    {"the dropped voice", "la voix descendue"},
    {"the tail", "la traîne"},
    {"the room", "la salle"},
    {"the silences", "les silences"},
};

// Steps 1..3 of a render, as the tooltip names them.
const Txt kStepNames[3]{
    {"your take", "ta prise"},
    {"tuning to your voice", "réglage sur ta voix"},
    {"rendering the sound", "calcul du son"},
};

// In the order of Pick::stereo. These are complete menu lines, shown as they stand; describe uses
// its own shorter wording.
const Txt kStereoNames[4]{
    {"Stereo (as you hear it)", "Stéréo (comme tu l'entends)"},
    {"Centre only (mid)", "Centre seulement (mid)"},
    {"Sides only (side)", "Côtés seulement (side)"},
    {"Centre + sides, 2 WAV (together = the stereo)", "Centre + côtés, 2 WAV (ensemble = la stéréo)"},
};

// Identifiers, not shown text, so they have no French form. The index is the layer itself, without
// the shift of one that the layer names use.
const char* const kMuteParams[6]{"lead_mute", "high_mute", "low_mute", "space_mute", "choir_mute", "vb_mute"};
} // namespace trobe::ui::layers
