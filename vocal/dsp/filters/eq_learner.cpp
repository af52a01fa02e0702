// The EQ learner's set-up: its curves, the band filters' design, the targets and the bands'
// overlap worked out once in prepare(), and the way back to flat and unlearned.
#include "vocal/dsp/filters/eq_learner.h"

#include "platform/env.h"
#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kDamping = 0.25f; // Q 4

// Per-learn-step one-pole coefficient for a time constant in ms.
float stepCoeff (double sampleRate, double ms) noexcept
{
    // The result is the share kept per step. At 1000 steps a second, 15 ms would give exp(-1 /
    // 15), about 0.936.
    return (float)std::exp (-1.0 / ((sampleRate / EqLearner::kStep) * ms * 0.001));
}

// A curve from an environment switch: exactly 24 comma-separated finite numbers, else untouched.
void readCurve (const char* name, std::array<float, EqLearner::kCurvePoints>& curve)
{
    const auto text = platform::envString (name);
    if (text.isEmpty()) return;
    juce::StringArray parts;
    parts.addTokens (text, ",", "");
    if (parts.size() != EqLearner::kCurvePoints) return;
    // Values are collected aside and copied at the end, so a bad entry halfway cannot leave a
    // curve that mixes old and new.
    std::array<float, EqLearner::kCurvePoints> values{};
    for (int h = 0; h < EqLearner::kCurvePoints; ++h)
    {
        values[(size_t)h] = parts[h].trim().getFloatValue();
        if (!std::isfinite (values[(size_t)h])) return;
    }
    curve = values;
}
} // namespace

// Shifts all bands so that the mean power of bands 7 to 9 (about 806, 1016 and 1280 Hz) becomes 0
// dB. The mean is taken in power, not in dB: 0, 0 and 3 dB give a reference of about 1.24 dB. A
// level offset common to all bands cancels out, which leaves only the spectral shape.
void normaliseBandsDb (float* bandsDb) noexcept
{
    const double mid =
        (std::pow (10.0, bandsDb[7] / 10.0) + std::pow (10.0, bandsDb[8] / 10.0) + std::pow (10.0, bandsDb[9] / 10.0)) /
        3.0;
    const auto ref = (float)(10.0 * std::log10 (mid));
    for (int j = 0; j < EqLearner::kBands; ++j)
        bandsDb[j] -= ref;
}

// Fixes the meaning of every curve index: entry h of a core or reference curve belongs to point h
// here, so the tables and the environment overrides must keep this order.
const std::array<float, EqLearner::kCurvePoints>& EqLearner::isoPointsHz() noexcept
{
    static constexpr std::array<float, kCurvePoints> points{80,   100,  125,  160,  200,  250,   315,   400,
                                                            500,  630,  800,  1000, 1250, 1600,  2000,  2500,
                                                            3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000};
    return points;
}

// Relative to its own 1 kHz entry, which is 0 dB, as in the two reference curves. fitTargets()
// subtracts it from the reference, so raising a value here lowers the target around that
// frequency.
const std::array<float, EqLearner::kCurvePoints>& EqLearner::defaultCoreCurve() noexcept
{
    static constexpr std::array<float, kCurvePoints> curve{-9.4f, -5.3f, -1.8f, -1.2f, -2.2f, -2.4f, -1.7f, -1.8f,
                                                           -2.4f, -1.4f, -0.7f, 0.0f,  0.7f,  1.8f,  3.0f,  3.0f,
                                                           2.6f,  2.6f,  2.5f,  3.2f,  3.5f,  3.1f,  3.2f,  -0.4f};
    return curve;
}

const std::array<float, EqLearner::kCurvePoints>& EqLearner::defaultReferenceCurve() noexcept
{
    static constexpr std::array<float, kCurvePoints> curve{-23.1f, -14.6f, -3.6f, 1.9f,  2.1f,  2.9f,  1.2f,  2.9f,
                                                           3.2f,   1.2f,   -0.9f, 0.0f,  -2.1f, -5.4f, -7.6f, -3.0f,
                                                           -2.9f,  -6.7f,  -4.7f, -3.8f, -4.2f, -3.9f, -8.0f, -16.4f};
    return curve;
}

