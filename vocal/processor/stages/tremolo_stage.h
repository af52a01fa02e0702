#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/linear_ramp.h"

namespace trobe
{
// Output tremolo: a Linkwitz-Riley split at `trem_low` keeps the lows steady while the highs are
// swung by the gain curves of tremoloGains, in step with the host (beat divisions) or free
// running. On/off and depth glide over 30 ms, the curves over 1.2 ms.
// prepare(): preparing thread. setUp()/process(): audio thread (setUp grows its curves only for
// a block longer than prepared).
struct TremoloStage
{
    static constexpr int freeRunning = 8;

    struct Settings
    {
        bool on = false;
        float depthDb = 0.0f; // trem_depth
        int rate = 0;         // trem_rate choice 0..8
        float hz = 5.0f;      // trem_hz, free running
        float shape = 0.7f, stereo = 0.28f;
        float lowHz = 400.0f; // trem_low
    };

    // Where the host is: position in samples and beats at block start, beats per sample, and
    // the plug-in latency (samples) the heard output lags behind.
    struct Clock
    {
        std::int64_t samples = 0;
        double beats = 0.0, beatsPerSample = 0.0;
        int latency = 0;
    };

    void prepare (double sampleRate, int maxBlock);

    // Phase (cycles) at block start and cycles per sample for a rate choice.
    static void phaseOf (int rate, float hz, double sampleRate, const Clock& clock, double& phase,
                         double& increment) noexcept;

    // Per block: gain curves and mix for n samples. Returns whether the tremolo runs (on, or
    // still fading out); when it does not, the curves read 1, 1 and the mix 0.
    bool setUp (const Settings& s, const Clock& clock, int n) noexcept;
    bool isRunning() const noexcept { return running; }

    // Sample i of the block set up.
    void process (float& left, float& right, int i) noexcept
    {
        const float m = mix[i];
        const float loL = xo[1].process (xo[0].process (left));
        const float hiL = xo[3].process (xo[2].process (left));
        const float loR = xo[5].process (xo[4].process (right));
        const float hiR = xo[7].process (xo[6].process (right));
        left += (loL + hiL * gainLeft[i] - left) * m;
        right += (loR + hiR * gainRight[i] - right) * m;
    }

    // Crossover sections: left lp lp hp hp, then right lp lp hp hp.
    const Biquad* sections() const noexcept { return xo.data(); }

    const float* gainLeft = nullptr;
    const float* gainRight = nullptr;
    const float* mix = nullptr;

private:
    double sampleRate = 44100.0;
    LinearRamp onRamp, depthRamp;
    std::array<Biquad, 8> xo;
    float lastSplitHz = -1.0f, smoothL = 1.0f, smoothR = 1.0f, smoothCoeff = 1.0f;
    juce::AudioBuffer<float> curves{3, 0}; // left gains, right gains, mix
    int idleFilled = 0; // samples of resting curves already written
    bool running = false;
};
} // namespace trobe
