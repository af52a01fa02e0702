// A plug-in's parameter tree is built on the host's thread while, in the VST3 wrapper on
// Linux, the plug-in's own message thread already runs timers. The tree's 10-Hz timer writes
// the parameters' values into the tree; running before all of them exist, it walks the
// parameter table while it is being filled and marks what it found as written, into a tree
// that is not there yet.

#include "stub_processor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace value_tree_state_timer_test
{
namespace
{
// A parameter whose default the tree reads as it builds: once armed, the first read waits on
// the message thread for a timer started then, which runs after any timer started before it
// with a shorter interval, such as the tree's own (100 ms) had it already started.
class SlowToReadParameter : public juce::AudioParameterFloat
{
public:
    SlowToReadParameter() : juce::AudioParameterFloat (juce::ParameterID ("slow", 1), "Slow", 0.0f, 1.0f, 0.5f) {}

    float getDefaultValue() const override
    {
        if (armed.exchange (false)) probe.waitForOneTick();
        return 0.5f;
    }

    mutable std::atomic<bool> armed{false};

    struct Probe : juce::Timer
    {
        void waitForOneTick()
        {
            startTimer (300);
            ticked.wait (-1);
        }
        void timerCallback() override
        {
            stopTimer();
            ran = true;
            ticked.signal();
        }
        juce::WaitableEvent ticked;
        std::atomic<bool> ran{false};
    };
    mutable Probe probe;
};

// Runs this thread's message loop until `done` holds, or a deadline far beyond any machine's.
bool dispatchUntil (const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

TEST (ValueTreeStateTimer, ATreeBuiltOnAHostThreadHoldsEveryParameterValue)
{
    trobe::test::StubProcessor processor ("tree timer");
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("gain", 1), "Gain", 0.0f, 1.0f, 0.25f));
    auto slow = std::make_unique<SlowToReadParameter>();
    auto* slowParameter = slow.get();
    layout.add (std::move (slow));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("pan", 1), "Pan", 0.0f, 1.0f, 0.75f));
    slowParameter->armed = true;

    // This thread is the message thread; the host's thread builds the tree.
    std::unique_ptr<juce::AudioProcessorValueTreeState> tree;
    std::atomic<bool> built{false};
    std::thread host (
        [&]
        {
            tree =
                std::make_unique<juce::AudioProcessorValueTreeState> (processor, nullptr, "Tree", std::move (layout));
            built = true;
        });
    const bool finished = dispatchUntil ([&] { return built.load(); });
    host.join();
    ASSERT_TRUE (finished);
    ASSERT_TRUE (slowParameter->probe.ran) << "the message thread ran no timer while the tree was built";

    const struct
    {
        const char* id;
        float value;
    } cases[] = {{"gain", 0.25f}, {"slow", 0.5f}, {"pan", 0.75f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto child = tree->state.getChildWithProperty ("id", c.id);
        ASSERT_TRUE (child.isValid());
        ASSERT_TRUE (child.hasProperty ("value")) << "the parameter's value is missing from the tree";
        EXPECT_FLOAT_EQ (static_cast<float> (child.getProperty ("value")), c.value);
    }
}

// Once built, by either constructor, the tree's timer carries a host's parameter change into
// the tree.
TEST (ValueTreeStateTimer, AParameterChangeReachesTheTreeAfterEitherConstructor)
{
    for (const bool withLayout : {true, false})
    {
        SCOPED_TRACE (withLayout ? "layout" : "parameters added after");
        trobe::test::StubProcessor processor ("tree timer");
        std::unique_ptr<juce::AudioProcessorValueTreeState> tree;
        auto gain =
            std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("gain", 1), "Gain", 0.0f, 1.0f, 0.25f);
        auto* parameter = gain.get();
        if (withLayout)
        {
            juce::AudioProcessorValueTreeState::ParameterLayout layout;
            layout.add (std::move (gain));
            tree =
                std::make_unique<juce::AudioProcessorValueTreeState> (processor, nullptr, "Tree", std::move (layout));
        }
        else
        {
            tree = std::make_unique<juce::AudioProcessorValueTreeState> (processor, nullptr);
            tree->createAndAddParameter (std::move (gain));
            tree->state = juce::ValueTree ("Tree");
        }
        const auto child = tree->state.getChildWithProperty ("id", "gain");
        ASSERT_FLOAT_EQ (static_cast<float> (child.getProperty ("value")), 0.25f);

        parameter->setValueNotifyingHost (0.6f); // as a host's automation does
        EXPECT_TRUE (dispatchUntil (
            [&] { return std::abs (static_cast<float> (child.getProperty ("value")) - 0.6f) < 1.0e-4f; }))
            << "the tree still holds " << static_cast<float> (child.getProperty ("value"));
    }
}
} // namespace
} // namespace value_tree_state_timer_test
