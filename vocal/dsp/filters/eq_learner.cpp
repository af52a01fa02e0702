#include "vocal/dsp/filters/eq_learner.h"

#include "platform/env.h"
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace trobe
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kDamping = 0.25f; // Q 4

// Per-learn-step one-pole coefficient for a time constant in ms.
float stepCoeff (double sampleRate, double ms) noexcept
{
    return (float) std::exp (-1.0 / ((sampleRate / EqLearner::kStep) * ms * 0.001));
}

float levelDb (float power) noexcept
{
    return 3.0103f * fastLog2 (power);
}

// The learn step's band powers and levels, four bands a vector and the last band alone: each
// lane does the scalar step's operations in its order.
void bandsInLanes (float* energy, float* learned, float* fast, float* fastDb, float* learnedDb, bool singing,
                   bool firstStep, float learnCoeff, float rise, float fall) noexcept
{
    auto one = [&] (int j)
    {
        const float e = energy[j] / (float) EqLearner::kStep + 1e-14f;
        energy[j] = 0.0f;
        if (singing)
            learned[j] = firstStep ? e : (learned[j] - e) * learnCoeff + e;
        fast[j] = (fast[j] - e) * (e > fast[j] ? rise : fall) + e;
        fastDb[j] = levelDb (fast[j]);
        learnedDb[j] = levelDb (learned[j]);
    };
    int j = 0;
    for (; j + 4 <= EqLearner::kBands; j += 4)
    {
        FloatLanes be, lp, fp;
        std::memcpy (&be, energy + j, sizeof be);
        std::memcpy (&lp, learned + j, sizeof lp);
        std::memcpy (&fp, fast + j, sizeof fp);
        const FloatLanes e = be / (float) EqLearner::kStep + 1e-14f;
        if (singing)
            lp = firstStep ? e : (lp - e) * learnCoeff + e;
        const FloatLanes coeff = e > fp ? FloatLanes {} + rise : FloatLanes {} + fall;
        fp = (fp - e) * coeff + e;
        const FloatLanes fd = 3.0103f * fastLog2Lanes (fp), ld = 3.0103f * fastLog2Lanes (lp);
        const FloatLanes zero {};
        std::memcpy (energy + j, &zero, sizeof zero);
        std::memcpy (learned + j, &lp, sizeof lp);
        std::memcpy (fast + j, &fp, sizeof fp);
        std::memcpy (fastDb + j, &fd, sizeof fd);
        std::memcpy (learnedDb + j, &ld, sizeof ld);
    }
    for (; j < EqLearner::kBands; ++j)
        one (j);
}

// The learn step's ramp targets: each band's cut follows its target (mud bands 1-6 with their own
// times), the gain steps towards correction plus cut over the next step, the held cut decays.
// Four bands a vector and the last alone, each lane with the scalar step's operations.
void rampsInLanes (const float* cut, float* dynamicCut, const float* correction, const float* gain, float* step,
                   float* held, const float coeffs[4], float holdCoeff) noexcept
{
    const float mudAttack = coeffs[0], mudRelease = coeffs[1], tameAttack = coeffs[2], tameRelease = coeffs[3];
    auto one = [&] (int j)
    {
        const bool mudBand = j >= 1 && j <= 6;
        const bool deeper = cut[j] < dynamicCut[j];
        const float c = mudBand ? (deeper ? mudAttack : mudRelease) : (deeper ? tameAttack : tameRelease);
        dynamicCut[j] = (dynamicCut[j] - cut[j]) * c + cut[j];
        step[j] = (dbToGain (correction[j] + dynamicCut[j]) - gain[j]) / (float) EqLearner::kStep;
        held[j] = std::min (held[j] * holdCoeff, dynamicCut[j]);
    };
    int j = 0;
    for (; j + 4 <= EqLearner::kBands; j += 4)
    {
        FloatLanes ct, dc, cr, g, hd;
        std::memcpy (&ct, cut + j, sizeof ct);
        std::memcpy (&dc, dynamicCut + j, sizeof dc);
        std::memcpy (&cr, correction + j, sizeof cr);
        std::memcpy (&g, gain + j, sizeof g);
        std::memcpy (&hd, held + j, sizeof hd);
        const LaneInts band = LaneInts { 0, 1, 2, 3 } + j;
        const LaneInts mud = (band >= 1) & (band <= 6);
        const LaneInts deeper = ct < dc;
        const FloatLanes c = mud != 0 ? (deeper != 0 ? FloatLanes {} + mudAttack : FloatLanes {} + mudRelease)
                                      : (deeper != 0 ? FloatLanes {} + tameAttack : FloatLanes {} + tameRelease);
        dc = (dc - ct) * c + ct;
        const FloatLanes s = (fastExp2Lanes ((cr + dc) * 0.1660964f) - g) / (float) EqLearner::kStep;
        const FloatLanes h = hd * holdCoeff;
        hd = dc < h ? dc : h;
        std::memcpy (dynamicCut + j, &dc, sizeof dc);
        std::memcpy (step + j, &s, sizeof s);
        std::memcpy (held + j, &hd, sizeof hd);
    }
    for (; j < EqLearner::kBands; ++j)
        one (j);
}

float mean3 (const float* v, int from) noexcept
{
    return (v[from] + v[from + 1] + v[from + 2]) / 3.0f;
}

// A curve from an environment switch: exactly 24 comma-separated finite numbers, else untouched.
void readCurve (const char* name, std::array<float, EqLearner::kCurvePoints>& curve)
{
    const auto text = platform::envString (name);
    if (text.isEmpty())
        return;
    juce::StringArray parts;
    parts.addTokens (text, ",", "");
    if (parts.size() != EqLearner::kCurvePoints)
        return;
    std::array<float, EqLearner::kCurvePoints> values {};
    for (int h = 0; h < EqLearner::kCurvePoints; ++h)
    {
        values[(size_t) h] = parts[h].trim().getFloatValue();
        if (! std::isfinite (values[(size_t) h]))
            return;
    }
    curve = values;
}
} // namespace

