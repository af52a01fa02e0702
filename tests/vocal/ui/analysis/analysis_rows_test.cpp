#include <gtest/gtest.h>

#include "vocal/ui/analysis/analysis_rows.h"

namespace analysis_rows_test
{
namespace tr = trobe::report;

juce::StringArray titles (const std::vector<tr::Row>& rows)
{
    juce::StringArray out;
    for (const auto& r : rows)
        out.add (r.title);
    return out;
}

const tr::Row* find (const std::vector<tr::Row>& rows, const juce::String& title)
{
    for (const auto& r : rows)
        if (r.title == title) return &r;
    return nullptr;
}

// Before any take: the fixed rows and the effects that are on, in order, with the no-take text.
TEST (AnalysisRows, NoTakeYetShowsTheFixedRowsAndTheActiveEffects)
{
    tr::ReportValues v;
    v.revOn = 1.0f;
    v.revLength = 1.5649f;
    v.revMix = 0.25f;
    v.dlyOn = 1.0f;
    v.dlyMix = 0.125f;
    v.tremOn = 1.0f;
    v.tremDepth = -17.5f;
    const auto rows = tr::buildRows (v, false);
    EXPECT_EQ (titles (rows).joinIntoString ("|"), "Input|Your voice|Tune|EQ|Core|Reverb|Tremolo");
    EXPECT_EQ (rows[2].text, "No take yet: press play, Tavine listens to your track by itself.");
    EXPECT_EQ (rows[5].text, juce::String::fromUTF8 ("1.56 s · mix 25 % · echo 13 %"));
    EXPECT_EQ (rows[6].text, "voice chopped, -17.5 dB");
    EXPECT_EQ (rows[3].text, juce::String::fromUTF8 ("Still listening to your voice…"));

    v.dblOn = v.spaceOn = v.modOn = v.highOn = v.lowOn = 1.0f;
    v.role = 4.0f;
    v.hasSnapshot = true;
    EXPECT_EQ (tr::buildRows (v, false).size(), 13u) << "every row at once";
}

// Input and register wording at their thresholds, and compression from the meters.
TEST (AnalysisRows, ThresholdsOfInputRegisterAndCompression)
{
    struct Case
    {
        const char* name;
        float inAuto, gain, hz, punch, smooth;
        const char* input;
        const char* voice;
        const char* core;
    };
    const Case cases[]{
        {"small raise", 1.0f, 0.4f, 165.0f, 0.0f, 0.0f, "Your voice is already at the right level for the chain",
         "165 Hz on average \xc2\xb7 mid voice", "Compression: press play to see it \xc2\xb7 tube 0 dB"},
        {"lowered", 1.0f, -0.6f, 260.0f, -0.05f, 0.0f,
         "Your voice is lowered by 0.6 dB before the chain, so the compressors work at the right level",
         "260 Hz on average \xc2\xb7 high voice", "Compression: press play to see it \xc2\xb7 tube 0 dB"},
        {"auto off", 0.0f, 5.0f, 120.0f, -2.0f, -1.3f, "Auto off: the voice goes in as it is",
         "120 Hz on average \xc2\xb7 low voice", "Compression 3.3 dB right now \xc2\xb7 tube 0 dB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tr::ReportValues v;
        v.inAuto = c.inAuto;
        v.autoGainDb = c.gain;
        v.voixHz = c.hz;
        v.punchReductionDb = c.punch;
        v.smoothReductionDb = c.smooth;
        const auto rows = tr::buildRows (v, false);
        EXPECT_EQ (rows[0].text, juce::String::fromUTF8 (c.input));
        EXPECT_EQ (rows[1].text, juce::String::fromUTF8 (c.voice));
        EXPECT_EQ (find (rows, "Core")->text, juce::String::fromUTF8 (c.core));
    }
}

// With a take: clean and tune rows, the choir sections, the learned EQ and the octaves, in French.
TEST (AnalysisRows, TakeChoirEqAndOctavesInFrench)
{
    tr::ReportValues v;
    v.hasSnapshot = true;
    v.keyRoot = 9;
    v.minor = true;
    v.heldNotes = 40;
    v.heldCentred = 12;
    v.breathSeconds = 2.5f;
    v.breaths = -18.0f;
    v.split = true;
    v.noiseZones = 2;
    v.tune = 0.8f;
    v.role = 4.0f;
    v.hasScene = true;
    v.sectionRegisters = {0, 7};
    v.sectionLevelsDb = {0.0f, -1.3f, 0.0f, 0.0f};
    v.eqLearned = 1.0f;
    v.eqCorrectionDb[2] = -2.5f;
    v.eqCorrectionDb[5] = -2.5f;
    v.eqCorrectionDb[9] = 1.5f;
    v.lowOn = 1.0f;
    v.lowLevel = -6.0f;
    const auto rows = tr::buildRows (v, true);
    EXPECT_EQ (find (rows, "Nettoyage")->text,
               juce::String::fromUTF8 ("Séparée par l'IA · 2.5 s de respirations, à -18 dB · 2 zone(s) de parasites nettoyée(s)"));
    EXPECT_EQ (find (rows, "Tune")->text,
               juce::String::fromUTF8 ("La mineur · 12/40 notes tenues recentrées · effet 80 %"));
    EXPECT_EQ (find (rows, juce::String::fromUTF8 ("Chœur 3D"))->text,
               juce::String::fromUTF8 ("2 pupitre(s) trouvé(s) par registre : sopranos +0.0 dB, basses -1.3 dB · chacun "
                                       "placé dans la scène 3D · pas d'accordage note par note"));
    EXPECT_EQ (find (rows, "EQ")->text,
               juce::String::fromUTF8 ("Coupe -2.5 dB à 253 Hz · monte +1.5 dB à 1.3 kHz · vers la couleur des voix que tu aimes"))
        << "the first of two equal cuts";
    EXPECT_EQ (find (rows, "Octaves")->text, juce::String::fromUTF8 ("−12 -6 dB  ")) << "two trailing spaces";

    v.sectionRegisters.clear();
    EXPECT_EQ (find (tr::buildRows (v, false), "Choir 3D")->text,
               juce::String::fromUTF8 ("0 section(s) found by register:  · each placed in the 3D stage · no note-by-note tuning"));
    v.sceneProgress = 0.426f;
    EXPECT_EQ (find (tr::buildRows (v, false), "Choir 3D")->text, juce::String::fromUTF8 ("Finding the sections… 43 %"));
    v.sceneProgress = -1.0f;
    v.hasScene = false;
    EXPECT_EQ (find (tr::buildRows (v, false), "Choir 3D")->text,
               "The sections will be found as soon as the take is ready.");
}

TEST (AnalysisRows, NumberFormats)
{
    EXPECT_EQ (tr::bandFrequencyText (1016.0f), "1.0 kHz");
    EXPECT_EQ (tr::bandFrequencyText (201.6f), "201 Hz");
    EXPECT_EQ (tr::plain (-18.0), "-18");
    EXPECT_EQ (tr::plain (-17.5), "-17.5");
    EXPECT_EQ (tr::plain (0.125), "0.125");
    EXPECT_EQ (tr::plain (0.0), "0");
}
} // namespace analysis_rows_test
