/*
 * Lets a render redo just the parts of a take whose inputs changed. Curves are compared frame by
 * frame into a change mask; from that mask and the changed sample spans, layLayer picks the
 * segments to lay again over the previous layer, or renders the whole layer when the two calls
 * cannot be compared. workChanges gives such sample spans for two level curves of the kind
 * noteLevelCurve builds and applyLevelCurve applies. Large buffers are recycled through a small
 * store held per thread, which has to be emptied on that thread before it ends.
 */
#include "vocal/take/render_reuse.h"

#include "vocal/engine/psola_partial.h"
#include "vocal/engine/take_cancel.h"
#include "foundation/buffer_releaser.h"
#include "vocal/take/render_spares.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace trobe
{
namespace
{
// Compares bytes, so 0.0 and -0.0 differ, while two NaNs count as equal whatever their bits.
template <typename T> bool differs (T a, T b) noexcept
{
    return std::memcmp (&a, &b, sizeof (T)) != 0 && !(std::isnan (a) && std::isnan (b));
}

// Adds marks to the mask and never clears any, so several curves can be gathered into one. Curves
// of unequal length give false and leave the mask as it was.
template <typename T>
bool diffCurves (const std::vector<T>& a, const std::vector<T>& b, std::vector<std::uint8_t>& changed)
{
    if (a.size() != b.size()) return false;
    if (changed.size() < a.size()) changed.resize (a.size(), 0);
    for (size_t f = 0; f < a.size(); ++f)
        if (differs (a[f], b[f])) changed[f] = 1;
    return true;
}

// The unvoiced formant pass runs for these settings (as psola::render decides it).
bool warps (const PsolaCall& c)
{
    if (!c.unvoicedPass || !c.unvoiced) return false;
    if (std::abs (c.formantShift) > 0.01) return true;
    // The curve adds to the fixed shift, and one frame is enough: a shift of 0 with a single value
    // of 0.02 turns the pass on.
    if (c.formantCurve != nullptr)
        for (const float v : *c.formantCurve)
            if (std::abs (c.formantShift + v) > 0.01) return true;
    return false;
}
} // namespace

bool changedFrames (const std::vector<double>& a, const std::vector<double>& b, std::vector<std::uint8_t>& changed)
{
    return diffCurves (a, b, changed);
}

bool changedFrames (const std::vector<float>& a, const std::vector<float>& b, std::vector<std::uint8_t>& changed)
{
    return diffCurves (a, b, changed);
}

// On return, a null `rewritten` means the whole layer is new; otherwise it lists the spans that
// may differ from `previous`. The memo describes the call that filled it, so `previous` must be
// the layer laid by that same call.
std::vector<float> layLayer (LaidLayer& memo, const std::vector<float>* previous, const PsolaCall& c,
                             const SampleSpans* samplesChanged, std::unique_ptr<SampleSpans>& rewritten)
{
    static const std::vector<float> noCurve;
    const auto& curve = c.formantCurve != nullptr ? *c.formantCurve : noCurve;
    const auto n = c.samples.size();
    const bool warped = warps (c);
    // The settings are compared exactly: the slightest change, or a NaN, leads to a full render.
    const bool sameSettings = memo.valid && previous != nullptr && previous->size() == n && samplesChanged != nullptr &&
                              memo.minShift == c.minShift && memo.formantShift == c.formantShift &&
                              memo.gain == c.gain && memo.unvoicedPass == c.unvoicedPass && memo.edges.valid &&
                              memo.edges.warped == warped && memo.edges.shiftFrames == c.shift.size() &&
                              !c.shift.empty();
    memo.valid = false; // until this call ends: a cancelled one leaves nothing to continue from
    std::vector<float> out;
    const tune::ReleaseOnUnwind keep (out);
    if (sameSettings)
    {
        std::vector<std::uint8_t> frames (c.shift.size(), 0);
        bool comparable = changedFrames (memo.shift, c.shift, frames);
        if (comparable && (!memo.formantCurve.empty() || !curve.empty()))
        {
            // A missing curve reads as zeros.
            const auto& a = memo.formantCurve.empty() ? std::vector<float> (curve.size(), 0.0f) : memo.formantCurve;
            const auto& b = curve.empty() ? std::vector<float> (a.size(), 0.0f) : curve;
            comparable = changedFrames (a, b, frames);
            // Under the formant pass its samples are the base: they must not have moved.
            if (warped && std::find (frames.begin(), frames.end(), 1) != frames.end() && a != b) comparable = false;
        }
        // With the formant pass on, changed samples rule out a partial redo.
        if (warped && !samplesChanged->empty()) comparable = false;
        if (comparable)
        {
            const auto redo = psola::segmentsTouching (c.analysis, frames, *samplesChanged);
            auto buffer = spareBuffer (n);
            const tune::ReleaseOnUnwind keepBuffer (buffer);
            // A refused redo leaves `out` empty, which the size test below reads as failure; the
            // buffer goes back to the store.
            if (psola::rerenderInto (buffer, c.analysis, c.samples, c.shift, c.minShift, c.formantShift, c.gain,
                                     c.formantCurve, *previous, redo, memo.edges, *samplesChanged))
                out = std::move (buffer);
            else
                keepSpareBuffer (std::move (buffer));
            if (out.size() == n)
            {
                // The changed samples come first, then the full extent of each redone segment, so
                // the list is neither sorted nor free of overlaps.
                auto spans = std::make_unique<SampleSpans> (*samplesChanged);
                int laid = 0;
                for (size_t k = 0; k < redo.size(); ++k)
                    if (redo[k] != 0)
                    {
                        spans->push_back ({c.analysis.segments[k].start, c.analysis.segments[k].end});
                        ++laid;
                    }
                rewritten = std::move (spans);
                memo.segmentsLaid = laid;
            }
        }
    }
    // For an empty take the sizes already match, so the second test is what still sends a first
    // call through the full render.
    if (out.size() != n || !sameSettings)
    {
        out = psola::render (c.analysis, c.samples, c.shift, c.minShift, c.formantShift, c.gain, c.formantCurve,
                             c.unvoicedPass, c.unvoiced, &memo.edges);
        rewritten.reset();
        // -1 marks a full render, as against a count of 0 or more for a partial one.
        memo.segmentsLaid = -1;
    }
    memo.minShift = c.minShift;
    memo.formantShift = c.formantShift;
    memo.gain = c.gain;
    memo.unvoicedPass = c.unvoicedPass;
    memo.shift = c.shift;
    memo.formantCurve = curve;
    memo.valid = true;
    return out;
}

std::vector<float> noteLevelCurve (const std::vector<tune::Note>& notes, const std::vector<TakeEdits::NoteFx>& noteFx,
                                   size_t frames)
{
    const int F = (int)frames;
    std::vector<float> curve ((size_t)std::max (F, 1), 0.0f);
    bool written = false;
    for (const auto& e : noteFx)
    {
        const float level = e.edit.amount5;
        // Written as a negation so that a NaN level is skipped too.
        if (!(std::abs (level) >= 0.05f)) continue;
        const auto note = std::find_if (notes.begin(), notes.end(),
                                        [&] (const tune::Note& x) { return x.first <= e.frame && e.frame <= x.last; });
        if (note == notes.end()) continue;
        // A note's own frames overwrite whatever is there, including the margin of a note handled
        // earlier.
        for (int f = std::max (note->first, 0); f <= std::min (note->last, F - 1); ++f)
            curve[(size_t)f] = level;
        // Margins fill only frames still at 0, so a neighbour's level stays. A note on frames 10
        // to 20 also gets 7 to 9 and 21 to 22.
        for (int f = std::max (0, note->first - 3); f < note->first && f < F; ++f)
            if (curve[(size_t)f] == 0.0f) curve[(size_t)f] = level;
        for (int f = note->last + 1; f <= std::min (note->last + 2, F - 1); ++f)
            if (f >= 0 && curve[(size_t)f] == 0.0f) curve[(size_t)f] = level;
        written = true;
    }
    // An empty curve means no level change.
    if (!written || F < 2) return {};
    return curve;
}

void applyLevelCurve (std::vector<float>& work, const std::vector<float>& curve, double fs)
{
    const int F = (int)curve.size();
    if (F < 2) return;
    const double perFrame = 0.01 * fs;
    for (size_t i = 0; i < work.size(); ++i)
    {
        // Frame values sit at frame centres. At 44100 Hz a frame is 441 samples, so sample 882
        // gives x = 1.5, halfway between frames 1 and 2: levels of 0 and 6 dB make 3 dB, a gain of
        // about 1.41.
        const double x = std::max (0.0, (double)i / perFrame - 0.5);
        // Past the last centre both indices stop at F - 1, which holds the final level to the end.
        const int a = std::min ((int)x, F - 1), b = std::min ((int)x + 1, F - 1);
        const double v = curve[(size_t)a] + (x - std::floor (x)) * (curve[(size_t)b] - curve[(size_t)a]);
        if (v != 0.0) work[i] *= (float)std::pow (10.0, v / 20.0);
    }
}

namespace
{
// The take worker's kept buffers, made at its first keep and given back before it ends. A plain
// pointer: a thread_local with a destructor runs it as the thread exits, unseen by the thread
// checker and keeping a plug-in's library loaded until then.
thread_local std::vector<std::vector<float>>* spares = nullptr;
constexpr size_t kSpares = 3;
constexpr size_t kSmallest = 1u << 16; // below this a fresh buffer is cheap
} // namespace

// Hands over ownership, or returns an empty vector when none is large enough. Only the capacity is
// assured: size and contents are left from the last use.
std::vector<float> spareBuffer (size_t n)
{
    if (spares == nullptr) return {};
    auto& kept = *spares;
    // The smallest one that holds n; the others stay.
    size_t best = kept.size();
    for (size_t k = 0; k < kept.size(); ++k)
        if (kept[k].capacity() >= n && (best == kept.size() || kept[k].capacity() < kept[best].capacity())) best = k;
    if (best == kept.size()) return {};
    auto out = std::move (kept[best]);
    kept.erase (kept.begin() + (std::ptrdiff_t)best);
    return out;
}

void keepSpareBuffer (std::vector<float>&& buffer)
{
    // Only the take worker (the thread with an abort slot) keeps them: it gives them back as it ends.
    if (buffer.capacity() < kSmallest || tune::abortSlot() == nullptr) return;
    if (spares == nullptr) spares = new std::vector<std::vector<float>>();
    auto& kept = *spares;
    if (kept.size() >= kSpares)
    {
        // The smallest goes.
        auto smallest = std::min_element (kept.begin(), kept.end(),
                                          [] (const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        // With 100k, 200k and 300k kept, a 150k buffer replaces the 100k one, while a 90k buffer
        // is not taken and stays with the caller.
        if (smallest->capacity() >= buffer.capacity()) return;
        *smallest = std::move (buffer);
        return;
    }
    kept.push_back (std::move (buffer));
}

void releaseSpareBuffers()
{
    if (spares == nullptr) return;
    // The pointer is cleared first, so a later keep on this thread starts a new store.
    std::unique_ptr<std::vector<std::vector<float>>> kept (std::exchange (spares, nullptr));
    if (!kept->empty()) BufferReleaser::shared().releaseValue (std::move (*kept));
}

SampleSpans RenderReuse::workChanges (const std::vector<float>& newLevels) const
{
    SampleSpans out;
    if (levels.empty() && newLevels.empty()) return out;
    const size_t F = std::max (levels.size(), newLevels.size());
    const auto at = [] (const std::vector<float>& c, size_t f) { return f < c.size() ? c[f] : 0.0f; };
    // Has to be the same frame length as in applyLevelCurve, or the spans miss the samples it
    // alters.
    const double perFrame = 0.01 * sampleRate;
    const auto n = (std::int64_t)samples;
    // Sample i reads frames floor(i / perFrame - 0.5) and the next; the last frame holds to the end.
    for (size_t f = 0; f < F;)
    {
        if (at (levels, f) == at (newLevels, f))
        {
            ++f;
            continue;
        }
        size_t g = f;
        while (g < F && !(at (levels, g) == at (newLevels, g)))
            ++g;
        // Changed frames f to g - 1 become one span, widened to cover the interpolation. At 44100
        // Hz, frame 10 alone affects samples 4190 to 5071 and gives the span 4188 to 5514.
        const auto a = std::max<std::int64_t> (0, (std::int64_t)std::floor (((double)f - 0.5) * perFrame) - 1);
        auto b = std::min<std::int64_t> (n, (std::int64_t)std::ceil (((double)g + 1.5) * perFrame) + 1);
        // The last frame's level is held, so a change there reaches the end of the take.
        if (g >= F) b = n;
        out.push_back ({a, b});
        // Frame g is already known to be equal. Spans of runs close together can overlap.
        f = g + 1;
    }
    return out;
}
} // namespace trobe
