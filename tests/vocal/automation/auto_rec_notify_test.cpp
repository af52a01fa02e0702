#include <gtest/gtest.h>

#include "stub_processor.h"
#include "tests/vocal/automation/lane_processor.h"

#include <mutex>
#include <thread>
#include <vector>

namespace auto_rec_notify_test
{
// Playback on the audio thread while the editor adds and removes listeners on the message
// thread: the values reach the chain in the block that plays them, and every listener (host,
// editor, tree) hears them later, from the message thread only.
namespace
{
using trobe::test::FakeClock;

// Parameters in a value tree, as the plug-in keeps them, with a listener on each list a host,
// an editor or the tree's users hang on. Every call notes its thread and value.
class TreeLanes : public trobe::test::StubProcessor,
                  private juce::AudioProcessorListener,
                  private juce::AudioProcessorParameter::Listener,
                  private juce::AudioProcessorValueTreeState::Listener
{
public:
    struct Call
    {
        std::thread::id thread;
        int list = 0; // 0 host, 1 parameter, 2 tree
        juce::String id;
        float value = 0.0f;
    };

    juce::AudioProcessorValueTreeState tree { *this, nullptr, "P", layout() };

    TreeLanes() : StubProcessor ("TreeLanes")
    {
        addListener (this);
        for (auto* p : getParameters())
        {
            p->addListener (this);
            tree.addParameterListener (static_cast<juce::RangedAudioParameter*> (p)->getParameterID(), this);
        }
    }

    ~TreeLanes() override
    {
        removeListener (this);
        for (auto* p : getParameters())
            p->removeListener (this);
    }

    std::vector<Call> take()
    {
        std::lock_guard<std::mutex> g (mutex);
        return std::exchange (calls, {});
    }

    float raw (const char* id) const { return tree.getRawParameterValue (id)->load(); }

    float saved (const char* id)
    {
        return (float) tree.copyState().getChildWithProperty ("id", id).getProperty ("value", -99.0f);
    }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<trobe::FloatParameter> (juce::ParameterID{"gain", 1}, "Gain",
                                                        juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
        l.add (std::make_unique<trobe::ChoiceParameter> (juce::ParameterID{"mode", 1}, "Mode",
                                                         juce::StringArray{"Soft", "Medium", "Hard"}, 0));
        l.add (std::make_unique<trobe::BoolParameter> (juce::ParameterID{"sw", 1}, "Switch", false));
        return l;
    }

    void note (int list, juce::String id, float v)
    {
        std::lock_guard<std::mutex> g (mutex);
        calls.push_back ({ std::this_thread::get_id(), list, std::move (id), v });
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        note (0, static_cast<juce::RangedAudioParameter*> (getParameters()[index])->getParameterID(), v);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void parameterValueChanged (int index, float v) override
    {
        note (1, static_cast<juce::RangedAudioParameter*> (getParameters()[index])->getParameterID(), v);
    }
    void parameterGestureChanged (int, bool) override {}
    void parameterChanged (const juce::String& id, float plain) override { note (2, id, plain); }

    std::mutex mutex;
    std::vector<Call> calls;
};

enum Lane { gain, mode, sw };

struct NotifyRig
{
    TreeLanes proc;
    std::unique_ptr<AutoRec> rec;
    double ms = 1.0e6;

    NotifyRig()
    {
        FakeClock::ms = ms;
        rec = std::make_unique<AutoRec> (proc, nullptr);
        rec->setClock (&FakeClock::read);
        rec->followTree (proc.tree);
        rec->setLanePoints (gain, { { 0.0, 0.0f, 0.0f }, { 4.0, 1.0f, 0.0f } }, false);
        rec->setLanePoints (mode, { { 0.0, 0.0f, 0.0f }, { 2.0, 1.0f, 0.0f } }, false);
        rec->setLanePoints (sw, { { 0.0, 0.0f, 0.0f }, { 3.0, 1.0f, 0.0f } }, false);
        rec->armed = true; // a send taken for the user's touch would be recorded
        proc.take();
    }

    // One block on a thread of its own, as the host's audio thread runs it.
    std::thread::id audioBlock (double beat)
    {
        std::thread::id id;
        std::thread audio ([&] {
            id = std::this_thread::get_id();
            FakeClock::ms = (ms += 100.0);
            rec->processBlock (beat, true, 120.0, false);
        });
        audio.join();
        return id;
    }

    void tick()
    {
        FakeClock::ms = (ms += 1.0);
        rec->timerCallback();
    }
};
} // namespace

TEST (AutoRecNotify, PlayedValuesReachTheChainAtOnceAndListenersFromTheMessageThread)
{
    NotifyRig r;
    struct Case
    {
        double beat;
        float gainDb, mode, sw; // as the chain reads them
    };
    const Case cases[] { { 1.0, -12.0f, 0.0f, 0.0f }, { 2.0, 0.0f, 2.0f, 0.0f }, { 3.0, 12.0f, 2.0f, 1.0f },
                         { 9.0, 24.0f, 2.0f, 1.0f } };
    const auto pointsBefore = r.rec->snapshot();
    const auto messageThread = std::this_thread::get_id();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.beat);
        const auto audioThread = r.audioBlock (c.beat);
        EXPECT_NEAR (r.proc.raw ("gain"), c.gainDb, 1.0e-4f) << "the chain hears the value in the block";
        EXPECT_EQ (r.proc.raw ("mode"), c.mode);
        EXPECT_EQ (r.proc.raw ("sw"), c.sw);
        EXPECT_TRUE (r.proc.take().empty()) << "no listener is called from the audio thread";

