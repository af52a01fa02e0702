// The EQ learner's learning: every 32 samples the band powers move on, every 16th step the
// correction is solved again towards the target, and the dynamic cuts follow bands that stick out.
// All of it runs inside process(), on the owner's processing thread.
#include "vocal/dsp/filters/eq_learner.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace trobe
{
namespace
{
constexpr int kBands = EqLearner::kBands;
using Bands = std::array<float, kBands>;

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
        const float e = energy[j] / (float)EqLearner::kStep + 1e-14f;
        energy[j] = 0.0f;
        if (singing) learned[j] = firstStep ? e : (learned[j] - e) * learnCoeff + e;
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
        const FloatLanes e = be / (float)EqLearner::kStep + 1e-14f;
        if (singing) lp = firstStep ? e : (lp - e) * learnCoeff + e;
        const FloatLanes coeff = e > fp ? FloatLanes{} + rise : FloatLanes{} + fall;
        fp = (fp - e) * coeff + e;
        const FloatLanes fd = 3.0103f * fastLog2Lanes (fp), ld = 3.0103f * fastLog2Lanes (lp);
        const FloatLanes zero{};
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
        step[j] = (dbToGain (correction[j] + dynamicCut[j]) - gain[j]) / (float)EqLearner::kStep;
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
        const LaneInts band = LaneInts{0, 1, 2, 3} + j;
        const LaneInts mud = (band >= 1) & (band <= 6);
        const LaneInts deeper = ct < dc;
        const FloatLanes c = mud != 0 ? (deeper != 0 ? FloatLanes{} + mudAttack : FloatLanes{} + mudRelease)
                                      : (deeper != 0 ? FloatLanes{} + tameAttack : FloatLanes{} + tameRelease);
        dc = (dc - ct) * c + ct;
        const FloatLanes s = (fastExp2Lanes ((cr + dc) * 0.1660964f) - g) / (float)EqLearner::kStep;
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

// Mud: bands 1-6 whose slow low-band level stands out of the learned balance, with both
// neighbours (dB, negative).
void mudCuts (const Bands& lowPower, const Bands& learnedDb, float learnedMid, float mudAmount, Bands& cut) noexcept
{
    const float lowRef = (levelDb (lowPower[7]) + levelDb (lowPower[8]) + levelDb (lowPower[9])) / 3.0f;
    float e[8];
    for (int j = 0; j < 8; ++j)
        e[j] = (levelDb (lowPower[(size_t)j]) - lowRef) - (learnedDb[(size_t)j] - learnedMid);
    for (int j = 1; j <= 6; ++j)
    {
        const float v = std::min ({e[j - 1], e[j], e[j + 1]});
        if (v > 3.5f) cut[(size_t)j] = -std::min ((v - 3.5f) * 0.8f * mudAmount, 8.0f * mudAmount);
    }
}

// Tame: bands 9-19 that stick out right now, beyond their neighbours too (dB, negative).
void tameCuts (const Bands& fastDb, const Bands& learnedDb, float learnedMid, float tameAmount, Bands& cut) noexcept
{
    const float fastMid = mean3 (fastDb.data(), 7);
    for (int j = 9; j <= 19; ++j)
    {
        const auto u = (size_t)j;
        const float r = (fastDb[u] - fastMid) - (learnedDb[u] - learnedMid);
        const float nb =
            ((fastDb[u - 1] - learnedDb[u - 1]) + (fastDb[u + 1] - learnedDb[u + 1])) * 0.5f - (fastMid - learnedMid);
        const float v = std::min (r, r - nb + 2.0f);
        if (v > 4.0f) cut[u] = -std::min ((v - 4.0f) * 0.8f * tameAmount, 12.0f * tameAmount);
    }
}

// Change (dB) that moves the normalised learned balance `ln` towards the target by `m`.
Bands desiredChange (const Bands& targetDb, const Bands& ln, float m) noexcept
{
    Bands d{};
    for (int j = 1; j < kBands; ++j)
        d[(size_t)j] = std::clamp ((targetDb[(size_t)j] - ln[(size_t)j]) * m, -10.0f, 8.0f);
    return d;
}

// RMS distance (dB) from the target over 201 Hz..5.1 kHz.
float distanceFromTarget (const Bands& targetDb, const Bands& ln) noexcept
{
    float sq = 0.0f;
    for (int j = 1; j <= 15; ++j)
    {
        const float diff = targetDb[(size_t)j] - ln[(size_t)j];
        sq += diff * diff;
    }
    return std::sqrt (sq / 15.0f);
}

// Keep-warm: the low-mids may not be cut far; the mids give up what they were denied.
void keepLowMidsWarm (Bands& d, float kw) noexcept
{
    const float floorDb = 8.5f * kw - 10.0f;
    for (int j = 0; j <= 6; ++j)
        d[(size_t)j] = std::max (d[(size_t)j], floorDb);
    float hi = 0.0f, lo = 0.0f;
    for (int j = 0; j < 7; ++j)
    {
        lo += d[(size_t)j];
        hi += d[(size_t)j + 9];
    }
    const float diff = (hi - lo) / 7.0f;
    if (diff > 0.0f)
    {
        d[7] -= 0.33f * kw * diff;
        d[8] -= 0.66f * kw * diff;
        for (int j = 9; j <= 15; ++j)
            d[(size_t)j] -= kw * diff;
    }
}

// Smoothed across neighbouring bands, plus the tone moves (dB); band 0 stays flat.
Bands withToneMoves (const Bands& d, float warmthDb, float presenceDb, float airDb) noexcept
{
    Bands s{};
    for (int j = 1; j <= 19; ++j)
        s[(size_t)j] = 0.6f * d[(size_t)j] + 0.2f * d[(size_t)j - 1] + 0.2f * d[(size_t)j + 1];
    s[20] = d[20];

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
    return s;
}

// Overlapping bands: solves influence * x = s by damped Gauss-Seidel (dB, clamped per band).
Bands solveOverlap (const std::array<Bands, kBands>& influence, const Bands& s) noexcept
{
    auto x = s;
    for (int sweep = 0; sweep < 12; ++sweep)
    {
        for (int j = 0; j < kBands; ++j)
        {
            const auto& row = influence[(size_t)j];
            float acc[4]{}; // four partial sums: the row is a dot product, not a chain
            int mm = 0;
            for (; mm + 4 <= kBands; mm += 4)
                for (int r = 0; r < 4; ++r)
                    acc[r] += row[(size_t)(mm + r)] * x[(size_t)(mm + r)];
            for (; mm < kBands; ++mm)
                acc[0] += row[(size_t)mm] * x[(size_t)mm];
            const float dot = (acc[0] + acc[1]) + (acc[2] + acc[3]);
            x[(size_t)j] = std::clamp (x[(size_t)j] + 0.5f * (s[(size_t)j] - dot), -12.0f, 9.0f);
        }
    }
    return x;
}

// Developer trace (KAVRO_EQ_DEBUG >= 2).
void traceCorrection (float elapsedSeconds, float learnedSeconds, const Bands& correctionDb)
{
    std::fprintf (stderr, "t=%5.1fs learned=%4.1f stat:", (double)elapsedSeconds, (double)learnedSeconds);
    for (int j = 0; j < kBands; ++j)
        std::fprintf (stderr, " %+5.1f", (double)correctionDb[(size_t)j]);
    std::fprintf (stderr, "\n");
}
} // namespace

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
    std::array<float, kBands> fastDb{}, learnedDb{};
    for (int j = 0; j <= 9; ++j)
    {
        const auto u = (size_t)j;
        const float e = bandEnergy[u] / (float)kStep + 1e-14f;
        lowPower[u] = (lowPower[u] - e) * (e > lowPower[u] ? lowRiseCoeff : lowFallCoeff) + e;
    }
    bandsInLanes (bandEnergy.data(), learnedPower.data(), fastPower.data(), fastDb.data(), learnedDb.data(), singing,
                  firstStep, learnCoeff, fastRiseCoeff, fastFallCoeff);
    for (int j = 0; j < kBands; ++j)
        publishedShortPower[(size_t)j].store (fastPower[(size_t)j], std::memory_order_relaxed);
    if (singing) learnedSeconds += dt;

    // 3. Solve every 16th step (512 samples).
    if (++stepCounter >= 16)
    {
        stepCounter = 0;
        solveCorrection (learnedDb.data());
    }
    elapsedSeconds += dt;

    // 4. Dynamic cuts on bands that stick out of their learned balance right now.
    std::array<float, kBands> cut{};
    if (singing && learnedSeconds > 1.0f)
    {
        const float learnedMid = mean3 (learnedDb.data(), 7);
        if (mudAmount > 0.001f) mudCuts (lowPower, learnedDb, learnedMid, mudAmount, cut);
        if (tameAmount > 0.001f) tameCuts (fastDb, learnedDb, learnedMid, tameAmount, cut);
    }

    // 5. Ramp the filter gains over the next 32 samples.
    const float coeffs[4] = {mudAttackCoeff, mudReleaseCoeff, tameAttackCoeff, tameReleaseCoeff};
    rampsInLanes (cut.data(), dynamicCutDb.data(), correctionDb.data(), gain.data(), gainStep.data(), heldCutDb.data(),
                  coeffs, holdCoeff);
    for (int j = 0; j < kBands; ++j)
    {
        publishedCorrectionDb[(size_t)j].store (correctionDb[(size_t)j], std::memory_order_relaxed);
        publishedHeldCutDb[(size_t)j].store (heldCutDb[(size_t)j], std::memory_order_relaxed);
    }
    publishedProgress.store (std::min (learnedSeconds / 3.0f, 1.0f), std::memory_order_relaxed);
}