// prepare() takes this one directly when asked to, bypassing referenceCurve, so the environment
// override for the reference has no effect on it.
const std::array<float, EqLearner::kCurvePoints>& EqLearner::builtInReferenceCurve() noexcept
{
    static constexpr std::array<float, kCurvePoints> curve{-13.0f, -5.7f, -0.6f, 1.1f,  1.5f,  2.3f,  0.9f,   0.9f,
                                                           3.3f,   2.4f,  -1.1f, 0.0f,  -1.5f, -5.1f, -7.3f,  -4.7f,
                                                           -5.0f,  -9.1f, -7.2f, -6.0f, -7.3f, -6.8f, -10.6f, -19.3f};
    return curve;
}

// Squared magnitude of the analogue band-pass: 1 at the centre and symmetric in octaves. One
// octave away r2 is 4, which gives 0.25 / 9.25 = 0.027, or about -15.7 dB.
double EqLearner::bandPowerResponse (double freqHz, double centreHz) noexcept
{
    const double r = freqHz / centreHz;
    const double r2 = r * r;
    const double kk = (double)kDamping * kDamping;
    return kk * r2 / ((1.0 - r2) * (1.0 - r2) + kk * r2);
}

void EqLearner::BandFilter::design (double sampleRate, double fc) noexcept
{
    // The tangent places the centre exactly despite the bilinear warping; the limit at 0.45 of the
    // rate keeps it finite for high centres.
    const double g = std::tan (kPi * std::min (fc, 0.45 * sampleRate) / sampleRate);
    const double kd = kDamping;
    const double na1 = 1.0 / (1.0 + g * (g + kd));
    const double na2 = g * na1;
    a1 = (float)na1;
    a2 = (float)na2;
    a3 = (float)(g * na2);
    k = kDamping;
    // A new design also empties the filter memory, so designing in mid-signal would interrupt the
    // output.
    ic1 = ic2 = 0.0f;
}

