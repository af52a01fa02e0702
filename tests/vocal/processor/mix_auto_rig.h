#pragma once

// Tavine instances singing generated voices for MIX AUTO's tests: each block is a buzzy vowel
// at the singer's pitch in phrases of 1.5 s with 0.5 s rests, processed with the instance's own
// transport. Timer work is driven by calling mixAutoPoll every 100 ms of audio.

#include "tests/vocal/processor/voix_test_rig.h"

#include <cmath>
#include <map>
#include <memory>

namespace trobe::test
{
struct Singer
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 480;

    PlayingHead head;
    std::unique_ptr<VoixProcessor> p = std::make_unique<VoixProcessor>();
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    std::int64_t t = 0;
    float hz, amplitude;

    Singer (int role, float pitch, float amp, const juce::String& name) : hz (pitch), amplitude (amp)
    {
        p->setParam ("role", (float) role);
        p->setPlayHead (&head);
        p->prepareToPlay (rate, blockSize);
        p->setLinkName (name + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 Tavine")));
    }
    ~Singer()
    {
        if (p != nullptr)
            p->setPlayHead (nullptr);
    }

    void block()
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const double s = (double) (t + i) / rate;
            const bool sings = std::fmod (s, 2.0) < 1.5;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin (2.0 * juce::MathConstants<double>::pi * hz * h * s) / h;
            const float x = sings ? amplitude * (float) v : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        p->processBlock (buffer, midi);
        if (head.playing)
        {
            t += blockSize;
            head.samples += blockSize;
        }
    }
};

// Every parameter's normalised value, for bit-exact comparisons.
inline std::map<juce::String, float> parameterValues (VoixProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}

// The ids whose values differ between two captures.
inline juce::StringArray changedIds (const std::map<juce::String, float>& a, const std::map<juce::String, float>& b)
{
    juce::StringArray ids;
    for (const auto& [id, v] : a)
        if (auto it = b.find (id); it == b.end() || it->second != v)
            ids.add (id);
    return ids;
}
} // namespace trobe::test