void EqLearner::solveCorrection (const float* learnedDb) noexcept
{
    // Confidence grows from 0.5 s to 3 s of singing.
    const float w = std::clamp ((learnedSeconds - 0.5f) / 2.5f, 0.0f, 1.0f);
    Bands ln{};
    std::copy (learnedDb, learnedDb + kBands, ln.begin());
    normaliseBandsDb (ln.data());
    auto d = desiredChange (targetDb, ln, matchAmount * w);
    deviationDb = distanceFromTarget (targetDb, ln);

    // A voice already far from its target after a few seconds gets less keep-warm.
    effectiveKeepWarm = keepWarm;
    if (keepWarmByDeviation)
        effectiveKeepWarm =
            keepWarm *
            (1.0f - std::clamp ((deviationDb - keepWarmLowDb) / (keepWarmHighDb - keepWarmLowDb), 0.0f, 1.0f) *
                        std::clamp ((learnedSeconds - 1.0f) * 0.5f, 0.0f, 1.0f));
    if (effectiveKeepWarm > 0.001f) keepLowMidsWarm (d, effectiveKeepWarm);

    correctionDb = solveOverlap (influence, withToneMoves (d, warmthDb, presenceDb, airDb));

    if (debugPeriod > 0 && ++debugCounter >= debugPeriod)
    {
        debugCounter = 0;
        traceCorrection (elapsedSeconds, learnedSeconds, correctionDb);
    }
}

void EqLearner::bandLevelsDb (float* out) const noexcept
{
    std::fill (out, out + kBands, 0.0f);
    for (int j = 0; j < kBands; ++j)
        out[j] = levelDb (learnedPower[(size_t)j]);
    normaliseBandsDb (out);
}
} // namespace trobe
