/*
 * Chooses five tone gains for a group of voices so that their combined spectrum moves towards a
 * fixed target. applyToneColour removes the colour already on each voice, sums the voices by
 * power, adds the lead's deviation from the beat to the error, and solves for gains that are
 * copied to every plan. tailorLead then trims those gains for lead voices, so it must run after
 * the copy. If the lowest bands stay in excess, other voices get ceilings on their low layer and
 * warmth. plans must match voices in order and hold at least as many entries.
 */
#include "vocal/mixauto/tone_colour.h"

#include "platform/env.h"
#include "vocal/mixauto/colour_bands.h"
#include "vocal/mixauto/mix_plans.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace trobe::mixmap
{
namespace
{
constexpr double kRate = 48000.0;

// Ensemble target (dB, relative to the mean of bands 2..8).
constexpr double kTarget[numBands] = {-4.1, 0.5, 2.2, 2.7, 2.5, 1.3, -1.5, -2.9, -4.4, -4.7, -7.6};
// Voice over beat reference (bands 2..10), added to the lead's voice-minus-beat profile.
constexpr double kVoiceOverBeat[numBands] = {0.0, 0.0, 3.8, 1.0, -0.7, -2.0, -1.6, -1.3, -0.7, 0.2, -0.9};
// Lead targets of a high and a low voice (dB, relative to the mean of bands 2..8).
constexpr double kLeadHigh[numBands] = {-4.5, 0.6, 2.0, 2.7, 2.4, 0.9, -1.6, -2.6, -4.2, -4.4, -7.3};
constexpr double kLeadLow[numBands] = {-0.8, 3.1, 3.1, 2.8, 1.8, 0.5, -2.3, -2.8, -3.8, -3.5, -4.3};
// The lowest bands weigh three times in the fit.
constexpr double kWeight[numBands] = {3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// The lead's colour gains 0..3 and the bands each answers for.
constexpr int kGroupFirst[4] = {2, 4, 7, 10}, kGroupLast[4] = {3, 6, 9, 10};

// Small moves are dropped: 0.24 rounds to 0.2 and becomes 0, while 0.44 becomes 0.4.
float tidyGain (double g) noexcept
{
    const float r = roundTo ((float)g, 0.1f);
    return std::abs (r) < 0.3f ? 0.0f : r;
}

juce::String oneDecimal (double v)
{
    return juce::String (v, 1);
}

// Both bounds are included.
double mean (const double* v, int first, int last) noexcept
{
    double s = 0.0;
    for (int k = first; k <= last; ++k)
        s += v[k];
    return s / (double)(last - first + 1);
}

// Blends from the low to the high voice target between 150 and 190 Hz. At 170 Hz band 0 is halfway
// between -0.8 and -4.5, so -2.65 dB. An unknown pitch (0 or less) takes the high target.
double leadTarget (float voicePitch, int band) noexcept
{
    const double w = voicePitch <= 0.0f ? 1.0 : std::clamp ((voicePitch - 150.0) / 40.0, 0.0, 1.0);
    return kLeadLow[band] + (kLeadHigh[band] - kLeadLow[band]) * w;
}

double activeShare (const ActivityMask& mask) noexcept
{
    // Without a mask the voice is taken to sing 30% of the time, so it still counts in the mix.
    if (mask.empty()) return 0.3;
    const auto on = std::count_if (mask.begin(), mask.end(), [] (std::uint8_t m) { return m != 0; });
    return (double)on / (double)mask.size();
}

// The lead's own gains: never more correction than its voice needs against its target, and a
// low cut of its own when its lowest bands are in excess.
void tailorLead (const ColourResponse& response, const Voice& voice, Plan& plan, bool debug)
{
    double d[numBands];
    for (int k = 0; k < numBands; ++k)
        d[k] = dryBandLevel (response, voice, k);
    // Taking out the mean of bands 2..8 leaves the shape alone, so the voice's loudness does not
    // matter against the target.
    const double level = mean (d, 2, 8);
    double t[numBands];
    for (int k = 0; k < numBands; ++k)
        t[k] = leadTarget (voice.portrait.voicePitch(), k);

    juce::String line = "lead : ecart";
    for (int m = 0; m < 4; ++m)
    {
        double sum = 0.0;
        for (int k = kGroupFirst[m]; k <= kGroupLast[m]; ++k)
            sum += d[k] - level - t[k];
        // Positive when the group stands above its target. A shared gain of -3 with a need of 1.2
        // shrinks to -1.2, and with a need of -2 it becomes 0; the sign of a gain is never
        // flipped.
        const double need = sum / (double)(kGroupLast[m] - kGroupFirst[m] + 1);
        double g = plan.colourGains[(size_t)m];
        if (g < 0.0)
            g = std::max (g, -std::max (need, 0.0));
        else if (g > 0.0)
            g = std::min (g, std::max (-need, 0.0));
        plan.colourGains[(size_t)m] = tidyGain (g);
        line << " " << oneDecimal (need) << ">" << oneDecimal (plan.colourGains[(size_t)m]);
    }

    // Only what exceeds the target by more than 1.5 dB counts. The cut's frequency follows the
    // excess: 1 dB in each band gives about 126 Hz, and excess in band 1 alone gives 160 Hz.
    const double ex0 = std::max (0.0, d[0] - level - t[0] - 1.5), ex1 = std::max (0.0, d[1] - level - t[1] - 1.5);
    float gain = 0.0f;
    double hz = 0.0;
    // Also keeps the division by ex0 + ex1 away from zero.
    if (ex0 + ex1 >= 0.3)
    {
        // Excess-weighted geometric mean of 100 and 160 Hz.
        hz = std::clamp (std::pow (10.0, (2.0 * ex0 + std::log10 (160.0) * ex1) / (ex0 + ex1)), 90.0, 180.0);
        const double r0 = colourBandResponseDb (4, 1.0f, (float)hz, 0),
                     r1 = colourBandResponseDb (4, 1.0f, (float)hz, 1),
                     r2 = colourBandResponseDb (4, 1.0f, (float)hz, 2);
        // Least-squares cut for 80% of the excess. r2 appears only in the denominator, so a filter
        // that spills into band 2 cuts less. With excesses 2 and 0 and responses 1, 0.5 and 0.2,
        // it is -1.6 / 1.34, about -1.2 dB.
        gain = tidyGain (std::clamp (-0.8 * (ex0 * r0 + ex1 * r1) / (0.05 + r0 * r0 + r1 * r1 + r2 * r2), -8.0, 0.0));
    }
    // Replaces the shared low gain altogether, even with 0 when the lead has no excess.
    plan.colourGains[4] = gain;
    plan.lowHz = gain < 0.0f ? (float)std::round (hz) : 0.0f;
    if (debug)
    {
        line << " | grave exces " << oneDecimal (ex0) << "/" << oneDecimal (ex1) << " > " << oneDecimal (gain)
             << " dB @ " << juce::String (plan.lowHz, 0) << " Hz";
        std::cerr << line << std::endl;
    }
}
} // namespace

double colourBandResponseDb (int type, float gainDb, float lowHz, int band)
{
    Biquad f;
    colourBandCoefs (f, type, kRate, gainDb, lowHz);
    return 20.0 * std::log10 (f.magnitude (bandHz (band), kRate) + 1.0e-12);
}

// Built once on first use, then shared read-only; C++ guarantees that a local static is
// initialised by one thread.
const ColourResponse& ColourResponse::get()
{
    static const ColourResponse table = []
    {
        ColourResponse r;
        for (int j = 0; j < 5; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < numBands; ++k)
            {
                r.raw[(size_t)k][(size_t)j] = colourBandResponseDb (j, 1.0f, 0.0f, k);
                if (k >= 2 && k <= 8) sum += r.raw[(size_t)k][(size_t)j];
            }
            // The fit columns lose their mean over bands 2..8 (seven bands), as the error does, so
            // a gain is credited for changing shape, not overall level. dryBandLevel needs true
            // decibels and uses raw.
            for (int k = 0; k < numBands; ++k)
                r.fit[(size_t)k][(size_t)j] = r.raw[(size_t)k][(size_t)j] - sum / 7.0;
        }
        return r;
    }();
    return table;
}

float dryBandLevel (const ColourResponse& response, const Voice& voice, int band)
{
    const auto k = (size_t)std::clamp (band, 0, numBands - 1);
    double level = voice.portrait.band ((int)k);
    // The response to 1 dB is scaled by the gain: a band at -20 dB under a gain of 2 with response
    // 0.5 was -21 dB before colouring.
    for (size_t j = 0; j < 4; ++j)
        level -= response.raw[k][j] * voice.colourGains[j];
    // The table holds the low filter at its default setting only, so a voice with its own
    // frequency has the response worked out at its real gain.
    if (voice.colourLowHz > 0.0f)
        level -= colourBandResponseDb (4, voice.colourGains[4], voice.colourLowHz, (int)k);
    else
        level -= response.raw[k][4] * voice.colourGains[4];
    return (float)level;
}

void applyToneColour (const std::vector<Voice>& voices, std::vector<Plan>& plans, const ProdTone* bestTone)
{
    const auto& response = ColourResponse::get();
    const auto& c = response.fit;

    // The vocal mix as one spectrum: each voice weighted by its level and how often it sings.
    double acc[numBands]{}, total = 0.0;
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const auto& v = voices[i];
        if (!usable (v.portrait)) continue;
        const double share = activeShare (v.mask);
        if (share < 0.01) continue;
        // The planned level change is counted in advance. A voice raised by 3 dB that sings half
        // the time weighs about 2 x 0.5 = 1.
        const double weight = std::pow (10.0, plans[i].levelChange / 10.0) * share;
        for (int k = 0; k < numBands; ++k)
            acc[k] += weight * std::pow (10.0, dryBandLevel (response, v, k) / 10.0);
        total += weight;
    }
    // With no voice to judge, every plan is left as it came.
    if (!(total > 0.0)) return;

    double levels[numBands], e[numBands];
    for (int k = 0; k < numBands; ++k)
        levels[k] = 10.0 * std::log10 (acc[k] / total + 1.0e-20);
    const double centre = mean (levels, 2, 8);
    double errorSum = 0.0;
    for (int k = 0; k < numBands; ++k)
    {
        e[k] = levels[k] - centre - kTarget[k];
        // Summed before the allowance below and the beat's share, so colourError reports the
        // distance from the target alone.
        errorSum += std::abs (e[k]);
    }
    // An excess of 2 dB counts as 0.5 and one of 1 dB as 0; a shortage is kept in full.
    for (int k = 0; k <= 2; ++k)
        if (e[k] > 0.0) e[k] = std::max (e[k] - 1.5, 0.0); // some low end is a matter of taste

    // The lead against the beat it sings over.
    for (const auto& v : voices)
    {
        if (std::clamp (v.role, 0, 4) != 0 || !usable (v.portrait)) continue;
        // The lead's own beat measure comes first, then the shared one; with neither, this step
        // adds nothing. Only the first usable lead is considered.
        const ProdTone* tone = v.beatTone.valid ? &v.beatTone : bestTone;
        if (tone != nullptr)
        {
            double meanB = 0.0;
            for (int k = 2; k <= 9; ++k)
                meanB += tone->bandsDb[(size_t)k];
            meanB /= 8.0;
            const double meanP = v.portrait.bandMean (2, 9);
            for (int k = 2; k <= 10; ++k)
            {
                const double dev =
                    (v.portrait.band (k) - meanP) - (tone->bandsDb[(size_t)k] - meanB) + kVoiceOverBeat[k];
                // The limit stops one odd band from ruling the fit: a deviation of 6 dB adds 4 x
                // 0.65 = 2.6.
                e[k] += std::clamp (dev, -4.0, 4.0) * (k <= 4 ? 0.33 : 0.65);
            }
        }
        break;
    }

    // Ridge least squares of the five gains towards -0.8 x the error, one gain at a time.
    double g[5]{};
    for (int sweep = 0; sweep < 300; ++sweep)
    {
        for (int j = 0; j < 5; ++j)
        {
            // Gains 0..3 are fitted on bands 2..10 and gain 4 on bands 0..2, so the low filter is
            // not used to repair the middle.
            const int first = j < 4 ? 2 : 0, last = j < 4 ? 10 : 2;
            // Starting den at 0.3 pulls each gain towards zero and rules out a division by zero.
            double num = 0.0, den = 0.3;
            for (int k = first; k <= last; ++k)
            {
                double others = 0.0;
                for (int i = 0; i < 5; ++i)
                    if (i != j) others += c[(size_t)k][(size_t)i] * g[i];
                const double w2 = kWeight[k] * kWeight[k];
                // Each gain aims at what the others, at their latest values, leave uncorrected;
                // repeated sweeps let the overlapping filters settle.
                num += w2 * c[(size_t)k][(size_t)j] * (-0.8 * e[k] - others);
                den += w2 * c[(size_t)k][(size_t)j] * c[(size_t)k][(size_t)j];
            }
            // Limiting inside the loop lets the other gains make up for one that has hit its
            // bound. Boosts stop at 1 dB, while cuts may reach 6 or 8.
            g[j] = std::clamp (num / den, j < 4 ? -6.0 : -8.0, 1.0);
        }
    }
    std::array<float, 5> gains{};
    for (int j = 0; j < 5; ++j)
        gains[(size_t)j] = tidyGain (g[j]);

    double r[numBands], residualSum = 0.0;
    for (int k = 0; k < numBands; ++k)
    {
        // Uses the rounded gains, so the residual describes the settings handed out rather than
        // the exact solution.
        r[k] = e[k];
        for (int j = 0; j < 5; ++j)
            r[k] += c[(size_t)k][(size_t)j] * gains[(size_t)j];
        residualSum += std::abs (r[k]);
    }
    const float lowResidual = (float)std::max (r[0], r[1]);

    // The variable only adds a trace on standard error; the gains are the same with or without it.
    const bool debug = platform::envString ("KAVRO_COL_DEBUG").isNotEmpty();
    if (debug)
    {
        juce::String line = "couleur : ecart";
        for (auto v : e)
            line << " " << oneDecimal (v);
        line << " | reglages";
        for (auto v : gains)
            line << " " << oneDecimal (v);
        line << " | reste";
        for (auto v : r)
            line << " " << oneDecimal (v);
        std::cerr << line << std::endl;
    }

    for (auto& plan : plans)
    {
        plan.colourGains = gains;
        plan.colourValid = true;
        plan.colourError = (float)(errorSum / numBands);
        plan.colourResidual = (float)(residualSum / numBands);
        plan.lowResidual = lowResidual;
    }

    for (size_t i = 0; i < voices.size(); ++i)
        if (std::clamp (voices[i].role, 0, 4) == 0 && usable (voices[i].portrait))
            tailorLead (response, voices[i], plans[i], debug);

    // Judged on the shared gains, before the lead's own trimming. A ceiling is set only where the
    // voice's present value lies above it, and leads are left out.
    if (lowResidual > 1.5f)
    {
        for (size_t i = 0; i < voices.size(); ++i)
        {
            const auto& v = voices[i];
            if (std::clamp (v.role, 0, 4) == 0 || !usable (v.portrait)) continue;
            if (v.lowOn && v.lowLevel > -8.0f) plans[i].lowLayerCeiling = -8.0f;
            if (v.warmth > 1.0f) plans[i].warmthCeiling = 1.0f;
        }
    }
}
} // namespace trobe::mixmap
