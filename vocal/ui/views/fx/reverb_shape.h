#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace trobe::fxview
{
// The reverb as the reverb page draws it: a model of its decay per frequency and of its tone,
// filled from the plain values of the rev_ parameters. Pure; message thread.
struct ReverbShape
{
    float time = 1.8f;    // rev_time, s
    float size = 0.55f;   // rev_size
    float hf = 9460.0f;   // rev_hf, Hz
    float pre = 40.0f;    // rev_pre, ms
    float lowCut = 300.0f; // rev_lowcut, Hz
    float mod = 0.4f;     // rev_mod, 0..1
    float mix = 0.36f;    // rev_mix, linear
    bool soft = false;    // natural or rev_soft
    double sampleRate = 48000.0;

    // Seconds the tail at f Hz takes to fall by 60 dB.
    double decayTime (double f) const;
    // Level of the tail's tone at f Hz, dB.
    double toneDb (double f) const;
    // Of 49 frequencies from 100 Hz to 8 kHz, the first with the longest decay.
    double peakDecayFreq() const;

    // How long the reverb really rings on the voice (s): the tail's fall at 1.5 kHz. Every view
    // that names the reverb's length names this figure, never the rev_time setting.
    double heardLength() const { return decayTime (1500.0); }

    double onset() const { return size * 0.0297 + pre / 1000.0; } // first reflection, s
    double lmix() const;                                          // wet level, dB
    double m6() const { return toneDb (6000.0) + lmix() - toneDb (1500.0); }
    double m150() const { return toneDb (150.0) + lmix() - toneDb (1500.0); }
};

// The model of the processor's parameters; a missing parameter keeps the record's default. A
// rate of 1000 Hz or less reads as 48 kHz.
ReverbShape reverbShape (juce::AudioProcessorValueTreeState& tree, double sampleRate);

// A reverb length as every view writes it: "1.57 s", two decimals with a point in both languages.
juce::String lengthText (double seconds);

// Bisection for x in [lo, hi] with fn (x) = target, fn monotone either way; a target out of
// reach ends at the nearer end.
double solveMonotone (double target, double lo, double hi, const std::function<double (double)>& fn);
} // namespace trobe::fxview
