#include "vocal/render/tavine_self_check.h"

#include <mutex>

juce::CriticalSection TavineSelfCheck::resultLock;
juce::String TavineSelfCheck::resultTextFr, TavineSelfCheck::resultTextEn;
std::atomic<float> TavineSelfCheck::measuredCpu { -1.0f };
std::atomic<int> TavineSelfCheck::live { 0 };

namespace
{
std::mutex sharedMutex;
std::weak_ptr<TavineSelfCheck> sharedCheck;
} // namespace

std::shared_ptr<TavineSelfCheck> TavineSelfCheck::shared()
{
    const std::lock_guard<std::mutex> lock (sharedMutex);
    auto p = sharedCheck.lock();
    if (p == nullptr)
    {
        p = std::make_shared<TavineSelfCheck>();
        sharedCheck = p;
    }
    return p;
}

TavineSelfCheck::TavineSelfCheck() { live.fetch_add (1, std::memory_order_relaxed); }

TavineSelfCheck::~TavineSelfCheck() { live.fetch_sub (1, std::memory_order_relaxed); }
