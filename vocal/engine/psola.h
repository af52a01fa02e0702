#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "vocal/engine/psola_analysis.h"
#include "vocal/engine/take_cancel.h"

// Pitch-synchronous overlap-add over a whole take: one analysis per take (period per sample,
// voiced segments with pitch marks), then any number of shifted renders. Take worker only; both
// check this thread's abort slot (take_cancel.h) and throw Cancelled when it is set.
namespace trobe::psola
{
// What the unvoiced formant pass gets besides the analysis, the samples and the mask.
struct UnvoicedContext
{
    bool hasCurve = false;
    double shiftSemitones = 0.0;               // constant formant shift
    double frameSamples = 441.0;               // samples per 10-ms frame
    const std::vector<float>* curve = nullptr; // per-frame formant curve (semitones)
};

// The formant shift of unvoiced stretches (mask byte 1 where it applies): returns a vector of the
// samples' length. Supplied by the caller; an empty function leaves those stretches alone.
using UnvoicedShift = std::function<std::vector<float> (const Analysis&, const std::vector<float>& samples,
                                                        const std::vector<std::uint8_t>& mask, const UnvoicedContext&)>;

// Moves the spectral envelope of the masked (unvoiced) stretches by the context's formant shift:
// cepstrally smoothed envelopes of Hann-windowed STFT frames (1024 points, 2048 above 60 kHz, hop
// a quarter), each bin's log-magnitude change limited to +-2.77. Frames without a masked sample,
// with a shift within 0.01 semitone or near silence pass unchanged. Returns the input's length.
// Checks this thread's abort slot every 256 frames.
std::vector<float> warpUnvoicedFormants (const Analysis& analysis, const std::vector<float>& input,
                                         const std::vector<std::uint8_t>& mask, const UnvoicedContext& context);

// Fills `out` from the samples and their f0 track (Hz per 10-ms frame, <= 0 unvoiced).
void analyse (Analysis& out, const std::vector<float>& samples, double sampleRate, const std::vector<float>& f0);

// Appends the pitch marks of `segment` (start and end set): the low-passed peak of the first
// period, then each next mark where the waveform best matches the last period.
void placeMarks (const Analysis& analysis, const std::vector<float>& samples, const std::vector<float>& lowPassed,
                 Segment& segment);

// What a partial render (rerender) needs of the full render it continues: whether the formant pass
// changed the base the segments blend with, and then that base within 12 ms of each segment's ends.
struct EdgeSamples
{
    bool valid = false;         // made by a render with a shift curve
    bool warped = false;        // the unvoiced formant pass ran
    size_t shiftFrames = 0;     // frames of that render's shift curve
    std::vector<float> samples; // warped only: per segment, its blend spans at both ends
};

// Shift curve and formant curve: semitones per 10-ms frame, read with linear interpolation.
// Segments whose largest shift stays below `minShift` (and without a formant shift) keep their
// input samples; the gain applies to everything no segment replaces. `edges`, when given, gets
// what a later rerender needs.
std::vector<float> render (const Analysis& analysis, const std::vector<float>& samples,
                           const std::vector<double>& shift, double minShift, double formantShift, float gain,
                           const std::vector<float>* formantCurve = nullptr, bool unvoicedPass = false,
                           const UnvoicedShift& unvoiced = {}, EdgeSamples* edges = nullptr);

// Segments each segment's output depends on: one byte per segment, 1 when a changed frame of the
// curves (one byte per frame) or a changed sample range [first, end) of the samples reaches it.
std::vector<std::uint8_t> segmentsTouching (const Analysis& analysis, const std::vector<std::uint8_t>& changedFrames,
                                            const std::vector<std::pair<std::int64_t, std::int64_t>>& changedSamples);

// The render with these inputs, made from `previous` (a render of the same analysis with the same
// gain, formant shift, unvoiced pass and samples outside the redone segments, whose edges are
// `edges`) by laying again only the segments `redo` marks, and outside every segment taking the
// gained samples over `changedSamples` (unwarped only): equal to a full render sample for sample. Empty when it cannot be made that way (another take, a warped base under a segment that
// now keeps its samples): render in full then.
std::vector<float> rerender (const Analysis& analysis, const std::vector<float>& samples,
                             const std::vector<double>& shift, double minShift, double formantShift, float gain,
                             const std::vector<float>* formantCurve, const std::vector<float>& previous,
                             const std::vector<std::uint8_t>& redo, const EdgeSamples& edges,
                             const std::vector<std::pair<std::int64_t, std::int64_t>>& changedSamples = {});

// A curve of one value per 10-ms frame read at sample s (linear between frames, the last frame
// held).
template <typename T> double curveAt (const std::vector<T>& c, double framesPerSample, std::int64_t s) noexcept
{
    const double t = (double)s * framesPerSample;
    auto i = (std::int64_t)t;
    const auto last = (std::int64_t)c.size() - 1;
    if (i > last) i = last;
    if (i + 1 <= last)
    {
        const double fr = t - (double)i;
        return (double)c[(size_t)i] * (1.0 - fr) + (double)c[(size_t)i + 1] * fr;
    }
    return (double)c[(size_t)i];
}
} // namespace trobe::psola
