#include "hosted_plugin_fixture.h"

#include "test_signals.h"
#include "tests/foundation/link_test_blocks.h"

#include <cmath>

namespace tavine_chain_test
{
using namespace trobe;

// The whole chain of the built Tavine bundle, hosted as a host runs it: one module at a time
// from a quiet chain, measured against what its parameters say.
namespace
{
constexpr double rate = 48000.0;
constexpr int kBlock = 480;

const test::Bundle& tavine() { return test::kBundles[0]; }

// A host transport at a fixed tempo in 4/4 that the test moves block by block.
class HostClock final : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    bool playing = true;
    std::int64_t sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double ppq = (double) sample / rate * bpm / 60.0;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double) sample / rate);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (4.0 * std::floor (ppq / 4.0));
        info.setIsPlaying (playing);
        return info;
    }
};

// Every send, layer and effect off, so one module at a time can be heard; no automatic input
// gain, guard or passage levelling moving the level while a test measures it, and no live tuner
// (with no take it runs live, its read head lagging the input by a few milliseconds).
const std::pair<const char*, const char*> kQuietChain[] = {
    { "tune_on", "0" },
    { "rev_on", "0" },   { "dly_on", "0" },   { "dbl_on", "0" },   { "mod_on", "0" },   { "high_on", "0" },
    { "low_on", "0" },   { "choir_on", "0" }, { "vb_on", "0" },    { "fx_on", "0" },    { "space_on", "0" },
    { "rev_l1", "0" },   { "rev_l2", "0" },   { "rev_l3", "0" },   { "rev_l4", "0" },   { "sec_lift", "0" },
    { "in_auto", "0" },  { "bg_level", "0" }, { "trem_on", "0" },  { "guard", "0" },    { "lvl_ride", "0" },
};

class TavineChainHosted : public test::HostedPlugin
{
protected:
    struct Instance
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        HostClock clock;
        juce::AudioBuffer<float> buf { 2, kBlock };
        juce::MidiBuffer midi;

        void set (const char* id, const juce::String& plain)
        {
            auto* param = testsig::findParameter (*plugin, id);
            ASSERT_NE (param, nullptr) << id;
            juce::String error;
            ASSERT_TRUE (testsig::setPlainValue (*param, plain, error)) << id << ": " << error;
        }

        void quiet()
        {
            for (const auto& [id, value] : kQuietChain)
                set (id, value);
        }

        // One block of `n` samples of mono input `x` (null: silence); returns the output in buf.
        void block (const float* x, int n)
        {
            buf.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                if (x != nullptr)
                    buf.copyFrom (ch, 0, x, n);
                else
                    buf.clear (ch, 0, n);
            midi.clear();
            plugin->processBlock (buf, midi);
            clock.sample += n;
        }

        // The whole of `mono` through the instance; the output of both channels.
        juce::AudioBuffer<float> run (const std::vector<float>& mono)
        {
            juce::AudioBuffer<float> out (2, (int) mono.size());
            for (int pos = 0; pos < (int) mono.size(); pos += kBlock)
            {
                const int n = std::min (kBlock, (int) mono.size() - pos);
                block (mono.data() + pos, n);
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, pos, buf, ch, 0, n);
            }
            return out;
        }
    };

    // A prepared instance on the host clock; `settings` applied before the first block.
    std::unique_ptr<Instance> make (std::initializer_list<std::pair<const char*, juce::String>> settings, bool quiet = true)
    {
        auto in = std::make_unique<Instance>();
        in->plugin = load (tavine(), rate, kBlock);
        if (in->plugin == nullptr)
            return nullptr;
        in->plugin->setPlayHead (&in->clock);
        testsig::prepare (*in->plugin, rate, kBlock);
        if (quiet)
            in->quiet();
        for (const auto& [id, value] : settings)
            in->set (id, value);
        return in;
    }
};

// One sung note of `seconds` at `levelDb` RMS, after `leadIn` seconds of silence (settings and
// ramps settle there), followed by `tail` seconds of silence.
std::vector<float> sungNote (double leadIn, double seconds, double tail, float levelDb = -12.0f)
{
    testsig::VoiceOptions o;
    o.sampleRate = rate;
    o.notes = { testsig::SungNote { leadIn, seconds, 57.0f, testsig::Vowel::a, levelDb, false } };
    o.tailSec = tail;
    o.breathDb = -200.0f;
    o.breathinessDb = -200.0f;
    return testsig::sungVoice (o).audio;
}

