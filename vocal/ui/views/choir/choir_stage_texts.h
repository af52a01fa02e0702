/*
 * Holds the wording and fixed values that the model, paint and view code read: a preset table, a
 * table of register class looks, and single texts as language pairs from which text(french) picks.
 * The tables are used by position, so order carries meaning: preset i belongs to button i, look c
 * to class c. Several texts are fragments that statusText joins into one line.
 */
#pragma once

#include "foundation/texts.h"
#include "ui/palette.h"

#include <array>

// The choir stage page's presets, section looks and texts, English then French.
namespace trobe::ui::cstage
{
// The table below fills this by position, so the order of the four floats matters. A button press
// writes them as plain parameter values, and presetMatches compares the same four.
struct Preset
{
    Txt name, tip;
    float width, depth, height, balance; // cs_width, cs_depth, cs_height, cs_balance
};

// The button array, Layout::presets and the 0..4 clamp in presetMatches all rely on five entries.
// Widths differ by at least 0.05, well beyond twice the 0.01 tolerance, so at most one preset
// matches at a time.
inline const std::array<Preset, 5> presets{{
    {{"Concert", "Concert"},
     {"Like a choir on stage in front of you: wide, a little back, sections evened out.",
      "Comme un chœur sur scène devant toi : large, un peu en retrait, pupitres équilibrés."},
     0.75f,
     0.4f,
     0.5f,
     0.7f},
    {{"Wide", "Large"},
     {"The sections spread all the way to your sides, close by.",
      "Les pupitres s'écartent jusque sur les côtés, tout près."},
     1.0f,
     0.25f,
     0.4f,
     0.7f},
    {{"Cathedral", "Cathédrale"},
     {"Far away and high up, in a big room.", "Loin et en hauteur, dans une grande salle."},
     0.8f,
     0.9f,
     0.85f,
     0.6f},
    {{"Close", "Proche"},
     {"Tight and close, almost no room: a small group around you.",
      "Serré et proche, presque sans salle : un petit groupe autour de toi."},
     0.4f,
     0.08f,
     0.2f,
     0.8f},
    {{"As recorded", "Tel quel"},
     {"Placed but not evened out: the balance of the recording is kept.",
      "Placés mais pas rééquilibrés : l'équilibre de l'enregistrement est gardé."},
     0.6f,
     0.4f,
     0.3f,
     0.0f},
}};

struct SectionLook
{
    // Shared by both languages and drawn on the card's badge as well as on the pad's lamp.
    const char* letter;
    Txt name;
    Argb colour; // before theming
};

// By register class (0 sopranos .. 3 basses).
inline const std::array<SectionLook, 4> sectionLooks{{
    {"S", {"Sopranos", "Sopranos"}, 0xffffd27a},
    {"A", {"Altos", "Altos"}, 0xffff9fb2},
    {"T", {"Tenors", "Ténors"}, 0xff7cc4ff},
    {"B", {"Basses", "Basses"}, 0xffb3a6ff},
}};

// Pad::paint takes the real positions from trobe::choirStagePlacement, so a change of rows or
// sides there has to be carried into both languages here.
inline const Txt padTip{
    "Your head seen from above (nose up). Each section found is placed like a choir standing in two rows: high voices "
    "in front and out to the sides (sopranos left, altos right), low voices behind and closer to the middle (tenors "
    "left, basses right), high voices a little higher. The middle is kept for the lead. The lamps light up when the "
    "section sings.",
    "Ta tête vue de dessus (le nez vers le haut). Chaque pupitre trouvé est posé à sa place, comme une chorale en deux "
    "rangs : devant et sur les côtés les voix aiguës (sopranos à gauche, altos à droite), derrière et plus près du "
    "centre les graves (ténors à gauche, basses à droite), les aiguës un peu plus haut. Le milieu reste à la lead. Les "
    "lampes s'allument quand le pupitre chante."};

// Ends in a space because the percentage is appended directly. The section and note texts start
// with one because a number precedes them.
inline const Txt finding{"FINDING THE SECTIONS… ", "REPÉRAGE DES PUPITRES… "};
inline const Txt noSinging{"NO SINGING FOUND IN THIS TAKE", "AUCUN CHANT TROUVÉ DANS CETTE PRISE"};
inline const Txt sectionFound{" SECTION FOUND", " PUPITRE TROUVÉ"};
inline const Txt sectionsFound{" SECTIONS FOUND", " PUPITRES TROUVÉS"};
inline const Txt notesAtOnce{" NOTES AT ONCE", " NOTES À LA FOIS"};
inline const Txt noteAtOnce{" NOTE AT ONCE", " NOTE À LA FOIS"};
inline const Txt placementOff{"PLACEMENT OFF", "PLACEMENT COUPÉ"};
inline const Txt pressPlay{"PRESS PLAY: TAVINE LISTENS TO THE CHOIR", "LANCE LA LECTURE : TAVINE ÉCOUTE LE CHŒUR"};
// A take is there and its section pass is about to start (the render before it runs first).
inline const Txt waiting{"FINDING THE SECTIONS…", "REPÉRAGE DES PUPITRES…"};
// Shown in place of the cards, in at most five lines and without squeezing the letters, which
// limits how long a translation can be.
inline const Txt explanation{
    "Tavine listens to the track, finds each section of the choir (sopranos, altos, tenors, basses) from the pitch of "
    "the voices, evens out their levels and places each one in the 3D stage.",
    "Tavine écoute la piste, repère chaque pupitre du chœur (sopranos, altos, ténors, basses) d'après la hauteur des "
    "voix, équilibre leurs niveaux et les place chacun dans la scène 3D."};
inline const Txt sings{"sings ", "chante "};
inline const Txt stage{"STAGE", "SCÈNE"};
// Single letters, since the pad gives each a box only 14 px wide.
inline const Txt left{"L", "G"};
inline const Txt right{"R", "D"};
} // namespace trobe::ui::cstage
