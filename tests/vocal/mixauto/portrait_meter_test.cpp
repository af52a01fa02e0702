#include "test_signals.h"
#include "vocal/mixauto/portrait_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace portrait_meter_test
{
namespace
{
using trobe::mixmap::PortraitMeter;
using trobe::mixmap::Portrait;
constexpr double kRate = 48000.0;

// `seconds` of a sine at `hz` with the given left and right gains; dry is the mono sine.
Portrait measure (double seconds, double hz, float left, float right, float dryGain = 1.0f)
{
    PortraitMeter m;
    m.prepare (kRate);
    const int n = (int) (seconds * kRate);
    std::vector<float> l ((size_t) n), r ((size_t) n), d ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto x = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / kRate);
        l[(size_t) i] = left * x;
        r[(size_t) i] = right * x;
        d[(size_t) i] = dryGain * x;
    }
    for (int at = 0; at < n; at += 512)
        m.process (l.data() + at, r.data() + at, d.data() + at, std::min (512, n - at));
    return m.portrait (180.0f);
}

TEST (PortraitMeter, BandsLevelAndStereoShare)
{
    const auto centred = measure (3.0, 1000.0, 1.0f, 1.0f);
    ASSERT_TRUE (centred.valid);
    int loudest = 0;
    for (int b = 1; b < 11; ++b)
        if (centred.band (b) > centred.band (loudest))
            loudest = b;
    EXPECT_EQ (loudest, 5) << "the 1 kHz band";
    EXPECT_NEAR (centred.band (5), 20.0 * std::log10 (0.2) - 3.01, 0.5) << "a 0 dB band-pass at its centre";
    EXPECT_NEAR (centred.values[Portrait::meanLevelAt], 20.0 * std::log10 (0.2) - 3.01, 0.05);
    EXPECT_NEAR (centred.sideShare(), 0.0f, 1e-6f);
    EXPECT_EQ (centred.values[Portrait::phraseCountAt], 3.0f);
    EXPECT_EQ (centred.voicePitch(), 180.0f);
    EXPECT_NEAR (measure (3.0, 1000.0, 1.0f, 0.0f).sideShare(), 0.5f, 1e-3f) << "one side only";
}

TEST (PortraitMeter, TooLittleActiveVoiceGivesTheDefaults)
{
    struct Case
    {
        const char* name;
        double seconds;
        float dry;
        bool valid;
    };
    const Case cases[] = { { "1.49 s", 1.49, 1.0f, false }, { "1.6 s", 1.6, 1.0f, true }, { "dry silent", 4.0, 0.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = measure (c.seconds, 440.0, 1.0f, 1.0f, c.dry);
        EXPECT_EQ (p.valid, c.valid);
        if (! c.valid)
            EXPECT_EQ (p.values, Portrait {}.values);
    }
}

TEST (PortraitMeter, PhraseSpreadAndPassages)
{
    EXPECT_EQ (PortraitMeter::phraseSpread ({ 1, 2, 3, 4, 5 }), -1.0f) << "fewer than 6";
    EXPECT_FLOAT_EQ (PortraitMeter::phraseSpread ({ -20, -18, -16, -14, -12, -10, -8, -6, -4, -2 }), 16.0f);
    EXPECT_EQ (PortraitMeter::phraseSpread ({ -10, -10, -10, -10, -50, -60, -70 }), -1.0f) << "far-below levels dropped";

    struct Case
    {
        int role;
        float spread, amount;
    };
    const Case cases[] = { { 0, 10.0f, 0.7f }, { 2, 5.0f, 0.0f }, { 3, -1.0f, 0.6f }, { 0, 100.0f, 0.85f }, { 9, -1.0f, 0.5f },
                           { 1, 3.4f, 0.1f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.role) + " " + juce::String (c.spread));
        EXPECT_NEAR (trobe::mixmap::passagesAmount (c.role, c.spread), c.amount, 1e-6f);
    }
}
// Sung takes and the pitch their tracker gives, per 10-ms frame (0 unvoiced).
struct TrackedTake
{
    std::vector<float> audio, f0;
};

// Singers on `midi` notes held together for 4 s, each with its own vibrato; the tracker's pitch
// is `tracked` (Hz) wherever one sings, or the first singer's own with `tracked` 0 (its
// octave under with -1).
TrackedTake singers (const std::vector<float>& midi, float tracked)
{
    TrackedTake t;
    for (size_t k = 0; k < midi.size(); ++k)
    {
        trobe::testsig::VoiceOptions o;
        o.sampleRate = kRate;
        o.notes = { { 0.3, 1.6, midi[k], trobe::testsig::Vowel::a, -24.0f }, { 1.9, 2.0, midi[k] + (k == 0 ? 2.0f : 0.0f),
                                                                            trobe::testsig::Vowel::o, -24.0f } };
        o.seed = 11 + k;
        o.vibratoHz = 5.2f + 0.4f * (float) k;
        const auto sung = trobe::testsig::sungVoice (o);
        t.audio.resize (std::max (t.audio.size(), sung.audio.size()), 0.0f);
        for (size_t i = 0; i < sung.audio.size(); ++i)
            t.audio[i] += sung.audio[i];
        if (k == 0)
        {
            const auto truth = sung.truth.f0PerHop (480);
            for (float hz : truth)
                t.f0.push_back (hz <= 0.0f ? 0.0f : tracked > 0.0f ? tracked : tracked < 0.0f ? 0.5f * hz : hz);
        }
    }
    return t;
}

// The pitch a take is sung at is its lowest voice, never the tracker's subharmonic of a stack;
// a stack holds more than one pitch, so no one set of partials stands for it.
TEST (PortraitMeter, SungPitchIsTheLowestVoiceNotASubharmonic)
{
    const auto g3 = (float) trobe::testsig::midiToHz (55.0);
    struct Case
    {
        const char* name;
        std::vector<float> midi;
        float tracked, lowest;
        bool onePitch;
    };
    const Case cases[] = {
        { "one singer, tracked", { 55.0f }, 0.0f, g3, true },
        { "one singer, tracked an octave under", { 55.0f }, -1.0f, g3, true },
        { "G3 C4 E4 tracked on their common subharmonic C2", { 55.0f, 60.0f, 64.0f }, g3 / 3.0f, g3, false },
        { "G3 C4 E4 tracked on the lowest", { 55.0f, 60.0f, 64.0f }, g3, g3, false },
        { "A3 D4 tracked on D2", { 57.0f, 62.0f }, (float) trobe::testsig::midiToHz (38.0), (float) trobe::testsig::midiToHz (57.0), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto take = singers (c.midi, c.tracked);
        const auto pitch = trobe::mixmap::sungPitch (take.audio, kRate, take.f0, 0.0);
        // The median lowest voice: the first note's (the longer run of frames is the second's, a
        // tone up for the lowest singer, so between the two).
        EXPECT_GT (pitch.hz, c.lowest * 0.97f);
        EXPECT_LT (pitch.hz, c.lowest * 1.13f);
        EXPECT_EQ (pitch.onePitch, c.onePitch);
    }
    const std::vector<float> hiss (48000, 0.01f), unvoiced (100, 0.0f);
    EXPECT_EQ (trobe::mixmap::sungPitch (hiss, kRate, unvoiced, 0.0).hz, 0.0f) << "nothing voiced: none";
}
} // namespace
} // namespace portrait_meter_test