void EqLearner::BankLanes::design (double sampleRate, const std::array<float, kBands>& centres) noexcept
{
    // Puts defaults in every lane first, so lanes past kBands, if the arrays are wider, hold
    // defined values and zero states.
    initBands (*this);
    for (int j = 0; j < kBands; ++j)
    {
        BandFilter f;
        f.design (sampleRate, centres[(size_t)j]);
        a1[(size_t)j] = f.a1;
        a2[(size_t)j] = f.a2;
        a3[(size_t)j] = f.a3;
        k[(size_t)j] = f.k;
    }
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

namespace
{
// Third-octave centres from 160 Hz.
void thirdOctaveCentres (std::array<float, EqLearner::kBands>& centreHz) noexcept
{
    for (int j = 0; j < EqLearner::kBands; ++j)
        centreHz[(size_t)j] = (float)(160.0 * std::pow (2.0, j / 3.0));
}

// Targets: the reference-minus-core difference seen through two analysis filters in series.
void fitTargets (std::array<float, EqLearner::kBands>& targetDb, const std::array<float, EqLearner::kBands>& centreHz,
                 const std::array<float, EqLearner::kCurvePoints>& reference,
                 const std::array<float, EqLearner::kCurvePoints>& core) noexcept
{
    const auto& iso = EqLearner::isoPointsHz();
    for (int j = 0; j < EqLearner::kBands; ++j)
    {
        double sum = 0.0;
        for (int h = 0; h < EqLearner::kCurvePoints; ++h)
        {
            const double p = EqLearner::bandPowerResponse (iso[(size_t)h], centreHz[(size_t)j]);
            // The power response enters squared because the signal passes two equal filters in
            // series. With the default curves the 2 kHz point contributes -7.6 - 3.0 = -10.6 dB, a
            // power of about 0.087 before weighting.
            sum += std::pow (10.0, (reference[(size_t)h] - core[(size_t)h]) / 10.0) * p * p;
        }
        // The small addend keeps the logarithm finite for an empty sum.
        targetDb[(size_t)j] = (float)(10.0 * std::log10 (sum + 1e-20));
    }
    // The sums were not divided by their weights; normalising removes the offset the bands have in
    // common.
    normaliseBandsDb (targetDb.data());
}

// How a correction of band m shows up in the analysis of band j: influence[j][m].
void measureInfluence (std::array<std::array<float, EqLearner::kBands>, EqLearner::kBands>& influence,
                       const std::array<float, EqLearner::kBands>& centreHz) noexcept
{
    constexpr int kBands = EqLearner::kBands;
    constexpr int kFreqs = 400;
    for (int j = 0; j < kBands; ++j)
    {
        double row[kBands]{};
        double norm = 0.0;
        for (int e = 0; e < kFreqs; ++e)
        {
            // 400 points evenly spaced in the logarithm from 60 Hz to 60 * 300 = 18000 Hz, so low
            // and high bands are sampled equally densely per octave.
            const double f = 60.0 * std::pow (300.0, e / (double)(kFreqs - 1));
            const double hj = EqLearner::bandPowerResponse (f, centreHz[(size_t)j]);
            const double wj = hj * hj;
            norm += wj;
            for (int m = 0; m < kBands; ++m)
                row[m] += wj * EqLearner::bandPowerResponse (f, centreHz[(size_t)m]);
        }
        // Dividing by the summed weights makes this a weighted mean of band m's response as band j
        // hears it, between 0 and 1. The diagonal stays below 1 too, because a band's own response
        // falls off around its centre.
        for (int m = 0; m < kBands; ++m)
            influence[(size_t)j][(size_t)m] = (float)(row[m] / norm);
    }
}

// Keep-warm deviation window from KAVRO_KW_DEV: "low,high" in dB, or "off".
void readKeepWarmWindow (bool& byDeviation, float& lowDb, float& highDb)
{
    // A switch that is absent or has no comma leaves the window as it was; "off" clears the flag
    // but not the limits.
    const auto kw = platform::envString ("KAVRO_KW_DEV");
    if (kw == "off")
    {
        byDeviation = false;
    }
    else if (kw.containsChar (','))
    {
        const auto lo = kw.upToFirstOccurrenceOf (",", false, false).trim().getFloatValue();
        const auto hi = kw.fromFirstOccurrenceOf (",", false, false).trim().getFloatValue();
        if (std::isfinite (lo) && std::isfinite (hi))
        {
            lowDb = lo;
            // Keeps the window at least 0.1 dB wide even when the limits are reversed: "3,1"
            // becomes 3 to 3.1.
            highDb = std::max (hi, lo + 0.1f);
        }
    }
}
} // namespace

// Leaves a flat, unlearned state with unity gains, so the published values can be read before
// prepare() has run.
EqLearner::EqLearner()
{
    initBands (bankA);
    initBands (bankB);
    initBands (bankC);
    thirdOctaveCentres (centreHz);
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
    // Catches zero, negative and NaN rates, which would otherwise reach the divisions and tangents
    // below.
    if (!(sampleRate > 0.0)) sampleRate = 44100.0;

    // Curves (developer overrides, 24 values or nothing).
    readCurve ("KAVRO_ORVAN_CORE", coreCurve);
    readCurve ("KAVRO_ORVAN_REF", referenceCurve);
    // A reference, not a copy; both possible sources outlive this call.
    const auto& reference = useBuiltInReference ? builtInReferenceCurve() : referenceCurve;

    thirdOctaveCentres (centreHz);
    bankA.design (sampleRate, centreHz);
    bankB.design (sampleRate, centreHz);
    bankC.design (sampleRate, centreHz);
    decimating = decimatedAnalysis && sampleRate >= 40000.0;
    // Must follow the bank designs, because it overwrites the lower lanes of bankA and bankB with
    // filters for the reduced rates. bankC and the upper lanes keep the full rate.
    if (decimating) designDecimatedBands (sampleRate);
    fitTargets (targetDb, centreHz, reference, coreCurve);
    measureInfluence (influence, centreHz);
    setTimeConstants (sampleRate);
    // Everything learned so far is dropped, so calling prepare() again starts the learning over.
    reset();

    // Debug print every 2 s of audio.
    const auto debugLevel = platform::envString ("KAVRO_EQ_DEBUG").getIntValue();
    // Counted in units of 16 learn steps, hence after setTimeConstants() has set stepSeconds.
    // Below level 2 the period is 0.
    debugPeriod = debugLevel >= 2 ? (int)(2.0f / (stepSeconds * 16.0f)) : 0;
    readKeepWarmWindow (keepWarmByDeviation, keepWarmLowDb, keepWarmHighDb);
    deviationDb = 0.0f;
    // Takes the amount last given to setAmounts(), which does not update this copy itself.
    effectiveKeepWarm = keepWarm;
}

void EqLearner::designDecimatedBands (double sampleRate) noexcept
{
    // The lower bands' filters at their own rate; their power summed over fewer samples
    // and seen through the half-band filters is brought back to the full rate's measure.
    for (int j = 0; j < kQuarterLanes + kHalfLanes; ++j)
    {
        // The lowest kQuarterLanes bands run at a quarter of the rate, the next kHalfLanes at
        // half.
        const bool quarter = j < kQuarterLanes;
        const double rate = sampleRate / (quarter ? 4.0 : 2.0), fc = centreHz[(size_t)j];
        // Same centre and same -3 dB edges (in Hz) as the full-rate filter: the lower rate
        // warps the skirts more, so the damping is set from the edges, not kept at Q 4.
        const double w0 = std::tan (kPi * std::min (fc, 0.45 * sampleRate) / sampleRate);
        // A band-pass with damping k has its -3 dB edges at sqrt(1 + k * k / 4) plus and minus k /
        // 2 times the centre, here about 0.883 and 1.133.
        const double spread = std::sqrt (1.0 + kDamping * kDamping / 4.0);
        // The arctangent turns a warped full-rate value back into a real frequency, and the
        // tangent warps it again for the lower rate.
        auto edge = [&] (double w) { return std::tan (std::atan (w) * sampleRate / rate); };
        const double lo = edge (w0 * (spread - kDamping / 2.0)), hi = edge (w0 * (spread + kDamping / 2.0));
        // The same relation in reverse: the edges multiply to the square of the centre, and their
        // distance divided by the centre is the damping.
        const double g = std::sqrt (lo * hi), damping = (hi - lo) / g;
        const double a1 = 1.0 / (1.0 + g * (g + damping)), a2 = g * a1;
        // Quarter-rate bands pass two half-band filters, the second one running at half the rate,
        // so both losses multiply.
        double through = HalfBand::response (fc, sampleRate);
        if (quarter) through *= HalfBand::response (fc, sampleRate / 2.0);
        const auto u = (size_t)j;
        bankA.a1[u] = bankB.a1[u] = (float)a1;
        bankA.a2[u] = bankB.a2[u] = (float)a2;
        bankA.a3[u] = bankB.a3[u] = (float)(g * a2);
        bankA.k[u] = (float)damping;
        // A quarter of the samples sums to a quarter of the power, so the amplitude is doubled
        // (times 1.41 at half rate) and the half-band loss divided out. Only bankB carries this
        // factor; putting it in bankA as well would apply it twice.
        bankB.k[u] = (float)(damping * std::sqrt (quarter ? 4.0 : 2.0) / through);
    }
}

void EqLearner::setTimeConstants (double sampleRate) noexcept
{
    stepSeconds = (float)(kStep / sampleRate);
    lowRiseCoeff = stepCoeff (sampleRate, 15.0);
    lowFallCoeff = stepCoeff (sampleRate, 120.0);
    mudAttackCoeff = stepCoeff (sampleRate, 12.0);
    mudReleaseCoeff = stepCoeff (sampleRate, 160.0);
    fastRiseCoeff = stepCoeff (sampleRate, 2.0);
    fastFallCoeff = stepCoeff (sampleRate, 40.0);
    tameAttackCoeff = stepCoeff (sampleRate, 4.0);
    tameReleaseCoeff = stepCoeff (sampleRate, 90.0);
    holdCoeff = stepCoeff (sampleRate, 700.0);
    // Takes the sample rate itself, not the learn-step rate that the coefficients above are based
    // on.
    powerCoeff = envelopeCoeff (sampleRate, 15.0);
}

// Clears signal memory, learned levels and corrections, but keeps the filter designs, targets,
// time constants and user amounts, so learning can restart without another prepare().
void EqLearner::reset() noexcept
{
    bankA.clear();
    bankB.clear();
    bankC.clear();
    // The decimators and their phase go back together with the banks, so no old sample reaches the
    // cleared filters.
    toHalf = {};
    toQuarter = {};
    decimatePhase = 0;
    stageOut.fill (0.0f);
    // Starts at -120 dB instead of zero, so a logarithm of the power stays finite before any
    // signal has arrived.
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
    // Relaxed stores give no order between the bands, so a reader on another thread may briefly
    // see some cleared and others not.
    for (int j = 0; j < kBands; ++j)
    {
        publishedCorrectionDb[(size_t)j].store (0.0f, std::memory_order_relaxed);
        publishedHeldCutDb[(size_t)j].store (0.0f, std::memory_order_relaxed);
        publishedShortPower[(size_t)j].store (0.0f, std::memory_order_relaxed);
    }
    publishedProgress.store (0.0f, std::memory_order_relaxed);
}

// Stores the values as given, without limits or smoothing, so the caller has to keep them in
// range. The fields are plain floats: calling this while another thread reads them would be a data
// race.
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
} // namespace trobe
