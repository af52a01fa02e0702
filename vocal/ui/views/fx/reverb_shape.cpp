#include "vocal/ui/views/fx/reverb_shape.h"

#include "vocal/dsp/filters/biquad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace trobe::fxview
{
double ReverbShape::decayTime (double f) const
{
    const double fs = sampleRate;
    const double w = 2.0 * std::numbers::pi * f / fs;
    const auto z = std::polar (1.0, -w);
    const double g = std::exp (-2.0 * std::numbers::pi * hf / fs);
    const auto h1 = (1.0 - g) / (1.0 - g * z);
    const double c = std::clamp (1.7 * lowCut, 220.0, 900.0);
    const double m = std::exp (-2.0 * std::numbers::pi * c / fs);
    const auto h2 = (1.0 - m) / (1.0 - m * z);
    const double k = soft ? 0.12 : 0.26;
    const auto h = h1 * (1.0 - k * h2);
    const double loop = std::max (size * 0.0507, 1e-4); // loop delay, s
    const double rate = 60.0 / std::max ((double) time, 0.1) - 20.0 * std::log10 (std::max (std::abs (h), 1e-9)) / loop;
    return 60.0 / std::max (rate, 0.001);
}

double ReverbShape::toneDb (double f) const
{
    const double fs = sampleRate;
    Biquad a, b, c;
    a.design (BiquadType::lowPass, fs, std::min (0.45 * fs, 1.4 * hf), 0.7, 0.0);
    b.design (BiquadType::highPass, fs, lowCut, 0.54, 0.0);
    if (soft)
        c.design (BiquadType::highShelf, fs, std::min (2000.0, 0.49 * fs), 0.6, -1.5);
    else
        c.design (BiquadType::highPass, fs, lowCut, 1.31, 0.0);
    const double m = a.magnitude (f, fs) * b.magnitude (f, fs) * c.magnitude (f, fs);
    return 20.0 * std::log10 (std::max (m, 1e-9));
}

double ReverbShape::peakDecayFreq() const
{
    double best = 100.0, bestT = -1.0;
    for (int i = 0; i <= 48; ++i)
    {
        const double f = 100.0 * std::pow (80.0, i / 48.0);
        const double t = decayTime (f);
        if (t > bestT)
        {
            bestT = t;
            best = f;
        }
    }
    return best;
}

double ReverbShape::lmix() const
{
    return 20.0 * std::log10 (std::max ((double) mix, 0.001));
}

ReverbShape reverbShape (juce::AudioProcessorValueTreeState& tree, double sampleRate)
{
    ReverbShape s;
    const auto read = [&tree] (const char* id, float& field)
    {
        if (const auto* p = tree.getParameter (id))
        {
            const auto& r = p->getNormalisableRange();
            field = r.snapToLegalValue (r.convertFrom0to1 (std::clamp (p->getValue(), 0.0f, 1.0f)));
        }
    };
    read ("rev_time", s.time);
    read ("rev_size", s.size);
    read ("rev_hf", s.hf);
    read ("rev_pre", s.pre);
    read ("rev_lowcut", s.lowCut);
    read ("rev_mod", s.mod);
    read ("rev_mix", s.mix);
    float natural = 0.0f, revSoft = 0.0f;
    read ("natural", natural);
    read ("rev_soft", revSoft);
    s.soft = natural > 0.5f || revSoft > 0.5f;
    s.sampleRate = sampleRate > 1000.0 ? sampleRate : 48000.0;
    return s;
}

juce::String lengthText (double seconds)
{
    return juce::String (std::isfinite (seconds) ? seconds : 0.0, 2) + " s";
}

double solveMonotone (double target, double lo, double hi, const std::function<double (double)>& fn)
{
    const bool rising = fn (hi) > fn (lo);
    for (int i = 0; i < 40; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        if ((target > fn (mid)) != rising)
            hi = mid;
        else
            lo = mid;
    }
    return (lo + hi) / 2.0;
}
} // namespace trobe::fxview
