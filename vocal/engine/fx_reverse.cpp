// The reverse swell of a REVERSE block: the first words of the phrase played backwards into a long
// reverb, reversed again so that it grows towards the phrase onset, coloured and levelled against
// the voice. Take worker; the result depends only on the arguments.
#include "vocal/engine/fx_plan.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/fdn_reverb.h"
#include "vocal/engine/take_cancel.h"

namespace trobe::fx
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// The longest pre-roll rendered: blocks from outside input may span the whole take, while a swell
// of a 10-s reverb is silent long before that.
constexpr double kMaxPreRollSeconds = 30.0;

struct Lead
{
    const std::vector<float>& x;
    std::int64_t size() const noexcept { return (std::int64_t)x.size(); }

    // Root mean square of samples a .. b-1, clipped to the lead.
    double rms (std::int64_t a, std::int64_t b) const noexcept
    {
        a = std::max<std::int64_t> (a, 0);
        b = std::min (b, size());
        const auto count = b - a;
        if (count <= 0) return 0.0;
        double sum = 0.0;
        for (auto i = a; i < b; ++i)
            sum += (double)x[(size_t)i] * x[(size_t)i];
        return std::sqrt (sum / (double)count);
    }
};

void filterChannel (std::vector<float>& ch, Biquad* sections, int count)
{
    for (auto& v : ch)
        for (int s = 0; s < count; ++s)
            v = sections[s].process (v);
}

// Finds the phrase onset near Z (steps 2 to 4): the peak after it, the noise floor before it,
// then a walk back over the voice's start or forward to where the voice begins.
std::int64_t refineOnset (const Lead& lead, std::int64_t S, std::int64_t Z, double fs)
{
    const auto len = lead.size();
    const auto h5 = std::max<std::int64_t> (1, (std::int64_t) (0.005 * fs));
    const auto w15 = (std::int64_t) (0.15 * fs);

    double g = 0.0;
    const auto peakLimit = std::min<std::int64_t> (Z + (std::int64_t) (0.3 * fs), len - h5);
    for (auto pos = Z; pos < peakLimit; pos += h5)
    {
        g = std::max (g, lead.rms (pos, pos + h5));
        if (pos + h5 >= peakLimit) break;
    }
    if (!(g > 0.0)) return Z;

    std::vector<double> quiet;
    for (auto pos = std::max<std::int64_t> (S, Z - (std::int64_t) (0.45 * fs)); pos + h5 <= Z - w15; pos += h5)
        quiet.push_back (lead.rms (pos, pos + h5));
    std::sort (quiet.begin(), quiet.end());
    const double floor = quiet.empty() ? 0.0 : quiet[quiet.size() / 5];
    const double theta = std::max (4.0 * floor, 0.06 * g);

    if (lead.rms (Z, Z + h5) > theta)
    {
        // Inside the voice: walk back to where it starts, stopping after 40 ms of quiet.
        const auto lower = std::max<std::int64_t> (S + (std::int64_t) (0.05 * fs), Z - w15);
        std::int64_t quietCount = 0;
        for (auto pos = Z - h5; pos >= lower; pos -= h5)
        {
            if (lead.rms (pos, pos + h5) > theta)
            {
                Z = pos;
                quietCount = 0;
            }
            else if (0.04 * fs < (double)(h5 * ++quietCount))
                break;
        }
        return Z;
    }
    // Before the voice: the first place where three windows in a row carry it.
    const auto limit = std::min<std::int64_t> (Z + w15, len - 4 * h5);
    for (auto pos = Z; pos + h5 <= limit; pos += h5)
        if (lead.rms (pos, pos + h5) > theta && lead.rms (pos + h5, pos + 2 * h5) > theta &&
            lead.rms (pos + 2 * h5, pos + 3 * h5) > theta)
            return pos;
    return Z;
}

// Length (samples) of the phrase's first words from Z: up to 0.6 s, cut at the first quiet
// 10 ms after 120 ms.
std::int64_t firstWordsLength (const Lead& lead, std::int64_t Z, double fs)
{
    const auto h10 = std::max<std::int64_t> (1, (std::int64_t) (0.01 * fs));
    auto L = std::min<std::int64_t> ((std::int64_t) (0.6 * fs), lead.size() - Z);
    if ((double)L < 0.04 * fs) return L;
    const auto windows = L / h10;
    std::vector<double> level ((size_t)windows);
    double m = 0.0;
    for (std::int64_t k = 0; k < windows; ++k)
        m = std::max (m, level[(size_t)k] = lead.rms (Z + k * h10, Z + (k + 1) * h10));
    for (std::int64_t k = 0; k < windows; ++k)
        if ((double)(k * h10) >= 0.12 * fs && level[(size_t)k] < 0.12 * m)
        {
            L = std::min (h10 * (k + 1), L);
            break;
        }
    return L;
}

