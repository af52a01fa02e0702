/*
 * Holds the choir page's wording as Txt pairs, English first and French second, and the table that
 * ties each voice section to its parameter, chip name and colour. The view fills its boxes and
 * tooltips from here, the view model joins fragments into title, status and chip lines, and the
 * painter reads the chip names. Array order carries meaning: a position in a list is also the
 * parameter choice, section number or pitch class that selects it, so inserting or moving an entry
 * changes more than appearance.
 */
#pragma once

#include "foundation/texts.h"
#include "ui/palette.h"

#include <array>

// The choir page's fixed texts and section table, English then French.
namespace trobe::ui::choir
{
struct Section
{
    const char* param; // switch parameter
    Txt chip;          // chip name
    Argb colour;       // before theming
};

// Index 0..3 is the section number shared by Settings::lit, the seats' section field, the chip
// positions and sectionColour(), so this order must stay.
inline const std::array<Section, 4> sections{{
    {"ch_s", {"SOPRANOS", "SOPRANOS"}, 0xffffe9b8},
    {"ch_a", {"ALTOS", "ALTOS"}, 0xffffc75a},
    {"ch_t", {"TENORS", "TÉNORS"}, 0xffec935c},
    {"ch_b", {"BASSES", "BASSES"}, 0xffcf634d},
}};

// Item ids are 1-based in the boxes; the parameter's choice is the item id minus one.
inline const std::array<Txt, 8> harmonyItems{{
    {"Unison", "Unisson"},
    {"Octaves", "Octaves"},
    {"Thirds", "Tierces"},
    {"Fifths", "Quintes"},
    {"Parallel chord", "Accord parallèle"},
    {"Church choir", "Chœur d'église"},
    {"Gospel", "Gospel"},
    {"MIDI (your notes)", "MIDI (tes notes)"},
}};
// Choices 0..3 of ch_singers: value 2 shows "12". setLanguage() appends singersSuffix, whose
// leading space gives "12 singers".
inline const std::array<const char*, 4> singerCounts{{"4", "8", "12", "16"}};
inline const Txt singersSuffix{" singers", " chanteurs"};
inline const std::array<Txt, 3> wordsItems{{
    {"Sings: words", "Chante : paroles"},
    {"Sings: soft", "Chante : doux"},
    {"Sings: vowels", "Chante : voyelles"},
}};

inline const Txt characterTip{"Preset: sets the whole choir in one click. You can then adjust each setting.",
                              "Preset : règle tout le chœur d'un clic. Tu peux ensuite retoucher chaque réglage."};
inline const Txt clearMidiText{"clear MIDI", "effacer le MIDI"};
inline const Txt clearMidiTip{"Clears all the MIDI notes the choir sings (played or dropped).",
                              "Efface toutes les notes MIDI que le chœur chante (jouées ou déposées)."};
// {host} is a placeholder that setLanguage() has withHost() fill in. Only this tooltip goes
// through that call, so the marker would appear literally in the others.
inline const Txt harmonyTip{
    "How the choir is written, always in the key of your take. Church choir: a real chord under each note of your "
    "melody, open voicing, basses on the root. Gospel: three close voices under the melody, the men double it. MIDI: "
    "the choir sings YOUR notes, with your voice and words (a vocoder-like pad): drop a .mid file on Tavine (it lands "
    "on the bar of {host}'s playhead), or play MIDI into Tavine during playback. The other modes are plain intervals.",
    "L'écriture du chœur, toujours dans la gamme de ta prise. Chœur d'église : un vrai accord sous chaque note de ta "
    "mélodie, voix écartées, basses sur la fondamentale. Gospel : trois voix serrées sous la mélodie, les hommes la "
    "doublent. MIDI : le chœur chante TES notes, avec ta voix et tes mots (une nappe façon vocodeur) : dépose un "
    "fichier .mid sur Tavine (il se pose à la mesure du curseur de {host}), ou joue le MIDI dans Tavine pendant la "
    "lecture. Les autres modes sont de simples intervalles."};
inline const Txt singersTip{
    "How many singers. Each one is a real render of your voice, with its own timbre and pitch: more singers = wider "
    "(and a longer render).",
    "Le nombre de chanteurs. Chacun est un vrai rendu de ta voix, avec son timbre et sa justesse : plus il y en a, "
    "plus c'est large (et plus le calcul est long)."};
inline const Txt wordsTip{
    "Words: the choir pronounces everything. Soft: consonants are lowered. Vowels: held notes only, like a pad of "
    "voices.",
    "Paroles : le chœur prononce tout. Doux : les consonnes sont baissées. Voyelles : seulement les notes tenues, "
    "comme une nappe de voix."};
inline const Txt chipTip{
    "Click: this section sings or stays silent. The singers are shared between the lit sections.",
    "Clic : ce pupitre chante ou se tait. Les chanteurs se répartissent entre les pupitres allumés."};

// Painting.
inline const Txt you{"YOU", "TOI"};
inline const Txt silent{"silent", "se tait"};
// The title fragments from here to minor start with a space because they follow a number or a note
// name: 8 gives "8 VOICES". They are stored in capitals since titleText() passes only the harmony
// text and the note name through upperFr().
inline const Txt voices{" VOICES", " VOIX"};
inline const Txt synths{" SYNTHS", " SYNTHÉS"};
inline const Txt major{" MAJOR", " MAJEUR"};
inline const Txt minor{" MINOR", " MINEUR"};
// Semitones from C, so index 9 is A or La. noteName() wraps its argument to 0..11 before indexing,
// which needs all twelve entries.
inline const std::array<Txt, 12> noteNames{{
    {"C", "Do"},
    {"C#", "Do#"},
    {"D", "Ré"},
    {"D#", "Ré#"},
    {"E", "Mi"},
    {"F", "Fa"},
    {"F#", "Fa#"},
    {"G", "Sol"},
    {"G#", "Sol#"},
    {"A", "La"},
    {"A#", "La#"},
    {"B", "Si"},
}};

// The power button is grey while the choir is off: the text names it by what it is.
inline const Txt statusOff{"choir off · switch it on with the power button",
                           "chœur éteint · allume-le avec le bouton marche"};
inline const Txt statusNoMidi{"drop a .mid here, or play MIDI into Tavine",
                              "dépose un .mid ici, ou joue le MIDI dans Tavine"};
inline const Txt statusNoTake{"press play: the choir sings from your take",
                              "lance la lecture : le chœur chante à partir de ta prise"};
// The trailing spaces set off the percentage that statusText() appends, as in "rehearsing…  42 %".
inline const Txt statusRehearsing{"the choir is rehearsing…  ", "le chœur répète…  "};
inline const Txt statusNoSection{"switch on at least one section", "allume au moins un pupitre"};
inline const Txt midiNotes{" MIDI notes", " notes MIDI"};
inline const Txt noMidi{"no MIDI", "sans MIDI"};
// Opens a bracket that bar or bars closes: 1 gives "looped (1 bar)", 4 gives "looped (4 bars)".
inline const Txt looped{"looped (", "en boucle ("};
inline const Txt bar{" bar)", " mesure)"};
inline const Txt bars{" bars)", " mesures)"};

// Voicing labels by the table's kind (1..6) and by interval.
inline const Txt melody{"melody", "mélodie"};
inline const Txt chord1{"chord 1", "accord 1"};
inline const Txt chord2{"chord 2", "accord 2"};
inline const Txt root{"root", "fondam."};
inline const Txt melodyLow{"mel. −8", "mél. −8"};
inline const Txt octaveUp{"octave +", "octave +"};
inline const Txt octaveDown{"octave −", "octave −"};
// Third and sixth are the same scale step an octave apart: a third above the melody, lowered by an
// octave, lies a sixth below it. Fifth and fourth pair up the same way.
inline const Txt thirdUp{"third +", "tierce +"};
inline const Txt sixthDown{"sixth −", "sixte −"};
inline const Txt fifthUp{"fifth +", "quinte +"};
inline const Txt fourthDown{"fourth −", "quarte −"};
} // namespace trobe::ui::choir