// Level (dB) of both channels over windows of `w` samples.
std::vector<float> windowLevels (const juce::AudioBuffer<float>& out, int w)
{
    std::vector<float> db;
    for (int pos = 0; pos + w <= out.getNumSamples(); pos += w)
    {
        double e = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = pos; i < pos + w; ++i)
                e += (double) out.getSample (ch, i) * out.getSample (ch, i);
        db.push_back ((float) (10.0 * std::log10 (e / (2.0 * w) + 1.0e-30)));
    }
    return db;
}

// A 10 ms Hann-windowed 1 kHz burst at `at` seconds, peak 0.25, in `seconds` of silence.
std::vector<float> burst (double at, double seconds)
{
    std::vector<float> x ((size_t) (seconds * rate), 0.0f);
    const int start = (int) (at * rate), len = (int) (0.01 * rate);
    for (int i = 0; i < len; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / len);
        x[(size_t) (start + i)] = (float) (0.25 * w * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    }
    return x;
}

// First sample at or after `from` where either channel exceeds `threshold`, -1 when none.
int onset (const juce::AudioBuffer<float>& out, int from, float threshold)
{
    for (int i = std::max (0, from); i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > threshold || std::abs (out.getSample (1, i)) > threshold)
            return i;
    return -1;
}

double rmsDb (const juce::AudioBuffer<float>& out, int from, int to)
{
    double e = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            e += (double) out.getSample (ch, i) * out.getSample (ch, i);
    return 10.0 * std::log10 (e / (2.0 * std::max (1, to - from)) + 1.0e-30);
}
} // namespace

// The reverb's tail after the voice stops lasts about as long as rev_time says; with the reverb
// off the output dies at once.
TEST_F (TavineChainHosted, ReverbTailLastsAboutTheReverbTime)
{
    struct Case
    {
        const char* name;
        bool on;
        float seconds; // rev_time
    };
    const Case cases[] = { { "reverb off", false, 2.0f }, { "0.8 s", true, 0.8f }, { "3 s", true, 3.0f } };
    const auto voice = sungNote (0.5, 0.5, 6.0);
    const int voiceEnd = (int) (1.0 * rate);
    const int w = (int) (0.02 * rate);
    double tails[3] {};
    for (size_t k = 0; k < std::size (cases); ++k)
    {
        const auto& c = cases[k];
        SCOPED_TRACE (c.name);
        auto in = make ({ { "rev_on", c.on ? "1" : "0" }, { "rev_mix", "0.5" }, { "rev_time", juce::String (c.seconds) } });
        ASSERT_NE (in, nullptr);
        const auto out = in->run (voice);
        ASSERT_TRUE (testsig::allFinite (out));
        const auto levels = windowLevels (out, w);
        // the loudest window while the voice sounds, and the last window after it within 60 dB of it
        float loudest = -300.0f;
        for (int i = 0; i < voiceEnd / w; ++i)
            loudest = std::max (loudest, levels[(size_t) i]);
        int last = voiceEnd / w;
        for (int i = voiceEnd / w; i < (int) levels.size(); ++i)
            if (levels[(size_t) i] > loudest - 60.0f)
                last = i;
        tails[k] = (double) ((last + 1) * w - voiceEnd) / rate;
        if (c.on)
        {
            EXPECT_GT (tails[k], 0.5 * c.seconds);
            EXPECT_LT (tails[k], 1.5 * c.seconds);
        }
        else
        {
            EXPECT_LT (tails[k], 0.15);
        }
    }
    EXPECT_GT (tails[1], 3.0 * tails[0]);
    EXPECT_GT (tails[2], 2.0 * tails[1]);
}

