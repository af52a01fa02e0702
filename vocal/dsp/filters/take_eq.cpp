/*
 * Derives gain offsets for parametric-EQ points from a recorded take. learn() plays the middle of
 * the take through a fresh EqLearner and returns, per band, what is still missing from the target
 * after the learner's own correction. analyseTakeEq() accepts such corrections with their band
 * centres, has fitGains() find the point gains that reproduce them best in the least-squares
 * sense, and rounds each with quantiseOffset(). The stages hand data on through their arguments.
 */
#include "vocal/dsp/filters/take_eq.h"

#include "vocal/dsp/filters/eq_learner.h"
#include "vocal/dsp/filters/eq_point_filter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace trobe
{
namespace
{
// The learner's input block, aligned for its vector loops; zeroed once.
struct alignas (32) ScratchBlock
{
    float x[TakeEq::blockSize];
};

bool allFinite (const float* v, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite (v[i])) return false;
    return true;
}
} // namespace

TakeEq::Window TakeEq::listeningWindow (std::int64_t length, double sampleRate) noexcept
{
    Window w;
    if (length <= 0 || !(sampleRate > 0.0) || !std::isfinite (sampleRate)) return w;
    w.count = std::min ((std::int64_t) (maxSeconds * sampleRate), length);
    // Centres the window, rounding down: 100 samples out of 301 start at 100, leaving 101 after
    // them.
    w.start = (length - w.count) / 2;
    return w;
}

// The output arguments are written only after the last check has passed, so a false return leaves
// the caller's previous values untouched.
bool TakeEq::learn (std::span<const float> take, double sampleRate, Settings settings, std::vector<float>& corrections,
                    std::vector<float>& bandFrequencies, Heard* heard)
{
    const auto length = (std::int64_t)take.size();
    if (!(sampleRate > 0.0) || !std::isfinite (sampleRate) || minSeconds * sampleRate > (double)length) return false;

    const auto match = std::isfinite (settings.match) ? settings.match : 0.0f;
    const auto keepWarm = std::isfinite (settings.keepWarm) ? settings.keepWarm : 0.0f;

    auto learner = std::make_unique<EqLearner>();
    learner->prepare (sampleRate, false);
    learner->setAmounts (match, 0.0f, 0.0f, 0.0f, 0.0f, learner->mudAmount, keepWarm);

    auto scratch = std::make_unique<ScratchBlock>();
    const auto window = listeningWindow (length, sampleRate);
    for (std::int64_t done = 0; done < window.count;)
    {
        const auto n = (int)std::min<std::int64_t> (blockSize, window.count - done);
        const float* src = take.data() + window.start + done;
        // The learner's band powers are running averages, so one NaN or infinity would stay in
        // them; such samples are played as silence.
        for (int i = 0; i < n; ++i)
            scratch->x[i] = std::isfinite (src[i]) ? src[i] : 0.0f;
        learner->process (scratch->x, n);
        done += n;
    }

    // A learning update is a learn step in which someone was singing.
    if (learner->stepSeconds <= 0.0f || std::lround (learner->learnedSeconds / learner->stepSeconds) < 2) return false;

    constexpr int bands = EqLearner::kBands;
    static_assert (bands == std::tuple_size_v<decltype (Heard::learnerCorrectionDb)>);
    std::array<float, bands> levels{}, seen{};
    learner->bandLevelsDb (levels.data());
    const auto& gain = learner->correctionDb;
    for (int i = 0; i < bands; ++i)
    {
        // The band as it sounds after the learner's own correction.
        double s = levels[(size_t)i];
        // Neighbouring filters overlap, so a band's change in dB is its influence row times all
        // the gains, not just its own gain.
        for (int k = 0; k < bands; ++k)
            s += (double)learner->influence[(size_t)i][(size_t)k] * gain[(size_t)k];
        seen[(size_t)i] = (float)s;
    }
    // Normalised again after adding the correction, as solveCorrection() does before it compares
    // levels with targetDb.
    normaliseBandsDb (seen.data());

    const float w = learner->effectiveKeepWarm;
    // The same floor as in keepLowMidsWarm(): full keep-warm allows -1.5 dB, none allows -10 dB.
    const float floorDb = 8.5f * w - 10.0f;
    std::vector<float> result ((size_t)bands), centres ((size_t)bands);
    for (int i = 0; i < bands; ++i)
    {
        const auto u = (size_t)i;
        // The limits below hold for the sum of both corrections: a gain of -12 dB, which
        // solveOverlap() permits, forces a result of at least +2 dB.
        float e = learner->targetDb[u] - seen[u];
        // Subtracting the gain applies the floor to the total: with a floor of -1.5 dB and a gain
        // of -1 dB, e may not go below -0.5 dB.
        if (w > 0.001f && i <= 6) e = std::max (e, floorDb - gain[u]);
        // The learner's correction plus this one stays within -10..+8 dB.
        result[u] = i == 0 ? 0.0f : std::clamp (e, -10.0f - gain[u], 8.0f - gain[u]);
        centres[u] = learner->centreHz[u];
    }
    if (!allFinite (result.data(), bands)) return false;

    corrections = std::move (result);
    bandFrequencies = std::move (centres);
    if (heard != nullptr)
    {
        std::copy (gain.begin(), gain.end(), heard->learnerCorrectionDb.begin());
        // This is the value after any reduction for a voice far from its target, which can be
        // lower than the requested setting.
        heard->keepWarm = w;
    }
    return true;
}

