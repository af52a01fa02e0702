#include "hosted_plugin_fixture.h"

#include "test_signals.h"
#include "tests/vocal/voices/voice_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tavine_live_test
{
using namespace trobe;

// What a singer meets first: a fresh Tavine, no take and nothing armed, on a playing host. The
// live tuner and the live voices carry the voice until a take exists.
namespace
{
constexpr double rate = 48000.0;
constexpr int kBlock = 512;

const test::Bundle& tavine()
{
    return test::kBundles[0];
}

// A playing host transport at 120 BPM, moved block by block.
class PlayingClock final : public juce::AudioPlayHead
{
public:
    std::int64_t sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double ppq = (double)sample / rate * 2.0;
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature{4, 4});
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double)sample / rate);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (4.0 * std::floor (ppq / 4.0));
        info.setIsPlaying (true);
        return info;
    }
};

class TavineLiveHosted : public test::HostedPlugin
{
protected:
    // A fresh instance with `settings` applied, run over `mono`; the output's left channel.
    std::vector<float> render (const std::vector<std::pair<const char*, const char*>>& settings,
                               const std::vector<float>& mono)
    {
        auto plugin = load (tavine(), rate, kBlock);
        if (plugin == nullptr) return {};
        PlayingClock clock;
        plugin->setPlayHead (&clock);
        testsig::prepare (*plugin, rate, kBlock);
        for (const auto& [id, value] : settings)
        {
            auto* param = testsig::findParameter (*plugin, id);
            EXPECT_NE (param, nullptr) << id;
            juce::String error;
            if (param != nullptr) EXPECT_TRUE (testsig::setPlainValue (*param, value, error)) << id << ": " << error;
        }
        juce::AudioBuffer<float> buf (2, kBlock);
        juce::MidiBuffer midi;
        std::vector<float> out (mono.size(), 0.0f);
        for (size_t pos = 0; pos < mono.size(); pos += kBlock)
        {
            const int n = (int)std::min<size_t> (kBlock, mono.size() - pos);
            buf.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buf.copyFrom (ch, 0, mono.data() + pos, n);
            midi.clear();
            plugin->processBlock (buf, midi);
            clock.sample += n;
            std::copy (buf.getReadPointer (0), buf.getReadPointer (0) + n, out.begin() + (std::ptrdiff_t)pos);
        }
        latency = plugin->getLatencySamples();
        return out;
    }

    int latency = 0;
};

// Power (linear) of the strongest bin within +-3 Hz of `hz` over x[from, from + length),
// Hann-windowed.
double linePower (const std::vector<float>& x, int from, int length, double hz)
{
    double best = 0.0;
    for (double f = hz - 3.0; f <= hz + 3.0; f += 0.5)
    {
        std::complex<double> acc = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / length);
            acc += w * (double)x[(size_t)(from + i)] * std::polar (1.0, -2.0 * std::numbers::pi * f * i / rate);
        }
        best = std::max (best, std::norm (acc));
    }
    return best;
}

double median (std::vector<double> v)
{
    if (v.empty()) return 1.0e9;
    std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) (v.size() / 2), v.end());
    return v[v.size() / 2];
}
} // namespace

