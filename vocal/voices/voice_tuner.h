#pragma once

#include <array>

#include "vocal/dsp/space/delay_line.h"

namespace trobe
{
// Real-time pitch tracker and corrector of a monophonic voice, one sample at a time.
// Tracking: YIN on a low-passed copy decimated to about 11 kHz, one frame every 16 analysis
// samples (about 1.4 ms). Correction: a read head on `delay` moves at the wanted pitch ratio;
// when its delay leaves its window it jumps by one period at the best-matching point, under a
// raised-cosine crossfade. The output lags the input by the read delay (readDelay()).
//
// Live calling order per input sample x:
//     if (t.push (x)) t.updateTarget (mask, strength, speed, cents);
//     t.feed (x);
//     y = t.render();
// A pitch follower only calls push() and reset() and reads isLocked/lockedPitch/periodSamples.
//
// prepare(): message thread (sizes the delay ring). Everything else: audio thread, no allocation,
// no lock, no system call.
struct VoiceTuner
{
    static constexpr int ringSize = 1024; // analysis samples
    static constexpr int frameSize = 460; // largest window + largest lag + 2
    static constexpr int diffSize = 204;  // lags 0 .. largest lag + 1
    static constexpr int historySize = 8; // fractional notes kept for the slope

    void prepare (double sampleRate);
    void reset() noexcept;
    // One mono input sample into the tracker; true when this sample completed an analysis frame.
    bool push (float x) noexcept;
    // After a push() that returned true. mask: 12-bit scale (bit 0 = C); strength: 0..1 (`tune`);
    // speed: correction time constant in ms (`speed`); cents: reference-tuning offset of the scale.
    void updateTarget (int mask, float strength, float speed, float cents) noexcept;
    // The input sample into the correction's delay line (after push, before render).
    void feed (float x) noexcept;
    // One corrected output sample.
    float render() noexcept;

    bool isLocked() const noexcept { return locked; }
    float lockedPitch() const noexcept { return lockHz; }   // Hz, 0 before the first lock
    float periodSamples() const noexcept { return period; } // input samples
    float shiftSemitones() const noexcept { return shift; } // correction now asked for
    float readDelay() const noexcept { return delayA; }     // output latency, input samples

    // Kept from the last call, for readers that only want to know what was asked.
    double rate = 44100.0;
    float current = 0.0f; // last input sample
    int mask = 4095;
    float strength = 0.0f, speed = 0.0f, cents = 0.0f;

    DelayLine delay; // the input at the full rate; the read heads walk it

private:
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
        float run (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    void analyseFrame() noexcept;
    float yinPeriod (int window, int lo, int hi) noexcept; // analysis samples, 0 for none
    void splice (float newDelay, float p) noexcept;

    double analysisRate = 11025.0;
    int decimation = 4, decimationCount = 0, hopCount = 0;
    static constexpr int hop = 16; // analysis samples between frames
    int ringWrite = 0;
    int window = 220, minLag = 13, maxLag = 158;
    Section lp1, lp2;
    std::array<float, ringSize> ring{};
    std::array<float, frameSize> frame{};
    std::array<float, diffSize> diff{};
    std::array<float, diffSize> rawDiff{}; // d(tau) before the normalisation

    float lockHz = 0.0f, lastRawHz = 0.0f;
    bool locked = false;
    int unvoicedFrames = 0;
    float shift = 0.0f, smoothRatio = 1.0f, targetRatio = 1.0f, ratioCoeff = 0.0f;
    float hopMs = 3.0f;
    int lastTarget = -1;
    std::array<float, historySize> history{};
    float lagSum = 300.0f;
    int historyIndex = 0, historyCount = 0;

    float delayA = 48.0f, delayB = 48.0f;
    float fadePos = 1.0f, fadeStep = 0.0f;
    float minDelay = 48.0f, maxReadDelay = 48.0f;
    float period = 300.0f;
};
} // namespace trobe
