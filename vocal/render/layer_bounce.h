#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class VoixProcessor;

// The owner's layer bounce, owned by a normal processor; message thread. Its jobs (layers of
// the take to WAV files on the thread "Kavro Tavine bounce") are not built: no thread is
// started and nothing is written.
class LayerBounce : private juce::Thread
{
public:
    explicit LayerBounce (VoixProcessor& owner);
    // Asks the thread to stop and waits up to 10,000 ms.
    ~LayerBounce() override;

    bool isBusy() const noexcept { return isThreadRunning(); }
    VoixProcessor& processor() const noexcept { return owner; }

private:
    void run() override;

    VoixProcessor& owner;
    std::atomic<bool> stop { false };

    JUCE_DECLARE_NON_COPYABLE (LayerBounce)
};