// The first words, faded in over 3 ms and out over 25 ms; `energy` their sum of squares.
std::vector<float> fadedWords (const std::vector<float>& leadSamples, std::int64_t Z, std::int64_t L, double fs,
                               double& energy)
{
    std::vector<float> s ((size_t)L);
    energy = 0.0;
    for (std::int64_t j = 0; j < L; ++j)
    {
        const double fade =
            std::clamp (std::min ((double)(L - j - 1) / (0.025 * fs), (double)j / (0.003 * fs)), 0.0, 1.0);
        s[(size_t)j] = (float)(leadSamples[(size_t)(Z + j)] * fade);
        energy += (double)s[(size_t)j] * s[(size_t)j];
    }
    return s;
}

// The phrase's loudest 150 ms RMS within its first 0.4 s.
double phrasePeak (const Lead& lead, std::int64_t Z, double fs)
{
    double P = 0.0;
    const auto w = std::max<std::int64_t> (1, (std::int64_t) (0.15 * fs));
    const auto last = std::min<std::int64_t> ((std::int64_t) (0.4 * fs), lead.size() - Z - w);
    for (std::int64_t i = 0; i <= last; i += std::max<std::int64_t> (1, w / 2))
        P = std::max (P, lead.rms (Z + i, Z + i + w));
    return P;
}

// The words reversed into a long reverb over the D samples before the onset; its output reversed
// grows towards the onset and fades out over the first 60 ms (90 ms long) of the phrase.
std::shared_ptr<RevAudio> reversedSwell (const std::vector<float>& s, std::int64_t D, double fs, bool longFlag)
{
    const auto L = (std::int64_t)s.size();
    std::vector<float> rl ((size_t)(D + L)), rr ((size_t)(D + L));
    FdnReverb reverb;
    reverb.prepare (fs);
    reverb.setParams ((float)std::clamp (3.0 * (double)D / fs, 1.5, 10.0), 1.35f, 12000.0f, 0.0f, 300.0f, 0.7f);
    for (std::int64_t i = 0; i < D + L; ++i)
    {
        if ((i & 4095) == 0) tune::throwIfAborted(); // a long gap before the phrase: seconds of reverb
        reverb.process (i < L ? s[(size_t)(L - 1 - i)] : 0.0f, rl[(size_t)i], rr[(size_t)i]);
    }
    const auto T = std::min<std::int64_t> ((std::int64_t) (fs * (longFlag ? 0.09 : 0.06)), L);
    auto out = std::make_shared<RevAudio>();
    out->left.resize ((size_t)(D + T));
    out->right.resize ((size_t)(D + T));
    for (std::int64_t i = 0; i < D + T; ++i)
    {
        const double gain =
            i < D ? 1.0 : 0.5 + 0.5 * std::cos (kPi * (double)(i - D) / (double)std::max<std::int64_t> (1, T));
        const auto src = (size_t)(D + L - 1 - i);
        out->left[(size_t)i] = (float)(rl[(size_t)src] * gain);
        out->right[(size_t)i] = (float)(rr[(size_t)src] * gain);
    }
    return out;
}

// A short forward tail of the phrase from the onset at D, ducked under the voice (P its peak).
void addForwardTail (RevAudio& out, const std::vector<float>& leadSamples, std::int64_t Z, std::int64_t D, double P,
                     double fs)
{
    const double decay = std::clamp (0.5 * (double)D / fs + 0.7, 0.9, 2.6);
    FdnReverb reverb;
    reverb.prepare (fs);
    reverb.setParams ((float)decay, 1.35f, 12000.0f, 0.0f, 300.0f, 0.7f);
    const auto M = std::min<std::int64_t> ((std::int64_t) (1.2 * fs), (std::int64_t)leadSamples.size() - Z);
    const auto total = M + (std::int64_t) (0.8 * decay * fs);
    const double attack = std::exp (-1.0 / (0.005 * fs)), release = std::exp (-1.0 / (0.15 * fs));
    const double duckFall = std::exp (-1.0 / (0.008 * fs)), duckRise = std::exp (-1.0 / (0.22 * fs));
    const double swellCoeff = std::exp (-1.0 / (0.04 * fs));
    double env = 0.0, duck = 0.25, swell = 0.0;
    if ((std::int64_t)out.left.size() < D + total)
    {
        out.left.resize ((size_t)(D + total), 0.0f);
        out.right.resize ((size_t)(D + total), 0.0f);
    }
    for (std::int64_t m = 0; m < total; ++m)
    {
        if ((m & 4095) == 0) tune::throwIfAborted();
        const double v = m < M ? leadSamples[(size_t)(Z + m)] : 0.0;
        const double in = m < M ? v * std::min (1.0, (double)(M - m - 1) / (0.03 * fs)) : 0.0;
        const double mag = std::abs (v);
        env = (mag > env ? attack : release) * (env - mag) + mag;
        const double target = 1.0 / (3.0 * env / P + 1.0);
        duck = (target < duck ? duckFall : duckRise) * (duck - target) + target;
        swell = (swell - 1.0) * swellCoeff + 1.0;
        const double fade = std::min (1.0, (double)(total - m - 1) / (0.08 * fs));
        float l = 0.0f, r = 0.0f;
        reverb.process ((float)in, l, r);
        const double k = duck * 0.8 * swell * fade;
        out.left[(size_t)(D + m)] += (float)(l * k);
        out.right[(size_t)(D + m)] += (float)(r * k);
    }
}