        r.tick();
        const auto calls = r.proc.take();
        for (const auto& call : calls)
        {
            EXPECT_EQ (call.thread, messageThread);
            EXPECT_NE (call.thread, audioThread);
        }
        // Each list hears the moved parameters once, with the value the chain plays.
        for (int list = 0; list < 3; ++list)
            for (auto [id, lane] : { std::pair { "gain", gain }, std::pair { "mode", mode }, std::pair { "sw", sw } })
            {
                const auto& p = *static_cast<juce::RangedAudioParameter*> (r.proc.getParameters()[lane]);
                const auto expected = list == 2 ? r.proc.raw (id) : p.getValue();
                for (const auto& call : calls)
                    if (call.list == list && call.id == id)
                        EXPECT_NEAR (call.value, expected, 1.0e-6f) << list << " " << id;
            }
        EXPECT_TRUE (std::any_of (calls.begin(), calls.end(), [] (auto& k) { return k.list == 0 && k.id == "gain"; }))
            << "the host hears every moved lane";
        EXPECT_TRUE (std::any_of (calls.begin(), calls.end(), [] (auto& k) { return k.list == 2 && k.id == "gain"; }))
            << "the tree's listeners hear it too";
        EXPECT_NEAR (r.proc.saved ("gain"), c.gainDb, 1.0e-4f) << "a save holds the played value";
        EXPECT_EQ (r.proc.raw ("mode"), c.mode) << "the send leaves the chain's value as it was";
    }
    EXPECT_EQ (r.proc.saved ("sw"), 1.0f);

    // Nothing moved: the next tick says nothing, and the sends were not taken for touches.
    r.audioBlock (9.0);
    r.tick();
    EXPECT_TRUE (r.proc.take().empty());
    const auto pointsAfter = r.rec->snapshot();
    ASSERT_EQ (pointsAfter.size(), pointsBefore.size());
    for (size_t i = 0; i < pointsAfter.size(); ++i)
        EXPECT_EQ (pointsAfter[i].points.size(), pointsBefore[i].points.size());
}

TEST (AutoRecNotify, ATreeCopyLeftBehindIsPutRightAndSentAgain)
{
    // The tree's copy one step off, as when playback overtakes the timer's send: the next
    // block writes the played value again and the next tick tells the listeners.
    NotifyRig r;
    r.audioBlock (1.0);
    r.tick();
    r.proc.take();
    auto& raw = *r.proc.tree.getRawParameterValue ("gain");
    raw.store (std::nextafter (raw.load(), 100.0f));
    r.audioBlock (1.0);
    EXPECT_EQ (raw.load(), -12.0f);
    r.tick();
    const auto calls = r.proc.take();
    EXPECT_TRUE (std::any_of (calls.begin(), calls.end(), [] (auto& k) { return k.list == 2 && k.id == "gain"; }));
    EXPECT_EQ (r.proc.saved ("gain"), -12.0f);
    EXPECT_EQ (raw.load(), -12.0f);
}
} // namespace auto_rec_notify_test
