#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/engine/synthetic_take.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/engine/choir_render.h"
#include "vocal/engine/note_finding.h"
#include "vocal/engine/talk_box.h"
#include "vocal/voices/choir_engine.h"

namespace talk_box_test
{
namespace
{
namespace ts = trobe::testsig;
namespace tb = trobe::choir;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The take: one singer, each note on another vowel.
struct Take
{
    ts::Signal s;
    std::vector<float> leadPitch; // MIDI per 10-ms frame, NaN unvoiced
};

Take sungTake (double fs)
{
    Take t;
    ts::VoiceOptions o;
    o.sampleRate = fs;
    o.notes = {{0.10, 0.60, 57.0f, ts::Vowel::a, -14.0f},
               {0.75, 0.60, 60.0f, ts::Vowel::i, -14.0f},
               {1.40, 0.60, 59.0f, ts::Vowel::u, -14.0f},
               {2.05, 0.60, 62.0f, ts::Vowel::e, -14.0f},
               {2.70, 0.60, 60.0f, ts::Vowel::o, -14.0f, true}};
    o.breathDb = -200.0f;
    t.s = ts::sungVoice (o);
    const auto hop = (size_t)(0.01 * fs);
    for (size_t c = 0; c < t.s.audio.size(); c += hop)
    {
        const float hz = t.s.truth.f0Hz[c];
        t.leadPitch.push_back (hz > 0 ? (float)ts::hzToMidi (hz) : kNaN);
    }
    return t;
}

// Stand-in for the generated choir's harmony: four singers on the chord under each lead note,
// holding through the lead's gaps as a choir would.
std::vector<std::vector<double>> standInChoir (const Take& t)
{
    const double intervals[4] = {4.0, 0.0, -5.0, -12.0};
    std::vector<std::vector<double>> notes (4, std::vector<double> (t.leadPitch.size(), std::nan ("")));
    double held = std::nan ("");
    for (size_t f = 0; f < t.leadPitch.size(); ++f)
    {
        if (!std::isnan (t.leadPitch[f])) held = std::round (t.leadPitch[f]);
        if (std::isnan (held)) continue;
        for (int s = 0; s < 4; ++s)
            notes[(size_t)s][f] = held + intervals[s];
    }
    return notes;
}

tb::TalkSinger singer (int index)
{
    tb::TalkSinger s;
    s.section = index;
    s.x = -0.75f + 0.5f * (float)index;
    ts::Rng rng (100 + (std::uint64_t)index);
    for (auto& j : s.jitter)
        j = rng.uniform (-1.0f, 1.0f);
    return s;
}

// Level in dB of 18 log-spaced bands (200 Hz .. 5 kHz) of a stretch, minus their straight-line fit
// over the bands: the formant shape of the spectral envelope, whatever the pitch, level and tilt.
std::vector<double> envelopeShape (const std::vector<float>& x, size_t from, size_t to, double fs)
{
    std::vector<double> shape;
    double mean = 0.0;
    for (int b = 0; b < 18; ++b)
    {
        const double lo = 200.0 * std::pow (25.0, b / 18.0), hi = 200.0 * std::pow (25.0, (b + 1) / 18.0);
        trobe::Biquad bp;
        bp.design (trobe::BiquadType::bandPass, fs, std::sqrt (lo * hi), std::sqrt (lo * hi) / (hi - lo), 0.0);
        double sum = 1e-20;
        for (size_t i = 0; i < to; ++i)
        {
            const float y = bp.process (x[i]);
            if (i >= from) sum += (double)y * y;
        }
        shape.push_back (10.0 * std::log10 (sum));
        mean += shape.back() / 18.0;
    }
    double slope = 0.0, norm = 0.0;
    for (int b = 0; b < 18; ++b)
    {
        slope += (b - 8.5) * (shape[(size_t)b] - mean);
        norm += (b - 8.5) * (b - 8.5);
    }
    slope /= norm;
    for (int b = 0; b < 18; ++b)
        shape[(size_t)b] -= mean + slope * (b - 8.5);
    return shape;
}

double correlation (const std::vector<double>& a, const std::vector<double>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return ab / std::sqrt (aa * bb + 1e-30);
}

// The talk box sings a stand-in choir through the take's mouth: in every note of the take the
// output's spectral envelope matches that note's vowel better than any other note's, and far
// better than the bare carrier does.
TEST (TalkBox, ChoirCarriesTheSpectralEnvelopeOfTheTakeOverTime)
{
    const double fs = 48000.0;
    const auto take = sungTake (fs);
    const auto notes = standInChoir (take);
    tb::TalkSettings st;
    std::vector<tb::TalkVoice> voices;
    std::vector<float> bareLeft (take.s.audio.size(), 0.0f), bareRight (take.s.audio.size(), 0.0f);
    for (int s = 0; s < 4; ++s)
    {
        voices.push_back ({singer (s), notes[(size_t)s]});
        tb::addSingerCarrier (bareLeft, bareRight, notes[(size_t)s], singer (s), 4, st, fs);
    }
    std::vector<float> bare (bareLeft.size());
    for (size_t i = 0; i < bare.size(); ++i)
        bare[i] = (bareLeft[i] + bareRight[i]) * 0.5f;

    std::vector<float> progress;
    std::vector<float> left, right;
    ASSERT_TRUE (tb::singTalkBox (left, right, voices, take.s.audio, take.leadPitch, fs, st, nullptr, {},
                                  [&] (float p) { progress.push_back (p); }));
    EXPECT_EQ (progress, (std::vector<float>{0.175f, 0.35f, 0.525f, 0.7f, 0.85f, 1.0f}));
    ASSERT_EQ (left.size(), take.s.audio.size());
    ASSERT_TRUE (ts::allFinite (left));
    ASSERT_TRUE (ts::allFinite (right));
    std::vector<float> mid (left.size());
    for (size_t i = 0; i < mid.size(); ++i)
        mid[i] = (left[i] + right[i]) * 0.5f;
    EXPECT_GT (ts::rmsDb (mid), -40.0f);
    EXPECT_LT (ts::peakDb (mid), 6.0f);

    // The middle 60 % of every note.
    std::vector<std::vector<double>> takeShape, outShape, bareShape;
    for (const auto& n : take.s.truth.notes)
    {
        const auto len = n.end - n.onset;
        const auto a = (size_t)(n.onset + len / 5), b = (size_t)(n.end - len / 5);
        takeShape.push_back (envelopeShape (take.s.audio, a, b, fs));
        outShape.push_back (envelopeShape (mid, a, b, fs));
        bareShape.push_back (envelopeShape (bare, a, b, fs));
    }
    ASSERT_EQ (takeShape.size(), 5u);
    // Each note's output matches its own vowel, and better than the bare carrier does; over all
    // notes it matches its own vowel far better than the others (u and o lie close together).
    double ownSum = 0.0, otherSum = 0.0, bareSum = 0.0;
    for (size_t i = 0; i < takeShape.size(); ++i)
    {
        SCOPED_TRACE (i);
        const double own = correlation (outShape[i], takeShape[i]);
        const double bareOwn = correlation (bareShape[i], takeShape[i]);
        EXPECT_GT (own, 0.7);
        EXPECT_GT (own, bareOwn);
        ownSum += own / 5.0;
        bareSum += bareOwn / 5.0;
        for (size_t j = 0; j < takeShape.size(); ++j)
            if (j != i) otherSum += correlation (outShape[i], takeShape[j]) / 20.0;
    }
    std::printf ("talk box envelope match: own vowel %.2f, other vowels %.2f, bare carrier %.2f\n", ownSum, otherSum,
                 bareSum);
    EXPECT_GT (ownSum, otherSum + 0.5);
    EXPECT_GT (ownSum, bareSum + 0.2);
}

// The take's consonants are laid over the carrier where the lead is unvoiced; in MIDI mode only
// while a choir note sounds.
TEST (TalkBox, ConsonantsComeFromTheTakeAndMidiNotesGateThem)
{
    const double fs = 48000.0;
    const auto take = sungTake (fs);
    ASSERT_FALSE (take.s.truth.sibilants.empty());
    const auto s = take.s.truth.sibilants.front();
    tb::TalkSettings st;
    st.tbConsonants = 1.0f;
    auto run = [&] (const std::vector<tb::TalkNoteSpan>* midi)
    {
        std::vector<float> l (take.s.audio.size(), 0.0f), r = l;
        EXPECT_TRUE (tb::finishTalkBox (l, r, take.s.audio, take.leadPitch, fs, st, midi, {}, {}));
        return ts::rmsDb ({l.data() + s.start, (size_t)(s.end - s.start)});
    };
    const float free = run (nullptr);
    EXPECT_GT (free, ts::rmsDb ({take.s.audio.data() + s.start, (size_t)(s.end - s.start)}) - 10.0f);
    const std::vector<tb::TalkNoteSpan> none;
    EXPECT_LT (run (&none), -150.0f);
    const std::vector<tb::TalkNoteSpan> over = {
        {(double)s.start / (0.01 * fs) - 5.0, (double)s.end / (0.01 * fs) + 5.0}};
    EXPECT_NEAR (run (&over), free, 1.5f);
    // A note reaching far past both ends of the take (a loop or a saved list) covers all of it.
    const std::vector<tb::TalkNoteSpan> whole = {{-1.0e12, 1.0e12}};
    EXPECT_NEAR (run (&whole), free, 1.5f);
}

TEST (TalkBox, LevinsonAndReflectionsRoundTrip)
{
    // AR(2) with poles at radius 0.9: autocorrelation by simulation of its impulse response.
    const double a1 = -2 * 0.9 * std::cos (0.6), a2 = 0.81;
    std::vector<double> h (4000, 0.0);
    for (size_t n = 0; n < h.size(); ++n)
        h[n] = (n == 0 ? 1.0 : 0.0) - a1 * (n >= 1 ? h[n - 1] : 0.0) - a2 * (n >= 2 ? h[n - 2] : 0.0);
    double r[4]{};
    for (int k = 0; k < 4; ++k)
        for (size_t n = (size_t)k; n < h.size(); ++n)
            r[k] += h[n] * h[n - (size_t)k];
    double a[3]{}, k[3]{};
    const double err = tb::levinson (r, 3, a);
    EXPECT_NEAR (a[0], a1, 1e-6);
    EXPECT_NEAR (a[1], a2, 1e-6);
    EXPECT_NEAR (a[2], 0.0, 1e-6);
    EXPECT_NEAR (err, 1.0, 1e-6); // unit innovation
    ASSERT_TRUE (tb::toReflection (a, 3, k));
    EXPECT_NEAR (k[1], a2, 1e-6);
    EXPECT_NEAR (k[0], a1 / (1 + a2), 1e-6);
    // Zero energy: no prediction; an unstable set fails.
    const double zero[3]{};
    EXPECT_EQ (tb::levinson (zero, 2, a), 0.0);
    EXPECT_EQ (a[0], 0.0);
    const double unstable[2] = {0.0, 1.0};
    EXPECT_FALSE (tb::toReflection (unstable, 2, k));
}

TEST (TalkBox, FinishingStagesKeepTheirLimits)
{
    const double fs = 48000.0;
    // A take shorter than 8192 samples skips the brightness match.
    auto l = ts::sine (fs, 1000.0, 0.1), r = l;
    const auto l0 = l;
    ASSERT_TRUE (tb::matchBrightness (l, r, fs, 1.0f, {}));
    EXPECT_EQ (l, l0);
    float levels[12];
    EXPECT_FALSE (tb::measureBands (l, r, fs, levels));

    // Cut filters: a high-pass above 0.45 fs is clamped, a low-pass at 19.5 kHz or above is off.
    auto mid = ts::sine (fs, 1000.0, 0.5), mid2 = mid;
    tb::cutFilters (mid, mid2, fs, 90.0f, 20000.0f, 0.0f);
    EXPECT_NEAR (ts::rmsDb ({mid.data() + 4800, mid.size() - 4800}), ts::rmsDb (ts::sine (fs, 1000.0, 0.4)), 0.1);
    auto hi = ts::sine (fs, 15000.0, 0.5), hi2 = hi;
    tb::cutFilters (hi, hi2, fs, 90.0f, 19500.0f, 0.0f);
    EXPECT_NEAR (ts::rmsDb ({hi.data() + 4800, hi.size() - 4800}), ts::rmsDb (ts::sine (fs, 15000.0, 0.4)), 0.2);
    auto top = ts::sine (fs, 15000.0, 0.5), top2 = top;
    tb::cutFilters (top, top2, fs, 1.0e6f, 20000.0f, 0.0f);
    EXPECT_TRUE (ts::allFinite (top));
    EXPECT_LT (ts::rmsDb ({top.data() + 4800, top.size() - 4800}), -6.0f);

    // The gate at full amount opens 10 dB below the 95th percentile of the take's power.
    std::vector<float> src;
    for (float db : {0.0f, -5.0f, -15.0f})
    {
        const auto part = ts::sine (fs, 300.0, 0.5, ts::dbToGain (db));
        src.insert (src.end(), part.begin(), part.end());
    }
    const auto gate = tb::gateCurve (src, fs, 1.0f);
    EXPECT_NEAR (gate[12000], 1.0f, 1e-3f);
    EXPECT_NEAR (gate[36000], 1.0f, 1e-3f);
    EXPECT_NEAR (gate[60000], 0.0f, 1e-3f);
    const auto ungated = tb::gateCurve (src, fs, 0.0f);
    EXPECT_EQ (ungated, std::vector<float> (src.size(), 1.0f));

    // A stop request ends the chain with false.
    const auto take = sungTake (fs);
    std::vector<float> cl (take.s.audio.size(), 0.1f), cr = cl;
    EXPECT_FALSE (tb::finishTalkBox (cl, cr, take.s.audio, take.leadPitch, fs, {}, nullptr, [] { return true; }, {}));
    EXPECT_EQ (tb::analyseMouth (take.s.audio, take.leadPitch, fs, 0, 0.6f, [] { return true; }).frames, 0);
    int asked = 0;
    std::vector<tb::TalkVoice> two = {{singer (0), std::vector<double> (300, 60.0)},
                                      {singer (1), std::vector<double> (300, 64.0)}};
    EXPECT_FALSE (
        tb::singTalkBox (cl, cr, two, take.s.audio, take.leadPitch, fs, {}, nullptr, [&] { return ++asked > 1; }, {}));
    EXPECT_EQ (asked, 2) << "stopped before the second singer";
    // Nothing to sing: silent and finished.
    EXPECT_TRUE (tb::singTalkBox (cl, cr, {}, take.s.audio, take.leadPitch, fs, {}, nullptr, {}, {}));
    EXPECT_EQ (cl, std::vector<float> (take.s.audio.size(), 0.0f));

    // Mouth 1 keeps the full resonance and a gain of 10^-0.053; mouth 0 flattens the poles with a
    // gain of 10^0.0795: the same frame's gains differ by 10^-0.1325.
    const auto open = tb::analyseMouth (take.s.audio, take.leadPitch, fs, 0, 1.0f, {});
    const auto flat = tb::analyseMouth (take.s.audio, take.leadPitch, fs, 0, 0.0f, {});
    ASSERT_EQ (open.order, 44);
    ASSERT_EQ (open.hop, 240);
    ASSERT_EQ (open.frames, (int)(take.s.audio.size() / 240) + 2);
    const int f = (int)(0.4 * fs / 240);
    ASSERT_GT (flat.gain[(size_t)f], 0.0f);
    EXPECT_NEAR (open.gain[(size_t)f] / flat.gain[(size_t)f], std::pow (10.0, -0.1325), 1e-4);
    double openK = 0, flatK = 0;
    for (int m = 0; m < 44; ++m)
    {
        openK += std::abs (open.reflection[(size_t)f * 44 + (size_t)m]);
        flatK += std::abs (flat.reflection[(size_t)f * 44 + (size_t)m]);
    }
    EXPECT_GT (openK, flatK);
}

// The transform finds a cosine in its bin and comes back n times the input; the brightness match
// pulls white noise toward its target tilt, level kept by the energy rule.
TEST (TalkBox, TransformAndBrightnessMatch)
{
    ts::Rng noise (3);
    for (const size_t n : {8u, 2048u, 8192u})
    {
        SCOPED_TRACE (n);
        std::vector<std::array<double, 2>> d (n);
        // e^(+i 2 pi 3 k / n): all of it in bin 3 with the forward transform's e^(-i ...).
        for (size_t i = 0; i < n; ++i)
        {
            const double phase = 2.0 * 3.14159265358979 * 3.0 * (double)i / (double)n;
            d[i] = {std::cos (phase), std::sin (phase)};
        }
        tb::fft (d, false);
        EXPECT_NEAR (d[3][0], (double)n, 1e-9 * (double)n);
        EXPECT_NEAR (std::hypot (d[n - 3][0], d[n - 3][1]), 0.0, 1e-9 * (double)n);
        for (auto& x : d)
            x = {noise.uniform (-1.0f, 1.0f), noise.uniform (-1.0f, 1.0f)};
        const auto input = d;
        tb::fft (d, false);
        tb::fft (d, true);
        for (size_t i = 0; i < n; ++i)
        {
            EXPECT_NEAR (d[i][0] / (double)n, input[i][0], 1e-9);
            EXPECT_NEAR (d[i][1] / (double)n, input[i][1], 1e-9);
        }
    }

    const double fs = 48000.0;
    std::vector<float> l ((size_t)(2.0 * fs)), r;
    ts::Rng rng (7);
    for (auto& x : l)
        x = rng.uniform (-0.5f, 0.5f);
    r = l;
    const auto before = ts::rmsDb (l);
    float target[12] = {1, 3, 2.5f, -3.5f, -7.5f, -8, -10.5f, -17.5f, -20, -19.5f, -22, -27}, flat[12], matched[12];
    ASSERT_TRUE (tb::measureBands (l, r, fs, flat));
    ASSERT_TRUE (tb::matchBrightness (l, r, fs, 1.0f, {}));
    ASSERT_TRUE (tb::measureBands (l, r, fs, matched));
    for (int b = 2; b < 12; ++b) // the two lowest bands only get cuts
    {
        SCOPED_TRACE (b);
        // Each band moves by its correction, at most 12 dB down.
        EXPECT_NEAR (matched[b], flat[b] + std::clamp (target[b] - flat[b], -12.0f, 20.0f), 1.5f);
    }
    EXPECT_LT (ts::rmsDb (l), before) << "a darker spectrum keeps only part of the level";
    EXPECT_GT (ts::rmsDb (l), before - 12.0f);
}

TEST (TalkBox, SingersFollowTheirNotesAndFullRobotRemovesMovement)
{
    const double fs = 48000.0;
    // A plain saw on A3 (220 Hz) for 0.5 s: its period shows in the zero crossings; after the
    // note the 8-ms envelope lets the carrier decay instead of cutting it.
    std::vector<double> notes (100, std::nan (""));
    for (int f = 0; f < 50; ++f)
        notes[(size_t)f] = 57.0;
    tb::TalkSettings st;
    st.svRobot = 1.0f;
    std::vector<float> l (48000, 0.0f), r (48000, 0.0f);
    tb::addSingerCarrier (l, r, notes, singer (0), 1, st, fs);
    int rising = 0;
    for (size_t i = 2400; i < 21600; ++i)
        rising += l[i - 1] < 0.0f && l[i] >= 0.0f ? 1 : 0;
    EXPECT_NEAR (rising, 220 * 0.4, 2);
    EXPECT_GT (std::abs (l[24000 + 48]), 0.0f); // 1 ms after the note: still decaying
    EXPECT_EQ (l[24000 + 4800], 0.0f);          // 100 ms after: silent
    EXPECT_GT (ts::rmsDb ({l.data() + 2400, 19200}), ts::rmsDb ({r.data() + 2400, 19200})); // seat on the left

    // Full robot: two singers on the same spot and notes start in phase and on time, differing
    // only in level.
    {
        auto a = singer (1), b = singer (2);
        a.x = b.x = 0.3f;
        std::vector<float> la (48000, 0.0f), ra = la, lb = la, rb = la;
        tb::addSingerCarrier (la, ra, notes, a, 2, st, fs);
        tb::addSingerCarrier (lb, rb, notes, b, 2, st, fs);
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < la.size(); ++i)
        {
            ab += (double)la[i] * lb[i];
            aa += (double)la[i] * la[i];
            bb += (double)lb[i] * lb[i];
        }
        EXPECT_GT (ab / std::sqrt (aa * bb), 0.9999);
        EXPECT_GT (std::abs (aa / bb - 1.0), 0.01) << "levels differ";
    }
    // Full robot: singers of a section with different jitter sing the same curve.
    std::vector<float> track (200, 60.0f), lead (200, 60.0f), corr;
    std::vector<double> target (200, 64.0), follow (200, 64.0);
    std::vector<float> seconds (200);
    for (int f = 0; f < 200; ++f)
        seconds[(size_t)f] = f * 0.01f;
    const trobe::ScaleMask cmajor{0, 2741, 0.0f};
    const auto a = tb::synthNotesFromLead (track, lead, corr, target, follow, seconds, cmajor, 0, singer (1), st);
    const auto b = tb::synthNotesFromLead (track, lead, corr, target, follow, seconds, cmajor, 0, singer (2), st);
    ASSERT_EQ (a.size(), 200u);
    for (size_t f = 0; f < a.size(); ++f)
    {
        EXPECT_DOUBLE_EQ (a[f], 64.0);
        EXPECT_DOUBLE_EQ (a[f], b[f]);
    }
    // Human singers move around the note but stay near it.
    st.svRobot = 0.0f;
    const auto h = tb::synthNotesFromLead (track, lead, corr, target, follow, seconds, cmajor, 0, singer (1), st);
    double spread = 0.0;
    for (size_t f = 0; f < h.size(); ++f)
    {
        EXPECT_NEAR (h[f], 64.0, 0.3);
        spread = std::max (spread, std::abs (h[f] - a[f]));
    }
    EXPECT_GT (spread, 0.01);
}

TEST (TalkBox, MidiModeSingersScoopIntoTheTargetNotes)
{
    // Two MIDI notes with a gap: NaN where the section has no note, each note glided into anew.
    std::vector<double> target (120, std::nan (""));
    std::vector<float> seconds (120, -1.0f);
    for (int f = 0; f < 120; ++f)
        if (f < 50 || f >= 70)
        {
            target[(size_t)f] = f < 50 ? 60.0 : 67.0;
            seconds[(size_t)f] = (float)(f < 50 ? f : f - 70) * 0.01f;
        }
    tb::TalkSettings st;
    st.svNote = -12.0f;
    st.svRobot = 1.0f;
    const auto robot = tb::synthNotesFromMidi (target, seconds, singer (0), st);
    for (int f = 0; f < 120; ++f)
        if (std::isnan (target[(size_t)f]))
            EXPECT_TRUE (std::isnan (robot[(size_t)f]));
        else
            EXPECT_DOUBLE_EQ (robot[(size_t)f], target[(size_t)f] - 12.0);

    st.svRobot = 0.0f;
    st.detuneCents = 0.0f;
    st.vibratoCents = 0.0f;
    const auto human = tb::synthNotesFromMidi (target, seconds, singer (0), st);
    EXPECT_LT (human[0], 48.0);  // starts in its scoop below the note
    EXPECT_LT (human[70], 55.0); // and again after the gap
    EXPECT_NEAR (human[45], 48.0, 0.01);
    EXPECT_NEAR (human[115], 55.0, 0.01);
    for (int f = 1; f < 50; ++f)
        EXPECT_GE (human[(size_t)f], human[(size_t)f - 1]);
}

TEST (TalkBox, LeadRunWithoutTargetKeepsThePreviousNote)
{
    // Two runs of the lead note track; the second has no section target in it nor in the 60
    // frames after, so it keeps the first run's note.
    std::vector<float> track (300, 60.0f), lead (300, 60.0f), corr, seconds (300, -1.0f);
    for (int f = 150; f < 300; ++f)
    {
        track[(size_t)f] = 62.0f;
        lead[(size_t)f] = 62.0f;
    }
    std::vector<double> target (300, std::nan ("")), follow (300, std::nan (""));
    for (int f = 0; f < 150; ++f)
        target[(size_t)f] = 67.0;
    tb::TalkSettings st;
    st.svRobot = 1.0f;
    const trobe::ScaleMask cmajor{0, 2741, 0.0f};
    const auto n = tb::synthNotesFromLead (track, lead, corr, target, follow, seconds, cmajor, 0, singer (0), st);
    EXPECT_DOUBLE_EQ (n[100], 67.0);
    EXPECT_DOUBLE_EQ (n[250], 67.0);
    // Without any target at all the scale note of the lead plus the running interval is taken.
    std::vector<double> none (300, std::nan (""));
    const auto s = tb::synthNotesFromLead (track, lead, corr, none, none, seconds, cmajor, 1, singer (0), st);
    EXPECT_DOUBLE_EQ (s[100], 72.0);

    std::vector<float> filled = {kNaN, 1.0f, kNaN, kNaN, 2.0f, kNaN};
    tb::fillNoteTrack (filled);
    EXPECT_EQ (filled, (std::vector<float>{1.0f, 1.0f, 2.0f, 2.0f, 2.0f, 2.0f}));
}
// The lead's held notes as the vox-bass analysis finds them: steady through the singer's
// wobble and a one-frame slip, rounded on the scale's tuning, NaN where nothing was sung.
TEST (TalkBox, LeadNoteTrackHoldsOneSteadyNotePerSungNote)
{
    const double fs = 24000.0;
    const auto t = trobe::test::syntheticTake (fs, {{60.0f, 0.7}, {62.0f, 0.7}});
    auto lead = t.midi;
    for (size_t f = 0; f < lead.size(); ++f)
        if (std::isfinite (lead[f])) lead[f] += 0.3 * std::sin ((double)f * 0.35); // vibrato-like wobble
    lead[50] = 67.0;                                                               // one frame off the note
    const struct
    {
        const char* name;
        double correction, offset, expected;
    } cases[] = {
        {"plain", 0.0, 0.0, 0.0}, {"tuned take on a detuned scale", 0.4, 0.4, 0.4}, {"corrected", -0.6, 0.0, -1.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<double> correction (lead.size(), c.correction);
        const auto track = tb::leadNoteTrack (t.signal.audio, lead, correction, fs, c.offset);
        ASSERT_EQ (track.size(), lead.size());
        EXPECT_TRUE (std::isnan (track[5])) << "before the take sings";
        for (int f = 30; f < 80; ++f)
            EXPECT_FLOAT_EQ (track[(size_t)f], (float)(60.0 + c.expected)) << "frame " << f;
        for (int f = 100; f < 150; ++f)
            EXPECT_FLOAT_EQ (track[(size_t)f], (float)(62.0 + c.expected)) << "frame " << f;
    }
    // Nothing to analyse: NaN for every frame.
    const auto empty = tb::leadNoteTrack ({}, lead, {}, fs, 0.0);
    ASSERT_EQ (empty.size(), lead.size());
    EXPECT_TRUE (std::all_of (empty.begin(), empty.end(), [] (float v) { return std::isnan (v); }));
    EXPECT_TRUE (tb::leadNoteTrack (t.signal.audio, {}, {}, fs, 0.0).empty());
}

// The generated choir with the talk-box timbre: what the render gets from the take tuner.
struct ChoirTake
{
    Take take;
    std::vector<double> lead;
    std::vector<trobe::tune::Note> notes;
    trobe::psola::Analysis analysis; // unused by the talk box
};

const ChoirTake& choirTake()
{
    static const ChoirTake t = []
    {
        ChoirTake c;
        c.take = sungTake (48000.0);
        for (const float p : c.take.leadPitch)
            c.lead.push_back (std::isnan (p) ? std::nan ("") : (double)p);
        c.notes = trobe::tune::findNotes (c.lead, 0.06, 0.6);
        return c;
    }();
    return t;
}

const trobe::ScaleMask kCMajor{0, 0xAB5, 0.0f};

tb::ChoirRenderSettings talkChoir (int harmony, int section)
{
    tb::ChoirRenderSettings s;
    s.talkBox = true;
    s.singers = 4;
    s.harmony = harmony;
    s.svRobot = 1.0f; // no detune, drift, vibrato or timing spread: each section sings one pitch
    for (int k = 0; k < 4; ++k)
        s.sections[k] = section < 0 || k == section;
    return s;
}

std::vector<float> midOf (const tb::ChoirAudio& a)
{
    std::vector<float> mid (a.left.size());
    for (size_t i = 0; i < mid.size(); ++i)
        mid[i] = (a.left[i] + a.right[i]) * 0.5f;
    return mid;
}

// Each section's synthesiser sings the chord note the harmony plan gives it under every lead
// note, and the whole choir carries the take's vowels: each note's spectral envelope matches the
// vowel sung there far better than the other notes' vowels.
TEST (TalkBox, GeneratedChoirSingsThePlannedNotesThroughTheTakesMouth)
{
    const double fs = 48000.0;
    const auto& c = choirTake();
    const std::vector<double> correction;
    const auto plan = tb::buildPlan (c.lead, correction, c.notes, kCMajor, nullptr);
    ASSERT_EQ (plan.notes.size(), 5u);
    for (int section = 0; section < 4; ++section)
    {
        SCOPED_TRACE (section);
        const auto v = trobe::harmonyVoicing (5, section);
        const auto curves = tb::sectionCurves (c.lead, correction, plan, kCMajor, {v.steps, v.octave, v.mode});
        tb::ChoirAudio out;
        ASSERT_TRUE (tb::render (out, c.analysis, c.take.s.audio, c.lead, correction, c.notes, kCMajor, fs,
                                 talkChoir (5, section), {}, {}, {}));
        ASSERT_EQ (out.left.size(), c.take.s.audio.size());
        ASSERT_TRUE (ts::allFinite (out.left));
        const auto pitch = trobe::test::trackRendered (midOf (out), fs);
        for (const auto& pn : plan.notes)
        {
            const int mid = (pn.first + pn.last) / 2, quarter = (pn.last - pn.first) / 4;
            const double target = curves.target[(size_t)mid];
            ASSERT_TRUE (std::isfinite (target));
            EXPECT_NEAR (trobe::test::medianPitch (pitch, mid - quarter, mid + quarter), target, 0.3)
                << "note at frame " << mid;
        }
    }

    // The full choir, humanised, over the five vowels of the take.
    auto s = talkChoir (5, -1);
    s.svRobot = 0.0f;
    s.singers = 8;
    tb::ChoirAudio out;
    ASSERT_TRUE (tb::render (out, c.analysis, c.take.s.audio, c.lead, correction, c.notes, kCMajor, fs, s, {}, {}, {}));
    const auto mid = midOf (out);
    EXPECT_GT (ts::rmsDb (mid), -40.0f);
    EXPECT_LT (ts::peakDb (mid), 6.0f);
    std::vector<std::vector<double>> takeShape, outShape;
    for (const auto& n : c.take.s.truth.notes)
    {
        const auto len = n.end - n.onset;
        const auto a = (size_t)(n.onset + len / 5), b = (size_t)(n.end - len / 5);
        takeShape.push_back (envelopeShape (c.take.s.audio, a, b, fs));
        outShape.push_back (envelopeShape (mid, a, b, fs));
    }
    double own = 0.0, other = 0.0;
    for (size_t i = 0; i < takeShape.size(); ++i)
    {
        own += correlation (outShape[i], takeShape[i]) / 5.0;
        // Moving partials sample the envelope sparsely: single notes vary, the mean does not.
        EXPECT_GT (correlation (outShape[i], takeShape[i]), 0.3) << "note " << i;
        for (size_t j = 0; j < takeShape.size(); ++j)
            if (j != i) other += correlation (outShape[i], takeShape[j]) / 20.0;
    }
    std::printf ("generated talk-box choir envelope match: own vowel %.2f, other vowels %.2f\n", own, other);
    EXPECT_GT (own, 0.7);
    EXPECT_GT (own, other + 0.5);
}

// MIDI notes: each sounds where it is placed (through the vowels sung there) and the choir is
// silent between them, consonants included.
TEST (TalkBox, GeneratedChoirSingsMidiNotesOnlyWhereTheySound)
{
    const double fs = 48000.0;
    const auto& c = choirTake();
    const std::vector<tb::MidiNote> midi{{20.0, 120.0, 55}, {180.0, 290.0, 62}};
    auto s = talkChoir (7, 0);
    s.tbConsonants = 1.0f;
    tb::ChoirAudio out;
    ASSERT_TRUE (tb::render (out, c.analysis, c.take.s.audio, c.lead, {}, c.notes, kCMajor, fs, s, {}, {}, midi));
    const auto mid = midOf (out);
    const auto pitch = trobe::test::trackRendered (mid, fs);
    EXPECT_NEAR (trobe::test::medianPitch (pitch, 25, 65), 55.0, 0.3);
    EXPECT_NEAR (trobe::test::medianPitch (pitch, 210, 260), 62.0, 0.3);
    const auto rms = [&] (double from, double to) {
        return ts::rmsDb ({mid.data() + (size_t)(from * fs), (size_t)((to - from) * fs)});
    };
    EXPECT_LT (rms (1.3, 1.7), rms (0.25, 0.65) - 40.0f);
}

// With the talk box off its values change nothing; with it on, identical inputs give identical
// audio; a stop between singers ends the render; progress runs through the singers, the mouth
// and the end.
TEST (TalkBox, GeneratedChoirTimbreStopsAndProgress)
{
    const double fs = 48000.0;
    const auto& c = choirTake();
    const auto renderWith = [&] (const tb::ChoirRenderSettings& s)
    {
        tb::ChoirAudio out;
        EXPECT_TRUE (tb::render (out, c.analysis, c.take.s.audio, c.lead, {}, c.notes, kCMajor, fs, s, {}, {}, {}));
        return out;
    };
    auto voices = talkChoir (5, -1);
    voices.talkBox = false;
    auto odd = voices;
    odd.svRobot = 0.3f;
    odd.svWave = 3;
    odd.tbMouth = 0.1f;
    odd.tbSynth = 0.9f;
    odd.svGate = 0.5f;
    odd.svWidth = 1.0f;
    const auto plain = renderWith (voices);
    const auto withValues = renderWith (odd);
    EXPECT_EQ (plain.left, withValues.left);
    EXPECT_EQ (plain.right, withValues.right);

    odd.talkBox = true;
    const auto talk = renderWith (odd), again = renderWith (odd);
    EXPECT_NE (talk.left, plain.left);
    EXPECT_EQ (talk.left, again.left);
    EXPECT_EQ (talk.right, again.right);

    std::vector<float> progress;
    int stops = 0;
    tb::ChoirAudio out;
    ASSERT_TRUE (tb::render (
        out, c.analysis, c.take.s.audio, c.lead, {}, c.notes, kCMajor, fs, odd, [&] { return ++stops < 0; },
        [&] (float p) { progress.push_back (p); }, {}));
    EXPECT_EQ (progress, (std::vector<float>{0.175f, 0.35f, 0.525f, 0.7f, 0.85f, 1.0f}));
    stops = 0;
    EXPECT_FALSE (tb::render (out, c.analysis, c.take.s.audio, c.lead, {}, c.notes, kCMajor, fs, odd,
                              [&] { return ++stops > 2; }, {}, {}));
    EXPECT_EQ (stops, 3) << "stopped before the third singer";

    // A damaged sample counts as silence: the rest of the choir still sings.
    auto damaged = c.take.s.audio;
    damaged[damaged.size() / 2] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE (tb::render (out, c.analysis, damaged, c.lead, {}, c.notes, kCMajor, fs, odd, {}, {}, {}));
    EXPECT_TRUE (ts::allFinite (out.left));
    EXPECT_GT (ts::rmsDb (out.left), -40.0f);
}

class TalkBoxDump : public trobe::test::TempDataDir
{
};

TEST_F (TalkBoxDump, WritesOneLinePerFrameAndSkipsUnopenableFiles)
{
    const auto nan = std::nan ("");
    const std::vector<double> lead = {60.0, 61.5, nan}, target = {64.0, 64.0}, synth = {64.02, 64.0, nan};
    const std::vector<float> track = {60.0f, 60.0f, 62.0f};
    const std::vector<int> chords = {0, 12};
    const auto singerFile = root.getChildFile ("choir_0.txt");
    ASSERT_TRUE (
        tb::writeSingerDump (singerFile.getFullPathName().toStdString(), 2, lead, &track, &chords, target, synth));
    EXPECT_EQ (singerFile.loadFileAsString(), "0;2;60.000;60.000;0;64.000;64.020\n"
                                              "1;2;61.500;60.000;12;64.000;64.000\n"
                                              "2;2;nan;62.000;-9;nan;nan\n");
    ASSERT_TRUE (
        tb::writeSingerDump (singerFile.getFullPathName().toStdString(), 0, lead, nullptr, nullptr, target, synth));
    EXPECT_TRUE (singerFile.loadFileAsString().startsWith ("0;0;60.000;nan;-9;64.000;64.020\n"));

    const auto tbFile = root.getChildFile ("tb.txt");
    ASSERT_TRUE (tb::writeTalkBoxDump (tbFile.getFullPathName().toStdString(), lead, track, {60.1, 61.6}, synth));
    EXPECT_EQ (tbFile.loadFileAsString(), "0;60.000;60.000;60.100;64.020\n"
                                          "1;61.500;60.000;61.600;64.000\n"
                                          "2;nan;62.000;nan;nan\n");
    EXPECT_FALSE (tb::writeTalkBoxDump (root.getChildFile ("missing/dir/tb.txt").getFullPathName().toStdString(), lead,
                                        track, {}, synth));
    EXPECT_FALSE (tb::writeTalkBoxDump ({}, lead, track, {}, synth));
}
} // namespace
} // namespace talk_box_test
