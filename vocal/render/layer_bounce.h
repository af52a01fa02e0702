#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class VoixProcessor;

// Renders layers of the owner's take to WAV files on its thread "Kavro Tavine bounce".
// Owned by a normal processor; message thread. Until render jobs exist no thread runs.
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
