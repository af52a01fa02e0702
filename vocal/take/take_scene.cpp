// The choir-scene pass of the take tuner: the recorded choir of the "Choir" role split into
// voice stems after the render has been published. Take worker.
#include "vocal/take/take_scene.h"

#include <cstring>

#include "foundation/spin_lock.h"
#include "vocal/engine/choir_scene.h"

namespace trobe
{
namespace cscene
{
float stemSample (const TakeTuner::Render& render, int voice, std::int64_t index) noexcept
{
    return render.stems != nullptr ? render.stems->sample (voice, index) : 0.0f;
}

std::uint64_t sceneKey (const std::vector<float>& lead, std::int64_t takeStart, double sampleRate) noexcept
{
    std::uint64_t h = 0x14650fb0739d0383ull;
    auto mix = [&h] (std::uint64_t v)
    {
        h ^= v;
        h *= 0x100000001b3ull;
    };
    mix ((std::uint64_t)lead.size());
    mix ((std::uint64_t)takeStart);
    mix ((std::uint64_t) (std::int64_t) (std::int32_t)sampleRate);
    for (size_t i = 0; i < lead.size(); i += 61)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &lead[i], sizeof bits);
        mix ((std::uint64_t) (std::int64_t) (std::int32_t)bits);
    }
    return h;
}
} // namespace cscene

std::shared_ptr<const cscene::Info> TakeTuner::choirScene() const
{
    SpinGuard g (publishLock);
    return sceneInfo;
}

bool TakeTuner::attachSceneStems (Render& render, bool choirRole)
{
    if (!choirRole)
    {
        stemsCache.reset();
        stemsHash = 0;
        SpinGuard g (publishLock);
        sceneInfo.reset();
        return false;
    }
    const auto key = cscene::sceneKey (render.lead, render.takeStart, sampleRate());
    if (stemsCache != nullptr && stemsHash == key)
    {
        render.stems = stemsCache;
        return false;
    }
    return true;
}

void TakeTuner::runScenePass()
{
    const auto source = publishedRender();
    if (source == nullptr || source->lead.empty()) return;
    const double fs = sampleRate();
    auto stems = std::make_shared<cscene::Stems>();
    auto info = std::make_shared<cscene::Info>();
    sceneProgress.store (0.0f, std::memory_order_relaxed);
    const bool done = cscene::separate (
        source->lead, fs, *stems, *info,
        [this]
        {
            return closing() || fullRenderRequest.load (std::memory_order_acquire);
        },
        [this] (float p) { sceneProgress.store (p, std::memory_order_relaxed); });
    sceneProgress.store (-1.0f, std::memory_order_relaxed);
    if (!done) return;

    stemsCache = stems;
    stemsHash = cscene::sceneKey (source->lead, source->takeStart, fs);
    // The newest render may have moved on meanwhile: the stems go onto the latest one.
    const auto latest = publishedRender();
    if (latest == nullptr || cscene::sceneKey (latest->lead, latest->takeStart, fs) != stemsHash) return;
    auto copy = latest->checkedCopy();
    copy->stems = stems;
    copy->linkViews();
    if (lastRender.lock() == latest) lastRender = copy; // the next render starts from the copy
    {
        SpinGuard g (publishLock);
        copy->id = ++renderCounter;
    }
    {
        // The take was deleted while the pass ran: neither it nor its report comes back.
        const juce::ScopedLock sl (idLock);
        if (switchRequest == clearRequest) return;
    }
    publishRender (copy, nullptr);
    SpinGuard g (publishLock);
    if (published == copy) sceneInfo = std::move (info);
}
} // namespace trobe