// Tone: low cut at 260 Hz and a +4 dB air shelf.
void shapeTone (RevAudio& out, double fs)
{
    const double nyq = 0.49 * fs;
    for (auto* ch : {&out.left, &out.right})
    {
        Biquad tone[3];
        tone[0].design (BiquadType::highPass, fs, std::min (nyq, 260.0), 0.7071, 0.0);
        tone[1] = tone[0];
        tone[2].design (BiquadType::highShelf, fs, std::min (nyq, 5000.0), 0.7, 4.0);
        filterChannel (*ch, tone, 3);
    }
}

// "Phone": narrow band, then driven.
void phoneColour (RevAudio& out, double fs)
{
    const double nyq = 0.49 * fs;
    const auto n = (std::int64_t)out.left.size();
    float v = 1e-9f;
    for (std::int64_t i = 0; i < n; ++i)
        v = std::max ({v, std::abs (out.left[(size_t)i]), std::abs (out.right[(size_t)i])});
    const double k = 2.2 / v;
    for (auto* ch : {&out.left, &out.right})
    {
        Biquad band[5];
        band[0].design (BiquadType::highPass, fs, std::min (nyq, 480.0), 0.7071, 0.0);
        band[1] = band[0];
        band[2].design (BiquadType::lowPass, fs, std::min (nyq, 3200.0), 0.7071, 0.0);
        band[3] = band[2];
        band[4].design (BiquadType::peak, fs, std::min (nyq, 1500.0), 0.8, 4.0);
        filterChannel (*ch, band, 5);
        for (auto& y : *ch)
            y = (float)(std::tanh (k * y) / k);
    }
}

// "Chorus": two modulated cross-fed delays widen it.
void chorusColour (RevAudio& out, double fs)
{
    const auto n = (std::int64_t)out.left.size();
    const auto ringLength = (std::int64_t) (4 + 0.04 * fs);
    std::vector<float> ringL ((size_t)ringLength), ringR ((size_t)ringLength);
    std::int64_t write = 0;
    const auto readBack = [&] (const std::vector<float>& ring, double back)
    {
        double p = (double)write - back;
        while (p < 0.0)
            p += (double)ringLength;
        const auto i0 = (std::int64_t)p % ringLength;
        const auto i1 = (i0 + 1) % ringLength;
        const double t = p - std::floor (p);
        return ring[(size_t)i0] * (1.0 - t) + ring[(size_t)i1] * t;
    };
    for (std::int64_t i = 0; i < n; ++i)
    {
        const double l = out.left[(size_t)i], r = out.right[(size_t)i];
        ringL[(size_t)write] = (float)l;
        ringR[(size_t)write] = (float)r;
        const double lfo = 0.005 * std::sin (2.0 * kPi * 0.75 * (double)i / fs);
        const double dl = readBack (ringL, (0.014 + lfo) * fs);
        const double dr = readBack (ringR, (0.014 - lfo) * fs);
        out.left[(size_t)i] = (float)(0.55 * dr + 0.62 * l - 0.18 * dl);
        out.right[(size_t)i] = (float)(0.55 * dl + 0.62 * r - 0.18 * dr);
        write = (write + 1) % ringLength;
    }
}

