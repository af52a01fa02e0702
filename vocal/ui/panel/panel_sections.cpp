#include "vocal/ui/panel/panel_sections.h"

// The section list is data: captions, help texts, choice entries, rows and weights. Its order is
// part of the interface (views are placed by section index), so never reorder it.
namespace trobe::ui
{
namespace
{
KnobSpec knob (const char* id, const char* en, const char* fr, const char* helpEn, const char* helpFr)
{
    return { id, "", { en, fr }, { helpEn, helpFr } };
}

ChoiceSpec choice (const char* id, const char* en, const char* fr, const char* helpEn, const char* helpFr,
                   std::vector<Txt> items)
{
    return { id, { en, fr }, { helpEn, helpFr }, std::move (items) };
}

// A section: page, row, height weight, width weight (0: one unit per control), title.
SectionSpec sec (int page, int row, float heightWeight, int widthWeight, Txt title, std::vector<KnobSpec> knobs = {},
                 std::vector<ChoiceSpec> choices = {})
{
    SectionSpec s;
    s.title = title;
    s.knobs = std::move (knobs);
    s.choices = std::move (choices);
    s.row = row;
    s.page = page;
    s.weight = heightWeight;
    s.units = widthWeight;
    return s;
}

// Entries shared by a module page and its detail page: one caption and one help on both.
const KnobSpec kTune = knob ("tune", "Amount", "Intensité",
                             "The tuned effect on top of the natural correction. 0 % = natural only · 60 % = clearly "
                             "tuned · 100 % = more tuned.",
                             "L'effet tuné par-dessus la correction naturelle. 0 % = naturel seul · 60 % = nettement "
                             "tuné · 100 % = plus tuné.");
const KnobSpec kSpeed = knob ("speed", "Retune Speed", "Vitesse",
                              "How fast a note is pulled onto the scale. Slow = natural glides · fast = the hard, "
                              "robotic step.",
                              "À quelle vitesse une note est ramenée sur la gamme. Lent = glissés naturels · rapide = "
                              "la marche dure, robotique.");
const KnobSpec kFet = knob ("fet_thr", "FET Comp", "Comp FET",
                            "The fast compressor: it catches your peaks and gives punch. Turn it down for more "
                            "compression.",
                            "Le compresseur rapide : il attrape tes pics et donne du punch. Baisse-le pour plus de "
                            "compression.");
const KnobSpec kOpto = knob ("opto_thr", "Opto Comp", "Comp Opto",
                             "The slow, smooth compressor that evens out your phrases. Turn it down for a steadier "
                             "voice.",
                             "Le compresseur lent et doux qui égalise tes phrases. Baisse-le pour une voix plus "
                             "régulière.");
const KnobSpec kDsThr = knob ("ds_thr", "Threshold", "Seuil",
                              "From which level your S and T sounds are softened. Lower = more de-essing.",
                              "À partir de quel niveau tes S et tes T sont adoucis. Plus bas = plus de de-essing.");
const KnobSpec kDrive = knob ("pre_drive", "Drive", "Drive",
                              "How hard your voice drives the tube preamp: warmth, then grit.",
                              "À quel point ta voix pousse le préampli à lampe : de la chaleur, puis du grain.");
const KnobSpec kVibe = knob ("vibe", "Colour", "Couleur",
                             "The colour of your voice: darker and rounder to the left, brighter to the right.",
                             "La couleur de ta voix : plus sombre et ronde à gauche, plus brillante à droite.");
const KnobSpec kAir = knob ("air", "Air", "Air", "Adds breath and shine on top of your voice, without harshness.",
                            "Ajoute du souffle et de la brillance en haut de ta voix, sans dureté.");
const KnobSpec kSat = knob ("sat", "Saturation", "Saturation",
                            "Harmonic saturation: thickens your voice so it stays in front of the beat.",
                            "Saturation harmonique : épaissit ta voix pour qu'elle reste devant la prod.");

const std::vector<Txt> kTremRates { { "1/4", "Noire" },
                                    { "1/8", "Croche" },
                                    { "1/8 triplet", "Croche triolet" },
                                    { "1/16", "Double croche" },
                                    { "1/16 triplet", "Double triolet" },
                                    { "1/32", "Triple croche" },
                                    { "1/32 triplet", "Triple triolet" },
                                    { "1/64", "Quadruple croche" },
                                    { "Free", "Libre" } };
} // namespace

SectionSpec layerVoiceSection (Txt title, int page, const char* level, const char* formant, const char* front)
{
    return sec (page, 0, 1.0f, 0, title,
                { knob (level, "Level", "Niveau", "Level of this layer next to your lead, in dB.",
                        "Volume de cette couche à côté de ta lead, en dB."),
                  knob (formant, "Formant", "Formant",
                        "The timbre of the layer: lower sounds bigger and darker, higher smaller and brighter. "
                        "0 = your own timbre.",
                        "Le timbre de la couche : plus bas sonne plus gros et sombre, plus haut plus petit et "
                        "brillant. 0 = ton propre timbre."),
                  knob (front, "Up Front", "Avant",
                        "0 % = a layer behind your lead · 100 % = it comes up front like a second lead: in the "
                        "middle, tight on your voice, as loud as your lead, with less reverb.",
                        "0 % = une couche derrière ta lead · 100 % = elle passe devant comme une deuxième lead : "
                        "au centre, collée à ta voix, aussi forte que ta lead, avec moins de réverbe.") });
}

SectionSpec layerChorusSection (int page, const char* doubles, const char* width, const char* pan)
{
    return sec (page, 1, 1.0f, 0, { "Chorus", "Chorus" },
                { knob (doubles, "Doubler", "Doubleur",
                        "Adds copies of the layer, slightly off in time and pitch: thicker and wider.",
                        "Ajoute des copies de la couche, un peu décalées en temps et en justesse : plus épais et "
                        "plus large."),
                  knob (width, "Width", "Largeur", "How far the copies open left and right. 0 % = in the middle.",
                        "À quel point les copies s'ouvrent à gauche et à droite. 0 % = au centre."),
                  knob (pan, "Pan", "Pan", "Where the layer sits, left to right. 0 = centre.",
                        "Où se place la couche, de gauche à droite. 0 = centre.") });
}

std::vector<SectionSpec> panelSections()
{
    std::vector<SectionSpec> s;
    s.reserve (section::count);

    // 0, 1: Clean
    s.push_back (sec (0, 0, 1.0f, 3, { "Take", "Prise" }));
    s.push_back (sec (0, 0, 1.0f, 1, { "Silences", "Silences" },
                      { knob ("breaths", "Breaths", "Respirations",
                              "Level of the breaths between your phrases (found by the AI). 0 dB = untouched · all "
                              "the way down = removed.",
                              "Volume des respirations entre tes phrases (repérées par l'IA). 0 dB = intactes · "
                              "tout en bas = enlevées."),
                        knob ("bg_level", "Noise Floor", "Bruit de fond",
                              "Level of the room noise under your voice. 0 dB = untouched · all the way down = "
                              "silence between your words.",
                              "Volume du bruit de la pièce sous ta voix. 0 dB = intact · tout en bas = silence "
                              "entre tes mots."),
                        knob ("clicks", "Clicks/Pops", "Clics/Pops",
                              "How strongly mouth clicks and pops are removed. 0 % = left alone.",
                              "À quel point les clics de bouche et les pops sont enlevés. 0 % = laissés tels "
                              "quels.") }));
    // 2 to 4: Tune
    s.push_back (sec (1, 0, 1.15f, 1, { "Take", "Prise" }));
    s.push_back (sec (1, 1, 1.0f, 2, { "Tuning", "Justesse" }, { kTune, kSpeed }));
    s.push_back (sec (1, 1, 1.0f, 3, { "Scale", "Gamme" }));
    // 5 to 7: EQ
    s.push_back (sec (2, 0, 1.5f, 1, { "Your voice", "Ta voix" }));
    s.push_back (sec (2, 1, 1.0f, 0, { "Automatic", "Automatique" },
                      { knob ("eq_match", "Match", "Match",
                              "How far your voice is brought toward the colour of the vocals you love. 0 % = your "
                              "raw tone.",
                              "À quel point ta voix est rapprochée de la couleur des voix que tu aimes. 0 % = ton "
                              "timbre brut."),
                        knob ("eq_tame", "De-Harsh", "Duretés",
                              "Removes harsh resonances, only at the moments they appear.",
                              "Enlève les résonances dures, seulement aux moments où elles apparaissent."),
                        knob ("eq_mud", "De-Mud", "Boue",
                              "Cleans the muddy low mids that make a voice sound boxed in.",
                              "Nettoie les bas-médiums boueux qui font sonner une voix enfermée.") }));
    s.push_back (sec (2, 1, 1.0f, 0, { "Colour", "Couleur" },
                      { knob ("eq_warmth", "Warmth", "Chaleur", "Body and warmth in the low end of your voice.",
                              "Du corps et de la chaleur dans le grave de ta voix."),
                        knob ("eq_presence", "Presence", "Présence",
                              "Brings your words forward: more presence, more understood.",
                              "Avance tes mots : plus de présence, mieux compris."),
                        knob ("eq_air", "Air", "Air", "Opens the very top of your voice.",
                              "Ouvre tout le haut de ta voix.") }));
    // 8 to 11: Core
    s.push_back (sec (3, 0, 1.0f, 3, { "Compression", "Compression" }));
    s.push_back (sec (3, 0, 1.0f, 0, { "Dynamics", "Dynamique" }, { kFet, kOpto }));
    s.push_back (sec (3, 0, 1.0f, 0, { "De-Esser", "De-esser" },
                      { kDsThr,
                        knob ("ds_range", "Range", "Plage", "How much the S sounds are turned down at most, in dB.",
                              "De combien les S sont baissés au plus, en dB."),
                        knob ("ds_cons", "Consonants", "Consonnes",
                              "Softens hard consonants (T, K, P) as well, not only the S.",
                              "Adoucit aussi les consonnes dures (T, K, P), pas seulement les S.") }));
    s.push_back (sec (3, 1, 1.0f, 0, { "Tone", "Timbre" }, { kDrive, kVibe, kAir, kSat }));
    // 12 to 14: Reverb
    s.push_back (sec (4, 0, 1.05f, 1, { "Reverb", "Réverbe" }));
    s.push_back (sec (4, 1, 1.0f, 0, { "Layers", "Couches" },
                      { knob ("rev_l1", "Short", "Courte", "A short room close to your voice.",
                              "Une pièce courte, près de ta voix."),
                        knob ("rev_l2", "Plate", "Plaque", "The bright, smooth plate of studio vocals.",
                              "La plaque brillante et lisse des voix de studio."),
                        knob ("rev_l3", "Hall", "Hall", "A big hall behind your voice.",
                              "Une grande salle derrière ta voix."),
                        knob ("rev_l4", "Lush", "Lush", "A long, wide, shimmering tail.",
                              "Une traîne longue, large et scintillante.") }));
    s.push_back (sec (4, 1, 1.0f, 0, { "Amount", "Dosage" },
                      { knob ("rev_duck", "Ducking", "Ducking",
                              "How much the reverb steps back while you sing. 0 % = always there.",
                              "À quel point la réverbe s'efface quand tu chantes. 0 % = toujours là."),
                        knob ("rev_clear", "Clarity", "Netteté",
                              "Keeps the reverb from smearing your words: it only comes back in real pauses, not "
                              "between syllables. 0 % = it comes back at every gap.",
                              "Empêche la réverbe de baver sur tes mots : elle ne revient que dans les vraies "
                              "pauses, pas entre deux syllabes. 0 % = elle revient à chaque trou."),
                        knob ("rev_mix", "Mix", "Mix", "How much reverb you hear next to your dry voice.",
                              "La quantité de réverbe à côté de ta voix sèche.") }));
    // 15, 16: Delay
    s.push_back (sec (5, 0, 1.05f, 1, { "Echo", "Écho" }));
    s.push_back (sec (5, 1, 1.0f, 0, { "Settings", "Réglages" },
                      { knob ("dly_mix", "Mix", "Mix", "How much echo you hear.", "La quantité d'écho que tu entends."),
                        knob ("dly_fb", "Feedback", "Feedback", "How many times the echo repeats.",
                              "Combien de fois l'écho se répète."),
                        knob ("dly_tone", "High Cut", "Coupe-haut",
                              "Darkens the repeats so they stay behind your voice.",
                              "Assombrit les répétitions pour qu'elles restent derrière ta voix."),
                        knob ("dly_lowcut", "Low Cut", "Coupe-bas", "Thins the repeats so they do not muddy the mix.",
                              "Amincit les répétitions pour qu'elles ne brouillent pas le mix."),
                        knob ("dly_duck", "Ducking", "Ducking",
                              "How much the echo steps back while you sing. 0 % = always there.",
                              "À quel point l'écho s'efface quand tu chantes. 0 % = toujours là."),
                        knob ("dly_width", "Width", "Largeur",
                              "How far the repeats open left and right. 0 % = in the middle.",
                              "À quel point les répétitions s'ouvrent à gauche et à droite. 0 % = au centre.") },
                      { choice ("dly_time", "Time", "Rythme",
                                "Echo length in notes of your beat (1/4 = one beat).",
                                "Longueur de l'écho en notes de ta prod (1/4 = un temps).",
                                { { "1/16", "Double croche" },
                                  { "1/8", "Croche" },
                                  { "1/8 dotted", "Croche pointée" },
                                  { "1/4", "Noire" },
                                  { "1/4 dotted", "Noire pointée" },
                                  { "1/2", "Blanche" },
                                  // The parameter has three triplet values after these: one entry per value
                                  // keeps the box and the parameter on the same value.
                                  { "1/8 triplet", "Croche triolet" },
                                  { "1/4 triplet", "Noire triolet" },
                                  { "1/16 triplet", "Double triolet" } }) }));
    // 17, 18: Space
    s.push_back (sec (6, 0, 1.0f, 0, { "Background reverb", "Réverbe de fond" },
                      { knob ("space_level", "Level", "Niveau", "Level of the background reverb, in dB.",
                              "Volume de la réverbe de fond, en dB."),
                        knob ("space_duck", "Ducking", "Ducking",
                              "How much it steps back while you sing. 0 % = always there.",
                              "À quel point elle s'efface quand tu chantes. 0 % = toujours là."),
                        knob ("space_time", "Decay", "Decay", "How long the space rings on, in seconds.",
                              "Combien de temps l'espace résonne, en secondes."),
                        knob ("space_pre", "Pre-Delay", "Pré-delay",
                              "A short wait before the space starts: your words stay clear.",
                              "Une courte attente avant que l'espace commence : tes mots restent nets.") }));
    s.push_back (sec (6, 1, 1.0f, 0, { "Shape", "Forme" },
                      { knob ("space_size", "Size", "Taille", "From a small room to a cathedral.",
                              "D'une petite pièce à une cathédrale."),
                        knob ("space_hp", "Low Cut", "Coupe-bas", "Removes the low end of the space.",
                              "Enlève le grave de l'espace."),
                        knob ("space_lp", "High Cut", "Coupe-haut", "Darkens the space.", "Assombrit l'espace."),
                        knob ("space_mod", "Mod", "Modulation", "A slow movement inside the tail.",
                              "Un mouvement lent dans la traîne."),
                        knob ("space_width", "Width", "Largeur", "How wide the space opens. 0 % = mono.",
                              "La largeur de l'espace. 0 % = mono.") }));
    // 19, 20: Double
    s.push_back (sec (7, 0, 1.0f, 0, { "Double", "Doublage" },
                      { knob ("dbl_level", "Level", "Niveau", "Level of the copies next to your lead, in dB.",
                              "Volume des copies à côté de ta lead, en dB."),
                        knob ("dbl_width", "Width", "Largeur", "How far the copies open left and right.",
                              "À quel point les copies s'ouvrent à gauche et à droite."),
                        knob ("dbl_detune", "Detune", "Désaccord", "How far the copies drift from your pitch.",
                              "À quel point les copies s'écartent de ta justesse.") }));
    s.push_back (sec (7, 1, 1.0f, 0, { "Feel", "Ressenti" },
                      { knob ("dbl_time", "Timing", "Décalage", "How late the copies come in after your voice.",
                              "Le retard des copies sur ta voix."),
                        knob ("dbl_tone", "Brightness", "Brillance", "Brighter or darker copies.",
                              "Des copies plus brillantes ou plus sombres."),
                        knob ("dbl_grain", "Grit", "Grain", "Adds a little grain to the copies.",
                              "Ajoute un peu de grain aux copies.") },
                      { choice ("dbl_voices", "Voices", "Voix", "How many copies sing with you.",
                                "Combien de copies chantent avec toi.",
                                { { "2 voices", "2 voix" }, { "4 voices", "4 voix" } }) }));
    // 21, 22: Tremolo
    s.push_back (sec (8, 0, 1.0f, 0, { "Tremolo", "Trémolo" },
                      { knob ("trem_depth", "Depth", "Profondeur", "How deep each chop goes, in dB.",
                              "La profondeur de chaque coupure, en dB."),
                        knob ("trem_shape", "Shape", "Forme", "Soft waves to the left, hard chops to the right.",
                              "Vagues douces à gauche, coupures nettes à droite."),
                        knob ("trem_stereo", "Stereo", "Stéréo", "Left and right chopped slightly apart.",
                              "La gauche et la droite hachées un peu décalées.") }));
    s.push_back (sec (8, 1, 1.0f, 0, { "Speed", "Vitesse" },
                      { knob ("trem_hz", "Free speed", "Vitesse libre",
                              "The speed in Hz when the rhythm is Free.",
                              "La vitesse en Hz quand le rythme est Libre."),
                        knob ("trem_low", "Keep lows", "Grave gardé",
                              "Keeps the low end of your voice unchopped.",
                              "Garde le grave de ta voix sans hachure.") },
                      { choice ("trem_rate", "Rhythm", "Rythme",
                                "The chop in notes of your beat, or Free to set the speed yourself.",
                                "La hachure en notes de ta prod, ou Libre pour régler la vitesse toi-même.",
                                kTremRates),
                        choice ("prod_trem_link", "With the beat", "Avec la prod",
                                "Linked = your beat is chopped in the same rhythm as your voice.",
                                "Liés = ta prod est hachée au même rythme que ta voix.",
                                { { "Free", "Libre" }, { "Linked", "Liés" } }) }));
    // 23 to 26: the octave layers
    s.push_back (layerVoiceSection ({ "Octave down", "Octave en dessous" }, 9, "low_level", "low_form", "low_front"));
    s.push_back (layerChorusSection (9, "low_doubles", "low_width", "low_pan"));
    s.push_back (layerVoiceSection ({ "Octave up", "Octave au-dessus" }, 10, "high_level", "high_form", "high_front"));
    s.push_back (layerChorusSection (10, "high_doubles", "high_width", "high_pan"));
    // 27 to 29: Choir
    s.push_back (sec (11, 0, 2.0f, 1, { "Choir", "Chœur" }));
    s.push_back (sec (11, 1, 1.0f, 0, { "Ensemble", "Ensemble" },
                      { knob ("ch_level", "Level", "Niveau", "Level of the choir next to your lead, in dB.",
                              "Volume du chœur à côté de ta lead, en dB."),
                        knob ("ch_human", "Humanize", "Humaniser",
                              "How much each singer differs in timing and pitch.",
                              "À quel point chaque chanteur diffère en placement et en justesse."),
                        knob ("ch_tone", "Formant", "Formant", "The timbre of the singers: darker or brighter.",
                              "Le timbre des chanteurs : plus sombre ou plus brillant.") }));
    s.push_back (sec (11, 1, 1.0f, 0, { "Stage", "Scène" },
                      { knob ("ch_spread", "Width", "Largeur", "How wide the choir stands. 0 % = all in the middle.",
                              "La largeur du chœur. 0 % = tous au centre."),
                        knob ("ch_dist", "Distance", "Distance", "How far the choir stands behind you.",
                              "À quelle distance le chœur se tient derrière toi."),
                        knob ("ch_hall", "Reverb", "Réverbe", "The hall the choir sings in.",
                              "La salle dans laquelle chante le chœur.") }));
    // 30, 31: Creative
    s.push_back (sec (12, 0, 1.7f, 1, { "Creative", "Créatif" }));
    s.push_back (sec (12, 1, 1.0f, 0, { "Amounts", "Dosages" },
                      { knob ("fx_echo", "Echo", "Écho", "How strong the planned echo throws are.",
                              "La force des jets d'écho planifiés."),
                        knob ("fx_bloom", "Lush", "Lush", "How strong the lush blooms in the gaps are.",
                              "La force des nappes lush dans les silences."),
                        knob ("fx_tail", "Tail", "Traîne", "How long the effect tails last.",
                              "La longueur des traînes d'effets."),
                        knob ("fx_filter", "Filter", "Filtre", "How strong the filtered phrases are.",
                              "La force des phrases filtrées."),
                        knob ("fx_low", "Octaves", "Octaves", "How loud the octave below comes in.",
                              "Le volume de l'octave du dessous quand elle entre."),
                        knob ("fx_rev", "Reverse", "Reverse", "How strong the reversed swells are.",
                              "La force des montées inversées."),
                        knob ("fx_glitch", "Glitch", "Glitch", "How often glitches cut into your words.",
                              "La fréquence des glitchs dans tes mots.") }));
    // 32 to 35: 3D
    s.push_back (sec (16, 0, 1.55f, 1, { "Around your head", "Autour de ta tête" }));
    s.push_back (sec (16, 1, 1.0f, 0, { "Position", "Position" },
                      { knob ("s3_el", "Height", "Hauteur", "Above or below your head.",
                              "Au-dessus ou en dessous de ta tête."),
                        knob ("s3_dist", "Distance", "Distance", "From close to your ear to far away.",
                              "De tout près de ton oreille jusqu'au loin."),
                        knob ("s3_width", "Width", "Largeur", "How wide the voice is in its place.",
                              "La largeur de la voix à sa place.") }));
    s.push_back (sec (16, 1, 1.0f, 0, { "Room", "Pièce" },
                      { knob ("s3_room", "Amount", "Dosage",
                              "The room around the voice (walls, ceiling, floor). It is what pulls the voice OUT of "
                              "your head. 0 % = dry, inside the head.",
                              "La pièce autour de la voix (murs, plafond, sol). C'est elle qui fait SORTIR la voix "
                              "de ta tête. 0 % = sec, dans la tête."),
                        knob ("s3_size", "Size", "Taille", "From a small room to a large hall.",
                              "D'une petite pièce à une grande salle.") }));
    s.push_back (sec (16, 1, 1.0f, 0, { "Motion · beat", "Trajet · battement" },
                      { knob ("s3_motion", "Amount", "Ampleur", "How far the voice travels around you.",
                              "La distance que la voix parcourt autour de toi."),
                        knob ("s3_beat_hz", "Beat", "Battement", "A binaural beat, in Hz. 0 = none.",
                              "Un battement binaural, en Hz. 0 = aucun.") }));
    // 36: Tune, detail
    s.push_back (sec (17, 1, 1.0f, 0, { "All settings", "Tous les réglages" },
                      { kTune, kSpeed,
                        knob ("correction", "Correction", "Correction",
                              "How much of your pitch is corrected toward the note. 0 % = untouched.",
                              "La part de ta justesse ramenée vers la note. 0 % = intacte."),
                        knob ("held", "Held", "Tenues",
                              "Only notes held at least this long are corrected (protects your flow).",
                              "Seules les notes tenues au moins ce temps sont corrigées (protège ton flow).") }));
    // 37 to 39: Core, dynamics
    s.push_back (sec (18, 1, 1.0f, 0, { "Punch · fast", "Impact · rapide" },
                      { kFet,
                        knob ("fet_att", "Attack", "Attaque", "How fast the compressor grabs a peak, in ms.",
                              "À quelle vitesse le compresseur attrape un pic, en ms."),
                        knob ("fet_rel", "Release", "Relâchement", "How fast it lets go, in ms.",
                              "À quelle vitesse il relâche, en ms."),
                        knob ("fet_gain", "Makeup", "Gain", "Level given back after compression, in dB.",
                              "Le volume rendu après la compression, en dB.") },
                      { choice ("fet_ratio", "Ratio", "Taux", "How hard the peaks are held. 20:1 = a wall.",
                                "À quel point les pics sont tenus. 20:1 = un mur.",
                                { { "4:1", "4:1" }, { "8:1", "8:1" }, { "12:1", "12:1" }, { "20:1", "20:1" } }) }));
    s.push_back (sec (18, 2, 1.0f, 0, { "Smooth · slow", "Douceur · lent" },
                      { kOpto, knob ("opto_gain", "Makeup", "Gain", "Level given back after compression, in dB.",
                                     "Le volume rendu après la compression, en dB.") }));
    s.push_back (sec (18, 2, 1.0f, 0, { "De-ess · multiband", "Sifflantes · multibande" },
                      { kDsThr,
                        knob ("ds_freq", "Freq", "Fréquence", "Where your S sounds sit, in Hz.",
                              "Où se trouvent tes S, en Hz."),
                        knob ("ds_range", "Depth", "Force", "How strongly the S sounds are softened.",
                              "La force avec laquelle les S sont adoucis."),
                        knob ("mb_amount", "Multiband", "Multibande",
                              "Evens out the lows, mids and highs of your voice separately.",
                              "Égalise séparément le grave, le médium et l'aigu de ta voix.") }));
    // 40 to 42: Core, tone
    s.push_back (sec (19, 1, 1.0f, 0, { "Tube preamp", "Préampli à lampe" },
                      { kDrive,
                        knob ("pre_lf", "Lows", "Graves", "The preamp's low end.", "Le grave du préampli."),
                        knob ("pre_hf", "Highs", "Aigus", "The preamp's top end.", "L'aigu du préampli.") }));
    s.push_back (sec (19, 1, 1.0f, 0, { "Character", "Caractère" }, { kSat, kVibe, kAir }));
    s.push_back (sec (19, 2, 1.0f, 0, { "Filters", "Filtres" },
                      { knob ("hp_freq", "Low cut", "Coupe-bas", "Removes rumble below this frequency.",
                              "Enlève le grondement sous cette fréquence."),
                        knob ("lp_freq", "High cut", "Coupe-haut", "Softens the top above this frequency.",
                              "Adoucit l'aigu au-dessus de cette fréquence.") }));
    // 43, 44: Reverb, detail
    s.push_back (sec (20, 1, 1.0f, 0, { "Room", "Pièce" },
                      { knob ("rev_time", "Decay", "Decay", "How long the reverb rings on, in seconds.",
                              "Combien de temps la réverbe résonne, en secondes."),
                        knob ("rev_size", "Size", "Taille", "From a small room to a large hall.",
                              "D'une petite pièce à une grande salle."),
                        knob ("rev_pre", "Pre-Delay", "Pré-delay",
                              "A short wait before the reverb starts: your words stay clear.",
                              "Une courte attente avant que la réverbe commence : tes mots restent nets."),
                        knob ("rev_mod", "Mod", "Modulation", "A slow movement inside the tail.",
                              "Un mouvement lent dans la traîne.") }));
    s.push_back (sec (20, 2, 1.0f, 0, { "Tone", "Timbre" },
                      { knob ("rev_hf", "High Cut", "Coupe-haut", "Darkens the reverb.", "Assombrit la réverbe."),
                        knob ("rev_lowcut", "Low Cut", "Coupe-bas", "Removes the low end of the reverb.",
                              "Enlève le grave de la réverbe."),
                        knob ("fx_grain", "Grain", "Grain", "A grainy texture in the tail.",
                              "Une texture granuleuse dans la traîne.") }));
    // 45 to 51: profiles, parametric EQ, choir stage
    s.push_back (sec (17, 0, 0.42f, 1, { "Profiles", "Profils" }));
    s.push_back (sec (18, 0, 0.42f, 1, { "Profiles", "Profils" }));
    s.push_back (sec (19, 0, 0.42f, 1, { "Profiles", "Profils" }));
    s.push_back (sec (20, 0, 0.42f, 1, { "Profiles", "Profils" }));
    s.push_back (sec (21, 0, 1.0f, 1, { "Parametric EQ", "EQ paramétrique" }));
    s.push_back (sec (22, 0, 1.55f, 1, { "Choir on stage", "Le chœur sur scène" }));
    s.push_back (sec (22, 1, 1.0f, 0, { "Stage", "Scène" },
                      { knob ("cs_width", "Width", "Largeur", "How wide the choir stands on stage.",
                              "La largeur du chœur sur scène."),
                        knob ("cs_depth", "Depth", "Profondeur", "How deep the rows of singers go.",
                              "La profondeur des rangées de chanteurs."),
                        knob ("cs_height", "Height", "Hauteur", "How high the back rows stand.",
                              "La hauteur des rangées du fond."),
                        knob ("cs_balance", "Balance", "Équilibre", "Moves the choir left or right.",
                              "Déplace le chœur à gauche ou à droite.") }));
    // 52, 53: Zuz Ezuv
    s.push_back (sec (13, 0, 1.0f, 0, { "Bass", "Basse" },
                      { knob ("vb_grain", "Grit", "Grain", "The gritty top that makes the bass heard on small "
                              "speakers.",
                              "Le grain du haut qui fait entendre la basse sur de petites enceintes."),
                        knob ("vb_sub", "Sub", "Sub", "The deep sub under the bass.", "Le sub profond sous la basse."),
                        knob ("vb_talk", "Talk", "Parle", "Lets your words through the bass.",
                              "Laisse passer tes mots dans la basse.") },
                      { choice ("vb_form", "Form", "Forme",
                                "Following bass = a bass that plays what you sing · Dropped voice = your voice "
                                "itself, lowered · Both = the two together.",
                                "Basse qui suit = une basse qui joue ce que tu chantes · Voix descendue = ta voix "
                                "elle-même, descendue · Les deux = ensemble.",
                                { { "Following bass", "Basse qui suit" },
                                  { "Dropped voice", "Voix descendue" },
                                  { "Both", "Les deux" } }),
                        choice ("vb_reg", "Register", "Registre",
                                "Where the bass lives. Normal = F1 to G#2 · Sub = F0 to G1, a very deep sub you feel "
                                "in your chest more than you hear · Heavy = between the two, around D#1: big and "
                                "still heard. Your notes are folded into it, one octave at a time.",
                                "Où vit la basse. Normal = de F1 à G#2 · Sub = de F0 à G1, un sub très profond qu'on "
                                "sent dans la poitrine plus qu'on ne l'entend · Lourd = entre les deux, autour de "
                                "D#1 : énorme et encore audible. Tes notes y sont repliées, octave par octave.",
                                { { "Deep", "Grave" },
                                  { "Normal", "Normal" },
                                  { "High", "Haut" },
                                  { "Sub", "Sub" },
                                  { "Heavy", "Lourd" } }) }));
    s.push_back (sec (13, 1, 1.0f, 0, { "Follow · space", "Suivi · espace" },
                      { knob ("vb_follow", "Glide", "Glisse", "How smoothly the bass slides between notes.",
                              "La douceur avec laquelle la basse glisse d'une note à l'autre."),
                        knob ("vb_width", "Width", "Largeur", "How wide the bass opens on headphones.",
                              "La largeur de la basse au casque."),
                        knob ("vb_soft", "Pad", "Nappe", "0 % = up front · 100 % = a soft pad behind you.",
                              "0 % = en frontal · 100 % = une nappe douce derrière toi."),
                        knob ("vb_release", "Release", "Fin", "How long a bass note rings after you stop.",
                              "Combien de temps une note de basse dure après toi."),
                        knob ("vb_room", "Room", "Salle", "A little room around the bass.",
                              "Un peu de salle autour de la basse."),
                        knob ("vb_thresh", "Threshold", "Seuil", "How loud you must sing for the bass to play.",
                              "À quel volume tu dois chanter pour que la basse joue.") }));
    // 54 to 60: Zuz Ezuv, detail
    s.push_back (sec (23, 1, 1.0f, 0, { "Source", "Source" },
                      { knob ("vb_wave", "Wave", "Onde", "From a round sine to a buzzing saw.",
                              "D'un sinus rond à une scie qui bourdonne."),
                        knob ("vb_detune", "Detune", "Désaccord", "Two oscillators slightly apart: a fatter bass.",
                              "Deux oscillateurs un peu écartés : une basse plus grosse."),
                        knob ("vb_punch", "Punch", "Attaque", "A harder attack on each note.",
                              "Une attaque plus franche sur chaque note.") }));
    s.push_back (sec (23, 1, 1.0f, 0, { "Saturation", "Saturation" },
                      { knob ("vb_drive", "Drive", "Drive", "How hard the bass drives its saturation.",
                              "À quel point la basse pousse sa saturation."),
                        knob ("vb_grit_lvl", "Level", "Niveau", "Level of the saturated top.",
                              "Volume du haut saturé.") },
                      { choice ("vb_sat", "Type", "Type", "The kind of saturation.", "Le genre de saturation.",
                                { { "Tube", "Lampe" }, { "Tape", "Bande" }, { "Fuzz", "Fuzz" }, { "Fold", "Repli" } }) }));
    s.push_back (sec (23, 1, 1.0f, 0, { "Sub · tone", "Sub · ton" },
                      { knob ("vb_sub_hz", "Sub range", "Sub", "Up to which frequency the sub reaches.",
                              "Jusqu'à quelle fréquence va le sub."),
                        knob ("vb_sub_body", "Body", "Corps", "The body just above the sub.",
                              "Le corps juste au-dessus du sub."),
                        knob ("vb_tone", "Tone", "Ton", "Darker or brighter bass.",
                              "Une basse plus sombre ou plus brillante.") }));
    s.push_back (sec (23, 2, 1.0f, 0, { "Breath", "Souffle" },
                      { knob ("vb_breath", "Breath", "Souffle", "Your breath mixed into the bass.",
                              "Ton souffle mêlé à la basse."),
                        knob ("vb_breath_tone", "Colour", "Couleur", "Darker or brighter breath.",
                              "Un souffle plus sombre ou plus brillant."),
                        knob ("vb_breath_puls", "Pulse", "Pulsation", "The breath pulses with the beat.",
                              "Le souffle pulse avec la prod.") }));
    s.push_back (sec (23, 2, 1.0f, 0, { "Exhale", "Respiration" },
                      { knob ("vb_gap", "Tail", "Traîne", "A breathy tail in the gaps between notes.",
                              "Une traîne soufflée entre les notes."),
                        knob ("vb_gap_speed", "Length", "Longueur", "How long that tail lasts.",
                              "La longueur de cette traîne."),
                        knob ("vb_gap_air", "Air", "Air", "How airy the tail sounds.",
                              "À quel point la traîne est aérée.") }));
    s.push_back (sec (23, 2, 1.0f, 0, { "Filters", "Filtres" },
                      { knob ("vb_fat", "Fat", "Gras", "Thickens the low mids of the bass.",
                              "Épaissit le bas-médium de la basse."),
                        knob ("vb_lowcut", "Low cut", "Coupe-bas", "Removes what is too low to be useful.",
                              "Enlève ce qui est trop grave pour servir."),
                        knob ("vb_highcut", "High cut", "Coupe-haut", "Softens the top of the bass.",
                              "Adoucit le haut de la basse.") }));
    s.push_back (sec (23, 0, 0.42f, 1, { "Profiles", "Profils" }));
    // 61 to 64: Choir, voices
    s.push_back (sec (24, 0, 1.0f, 0, { "Singing", "Chant" },
                      { knob ("ch_vib", "Vibrato", "Vibrato",
                              "How much each singer's voice wavers on held notes, in cents. 0 = straight notes · "
                              "about 11 = a natural choir · 40 = operatic.",
                              "À quel point la voix de chaque chanteur ondule sur les notes tenues, en cents. 0 = "
                              "notes droites · environ 11 = un chœur naturel · 40 = lyrique."),
                        knob ("ch_detune", "Detune", "Désaccord", "How far each singer drifts from the note.",
                              "À quel point chaque chanteur s'écarte de la note."),
                        knob ("ch_glide", "Glide", "Glissé", "How the singers slide into their notes.",
                              "Comment les chanteurs glissent vers leurs notes.") }));
    s.push_back (sec (24, 0, 1.0f, 0, { "Timing · air", "Placement · air" },
                      { knob ("ch_timing", "Timing", "Décalage", "How loosely the singers follow your timing.",
                              "À quel point les chanteurs suivent ton placement librement."),
                        knob ("ch_breath", "Breath", "Souffle", "Breath in the singers' voices.",
                              "Du souffle dans la voix des chanteurs.") }));
    s.push_back (sec (24, 1, 1.0f, 0, { "Colour · mix", "Couleur · mix" },
                      { knob ("ch_low", "Low", "Grave", "The low end of the choir.", "Le grave du chœur."),
                        knob ("ch_high", "High", "Aigu", "The top end of the choir.", "L'aigu du chœur."),
                        knob ("ch_duck", "Duck", "Retrait", "How much the choir steps back while you sing.",
                              "À quel point le chœur s'efface quand tu chantes.") }));
    s.push_back (sec (24, 1, 1.0f, 0, { "Talk box", "Talk box" },
                      { knob ("ch_tb_synth", "Synth", "Synthé", "The synth under the talk box.",
                              "Le synthé sous la talk box."),
                        knob ("ch_tb_mouth", "Mouth", "Bouche", "How strongly your mouth shapes the synth.",
                              "À quel point ta bouche façonne le synthé."),
                        knob ("ch_tb_cons", "Diction", "Diction", "How clearly your consonants come through.",
                              "La netteté de tes consonnes.") },
                      { choice ("ch_talk", "Timbre", "Timbre", "Voices = a sung choir · Talk box = a talking synth.",
                                "Voix = un chœur chanté · Talk box = un synthé qui parle.",
                                { { "Voices", "Voix" }, { "Talk box", "Talk box" } }) }));
    // 65, 66: finishing touches of Core and Reverb
    s.push_back (sec (3, 1, 0.55f, 0, { "Finish", "Finition" },
                      { knob ("crush", "Crush", "Écrasé", "A last, heavy squeeze for an in-your-face voice.",
                              "Une dernière compression forte pour une voix en pleine face."),
                        knob ("ds2", "De-ess", "De-ess", "A last de-esser at the very end of the chain.",
                              "Un dernier de-esser tout au bout de la chaîne.") }));
    s.push_back (sec (20, 2, 0.5f, 0, { "Song", "Morceau" },
                      { knob ("sec_lift", "Chorus Lift", "Refrains",
                              "More reverb in your choruses than in your verses.",
                              "Plus de réverbe dans tes refrains que dans tes couplets.") }));
    // 67 to 69: Beat
    s.push_back (sec (15, 0, 1.0f, 0, { "Filters", "Filtres" },
                      { knob ("prod_hp", "High pass", "Passe-haut", "Thins your beat from below, down to the hi-hats.",
                              "Amincit ta prod par le bas, jusqu'aux charlés."),
                        knob ("prod_lp", "Low pass", "Passe-bas", "Dives your beat down toward the sub.",
                              "Plonge ta prod vers le sub.") },
                      { choice ("prod_link", "Link", "Lien", "Linked = the two filters move together.",
                                "Liés = les deux filtres bougent ensemble.",
                                { { "Free", "Libres" }, { "Linked", "Liés" } }) }));
    s.push_back (sec (15, 1, 1.0f, 0, { "With your voice", "Avec ta voix" },
                      { knob ("prod_dip", "Room for the vocal", "Place pour la voix",
                              "How much room is carved in your beat while you sing.",
                              "La place creusée dans ta prod quand tu chantes.") },
                      { choice ("prod_voice", "Your voice", "Ta voix",
                                "Voice too = your voice goes through the same filter as the beat.",
                                "Voix aussi = ta voix passe dans le même filtre que la prod.",
                                { { "Beat only", "Prod seule" }, { "Voice too", "Voix aussi" } }) }));
    s.push_back (sec (15, 1, 1.0f, 0, { "Tremolo", "Trémolo" },
                      { knob ("prod_trem", "Chop", "Hachure", "Chops your beat in rhythm.",
                              "Hache ta prod en rythme.") },
                      { choice ("prod_trem_rate", "Rhythm", "Rythme", "The chop in notes of your beat.",
                                "La hachure en notes de ta prod.",
                                { { "1/4", "Noire" },
                                  { "1/8", "Croche" },
                                  { "1/8 triplet", "Croche triolet" },
                                  { "1/16", "Double croche" },
                                  { "1/16 triplet", "Double triolet" },
                                  { "1/32", "Triple croche" } }),
                        choice ("prod_trem_link", "With the voice", "Avec la voix",
                                "Linked = the beat is chopped in the rhythm of your voice's tremolo.",
                                "Liés = la prod est hachée au rythme du trémolo de ta voix.",
                                { { "Free", "Libre" }, { "Linked", "Liés" } }) }));
    // 70 to 74: Choir, vocal synth
    s.push_back (sec (25, 0, 1.0f, 0, { "Pitch", "Hauteur" },
                      { knob ("ch_sv_robot", "Robot", "Robot", "How robotic the synth voices sound.",
                              "À quel point les voix du synthé sonnent robot."),
                        knob ("ch_sv_shift", "Note", "Note", "Moves the synth voices by semitones.",
                              "Décale les voix du synthé par demi-tons.") },
                      { choice ("ch_sv_oct", "Octave", "Octave", "Moves the synth voices by octaves.",
                                "Décale les voix du synthé par octaves.",
                                { { "-2", "-2" }, { "-1", "-1" }, { "0", "0" }, { "+1", "+1" }, { "+2", "+2" } }) }));
    s.push_back (sec (25, 0, 1.0f, 0, { "Synth", "Synthé" },
                      { knob ("ch_sv_bright", "Brightness", "Brillance", "Brighter or darker synth.",
                              "Un synthé plus brillant ou plus sombre.") },
                      { choice ("ch_sv_wave", "Wave", "Onde", "The synth's waveform.", "La forme d'onde du synthé.",
                                { { "Saw", "Scie" }, { "Square", "Carrée" }, { "Pulse", "Pulse" },
                                  { "Double saw", "Double scie" } }) }));
    s.push_back (sec (25, 0, 1.0f, 0, { "Filter", "Filtre" },
                      { knob ("ch_sv_hp", "Low cut", "Coupe-bas", "Removes the low end of the synth.",
                              "Enlève le grave du synthé."),
                        knob ("ch_sv_lp", "High cut", "Coupe-haut", "Softens the top of the synth.",
                              "Adoucit l'aigu du synthé."),
                        knob ("ch_sv_res", "Resonance", "Résonance", "A sharper peak at the filter's edge.",
                              "Un pic plus marqué au bord du filtre.") }));
    s.push_back (sec (25, 1, 1.0f, 0, { "Clean-up", "Utilitaire" },
                      { knob ("ch_sv_deess", "Sibilance", "Sifflantes", "Softens the synth's S sounds.",
                              "Adoucit les S du synthé."),
                        knob ("ch_sv_gate", "Gate", "Porte", "Silences the synth between your phrases.",
                              "Coupe le synthé entre tes phrases.") }));
    s.push_back (sec (25, 1, 1.0f, 0, { "Effects", "Effets" },
                      { knob ("ch_sv_width", "Width", "Largeur", "How wide the synth voices open.",
                              "La largeur des voix du synthé."),
                        knob ("ch_sv_warble", "Warble", "Ondulation", "A wobbly, tape-like pitch.",
                              "Une justesse qui ondule, comme une bande.") }));
    // 75 to 78: Fuzz/Mod
    s.push_back (sec (14, 0, 1.0f, 0, { "Effect", "Effet" },
                      { knob ("mod_depth", "Depth", "Profondeur", "How deep the movement goes.",
                              "La profondeur du mouvement."),
                        knob ("mod_feedback", "Feedback", "Réinjection", "A stronger, more metallic effect.",
                              "Un effet plus fort, plus métallique.") },
                      { choice ("mod_type", "Effect", "Effet", "The kind of movement.", "Le genre de mouvement.",
                                { { "Chorus", "Chorus" }, { "Ensemble", "Ensemble" }, { "Flanger", "Flanger" },
                                  { "Phaser", "Phaser" }, { "Rotary", "Rotatif" }, { "Auto-wah", "Wah auto" },
                                  { "Ring", "Ring" } }),
                        choice ("mod_taps", "Voices", "Voix", "How many voices the effect uses.",
                                "Le nombre de voix de l'effet.",
                                { { "2", "2" }, { "4", "4" }, { "6", "6" }, { "8", "8" }, { "16", "16" },
                                  { "32", "32" } }) }));
    s.push_back (sec (14, 0, 1.0f, 0, { "Speed", "Vitesse" },
                      { knob ("mod_rate", "Speed", "Vitesse", "How fast the movement goes when it is free.",
                              "La vitesse du mouvement quand il est libre.") },
                      { choice ("mod_sync", "Sync", "Calage", "Free, or in time with your beat.",
                                "Libre, ou au tempo de ta prod.",
                                { { "Free", "Libre" }, { "4 bars", "4 mesures" }, { "2 bars", "2 mesures" },
                                  { "1 bar", "1 mesure" }, { "1/2", "Blanche" }, { "1/4", "Noire" },
                                  { "1/8", "Croche" }, { "1/16", "Double croche" } }) }));
    s.push_back (sec (14, 1, 1.0f, 0, { "Fuzz", "Fuzz" },
                      { knob ("mod_fuzz", "Fuzz", "Fuzz", "How hard your voice is pushed into fuzz.",
                              "À quel point ta voix est poussée dans le fuzz."),
                        knob ("mod_fuzz_tone", "Tone", "Ton", "Darker or brighter fuzz.",
                              "Un fuzz plus sombre ou plus brillant.") },
                      { choice ("mod_fuzz_type", "Kind", "Genre", "The kind of fuzz.", "Le genre de fuzz.",
                                { { "Warm", "Chaud" }, { "Fuzz", "Fuzz" }, { "Broken", "Cassé" },
                                  { "Lo-fi", "Lo-fi" } }) }));
    s.push_back (sec (14, 1, 1.0f, 0, { "Output", "Sortie" },
                      { knob ("mod_width", "Width", "Largeur", "How wide the effect opens.", "La largeur de l'effet."),
                        knob ("mod_mix", "Mix", "Mix", "How much of the treated voice you hear.",
                              "La part de voix traitée que tu entends.") }));
    // 79: Tune, detail
    s.push_back (sec (17, 2, 1.0f, 0, { "Pitch", "Hauteur" },
                      { knob ("lead_shift", "Note", "Note", "Moves your lead by semitones.",
                              "Décale ta lead par demi-tons."),
                        knob ("lead_form", "Formant", "Formant",
                              "The timbre of your lead: lower sounds bigger, higher smaller. 0 = your own timbre.",
                              "Le timbre de ta lead : plus bas sonne plus gros, plus haut plus petit. 0 = ton "
                              "propre timbre.") }));
    return s;
}
} // namespace trobe::ui