void normaliseBandsDb (float* bandsDb) noexcept
{
    const double mid = (std::pow (10.0, bandsDb[7] / 10.0) + std::pow (10.0, bandsDb[8] / 10.0)
                        + std::pow (10.0, bandsDb[9] / 10.0))
                       / 3.0;
    const auto ref = (float) (10.0 * std::log10 (mid));
    for (int j = 0; j < EqLearner::kBands; ++j)
        bandsDb[j] -= ref;
}

const std::array<float, EqLearner::kCurvePoints>& EqLearner::isoPointsHz() noexcept
{
    static constexpr std::array<float, kCurvePoints> points { 80,   100,  125,  160,  200,  250,  315,  400,
                                                              500,  630,  800,  1000, 1250, 1600, 2000, 2500,
                                                              3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000 };
    return points;
}

const std::array<float, EqLearner::kCurvePoints>& EqLearner::defaultCoreCurve() noexcept
{
    static constexpr std::array<float, kCurvePoints> curve { -9.4f, -5.3f, -1.8f, -1.2f, -2.2f, -2.4f, -1.7f, -1.8f,
                                                             -2.4f, -1.4f, -0.7f, 0.0f,  0.7f,  1.8f,  3.0f,  3.0f,
                                                             2.6f,  2.6f,  2.5f,  3.2f,  3.5f,  3.1f,  3.2f,  -0.4f };
    return curve;
}

const std::array<float, EqLearner::kCurvePoints>& EqLearner::defaultReferenceCurve() noexcept
{
    static constexpr std::array<float, kCurvePoints> curve { -23.1f, -14.6f, -3.6f, 1.9f,  2.1f,  2.9f,
                                                             1.2f,   2.9f,   3.2f,  1.2f,  -0.9f, 0.0f,
                                                             -2.1f,  -5.4f,  -7.6f, -3.0f, -2.9f, -6.7f,
                                                             -4.7f,  -3.8f,  -4.2f, -3.9f, -8.0f, -16.4f };
    return curve;
}

const std::array<float, EqLearner::kCurvePoints>& EqLearner::builtInReferenceCurve() noexcept
{
    static constexpr std::array<float, kCurvePoints> curve { -13.0f, -5.7f, -0.6f, 1.1f,  1.5f,  2.3f,
                                                             0.9f,   0.9f,  3.3f,  2.4f,  -1.1f, 0.0f,
                                                             -1.5f,  -5.1f, -7.3f, -4.7f, -5.0f, -9.1f,
                                                             -7.2f,  -6.0f, -7.3f, -6.8f, -10.6f, -19.3f };
    return curve;
}

double EqLearner::bandPowerResponse (double freqHz, double centreHz) noexcept
{
    const double r = freqHz / centreHz;
    const double r2 = r * r;
    const double kk = (double) kDamping * kDamping;
    return kk * r2 / ((1.0 - r2) * (1.0 - r2) + kk * r2);
}

void EqLearner::BandFilter::design (double sampleRate, double fc) noexcept
{
    const double g = std::tan (kPi * std::min (fc, 0.45 * sampleRate) / sampleRate);
    const double kd = kDamping;
    const double na1 = 1.0 / (1.0 + g * (g + kd));
    const double na2 = g * na1;
    a1 = (float) na1;
    a2 = (float) na2;
    a3 = (float) (g * na2);
    k = kDamping;
    ic1 = ic2 = 0.0f;
}

void EqLearner::BankLanes::design (double sampleRate, const std::array<float, kBands>& centres) noexcept
{
    initBands (*this);
    for (int j = 0; j < kBands; ++j)
    {
        BandFilter f;
        f.design (sampleRate, centres[(size_t) j]);
        a1[(size_t) j] = f.a1;
        a2[(size_t) j] = f.a2;
        a3[(size_t) j] = f.a3;
        k[(size_t) j] = f.k;
    }
}

namespace
{
// Half-band low-pass (Blackman-windowed, 15 taps, every other one zero but the centre):
// flat to 0.1 dB up to a tenth of the rate, 48 dB down from 0.375 of it.
constexpr float kHalfBandCentre = 0.49997940f;
constexpr float kHalfBandTaps[4] = { 0.30274157f, -0.066842322f, 0.016424145f, -0.0023130914f }; // at 1, 3, 5, 7
} // namespace

float EqLearner::HalfBand::output() const noexcept
{
    const float* h = ring.data() + pos + 1; // the last 15 inputs, oldest first
    return kHalfBandCentre * h[7] + kHalfBandTaps[0] * (h[6] + h[8]) + kHalfBandTaps[1] * (h[4] + h[10])
           + kHalfBandTaps[2] * (h[2] + h[12]) + kHalfBandTaps[3] * (h[0] + h[14]);
}

double EqLearner::HalfBand::response (double freqHz, double sampleRate) noexcept
{
    double sum = kHalfBandCentre;
    for (int t = 0; t < 4; ++t)
        sum += 2.0 * kHalfBandTaps[t] * std::cos (2.0 * kPi * freqHz * (2 * t + 1) / sampleRate);
    return std::abs (sum);
}

void EqLearner::BankLanes::clear() noexcept
{
    ic1.fill (0.0f);
    ic2.fill (0.0f);
}

void EqLearner::initBands (BankLanes& bank) noexcept
{
    bank.a1.fill (1.0f);
    bank.a2.fill (0.0f);
    bank.a3.fill (0.0f);
    bank.k.fill (0.5f);
    bank.clear();
}