// A voice held 40 cents sharp on the notes of A major comes out on those notes: with no take
// the live tuner works at once, in the default state plus a key and the fastest speed.
TEST_F (TavineLiveHosted, FreshInstanceTunesAHeldSharpVoiceOntoTheScale)
{
    const float written[] = {57.0f, 59.0f, 61.0f, 64.0f, 62.0f, 57.0f}; // A B C# E D A
    testsig::VoiceOptions o;
    o.sampleRate = rate;
    double t = 0.5;
    for (float m : written)
    {
        o.notes.push_back (testsig::SungNote{t, 1.0, m + 0.4f, testsig::Vowel::a, -14.0f, false});
        t += 1.4;
    }
    o.detuneCents = 0.0f;
    o.vibratoCents = 0.0f;
    o.driftCents = 0.0f;
    o.breathDb = -200.0f;
    o.breathinessDb = -200.0f;
    const auto voice = testsig::sungVoice (o);

    const auto out = render ({{"tune_on", "1"}, {"key", "A"}, {"scale", "Major"}, {"speed", "2"}}, voice.audio);
    ASSERT_EQ (out.size(), voice.audio.size());

    std::vector<double> before, after;
    for (const auto& note : voice.truth.notes)
    {
        // The body of the note, past its onset and the correction's arrival.
        const int from = (int)note.onset + (int)(0.3 * rate), to = (int)note.end - (int)(0.1 * rate);
        const double hz = testsig::midiToHz (note.writtenMidi - 0.4f);
        std::vector<double> in, tuned;
        for (int i = from; i + 2048 < to; i += (int)(0.02 * rate))
        {
            if (const double f = test::framePitch (voice.audio, i, 2048, rate, hz); f > 0.0)
                in.push_back (test::cents (f, hz));
            if (const double f = test::framePitch (out, i + latency, 2048, rate, hz); f > 0.0)
                tuned.push_back (test::cents (f, hz));
        }
        ASSERT_FALSE (tuned.empty()) << "note " << note.writtenMidi;
        before.push_back (median (in));
        after.push_back (median (tuned));
    }
    EXPECT_NEAR (median (before), 40.0, 3.0) << "the input is sung 40 cents sharp";
    EXPECT_LT (std::abs (median (after)), 3.0) << "median over the held notes, cents off the scale note";
}

// Each live voice switched on in a fresh instance sounds at its interval on a steady 220 Hz
// voice (a sine, so nothing else in the chain puts a line there): its line stands within 20 dB of
// the voice's own and well above what the chain leaves there with the voice off.
TEST_F (TavineLiveHosted, FreshInstanceSoundsEachLiveVoice)
{
    const auto voice = testsig::sine (rate, 220.0, 3.5, 0.2f);
    const int from = (int)(2.0 * rate), length = (int)(1.0 * rate);

    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
        std::vector<double> lines; // Hz where the voice may sound; the strongest counts
    };
    const Case cases[] = {
        {"+12 layer", {{"high_on", "1"}}, {440.0}},
        {"-12 layer", {{"low_on", "1"}}, {110.0}},
        {"vox bass", {{"vb_on", "1"}}, {110.0, 55.0, 27.5}},
        // Its default harmony follows MIDI notes and sings the voice's own note without them:
        // thirds show its intervals, on any semitone from A2 to A5 off the voice's harmonics.
        {"choir in thirds", {{"choir_on", "1"}, {"ch_harmony", "Thirds"}}, {}},
    };
    const auto off = render ({}, voice);
    ASSERT_FALSE (off.empty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto on = render (c.settings, voice);
        ASSERT_EQ (on.size(), voice.size());
        const double own = linePower (on, from + latency, length, 220.0);
        double lineOn = 0.0, lineOff = 0.0;
        auto lines = c.lines;
        if (lines.empty())
            for (int m = 45; m <= 81; ++m)
                if (m != 57 && m != 69 && m != 76 && m != 81) lines.push_back (testsig::midiToHz (m));
        for (double hz : lines)
        {
            lineOn = std::max (lineOn, linePower (on, from + latency, length, hz));
            lineOff = std::max (lineOff, linePower (off, from + latency, length, hz));
        }
        const double db = 10.0 * std::log10 ((lineOn + 1e-30) / (own + 1e-30));
        const double gain = 10.0 * std::log10 ((lineOn + 1e-30) / (lineOff + 1e-30));
        EXPECT_GT (db, -20.0) << "voice line against the 220 Hz line";
        EXPECT_GT (gain, 10.0) << "voice line with the voice on against off";
    }
}
} // namespace tavine_live_test
