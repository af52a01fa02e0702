/*
 * Pins the parameter layout a host sees: order, identifiers, kinds, automation flags, defaults and
 * displayed texts of all 332 parameters, and the character a new processor starts with. A single
 * processor is built for the whole suite and the tests only read from it, so they can run in any
 * order. Parameters are looked up by host index or by identifier, and several tests tie the two
 * together. A parameter that is added, moved or renamed therefore shows up here, usually in more
 * than one test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "vocal/processor/voix_processor.h"

namespace
{
// One layout for the whole file: building the tree is the slow part.
class VoixLayout : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, not before each one; the matching teardown
    // deletes the processor.
    static void SetUpTestSuite() { proc = new VoixProcessor (true); }
    static void TearDownTestSuite()
    {
        delete proc;
        proc = nullptr;
    }

    // Yields null for a parameter that is not ranged; the overload below yields null for an
    // unknown identifier. Callers check before they use the result.
    static juce::RangedAudioParameter* param (int index)
    {
        return dynamic_cast<juce::RangedAudioParameter*> (proc->getParameters()[index]);
    }
    static juce::RangedAudioParameter* param (const char* id) { return proc->tree()->getParameter (id); }
    // An unknown identifier gives -1 instead of a null access.
    static int indexOf (const char* id)
    {
        auto* p = param (id);
        return p != nullptr ? p->getParameterIndex() : -1;
    }
    // The text a host shows for a normalised value.
    static juce::String textAt (juce::RangedAudioParameter* p, float normalised) { return p->getText (normalised, 0); }

    // Shared by all tests, so one that changed a parameter would alter what later tests read.
    static VoixProcessor* proc;
};
VoixProcessor* VoixLayout::proc = nullptr;
} // namespace

TEST_F (VoixLayout, HostOrderMatchesTheCheckedInIdList)
{
    // The list holds one identifier per line in host order, and blank lines are skipped. A new
    // parameter needs its line at the matching place.
    std::ifstream in (TROBE_TEST_DATA "/param_ids.txt");
    ASSERT_TRUE (in.good());
    std::vector<std::string> ids;
    for (std::string line; std::getline (in, line);)
        if (! line.empty())
            ids.push_back (line);

    const auto& params = proc->getParameters();
    // Both sizes are fatal checks because the loop below indexes ids with the parameter's
    // position.
    ASSERT_EQ (ids.size(), 332u);
    ASSERT_EQ (params.size(), 332);
    std::set<juce::String> seen;
    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (i);
        auto* p = param (i);
        ASSERT_NE (p, nullptr) << "every parameter is ranged";
        EXPECT_EQ (p->getParameterID(), juce::String (ids[(size_t) i]));
        // insert reports false in second when the identifier was already in the set.
        EXPECT_TRUE (seen.insert (p->getParameterID()).second) << "repeated identifier";
    }
}

TEST_F (VoixLayout, KindsAndAttributesAreThoseOfTheFactories)
{
    int floats = 0, bools = 0, choices = 0, ints = 0;
    for (auto* q : proc->getParameters())
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (q);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (p->paramID.toStdString());
        // A successful cast adds one to the count of its kind, a failed cast adds nothing.
        floats += dynamic_cast<trobe::FloatParameter*> (q) != nullptr;
        bools += dynamic_cast<trobe::BoolParameter*> (q) != nullptr;
        choices += dynamic_cast<trobe::ChoiceParameter*> (q) != nullptr;
        ints += dynamic_cast<trobe::IntParameter*> (q) != nullptr;
        EXPECT_EQ (p->getVersionHint(), 1);
        // Units such as % or dB are part of the formatted text, so a label would make a host show
        // them twice.
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
    }
    // The four counts add up to 332, the size of the whole layout, so a parameter of some other
    // kind would leave a total short.
    EXPECT_EQ (floats, 239);
    EXPECT_EQ (bools, 54);
    EXPECT_EQ (choices, 38);
    EXPECT_EQ (ints, 1);
}

TEST_F (VoixLayout, OnlyTheSevenHelperParametersEscapeAutomation)
{
    const std::set<juce::String> fixed { "fl_fader", "rec_mon", "ch_chords", "adl_alt", "light", "prod_place",
                                         "prod_trem_link" };
    // Collecting what is found and comparing whole sets catches both a helper that became
    // automatable and another parameter that stopped being so.
    std::set<juce::String> found;
    for (auto* q : proc->getParameters())
        if (! q->isAutomatable())
            found.insert (dynamic_cast<juce::AudioProcessorParameterWithID*> (q)->paramID);
    EXPECT_EQ (found, fixed);
}

// Identifier, index, name, the text at the default, and the text at one more normalised position
// (the middle unless said otherwise) where the mapping or the formatter matters.
TEST_F (VoixLayout, RepresentativeParametersOfEveryKind)
{
    struct Case
    {
        const char* id;
        int index;
        const char* name;
        const char* defaultText;
        // A normalised position from 0 to 1, not a value in the parameter's unit.
        float probe;
        const char* probeText;
    };
    // Probes at 0 or 1 show the end of a range, those at 0.5 reveal whether it is skewed: hp_freq
    // reads 100 Hz in the middle, whereas held is linear. For a choice the position selects an
    // entry, so 0.75 over the five roles lands on index 3, Pad. The top of vb_thresh is 0 dB,
    // which its formatter words as Mute.
    const Case cases[] = {
        { "bypass", 1, "Bypass", "Off", 1.0f, "On" },
        { "duck_depth", 3, "Duck depth", "60 %", 0.5f, "50 %" },
        { "clean_on", 4, "Clean on", "On", 0.0f, "Off" },
        { "breaths", 5, "Breaths", "0.0 dB", 0.5f, "0.0 dB" },            // skewed around 0 dB
        { "held", 10, "Held notes", "150 ms", 0.5f, "230 ms" },           // linear
        { "speed", 11, "Speed", "15 ms", 0.5f, "15 ms" },
        { "key", 12, "Key", "Auto", 1.0f, "B" },
        { "notes", 14, "Custom notes", "2741", 1.0f, "4095" },
        { "clicks", 15, "Clicks level", "-36 dB", 0.5f, "-24 dB" },       // centre 0 sits on the edge: linear
        { "eq_warmth", 24, "EQ warmth", "0.0 dB", 0.5f, "0.0 dB" },
        { "hp_freq", 31, "Low cut", "105 Hz", 0.5f, "100 Hz" },
        { "lp_freq", 32, "High cut", "16000 Hz", 0.5f, "13000 Hz" },
        { "fet_ratio", 35, "Punch ratio", "4:1", 1.0f, "20:1" },
        { "fet_att", 36, "Punch attack", "0.40 ms", 0.0f, "0.02 ms" },
        { "rev_time", 50, "Reverb time", "4.00 s", 0.5f, "1.80 s" },
        { "rev_size", 55, "Reverb size", "0.55 ", 1.0f, "1.60 " },        // empty unit keeps the blank
        { "dly_time", 67, "Echo time", "1/4", 0.0f, "1/16" },
        { "dly_fb", 68, "Echo repeats", "30 %", 1.0f, "100 %" },
        { "high_on", 69, "High on", "Off", 1.0f, "On" },
        { "high_level", 70, "High level", "-9.0 dB", 0.5f, "-12.0 dB" },
        { "high_form", 71, "High formant", "12.0 st", 0.5f, "0.0 st" },
        { "high_doubles", 72, "High doubles", "35 %", 0.5f, "100 %" },    // 0..2 shown in percent
        { "high_pan", 74, "High pan", "-0.35 ", 1.0f, "1.00 " },
        { "low_form", 77, "Low formant", "-12.0 st", 1.0f, "12.0 st" },
        { "low_pan", 80, "Low pan", "0.35 ", 0.0f, "-1.00 " },
        { "ch_harmony", 84, "Choir harmony", "MIDI", 0.0f, "Unison" },
        { "ch_vib", 95, "Choir vibrato", "14 cents", 1.0f, "40 cents" },
        { "ch_sv_oct", 108, "Vocal synth octave", "0", 1.0f, "+2" },
        { "ch_sv_hp", 112, "Vocal synth low cut", "90 Hz", 0.5f, "150 Hz" },
        { "pq1_f", 119, "EQ point 1 freq", "90 Hz", 0.5f, "800 Hz" },
        { "pq1_q", 121, "EQ point 1 Q", "0.70 ", 0.5f, "1.00 " },
        { "pq1_t", 122, "EQ point 1 shape", "Low shelf", 1.0f, "Notch" },
        { "pq3_t", 134, "EQ point 3 shape", "Bell", 1.0f, "Notch" },
        { "pq3_on", 135, "EQ point 3 on", "On", 0.0f, "Off" },
        { "pq6_f", 149, "EQ point 6 freq", "10000 Hz", 1.0f, "20000 Hz" },
        { "pq6_t", 152, "EQ point 6 shape", "High shelf", 0.0f, "Bell" },
        { "pq6_s", 154, "EQ point 6 slope", "12 dB/oct", 1.0f, "96 dB/oct" },
        { "rev_front", 155, "Reverb layers up front", "Off", 1.0f, "On" },
        { "role", 156, "Voice role", "Lead", 0.75f, "Pad" },
        { "fx_level", 167, "Creative level", "0.0 dB", 0.5f, "0.0 dB" },  // asymmetric range, centre 0
        { "space_width", 177, "Space width", "100 %", 1.0f, "150 %" },
        { "solo", 181, "Listen", "Full", 1.0f, "Clicks" },
        { "s3_az", 186, "3D angle", "0 \xc2\xb0", 0.0f, "-180 \xc2\xb0" },
        { "s3_rate", 194, "3D motion length", "2 bars", 0.0f, "1/2 bar" },
        { "fl_goto_pos", 197, "FL goto position", "0.0000000", 1.0f, "1.0000000" },
        { "vb_mute", 223, "Zuz ezuv mute", "Off", 1.0f, "On" },
        { "vb_thresh", 239, "Zuz ezuv threshold", "-18 dB", 1.0f, "Mute" },
        { "vb_release", 241, "Zuz ezuv release", "Auto", 0.5f, "300 ms" },
        { "voice_pan", 249, "Voice pan", "C", 0.0f, "L 100" },
        { "trem_rate", 260, "Tremolo rate", "1/32", 1.0f, "Free" },
        { "fl_fader", 265, "FL fader", "0.0000000", 0.0f, "-60.0000000" },
        { "prod_place", 281, "Sit on the beat", "On", 0.0f, "Off" },
        { "prod_trem", 289, "Beat tremolo", "0 dB", 0.5f, "9 dB" },
        { "prod_trem_rate", 290, "Beat tremolo rhythm", "1/8", 1.0f, "1/32" },
        { "mix_col_low_hz", 314, "Ensemble colour low freq", "0 Hz", 1.0f, "250 Hz" },
        { "mod_taps", 318, "Mod voices", "4", 1.0f, "32" },
        { "mod_rate", 319, "Mod rate", "0.50 Hz", 0.5f, "1.00 Hz" },
        { "mod_fuzz_type", 326, "Fuzz type", "Fuzz", 0.0f, "Warm" },
        { "lead_shift", 328, "Lead pitch", "0 st", 1.0f, "+12 st" },
        { "low_front", 331, "Low up front", "0 %", 1.0f, "100 %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = param (c.id);
        ASSERT_NE (p, nullptr);
        // Pinning the index next to the identifier means that a parameter inserted earlier in the
        // layout fails every row after it.
        EXPECT_EQ (p->getParameterIndex(), c.index);
        EXPECT_EQ (p->getName (100), juce::String (c.name));
        // This formats the default, not the live value. The constructor has already loaded a
        // character, so rev_time reads 4.00 s here while the parameter itself stands at 1.8.
        EXPECT_EQ (textAt (p, p->getDefaultValue()), juce::String (juce::CharPointer_UTF8 (c.defaultText)));
        EXPECT_EQ (textAt (p, c.probe), juce::String (juce::CharPointer_UTF8 (c.probeText)));
    }
}

// The script computes positions with its own formula, so a skew or different ends on this range
// would put the fader at a wrong level without any error. At -24 dB the formula gives 36 / 72,
// exactly the middle.
TEST_F (VoixLayout, BridgeFaderIsLinearOverItsDecibelRange)
{
    auto* p = param ("fl_fader");
    ASSERT_NE (p, nullptr);
    const auto& r = p->getNormalisableRange();
    // the bridge script writes (dB + 60) / 72
    for (float db : { -60.0f, -24.0f, 0.0f, 12.0f })
    {
        SCOPED_TRACE (db);
        EXPECT_NEAR (r.convertFrom0to1 ((db + 60.0f) / 72.0f), db, 1.0e-4f);
    }
}

// The range spans -12 to 12, so position x means 24x - 12 semitones before snapping: 0.5625 gives
// 1.5. The conversion itself must snap, so that the value in use and the text shown agree.
TEST_F (VoixLayout, LeadPitchMovesInWholeSemitones)
{
    auto* p = param ("lead_shift");
    ASSERT_NE (p, nullptr);
    EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, 1.0f);
    EXPECT_FLOAT_EQ (p->convertFrom0to1 (0.52f), 0.0f);   // 0.48 st snaps to 0
    EXPECT_FLOAT_EQ (p->convertFrom0to1 (0.5625f), 2.0f); // 1.5 st snaps to 2
    EXPECT_EQ (p->getText (0.5625f, 0), "+2 st");
}

TEST_F (VoixLayout, OnlyFourLaterSwitchesStartOn)
{
    std::set<juce::String> on;
    // Starts at rev_front, index 155, which leaves out earlier switches that also start on, such
    // as clean_on and those of the EQ points.
    for (int i = indexOf ("rev_front"); i < 332; ++i)
        if (auto* b = dynamic_cast<trobe::BoolParameter*> (proc->getParameters()[i]))
            if (static_cast<juce::AudioProcessorParameter*> (b)->getDefaultValue() > 0.5f)
                on.insert (b->paramID);
    EXPECT_EQ (on, (std::set<juce::String> { "space_on", "in_auto", "guard", "prod_place" }));
}

TEST_F (VoixLayout, EveryEqPointIsOnByDefault)
{
    for (int n = 1; n <= 6; ++n)
    {
        const auto id = "pq" + std::to_string (n) + "_on";
        SCOPED_TRACE (id);
        auto* p = param (id.c_str());
        ASSERT_NE (p, nullptr);
        // Each point takes six consecutive parameters from index 119, and its switch is the fifth
        // of them. Point 3 gives 119 + 12 + 4 = 135, the index listed for pq3_on in the table
        // above.
        EXPECT_EQ (p->getParameterIndex(), 119 + 6 * (n - 1) + 4);
        EXPECT_EQ (p->getDefaultValue(), 1.0f);
    }
}

TEST_F (VoixLayout, FreshInstanceCarriesTheSignatureCharacter)
{
    // applied by the constructor over the defaults
    EXPECT_EQ (proc->currentPresetIndex(), 0);
    EXPECT_NEAR (proc->tree()->getRawParameterValue ("rev_mix")->load(), 0.31f, 1.0e-5f);
    // The default is 4.00 s, so 1.8 can only have come from the character. Together with pre_drive
    // below, this shows that loading it changes what it lists and leaves the rest at the defaults.
    EXPECT_NEAR (proc->tree()->getRawParameterValue ("rev_time")->load(), 1.8f, 1.0e-4f);
    EXPECT_EQ (proc->tree()->getRawParameterValue ("natural")->load(), 1.0f);
    EXPECT_NEAR (proc->tree()->getRawParameterValue ("pre_drive")->load(), 6.0f, 1.0e-4f); // not listed: default
}
