/*
 * Learns the long-term spectral balance of a voice in third-octave bands and equalises it in place
 * towards a target. process() runs each sample through two band filters in series to measure the
 * dry input, and through a third bank that applies the gains. After every kStep samples it calls
 * learnStep(), which updates the averages, works out momentary cuts and sets the gain ramps for
 * the next kStep samples. Every 16th learnStep() calls solveCorrection(), which turns the learned
 * balance into the slow correction. prepare() must come first, because it designs the filters and
 * derives targets, influence matrix and coefficients from the sample rate.
 */
#include "vocal/dsp/eq_learner.h"

#include "platform/env.h"
#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trobe
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr float kDamping = 0.25f; // Q 4

// Per-learn-step one-pole coefficient for a time constant in ms.
float stepCoeff (double sampleRate, double ms) noexcept
{
    // The result is the share of the old value kept per learn step, not per sample. At 44.1 kHz
    // there are about 1378 steps of 32 samples a second, so 15 ms spans 20.7 steps and gives about
    // 0.953.
    return (float) std::exp (-1.0 / ((sampleRate / EqLearner::kStep) * ms * 0.001));
}

float levelDb (float power) noexcept
{
    // 10 * log10 (p) equals 3.0103 * log2 (p). Callers add a small floor to the power, so the
    // logarithm does not meet zero.
    return 3.0103f * fastLog2 (power);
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
    // Values are collected in a temporary array, so a bad entry halfway leaves the curve as it
    // was. getFloatValue() yields 0 for text that is not a number, so a stray word counts as 0 dB
    // and is not rejected.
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

// Shifts all bands by one amount so that bands 7 to 9 (about 806, 1016 and 1280 Hz) average 0 dB.
// The average is taken over powers, not dB. The shape is unchanged, so voices of different
// loudness can be compared with the target.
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
    // Entry h belongs to isoPointsHz()[h], with 0 dB at 1 kHz (index 11), as in the two reference
    // curves. Adding one constant to a whole curve has no effect, since the targets are normalised
    // afterwards.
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

// Power gain of one band filter, 1 at its centre. One band away (ratio 1.26) it is about 0.22, or
// -6.5 dB; the two analysis filters in series double that to -13 dB, which is why callers square
// it.
double EqLearner::bandPowerResponse (double freqHz, double centreHz) noexcept
{
    const double r = freqHz / centreHz;
    const double r2 = r * r;
    const double kk = (double) kDamping * kDamping;
    return kk * r2 / ((1.0 - r2) * (1.0 - r2) + kk * r2);
}

void EqLearner::BandFilter::design (double sampleRate, double fc) noexcept
{
    // The centre is held to 0.45 of the sample rate because tan() runs away near half of it. For
    // the 16.3 kHz band this matters below about 36 kHz. Designing also clears the filter memory.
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

EqLearner::EqLearner()
{
    initBands (bankA);
    initBands (bankB);
    initBands (bankC);
    for (int j = 0; j < kBands; ++j)
        centreHz[(size_t) j] = (float) (160.0 * std::pow (2.0, j / 3.0));
    gain.fill (1.0f);
    // Default curves are set here because prepare() replaces them only when a switch holds a
    // complete list.
    coreCurve = defaultCoreCurve();
    referenceCurve = defaultReferenceCurve();
    for (auto& p : publishedCorrectionDb)
        p.store (0.0f);
    for (auto& p : publishedHeldCutDb)
        p.store (0.0f);
}

void EqLearner::initBands (Bank& bank) noexcept
{
    for (auto& b : bank)
        b = BandFilter {};
}

void EqLearner::prepare (double sampleRate, bool useBuiltInReference)
{
    if (! (sampleRate > 0.0))
        sampleRate = 44100.0;

    // 1. Curves (developer overrides, 24 values or nothing).
    readCurve ("KAVRO_ORVAN_CORE", coreCurve);
    readCurve ("KAVRO_ORVAN_REF", referenceCurve);
    // The built-in choice takes precedence over a reference curve read from the switch; the core
    // curve applies either way.
    const auto& reference = useBuiltInReference ? builtInReferenceCurve() : referenceCurve;

    // 2. Banks.
    for (int j = 0; j < kBands; ++j)
    {
        const double fc = 160.0 * std::pow (2.0, j / 3.0);
        centreHz[(size_t) j] = (float) fc;
        bankA[(size_t) j].design (sampleRate, fc);
        bankB[(size_t) j].design (sampleRate, fc);
        bankC[(size_t) j].design (sampleRate, fc);
    }

    // 3. Targets: the reference-minus-core difference seen through two analysis filters in series.
    const auto& iso = isoPointsHz();
    for (int j = 0; j < kBands; ++j)
    {
        double sum = 0.0;
        for (int h = 0; h < kCurvePoints; ++h)
        {
            // Each point's power ratio is weighted by the squared response, matching what the
            // measured voice passes through. At 80 Hz, for example, the default curves differ by
            // -23.1 + 9.4 = -13.7 dB, a ratio of about 0.043.
            const double p = bandPowerResponse (iso[(size_t) h], centreHz[(size_t) j]);
            sum += std::pow (10.0, (reference[(size_t) h] - coreCurve[(size_t) h]) / 10.0) * p * p;
        }
        targetDb[(size_t) j] = (float) (10.0 * std::log10 (sum + 1e-20));
    }
    normaliseBandsDb (targetDb.data());

    // 4. How a correction of band m shows up in the analysis of band j.
    constexpr int kFreqs = 400;
    // Row j averages the response of each band m over 400 log-spaced frequencies from 60 Hz to 18
    // kHz, weighted by what band j's analysis hears. Neighbours overlap, so a band's own entry is
    // below 1 (roughly 0.75 in mid-range) and the rest spills into other bands. solveCorrection()
    // undoes this spill.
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
    // Counted in solves, not steps: at 44.1 kHz a solve comes every 11.6 ms, so 2 s is 172 solves.
    // stepSeconds must be set before this line; 0 turns the trace off.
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
            // The window stays at least 0.1 dB wide because solveCorrection() divides by its
            // width.
            keepWarmHighDb = std::max (hi, lo + 0.1f);
        }
    }

    // 9.
    deviationDb = 0.0f;
    // solveCorrection() recomputes both values; these hold until its first run, 16 learn steps
    // later.
    effectiveKeepWarm = keepWarm;
}