EqLearner::EqLearner()
{
    initBands (bankA);
    initBands (bankB);
    initBands (bankC);
    for (int j = 0; j < kBands; ++j)
        centreHz[(size_t) j] = (float) (160.0 * std::pow (2.0, j / 3.0));
    gain.fill (1.0f);
    coreCurve = defaultCoreCurve();
    referenceCurve = defaultReferenceCurve();
    for (auto& p : publishedCorrectionDb)
        p.store (0.0f);
    for (auto& p : publishedHeldCutDb)
        p.store (0.0f);
    for (auto& p : publishedShortPower)
        p.store (0.0f);
}

void EqLearner::prepare (double sampleRate, bool useBuiltInReference)
{
    if (! (sampleRate > 0.0))
        sampleRate = 44100.0;

    // 1. Curves (developer overrides, 24 values or nothing).
    readCurve ("KAVRO_ORVAN_CORE", coreCurve);
    readCurve ("KAVRO_ORVAN_REF", referenceCurve);
    const auto& reference = useBuiltInReference ? builtInReferenceCurve() : referenceCurve;

    // 2. Banks.
    for (int j = 0; j < kBands; ++j)
        centreHz[(size_t) j] = (float) (160.0 * std::pow (2.0, j / 3.0));
    bankA.design (sampleRate, centreHz);
    bankB.design (sampleRate, centreHz);
    bankC.design (sampleRate, centreHz);
    decimating = decimatedAnalysis && sampleRate >= 40000.0;
    if (decimating)
    {
        // The lower bands' filters at their own rate; their power summed over fewer samples
        // and seen through the half-band filters is brought back to the full rate's measure.
        for (int j = 0; j < kQuarterLanes + kHalfLanes; ++j)
        {
            const bool quarter = j < kQuarterLanes;
            const double rate = sampleRate / (quarter ? 4.0 : 2.0), fc = centreHz[(size_t) j];
            // Same centre and same -3 dB edges (in Hz) as the full-rate filter: the lower rate
            // warps the skirts more, so the damping is set from the edges, not kept at Q 4.
            const double w0 = std::tan (kPi * std::min (fc, 0.45 * sampleRate) / sampleRate);
            const double spread = std::sqrt (1.0 + kDamping * kDamping / 4.0);
            auto edge = [&] (double w) { return std::tan (std::atan (w) * sampleRate / rate); };
            const double lo = edge (w0 * (spread - kDamping / 2.0)), hi = edge (w0 * (spread + kDamping / 2.0));
            const double g = std::sqrt (lo * hi), damping = (hi - lo) / g;
            const double a1 = 1.0 / (1.0 + g * (g + damping)), a2 = g * a1;
            double through = HalfBand::response (fc, sampleRate);
            if (quarter)
                through *= HalfBand::response (fc, sampleRate / 2.0);
            const auto u = (size_t) j;
            bankA.a1[u] = bankB.a1[u] = (float) a1;
            bankA.a2[u] = bankB.a2[u] = (float) a2;
            bankA.a3[u] = bankB.a3[u] = (float) (g * a2);
            bankA.k[u] = (float) damping;
            bankB.k[u] = (float) (damping * std::sqrt (quarter ? 4.0 : 2.0) / through);
        }
    }

    // 3. Targets: the reference-minus-core difference seen through two analysis filters in series.
    const auto& iso = isoPointsHz();
    for (int j = 0; j < kBands; ++j)
    {
        double sum = 0.0;
        for (int h = 0; h < kCurvePoints; ++h)
        {
            const double p = bandPowerResponse (iso[(size_t) h], centreHz[(size_t) j]);
            sum += std::pow (10.0, (reference[(size_t) h] - coreCurve[(size_t) h]) / 10.0) * p * p;
        }
        targetDb[(size_t) j] = (float) (10.0 * std::log10 (sum + 1e-20));
    }
    normaliseBandsDb (targetDb.data());

    // 4. How a correction of band m shows up in the analysis of band j.
    constexpr int kFreqs = 400;
    for (int j = 0; j < kBands; ++j)
    {
        double row[kBands] {};
        double norm = 0.0;
        for (int e = 0; e < kFreqs; ++e)
        {
            const double f = 60.0 * std::pow (300.0, e / (double) (kFreqs - 1));
            const double hj = bandPowerResponse (f, centreHz[(size_t) j]);
            const double wj = hj * hj;
            norm += wj;
            for (int m = 0; m < kBands; ++m)
                row[m] += wj * bandPowerResponse (f, centreHz[(size_t) m]);
        }
        for (int m = 0; m < kBands; ++m)
            influence[(size_t) j][(size_t) m] = (float) (row[m] / norm);
    }

    // 5. Coefficients.
    stepSeconds = (float) (kStep / sampleRate);
    lowRiseCoeff = stepCoeff (sampleRate, 15.0);
    lowFallCoeff = stepCoeff (sampleRate, 120.0);
    mudAttackCoeff = stepCoeff (sampleRate, 12.0);
    mudReleaseCoeff = stepCoeff (sampleRate, 160.0);
    fastRiseCoeff = stepCoeff (sampleRate, 2.0);
    fastFallCoeff = stepCoeff (sampleRate, 40.0);
    tameAttackCoeff = stepCoeff (sampleRate, 4.0);
    tameReleaseCoeff = stepCoeff (sampleRate, 90.0);
    holdCoeff = stepCoeff (sampleRate, 700.0);
    powerCoeff = envelopeCoeff (sampleRate, 15.0);

    // 6. Reset the learning.
    reset();

    // 7. Debug print every 2 s of audio.
    const auto debugLevel = platform::envString ("KAVRO_EQ_DEBUG").getIntValue();
    debugPeriod = debugLevel >= 2 ? (int) (2.0f / (stepSeconds * 16.0f)) : 0;

    // 8. Keep-warm deviation window "low,high" in dB, or "off".
    const auto kw = platform::envString ("KAVRO_KW_DEV");
    if (kw == "off")
    {
        keepWarmByDeviation = false;
    }
    else if (kw.containsChar (','))
    {
        const auto lo = kw.upToFirstOccurrenceOf (",", false, false).trim().getFloatValue();
        const auto hi = kw.fromFirstOccurrenceOf (",", false, false).trim().getFloatValue();
        if (std::isfinite (lo) && std::isfinite (hi))
        {
            keepWarmLowDb = lo;
            keepWarmHighDb = std::max (hi, lo + 0.1f);
        }
    }

    // 9.
    deviationDb = 0.0f;
    effectiveKeepWarm = keepWarm;
}

