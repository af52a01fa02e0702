/*
 * Designs one biquad per colour band with colourBandCoefs and checks its magnitude response in dB
 * at chosen frequencies. The first test probes gains and frequency limits, the second compares
 * widths, the third covers zero gain and a low sample rate. The tests share nothing but the
 * response helper.
 */
#include "vocal/mixauto/colour_bands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace colour_bands_test
{
namespace
{
double responseDb (const trobe::Biquad& f, double hz, double fs)
{
    return 20.0 * std::log10 (f.magnitude (hz, fs));
}
} // namespace

TEST (ColourBands, EachBandReachesItsGainAtItsFrequency)
{
    struct Case
    {
        const char* name;
        int type;
        float gainDb, lowHz;
        double centreHz, expectDb;
    };
    // lowHz is the centre for type 4, held within 70 to 250 Hz, and 0 picks 180 Hz. A shelf has
    // half its dB gain at its corner, so +4 dB reads 2 dB at 10 kHz.
    const Case cases[] = {
        {"low-mid +3", 0, 3.0f, 0.0f, 280.0, 3.0},
        {"mid -6", 1, -6.0f, 0.0f, 1200.0, -6.0},
        {"presence +4", 2, 4.0f, 0.0f, 4200.0, 4.0},
        {"air shelf +4, far above", 3, 4.0f, 0.0f, 20000.0, 4.0},
        {"air shelf +4, at its corner", 3, 4.0f, 0.0f, 10000.0, 2.0},
        {"low at 120 Hz", 4, -5.0f, 120.0f, 120.0, -5.0},
        {"low clamped to 250 Hz", 4, -5.0f, 900.0f, 250.0, -5.0},
        {"low clamped to 70 Hz", 4, 3.0f, 20.0f, 70.0, 3.0},
        {"default low at 180 Hz", 4, -8.0f, 0.0f, 180.0, -8.0},
        {"unknown type is the default low", 9, 2.0f, 100.0f, 180.0, 2.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        trobe::Biquad f;
        const float b0 = trobe::mixmap::colourBandCoefs (f, c.type, 48000.0, c.gainDb, c.lowHz);
        EXPECT_EQ (b0, f.b0);
        EXPECT_NEAR (responseDb (f, c.centreHz, 48000.0), c.expectDb, c.type == 3 ? 0.3 : 0.02);
        // The shelf lifts what lies above its corner, so its flat side is probed at 100 Hz; the
        // peaks are probed at 18 kHz.
        EXPECT_NEAR (responseDb (f, c.type == 3 ? 100.0 : 18000.0, 48000.0), 0.0, 0.1) << "flat away from the band";
    }
}

TEST (ColourBands, BandwidthFollowsTheQOfEachBand)
{
    // A peak's half-gain points (in dB) lie at f0 * 2^(+-bw/2); a wider band (lower Q) keeps more
    // of its gain an octave away.
    trobe::Biquad lowMid, mid;
    trobe::mixmap::colourBandCoefs (lowMid, 0, 48000.0, 6.0f, 0.0f); // Q 0.7
    trobe::mixmap::colourBandCoefs (mid, 1, 48000.0, 6.0f, 0.0f);    // Q 1.0
    EXPECT_GT (responseDb (lowMid, 560.0, 48000.0), responseDb (mid, 2400.0, 48000.0) + 0.3);
}

TEST (ColourBands, ZeroGainIsFlatAndFrequenciesStayBelowNyquist)
{
    for (int type = 0; type < 5; ++type)
    {
        SCOPED_TRACE (type);
        trobe::Biquad f;
        trobe::mixmap::colourBandCoefs (f, type, 44100.0, 0.0f, 150.0f);
        for (double hz : {50.0, 300.0, 3000.0, 15000.0})
            EXPECT_NEAR (responseDb (f, hz, 44100.0), 0.0, 1e-4);
    }
    // At 16 kHz the air shelf's 10 kHz is limited to 0.49 x rate: still a stable, finite shelf.
    trobe::Biquad air;
    trobe::mixmap::colourBandCoefs (air, 3, 16000.0, 4.0f, 0.0f);
    // a2 is the product of the two poles, so a magnitude of 1 or more would mean an unstable
    // filter.
    EXPECT_LT (std::abs (air.a2), 1.0f);
    EXPECT_TRUE (std::isfinite (responseDb (air, 1000.0, 16000.0)));
}
} // namespace colour_bands_test