void EqLearner::reset() noexcept
{
    for (auto* bank : { &bankA, &bankB, &bankC })
        for (auto& b : *bank)
            b.ic1 = b.ic2 = 0.0f;
    // Powers restart at -120 dB and not at zero, since they go through a logarithm. Setting
    // learnedSeconds to 0 makes the next sung step replace learnedPower outright, so this floor
    // does not drag the average down. Amounts, curves, targets and coefficients survive a reset.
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
    }
    publishedProgress.store (0.0f, std::memory_order_relaxed);
}

void EqLearner::setAmounts (float match, float tame, float warmth, float presence, float air, float mud,
                            float keepWarmAmount) noexcept
{
    // Values are stored unchecked and take effect later: mud and tame at the next learn step, the
    // others at the next solve, at most 512 samples on.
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
    auto fp = fullPower;
    const auto pc = powerCoeff;
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];
        fp = (fp - in * in) * pc + in * in;

        float y = in;
        for (int j = 0; j < kBands; ++j)
        {
            auto& fa = bankA[(size_t) j];
            auto& fb = bankB[(size_t) j];
            auto& fc = bankC[(size_t) j];
            // Analysis reads the dry input and not y, so the learner does not hear its own
            // correction and cannot chase it.
            const float a = fa.k * fa.bandPass (in);
            const float b = fb.k * fb.bandPass (a);
            bandEnergy[(size_t) j] += b * b;
            const float g = gain[(size_t) j] + gainStep[(size_t) j];
            gain[(size_t) j] = g;
            // The equaliser bands run in series, each working on the output of the one before. At
            // the centre the band passes y unchanged, so y + y * (g - 1) gives g * y; a gain of 1
            // adds nothing.
            y += fc.k * fc.bandPass (y) * (g - 1.0f);
        }
        x[i] = y;

        // The counter carries over between calls, so step timing does not depend on block size.
        // fullPower must be written back first because learnStep() reads it for the level gate.
        if (++sampleCounter >= kStep)
        {
            sampleCounter = 0;
            fullPower = fp;
            learnStep();
        }
    }
    fullPower = fp;
}

