#include "hosted_plugin_fixture.h"

#include "test_signals.h"

#include <algorithm>
#include <cmath>

using namespace trobe;

// An export renders one session's vocal with the same input and state each time, but the host
// calls differently from run to run: freewheeling with the offline flag, a second prepare, the
// state before or after preparing, other instances of the plug-in in the same process. The
// output must not follow the calling pattern, nor the lengths of the host's blocks.
namespace tavine_host_patterns_test
{
constexpr double rate = 48000.0;

// A playing transport that the host moves block by block.
class ExportClock final : public juce::AudioPlayHead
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

struct Pattern
{
    const char* name;
    std::vector<int> blocks; // lengths, repeated
    int maxBlock = 512;
    bool offline = false;
    bool prepareTwice = false;
    bool stateAfterPrepare = false;
    int otherInstances = 0; // more Tavines with the same state on the same input, called first
};

class TavineHostPatterns : public test::HostedPlugin
{
protected:
    static const test::Bundle& tavine() { return test::kBundles[0]; }

    // The state a user saves: the default plus the voices and modules a session typically has.
    juce::MemoryBlock sessionState (bool liveChoir = true)
    {
        auto p = load (tavine(), rate, 512);
        if (p == nullptr) return {};
        const std::pair<const char*, const char*> settings[] = {
            {"tune_on", "1"}, {"key", "A"},   {"scale", "Major"}, {"high_on", "1"},
            {"low_on", "1"},  {"vb_on", "1"}, {"space_on", "1"},  {"choir_on", liveChoir ? "1" : "0"},
        };
        for (const auto& [id, value] : settings)
        {
            auto* param = testsig::findParameter (*p, id);
            EXPECT_NE (param, nullptr) << id;
            juce::String error;
            if (param != nullptr) EXPECT_TRUE (testsig::setPlainValue (*param, value, error)) << id << ": " << error;
        }
        return testsig::componentState (*p);
    }

    std::unique_ptr<juce::AudioPluginInstance> ready (const Pattern& c, const juce::MemoryBlock& state,
                                                      ExportClock& clock)
    {
        auto p = load (tavine(), rate, c.maxBlock);
        if (p == nullptr) return nullptr;
        p->setPlayHead (&clock);
        p->setNonRealtime (c.offline);
        if (!c.stateAfterPrepare) testsig::setComponentState (*p, state);
        testsig::prepare (*p, rate, c.maxBlock);
        if (c.prepareTwice)
        {
            p->releaseResources();
            testsig::prepare (*p, rate, c.maxBlock);
        }
        if (c.stateAfterPrepare) testsig::setComponentState (*p, state);
        return p;
    }

    // The left output over `mono`, every instance fed the same input in the same block.
    std::vector<float> render (const Pattern& c, const juce::MemoryBlock& state, const std::vector<float>& mono)
    {
        ExportClock clock;
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> others;
        for (int k = 0; k < c.otherInstances; ++k)
            others.push_back (ready (c, state, clock));
        auto plugin = ready (c, state, clock);
        if (plugin == nullptr) return {};
        latency = plugin->getLatencySamples();

        juce::AudioBuffer<float> buf (2, c.maxBlock);
        juce::MidiBuffer midi;
        std::vector<float> out (mono.size(), 0.0f);
        std::vector<juce::AudioPluginInstance*> order;
        for (auto& o : others)
            if (o != nullptr) order.push_back (o.get());
        order.push_back (plugin.get()); // the one measured is called last
        size_t next = 0;
        for (size_t pos = 0; pos < mono.size();)
        {
            const int n = (int)std::min<size_t> ((size_t)c.blocks[next++ % c.blocks.size()], mono.size() - pos);
            for (auto* p : order)
            {
                buf.setSize (2, n, false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    buf.copyFrom (ch, 0, mono.data() + pos, n);
                midi.clear();
                p->processBlock (buf, midi);
            }
            std::copy (buf.getReadPointer (0), buf.getReadPointer (0) + n, out.begin() + (std::ptrdiff_t)pos);
            clock.sample += n;
            pos += (size_t)n;
        }
        return out;
    }

    int latency = 0;
};

double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double)x[i] * x[i];
    return 10.0 * std::log10 (s / (double)std::max<size_t> (1, to - from) + 1e-20);
}