void EqLearner::reset() noexcept
{
    bankA.clear();
    bankB.clear();
    bankC.clear();
    toHalf = {};
    toQuarter = {};
    decimatePhase = 0;
    stageOut.fill (0.0f);
    lowPower.fill (1e-12f);
    learnedPower.fill (1e-12f);
    fastPower.fill (1e-12f);
    bandEnergy.fill (0.0f);
    correctionDb.fill (0.0f);
    dynamicCutDb.fill (0.0f);
    gainStep.fill (0.0f);
    heldCutDb.fill (0.0f);
    gain.fill (1.0f);
    fullPower = 0.0f;
    peakDb = -100.0f;
    learnedSeconds = 0.0f;
    sampleCounter = 0;
    stepCounter = 0;
    elapsedSeconds = 0.0f;
    debugCounter = 0;
    for (int j = 0; j < kBands; ++j)
    {
        publishedCorrectionDb[(size_t) j].store (0.0f, std::memory_order_relaxed);
        publishedHeldCutDb[(size_t) j].store (0.0f, std::memory_order_relaxed);
        publishedShortPower[(size_t) j].store (0.0f, std::memory_order_relaxed);
    }
    publishedProgress.store (0.0f, std::memory_order_relaxed);
}

void EqLearner::setAmounts (float match, float tame, float warmth, float presence, float air, float mud,
                            float keepWarmAmount) noexcept
{
    matchAmount = match;
    tameAmount = tame;
    warmthDb = warmth;
    presenceDb = presence;
    airDb = air;
    mudAmount = mud;
    keepWarm = keepWarmAmount;
}

void EqLearner::process (float* x, int n) noexcept
{
    for (int start = 0; start < n; start += kChunk)
        processChunk (x + start, std::min (kChunk, n - start));
}

namespace
{
// Both analysis filters of a group of lanes, states in registers.
template <typename V>
struct AnalysisLanes
{
    V aA1, aA2, aA3, kA, iA1, iA2;
    V aB1, aB2, aB3, kB, iB1, iB2;
    V energy;

    void loadCoefficients (const EqLearner::BankLanes& a, const EqLearner::BankLanes& b, int from) noexcept
    {
        std::memcpy (&aA1, a.a1.data() + from, sizeof (V));
        std::memcpy (&aA2, a.a2.data() + from, sizeof (V));
        std::memcpy (&aA3, a.a3.data() + from, sizeof (V));
        std::memcpy (&kA, a.k.data() + from, sizeof (V));
        std::memcpy (&aB1, b.a1.data() + from, sizeof (V));
        std::memcpy (&aB2, b.a2.data() + from, sizeof (V));
        std::memcpy (&aB3, b.a3.data() + from, sizeof (V));
        std::memcpy (&kB, b.k.data() + from, sizeof (V));
    }
    void load (const EqLearner::BankLanes& a, const EqLearner::BankLanes& b, const float* e, int from) noexcept
    {
        std::memcpy (&iA1, a.ic1.data() + from, sizeof (V));
        std::memcpy (&iA2, a.ic2.data() + from, sizeof (V));
        std::memcpy (&iB1, b.ic1.data() + from, sizeof (V));
        std::memcpy (&iB2, b.ic2.data() + from, sizeof (V));
        std::memcpy (&energy, e + from, sizeof (V));
    }
    void store (EqLearner::BankLanes& a, EqLearner::BankLanes& b, float* e, int from) const noexcept
    {
        std::memcpy (a.ic1.data() + from, &iA1, sizeof (V));
        std::memcpy (a.ic2.data() + from, &iA2, sizeof (V));
        std::memcpy (b.ic1.data() + from, &iB1, sizeof (V));
        std::memcpy (b.ic2.data() + from, &iB2, sizeof (V));
        std::memcpy (e + from, &energy, sizeof (V));
    }
    // The steps of processChunk's analyse(), lane for lane.
    [[gnu::always_inline]] void analyse (float in) noexcept
    {
        const V u = V {} + in;
        const V tA = u - iA2;
        const V bpA = aA1 * iA1 + aA2 * tA;
        const V lpA = iA2 + aA2 * iA1 + aA3 * tA;
        iA1 = 2.0f * bpA - iA1;
        iA2 = 2.0f * lpA - iA2;
        const V a = kA * bpA;

        const V tB = a - iB2;
        const V bpB = aB1 * iB1 + aB2 * tB;
        const V lpB = iB2 + aB2 * iB1 + aB3 * tB;
        iB1 = 2.0f * bpB - iB1;
        iB2 = 2.0f * lpB - iB2;
        const V b = kB * bpB;
        energy += b * b;
    }
};

} // namespace