void EqLearner::learnStep() noexcept
{
    const float dt = stepSeconds;

    // 1. Level gate: singing is loud enough and near the recent peak (which falls 3 dB/s).
    const float level = 3.0103f * fastLog2 (fullPower + 1e-14f);
    peakDb = std::max (peakDb - 3.0f * dt, level);
    // After a -10 dB peak, a steady -40 dB sound is ignored until the peak has sunk to -15 dB,
    // about 1.7 s later. This keeps breaths and room noise after loud notes out of the average.
    const bool singing = level > -55.0f && level > peakDb - 25.0f;

    // 2. Band powers.
    const bool firstStep = learnedSeconds < dt * 0.5f;
    // The time constant equals the singing time learned so far, so all of it counts about equally,
    // like a running mean. From 30 s on it becomes a sliding 30 s memory; below 0.5 s it is held
    // at 0.5 s so early steps do not swing it too far.
    const float learnCoeff = std::exp (-dt / std::clamp (learnedSeconds, 0.5f, 30.0f));
    std::array<float, kBands> fastDb {}, learnedDb {};
    for (int j = 0; j < kBands; ++j)
    {
        const auto u = (size_t) j;
        const float e = bandEnergy[u] / (float) kStep + 1e-14f;
        bandEnergy[u] = 0.0f;
        if (singing)
            learnedPower[u] = firstStep ? e : (learnedPower[u] - e) * learnCoeff + e;
        fastPower[u] = (fastPower[u] - e) * (e > fastPower[u] ? fastRiseCoeff : fastFallCoeff) + e;
        // Only the mud check uses lowPower, and it reads bands 0 to 9.
        if (j <= 9)
            lowPower[u] = (lowPower[u] - e) * (e > lowPower[u] ? lowRiseCoeff : lowFallCoeff) + e;
        fastDb[u] = levelDb (fastPower[u]);
        learnedDb[u] = levelDb (learnedPower[u]);
    }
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
    // When this test fails every entry of cut stays 0, so cuts already in place release smoothly
    // in step 6.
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
                // Taking the smallest of three neighbours demands a broad build-up; a single
                // strong harmonic does not trigger it. Excesses of 9, 10 and 8 dB give v = 8,
                // hence a cut of 4.5 * 0.8 = 3.6 dB at full amount. The 8 dB limit is reached at v
                // = 13.5.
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
                // The opposite test to mud: the band must exceed its learned level by more than 4
                // dB and its neighbours by more than 2 dB. With r = 10 and nb = 3, v is 9 and the
                // cut 4 dB at full amount; with nb = 9, v is 3 and nothing is cut. The loop ends
                // at band 19 because u + 1 is read.
                const float v = std::min (r, r - nb + 2.0f);
                if (v > 4.0f)
                    cut[u] = -std::min ((v - 4.0f) * 0.8f * tameAmount, 12.0f * tameAmount);
            }
        }
    }

    // 6. Ramp the filter gains over the next 32 samples.
    for (int j = 0; j < kBands; ++j)
    {
        const auto u = (size_t) j;
        const bool mudBand = j >= 1 && j <= 6;
        // Cuts are negative, so a smaller value is a deeper cut and takes the faster attack.
        const bool deeper = cut[u] < dynamicCutDb[u];
        const float c = mudBand ? (deeper ? mudAttackCoeff : mudReleaseCoeff)
                                : (deeper ? tameAttackCoeff : tameReleaseCoeff);
        dynamicCutDb[u] = (dynamicCutDb[u] - cut[u]) * c + cut[u];
        // The step starts from the gain actually reached, so rounding from the previous ramp does
        // not build up.
        gainStep[u] = (dbToGain (correctionDb[u] + dynamicCutDb[u]) - gain[u]) / (float) kStep;
        // Both terms are zero or negative, so min() keeps the deepest recent cut while it fades
        // towards 0 over 700 ms.
        heldCutDb[u] = std::min (heldCutDb[u] * holdCoeff, dynamicCutDb[u]);
        publishedCorrectionDb[u].store (correctionDb[u], std::memory_order_relaxed);
        publishedHeldCutDb[u].store (heldCutDb[u], std::memory_order_relaxed);
    }

    // 7.
    publishedProgress.store (std::min (learnedSeconds / 3.0f, 1.0f), std::memory_order_relaxed);
}

