#include "vocal/mixauto/chain_dips.h"

#include "vocal/dsp/space/live_pan.h"
#include "vocal/mixauto/colour_bands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace trobe::mixmap
{
namespace
{
constexpr int peakStep = 32; // samples per peak the link publishes

// One 10 ms step of a one-pole glide with time constant tau (s), as the chain's.
float glideStep (float current, float target, double tau) noexcept
{
    return current + (float)(1.0 - std::exp (-0.01 / tau)) * (target - current);
}

// The chain's peak filter (RBJ, as Biquad::design) at 48 kHz, its complex response per band.
std::array<std::complex<double>, numBands> peakResponse (double hz, double q, double gainDb)
{
    constexpr double fs = 48000.0;
    const double w0 = 2.0 * std::numbers::pi * std::clamp (hz, 10.0, 0.49 * fs) / fs;
    const double a = std::pow (10.0, gainDb / 40.0), alpha = std::sin (w0) / (2.0 * q), c = std::cos (w0);
    const double b0 = 1.0 + alpha * a, b1 = -2.0 * c, b2 = 1.0 - alpha * a;
    const double a0 = 1.0 + alpha / a, a1 = -2.0 * c, a2 = 1.0 - alpha / a;
    std::array<std::complex<double>, numBands> out;
    for (int b = 0; b < numBands; ++b)
    {
        const auto z1 = std::polar (1.0, -2.0 * std::numbers::pi * bandHz (b) / fs), z2 = z1 * z1;
        out[(size_t)b] = (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
    }
    return out;
}
} // namespace

TakeSteps takeSteps (const float* samples, std::int64_t n, std::int64_t start, double sampleRate)
{
    TakeSteps out;
    if (samples == nullptr || n <= 0 || start + n <= 0) return out;
    const double fs = sampleRate > 1000.0 ? sampleRate : 44100.0;
    const auto step = std::max<std::int64_t> (1, (std::int64_t)(0.01 * fs));
    const auto steps = (size_t)((start + n) / step + 1);
    out.power.assign (steps, 0.0f);
    out.depth.assign (steps, 0.0f);
    std::vector<int> peaksIn (steps, 0);

    // The follower of the link's ducking, run once per published peak: 4 ms up, 160 ms down,
    // against a 2 s hold; fully dipped at the held level, released 24 dB under it.
    const double attack = std::exp (-(double)peakStep / (0.004 * fs));
    const double release = std::exp (-(double)peakStep / (0.16 * fs));
    const double holdDecay = std::exp (-(double)peakStep / (2.0 * fs));
    double envelope = 0.0, hold = 0.0;
    for (std::int64_t p = std::max<std::int64_t> (start, 0) / peakStep * peakStep; p < start + n; p += peakStep)
    {
        float peak = 0.0f;
        double sum = 0.0;
        const auto from = std::max (p, start), to = std::min (p + peakStep, start + n);
        for (auto t = from; t < to; ++t)
        {
            const float x = samples[t - start];
            peak = std::max (peak, std::abs (x));
            sum += (double)x * x;
        }
        envelope = peak + (envelope - peak) * (peak > envelope ? attack : release);
        hold = std::max (envelope, holdDecay * hold);
        const double db = 20.0 * std::log10 ((envelope + 1e-6) / (hold + 1e-6));
        const double depth = hold <= 1e-4 ? 0.0 : std::clamp ((db + 24.0) / 24.0, 0.0, 1.0);
        const auto k = (size_t)(p / step);
        out.power[k] += (float)sum;
        out.depth[k] += (float)depth;
        ++peaksIn[k];
    }
    for (size_t k = 0; k < steps; ++k)
    {
        out.power[k] /= (float)step;
        if (peaksIn[k] > 0) out.depth[k] /= (float)peaksIn[k];
    }
    return out;
}

float colourLevelDb (const Portrait& portrait, const std::array<float, 5>& from, float fromLowHz,
                     const std::array<float, 5>& to, float toLowHz)
{
    // The bands as the listening pass models them, at its 48 kHz.
    constexpr double fs = 48000.0;
    auto powerGain = [] (const std::array<float, 5>& gains, float lowHz, double hz)
    {
        double g = 1.0;
        for (int type = 0; type < 5; ++type)
        {
            Biquad band;
            colourBandCoefs (band, type, fs, gains[(size_t)type], lowHz);
            g *= band.magnitude (hz, fs);
        }
        return g * g;
    };
    // Each band's band-pass also hears power far from its centre through its skirts, so the
    // power behind the bands measured is found first (non-negative least squares, by
    // multiplicative steps): on the voice's partials when its pitch is known, else on the band
    // centres (a stack of singers has no one set of partials). The cuts are weighed there.
    std::vector<double> at;
    const double f0 = portrait.valid && portrait.onePitch ? (double)portrait.voicePitch() : 0.0;
    for (double hz = f0; f0 > 40.0 && hz < 14000.0 && at.size() < 200; hz += f0)
        at.push_back (hz);
    if (at.empty())
        for (int c = 0; c < numBands; ++c)
            at.push_back (bandHz (c));
    std::array<double, numBands> measured{};
    std::vector<std::array<double, numBands>> hears (at.size()); // [point][band]
    for (int b = 0; b < numBands; ++b)
    {
        measured[(size_t)b] = portrait.valid ? std::pow (10.0, portrait.band (b) / 10.0) : 1.0;
        Biquad bandPass;
        bandPass.design (BiquadType::bandPass, fs, bandHz (b), bandQ, 0.0);
        for (size_t k = 0; k < at.size(); ++k)
            hears[k][(size_t)b] = std::norm (bandPass.magnitude (at[k], fs));
    }
    double total = 0.0;
    for (double m : measured)
        total += m;
    std::vector<double> power (at.size(), total / (double)at.size());
    std::array<double, numBands> heard{};
    for (int step = 0; step < 300; ++step)
    {
        heard.fill (0.0);
        for (size_t k = 0; k < at.size(); ++k)
            for (int b = 0; b < numBands; ++b)
                heard[(size_t)b] += hears[k][(size_t)b] * power[k];
        for (size_t k = 0; k < at.size(); ++k)
        {
            double up = 0.0, down = 0.0;
            for (int b = 0; b < numBands; ++b)
            {
                up += hears[k][(size_t)b] * measured[(size_t)b];
                down += hears[k][(size_t)b] * heard[(size_t)b];
            }
            if (down > 0.0) power[k] *= up / down;
        }
    }
    double before = 0.0, after = 0.0;
    for (size_t k = 0; k < at.size(); ++k)
    {
        before += power[k] * powerGain (from, fromLowHz, at[k]);
        after += power[k] * powerGain (to, toLowHz, at[k]);
    }
    return before > 0.0 ? (float)(10.0 * std::log10 (after / before + 1e-30)) : 0.0f;
}

float panSideLossDb (float sideShare, float fromPan, float toPan) noexcept
{
    if (!std::isfinite (sideShare) || !std::isfinite (fromPan) || !std::isfinite (toPan)) return 0.0f;
    const double s = std::clamp ((double)sideShare, 0.0, 1.0);
    const double from = 1.0 - std::min (std::abs ((double)fromPan), 1.0);
    const double to = 1.0 - std::min (std::abs ((double)toPan), 1.0);
    if (from < 1e-3) return 0.0f; // heard hard to one side: its own side is not known
    // Heard off centre, part of the side measured is the panned mid: the voice's own mid holds
    // 2 (1 - s) / (1 + cos (pan pi / 2)) of the power.
    const double mid = std::clamp (2.0 * (1.0 - s) / (1.0 + std::cos (0.5 * std::numbers::pi * fromPan)), 0.0, 1.0);
    const double k = to / from;
    return (float)(10.0 * std::log10 (std::max (mid + (1.0 - mid) * k * k, 1e-6)));
}

float panShareLossDb (float panShare, float fromPan, float toPan) noexcept
{
    if (!std::isfinite (panShare) || !std::isfinite (fromPan) || !std::isfinite (toPan)) return 0.0f;
    const double s = std::clamp ((double)panShare, 0.0, 1.0);
    const double from = 1.0 - std::min (std::abs ((double)fromPan), 1.0);
    const double to = 1.0 - std::min (std::abs ((double)toPan), 1.0);
    if (from < 1e-3) return 0.0f; // heard hard to one side: it has no side left to narrow
    const double k = to / from;
    return (float)(10.0 * std::log10 (std::max (1.0 - s + s * k * k, 1e-6)));
}

float chainLossDb (const TakeSteps& voice, const Portrait& portrait, const std::vector<ChainDip>& dips)
{
    if (voice.empty() || dips.empty()) return 0.0f;
    std::array<double, numBands> share{};
    double total = 0.0;
    for (int b = 0; b < numBands; ++b)
        total += share[(size_t)b] = portrait.valid ? std::pow (10.0, portrait.band (b) / 10.0) : 1.0;
    for (auto& s : share)
        s /= total + 1e-30;

    std::vector<std::array<std::complex<double>, numBands>> responses;
    for (const auto& d : dips)
        responses.push_back (peakResponse (d.hz, d.q, -d.cutDb));

    double sung = 0.0, heard = 0.0;
    SungGate gate;
    gate.floor = voice.floor;
    for (size_t k = 0; k < voice.power.size(); ++k)
    {
        const double w = voice.power[k];
        if (!gate.sung (w, voice.inNote (k))) continue; // the listening pass counts only sung steps
        double level = 1.0;
        bool ducked = false;
        std::array<std::complex<double>, numBands> h;
        h.fill (1.0);
        for (size_t i = 0; i < dips.size(); ++i)
        {
            const auto& d = dips[i];
            const double x = d.other != nullptr && k < d.other->depth.size() ? d.depthScale * d.other->depth[k] : 0.0;
            if (x <= 0.0) continue;
            ducked = true;
            level *= 1.0 - x * (1.0 - std::pow (10.0, -d.levelDb / 20.0));
            for (int b = 0; b < numBands; ++b)
                h[(size_t)b] *= 1.0 + x * (responses[i][(size_t)b] - 1.0);
        }
        double spectral = ducked ? 0.0 : 1.0;
        for (int b = 0; ducked && b < numBands; ++b)
            spectral += share[(size_t)b] * std::norm (h[(size_t)b]);
        sung += w;
        heard += w * level * level * spectral;
    }
    return sung > 0.0 && heard < sung ? (float)(10.0 * std::log10 (heard / sung + 1e-30)) : 0.0f;
}

float crowdLossDb (const TakeSteps& voice, float wetShare, const std::vector<CrowdVoice>& others)
{
    if (voice.empty() || others.empty() || !(wetShare > 0.0f)) return 0.0f;
    const double wet = std::min ((double)wetShare, 1.0);
    // Each other voice is present where it sings (within 30 dB of its loudest step, over its hiss).
    std::vector<double> loudest;
    for (const auto& o : others)
        loudest.push_back (o.steps != nullptr && !o.steps->empty()
                               ? (double)*std::max_element (o.steps->power.begin(), o.steps->power.end())
                               : 0.0);
    std::vector<float> presence (others.size(), 0.0f);
    float trim = 0.0f;
    double sung = 0.0, heard = 0.0;
    SungGate gate;
    gate.floor = voice.floor;
    for (size_t k = 0; k < voice.power.size(); ++k)
    {
        LivePan::Others crowd;
        for (size_t i = 0; i < others.size(); ++i)
        {
            const auto* s = others[i].steps;
            const bool on =
                s != nullptr && k < s->power.size() && isSung (s->power[k], loudest[i], s->floor, s->inNote (k));
            const float target = on ? 1.0f : 0.0f;
            presence[i] = glideStep (presence[i], target, target > presence[i] ? 0.015 : 0.12);
            if (others[i].lead)
                crowd.leadPresence = std::max (crowd.leadPresence, presence[i]);
            else
                crowd.presenceSum += presence[i];
        }
        const float target = LivePan::crowdTrimDb (crowd);
        trim = glideStep (trim, target, target < trim ? 0.04 : 0.25);
        const double w = voice.power[k];
        if (!gate.sung (w, voice.inNote (k))) continue; // the listening pass counts only sung steps
        sung += w;
        heard += w * (1.0 - wet + wet * std::pow (10.0, 0.1 * trim));
    }
    return sung > 0.0 && heard < sung ? (float)(10.0 * std::log10 (heard / sung + 1e-30)) : 0.0f;
}
} // namespace trobe::mixmap
