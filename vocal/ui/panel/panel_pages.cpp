#include "vocal/ui/panel/panel_pages.h"

#include "ui/palette.h"

#include <algorithm>

namespace trobe::ui
{
const std::array<ModuleInfo, page::modules> kModules { {
    { { "Clean", "Nettoyage" }, "clean_on", "clean_mix", "clean",
      { "Cleans your take before everything: AI split voice / breath, breath level, quiet gaps, crackles removed where "
        "you mark them.",
        "Nettoie ta prise avant tout : séparation IA voix / souffle, volume des respirations, silences propres, "
        "parasites enlevés là où tu les marques." } },
    { { "Tune", "Tune" }, "tune_on", "tune_mix", "note",
      { "Natural note-by-note pitch correction in the key of your beat, then the tuned effect.",
        "Justesse naturelle note par note dans la gamme de ta prod, puis l'effet tuné." } },
    { { "EQ", "EQ" }, "eq_on", "eq_mix", "sliders",
      { "Listens to your voice and brings it toward the colour of the vocals you love; removes harsh resonances only "
        "when they appear.",
        "Écoute ta voix et la rapproche de la couleur des voix que tu aimes ; enlève les résonances dures seulement "
        "quand elles apparaissent." } },
    { { "Core", "Core" }, "core_on", "core_mix", "mic",
      { "The body of your sound: tube, punch, de-ess, colour, smooth, multiband, air.",
        "Le corps de ton son : lampe, punch, de-ess, couleur, douceur, multibande, air." } },
    { { "Reverb", "Réverbe" }, "rev_on", "rev_mix", "cloud",
      { "The reverb of your lead: room, plate, hall… It steps back under your voice and blooms in the gaps.",
        "La réverbe de ta lead : studio, plaque, salle… Elle s'efface sous ta voix et s'ouvre dans les silences." } },
    { { "Delay", "Delay" }, "dly_on", "dly_mix", "echo",
      { "Echo in time with your beat. It stays dark and steps back while you sing.",
        "Écho au tempo de ta prod. Il reste sombre et s'efface quand tu chantes." } },
    { { "Space", "Espace" }, "space_on", "space_mix", "planet",
      { "A big background reverb that steps back when you sing and blooms in the gaps.",
        "Une grande réverbe de fond qui s'efface quand tu chantes et s'ouvre dans les silences." } },
    { { "Double", "Doublage" }, "dbl_on", "dbl_level", "copies",
      { "Copies of your lead, a little off in time and pitch, opened left and right: the thick, wide lead of a "
        "chorus. Switch it on for your choruses (or record it with REC).",
        "Des copies de ta lead, un peu décalées dans le temps et la justesse, ouvertes à gauche et à droite : la lead "
        "épaisse et large d'un refrain. Allume-le sur tes refrains (ou enregistre-le avec REC)." } },
    { { "Tremolo", "Trémolo" }, "trem_on", "trem_depth", "bars",
      { "Chops your voice in time with your beat, softly or hard, left and right slightly apart. The reverb keeps "
        "flowing underneath.",
        "Hache ta voix au tempo de ta prod, en douceur ou net, la gauche et la droite un peu décalées. La réverbe "
        "continue de couler dessous." } },
    { { "-12", "-12" }, "low_on", "low_level", "down",
      { "Your voice one octave down, natural (timbre preserved): level, formant, doubles, width.",
        "Ta voix une octave en dessous, naturelle (timbre préservé) : volume, formant, doubles, largeur." } },
    { { "+12", "+12" }, "high_on", "high_level", "up",
      { "Your voice one octave up, natural (timbre preserved): level, formant, doubles, width.",
        "Ta voix une octave au-dessus, naturelle (timbre préservé) : volume, formant, doubles, largeur." } },
    { { "Choir", "Chœur" }, "choir_on", "ch_level", "choir",
      { "Your one voice becomes a choir: four sections singing harmonies in your key, 4 to 16 singers, each with "
        "their own timbre, pitch and place on stage.",
        "Ta seule voix devient un chœur : quatre pupitres qui chantent des harmonies dans ta gamme, 4 à 16 "
        "chanteurs, chacun avec son timbre, sa justesse et sa place sur scène." } },
    { { "Creative", "Créatif" }, "fx_on", "fx_level", "bolt",
      { "A director reads your take and plans effects by itself: echo throws left and right on last words, lush "
        "blooms in the gaps, filtered phrases, the octave below coming in. Pick a style, draw another variation, or "
        "click the timeline to edit every effect yourself.",
        "Un réalisateur lit ta prise et planifie des effets tout seul : jets d'écho à gauche et à droite sur les "
        "derniers mots, nappes lush dans les silences, phrases filtrées, l'octave du dessous qui entre. Choisis un "
        "style, tire une autre variation, ou clique sur la frise pour retoucher chaque effet toi-même." } },
    { { "Zuz Ezuv", "Vizu-Basse" }, "vb_on", "vb_level", "sawwave",
      { "Your voice becomes a bass: a bass that plays exactly what you sing, two octaves down, with a gritty top "
        "that comes out of the speakers - or your voice itself dropped into the low end, wide on headphones. Up front "
        "or as a pad behind.",
        "Ta voix devient une basse : une basse qui joue exactement ce que tu chantes, deux octaves plus bas, avec un "
        "grain qui sort des enceintes — ou ta voix elle-même descendue dans le grave, immense au casque. En frontal "
        "ou en nappe derrière." } },
    { { "Fuzz/Mod", "Fuzz/Mod" }, "mod_on", "mod_mix", "swirl",
      { "Pushes your voice into fuzz, then makes it move: chorus, ensemble, flanger, phaser, rotating speaker, "
        "auto-wah, ring. Your reverb, echo and double get the treated voice.",
        "Pousse ta voix dans le fuzz, puis la fait bouger : chorus, ensemble, flanger, phaser, haut-parleur tournant, "
        "wah auto, ring. Ta réverbe, ton écho et ton doublage reçoivent la voix traitée." } },
    { { "Beat", "Prod" }, "prod_on", "prod_mix", "highcut",
      { "Your beat, from Tavine: low pass and high pass on the instrumental (the dive down to the sub and back), a "
        "little room carved for your voice while you sing, and the same filter on your voice if you want. Put Key on "
        "your beat track and pick it in Sidechain.",
        "Ta prod, depuis Tavine : passe-bas et passe-haut sur l'instru (la plongée vers le sub et le retour), un peu "
        "de place creusée pour ta voix quand tu chantes, et le même filtre sur ta voix si tu veux. Pose Key sur la "
        "piste de ta prod et choisis-la dans Sidechain." } },
    { { "3D", "3D" }, "s3_on", "s3_mix", "head3d",
      { "For backs, ad-libs and pads: put the voice anywhere around your head on headphones - beside you, behind, "
        "above, far away - make it swing, orbit or jump at each phrase, add a binaural beat.",
        "Pour les backs, ad-libs et nappes : pose la voix où tu veux autour de ta tête au casque — à côté, derrière, "
        "au-dessus, au loin — fais-la se balancer, tourner ou sauter à chaque phrase, ajoute un battement "
        "binaural." } },
} };

const std::array<DetailPage, 9> kDetailPages { {
    { 1, { "Tuning", "Réglages" } },
    { 3, { "Dynamics", "Dynamique" } },
    { 3, { "Tone", "Timbre" } },
    { 4, { "Room", "Pièce" } },
    { 2, { "Parametric", "Paramétrique" } },
    { 16, { "Choir", "Chœur" } },
    { 13, { "Colour", "Couleur" } },
    { 11, { "Voices", "Voix" } },
    { 11, { "Vocal synth", "Synthé vocal" } },
} };

const std::array<ExpandTarget, 13> kExpandLinks { {
    { 5, 21 }, { 3, 17 }, { 8, 18 }, { 9, 18 }, { 10, 18 }, { 11, 19 }, { 13, 20 }, { 14, 20 }, { 52, 23 },
    { 53, 23 }, { 28, 24 }, { 29, 24 }, { 64, 25 },
} };

const Txt kChoir3dTitle { "Choir 3D", "Chœur 3D" };

const char* moduleMixKey (int module) { return kModules[(size_t) std::clamp (module, 0, page::modules - 1)].mix; }

int pageModule (int p)
{
    if (p >= 0 && p < page::modules)
        return p;
    if (p >= page::firstDetail && p < page::bigTake)
        return kDetailPages[(size_t) (p - page::firstDetail)].module;
    return p == page::director ? page::directorModule : -1;
}

bool isDetailPage (int p) { return p >= page::firstDetail && p < page::bigTake && p != page::choir3d; }

juce::Colour moduleColour (int module)
{
    static constexpr std::array<int, page::modules> slotOf { 0, 1, 2, 3, 4, 5, 6, 13, 14, 7, 8, 9, 10, 12, 16, 15, 11 };
    static constexpr std::array<Argb, 17> slots { 0xff8fd3c8, 0xff7cc4ff, 0xffb3a6ff, 0xffff9fb2, 0xffe6b0ff, 0xffa8e6a1,
                                                  0xff8fe0e0, 0xffffb07a, 0xffffd27a, 0xfff6e6c4, 0xffff8ad8, 0xff9fb4ff,
                                                  0xffff7a66, 0xffc9ef8a, 0xff7ae0c0, 0xffd8c08a, 0xffff8f5a };
    const auto slot = std::clamp (slotOf[(size_t) std::clamp (module, 0, page::modules - 1)], 0, 16);
    return themed (slots[(size_t) slot]);
}
} // namespace trobe::ui
