#include "vocal/engine/choir_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "vocal/dsp/biquad.h"
#include "vocal/engine/psola.h"
#include "vocal/voices/choir_engine.h"
#include "vocal/voices/choir_seats.h"

namespace trobe::choir
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sectionFormant[4] = {1.6, 0.8, -0.8, -1.8};

float onePole (double sampleRate, double seconds) noexcept
{
    return (float)std::exp (-1.0 / (seconds * sampleRate));
}

// Equal-power gains of a pan position -1..1.
void panGains (double p, double gain, float& left, float& right) noexcept
{
    const double angle = (std::clamp (p, -1.0, 1.0) + 1.0) * pi / 4.0;
    left = (float)(std::cos (angle) * 1.4142 * gain);
    right = (float)(std::sin (angle) * 1.4142 * gain);
}

} // namespace

SingerCurve singerCurve (const float (&j)[20], int section, const SectionCurves& curves, bool midiMode,
                         const std::vector<double>& lead, const std::vector<double>& correction,
                         const ChoirRenderSettings& s)
{
    const double human = std::clamp ((double)s.human, 0.0, 1.0);
    const double hf = human * 1.7 + 0.4;
    const double r = s.talkBox ? 1.0 - std::clamp ((double)s.svRobot, 0.0, 1.0) : 1.0;
    const double d0 = s.detuneCents * j[0] * hf * r;
    const double da = s.detuneCents * 0.45 * hf * (j[1] * 0.4 + 0.6) * r;
    const double driftRate = (j[2] + 1.0) * 0.3 + 0.21, driftPhase = (j[4] + 1.0) * pi;
    const double vibRate = j[8] * 0.7 + 5.5, vibPhase = (j[11] + 1.0) * pi;
    const double onset = (j[10] + 1.0) * 0.1 + 0.16;
    const double sectionVibrato = section == 0 ? 1.15 : (section == 3 ? 0.85 : 1.0);
    double vd = s.vibratoCents * sectionVibrato * (j[9] * 0.45 + 0.55) * (hf * 0.4 + 0.6);
    if (s.talkBox) vd *= r * 0.35;
    const double gt = (j[12] * 0.35 * hf + 1.0) * s.glideMs * 0.001;
    const double g = 1.0 - std::exp (-0.01 / std::max (gt, 0.005)) * r;
    const double scoop = -((j[13] + 1.0) * 0.1 + 0.12) * (human * 0.7 + 0.3);

    const size_t frames = lead.size();
    SingerCurve out;
    out.shift.assign (frames, 0.0);
    if (s.talkBox) out.synthNote.assign (frames, nan);
    double shift = 0.0, a = 0.0;
    bool restart = true;
    for (size_t f = 0; f < frames; ++f)
    {
        const double t = (double)f * 0.01;
        double wobble = std::sin (2.0 * pi * driftRate * t + driftPhase) * da + d0;
        const double sec = f < curves.seconds.size() ? curves.seconds[f] : -1.0;
        if (sec >= 0.0)
            wobble += std::sin (2.0 * pi * vibRate * t + vibPhase) * std::clamp ((sec - onset) / 0.22, 0.0, 1.0) * vd;
        const double target = f < curves.target.size() ? curves.target[f] : nan;
        const double c = f < correction.size() && std::isfinite (correction[f]) ? correction[f] : 0.0;
        if (midiMode)
        {
            if (!std::isfinite (target)) restart = true;
            if (std::isfinite (target) && (s.talkBox || std::isfinite (lead[f])))
            {
                if (restart) a = target + scoop * 0.5;
                restart = false;
                a += (target - a) * g;
                const double sung = a + wobble * 0.01;
                if (std::isfinite (lead[f])) shift = sung - lead[f];
                if (s.talkBox) out.synthNote[f] = sung + s.svNote;
            }
        }
        else
        {
            const double lt = f < curves.follow.size() ? curves.follow[f] : nan;
            if (!std::isfinite (lt) || !std::isfinite (lead[f]))
                restart = true;
            else
            {
                const double i = lt - (lead[f] + c);
                if (restart) a = std::isfinite (target) ? i + scoop : i;
                restart = false;
                a += (i - a) * g;
                shift = c + a + wobble * 0.01;
                if (s.talkBox) out.synthNote[f] = lead[f] + shift + s.svNote;
            }
        }
        out.shift[f] = shift;
    }
    return out;
}