// At the host's tempo the echo's first repeat lands one dly_time after the voice.
TEST_F (TavineChainHosted, EchoFirstRepeatLandsOnTheDelayOfTheHostTempo)
{
    struct Case
    {
        const char* name;
        double bpm;
        int choice;   // dly_time item
        double beats; // what the item stands for
    };
    const Case cases[] = {
        { "one beat at 100 BPM", 100.0, 3, 1.0 },
        { "a third of a beat at 90 BPM", 90.0, 6, 1.0 / 3.0 },
        { "half a beat at 140 BPM", 140.0, 1, 0.5 },
        { "a dotted beat at 128 BPM", 128.0, 4, 1.5 },
    };
    const double at = 0.5;
    const auto input = burst (at, 2.2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = make ({ { "dly_on", "1" }, { "dly_time", juce::String (c.choice) }, { "dly_mix", "0.5" }, { "dly_fb", "0.3" } });
        ASSERT_NE (in, nullptr);
        in->clock.bpm = c.bpm;
        const auto out = in->run (input);
        ASSERT_TRUE (testsig::allFinite (out));
        const int start = (int) (at * rate);
        const float direct = out.getMagnitude (start, (int) (0.03 * rate));
        ASSERT_GT (direct, 0.01f);
        const int first = onset (out, start, 0.2f * direct);
        ASSERT_GE (first, 0);
        // the repeat's own onset, found in the half delay either side of where it belongs
        const double expected = c.beats * 60.0 / c.bpm * rate;
        const int from = first + (int) (0.5 * expected);
        const float echo = out.getMagnitude (from, (int) expected);
        ASSERT_GT (echo, 0.05f * direct) << "no repeat near the delay";
        const int repeat = onset (out, from, 0.2f * echo);
        EXPECT_NEAR (repeat - first, expected, 0.001 * rate);
    }
}

// `sortie` moves the output level by its own decibels (the voice stays below the safety
// compressor and the limiter).
TEST_F (TavineChainHosted, OutputGainMovesTheLevelByItsDecibels)
{
    auto voice = testsig::sungPhrase (rate).audio;
    voice.resize ((size_t) (3.0 * rate));
    for (auto& v : voice)
        v *= 0.0625f; // -24 dB
    voice.insert (voice.begin(), (size_t) (0.5 * rate), 0.0f);
    const int from = (int) (0.5 * rate), to = (int) voice.size();
    double reference = 0.0;
    for (const float db : { 0.0f, -6.0f, 6.0f })
    {
        SCOPED_TRACE (db);
        auto in = make ({ { "sortie", juce::String (db) } });
        ASSERT_NE (in, nullptr);
        const auto out = in->run (voice);
        ASSERT_TRUE (testsig::allFinite (out));
        const double level = rmsDb (out, from, to);
        if (db == 0.0f)
        {
            reference = level;
            EXPECT_LT (level, -20.0) << "measured below the safety compressor";
            EXPECT_GT (level, -50.0);
        }
        else
        {
            EXPECT_NEAR (level - reference, db, 0.1);
        }
    }
}

// A hot voice never leaves the chain above the soft limiter's bound (ceiling -1 dBFS, knee up
// to 1.02 x ceiling plus 5 % of what is left below full scale), and is limited, not muted.
TEST_F (TavineChainHosted, HotInputNeverExceedsTheLimiterCeiling)
{
    struct Case
    {
        const char* name;
        bool quiet;
        std::vector<std::pair<const char*, juce::String>> settings;
    };
    const Case cases[] = {
        { "quiet chain, trim and output up", true, { { "in_trim", "12" }, { "sortie", "6" } } },
        { "default character, output up", false, { { "sortie", "6" } } },
        { "every module on", false,
          { { "rev_on", "1" }, { "dly_on", "1" }, { "dbl_on", "1" }, { "mod_on", "1" }, { "high_on", "1" },
            { "low_on", "1" }, { "choir_on", "1" }, { "vb_on", "1" }, { "fx_on", "1" }, { "space_on", "1" },
            { "trem_on", "1" }, { "in_trim", "12" }, { "sortie", "6" } } },
    };
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f);
    const float bound = 1.02f * ceiling + 0.05f * (1.0f - 1.02f * ceiling);
    auto voice = testsig::sungPhrase (rate).audio;
    voice.resize ((size_t) (3.0 * rate));
    for (auto& v : voice)
        v *= 8.0f; // +18 dB: peaks well above full scale
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = make ({}, c.quiet);
        ASSERT_NE (in, nullptr);
        for (const auto& [id, value] : c.settings)
            in->set (id, value);
        const auto out = in->run (voice);
        ASSERT_TRUE (testsig::allFinite (out));
        const float peak = out.getMagnitude (0, out.getNumSamples());
        EXPECT_LE (peak, bound + 1.0e-5f);
        EXPECT_GT (peak, 0.7f * ceiling);
    }
}

