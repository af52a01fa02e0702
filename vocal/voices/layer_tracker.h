#pragma once

#include "vocal/dsp/filters/biquad.h"

namespace trobe
{
// Pitch follower of the generated voices: YIN on a low-passed copy decimated to about 11 kHz,
// one frame every 16 analysis samples, and a lock that needs two agreeing frames to start and
// nine unvoiced ones to end. prepare(): message thread. Everything else: audio thread, no
// allocation.
struct LayerTracker
{
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    // One input sample; true when it completed an analysis frame.
    bool push (float x) noexcept;
    // `count` samples of silence without the analysis, for a follower that is not locked (what
    // silence gives once the ring is quiet: frames that find nothing). False, untouched, if locked.
    bool rest (int count) noexcept;

    bool isLocked() const noexcept { return locked; }
    float lockedPitch() const noexcept { return pitchHz; }  // Hz, 0 before any lock
    float periodSamples() const noexcept { return period; } // input samples

private:
    void analyseFrame() noexcept;
    float yinPeriod (int window, int lo, int hi) noexcept;

    double sampleRate = 44100.0, analysisRate = 11025.0;
    int decimation = 4, decimationCounter = 0, hopCounter = 0, writeIndex = 0;
    int window = 220, minLag = 13, maxLag = 158;
    Biquad lowPass[2];
    float ring[1024]{};
    float frame[460]{};
    float diff[204]{};
    float pitchHz = 0.0f, lastRaw = 0.0f, period = 300.0f;
    bool locked = false;
    int unvoicedFrames = 0;
};
} // namespace trobe