void EqLearner::solveCorrection (const float* learnedDb) noexcept
{
    // a. Confidence grows from 0.5 s to 3 s of singing.
    const float w = std::clamp ((learnedSeconds - 0.5f) / 2.5f, 0.0f, 1.0f);
    // At 1.75 s of singing w is 0.5, so half of the match amount applies.
    const float m = matchAmount * w;

    // b, c. Desired change towards the target.
    std::array<float, kBands> ln {};
    std::copy (learnedDb, learnedDb + kBands, ln.begin());
    normaliseBandsDb (ln.data());
    std::array<float, kBands> d {};
    // Band 0 is left out and stays at 0 dB. Cuts may go further than boosts.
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
    // Halfway through the window and after 2 s of singing, both factors are 0.5, which leaves 75 %
    // of the keep-warm amount.
    if (keepWarmByDeviation)
        effectiveKeepWarm = keepWarm
                            * (1.0f
                               - std::clamp ((deviationDb - keepWarmLowDb) / (keepWarmHighDb - keepWarmLowDb), 0.0f, 1.0f)
                                     * std::clamp ((learnedSeconds - 1.0f) * 0.5f, 0.0f, 1.0f));

    // f. Keep-warm: the low-mids may not be cut far; the mids give up what they were denied.
    const float kw = effectiveKeepWarm;
    if (kw > 0.001f)
    {
        // Full keep-warm limits low cuts to -1.5 dB and half to -5.75 dB; near zero the floor
        // meets the -10 dB limit above, so it fades in without a jump.
        const float floorDb = 8.5f * kw - 10.0f;
        for (int j = 0; j <= 6; ++j)
            d[(size_t) j] = std::max (d[(size_t) j], floorDb);
        float hi = 0.0f, lo = 0.0f;
        for (int j = 0; j < 7; ++j)
        {
            lo += d[(size_t) j];
            hi += d[(size_t) j + 9];
        }
        // Compares the mean change of bands 9 to 15 with that of bands 0 to 6. At kw = 1 the upper
        // group drops by the full difference, so both means match; bands 7 and 8 take a third and
        // two thirds to bridge the step.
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
    // Asks for no net change at 160 Hz; x[0] may still become non-zero to cancel spill from its
    // neighbours.
    s[0] = 0.0f;

    // i. Overlapping bands: solve influence * x = s by damped Gauss-Seidel.
    auto x = s;
    for (int sweep = 0; sweep < 12; ++sweep)
    {
        for (int j = 0; j < kBands; ++j)
        {
            const auto& row = influence[(size_t) j];
            float acc = 0.0f;
            for (int mm = 0; mm < kBands; ++mm)
                acc += row[(size_t) mm] * x[(size_t) mm];
            // Updated values are used at once within the sweep, and half steps keep overlapping
            // bands from overshooting. For a lone band with influence 0.75 and s = 4, the first
            // step goes from 4 to 4.5, heading for 5.33. Clamping inside the loop lets neighbours
            // make up for a band at its limit.
            x[(size_t) j] = std::clamp (x[(size_t) j] + 0.5f * (s[(size_t) j] - acc), -12.0f, 9.0f);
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

// out needs room for kBands values. learnedPower is plain data that learnStep() writes, so this
// must not run at the same time as process(). Before any singing all bands read 0 dB.
void EqLearner::bandLevelsDb (float* out) const noexcept
{
    std::fill (out, out + kBands, 0.0f);
    for (int j = 0; j < kBands; ++j)
        out[j] = levelDb (learnedPower[(size_t) j]);
    normaliseBandsDb (out);
}
} // namespace trobe
