#include "vocal/dsp/filters/take_eq.h"

#include "test_signals.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/filters/eq_learner.h"
#include "vocal/dsp/filters/eq_point_filter.h"

#include <gtest/gtest.h>

#include "scoped_env.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace take_eq_test
{
namespace
{
using trobe::AutoEqPoint;
using trobe::AutoEqPoints;
using trobe::TakeEq;
namespace ts = trobe::testsig;

constexpr double kRate = 48000.0;
constexpr int kBands = trobe::EqLearner::kBands;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const AutoEqPoints kBase{{{100.0f, 0.0f, 0.7f, 1},
                          {250.0f, 0.0f, 1.2f, 0},
                          {700.0f, 0.0f, 2.0f, 0},
                          {2000.0f, 0.0f, 1.4f, 0},
                          {4000.0f, 0.0f, 1.0f, 0},
                          {10000.0f, 0.0f, 0.7f, 2}}};

std::vector<float> centres()
{
    std::vector<float> f (kBands);
    for (int j = 0; j < kBands; ++j)
        f[(size_t)j] = (float)(160.0 * std::pow (2.0, j / 3.0));
    return f;
}

// -4 dB at 160 Hz rising evenly to +4 dB at 16 kHz.
std::vector<float> tilt()
{
    std::vector<float> c (kBands);
    for (int j = 0; j < kBands; ++j)
        c[(size_t)j] = -4.0f + 8.0f * (float)j / (kBands - 1);
    return c;
}

// Response of point j in dB per dB of gain at f, from its +6 dB design.
double response (const AutoEqPoint& p, double f)
{
    if (p.type > 2) return 0.0;
    trobe::Biquad s[trobe::EqPointFilter::maxSections];
    const int n = trobe::EqPointFilter::design (s, p.type, 0, kRate, p.freqHz, p.q, 6.0);
    return 20.0 * std::log10 (trobe::cascadeMagnitude (s, n, f, kRate)) / 6.0;
}

// The fit's cost: squared error over bands 1..20 plus 0.6 times the squared gains.
double cost (const AutoEqPoints& points, const std::vector<float>& c, const std::array<double, 6>& x)
{
    const auto f = centres();
    double j = 0.0;
    for (int k = 1; k < kBands; ++k)
    {
        double y = 0.0;
        for (int p = 0; p < 6; ++p)
            y += response (points[(size_t)p], f[(size_t)k]) * x[(size_t)p];
        j += (y - c[(size_t)k]) * (y - c[(size_t)k]);
    }
    for (int p = 0; p < 6; ++p)
        if (points[(size_t)p].type <= 2) j += 0.6 * x[(size_t)p] * x[(size_t)p];
    return j;
}

TEST (TakeEqFit, QuantisesToHalfDecibelsWithinSix)
{
    struct Case
    {
        double in;
        float out;
    };
    const Case cases[] = {
        {0.0, 0.0f},          {0.2, 0.0f},
        {-0.2, 0.0f},         {0.3, 0.5f},
        {-0.3, -0.5f},        {0.25, 0.5f},
        {0.74, 0.5f},         {0.75, 1.0f},
        {-1.25, -1.5f},       {5.9, 6.0f},
        {7.0, 6.0f},          {-9.0, -6.0f},
        {(double)kNaN, 0.0f}, {std::numeric_limits<double>::infinity(), 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (TakeEq::quantiseOffset (c.in), c.out);
    }
}

TEST (TakeEqFit, TiltedCorrectionsGiveTheLeastCostGains)
{
    const auto c = tilt();
    const auto f = centres();
    const auto x = TakeEq::fitGains (kBase, c, f, kRate);

    // A minimum of the cost: no single gain can move either way and do better.
    const double j0 = cost (kBase, c, x);
    for (int p = 0; p < 6; ++p)
        for (double step : {-0.02, 0.02})
        {
            auto moved = x;
            moved[(size_t)p] += step;
            EXPECT_GT (cost (kBase, c, moved), j0) << "point " << p + 1 << " step " << step;
        }

    // The rising tilt gives rising gains from the 250 Hz bell to the high shelf (the 100 Hz
    // shelf barely reaches the bands), and most of the error is gone.
    EXPECT_LT (x[1], -1.0);
    for (int p = 1; p < 5; ++p)
        EXPECT_LT (x[(size_t)p], x[(size_t)p + 1]) << "point " << p + 1;
    EXPECT_GT (x[5], 1.0);
    const double flat = cost (kBase, c, {});
    EXPECT_LT (j0, 0.25 * flat);

    std::array<float, 6> offsets{};
    trobe::analyseTakeEq (kBase, c, f, kRate, offsets);
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ (offsets[(size_t)p], TakeEq::quantiseOffset (x[(size_t)p]));
}

TEST (TakeEqFit, CutsAndNotchesTakePartInNothing)
{
    auto points = kBase;
    points[0].type = 3; // low cut
    points[5].type = 5; // notch
    const auto c = tilt();
    const auto x = TakeEq::fitGains (points, c, centres(), kRate);
    EXPECT_EQ (x[0], 0.0);
    EXPECT_EQ (x[5], 0.0);
    // The bells now carry the tilt alone.
    EXPECT_LT (x[1], 0.0);
    EXPECT_GT (x[4], 0.0);
}

TEST (TakeEqFit, UnusableBandsAreLeftOut)
{
    const auto c = tilt();
    const auto f = centres();
    const auto reference = TakeEq::fitGains (kBase, c, f, kRate);

    // Band 0 never counts, whatever it holds.
    auto band0 = c;
    band0[0] = 40.0f;
    EXPECT_EQ (TakeEq::fitGains (kBase, band0, f, kRate), reference);

    // A band whose correction or frequency is not a number is as if it were not there.
    std::vector<float> cShort = c, fShort = f;
    cShort.erase (cShort.begin() + 12);
    fShort.erase (fShort.begin() + 12);
    const auto without12 = TakeEq::fitGains (kBase, cShort, fShort, kRate);
    for (const bool inFrequency : {false, true})
    {
        SCOPED_TRACE (inFrequency ? "frequency" : "correction");
        auto cBad = c, fBad = f;
        (inFrequency ? fBad : cBad)[12] = kNaN;
        const auto x = TakeEq::fitGains (kBase, cBad, fBad, kRate);
        for (int p = 0; p < 6; ++p)
            EXPECT_NEAR (x[(size_t)p], without12[(size_t)p], 1e-9);
    }

    struct Case
    {
        const char* name;
        std::vector<float> c, f;
        double rate;
    };
    const Case zeroCases[] = {
        {"no corrections", {}, {}, kRate},
        {"band 0 only", {5.0f}, {160.0f}, kRate},
        {"no frequencies", c, {}, kRate},
        {"rate 0", c, f, 0.0},
        {"rate NaN", c, f, (double)kNaN},
        {"all corrections NaN", std::vector<float> (kBands, kNaN), f, kRate},
        {"all frequencies negative", c, std::vector<float> (kBands, -1.0f), kRate},
    };
    for (const auto& z : zeroCases)
    {
        SCOPED_TRACE (z.name);
        EXPECT_EQ (TakeEq::fitGains (kBase, z.c, z.f, z.rate), (std::array<double, 6>{}));
    }
}

TEST (TakeEqListening, HearsAtMostFortySecondsFromTheMiddle)
{
    struct Case
    {
        double seconds;
        double start, count; // seconds
    };
    const Case cases[] = {{100.0, 30.0, 40.0}, {40.0, 0.0, 40.0}, {41.0, 0.5, 40.0}, {5.0, 0.0, 5.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        const auto w = TakeEq::listeningWindow ((std::int64_t) (c.seconds * kRate), kRate);
        EXPECT_EQ (w.start, (std::int64_t) (c.start * kRate));
        EXPECT_EQ (w.count, (std::int64_t) (c.count * kRate));
    }
    EXPECT_EQ (TakeEq::listeningWindow (1000, 0.0).count, 0);
}

// A voice sung without gaps: legato notes over the whole length.
std::vector<float> singing (double seconds, double rate = kRate)
{
    ts::VoiceOptions o;
    o.sampleRate = rate;
    o.tailSec = 0.0;
    const ts::Vowel vowels[] = {ts::Vowel::a, ts::Vowel::e, ts::Vowel::o, ts::Vowel::i, ts::Vowel::a};
    const float notes[] = {57, 60, 62, 64, 59};
    const double step = 0.6;
    for (int i = 0; i * step < seconds - 1e-9; ++i)
        o.notes.push_back ({i * step, std::min (step, seconds - i * step), notes[i % 5], vowels[i % 5], -14.0f, false});
    auto audio = ts::sungVoice (o).audio;
    audio.resize ((size_t)std::llround (seconds * rate));
    return audio;
}

std::vector<float> shelved (std::vector<float> x, double gainDb)
{
    trobe::Biquad shelf;
    shelf.design (trobe::BiquadType::highShelf, kRate, 2000.0, 0.7, gainDb);
    shelf.processBlock (x.data(), (int)x.size());
    return x;
}

TEST (TakeEqListening, SeesAKnownTiltInTheVoice)
{
    // Without the learner's own correction (match 0) the corrections are the distance from
    // the target, so tilting the voice moves them by minus the tilt (normalised to bands 7..9).
    const auto voice = singing (8.0);
    std::vector<float> plain, tilted, freqs, freqs2;
    ASSERT_TRUE (TakeEq::learn (voice, kRate, {0.0f, 0.0f}, plain, freqs));
    ASSERT_TRUE (TakeEq::learn (shelved (voice, 6.0), kRate, {0.0f, 0.0f}, tilted, freqs2));
    ASSERT_EQ (plain.size(), (size_t)kBands);
    ASSERT_EQ (tilted.size(), (size_t)kBands);
    EXPECT_EQ (freqs, freqs2);

    trobe::Biquad shelf;
    shelf.design (trobe::BiquadType::highShelf, kRate, 2000.0, 0.7, 6.0);
    const auto db = [&] (double f) { return 20.0 * std::log10 (shelf.magnitude (f, kRate)); };
    double mid = 0.0;
    for (int j = 7; j <= 9; ++j)
        mid += db (freqs[(size_t)j]) / 3.0;

    EXPECT_EQ (plain[0], 0.0f);
    EXPECT_EQ (tilted[0], 0.0f);
    for (int j = 1; j < kBands; ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_NEAR (freqs[(size_t)j], 160.0 * std::pow (2.0, j / 3.0), 0.01 * freqs[(size_t)j]);
        const double expected = -(db (freqs[(size_t)j]) - mid);
        const bool clamped = std::abs (tilted[(size_t)j]) >= 7.99f || std::abs (plain[(size_t)j]) >= 7.99f;
        if (!clamped) EXPECT_NEAR (tilted[(size_t)j] - plain[(size_t)j], expected, 1.0);
    }
}

// Steady tones at the band centres at the learner's target balance, bands 0..6 raised by lowDb:
// close enough to the target that keep-warm stays on.
std::vector<float> nearTarget (double seconds, float lowDb)
{
    auto learner = std::make_unique<trobe::EqLearner>();
    learner->prepare (kRate, false);
    ts::Rng rng (3);
    std::vector<float> x ((size_t)(seconds * kRate));
    for (int j = 0; j < kBands; ++j)
    {
        const double a = 0.02 * std::pow (10.0, (learner->targetDb[(size_t)j] + (j <= 6 ? lowDb : 0.0f)) / 20.0);
        const double w = 2.0 * 3.141592653589793 * learner->centreHz[(size_t)j] / kRate, phase = 6.283 * rng.uniform();
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += (float)(a * std::sin (w * (double)i + phase));
    }
    return x;
}

TEST (TakeEqListening, LearnerAndTakeCorrectionsTogetherStayInLimits)
{
    // Whatever the voice and settings, the learner's own correction plus the take's stays within
    // -10..+8 dB, and with keep-warm the seven lowest bands end no lower than 8.5 w - 10 dB.
    const auto voice = singing (6.0);
    struct Case
    {
        const char* name;
        std::vector<float> take;
        TakeEq::Settings settings;
        bool warm; // keep-warm stays (nearly) whole
    };
    const Case cases[] = {
        {"plain, default match", voice, {0.6f, 0.0f}, false},
        {"dark, natural", shelved (voice, -8.0f), {0.6f, 1.0f}, false},
        {"bright, full match", shelved (voice, 8.0f), {1.0f, 0.0f}, false},
        {"near the target, lows 4 dB up, natural", nearTarget (6.0, 4.0f), {0.6f, 1.0f}, true},
        {"near the target, lows 4 dB up, full match and keep-warm", nearTarget (6.0, 4.0f), {1.0f, 1.0f}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> corr, f;
        TakeEq::Heard heard;
        ASSERT_TRUE (TakeEq::learn (c.take, kRate, c.settings, corr, f, &heard));
        EXPECT_EQ (corr[0], 0.0f);
        EXPECT_LE (heard.keepWarm, c.settings.keepWarm);
        if (c.warm) EXPECT_GT (heard.keepWarm, 0.9f);
        for (int j = 1; j < kBands; ++j)
        {
            SCOPED_TRACE (j);
            const float total = heard.learnerCorrectionDb[(size_t)j] + corr[(size_t)j];
            EXPECT_TRUE (std::isfinite (total));
            EXPECT_GE (total, -10.0f - 1e-4f);
            EXPECT_LE (total, 8.0f + 1e-4f);
            if (j <= 6 && heard.keepWarm > 0.001f) EXPECT_GE (total, 8.5f * heard.keepWarm - 10.0f - 1e-4f);
            if (c.warm && j <= 6) EXPECT_LT (total, 0.0f) << "the raised lows are still cut, down to the floor";
        }
        std::array<float, 6> offsets{};
        trobe::analyseTakeEq (kBase, corr, f, kRate, offsets);
        for (float o : offsets)
            EXPECT_LE (std::abs (o), 6.0f);
    }
}

using trobe::test::ScopedEnv;

TEST (TakeEqListening, CorrectionsAreWhatTheLearnerLeftAndKeepWarmFloorsThem)
{
    // Lows 8 dB above the target; the deviation rule is off so keep-warm stays whole.
    const ScopedEnv noDeviationRule ("KAVRO_KW_DEV", "off");
    const auto take = nearTarget (6.0, 8.0f);
    std::vector<float> corr, f;
    TakeEq::Heard heard;

    // Full match, no keep-warm: the learner cuts the lows itself, so the take asks for little
    // more there (measured against the voice as corrected, not as sung).
    ASSERT_TRUE (TakeEq::learn (take, kRate, {1.0f, 0.0f}, corr, f, &heard));
    for (int j = 2; j <= 5; ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_LT (heard.learnerCorrectionDb[(size_t)j], -3.5f);
        EXPECT_NEAR (corr[(size_t)j], 0.0f, 1.0f);
    }

    // Natural: the learner stops at the floor, and so does the take: 8.5 - 10 = -1.5 dB in all.
    ASSERT_TRUE (TakeEq::learn (take, kRate, {1.0f, 1.0f}, corr, f, &heard));
    EXPECT_EQ (heard.keepWarm, 1.0f);
    for (int j = 1; j <= 6; ++j)
    {
        SCOPED_TRACE (j);
        const float total = heard.learnerCorrectionDb[(size_t)j] + corr[(size_t)j];
        EXPECT_GE (total, -1.5f - 1e-4f);
        if (j >= 2 && j <= 5) EXPECT_NEAR (total, -1.5f, 0.5f);
    }
}

TEST (TakeEqListening, RefusesShortSilentAndBrokenTakes)
{
    const auto longVoice = singing (3.2);
    const auto cut = [&] (double seconds) {
        return std::vector<float> (longVoice.begin(),
                                   longVoice.begin() + (std::ptrdiff_t)std::llround (seconds * kRate));
    };
    auto holes = cut (3.2);
    for (size_t i = 0; i < holes.size(); i += 997)
        holes[i] = (i / 997) % 2 == 0 ? kNaN : std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        std::vector<float> take;
        double rate;
        bool learns;
    };
    const Case cases[] = {
        {"2.9 s", cut (2.9), kRate, false},
        {"3.0 s", cut (3.0), kRate, true},
        {"silence", ts::silence (kRate, 5.0), kRate, false},
        {"all NaN", std::vector<float> ((size_t)(5 * kRate), kNaN), kRate, false},
        {"NaN and inf samples heard as silence", holes, kRate, true},
        {"no sample rate", cut (3.2), 0.0, false},
        {"empty", {}, kRate, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> corrections{1.0f}, freqs{2.0f};
        EXPECT_EQ (TakeEq::learn (c.take, c.rate, {0.6f, 0.0f}, corrections, freqs), c.learns);
        if (c.learns)
        {
            ASSERT_EQ (corrections.size(), (size_t)kBands);
            EXPECT_TRUE (ts::allFinite (corrections));
        }
        else
        {
            // A refusal leaves the outputs as they were.
            EXPECT_EQ (corrections, std::vector<float>{1.0f});
            EXPECT_EQ (freqs, std::vector<float>{2.0f});
        }
    }
}
} // namespace
} // namespace take_eq_test
