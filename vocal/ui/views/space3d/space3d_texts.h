/*
 * Holds the page's wording and the small tables that go with its buttons. Each Txt carries both
 * languages and is resolved with text (french) where it is used, so the language can change while
 * the page is open. Array order is part of the contract: the view uses one index to pick the
 * caption and tip and to write the parameter value.
 */
#pragma once

#include "foundation/texts.h"

#include <array>

// The 3D placement page's fixed texts, English then French.
namespace trobe::ui::space3d
{
// Filled by position: caption first, then tip, and within each the English before the French.
struct ButtonText
{
    Txt caption, tip;
};

inline const Txt characterTip{
    "Preset: places the voice and sets the whole module in one click. You can then move it with the mouse.",
    "Preset : place la voix et règle tout le module d'un clic. Tu peux ensuite la déplacer à la souris."};

// The position is the s3_shape value: 0 swing, 1 orbit, 2 figure 8, 3 phrases. The pad paints 3 as
// separate spots instead of a path, so reordering would put captions on the wrong motion.
inline const std::array<ButtonText, 4> shapes{{
    {{"Swing", "Balancier"},
     {"Swing: the voice sways from one side to the other around its spot, in time with the beat.",
      "Balancier : la voix se balance d'un côté à l'autre autour de sa place, au tempo."}},
    {{"Orbit", "Orbite"},
     {"Orbit: the voice circles. Low amount = a small loop around its spot · full = all the way around your head.",
      "Orbite : la voix tourne. Peu d'ampleur = une petite boucle autour de sa place · à fond = le tour complet de ta "
      "tête."}},
    {{"Figure 8", "Huit"},
     {"Figure 8: the voice draws an eight around its spot, passing in front and behind.",
      "Huit : la voix dessine un huit autour de sa place, en passant devant et derrière."}},
    {{"Phrases", "Phrases"},
     {"Phrases: the voice jumps to a new spot at each new phrase, while it breathes. Made for ad-libs.",
      "Phrases : la voix saute à une nouvelle place à chaque nouvelle phrase, pendant qu'elle respire. Fait pour les "
      "ad-libs."}},
}};

// Same order as cycleBars below, so index 0 reads "1/2" for 0.5 bar. Plain strings do, since the
// figures are the same in both languages.
inline const std::array<const char*, 5> rateCaptions{{"1/2", "1", "2", "4", "8"}};
inline const Txt rateTip{"Length of one swing (or one turn), in bars of your beat.",
                         "Durée d'un aller-retour (ou d'un tour), en mesures de ta prod."};
inline const ButtonText still{{"Still", "Immobile"},
                              {"Still: the voice stays where you put it.", "Immobile : la voix reste à sa place."}};
inline const ButtonText binaural{
    {"Binaural beat", "Battement binaural"},
    {"Binaural beat: your two ears get the voice a few Hz apart, so it starts to ripple inside your head. Headphones "
     "only. A listening effect, not a treatment.",
     "Battement binaural : tes deux oreilles reçoivent la voix décalée de quelques Hz, elle se met à onduler dans la "
     "tête. Au casque seulement. Un effet d'écoute, pas un soin."}};

inline const Txt captionMotion{"MOTION", "MOUVEMENT"};
inline const Txt captionLength{"LENGTH · BARS", "DURÉE · MESURES"};
inline const Txt captionPhones{"HEADPHONES", "AU CASQUE"};

inline const Txt padTip{
    "Your head seen from above (nose up). Grab the dot and put the voice where you want: around = angle, toward the "
    "edge = further away. The middle (shaded) is kept for the lead: there the voice splits into two doubles, one on "
    "each side. Wheel = height · double-click = in front of you.",
    "Ta tête vue de dessus (le nez vers le haut). Attrape le point et pose la voix où tu veux : autour = l'angle, vers "
    "le bord = plus loin. Le milieu (zone grisée) reste à la lead : là, la voix se dédouble, une copie de chaque côté, "
    "comme un doubleur. Molette = hauteur · double-clic = devant toi."};

// The pad draws these two in boxes 80 wide, but the side letters below in boxes only 14 wide,
// which leaves no room for whole words there.
inline const Txt front{"FRONT", "DEVANT"};
inline const Txt behind{"BEHIND", "DERRIÈRE"};
inline const Txt left{"L", "G"};
inline const Txt right{"R", "D"};

// Cycle lengths in bars for s3_rate 0..4, and the Phrases offsets in units of 180 degrees x motion.
inline constexpr std::array<float, 5> cycleBars{{0.5f, 1.0f, 2.0f, 4.0f, 8.0f}};
inline constexpr std::array<float, 8> phraseOffsets{{0.5f, -0.5f, 0.25f, -0.75f, 0.75f, -0.25f, 1.0f, 0.0f}};
} // namespace trobe::ui::space3d