// Builds and solves the normal equations of a regularised least-squares fit, one unknown gain per
// point. Points that take no part, and all points on a bad sample rate, get 0.
std::array<double, TakeEq::numPoints> TakeEq::fitGains (const AutoEqPoints& points, std::span<const float> corrections,
                                                        std::span<const float> bandFrequencies, double sampleRate)
{
    constexpr int np = numPoints;
    std::array<double, np> x{};
    if (!(sampleRate > 0.0) || !std::isfinite (sampleRate)) return x;

    std::array<bool, np> takesPart{};
    for (int j = 0; j < np; ++j)
    {
        const auto& p = points[(size_t)j];
        // Only bells and shelves have a gain to solve for; cuts and notches are left out.
        takesPart[(size_t)j] = p.type <= EqPointType::highShelf && std::isfinite (p.freqHz) && std::isfinite (p.q);
    }

    std::array<std::array<double, np>, np> a{};
    std::array<double, np> b{};
    std::array<Biquad, EqPointFilter::maxSections> sections;
    std::array<double, np> r{};
    const auto bands = std::min (corrections.size(), bandFrequencies.size());
    // Band 0 is skipped because learn() always gives it a correction of 0, which would only pull
    // the fit.
    for (size_t k = 1; k < bands; ++k)
    {
        const double c = corrections[k], f = bandFrequencies[k];
        if (!std::isfinite (c) || !std::isfinite (f) || !(f > 0.0)) continue;
        // Each point's response at this band, in dB per dB of gain (designed at +6 dB).
        for (int j = 0; j < np; ++j)
        {
            r[(size_t)j] = 0.0;
            if (!takesPart[(size_t)j]) continue;
            const auto& p = points[(size_t)j];
            const int n = EqPointFilter::design (sections.data(), p.type, 0, sampleRate, p.freqHz, p.q, 6.0);
            // Treats dB response as proportional to gain: a bell that measures +3 dB here yields
            // 0.5, so a 4 dB gain counts as 2 dB.
            r[(size_t)j] = 20.0 * std::log10 (cascadeMagnitude (sections.data(), n, f, sampleRate) + 1e-12) / 6.0;
        }
        for (int i = 0; i < np; ++i)
        {
            for (int j = 0; j < np; ++j)
                a[(size_t)i][(size_t)j] += r[(size_t)i] * r[(size_t)j];
            b[(size_t)i] += r[(size_t)i] * c;
        }
    }
    for (int i = 0; i < np; ++i)
    {
        if (takesPart[(size_t)i])
        {
            // Favours small gains and keeps the matrix solvable when two points have the same
            // response.
            a[(size_t)i][(size_t)i] += regularisation;
            continue;
        }
        // Turns the row into x = 0. The matching column is already zero, since r stayed 0 for this
        // point, so the matrix remains symmetric.
        a[(size_t)i].fill (0.0);
        a[(size_t)i][(size_t)i] = 1.0;
        b[(size_t)i] = 0.0;
    }

    // Gaussian elimination without pivoting: the matrix is symmetric positive definite.
    for (int col = 0; col < np; ++col)
    {
        const double pivot = a[(size_t)col][(size_t)col];
        // Also true for a NaN pivot; the caller then gets all zeros.
        if (!(std::abs (pivot) > 1e-300)) return {};
        for (int row = col + 1; row < np; ++row)
        {
            const double m = a[(size_t)row][(size_t)col] / pivot;
            for (int j = col; j < np; ++j)
                a[(size_t)row][(size_t)j] -= m * a[(size_t)col][(size_t)j];
            b[(size_t)row] -= m * b[(size_t)col];
        }
    }
    for (int row = np - 1; row >= 0; --row)
    {
        double s = b[(size_t)row];
        for (int j = row + 1; j < np; ++j)
            s -= a[(size_t)row][(size_t)j] * x[(size_t)j];
        x[(size_t)row] = s / a[(size_t)row][(size_t)row];
    }
    for (int j = 0; j < np; ++j)
        if (!takesPart[(size_t)j] || !std::isfinite (x[(size_t)j])) x[(size_t)j] = 0.0;
    return x;
}

float TakeEq::quantiseOffset (double gainDb) noexcept
{
    if (!std::isfinite (gainDb)) return 0.0f;
    // Rounds to half-dB steps: 1.3 doubles to 2.6, rounds to 3 and gives 1.5.
    const auto half = std::round (2.0 * std::clamp (gainDb, (double)-maxOffsetDb, (double)maxOffsetDb)) / 2.0;
    // After rounding, only zero is below 0.5, so this turns -0.0, as from -0.2, into plain 0.
    return std::abs (half) < 0.5 ? 0.0f : (float)half;
}

void analyseTakeEq (const AutoEqPoints& points, std::span<const float> corrections,
                    std::span<const float> bandFrequencies, double sampleRate,
                    std::array<float, TakeEq::numPoints>& offsets)
{
    const auto gains = TakeEq::fitGains (points, corrections, bandFrequencies, sampleRate);
    for (size_t j = 0; j < gains.size(); ++j)
        offsets[j] = TakeEq::quantiseOffset (gains[j]);
}
} // namespace trobe
