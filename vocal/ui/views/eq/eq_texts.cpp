#include "vocal/ui/views/eq/eq_texts.h"

namespace trobe::eqview
{
const Txt pinNames[6] = {{"CHEST", "COFFRE"}, {"BODY", "CORPS"},     {"BOX", "BOÎTE"},
                         {"NOSE", "NEZ"},     {"BITE", "MORDANT"},   {"AIR", "AIR"}};

const Txt shapeNames[6] = {{"Bell", "Cloche"},     {"Low shelf", "Étagère grave"}, {"High shelf", "Étagère aiguë"},
                           {"Low cut", "Coupe-bas"}, {"High cut", "Coupe-haut"},     {"Notch", "Encoche"}};

const int slopeTable[6] = {12, 24, 36, 48, 72, 96};

const char* const fieldSuffixes[6] = {"_f", "_g", "_q", "_t", "_on", "_s"};

const ParamEqTexts paramEqTexts = {
    {"Drag a pin: left / right = frequency, up / down = gain. Mouse wheel on a pin = width. Double-click = reset. "
     "Click = its settings below. Behind: your voice, live.",
     "Tire une épingle : gauche / droite = fréquence, haut / bas = gain. Molette sur une épingle = largeur. "
     "Double-clic = remise à zéro. Clic = ses réglages en dessous. Derrière : ta voix en direct."},
    {"Turns this EQ point on or off.", "Allume ou éteint ce point de l'égaliseur."},
    {"Shape", "Forme"},
    {"Bell: cuts or boosts around the frequency · Shelves: the whole low or high end · Low / high cut: removes what "
     "is below / above · Notch: removes one narrow frequency.",
     "Cloche : creuse ou bombe autour de la fréquence · Étagères : tout le grave ou tout l'aigu · Coupe-bas / haut : "
     "retire ce qui est en dessous / au-dessus · Encoche : retire une seule fréquence, très étroite."},
    {"Freq", "Fréquence"},
    {"Where this point acts, from 20 Hz to 20 kHz. Type 2.5k for 2,500 Hz.",
     "Où agit ce point, de 20 Hz à 20 kHz. Tape 2.5k pour 2 500 Hz."},
    {"Gain", "Gain"},
    {"How much this point boosts or cuts (no effect on the cuts and the notch).",
     "De combien ce point monte ou creuse (sans effet sur les coupes et l'encoche)."},
    {"Cut slope: 12 dB/oct = gentle · 96 dB/oct = a wall.", "Pente de la coupe : 12 dB/oct = douce · 96 dB/oct = un mur."},
    {"Q", "Q"},
    {"Width: low = wide and gentle, high = narrow and precise. On a cut: the bump at the cutoff.",
     "Largeur : bas = large et doux, haut = étroit et précis. Sur une coupe : la bosse à la fréquence de coupure."},
    {"Reset EQ", "Remettre l'EQ à zéro"},
    {"All six pins go back to their starting place and shape (0 dB). Can be undone right after.",
     "Les six épingles reviennent à leur place et leur forme d'origine (0 dB). Annulable juste après."},
    {"↶ Undo reset", "↶ Annuler la remise à zéro"},
    {"Brings the pins back to where they were before the reset.",
     "Ramène les épingles comme elles étaient avant la remise à zéro."},
    {"   (off)", "   (éteint)"},
};

const VoiceEqTexts voiceEqTexts = {
    {"Amber line = your voice's corrected tone · red area = harshness removed right now. Click = the parametric EQ, "
     "with its draggable points.",
     "Ligne ambre = la couleur corrigée de ta voix · zone rouge = les duretés enlevées en ce moment. Clic = l'EQ "
     "paramétrique, avec ses points à tirer."},
    {"Sing for a few seconds: the EQ is listening to your voice… ", "Chante quelques secondes : l'EQ écoute ta voix… "},
};
} // namespace trobe::eqview