#if defined(__x86_64__) || defined(__i386__)
// processChunk's first pass with the lanes in eight-float registers where they share a rate
// (bands 0-7 and 16-23; 8-11 and 12-15 stay four-float): every lane does the same float steps,
// so the learned gains are the same bits.
struct EqLearnerWideAnalysis
{
    using Eight = float __attribute__ ((vector_size (32)));
    using Four = float __attribute__ ((vector_size (16)));
    static_assert (EqLearner::kLanes == 24 && EqLearner::kQuarterLanes == 12 && EqLearner::kHalfLanes == 4);

    [[gnu::target ("avx2")]] static void run (EqLearner& e, const float* x, int n) noexcept
    {
        AnalysisLanes<Eight> quarterLow, full;
        AnalysisLanes<Four> quarterHigh, half;
        quarterLow.loadCoefficients (e.bankA, e.bankB, 0);
        quarterHigh.loadCoefficients (e.bankA, e.bankB, 8);
        half.loadCoefficients (e.bankA, e.bankB, 12);
        full.loadCoefficients (e.bankA, e.bankB, 16);
        Eight g[3], step[3];
        auto load = [&]
        {
            quarterLow.load (e.bankA, e.bankB, e.bandEnergy.data(), 0);
            quarterHigh.load (e.bankA, e.bankB, e.bandEnergy.data(), 8);
            half.load (e.bankA, e.bankB, e.bandEnergy.data(), 12);
            full.load (e.bankA, e.bankB, e.bandEnergy.data(), 16);
            std::memcpy (g, e.gain.data(), sizeof g);
            std::memcpy (step, e.gainStep.data(), sizeof step);
        };
        auto store = [&]
        {
            quarterLow.store (e.bankA, e.bankB, e.bandEnergy.data(), 0);
            quarterHigh.store (e.bankA, e.bankB, e.bandEnergy.data(), 8);
            half.store (e.bankA, e.bankB, e.bandEnergy.data(), 12);
            full.store (e.bankA, e.bankB, e.bandEnergy.data(), 16);
            std::memcpy (e.gain.data(), g, sizeof g);
        };
        load();

        auto fp = e.fullPower;
        const auto pc = e.powerCoeff;
        for (int i = 0; i < n; ++i)
        {
            const float in = x[i];
            fp = (fp - in * in) * pc + in * in;

            if (e.decimating)
            {
                full.analyse (in);
                e.toHalf.push (in);
                e.decimatePhase = (e.decimatePhase + 1) & 3;
                if ((e.decimatePhase & 1) != 0)
                {
                    const float h = e.toHalf.output();
                    half.analyse (h);
                    e.toQuarter.push (h);
                    if (e.decimatePhase == 3)
                    {
                        const float qs = e.toQuarter.output();
                        quarterLow.analyse (qs);
                        quarterHigh.analyse (qs);
                    }
                }
            }
            else
            {
                quarterLow.analyse (in);
                quarterHigh.analyse (in);
                half.analyse (in);
                full.analyse (in);
            }

            for (int q = 0; q < 3; ++q)
            {
                g[q] += step[q];
                const Eight gm1 = g[q] - 1.0f;
                for (int l = 0; l < 8; ++l)
                    e.gainDiagonal[(size_t) (i + 8 * q + l)][(size_t) (8 * q + l)] = gm1[l];
            }

            if (++e.sampleCounter >= EqLearner::kStep)
            {
                e.sampleCounter = 0;
                e.fullPower = fp;
                store();
                e.learnStep();
                load();
            }
        }
        e.fullPower = fp;
        store();
    }
};
#endif

void EqLearner::processChunk (float* x, int n) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
    {
        EqLearnerWideAnalysis::run (*this, x, n);
        correctionRun (x, n);
        return;
    }
