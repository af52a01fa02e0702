#pragma once

#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

namespace trobe::bench
{
// A voice-like fixed-seed stereo input: a sawtooth-rich tone with a slow vibrato and a little
// breathy noise; with gaps, 0.8 s phrases and 0.2 s of breath between them, so gates, duckers
// and tails all move.
inline juce::AudioBuffer<float> voiceInput (double rate, int samples, double hz, int seed, bool gaps)
{
    juce::AudioBuffer<float> in (2, samples);
    juce::Random rng (seed);
    double phase = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        phase += hz * (1.0 + 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t)) / rate;
        phase -= std::floor (phase);
        const bool sung = ! gaps || std::fmod (t, 1.0) < 0.8;
        const auto x = (sung ? (float) (0.25 * (2.0 * phase - 1.0)) : 0.0f) + 0.01f * (rng.nextFloat() - 0.5f);
        in.setSample (0, i, x);
        in.setSample (1, i, x);
    }
    return in;
}
} // namespace trobe::bench
