/*
 * Drives the chord follower, loudness meter, band energy and tone EQ with one shared run of
 * synthetic blocks, for every pairing of sample rate and block size. The modules are prepared once
 * per pairing and never reset between signal kinds, so state left by one kind is carried into the
 * next. Audio is checked block by block, while the analysers' records are checked once, after the
 * last kind.
 */
#include "vocal/dsp/filters/band_energy.h"
#include "vocal/dsp/pitch/chord_follower.h"
#include "vocal/dsp/dynamics/loudness_meter.h"
#include "vocal/dsp/filters/tone_balance_eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// Silence, noise, DC and extreme or broken input at every rate and block size: the
// analysis records keep finite, in-range results and the tone EQ keeps finite audio.
TEST (ModulesRobustness, AnalysersStayFiniteOnAnyInput)
{
    enum Kind
    {
        silence,
        noise,
        dc,
        extreme,
        broken
    };
    // Noise comes back after broken, so the checks at the end look at modules that had ordinary
    // input again after the NaNs.
    const Kind kinds[] = {silence, noise, dc, extreme, broken, noise};
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (int block : {1, 64, 2048})
        {
            SCOPED_TRACE (std::to_string ((int)fs) + "/" + std::to_string (block));
            trobe::ChordFollower chords;
            chords.prepare (fs);
            trobe::LoudnessMeter meter;
            trobe::kWeightingDesign (meter, fs);
            trobe::ToneBalanceEq tone;
            tone.prepare (fs);
            trobe::BandEnergy bands;
            bands.prepare (fs);

            std::mt19937 rng (9);
            std::normal_distribution<float> g (0.0f, 0.5f);
            std::vector<float> l ((size_t)block), r ((size_t)block);
            std::int64_t position = 0;
            // A quarter of a second per kind: 11025 / 2048 gives 5 blocks at 44.1 kHz. The max
            // keeps at least one block should a block ever outlast that time.
            const int blocksPerKind = std::max (1, (int)(0.25 * fs) / block);
            for (auto kind : kinds)
                for (int b = 0; b < blocksPerKind; ++b)
                {
                    for (int i = 0; i < block; ++i)
                    {
                        float x = 0.0f;
                        switch (kind)
                        {
                        case silence:
                            break;
                        case noise:
                            x = g (rng);
                            break;
                        case dc:
                            x = 0.9f;
                            break;
                        case extreme:
                            // The sign flips by index within the block, so at block size 1 this is
                            // a constant +30000.
                            x = (i % 2 == 0) ? 3.0e4f : -3.0e4f;
                            break;
                        case broken:
                            // At block size 1 every sample is NaN. In longer blocks 1e30 also
                            // appears, whose square overflows a float.
                            x = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : 1.0e30f;
                            break;
                        }
                        l[(size_t)i] = x;
                        // Opposite DC makes the mono mean fed to the band energy exactly 0, while
                        // the meter still gets 0.9 in each channel.
                        r[(size_t)i] = kind == dc ? -x : x;
                    }
                    // The analysers must read the block before the tone EQ is handed the same
                    // buffers.
                    chords.feed (l.data(), r.data(), block);
                    for (int i = 0; i < block; ++i)
                    {
                        meter.process (position + i, l[(size_t)i], r[(size_t)i]);
                        bands.process (0.5f * (l[(size_t)i] + r[(size_t)i]));
                    }
                    position += block;
                    bands.tick (0.5f, 0.5f);
                    tone.processMono (l.data(), block);
                    tone.processStereo (l.data(), r.data(), block);
                    if (kind != broken)
                    {
                        trobe::ReverbTone::process (tone, l.data(), r.data(), block);
                        for (int i = 0; i < block; ++i)
                            ASSERT_TRUE (std::isfinite (l[(size_t)i]) && std::isfinite (r[(size_t)i]));
                    }
                }
            EXPECT_GE (chords.publishedChord(), -1);
            EXPECT_LT (chords.publishedChord(), 24);
            EXPECT_TRUE (std::isfinite (meter.lastMeanSquare));
            for (int k = 0; k < trobe::ToneBalanceEq::numBands; ++k)
            {
                EXPECT_TRUE (std::isfinite (tone.gainsDb[k]));
                EXPECT_TRUE (std::isfinite (tone.voiceEnergy[k]));
            }
            EXPECT_TRUE (std::isfinite (bands.harshOffset) && std::isfinite (bands.sibOffset));
            EXPECT_GE (bands.harshOffset, -0.3f);
            EXPECT_LE (bands.sibOffset, 0.1f);
        }
}