#endif
    // Pass 1: the analysis banks, all bands at once, the learning steps and the gain ramps.
    // It needs nothing of the correction, so it runs ahead and leaves the gains on the diagonals.
    using V = float __attribute__ ((vector_size (16)));
    constexpr int kVecs = kLanes / 4;
    V aA1[kVecs], aA2[kVecs], aA3[kVecs], kA[kVecs], iA1[kVecs], iA2[kVecs];
    V aB1[kVecs], aB2[kVecs], aB3[kVecs], kB[kVecs], iB1[kVecs], iB2[kVecs];
    V energy[kVecs], g[kVecs], step[kVecs];
    std::memcpy (aA1, bankA.a1.data(), sizeof aA1);
    std::memcpy (aA2, bankA.a2.data(), sizeof aA2);
    std::memcpy (aA3, bankA.a3.data(), sizeof aA3);
    std::memcpy (kA, bankA.k.data(), sizeof kA);
    std::memcpy (aB1, bankB.a1.data(), sizeof aB1);
    std::memcpy (aB2, bankB.a2.data(), sizeof aB2);
    std::memcpy (aB3, bankB.a3.data(), sizeof aB3);
    std::memcpy (kB, bankB.k.data(), sizeof kB);
    auto load = [&]
    {
        std::memcpy (iA1, bankA.ic1.data(), sizeof iA1);
        std::memcpy (iA2, bankA.ic2.data(), sizeof iA2);
        std::memcpy (iB1, bankB.ic1.data(), sizeof iB1);
        std::memcpy (iB2, bankB.ic2.data(), sizeof iB2);
        std::memcpy (energy, bandEnergy.data(), sizeof energy);
        std::memcpy (g, gain.data(), sizeof g);
        std::memcpy (step, gainStep.data(), sizeof step);
    };
    auto store = [&]
    {
        std::memcpy (bankA.ic1.data(), iA1, sizeof iA1);
        std::memcpy (bankA.ic2.data(), iA2, sizeof iA2);
        std::memcpy (bankB.ic1.data(), iB1, sizeof iB1);
        std::memcpy (bankB.ic2.data(), iB2, sizeof iB2);
        std::memcpy (bandEnergy.data(), energy, sizeof energy);
        std::memcpy (gain.data(), g, sizeof g);
    };
    load();

    const V two = { 2.0f, 2.0f, 2.0f, 2.0f };
    const V one = { 1.0f, 1.0f, 1.0f, 1.0f };
    // Lanes of vector q through both analysis filters, input u.
    auto analyse = [&] (int q, float in)
    {
        const V u = { in, in, in, in };
        const V tA = u - iA2[q];
        const V bpA = aA1[q] * iA1[q] + aA2[q] * tA;
        const V lpA = iA2[q] + aA2[q] * iA1[q] + aA3[q] * tA;
        iA1[q] = two * bpA - iA1[q];
        iA2[q] = two * lpA - iA2[q];
        const V a = kA[q] * bpA;

        const V tB = a - iB2[q];
        const V bpB = aB1[q] * iB1[q] + aB2[q] * tB;
        const V lpB = iB2[q] + aB2[q] * iB1[q] + aB3[q] * tB;
        iB1[q] = two * bpB - iB1[q];
        iB2[q] = two * lpB - iB2[q];
        const V b = kB[q] * bpB;
        energy[q] += b * b;
    };
    constexpr int kQuarterVecs = kQuarterLanes / 4, kHalfVec = kQuarterVecs;
    constexpr int kFullFrom = (kQuarterLanes + kHalfLanes) / 4;

    auto fp = fullPower;
    const auto pc = powerCoeff;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        fp = (fp - in * in) * pc + in * in;

        if (decimating)
        {
            for (int q = kFullFrom; q < kVecs; ++q)
                analyse (q, in);
            toHalf.push (in);
            decimatePhase = (decimatePhase + 1) & 3;
            if ((decimatePhase & 1) != 0)
            {
                const float h = toHalf.output();
                analyse (kHalfVec, h);
                toQuarter.push (h);
                if (decimatePhase == 3)
                {
                    const float qs = toQuarter.output();
                    for (int q = 0; q < kQuarterVecs; ++q)
                        analyse (q, qs);
                }
            }
        }
        else
        {
            for (int q = 0; q < kVecs; ++q)
                analyse (q, in);
        }

        alignas (16) float g1[kLanes];
        for (int q = 0; q < kVecs; ++q)
        {
            g[q] += step[q];
            const V gm1 = g[q] - one;
            std::memcpy (g1 + 4 * q, &gm1, sizeof gm1);
        }
        for (int j = 0; j < kLanes; ++j)
            gainDiagonal[(size_t) (i + j)][(size_t) j] = g1[j];

        if (++sampleCounter >= kStep)
        {
            sampleCounter = 0;
            fullPower = fp;
            store();
            learnStep();
            load();
        }
    }
    fullPower = fp;
    store();

    // Pass 2: the 21 correction filters in series, run as a wavefront: at step `it` stage j works
    // on sample it - j, so the stages of one step are independent and run side by side as vector
    // lanes. While the wavefront fills and drains, lanes without a sample keep their state.
    correctionRun (x, n);
}

namespace
{
// The correction wavefront with W lanes a vector (4, or 8 where the processor has eight-float
// registers): every lane does the same float steps in either width, so both give the same bits.
template <int W> struct LaneTypes;
template <> struct LaneTypes<4>
{
    using V = float __attribute__ ((vector_size (16)));
    using M = int __attribute__ ((vector_size (16)));
};
template <> struct LaneTypes<8>
{
    using V = float __attribute__ ((vector_size (32)));
    using M = int __attribute__ ((vector_size (32)));
};

template <int W>
[[gnu::always_inline]] inline void correctionLanes (EqLearner::BankLanes& bank, float* stageOut,
                                                     const std::array<float, EqLearner::kLanes>* diagonal,
                                                     float* x, int n) noexcept
{
    constexpr int kLanes = EqLearner::kLanes, kBands = EqLearner::kBands;
    using V = typename LaneTypes<W>::V;
    using M = typename LaneTypes<W>::M;
    constexpr int kVecs = kLanes / W;
    V a1[kVecs], a2[kVecs], a3[kVecs], k[kVecs], ic1[kVecs], ic2[kVecs], out[kVecs];
    M lane[kVecs];
    std::memcpy (a1, bank.a1.data(), sizeof a1);
    std::memcpy (a2, bank.a2.data(), sizeof a2);
    std::memcpy (a3, bank.a3.data(), sizeof a3);
    std::memcpy (k, bank.k.data(), sizeof k);
    std::memcpy (ic1, bank.ic1.data(), sizeof ic1);
    std::memcpy (ic2, bank.ic2.data(), sizeof ic2);
    std::memcpy (out, stageOut, sizeof out);
    for (int q = 0; q < kVecs; ++q)
        for (int j = 0; j < W; ++j)
            lane[q][j] = W * q + j;

    const V two = V {} + 2.0f;
    const int steps = n + kBands - 1;
    for (int it = 0; it < steps; ++it)
    {
        // Stage j takes stage j - 1's previous output: the lanes move up by one, the sample enters lane 0.
        V in[kVecs];
        V sample {};
        sample[0] = it < n ? x[it] : 0.0f;
        if constexpr (W == 4)
        {
            in[0] = __builtin_shufflevector (sample, out[0], 0, 4, 5, 6);
            for (int q = 1; q < kVecs; ++q)
                in[q] = __builtin_shufflevector (out[q - 1], out[q], 3, 4, 5, 6);
        }
        else
        {
            in[0] = __builtin_shufflevector (sample, out[0], 0, 8, 9, 10, 11, 12, 13, 14);
            for (int q = 1; q < kVecs; ++q)
                in[q] = __builtin_shufflevector (out[q - 1], out[q], 7, 8, 9, 10, 11, 12, 13, 14);
        }

        // Stage j has a sample when 0 <= it - j < n.
        const bool full = it >= kBands - 1 && it < n;
        const M hi = M {} + it, lo = M {} + (it - n);
        const float* g1 = diagonal[(size_t) it].data();
        for (int q = 0; q < kVecs; ++q)
        {
            V g;
            std::memcpy (&g, g1 + W * q, sizeof g);
            const V t = in[q] - ic2[q];
            const V bp = a1[q] * ic1[q] + a2[q] * t;
            const V lp = ic2[q] + a2[q] * ic1[q] + a3[q] * t;
            const V n1 = two * bp - ic1[q];
            const V n2 = two * lp - ic2[q];
            const V o = in[q] + k[q] * bp * g;
            if (full)
            {
                ic1[q] = n1;
                ic2[q] = n2;
                out[q] = o;
            }
            else
            {
                const M live = (lane[q] <= hi) & (lane[q] > lo);
                ic1[q] = live ? n1 : ic1[q];
                ic2[q] = live ? n2 : ic2[q];
                out[q] = live ? o : out[q];
            }
        }
        const int m = it - (kBands - 1);
        if (m >= 0)
            x[m] = out[(kBands - 1) / W][(kBands - 1) % W];
    }

    std::memcpy (bank.ic1.data(), ic1, sizeof ic1);
    std::memcpy (bank.ic2.data(), ic2, sizeof ic2);
    std::memcpy (stageOut, out, sizeof out);
}

#if defined(__x86_64__) || defined(__i386__)
// No fused multiply-adds in this target: they would round once where the four-lane build rounds twice.
[[gnu::target ("avx2")]] void correctionWide (EqLearner::BankLanes& bank, float* stageOut,
                                             const std::array<float, EqLearner::kLanes>* diagonal, float* x,
                                             int n) noexcept
{
    correctionLanes<8> (bank, stageOut, diagonal, x, n);
}

#endif
} // namespace

