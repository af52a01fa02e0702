#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// The process-wide DSP health test. Each normal processor holds the shared instance for its
// life; the last holder destroys it. Message thread, except the atomics.
class TavineSelfCheck
{
public:
    // The process's one self-check, created on first use.
    static std::shared_ptr<TavineSelfCheck> shared();
    // How many processes-wide instances exist (0 or 1).
    static int liveCount() noexcept { return live.load (std::memory_order_relaxed); }

    TavineSelfCheck();
    ~TavineSelfCheck();

    // The result texts, empty when all is well; read both under resultLock.
    static juce::CriticalSection resultLock;
    static juce::String resultTextFr, resultTextEn;
    // CPU figure measured by the check (percent), -1 until measured.
    static std::atomic<float> measuredCpu;

private:
    static std::atomic<int> live;

    JUCE_DECLARE_NON_COPYABLE (TavineSelfCheck)
};