// After the 30 ms crossfade a bypassed instance gives back its input, delayed by the latency it
// reports; before it, the chain is audibly at work.
TEST_F (TavineChainHosted, BypassGivesTheDryInputBackAfterTheCrossfade)
{
    auto in = make ({}, false); // the default character, every module it uses
    ASSERT_NE (in, nullptr);
    const int latency = in->plugin->getLatencySamples();
    ASSERT_GE (latency, 0);
    auto voice = testsig::sungPhrase (rate).audio;
    voice.resize ((size_t) (3.0 * rate));
    const int switchAt = (int) (1.5 * rate) / kBlock * kBlock;
    juce::AudioBuffer<float> out (2, (int) voice.size());
    for (int pos = 0; pos < (int) voice.size(); pos += kBlock)
    {
        if (pos == switchAt)
            in->set ("bypass", "1");
        const int n = std::min (kBlock, (int) voice.size() - pos);
        in->block (voice.data() + pos, n);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, pos, in->buf, ch, 0, n);
    }
    auto dry = [&] (int i) { return i >= latency ? voice[(size_t) (i - latency)] : 0.0f; };
    double before = 0.0, reference = 0.0;
    for (int i = (int) (0.5 * rate); i < switchAt; ++i)
    {
        const float d = out.getSample (0, i) - dry (i);
        before += (double) d * d;
        reference += (double) dry (i) * dry (i);
    }
    EXPECT_GT (before, 0.01 * reference) << "the chain changes the voice before the bypass";
    const int settled = switchAt + (int) (0.03 * rate) + 1;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = settled; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), dry (i), 1.0e-6f) << "channel " << ch << " sample " << i;
}

// Half dry, half processed: the dry side waits for the chain's latency, so a click comes out
// once, where the chain puts it, not a second time undelayed.
TEST_F (TavineChainHosted, HalfMixOfAClickShowsOneClick)
{
    auto in = make ({ { "mix", "0.5" } });
    ASSERT_NE (in, nullptr);
    const int latency = in->plugin->getLatencySamples();
    ASSERT_GT (latency, 4);
    std::vector<float> click ((size_t) rate, 0.0f);
    const int at = (int) (0.5 * rate) + 7;
    click[(size_t) at] = 0.5f;
    const auto out = in->run (click);

    int peakAt = 0;
    float peak = 0.0f;
    for (int i = at - 100; i < at + latency + 200; ++i)
        if (std::abs (out.getSample (0, i)) > peak)
        {
            peak = std::abs (out.getSample (0, i));
            peakAt = i;
        }
    EXPECT_GE (peakAt, at + latency - 1);
    EXPECT_LE (peakAt, at + latency + 32);
    for (int i = at - 100; i < at + latency - 3; ++i)
        ASSERT_LT (std::abs (out.getSample (0, i)), 0.2f * peak) << "an early click at sample " << i - at;
}

// Two instances in one process share the link: a Backs with room for the lead is quieter while
// the Lead sings than beside a silent Lead; without room for the lead nothing changes.
TEST_F (TavineChainHosted, BacksDuckUnderASingingLead)
{
    struct Case
    {
        const char* linkAmount;
        double lowDb, highDb; // Backs level with the Lead singing, over the level beside a silent Lead
    };
    const Case cases[] = { { "1", -6.0, -2.0 }, { "0", -0.05, 0.05 } };
    const auto lead = testsig::sungPhrase (rate, 3).audio;
    auto backs = testsig::sungPhrase (rate, 4).audio;
    for (auto& v : backs)
        v *= 0.5f;
    const int length = (int) (4.0 * rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("link_amt ") + c.linkAmount);
        auto run = [&] (bool leadSings)
        {
            auto l = make ({});
            auto b = make ({ { "role", "Backs" }, { "link_amt", c.linkAmount } });
            EXPECT_TRUE (l != nullptr && b != nullptr);
            if (l == nullptr || b == nullptr)
                return 0.0;
            juce::AudioBuffer<float> out (2, length);
            for (int pos = 0; pos < length; pos += kBlock)
            {
                l->block (leadSings ? lead.data() + pos : nullptr, kBlock); // the Lead's block first, as a host may
                b->block (backs.data() + pos, kBlock);
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, pos, b->buf, ch, 0, kBlock);
            }
            EXPECT_TRUE (testsig::allFinite (out));
            return rmsDb (out, (int) (0.5 * rate), length);
        };
        const double quiet = run (false), ducked = run (true);
        EXPECT_GT (ducked - quiet, c.lowDb);
        EXPECT_LT (ducked - quiet, c.highDb);
    }
}
} // namespace tavine_chain_test
