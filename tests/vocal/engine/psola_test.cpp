/*
 * Measures what the PSOLA analysis and render do to a synthetic sung phrase. Each test builds the
 * phrase with voice(), which synthesises it, tracks its pitch and analyses it into voiced segments
 * with pitch marks; render then works from that analysis and a shift curve with one value per
 * pitch frame. Most results are judged by tracking the rendered audio again and comparing it with
 * the input's curve. The other checks compare samples, levels or spectra, and the last test covers
 * cancellation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "test_signals.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/psola.h"

#include <juce_dsp/juce_dsp.h>

namespace psola_test
{
namespace
{
namespace ts = trobe::testsig;
namespace psola = trobe::psola;
namespace tune = trobe::tune;

struct Voice
{
    ts::Signal s;
    std::vector<float> f0;
    psola::Analysis an;
};

// Breath and sibilant levels of -200 dB are inaudible, which leaves a nearly pure voiced signal,
// so differences measured after a render come from the render.
Voice voice (double fs)
{
    Voice v;
    ts::VoiceOptions o;
    o.sampleRate = fs;
    o.notes = ts::defaultPhrase();
    o.breathinessDb = -200;
    o.breathDb = -200;
    o.sibilantDb = -200;
    v.s = ts::sungVoice (o);
    v.f0 = tune::trackPitch (v.s.audio, fs, tune::kTakePitchSettings, {});
    // The lane gets one value per 10 ms plus two spare, and frames the tracker did not deliver
    // read 0, meaning unvoiced. Shift curves in the tests take their length from this lane.
    v.f0.resize ((size_t)((double)v.s.audio.size() / (0.01 * fs)) + 2, 0.0f);
    psola::analyse (v.an, v.s.audio, fs, v.f0);
    return v;
}

// Mean absolute deviation (cents) of the successive frame-to-frame pitch steps, minus their
// local trend, over frames voiced in both curves: how much a render roughens the pitch.
double jitter (const std::vector<float>& f0)
{
    double sum = 0;
    int n = 0;
    for (size_t i = 2; i < f0.size(); ++i)
        if (f0[i] > 0 && f0[i - 1] > 0 && f0[i - 2] > 0)
        {
            // a and b are neighbouring steps in cents, so a steady glide cancels: steps of 10 and
            // 14 cents add only 4 to the sum.
            const double a = 1200 * std::log2 (f0[i] / f0[i - 1]), b = 1200 * std::log2 (f0[i - 1] / f0[i - 2]);
            // A change of 100 cents or more is a note jump or a tracking slip, not roughness, and
            // a few of those would swamp the mean.
            if (std::abs (a - b) < 100)
            {
                sum += std::abs (a - b);
                ++n;
            }
        }
    return n > 0 ? sum / n : 0;
}

TEST (Psola, AnalysisFindsSegmentsWithMarksOnePeriodApart)
{
    const auto v = voice (44100);
    ASSERT_EQ (v.an.period.size(), v.s.audio.size());
    ASSERT_FALSE (v.an.segments.empty());
    for (const auto& seg : v.an.segments)
    {
        // (int)(44100 * 0.012) is 529, so a segment spans at least 1587 samples, about 36 ms.
        EXPECT_GE (seg.end - seg.start, 3 * (int)(44100 * 0.012));
        ASSERT_GE (seg.marks.size(), 3u);
        for (size_t k = 1; k < seg.marks.size(); ++k)
        {
            const double gap = seg.marks[k] - seg.marks[k - 1];
            const double p = v.an.period[(size_t)seg.marks[k - 1]];
            // The gap is compared with the period at the earlier mark. At a period of 200 samples
            // it may be off by 33: 16 percent for pitch movement and mark placement, plus one
            // sample for rounding.
            ASSERT_NEAR (gap, p, 0.16 * p + 1);
        }
    }
    // No voiced frame: no segment, default periods of 8 ms.
    psola::Analysis none;
    // The lane keeps its normal length and only its values are zero, so this tests unvoiced input
    // and not a missing curve.
    psola::analyse (none, v.s.audio, 44100, std::vector<float> (v.f0.size(), 0.0f));
    EXPECT_TRUE (none.segments.empty());
    EXPECT_NEAR (none.period[100], 44100 * 0.008, 1e-3);
}

TEST (Psola, UnitRatioKeepsTheVoice)
{
    const auto v = voice (48000);
    const auto& x = v.s.audio;
    // Below the minimum shift every segment keeps its samples exactly.
    EXPECT_EQ (psola::render (v.an, x, std::vector<double> (v.f0.size(), 0.0), 0.02, 0, 1.0f), x);
    // Forced through the overlap-add (minimum 0): every grain goes back on its own mark, so the
    // voiced stretches come back sample by sample, not just with their pitch and level.
    const double fs = 48000;
    const auto y = psola::render (v.an, x, std::vector<double> (v.f0.size(), 0.0), 0.0, 0, 1.0f);
    double signal = 0, error = 0;
    for (const auto& seg : v.an.segments)
        for (int i = seg.start; i < seg.end; ++i)
        {
            signal += (double)x[(size_t)i] * x[(size_t)i];
            error += ((double)y[(size_t)i] - x[(size_t)i]) * ((double)y[(size_t)i] - x[(size_t)i]);
        }
    // 60 dB means the error energy is under a millionth of the signal's. The floor on the error
    // keeps a perfect match from dividing by zero.
    const double snr = 10 * std::log10 (signal / std::max (error, 1e-30));
    std::printf ("[ psola ratio 1 ] sample SNR over voiced segments %.1f dB\n", snr);
    EXPECT_GT (snr, 60.0);
    const auto g = tune::trackPitch (y, fs, tune::kTakePitchSettings, {});
    double cents = 0, db = 0;
    int n = 0;
    for (const auto& seg : v.an.segments)
        for (int s = seg.start + 960; s + 960 < seg.end; s += 480)
        {
            const auto k = (size_t)(s / 480);
            if (g[k] <= 0 || v.f0[k] <= 0) continue;
            cents += std::abs (1200 * std::log2 (g[k] / v.f0[k]));
            std::span<const float> a (x.data() + s - 240, 480), b (y.data() + s - 240, 480);
            db += std::abs (ts::rmsDb (a) - ts::rmsDb (b));
            ++n;
        }
    // Without enough compared frames the means below would prove little, and with none they would
    // divide by zero.
    ASSERT_GT (n, 200);
    std::printf ("[ psola ratio 1 ] mean abs pitch change %.2f cents, level change %.2f dB\n", cents / n, db / n);
    EXPECT_LT (cents / n, 2.5);
    EXPECT_LT (db / n, 0.5);
}

TEST (Psola, TwoSemitonesUpMeasuresTwoSemitones)
{
    const double fs = 48000;
    const auto v = voice (fs);
    const auto y = psola::render (v.an, v.s.audio, std::vector<double> (v.f0.size(), 2.0), 0.02, 0, 1.0f);
    ASSERT_TRUE (ts::allFinite (y));
    auto g = tune::trackPitch (y, fs, tune::kTakePitchSettings, {});
    double sum = 0;
    int n = 0;
    // Frames inside segments, clear of their 12-ms crossfades from the input.
    std::vector<char> inner (v.f0.size(), 0);
    for (const auto& seg : v.an.segments)
        for (int s = seg.start + 960; s + 960 < seg.end; s += 480)
            inner[(size_t)(s / 480)] = 1;
    double sumAll = 0;
    int nAll = 0;
    for (size_t i = 0; i < g.size() && i < v.f0.size(); ++i)
        if (g[i] > 0 && v.f0[i] > 0)
        {
            // Taking off 200 cents removes the requested two semitones, so what remains is the
            // render's error: a frame measured at 203 cents counts as 3.
            const double cents = 1200 * std::log2 (g[i] / v.f0[i]) - 200;
            if (std::abs (cents) >= 100) continue; // octave slips would show as a large error elsewhere
            sumAll += std::abs (cents);
            ++nAll;
            // Frames near segment edges count in the looser total that is only printed; the limit
            // below applies to the inner frames.
            if (inner[i] == 0) continue;
            sum += std::abs (cents);
            ++n;
        }
    ASSERT_GT (n, 300);
    const double mae = sum / n;
    auto shiftedIn = v.f0;
    const double jIn = jitter (v.f0), jOut = jitter (g);
    std::printf (
        "[ psola +2 st ] mean abs error %.2f cents over %d frames (%.2f over all %d voiced), jitter in %.2f out "
        "%.2f ratio %.2f\n",
        mae, n, sumAll / nAll, nAll, jIn, jOut, jOut / jIn);
    EXPECT_LT (mae, 2.0);
    EXPECT_LE (jOut, 2.0 * jIn);

    // Formants kept: the spectral envelope's centroid below 5 kHz moves far less than 2 semitones (12 %).
    const auto centroid = [&] (const std::vector<float>& z)
    {
        // Order 12 gives 4096 points, and JUCE's frequency-only transform needs a buffer of twice
        // that size. It works in place, so the buffer is cleared before each block is windowed
        // into it.
        juce::dsp::FFT fft (12);
        std::vector<float> buf (8192);
        double num = 0, den = 0;
        for (const auto& seg : v.an.segments)
            for (int s = seg.start + 2400; s + 4096 < seg.end; s += 4096)
            {
                std::fill (buf.begin(), buf.end(), 0.0f);
                for (int k = 0; k < 4096; ++k)
                    buf[(size_t)k] = z[(size_t)(s + k)] * (float)(0.5 - 0.5 * std::cos (2 * M_PI * k / 4096));
                fft.performFrequencyOnlyForwardTransform (buf.data());
                // Bins are 48000 / 4096 = 11.7 Hz apart, so the limit of 426 stops just under 5
                // kHz. Starting at 1 leaves out DC. The centroid stays in bin units, which cancel
                // in the ratio below.
                for (int k = 1; k < 2048 * 5000 / 24000; ++k)
                {
                    num += (double)k * buf[(size_t)k] * buf[(size_t)k];
                    den += (double)buf[(size_t)k] * buf[(size_t)k];
                }
            }
        return num / std::max (den, 1e-30);
    };
    const double moved = centroid (y) / centroid (v.s.audio);
    std::printf ("[ psola +2 st ] spectral centroid ratio %.3f\n", moved);
    EXPECT_LT (std::abs (moved - 1.0), 0.05);
}

TEST (Psola, FormantShiftKeepsThePitch)
{
    const double fs = 48000;
    const auto v = voice (fs);
    // The zero pitch shift is below the 0.02 minimum, so the brightness check at the end also
    // proves that a formant shift alone is enough to have segments rendered.
    const auto y = psola::render (v.an, v.s.audio, std::vector<double> (v.f0.size(), 0.0), 0.02, 3.0, 1.0f);
    ASSERT_TRUE (ts::allFinite (y));
    const auto g = tune::trackPitch (y, fs, tune::kTakePitchSettings, {});
    double sum = 0;
    int n = 0;
    for (const auto& seg : v.an.segments)
        for (int s = seg.start + 960; s + 960 < seg.end; s += 480)
        {
            const auto k = (size_t)(s / 480);
            if (g[k] > 0 && v.f0[k] > 0)
            {
                sum += std::abs (1200 * std::log2 (g[k] / v.f0[k]));
                ++n;
            }
        }
    ASSERT_GT (n, 200);
    EXPECT_LT (sum / n, 5.0) << "grains resampled for the formants still land one period apart";
    // The voiced stretches' brightness rises with the formants.
    const auto bright = [&] (const std::vector<float>& z)
    {
        double hi = 0, all = 0;
        for (const auto& seg : v.an.segments)
        {
            // A new filter for each segment keeps the state left by one stretch from ringing into
            // the next.
            trobe::Biquad hp;
            hp.design (trobe::BiquadType::highPass, fs, 1500, 0.7071, 0);
            for (int i = seg.start + 960; i + 960 < seg.end; ++i)
            {
                const float h = hp.process (z[(size_t)i]);
                hi += h * h;
                all += z[(size_t)i] * z[(size_t)i];
            }
        }
        return hi / std::max (all, 1e-30);
    };
    EXPECT_GT (bright (y), 1.3 * bright (v.s.audio));
}

TEST (Psola, HarmonySettingsAndEdges)
{
    const auto v = voice (44100);
    const auto& x = v.s.audio;
    const auto y = psola::render (v.an, x, std::vector<double> (v.f0.size(), 12.0), 0.0, 0.0, 0.3f);
    // Marks the samples that segments cover; everywhere else the output must be just the input
    // times the gain.
    std::vector<char> inSeg (x.size(), 0);
    for (const auto& seg : v.an.segments)
        std::fill (inSeg.begin() + seg.start, inSeg.begin() + seg.end, 1);
    for (size_t i = 0; i < x.size(); i += 7)
        if (!inSeg[i]) ASSERT_FLOAT_EQ (y[i], 0.3f * x[i]) << i;
    // Segments are re-rendered at full level: their RMS is well above 0.3 of the input.
    const auto& seg = v.an.segments.front();
    std::span<const float> in (x.data() + seg.start, (size_t)(seg.end - seg.start));
    std::span<const float> out (y.data() + seg.start, (size_t)(seg.end - seg.start));
    // A copy scaled by 0.3 would sit 10.5 dB below the input, so a limit of -4 dB tells a
    // re-rendered segment from a merely scaled one.
    EXPECT_GT (ts::rmsDb (out), ts::rmsDb (in) - 4.0f);
    // The first sample of a segment is still the (scaled) input: the crossfade starts there.
    EXPECT_FLOAT_EQ (y[(size_t)seg.start], 0.3f * x[(size_t)seg.start]);
    // An empty shift curve returns the scaled copy.
    const auto z = psola::render (v.an, x, {}, 0.0, 0.0, 0.5f);
    EXPECT_FLOAT_EQ (z[1000], 0.5f * x[1000]);
}

TEST (Psola, AbortFlagEndsRenderAndAnalysis)
{
    // The voice is built before the flag is registered, since its own analysis would otherwise be
    // cancelled.
    const auto v = voice (44100);
    std::atomic<bool> abort{true};
    tune::setAbortSlot (&abort);
    EXPECT_THROW (psola::render (v.an, v.s.audio, std::vector<double> (v.f0.size(), 2.0), 0.0, 0, 1.0f),
                  tune::Cancelled);
    psola::Analysis an;
    EXPECT_THROW (psola::analyse (an, v.s.audio, 44100, v.f0), tune::Cancelled);
    // The slot holds a pointer to a local, so it must be cleared before the test returns. The flag
    // itself stays true, which shows that the call below runs because nothing is registered.
    tune::setAbortSlot (nullptr);
    EXPECT_NO_THROW (psola::analyse (an, v.s.audio, 44100, v.f0));
}
} // namespace
} // namespace psola_test
