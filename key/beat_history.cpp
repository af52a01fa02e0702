/*
 * Carries the beat from the audio thread to the message thread through a lock-free ring, then
 * looks for narrow low-frequency peaks in its averaged spectrum. Each pull drains chunks into a
 * mono frame buffer; every full, non-silent frame adds its power to a running sum, which is
 * searched again after at least 12 new frames. The sum is never cleared, so a result reflects
 * everything heard since the first pull.
 */
#include "key/beat_history.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
void BeatHistory::write (const float* left, const float* right, int n, std::int64_t position) noexcept
{
    // Relaxed is enough here, as only this thread stores writeIndex.
    auto w = writeIndex.load (std::memory_order_relaxed);
    for (int offset = 0; offset < n; offset += chunk)
    {
        const auto next = (w + 1) % size;
        // One slot stays empty to tell full from empty, so the ring holds at most 1023 records.
        if (next == readIndex.load (std::memory_order_acquire))
            break;
        auto& rec = records[(size_t) w];
        rec.position = position + offset;
        // A block of 1200 samples becomes records of 512, 512 and 176.
        rec.count = std::min (chunk, n - offset);
        std::copy (left + offset, left + offset + rec.count, rec.left);
        const float* r = right != nullptr ? right : left;
        std::copy (r + offset, r + offset + rec.count, rec.right);
        w = next;
        // Published only after the record is filled: the release pairs with the acquire in read(),
        // so the reader never sees a half-written chunk.
        writeIndex.store (w, std::memory_order_release);
    }
}

bool ResonanceAnalyser::pull (BeatHistory& history, double sampleRate)
{
    if (fft == nullptr)
    {
        fft = std::make_unique<juce::dsp::FFT> (fftOrder);
        buffer.assign (2 * fftSize, 0.0f);
        work.assign (2 * fftSize, 0.0f);
        power.assign (bins, 0.0);
        fill = 0;
    }

    // 256 full chunks are 131072 samples, which bounds one call to eight transforms.
    history.read (256, [this] (const BeatHistory::Record& rec)
    {
        for (int i = 0; i < rec.count; ++i)
            addSample ((rec.left[i] + rec.right[i]) * 0.5f);
    });

    if (frameCount > 11 && frameCount - framesAtLastAnalysis > 11)
    {
        framesAtLastAnalysis = frameCount;
        latest = search (power, sampleRate);
        return true;
    }
    return false;
}

void ResonanceAnalyser::addSample (float x)
{
    // A single NaN or infinity would otherwise stay in the accumulated power for good.
    buffer[(size_t) fill++] = std::isfinite (x) ? x : 0.0f;
    if (fill < fftSize)
        return;
    fill = 0;

    double ms = 0.0;
    for (int i = 0; i < fftSize; ++i)
        ms += (double) buffer[(size_t) i] * buffer[(size_t) i];
    // The threshold is an RMS of 0.001, or -60 dB; a skipped frame doesn't count towards the next
    // search either.
    if (ms / fftSize <= 1e-6)
        return; // silent frames say nothing about the beat's resonances

    for (int i = 0; i < fftSize; ++i)
        work[(size_t) i] = buffer[(size_t) i] * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / fftSize));
    // The transform works in place over twice the frame length, so the last result must be cleared
    // from the upper half.
    std::fill (work.begin() + fftSize, work.end(), 0.0f);
    fft->performFrequencyOnlyForwardTransform (work.data(), true);
    for (int k = 0; k < bins; ++k)
        power[(size_t) k] += (double) work[(size_t) k] * work[(size_t) k];
    ++frameCount;
}

ResonanceAnalyser::Result ResonanceAnalyser::search (const std::vector<double>& power, double sampleRate)
{
    Result out;
    if ((int) power.size() < bins)
        return out;
    const double r = sampleRate > 1000.0 ? sampleRate : 44100.0;

    std::vector<double> s;
    for (int e = 0;; ++e)
    {
        // A logarithmic grid of 96 points per octave, so that neighbourhoods below span equal
        // musical intervals.
        const double f = 60.0 * std::pow (2.0, e / 96.0);
        if (f >= 2000.0)
            break;
        const double x = f * fftSize / r;
        // The upper limit keeps b + 1 inside the spectrum. At 44100 Hz, 60 Hz falls at x = 22.29,
        // a blend of 71% bin 22 and 29% bin 23.
        const int b = std::clamp ((int) std::floor (x), 1, fftSize / 2 - 1);
        const double t = x - b;
        s.push_back (10.0 * std::log10 ((1.0 - t) * power[(size_t) b] + t * power[(size_t) b + 1] + 1e-20));
    }
    const int last = (int) s.size() - 1;

    struct Candidate { double contrast, hz; };
    std::vector<Candidate> candidates;
    std::vector<double> around;
    for (int e = 1; e <= last - 1; ++e)
    {
        const double f = 60.0 * std::pow (2.0, e / 96.0);
        if (f < 120.0 || f > 500.0 || s[(size_t) e] < s[(size_t) e - 1] || s[(size_t) e] < s[(size_t) e + 1])
            continue;
        // Up to 16 points each side, a sixth of an octave. The median barely moves with a narrow
        // peak, so it serves as the local level; being a difference in dB, the contrast doesn't
        // depend on how many frames were summed.
        around.assign (s.begin() + std::max (0, e - 16), s.begin() + std::min (e + 16, last) + 1);
        std::sort (around.begin(), around.end());
        const double contrast = s[(size_t) e] - around[around.size() / 2];
        if (contrast > 5.0)
            candidates.push_back ({ contrast, f });
    }
    // Strongest first, so the spacing test below drops the weaker of two close peaks.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Candidate& a, const Candidate& b) { return a.contrast > b.contrast; });

    for (const auto& c : candidates)
    {
        if (out.count == 4)
            break;
        bool near = false;
        // With 200 Hz kept, candidates between about 178 and 224 Hz are dropped.
        for (int i = 0; i < out.count; ++i)
            near = near || std::abs (std::log2 (c.hz / out.hz[i])) < 1.0 / 6.0;
        if (near)
            continue;
        out.hz[out.count] = (float) c.hz;
        // A contrast of 5.5 dB gives a depth of 2.5; from 9 dB upwards it stays at 6.
        out.depthDb[out.count] = (float) std::min (c.contrast - 3.0, 6.0);
        ++out.count;
    }
    return out;
}
} // namespace trobe