bool render (ChoirAudio& out, const psola::Analysis& analysis, const std::vector<float>& source,
             const std::vector<double>& lead, const std::vector<double>& correction,
             const std::vector<tune::Note>& notes, const ScaleMask& scale, double sampleRate,
             const ChoirRenderSettings& s, const StopTest& stop, const Progress& progress,
             const std::vector<MidiNote>& midiNotes)
{
    const size_t n = source.size();
    out.left.assign (n, 0.0f);
    out.right.assign (n, 0.0f);
    const auto seats = layoutChoirSeats (s.singers, s.sections);
    if (seats.empty() || n == 0 || lead.empty() || sampleRate <= 0.0) return true;

    const float wa = s.words == 0 ? 0.45f : (s.words == 1 ? 0.8f : 1.0f);
    const float uv = s.words == 0 ? 0.14f : 0.0f;
    const bool midiMode = s.harmony == 7 && !midiNotes.empty();
    int type = std::clamp (s.harmony, 0, 7);
    if (type == 7 && !midiMode) type = s.chordTimeline != nullptr ? 5 : 0;

    const auto plan = buildPlan (lead, correction, notes, scale, s.chordTimeline);
    std::array<std::optional<SectionCurves>, 4> sectionCurve;
    const double human = std::clamp ((double)s.human, 0.0, 1.0);
    const double hf = human * 1.7 + 0.4;
    const double framesPerSample = 1.0 / (0.01 * sampleRate);
    const auto frameOf = [&] (size_t i) { return std::min (lead.size() - 1, (size_t)((double)i * framesPerSample)); };

    for (size_t seatIndex = 0; seatIndex < seats.size(); ++seatIndex)
    {
        if (stop && stop()) return false;
        const auto& seat = seats[seatIndex];
        const auto& j = seat.jitter;
        const int sec = seat.section & 3;
        if (!sectionCurve[(size_t)sec])
        {
            const auto v = harmonyVoicing (type, sec);
            sectionCurve[(size_t)sec] =
                midiMode ? midiSectionCurves (midiNotes, (int)lead.size(), sec, plan.offset)
                         : sectionCurves (lead, correction, plan, scale, {v.steps, v.octave, v.mode});
        }
        const auto& curves = *sectionCurve[(size_t)sec];
        const auto curve = singerCurve (j, sec, curves, midiMode, lead, correction, s);

        // Formant: the section's colour plus most of the singer's own shift.
        double sum = 0.0;
        int count = 0;
        for (size_t f = 0; f < lead.size(); f += 4)
            if (std::isfinite (curves.target[f]) && std::isfinite (lead[f]))
            {
                sum += curve.shift[f];
                ++count;
            }
        const double m = count > 0 ? sum / count / 12.0 : (double)harmonyVoicing (type, sec).octave;
        double fs = sectionFormant[sec] + 0.9 * m + j[6] * (human * 0.5 + 0.35) + s.tone;
        fs = std::clamp (fs, -6.0, 6.0);
        if (std::abs (fs) < 0.02) fs = fs < 0.0 ? -0.02 : 0.02;

        auto x = psola::render (analysis, source, curve.shift, 0.0, fs, uv, nullptr, false);
        x.resize (n, 0.0f);

        // Colour, envelopes, swell and breath.
        const double k = sec <= 1 ? 1.12 : 0.92;
        Biquad p1, p2, p3, shelf, noiseHigh, noiseLow;
        p1.design (BiquadType::peak, sampleRate, k * 620.0 * std::exp2 (j[14] * 0.35), 2.2, j[15] * 5.0);
        p2.design (BiquadType::peak, sampleRate, k * 1500.0 * std::exp2 (j[16] * 0.4), 2.6, j[17] * 5.5);
        p3.design (BiquadType::peak, sampleRate, k * 2900.0 * std::exp2 (j[18] * 0.22), 3.0, j[19] * 4.5 - 2.0);
        shelf.design (BiquadType::highShelf, sampleRate, 5200.0, 0.7071, j[7] * 3.0 - 1.5 - seat.depth * 2.5);
        noiseHigh.design (BiquadType::highPass, sampleRate, 2400.0, 0.7071, 0.0);
        noiseLow.design (BiquadType::lowPass, sampleRate, 9000.0, 0.7071, 0.0);
        const float fastCoeff = onePole (sampleRate, 0.014);
        const float riseCoeff = onePole (sampleRate, wa * 0.075 + 0.012), fallCoeff = onePole (sampleRate, 0.09);
        const float softCoeff = onePole (sampleRate, 0.004), gateCoeff = onePole (sampleRate, 0.008);
        const float b = (float)(((j[5] + 1.0) * 0.015 + 0.024) * (human * 0.8 + 0.6) * 2.0 * std::max (s.breath, 0.0f));
        std::uint32_t state = ((std::uint32_t)seatIndex * 7919u + 13u) ^ 2738958700u;
        float pf = 0.0f, ps = 0.0f, cs = 1.0f, swell = 1.0f, gate = 0.0f;
        const double swellSpan = (j[10] + 1.0) * 0.5 + 1.1, swellDepth = j[9] * 0.12 + 0.22;
        for (size_t i = 0; i < n; ++i)
        {
            const size_t f = frameOf (i);
            if (i % 256 == 0)
            {
                const double sNote = curves.seconds[f];
                const double target = sNote > 0.4 ? 1.0 + std::min ((sNote - 0.4) / swellSpan, 1.0) * swellDepth : 1.0;
                swell += (float)((target - swell) * 0.2);
            }
            const float v = x[i];
            pf = fastCoeff * pf + (1.0f - fastCoeff) * v * v;
            const float e = ps < pf ? riseCoeff : fallCoeff;
            ps = e * ps + (1.0f - e) * pf;
            const float c = pf <= 1e-12f ? 1.0f : std::min (std::sqrt (ps / pf), 1.0f);
            cs = softCoeff * cs + (1.0f - softCoeff) * c;
            state = state * 1664525u + 1013904223u;
            const float white = (float)(state >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
            const float breathNoise = noiseLow.process (noiseHigh.process (white));
            float y = std::sqrt (ps) * breathNoise * 0.9f * b + swell * cs * v;
            if (midiMode)
            {
                const float open = std::isfinite (curves.target[f]) ? 1.0f : 0.0f;
                gate = gateCoeff * gate + (1.0f - gateCoeff) * open;
                y *= gate;
            }
            x[i] = shelf.process (p3.process (p2.process (p1.process (y))));
        }

        // Placement on the stage, with a short start delay and three early reflections, each
        // through its own one-pole low-pass; one pass adds all of them.
        const double p = (seat.x < 0.0f ? -1.0 : 1.0) * (std::abs (seat.x) * 0.78 + 0.22);
        const double gain = std::pow (10.0, (human * 2.0 + 1.0) * j[7] / 20.0) / std::sqrt ((double)seats.size()) *
                            (1.0 - seat.depth * 0.3);
        const auto delay =
            (std::int64_t) (((j[3] + 1.0) * 0.5 * s.timingMs * hf + seat.depth * 5.0) * 0.001 * sampleRate);
        const auto ear = (std::int64_t) (std::abs (p) * 0.00062 * sampleRate);
        static constexpr double reflectionMs[3] = {19.0, 37.0, 61.0}, reflectionPan[3] = {-0.75, 0.9, -0.45},
                                reflectionLevel[3] = {0.3, 0.22, 0.15};
        std::int64_t tapDelay[4][2]{};
        float tapGain[4][2]{}, tapPole[4]{}, tapState[4]{};
        panGains (p, gain, tapGain[0][0], tapGain[0][1]);
        tapDelay[0][0] = delay + (p > 0.0 ? ear : 0);
        tapDelay[0][1] = delay + (p < 0.0 ? ear : 0);
        for (int r = 0; r < 3; ++r)
        {
            const auto d = delay + (std::int64_t) (((j[14 + r] * 0.35 + 1.0) * reflectionMs[r] + seat.depth * 14.0) *
                                                   0.001 * sampleRate);
            tapDelay[r + 1][0] = tapDelay[r + 1][1] = d;
            panGains (reflectionPan[r] * p, gain * (seat.depth * 0.75 + 0.55) * reflectionLevel[r], tapGain[r + 1][0],
                      tapGain[r + 1][1]);
            tapPole[r + 1] = 1.0f - (float)std::exp (-2.0 * pi * (5200.0 - 900.0 * r) / sampleRate);
        }
        const auto length = (std::int64_t)n;
        for (std::int64_t i = 0; i < length; ++i)
        {
            const float v = x[(size_t)i];
            float tap[4]{v, 0.0f, 0.0f, 0.0f};
            for (int r = 1; r < 4; ++r)
            {
                tapState[r] += (v - tapState[r]) * tapPole[r];
                tap[r] = tapState[r];
            }
            for (int k = 0; k < 4; ++k)
            {
                if (const auto at = i + tapDelay[k][0]; at < length) out.left[(size_t)at] += tapGain[k][0] * tap[k];
                if (const auto at = i + tapDelay[k][1]; at < length) out.right[(size_t)at] += tapGain[k][1] * tap[k];
            }
        }
        if (progress) progress ((float)(seatIndex + 1) / (float)seats.size());
    }
    return true;
}
} // namespace trobe::choir