// Whole level within `wholeDb`, and every half second within `stepDb`, so a stretch of silence
// or a jump in level shows.
void expectSameLevels (const std::vector<float>& ref, const std::vector<float>& out, double wholeDb, double stepDb)
{
    EXPECT_NEAR (rmsDb (out, 0, out.size()), rmsDb (ref, 0, ref.size()), wholeDb);
    const size_t step = (size_t)(0.5 * rate);
    for (size_t from = 0; from + step <= out.size(); from += step)
    {
        const double a = rmsDb (ref, from, from + step), b = rmsDb (out, from, from + step);
        if (a < -60.0 && b < -60.0) continue;
        EXPECT_NEAR (b, a, stepDb) << "at " << (double)from / rate << " s";
    }
}

TEST_F (TavineHostPatterns, SameInputAndStateGiveTheSameOutputHoweverTheHostCalls)
{
    testsig::VoiceOptions o;
    o.sampleRate = rate;
    o.notes = testsig::defaultPhrase();
    const auto voice = testsig::sungVoice (o).audio;
    const auto state = sessionState();
    ASSERT_GT (state.getSize(), 0u);

    const Pattern reference{"realtime, 512", {512}};
    const auto ref = render (reference, state, voice);
    ASSERT_EQ (ref.size(), voice.size());
    const int refLatency = latency;
    ASSERT_GT (rmsDb (ref, 0, ref.size()), -40.0) << "the reference sings";

    const Pattern patterns[] = {
        {"offline, 512", {512}, 512, true},
        {"prepared twice", {512}, 512, true, true},
        {"state after prepare", {512}, 512, true, false, true},
        {"two more instances", {512}, 512, true, false, false, 2},
    };
    for (const auto& c : patterns)
    {
        SCOPED_TRACE (c.name);
        const auto out = render (c, state, voice);
        ASSERT_EQ (out.size(), voice.size());
        EXPECT_EQ (latency, refLatency);
        expectSameLevels (ref, out, 0.5, 1.5);
    }
}

// An export in single samples, odd lengths or a mix of lengths sounds as one in 512-sample
// blocks, with the live choir off (measured within 0.21 dB per half second) and on: the choir
// decides on its own grid of samples, not once per host block.
TEST_F (TavineHostPatterns, TheBlockLengthDoesNotMatter)
{
    testsig::VoiceOptions o;
    o.sampleRate = rate;
    o.notes = testsig::defaultPhrase();
    const auto voice = testsig::sungVoice (o).audio;

    const Pattern patterns[] = {
        {"offline, single samples", {1}, 512, true},
        {"offline, 37", {37}, 512, true},
        {"offline, 64", {64}, 512, true},
        {"offline, mixed lengths", {512, 37, 1, 128, 333}, 512, true},
    };
    for (const bool liveChoir : {false, true})
    {
        SCOPED_TRACE (liveChoir ? "live choir on" : "live choir off");
        const auto state = sessionState (liveChoir);
        ASSERT_GT (state.getSize(), 0u);
        const auto ref = render ({"realtime, 512", {512}}, state, voice);
        ASSERT_EQ (ref.size(), voice.size());
        ASSERT_GT (rmsDb (ref, 0, ref.size()), -40.0) << "the reference sings";
        for (const auto& c : patterns)
        {
            SCOPED_TRACE (c.name);
            const auto out = render (c, state, voice);
            ASSERT_EQ (out.size(), voice.size());
            expectSameLevels (ref, out, 0.2, 0.5);
        }
    }
}
} // namespace tavine_host_patterns_test
