/*
 * Checks that a linear ramp from 0 to 1 carries the wet buffers over to the dry capture in place,
 * with a right channel and with a null one.
 */
#include "vocal/processor/stages/dry_monitor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>

TEST (DryMonitor, CrossfadesStereoAndMonoOutputsToTheDryCapture)
{
    struct Case
    {
        const char* name;
        bool mono;
    };
    const Case cases[] = {{"stereo", false}, {"mono: the one channel", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> d;
        d.reset (48000.0, 0.05);
        d.setCurrentAndTargetValue (0.0f);
        d.setTargetValue (1.0f);
        // Twice the ramp's 2400 samples (0.05 s at 48 kHz), so the last sample is well past the
        // fade and must equal the dry value.
        const int n = 4800;
        std::vector<float> l ((size_t)n, 0.5f), r ((size_t)n, -0.5f), dryL ((size_t)n, 0.1f), dryR ((size_t)n, 0.2f);
        dryL[10] = NAN; // a damaged input sample is heard as silence
        trobe::crossfadeToDry (d, l.data(), c.mono ? nullptr : r.data(), dryL.data(), dryR.data(), n);
        EXPECT_NEAR (l[0], 0.5f, 1e-3f);
        EXPECT_TRUE (std::isfinite (l[10]));
        // After 1200 of 2400 steps the ramp is at 0.5, so wet 0.5 and dry 0.1 give 0.3.
        EXPECT_NEAR (l[1199], 0.5f * 0.5f + 0.5f * 0.1f, 1e-3f) << "half way through the 50 ms fade";
        EXPECT_FLOAT_EQ (l[n - 1], 0.1f);
        if (c.mono)
            EXPECT_FLOAT_EQ (r[n - 1], -0.5f) << "the right buffer was not touched";
        else
            EXPECT_FLOAT_EQ (r[n - 1], 0.2f);
    }
}