// "Tremolo": a gate on the host's beat grid; sample 0 plays at take sample S.
void tremoloColour (RevAudio& out, const Block& block, std::int64_t S, double fs, double tempo, double takeStartSeconds)
{
    const auto n = (std::int64_t)out.left.size();
    const double beats = std::isfinite (block.p3) ? std::max ((double)block.p3, 1.0 / 12.0) : 0.5;
    const double period = beats * 60.0 / std::max (std::isfinite (tempo) ? tempo : 120.0, 40.0);
    const double step = 1.0 - std::exp (-1.0 / (0.003 * fs));
    double gate = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
    {
        const double t = ((double)(S + i) / fs + takeStartSeconds) / period;
        const double target = t - std::floor (t) < 0.5 ? 1.0 : 0.05;
        gate += (target - gate) * step;
        out.left[(size_t)i] = (float)(out.left[(size_t)i] * gate);
        out.right[(size_t)i] = (float)(out.right[(size_t)i] * gate);
    }
}

// Level against the voice (P its peak, or the reference when louder), from the loudest part of
// the pre-roll's last third, faded in over the first eighth of the pre-roll.
void levelAgainstVoice (RevAudio& out, std::int64_t D, double P, float referenceLevel, double fs)
{
    const auto h10 = std::max<std::int64_t> (1, (std::int64_t) (0.01 * fs));
    double t = 0.0;
    const auto W = std::max (h10, (std::int64_t) (0.05 * fs));
    for (auto pos = std::max<std::int64_t> (0, D - std::max<std::int64_t> (h10, D / 3)); pos + W <= D; pos += h10)
    {
        double sum = 0.0;
        for (auto i = pos; i < pos + W; ++i)
            sum += 0.5 * ((double)out.left[(size_t)i] * out.left[(size_t)i] +
                          (double)out.right[(size_t)i] * out.right[(size_t)i]);
        t = std::max (t, std::sqrt (sum / (double)W));
    }
    const double ref = std::isfinite (referenceLevel) ? std::max (0.0, (double)referenceLevel) : 0.0;
    const double u = t > 1e-9 ? std::min (60.0, 1.33 * std::max (P, ref) / t) : 0.0;
    const auto F = std::max<std::int64_t> (16, D / 8);
    const auto n = (std::int64_t)out.left.size();
    for (std::int64_t e = 0; e < n; ++e)
    {
        double k = u;
        if (e < F)
        {
            const double x = (double)e / (double)F;
            k *= (3.0 - 2.0 * x) * x * x;
        }
        out.left[(size_t)e] = (float)(out.left[(size_t)e] * k);
        out.right[(size_t)e] = (float)(out.right[(size_t)e] * k);
    }
}
} // namespace

std::int32_t swellStart (const Block& block, double fs) noexcept
{
    auto s = std::max<std::int64_t> (block.start, 0);
    if (std::isfinite (fs) && fs > 0.0)
        s = std::max (s, (std::int64_t)block.end - (std::int64_t) (kMaxPreRollSeconds * fs));
    return (std::int32_t)s;
}

std::shared_ptr<const RevAudio> renderRevAudio (const Block& block, const std::vector<float>& leadSamples, double fs,
                                                double tempo, double takeStartSeconds, float referenceLevel)
{
    if (!(fs > 0.0) || !std::isfinite (fs)) return {};
    const Lead lead{leadSamples};
    const std::int64_t S = swellStart (block, fs);
    std::int64_t Z = block.end;
    if (!((double)(Z - S) >= 0.05 * fs && Z >= 0 && Z < lead.size())) return {};
    const juce::ScopedNoDenormals noDenormals;

    Z = refineOnset (lead, S, Z, fs);
    const auto L = firstWordsLength (lead, Z, fs);
    if ((double)L < 0.04 * fs) return {};
    double energy = 0.0;
    const auto words = fadedWords (leadSamples, Z, L, fs, energy);
    if (!(energy > 0.0)) return {};
    const double P = phrasePeak (lead, Z, fs);
    if (P < 1e-5) return {};

    const auto D = Z - S;
    const bool longFlag = block.p4 > 0.5f;
    auto out = reversedSwell (words, D, fs, longFlag);
    if (longFlag) addForwardTail (*out, leadSamples, Z, D, P, fs);
    shapeTone (*out, fs);
    const int mode = std::isfinite (block.p1) ? (int)std::lround (block.p1) : 0;
    if (mode == 1)
        phoneColour (*out, fs);
    else if (mode == 2)
        chorusColour (*out, fs);
    else if (mode == 3)
        tremoloColour (*out, block, S, fs, tempo, takeStartSeconds);
    levelAgainstVoice (*out, D, P, referenceLevel, fs);
    return out;
}
} // namespace trobe::fx