void EqLearner::correctionRun (float* x, int n) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        return correctionWide (bankC, stageOut.data(), gainDiagonal.data(), x, n);
#endif
    correctionLanes<4> (bankC, stageOut.data(), gainDiagonal.data(), x, n);
}

void EqLearner::learnStep() noexcept
{
    const float dt = stepSeconds;

    // 1. Level gate: singing is loud enough and near the recent peak (which falls 3 dB/s).
    const float level = 3.0103f * fastLog2 (fullPower + 1e-14f);
    peakDb = std::max (peakDb - 3.0f * dt, level);
    const bool singing = level > -55.0f && level > peakDb - 25.0f;

    // 2. Band powers.
    const bool firstStep = learnedSeconds < dt * 0.5f;
    const float learnCoeff = std::exp (-dt / std::clamp (learnedSeconds, 0.5f, 30.0f));
    std::array<float, kBands> fastDb {}, learnedDb {};
    for (int j = 0; j <= 9; ++j)
    {
        const auto u = (size_t) j;
        const float e = bandEnergy[u] / (float) kStep + 1e-14f;
        lowPower[u] = (lowPower[u] - e) * (e > lowPower[u] ? lowRiseCoeff : lowFallCoeff) + e;
    }
    bandsInLanes (bandEnergy.data(), learnedPower.data(), fastPower.data(), fastDb.data(), learnedDb.data(), singing,
                  firstStep, learnCoeff, fastRiseCoeff, fastFallCoeff);
    for (int j = 0; j < kBands; ++j)
        publishedShortPower[(size_t) j].store (fastPower[(size_t) j], std::memory_order_relaxed);
    if (singing)
        learnedSeconds += dt;

    // 3. Solve every 16th step (512 samples).
    if (++stepCounter >= 16)
    {
        stepCounter = 0;
        solveCorrection (learnedDb.data());
    }

    // 4.
    elapsedSeconds += dt;

    // 5. Dynamic cuts on bands that stick out of their learned balance right now.
    std::array<float, kBands> cut {};
    if (singing && learnedSeconds > 1.0f)
    {
        const float learnedMid = mean3 (learnedDb.data(), 7);
        if (mudAmount > 0.001f)
        {
            const float lowRef = (levelDb (lowPower[7]) + levelDb (lowPower[8]) + levelDb (lowPower[9])) / 3.0f;
            float e[8];
            for (int j = 0; j < 8; ++j)
                e[j] = (levelDb (lowPower[(size_t) j]) - lowRef) - (learnedDb[(size_t) j] - learnedMid);
            for (int j = 1; j <= 6; ++j)
            {
                const float v = std::min ({ e[j - 1], e[j], e[j + 1] });
                if (v > 3.5f)
                    cut[(size_t) j] = -std::min ((v - 3.5f) * 0.8f * mudAmount, 8.0f * mudAmount);
            }
        }
        if (tameAmount > 0.001f)
        {
            const float fastMid = mean3 (fastDb.data(), 7);
            for (int j = 9; j <= 19; ++j)
            {
                const auto u = (size_t) j;
                const float r = (fastDb[u] - fastMid) - (learnedDb[u] - learnedMid);
                const float nb = ((fastDb[u - 1] - learnedDb[u - 1]) + (fastDb[u + 1] - learnedDb[u + 1])) * 0.5f
                                 - (fastMid - learnedMid);
                const float v = std::min (r, r - nb + 2.0f);
                if (v > 4.0f)
                    cut[u] = -std::min ((v - 4.0f) * 0.8f * tameAmount, 12.0f * tameAmount);
            }
        }
    }

    // 6. Ramp the filter gains over the next 32 samples.
    const float coeffs[4] = { mudAttackCoeff, mudReleaseCoeff, tameAttackCoeff, tameReleaseCoeff };
    rampsInLanes (cut.data(), dynamicCutDb.data(), correctionDb.data(), gain.data(), gainStep.data(), heldCutDb.data(),
                  coeffs, holdCoeff);
    for (int j = 0; j < kBands; ++j)
    {
        publishedCorrectionDb[(size_t) j].store (correctionDb[(size_t) j], std::memory_order_relaxed);
        publishedHeldCutDb[(size_t) j].store (heldCutDb[(size_t) j], std::memory_order_relaxed);
    }

    // 7.
    publishedProgress.store (std::min (learnedSeconds / 3.0f, 1.0f), std::memory_order_relaxed);
}

