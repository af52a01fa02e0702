// Capture hand-over: the finished capture pass becomes the take, or is spliced into the placed
// take where it really differs from it (punch-in). Take worker.
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "foundation/spin_lock.h"
#include "vocal/take/take_texts.h"

namespace trobe
{
namespace
{
const char* const kNothingChanged = taketext::nothingChanged;

// KAVRO_PUNCH_DEBUG, read each time a punch-in runs.
bool punchDebug()
{
    const char* v = std::getenv ("KAVRO_PUNCH_DEBUG");
    return v != nullptr && *v != 0;
}
} // namespace

std::vector<TakeEdits::Span> TakeTuner::punchIslands (const float* pass, std::int64_t a, std::int64_t b,
                                                      const std::vector<float>& old, std::int64_t oldStart,
                                                      double sampleRate, double* worstError, double* worstAt)
{
    const auto s1 = oldStart + (std::int64_t)old.size();
    const auto block = std::max<std::int64_t> (1, (std::int64_t) (0.01 * sampleRate));
    const auto gap = (std::int64_t) (0.3 * sampleRate);
    const auto oldAt = [&] (std::int64_t i)
    { return oldStart <= i && i < s1 ? (double)old[(size_t)(i - oldStart)] : 0.0; };

    std::vector<TakeEdits::Span> islands;
    double worst = -1.0;
    std::int64_t at = a;
    for (auto x = a; x < b; x += block)
    {
        const auto e = std::min (x + block, b);
        double en = 0.0, eo = 0.0, d = 0.0;
        for (auto i = x; i < e; ++i)
        {
            const double n = pass[(size_t)i], o = oldAt (i);
            en += n * n;
            eo += o * o;
            d += (n - o) * (n - o);
        }
        const double energy = std::max (en, eo);
        if (const double err = d / (energy + 1e-20); err > worst)
        {
            worst = err;
            at = x;
        }
        // A block differs when it holds sound and the difference is within 20 dB of it.
        if (!(energy / (double)(e - x) > 1e-7 && d > 0.01 * energy)) continue;
        if (islands.empty() || x - islands.back().end >= gap)
            islands.push_back ({x, e});
        else
            islands.back().end = e;
    }
    if (worstError != nullptr) *worstError = std::max (worst, 0.0);
    if (worstAt != nullptr) *worstAt = (double)at;
    return islands;
}

double TakeTuner::widenIslands (std::vector<TakeEdits::Span>& islands, double sampleRate)
{
    const auto widen = (std::int64_t) (0.05 * sampleRate);
    double seconds = 0.0;
    for (auto& island : islands)
    {
        island.start = std::max<std::int64_t> (0, island.start - widen);
        island.end += widen;
        seconds += (double)(island.end - island.start) / sampleRate;
    }
    return seconds;
}

void TakeTuner::finishCapture()
{
    setStatus (2, taketext::analysingTake);
    replacedSpans.clear();
    const bool replaces = captureReplacesTake.exchange (false, std::memory_order_acq_rel);

    const auto* c = captureBuffer();
    const std::int64_t C = c != nullptr ? c->length : 0;
    float* capture = c != nullptr ? c->data.get() : nullptr;
    // The buffer is held while the pass is compared, spliced and copied out: a host that plays
    // again meanwhile has its capture kept for afterwards.
    std::optional<CaptureHold> hold;
    if (capture != nullptr) hold.emplace (*this, 0, C);
    const double fs = sampleRate();
    const auto old = analysedTake();
    const auto validSpan = [this]
    {
        const auto f = capturedFirst.load (std::memory_order_acquire);
        return f >= 0 && f < capturedEnd.load (std::memory_order_acquire);
    };

    if (replaces && captureOwnsTimeline && old != nullptr && !old->samples.empty() && capture != nullptr && validSpan())
    {
        // The old take is held for the whole comparison (punchSource): a build elsewhere cannot
        // free it, and it is only read within its own length.
        const auto& before = old->samples;
        const std::int64_t s0 = old->start, s1 = s0 + (std::int64_t)before.size();
        relocateSuggested.store (false, std::memory_order_release);
        const auto first = capturedFirst.load (std::memory_order_acquire);
        const auto end = capturedEnd.load (std::memory_order_acquire);
        const auto a = std::clamp<std::int64_t> (first, 0, C), b = std::clamp<std::int64_t> (end, 0, C);

        double worst = 0.0, worstAt = 0.0;
        auto islands = punchIslands (capture, a, b, before, s0, fs, &worst, &worstAt);
        if (punchDebug())
            std::fprintf (stderr, "punch : passe %.2f-%.2f s, ancienne %.2f-%.2f s, ecart max %.3g a %.2f s, iles %d\n",
                          (double)a / fs, (double)b / fs, (double)s0 / fs, (double)s1 / fs, worst, worstAt / fs,
                          (int)islands.size());

        if (islands.empty())
        {
            // The pass sang the take again: the take and every edit stay.
            capturedFirst.store (s0, std::memory_order_release);
            capturedEnd.store (s1, std::memory_order_release);
            setStatus (4, kNothingChanged);
            return;
        }

        const double replacedSeconds = widenIslands (islands, fs);
        replacedSpans = islands;

        // The old take goes back everywhere around the pass.
        for (auto i = std::max<std::int64_t> (s0, 0), stop = std::min (s1, C); i < stop; ++i)
            if (i < a || i >= b) capture[(size_t)i] = before[(size_t)(i - s0)];
        // Between the pass and the old take nothing was sung in either: silence there, not
        // what an older pass or a deleted take left in the buffer.
        const auto takeFrom = std::clamp<std::int64_t> (s0, 0, C), takeTo = std::clamp<std::int64_t> (s1, 0, C);
        if (b < takeFrom) std::fill (capture + b, capture + takeFrom, 0.0f);
        if (takeTo < a) std::fill (capture + takeTo, capture + a, 0.0f);
        const auto placed = std::max<std::int64_t> (s0, 0);
        capturedFirst.store (first < 0 ? placed : std::min (first, placed), std::memory_order_release);
        capturedEnd.store (std::max (end, std::min (s1, C)), std::memory_order_release);
        setStatus (taketext::punchIn (replacedSeconds));
    }
    else if (relocateSuggested.exchange (false, std::memory_order_acq_rel))
    {
        // The player heard the voice somewhere else: only what it heard becomes the take.
        const auto heard = heardFirst.load (std::memory_order_acquire),
                   heardTo = heardEnd.load (std::memory_order_acquire);
        if (heard >= 0 && heard < heardTo && capture != nullptr)
        {
            const auto f = std::clamp<std::int64_t> (heard, 0, C), g = std::clamp<std::int64_t> (heardTo, 0, C);
            const auto first = capturedFirst.load (std::memory_order_acquire);
            const auto end = std::min (capturedEnd.load (std::memory_order_acquire), C);
            if (first >= 0 && first < f) std::fill (capture + first, capture + f, 0.0f);
            if (g < end) std::fill (capture + g, capture + end, 0.0f);
            capturedFirst.store (f, std::memory_order_release);
            capturedEnd.store (g, std::memory_order_release);
            SpinGuard guard (publishLock);
            take = nullptr;
        }
    }

    const auto first = capturedFirst.load (std::memory_order_acquire);
    const auto end = capturedEnd.load (std::memory_order_acquire);
    if (capture != nullptr && first >= 0 && first < end && end <= C)
    {
        std::vector<float> span (capture + first, capture + end);
        hold.reset();
        const bool owned = captureOwnsTimeline;
        captureOwnsTimeline = true;
        importAligning.store (false, std::memory_order_release);
        if (!owned)
        {
            // An imported file that never lined up is replaced by the capture.
            SpinGuard guard (publishLock);
            take = nullptr;
        }
        buildTake (std::move (span), first);
        return;
    }
    setStatus (analysedTake() != nullptr ? 4 : 0, taketext::nothingCaptured);
}

void TakeTuner::carryEdits (std::int64_t newStart, const Take* oldTake, bool sameRateRecapture)
{
    const juce::ScopedLock sl (edits.editLock);
    if (captureOwnsTimeline)
    {
        if (sameRateRecapture && oldTake != nullptr)
            if (auto lists = edits.snapshot(); lists.editsBase < 0)
            {
                lists.editsBase = oldTake->start;
                edits.restore (lists);
            }
        // Frame edits and effect blocks follow the take's new start; zones, keeps and
        // adjustments sit on the host timeline and stay.
        edits.rebaseEdits (newStart, true);
        edits.dropEditsIn (replacedSpans);
        replacedSpans.clear();
        return;
    }
    TakeEdits::Lists none;
    none.fxVersion = edits.snapshot().fxVersion + 1;
    edits.restore (none);
}
} // namespace trobe
