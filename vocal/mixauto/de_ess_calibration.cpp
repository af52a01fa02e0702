/*
 * Fits a de-esser to one voice by measuring the signal and then rendering trials. calibrateDeEsser
 * marks 10 ms frames as sibilant or voiced, picks both detector frequencies from those masks, sets
 * thresholds by replaying the detector envelopes, and lets DeEssTrial search the depths. The order
 * matters: a trial reads frequencies and thresholds through a reference to the measure, so they
 * must be written first, and harshness is settled before sibilance so that the second search hears
 * the first depth applied. Level lists and masks share one frame index because they all use
 * scanFrameLength.
 */
#include "vocal/mixauto/de_ess_calibration.h"

#include "platform/env.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/dynamics/smart_de_esser.h"

#include <algorithm>
#include <cmath>

namespace trobe::mixmap
{
namespace
{
constexpr float kSibCandidates[] = {4500, 5000, 5600, 6300, 7100, 8000, 9000};
constexpr float kHarshCandidates[] = {2000, 2240, 2500, 2800, 3150, 3550, 4000, 4500};

bool usableRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

float powerDb (double meanSquare) noexcept
{
    // The floor turns digital silence into -200 dB instead of minus infinity, so later differences
    // stay finite.
    return (float)(10.0 * std::log10 (meanSquare + 1.0e-20));
}

// A mask byte, off past the mask's end.
bool isSet (const FrameMask& mask, size_t i) noexcept
{
    return i < mask.size() && mask[i] != 0;
}
} // namespace

int scanFrameLength (double sampleRate) noexcept
{
    // Returning 1 rather than 0 lets callers divide by the frame length before they have checked
    // the rate.
    if (!usableRate (sampleRate)) return 1;
    // 44100 Hz gives 441 samples; the rate cap keeps the result well inside int.
    return (int)std::max (1.0, std::round (0.01 * std::min (sampleRate, 1.0e7)));
}

std::vector<float> bandFrameLevels (const float* samples, std::int64_t count, double sampleRate, double lowHz,
                                    double highHz, int frameLength)
{
    if (samples == nullptr || count <= 0 || frameLength <= 0 || !usableRate (sampleRate)) return {};
    Biquad sections[4];
    // These two Q values are the pair that makes two cascaded second-order sections a fourth-order
    // Butterworth, so they must change together.
    sections[0].design (BiquadType::highPass, sampleRate, lowHz, 0.5412, 0.0);
    sections[1].design (BiquadType::highPass, sampleRate, lowHz, 1.3066, 0.0);
    sections[2].design (BiquadType::lowPass, sampleRate, highHz, 0.5412, 0.0);
    sections[3].design (BiquadType::lowPass, sampleRate, highHz, 1.3066, 0.0);

    // A trailing partial frame is dropped: 1000 samples in frames of 441 give two levels.
    const auto frames = (size_t)(count / frameLength);
    std::vector<float> levels (frames), scratch ((size_t)frameLength);
    for (size_t f = 0; f < frames; ++f)
    {
        // The copy keeps the caller's samples intact, and the sections are not reset between
        // frames, so the filters run through the take as one continuous signal.
        std::copy_n (samples + f * (size_t)frameLength, (size_t)frameLength, scratch.begin());
        for (auto& s : sections)
            s.processBlock (scratch.data(), frameLength);
        double sum = 0.0;
        for (auto x : scratch)
            sum += (double)x * x;
        levels[f] = powerDb (sum / frameLength);
    }
    return levels;
}

float percentile (std::vector<float> values, float p)
{
    if (values.empty()) return 0.0f;
    std::sort (values.begin(), values.end());
    // x is a fractional index: with four values, p = 50 gives 1.5, halfway between the second and
    // third. At p = 100 there is no upper neighbour and the last value is returned.
    const double x = std::clamp ((double)p, 0.0, 100.0) / 100.0 * (double)(values.size() - 1);
    const auto k = (size_t)x;
    if (k + 1 < values.size()) return (float)(values[k] + (values[k + 1] - values[k]) * (x - (double)k));
    return values.back();
}

SibilanceScan scanSibilance (const float* samples, std::int64_t count, double sampleRate)
{
    SibilanceScan scan;
    const int frame = scanFrameLength (sampleRate);
    // Under 200 whole frames, about 2 s, the result is invalid and its masks stay empty.
    if (samples == nullptr || !usableRate (sampleRate) || count / frame < 200) return scan;
    const auto a = bandFrameLevels (samples, count, sampleRate, 5000, 10000, frame);
    const auto b = bandFrameLevels (samples, count, sampleRate, 300, 3000, frame);
    const auto c = bandFrameLevels (samples, count, sampleRate, 2000, 5000, frame);
    const auto d = bandFrameLevels (samples, count, sampleRate, 300, 2000, frame);
    const auto frames = a.size();

    std::vector<float> energy (frames);
    for (size_t j = 0; j < frames; ++j)
        energy[j] = (float)(10.0 * std::log10 (std::pow (10.0, a[j] / 10.0) + std::pow (10.0, b[j] / 10.0)));
    // The gate hangs 30 dB below the 99th percentile rather than the maximum, so a few isolated
    // loud frames do not lift it and silence the rest.
    const float gate = percentile (energy, 99.0f) - 30.0f;

    scan.sibilant.assign (frames, 0);
    scan.voiced.assign (frames, 0);
    std::vector<float> sibilantLevels, voicedLevels;
    for (size_t j = 0; j < frames; ++j)
    {
        // Written as a negated comparison so that a NaN energy is skipped as well.
        if (!(energy[j] > gate)) continue;
        if (a[j] > b[j])
        {
            scan.sibilant[j] = 1;
            sibilantLevels.push_back (a[j]);
        }
        else if (b[j] > a[j] + 6.0f)
        {
            // Frames whose low band leads by 6 dB or less join neither mask: with a at -30 dB, b
            // at -26 is left out and b at -23 is voiced.
            scan.voiced[j] = 1;
            voicedLevels.push_back (b[j]);
            // Pushed together with the voiced mark; calibrateDeEsser walks mask and list in step
            // and relies on one ratio per voiced frame.
            scan.presenceRatios.push_back (c[j] - d[j]);
        }
    }
    // With too few frames of either kind the percentiles would mean little, so both figures stay 0
    // and valid stays false, though the masks are already filled.
    if (sibilantLevels.size() >= 20 && voicedLevels.size() >= 50)
    {
        scan.sibilance = percentile (sibilantLevels, 90.0f) - percentile (voicedLevels, 90.0f);
        // Measured from the voice's own median, so an evenly bright voice does not count as harsh;
        // only frames that stand out do.
        scan.harshness = percentile (scan.presenceRatios, 95.0f) - percentile (scan.presenceRatios, 50.0f);
        scan.valid = true;
    }
    return scan;
}

float peakFrequency (const float* samples, std::int64_t count, double sampleRate, const std::vector<float>& candidates,
                     const FrameMask& maskA, const FrameMask* maskB, std::vector<float>* levels)
{
    if (samples == nullptr || count <= 0 || candidates.empty() || !usableRate (sampleRate)) return 0.0f;
    const int frame = scanFrameLength (sampleRate);
    const auto frames = std::min ((size_t)(count / frame), maskA.size());
    int countA = 0, countB = 0;
    for (size_t j = 0; j < frames; ++j)
    {
        countA += maskA[j] != 0 ? 1 : 0;
        countB += maskB != nullptr && isSet (*maskB, j) ? 1 : 0;
    }
    // Zero tells the caller to keep its default frequency; levels is left untouched in this case.
    if (countA < 5) return 0.0f;

    std::vector<float> level (candidates.size()), levelA (candidates.size());
    std::vector<float> scratch ((size_t)frame);
    for (size_t c = 0; c < candidates.size(); ++c)
    {
        Biquad band;
        band.design (BiquadType::bandPass, sampleRate, candidates[c], 4.32, 0.0);
        double sumA = 0.0, sumB = 0.0;
        for (size_t j = 0; j < frames; ++j)
        {
            std::copy_n (samples + j * (size_t)frame, (size_t)frame, scratch.begin());
            band.processBlock (scratch.data(), frame);
            const bool inA = maskA[j] != 0, inB = maskB != nullptr && isSet (*maskB, j);
            // The skip comes after the filtering on purpose: the band filter has to hear the
            // unmasked frames too, or its state would jump at each gap.
            if (!inA && !inB) continue;
            double sum = 0.0;
            for (auto x : scratch)
                sum += (double)x * x;
            if (inA) sumA += sum;
            if (inB) sumB += sum;
        }
        // This is energy per frame, not per sample. The constant offset is the same for every
        // candidate, so it changes neither the ranking nor the 3 dB comparison made on levels.
        level[c] = powerDb (sumA / countA);
        levelA[c] = level[c];
        // A mask B with fewer than five frames is ignored and the ranking rests on A alone.
        if (maskB != nullptr && countB >= 5) level[c] -= powerDb (sumB / countB);
    }
    if (levels != nullptr) *levels = levelA;

    size_t best = 0;
    double bestScore = 0.0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        // Weights are 1-2-1, renormalised at the ends. Levels of -20, -10 and -14 score -16.7,
        // -13.5 and -12.7, so the third wins although the second is loudest by itself.
        double sum = 2.0 * level[i], weight = 2.0;
        if (i > 0)
        {
            sum += level[i - 1];
            weight += 1.0;
        }
        if (i + 1 < candidates.size())
        {
            sum += level[i + 1];
            weight += 1.0;
        }
        const double score = sum / weight;
        // The strict comparison keeps the lower frequency on a tie.
        if (i == 0 || score > bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return candidates[best];
}

// Signal, measure and mask are held by reference and must outlive the trial. The reference levels
// are taken once here, since the unprocessed signal does not change between runs.
DeEssTrial::DeEssTrial (const std::vector<float>& s, double rate, DeEssMeasure& m, const FrameMask& voicedFrames)
    : signal (s), sampleRate (rate), measure (m), voiced (voicedFrames), frameLength (scanFrameLength (rate)),
      processed (s.size(), 0.0f)
{
    airReference = bandFrameLevels (signal.data(), (std::int64_t)signal.size(), sampleRate, 4500, 12000, frameLength);
    presenceReference =
        bandFrameLevels (signal.data(), (std::int64_t)signal.size(), sampleRate, 2000, 5000, frameLength);
}

SibilanceScan DeEssTrial::run (float harshDepth, float sibDepth)
{
    // A new de-esser for each run keeps envelopes of one trial from colouring the next; airLoss
    // and presenceLoss are overwritten, so they describe the latest run only.
    SmartDeEsser deEsser;
    deEsser.prepare (sampleRate);
    deEsser.set (harshDepth, sibDepth, measure.harshHz, measure.sibHz, measure.harshThresholdDb, measure.sibThresholdDb,
                 measure.sibWidth);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        float left = signal[i], right = signal[i];
        deEsser.process (left, right);
        processed[i] = left;
    }
    airLoss = bandLoss (airReference, 4500, 12000);
    presenceLoss = bandLoss (presenceReference, 2000, 5000);
    return scanSibilance (processed.data(), (std::int64_t)processed.size(), sampleRate);
}

float DeEssTrial::bandLoss (const std::vector<float>& reference, double lowHz, double highHz) const
{
    const auto now =
        bandFrameLevels (processed.data(), (std::int64_t)processed.size(), sampleRate, lowHz, highHz, frameLength);
    double a = 0.0, b = 0.0;
    const auto frames = std::min ({now.size(), voiced.size(), reference.size()});
    for (size_t i = 0; i < frames; ++i)
    {
        // Only voiced frames count, so the intended cut on sibilant frames is not charged as lost
        // highs.
        if (voiced[i] == 0) continue;
        a += std::pow (10.0, reference[i] / 10.0);
        b += std::pow (10.0, now[i] / 10.0);
    }
    // Positive means lost: half the power left gives about 3 dB. Without voiced frames the loss is
    // 0.
    return a > 0.0 && b > 0.0 ? (float)(10.0 * std::log10 (a / b)) : 0.0f;
}

float DeEssTrial::searchDepth (int band, float otherDepth)
{
    const bool sibilance = band == 0;
    const float maxDepth = sibilance ? 0.6f : 0.8f;
    const float target = sibilance ? measure.sibilanceTarget : measure.harshnessTarget;
    const float before = sibilance ? measure.sibilanceBefore : measure.harshnessBefore;
    const auto trial = [&] (float depth) { return sibilance ? run (otherDepth, depth) : run (depth, otherDepth); };
    const auto value = [&] (const SibilanceScan& s) { return sibilance ? s.sibilance : s.harshness; };
    const auto loss = [&] { return sibilance ? airLoss : presenceLoss; };

    const auto probe = trial (maxDepth);
    // The strongest setting must lower the figure by at least 0.4 dB, otherwise the band stays
    // off.
    if (!probe.valid || value (probe) > before - 0.4f) return 0.0f; // de-essing does not help this voice

    double lo = 0.0, hi = maxDepth;
    // Six halvings narrow 0.6 to under 0.01, finer than the 0.05 step used below.
    for (int round = 0; round < 6; ++round)
    {
        const double mid = 0.5 * (lo + hi);
        const auto s = trial ((float)mid);
        if (!s.valid) break;
        // Either too much loss or a reached target pulls the upper end down, so hi closes in on
        // whichever limit comes first as depth grows; if neither is met it stays at the maximum.
        if (loss() > 0.5f || value (s) <= target)
            hi = mid;
        else
            lo = mid;
    }

    // Whole steps of 0.05; the nudge keeps an exact multiple from flooring one step down.
    int steps = (int)std::floor (hi * 20.0 + 1.0e-6);
    // hi may have been set by a depth that lost too much, so the rounded depth is rendered again
    // and lowered one step at a time while the loss exceeds 0.5 dB.
    for (int round = 0; round < 8 && steps > 0; ++round)
    {
        trial ((float)steps / 20.0f);
        if (loss() > 0.5f)
            --steps;
        else
            break;
    }
    return (float)steps / 20.0f;
}

DeEssMeasure calibrateDeEsser (const std::vector<float>& signal, double sampleRate, int role)
{
    DeEssMeasure m;
    if (!usableRate (sampleRate) || (double)signal.size() < 4.0 * sampleRate) return m;
    const auto n = (std::int64_t)signal.size();
    const auto scan0 = scanSibilance (signal.data(), n, sampleRate);
    if (!scan0.valid) return m;

    m.sibilanceBefore = scan0.sibilance;
    m.harshnessBefore = scan0.harshness;
    m.sibilanceTarget = std::clamp (role, 0, 4) == 0 ? -4.5f : -6.0f;
    m.harshnessTarget = 9.3f;
    const int frame = scanFrameLength (sampleRate);

    // Where the sibilance sits, and how wide when several bands are alike.
    std::vector<float> sibLevels;
    const std::vector<float> sibCandidates (std::begin (kSibCandidates), std::end (kSibCandidates));
    if (const float f =
            peakFrequency (signal.data(), n, sampleRate, sibCandidates, scan0.sibilant, nullptr, &sibLevels);
        f > 0.0f)
    {
        m.sibHz = f;
        // A non-zero f means peakFrequency filled sibLevels, so there is an element to point at.
        const float top = *std::max_element (sibLevels.begin(), sibLevels.end());
        int first = -1, last = -1, near = 0;
        for (int i = 0; i < (int)sibLevels.size(); ++i)
            if (sibLevels[(size_t)i] >= top - 3.0f)
            {
                if (first < 0) first = i;
                last = i;
                ++near;
            }
        // With the switch on, four near-equal candidates from 5000 to 7100 Hz give log2(1.42) +
        // 0.6, about 1.1 octaves; otherwise the default width stays.
        if (near >= 4 && platform::envString ("KAVRO_DS_WIDE") == "1")
            m.sibWidth = std::clamp (
                (float)std::log2 (sibCandidates[(size_t)last] / sibCandidates[(size_t)first]) + 0.6f, 0.9f, 1.6f);
    }

    // Where the harsh frames differ most from the ordinary ones.
    {
        const float r90 = percentile (scan0.presenceRatios, 90.0f), r40 = percentile (scan0.presenceRatios, 40.0f),
                    r60 = percentile (scan0.presenceRatios, 60.0f);
        FrameMask harsh (scan0.voiced.size(), 0), median (scan0.voiced.size(), 0);
        size_t next = 0;
        for (size_t j = 0; j < scan0.voiced.size() && next < scan0.presenceRatios.size(); ++j)
        {
            // next advances on voiced frames only, which keeps each ratio matched to its own
            // frame.
            if (scan0.voiced[j] == 0) continue;
            const float r = scan0.presenceRatios[next++];
            harsh[j] = r >= r90 ? 1 : 0;
            median[j] = r >= r40 && r <= r60 ? 1 : 0;
        }
        const std::vector<float> candidates (std::begin (kHarshCandidates), std::end (kHarshCandidates));
        if (const float f = peakFrequency (signal.data(), n, sampleRate, candidates, harsh, &median); f > 0.0f)
            m.harshHz = f;
    }

    // Thresholds from the detection ratios the de-esser itself will see.
    {
        SmartDeEsser deEsser;
        deEsser.prepare (sampleRate);
        // Depths are zero because this instance processes no audio; it only supplies the detector
        // coefficients and envelope constants for the chosen frequencies.
        deEsser.set (0.0f, 0.0f, m.harshHz, m.sibHz, -9.0f, -13.0f, m.sibWidth);
        Biquad highPass, harshBand = deEsser.bands[0].detector, sibBand = deEsser.bands[1].detector;
        highPass.design (BiquadType::highPass, sampleRate, 300.0, 0.707, 0.0);
        harshBand.reset();
        sibBand.reset();
        const float attack = deEsser.envAttack, release = deEsser.envRelease;
        const auto follow = [attack, release] (float env, float v)
        { return v + (env - v) * (v > env ? attack : release); };
        float envW = 0.0f, envH = 0.0f, envS = 0.0f;
        std::vector<float> harshList, sibVoiced, sibSibilant;
        for (size_t j = 0; j < scan0.voiced.size(); ++j)
        {
            float rh = 0.0f, rs = 0.0f;
            for (int t = 0; t < frame; ++t)
            {
                const float x = signal[j * (size_t)frame + (size_t)t];
                const float w = highPass.process (x), h = harshBand.process (x), s = sibBand.process (x);
                envW = follow (envW, w * w);
                envH = follow (envH, h * h);
                envS = follow (envS, s * s);
                // Near silence the ratio of two tiny envelopes is meaningless; a frame that stays
                // there keeps 0 and is left out of the lists.
                if (envW > 1.0e-9f)
                {
                    rh = std::max (rh, envH / envW);
                    rs = std::max (rs, envS / envW);
                }
            }
            if (scan0.voiced[j] != 0 && rh > 0.0f)
            {
                harshList.push_back ((float)(10.0 * std::log10 (rh)));
                // rs can be 0 while rh is not, hence the small offset before the logarithm.
                sibVoiced.push_back ((float)(10.0 * std::log10 (rs + 1.0e-12)));
            }
            if (scan0.sibilant[j] != 0 && rs > 0.0f) sibSibilant.push_back ((float)(10.0 * std::log10 (rs)));
        }
        // One dB above the 90th percentile leaves most voiced frames under the threshold: -11
        // gives -10, while -2 would give -1 and is clamped to -3.
        if (harshList.size() >= 50)
            m.harshThresholdDb = std::clamp (percentile (harshList, 90.0f) + 1.0f, -24.0f, -3.0f);
        if (sibVoiced.size() >= 50)
        {
            float t = percentile (sibVoiced, 97.0f) + 1.0f;
            // Capped at the sibilant median so that about half the sibilant frames still reach it:
            // a voiced figure of -15 against a median of -18 gives -18, before the clamp.
            if (sibSibilant.size() >= 20) t = std::min (t, percentile (sibSibilant, 50.0f));
            m.sibThresholdDb = std::clamp (t, -26.0f, -3.0f);
        }
    }

    DeEssTrial trial (signal, sampleRate, m, scan0.voiced);
    // The 0.2 dB margin avoids a search for a negligible excess: harshness has to pass 9.5 against
    // the 9.3 target.
    if (m.harshnessBefore > m.harshnessTarget + 0.2f) m.harshDepth = trial.searchDepth (1, 0.0f);
    const auto scan1 = m.harshDepth > 0.0f ? trial.run (m.harshDepth, 0.0f) : scan0;
    if (scan1.valid && scan1.sibilance > m.sibilanceTarget + 0.2f) m.sibDepth = trial.searchDepth (0, m.harshDepth);
    const bool processedAny = m.harshDepth > 0.0f || m.sibDepth > 0.0f;
    // Rendered again with the final pair, because the last trial inside a search may have used
    // another depth and the reported losses come from the latest run.
    const auto scan2 = processedAny ? trial.run (m.harshDepth, m.sibDepth) : scan0;
    if (scan2.valid)
    {
        m.sibilanceAfter = scan2.sibilance;
        m.harshnessAfter = scan2.harshness;
    }
    if (processedAny)
    {
        m.airLoss = trial.airLoss;
        m.presenceLoss = trial.presenceLoss;
    }
    m.valid = true;
    return m;
}
} // namespace trobe::mixmap
