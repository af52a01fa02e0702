#pragma once

#include <cstdint>
#include <functional>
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

// Shift curve and formant curve: semitones per 10-ms frame, read with linear interpolation.
// Segments whose largest shift stays below `minShift` (and without a formant shift) keep their
// input samples; the gain applies to everything no segment replaces.
std::vector<float> render (const Analysis& analysis, const std::vector<float>& samples,
                           const std::vector<double>& shift, double minShift, double formantShift, float gain,
                           const std::vector<float>* formantCurve = nullptr, bool unvoicedPass = false,
                           const UnvoicedShift& unvoiced = {});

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