void EqLearner::solveCorrection (const float* learnedDb) noexcept
{
    // a. Confidence grows from 0.5 s to 3 s of singing.
    const float w = std::clamp ((learnedSeconds - 0.5f) / 2.5f, 0.0f, 1.0f);
    const float m = matchAmount * w;

    // b, c. Desired change towards the target.
    std::array<float, kBands> ln {};
    std::copy (learnedDb, learnedDb + kBands, ln.begin());
    normaliseBandsDb (ln.data());
    std::array<float, kBands> d {};
    for (int j = 1; j < kBands; ++j)
        d[(size_t) j] = std::clamp ((targetDb[(size_t) j] - ln[(size_t) j]) * m, -10.0f, 8.0f);

    // d. Distance from the target over 201 Hz..5.1 kHz.
    float sq = 0.0f;
    for (int j = 1; j <= 15; ++j)
    {
        const float diff = targetDb[(size_t) j] - ln[(size_t) j];
        sq += diff * diff;
    }
    deviationDb = std::sqrt (sq / 15.0f);

    // e. A voice already far from its target after a few seconds gets less keep-warm.
    effectiveKeepWarm = keepWarm;
    if (keepWarmByDeviation)
        effectiveKeepWarm = keepWarm
                            * (1.0f
                               - std::clamp ((deviationDb - keepWarmLowDb) / (keepWarmHighDb - keepWarmLowDb), 0.0f, 1.0f)
                                     * std::clamp ((learnedSeconds - 1.0f) * 0.5f, 0.0f, 1.0f));

    // f. Keep-warm: the low-mids may not be cut far; the mids give up what they were denied.
    const float kw = effectiveKeepWarm;
    if (kw > 0.001f)
    {
        const float floorDb = 8.5f * kw - 10.0f;
        for (int j = 0; j <= 6; ++j)
            d[(size_t) j] = std::max (d[(size_t) j], floorDb);
        float hi = 0.0f, lo = 0.0f;
        for (int j = 0; j < 7; ++j)
        {
            lo += d[(size_t) j];
            hi += d[(size_t) j + 9];
        }
        const float diff = (hi - lo) / 7.0f;
        if (diff > 0.0f)
        {
            d[7] -= 0.33f * kw * diff;
            d[8] -= 0.66f * kw * diff;
            for (int j = 9; j <= 15; ++j)
                d[(size_t) j] -= kw * diff;
        }
    }

    // g. Smooth across neighbouring bands.
    std::array<float, kBands> s {};
    for (int j = 1; j <= 19; ++j)
        s[(size_t) j] = 0.6f * d[(size_t) j] + 0.2f * d[(size_t) j - 1] + 0.2f * d[(size_t) j + 1];
    s[20] = d[20];

    // h. Tone moves.
    s[2] += warmthDb;
    s[1] += 0.6f * warmthDb;
    s[3] += 0.6f * warmthDb;
    s[14] += presenceDb;
    s[13] += 0.6f * presenceDb;
    s[15] += 0.6f * presenceDb;
    s[19] += airDb;
    s[20] += airDb;
    s[18] += 0.5f * airDb;
    s[0] = 0.0f;

    // i. Overlapping bands: solve influence * x = s by damped Gauss-Seidel.
    auto x = s;
    for (int sweep = 0; sweep < 12; ++sweep)
    {
        for (int j = 0; j < kBands; ++j)
        {
            const auto& row = influence[(size_t) j];
            float acc[4] {}; // four partial sums: the row is a dot product, not a chain
            int mm = 0;
            for (; mm + 4 <= kBands; mm += 4)
                for (int r = 0; r < 4; ++r)
                    acc[r] += row[(size_t) (mm + r)] * x[(size_t) (mm + r)];
            for (; mm < kBands; ++mm)
                acc[0] += row[(size_t) mm] * x[(size_t) mm];
            const float dot = (acc[0] + acc[1]) + (acc[2] + acc[3]);
            x[(size_t) j] = std::clamp (x[(size_t) j] + 0.5f * (s[(size_t) j] - dot), -12.0f, 9.0f);
        }
    }

    // j.
    correctionDb = x;

    // k. Developer trace (KAVRO_EQ_DEBUG >= 2).
    if (debugPeriod > 0 && ++debugCounter >= debugPeriod)
    {
        debugCounter = 0;
        std::fprintf (stderr, "t=%5.1fs learned=%4.1f stat:", (double) elapsedSeconds, (double) learnedSeconds);
        for (int j = 0; j < kBands; ++j)
            std::fprintf (stderr, " %+5.1f", (double) correctionDb[(size_t) j]);
        std::fprintf (stderr, "\n");
    }
}

void EqLearner::bandLevelsDb (float* out) const noexcept
{
    std::fill (out, out + kBands, 0.0f);
    for (int j = 0; j < kBands; ++j)
        out[j] = levelDb (learnedPower[(size_t) j]);
    normaliseBandsDb (out);
}
} // namespace trobe
