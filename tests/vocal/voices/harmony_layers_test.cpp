#include "vocal/voices/harmony_layers.h"

#include "tests/support/test_signals.h"
#include "tests/vocal/voices/voice_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace harmony_layers_test
{
using trobe::HarmonyLayers;

namespace
{
constexpr double fs = 48000.0;

// A steady sung voice: two held notes, no vibrato or drift, so its truth is exact.
trobe::testsig::Signal steadyVoice (float firstMidi, float secondMidi)
{
    trobe::testsig::VoiceOptions o;
    o.sampleRate = fs;
    o.vibratoCents = 0.0f;
    o.detuneCents = 0.0f;
    o.driftCents = 0.0f;
    o.breathinessDb = -60.0f;
    o.breathDb = -120.0f;
    o.notes = {{0.1, 1.2, firstMidi, trobe::testsig::Vowel::a, -14.0f},
               {1.6, 1.2, secondMidi, trobe::testsig::Vowel::o, -14.0f}};
    return trobe::testsig::sungVoice (o);
}

struct Slots
{
    std::vector<float> lane[HarmonyLayers::numVoices];
};

Slots render (HarmonyLayers& h, const std::vector<float>& x, std::uint32_t mask)
{
    Slots s;
    for (auto& l : s.lane)
        l.resize (x.size());
    float out[HarmonyLayers::numVoices];
    for (size_t i = 0; i < x.size(); ++i)
    {
        h.process (x[i], mask, out);
        for (int k = 0; k < HarmonyLayers::numVoices; ++k)
            s.lane[k][i] = out[k];
    }
    return s;
}

// Mean absolute error in cents of a lane against the wanted pitch over the held parts of the
// notes (from 0.25 s after each onset to 0.1 s before its end), in 40-ms frames every 10 ms.
double meanErrorCents (const std::vector<float>& lane, const trobe::testsig::Truth& truth, int latency,
                       const std::function<double (double)>& wanted, int* frames)
{
    const int length = (int)(0.04 * fs), hop = (int)(0.01 * fs);
    double sum = 0.0;
    int count = 0;
    for (const auto& note : truth.notes)
        for (auto at = note.onset + (std::int64_t) (0.25 * fs); at + length + (std::int64_t) (0.1 * fs) < note.end;
             at += hop)
        {
            const double in = truth.f0Hz[(size_t)at + (size_t)length / 2];
            const double want = wanted (in);
            const double got = trobe::test::framePitch (lane, (int)at + latency, length, fs, want);
            if (got <= 0.0) return 1e9;
            sum += std::abs (trobe::test::cents (got, want));
            ++count;
        }
    *frames = count;
    return count > 0 ? sum / count : 1e9;
}
} // namespace

// The layers of a sung voice sound at the intervals their slots are set to: the high layer an
// octave up, the low one an octave down, a shifted slot a fifth down, a choir slot on its own
// note whatever the voice sings.
TEST (HarmonyLayers, VoicesSoundAtTheirIntervals)
{
    const auto voice = steadyVoice (57.0f, 62.0f);
    HarmonyLayers h;
    h.prepare (fs);
    h.setFormants (0.0f, 0.0f);
    h.setVoiceShift (2, -7.0f);
    h.slots[4].note = 64.0f;
    h.slots[4].ratio = 1.0f;
    const auto s = render (h, voice.audio, 0x17u);
    ASSERT_EQ (h.latency(), 672);
    struct Case
    {
        const char* name;
        int slot;
        std::function<double (double)> wanted;
    };
    const Case cases[] = {
        {"high layer, octave up", 0, [] (double f) { return 2.0 * f; }},
        {"low layer, octave down", 1, [] (double f) { return 0.5 * f; }},
        {"dropped voice, a fifth down", 2, [] (double f) { return f * std::exp2 (-7.0 / 12.0); }},
        {"choir slot on note 64", 4, [] (double) { return 440.0 * std::exp2 ((64.0 - 69.0) / 12.0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int frames = 0;
        const double err = meanErrorCents (s.lane[c.slot], voice.truth, h.latency(), c.wanted, &frames);
        RecordProperty (std::string ("error_cents_slot_") + std::to_string (c.slot), std::to_string (err));
        EXPECT_GT (frames, 100);
        EXPECT_LT (err, 5.0);
    }
    // The slot that was off stayed silent.
    for (float v : s.lane[3])
        ASSERT_EQ (v, 0.0f);
}

// A new shift is heard from the next grains on, also in the middle of a held note (the grains'
// shape is kept from sample to sample while nothing it depends on moves): the high layer a fifth
// up and then an octave up, the low layer a fifth down and then an octave down.
TEST (HarmonyLayers, ShiftChangedInAHeldNoteIsHeardAtOnce)
{
    const auto voice = steadyVoice (57.0f, 57.0f);
    HarmonyLayers h;
    h.prepare (fs);
    h.setFormants (0.0f, 0.0f);
    h.setVoiceShift (0, 7.0f);
    h.setVoiceShift (1, -7.0f);
    const auto change = (std::int64_t) (0.7 * fs); // inside the first note (0.1 to 1.3 s)
    std::vector<float> lane[2];
    float out[HarmonyLayers::numVoices];
    for (size_t i = 0; i < voice.audio.size(); ++i)
    {
        if ((std::int64_t) i == change)
        {
            h.setVoiceShift (0, 12.0f);
            h.setVoiceShift (1, -12.0f);
        }
        h.process (voice.audio[i], 0x3u, out);
        lane[0].push_back (out[0]);
        lane[1].push_back (out[1]);
    }
    const int length = (int) (0.04 * fs), hop = (int) (0.01 * fs);
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE (k == 0 ? "high layer" : "low layer");
        int before = 0, after = 0;
        for (const auto& n : voice.truth.notes)
            for (auto at = n.onset + (std::int64_t) (0.25 * fs); at + length + (std::int64_t) (0.1 * fs) < n.end; at += hop)
            {
                if (at + length > change && at < change + (std::int64_t) (0.05 * fs))
                    continue; // frames across the change
                const double semitones = (k == 0 ? 1.0 : -1.0) * (at < change ? 7.0 : 12.0);
                const double want = voice.truth.f0Hz[(size_t) at + (size_t) length / 2] * std::exp2 (semitones / 12.0);
                const double got = trobe::test::framePitch (lane[k], (int) at + h.latency(), length, fs, want);
                ASSERT_GT (got, 0.0);
                EXPECT_LT (std::abs (trobe::test::cents (got, want)), 15.0) << "frame at " << at;
                ++(at < change ? before : after);
            }
        EXPECT_GT (before, 20);
        EXPECT_GT (after, 100);
    }
}

// Grains are read at the voice's own rate, so its formants stay where they were: the spectral
// centroid of each layer stays near the voice's, where a resampled copy would move it by the
// interval. A formant setting moves it on purpose.
TEST (HarmonyLayers, LayersKeepTheFormantsUnlessTold)
{
    const auto voice = steadyVoice (57.0f, 57.0f);
    const int from = (int)(0.5 * fs), length = 4096;
    const double input = trobe::test::spectralCentroid (voice.audio, from, length, fs);
    struct Case
    {
        const char* name;
        int slot;
        float formant;
        double low, high; // centroid over the voice's
    };
    const Case cases[] = {
        {"octave up, formants kept", 0, 0.0f, 0.8, 1.3},
        {"octave down, formants kept", 1, 0.0f, 0.75, 1.25},
        {"octave up, formants raised 7 semitones", 0, 7.0f, 1.25, 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HarmonyLayers h;
        h.prepare (fs);
        h.setFormants (c.formant, c.formant);
        const auto s = render (h, voice.audio, 1u << c.slot);
        const double ratio = trobe::test::spectralCentroid (s.lane[c.slot], from + h.latency(), length, fs) / input;
        EXPECT_GT (ratio, c.low);
        EXPECT_LT (ratio, c.high);
    }
}

// Silence: the follower never locks, the active slots lay noise grains of silence and stay
// silent; a slot switched off is silent from the next sample and sounds again at once.
TEST (HarmonyLayers, SilenceAndSwitchingSlots)
{
    HarmonyLayers h;
    h.prepare (fs);
    float out[HarmonyLayers::numVoices];
    for (int i = 0; i < 20000; ++i)
    {
        h.process (0.0f, 0xFFFu, out);
        for (float v : out)
            ASSERT_EQ (v, 0.0f);
    }
    EXPECT_EQ (h.trackedPitch(), 0.0f);

    const auto voice = steadyVoice (60.0f, 60.0f);
    h.reset();
    double during = 0.0, after = 0.0, again = 0.0;
    for (size_t i = 0; i < voice.audio.size(); ++i)
    {
        const bool on = i < (size_t)(0.8 * fs) || i >= (size_t)(1.0 * fs);
        h.process (voice.audio[i], on ? 1u : 0u, out);
        if (i == (size_t)(0.7 * fs)) EXPECT_NEAR (h.trackedPitch(), 261.6f, 3.0f);
        if (i >= (size_t)(0.6 * fs) && i < (size_t)(0.8 * fs))
            during += out[0] * out[0];
        else if (i >= (size_t)(0.8 * fs) && i < (size_t)(1.0 * fs))
            after += out[0] * out[0];
        else if (i >= (size_t)(1.05 * fs) && i < (size_t)(1.25 * fs))
            again += out[0] * out[0];
    }
    EXPECT_GT (during, 1.0);
    EXPECT_EQ (after, 0.0);
    EXPECT_GT (again, 0.3 * during);
}
// Resting on silence moves the slots on as processing the silence would: a voice, a second of
// silence, then rests from one block to 1.5 s (slots switched off and on meanwhile), and the
// voice again gives the samples of a run that processed every sample. A follower that still
// holds a pitch does not rest.
TEST (HarmonyLayers, RestOnSilenceMovesOnAsProcessingIt)
{
    struct Case
    {
        const char* name;
        int blocks, blockLength;
        int switchAt; // block from which the slots change, -1 never
    };
    // Rests shorter than half the ring keep what stood ahead before them; the grains counted at
    // rest are laid at the wake in every case.
    const Case cases[] = { { "a second and a half, slots switched meanwhile", (int)(1.5 * fs) / 128, 128, 200 },
                           { "one block", 1, 128, -1 },
                           { "a few odd blocks", 5, 77, -1 },
                           { "under half the ring, slots switched meanwhile", 40, 128, 20 } };
    const auto voice = steadyVoice (57.0f, 62.0f);
    const std::uint32_t before = 0x13u, meanwhile = 0x07u;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HarmonyLayers ran, rested;
        ran.prepare (fs);
        rested.prepare (fs);
        float a[HarmonyLayers::numVoices], b[HarmonyLayers::numVoices];
        for (size_t i = 0; i < voice.audio.size(); ++i)
        {
            ran.process (voice.audio[i], before, a);
            if (i == (size_t)(0.7 * fs)) EXPECT_FALSE (rested.rest (128, before));
            rested.process (voice.audio[i], before, b);
        }
        for (int i = 0; i < (int)fs; ++i)
        {
            ran.process (0.0f, before, a);
            rested.process (0.0f, before, b);
        }
        for (int block = 0; block < c.blocks; ++block)
        {
            const auto mask = c.switchAt >= 0 && block >= c.switchAt ? meanwhile : before;
            for (int i = 0; i < c.blockLength; ++i)
                ran.process (0.0f, mask, a);
            ASSERT_TRUE (rested.rest (c.blockLength, mask));
        }
        // The voice comes back in the middle of its note, onto the grains laid in the silence.
        double energy = 0.0, error = 0.0;
        for (size_t i = (size_t)(0.5 * fs); i < voice.audio.size(); ++i)
        {
            ran.process (voice.audio[i], before, a);
            rested.process (voice.audio[i], before, b);
            for (int k = 0; k < HarmonyLayers::numVoices; ++k)
            {
                energy += (double)a[k] * a[k];
                error += ((double)a[k] - b[k]) * ((double)a[k] - b[k]);
            }
        }
        ASSERT_GT (energy, 1.0);
        EXPECT_LT (error, 1.0e-12 * energy);
    }
}
} // namespace harmony_layers_test
