/*
 * Renders the choir by adding one processed copy of the take per seat to a stereo output. For each
 * seat, singerCurve turns its section's curves into a pitch shift, singerFormant picks a formant
 * shift, psola::render resynthesises the take, SingerColour shapes the voice and StagePlacement
 * mixes it in with delays and reflections. With talkBox set, renderTalkBox hands the same seats
 * and section curves to singTalkBox instead. Seats of one section share its curves, which are
 * worked out on first use. SingerColour and StagePlacement carry filter state, so every seat needs
 * new ones, prepared before they process.
 */
#include "vocal/engine/choir_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "vocal/dsp/filters/biquad.h"
#include "vocal/engine/psola.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/voices/choir_engine.h"
#include "vocal/voices/choir_seats.h"

namespace trobe::choir
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Semitones by section, 0 to 3: the upper two are brightened and the lower two darkened.
constexpr double sectionFormant[4] = {1.6, 0.8, -0.8, -1.8};

float onePole (double sampleRate, double seconds) noexcept
{
    // The feedback factor of a smoother whose state decays to 1/e in the given time: 0.004 s at
    // 48000 Hz is 192 samples, giving about 0.9948.
    return (float)std::exp (-1.0 / (seconds * sampleRate));
}

// Equal-power gains of a pan position -1..1.
void panGains (double p, double gain, float& left, float& right) noexcept
{
    // The angle runs from 0 to a quarter turn. The factor 1.4142 makes the centre about 1 on both
    // sides, and a hard pan 1.4142 on one side and 0 on the other.
    const double angle = (std::clamp (p, -1.0, 1.0) + 1.0) * pi / 4.0;
    left = (float)(std::cos (angle) * 1.4142 * gain);
    right = (float)(std::sin (angle) * 1.4142 * gain);
}

TalkSinger talkSinger (const float (&jitter)[20], int section, float x)
{
    TalkSinger t;
    t.section = section;
    t.x = x;
    std::copy (std::begin (jitter), std::end (jitter), t.jitter.begin());
    return t;
}

std::vector<float> toFloat (const std::vector<double>& v, size_t frames, float missing)
{
    std::vector<float> out (frames, missing);
    for (size_t f = 0; f < std::min (frames, v.size()); ++f)
        if (std::isfinite (v[f])) out[f] = (float)v[f];
    return out;
}
} // namespace

// singerCurve and renderTalkBox both take their settings from this copy, so a field not copied
// here keeps the TalkSettings default in both.
TalkSettings talkSettings (const ChoirRenderSettings& s)
{
    TalkSettings t;
    t.human = s.human;
    t.vibratoCents = s.vibratoCents;
    t.detuneCents = s.detuneCents;
    t.glideMs = s.glideMs;
    t.timingMs = s.timingMs;
    t.tone = s.tone;
    t.tbSynth = s.tbSynth;
    t.tbMouth = s.tbMouth;
    t.tbConsonants = s.tbConsonants;
    t.svRobot = s.svRobot;
    t.svNote = s.svNote;
    t.svWave = s.svWave;
    t.svBright = s.svBright;
    t.svResonance = s.svResonance;
    t.svDeEss = s.svDeEss;
    t.svGate = s.svGate;
    t.svWidth = s.svWidth;
    t.svWarble = s.svWarble;
    t.svLowCut = s.svLowCut;
    t.svHighCut = s.svHighCut;
    return t;
}

// Gives the semitones to add to the raw lead in each frame. The smoothed value a is an absolute
// pitch in MIDI mode and otherwise an interval above the corrected lead. With lead 60.3,
// correction -0.3 and follow 64 the interval is 4, so a settled shift is 3.7 plus wobble and the
// singer lands on 64.
SingerCurve singerCurve (const float (&j)[20], int section, const SectionCurves& curves, bool midiMode,
                         const std::vector<double>& lead, const std::vector<double>& correction,
                         const ChoirRenderSettings& s)
{
    const SingerMotion motion (talkSinger (j, section, 0.0f), talkSettings (s), s.talkBox);
    const size_t frames = lead.size();
    SingerCurve out;
    out.shift.assign (frames, 0.0);
    // shift lives outside the loop so that frames without a usable pitch repeat the last value
    // instead of jumping to 0.
    double shift = 0.0, a = 0.0;
    bool restart = true;
    for (size_t f = 0; f < frames; ++f)
    {
        const float sec = f < curves.seconds.size() ? curves.seconds[f] : -1.0f;
        const double wobble = motion.wobbleCents ((int)f, sec);
        const double target = f < curves.target.size() ? curves.target[f] : nan;
        const double c = f < correction.size() && std::isfinite (correction[f]) ? correction[f] : 0.0;
        if (midiMode)
        {
            // Only a gap in the MIDI notes restarts the glide; an unvoiced lead frame does not, so
            // a consonant inside a held note brings no new scoop.
            if (!std::isfinite (target)) restart = true;
            if (std::isfinite (target) && (s.talkBox || std::isfinite (lead[f])))
            {
                if (restart) a = target + motion.scoop * 0.5;
                restart = false;
                a += (target - a) * motion.glide;
                // The shift is measured from the raw lead, so the correction plays no part here:
                // the lead's own movement cancels out and a plus wobble remains.
                if (std::isfinite (lead[f])) shift = a + wobble * 0.01 - lead[f];
            }
        }
        else
        {
            const double lt = f < curves.follow.size() ? curves.follow[f] : nan;
            // Here each return of the voice starts afresh, unlike in MIDI mode.
            if (!std::isfinite (lt) || !std::isfinite (lead[f]))
                restart = true;
            else
            {
                const double i = lt - (lead[f] + c);
                // The scoop belongs to the start of a planned note; a voiced frame outside the
                // notes begins right on its interval.
                if (restart) a = std::isfinite (target) ? i + motion.scoop : i;
                restart = false;
                a += (i - a) * motion.glide;
                shift = c + a + wobble * 0.01;
            }
        }
        out.shift[f] = shift;
    }
    return out;
}

namespace
{
// The talk-box timbre: each seat a synthesiser voice on its section's harmony (one held note per
// lead note, or the MIDI notes), summed and sung through the take's mouth shapes.
bool renderTalkBox (ChoirAudio& out, const std::vector<float>& source, const std::vector<double>& lead,
                    const std::vector<double>& correction, const ScaleMask& scale, double sampleRate,
                    const ChoirRenderSettings& s, const StopTest& stop, const Progress& progress,
                    const std::vector<MidiNote>* midiNotes, const std::vector<ChoirSeat>& seats, int type,
                    double offset, const std::function<const SectionCurves&(int)>& curvesOf)
{
    const size_t frames = lead.size();
    const auto settings = talkSettings (s);
    const auto leadPitch = toFloat (lead, frames, std::numeric_limits<float>::quiet_NaN());
    const auto leadCorrection = toFloat (correction, frames, 0.0f);

    // A damaged take sample counts as silence here too: the note track reads the same source.
    const std::vector<float>* take = &source;
    // A copy is made only when a sample is not finite; otherwise take points at the caller's
    // source.
    std::vector<float> cleaned;
    if (!std::all_of (source.begin(), source.end(), [] (float x) { return std::isfinite (x); }))
    {
        cleaned = source;
        for (auto& x : cleaned)
            if (!std::isfinite (x)) x = 0.0f;
        take = &cleaned;
    }
    std::vector<float> noteTrack;
    if (midiNotes == nullptr)
    {
        noteTrack = leadNoteTrack (*take, lead, correction, sampleRate, offset);
        fillNoteTrack (noteTrack);
    }

    const auto dumpPrefix = choirDumpPrefix();
    // This dump needs the lead's note track, which is built only without MIDI notes.
    const auto tbDump = midiNotes == nullptr ? talkBoxDumpPath() : std::string();
    std::vector<double> leadPlusCorrection;
    if (!dumpPrefix.empty() || !tbDump.empty())
        for (size_t f = 0; f < frames; ++f)
            leadPlusCorrection.push_back (lead[f] + leadCorrection[f]);

    // Fills one seat's voice when singTalkBox asks for it. It refers to locals of this function,
    // so it must not be kept beyond the call.
    const auto voiceOf = [&] (int index, TalkVoice& voice)
    {
        const auto& seat = seats[(size_t)index];
        const int sec = seat.section & 3;
        const auto& curves = curvesOf (sec);
        voice.singer = talkSinger (seat.jitter, sec, seat.x);
        voice.synthNotes =
            midiNotes != nullptr
                ? synthNotesFromMidi (curves.target, curves.seconds, voice.singer, settings)
                : synthNotesFromLead (noteTrack, leadPitch, leadCorrection, curves.target, curves.follow,
                                      curves.seconds, scale, harmonyVoicing (type, sec).octave, voice.singer, settings);
        if (!dumpPrefix.empty())
            writeSingerDump (dumpPrefix + "_" + std::to_string (index) + ".txt", sec, leadPlusCorrection,
                             midiNotes == nullptr ? &noteTrack : nullptr, s.chordTimeline, curves.target,
                             voice.synthNotes);
        if (index == 0 && !tbDump.empty())
        {
            // The dump compares the notes with the pitch the ordinary renderer would give the
            // first seat.
            const auto curve = singerCurve (seat.jitter, sec, curves, false, lead, correction, s);
            std::vector<double> sung (frames, nan);
            for (size_t f = 0; f < frames; ++f)
            {
                sung[f] = lead[f] + curve.shift[f];
                // Unvoiced frames hold the last sung pitch; those before the first voiced frame
                // stay NaN.
                if (!std::isfinite (sung[f]) && f > 0) sung[f] = sung[f - 1];
            }
            writeTalkBoxDump (tbDump, leadPlusCorrection, noteTrack, sung, voice.synthNotes);
        }
    };

    std::vector<TalkNoteSpan> spans;
    if (midiNotes != nullptr)
        for (const auto& n : *midiNotes)
            spans.push_back ({n.start, n.end});
    return singTalkBox (out.left, out.right, (int)seats.size(), voiceOf, *take, leadPitch, sampleRate, settings,
                        midiNotes != nullptr ? &spans : nullptr, stop, progress);
}
} // namespace

namespace
{
// The voicing the sections sing: the harmony setting, MIDI (7) only with notes, else the chord
// track's harmony where there is one.
int harmonyType (const ChoirRenderSettings& s, bool midiMode)
{
    int type = std::clamp (s.harmony, 0, 7);
    if (type == 7 && !midiMode) type = s.chordTimeline != nullptr ? 5 : 0;
    return type;
}

// A singer's formant shift, semitones: the section's colour plus most of the singer's own shift.
double singerFormant (const SingerCurve& curve, const SectionCurves& curves, const std::vector<double>& lead,
                      const ChoirSeat& seat, int type, double human, float tone)
{
    const int sec = seat.section & 3;
    double sum = 0.0;
    int count = 0;
    // Every fourth frame is enough for an average. target is indexed without a length check, so
    // the curves must cover the whole lead.
    for (size_t f = 0; f < lead.size(); f += 4)
        if (std::isfinite (curves.target[f]) && std::isfinite (lead[f]))
        {
            sum += curve.shift[f];
            ++count;
        }
    // The mean shift in octaves moves the formants a little with the pitch: a soprano averaging 12
    // semitones up, with no jitter or tone, gets 1.6 + 0.9 = 2.5. With no frame to average, the
    // voicing's octave stands in.
    const double m = count > 0 ? sum / count / 12.0 : (double)harmonyVoicing (type, sec).octave;
    double fs = sectionFormant[sec] + 0.9 * m + seat.jitter[6] * (human * 0.5 + 0.35) + tone;
    fs = std::clamp (fs, -6.0, 6.0);
    // The result is never smaller than 0.02 in size; exactly 0 becomes 0.02.
    if (std::abs (fs) < 0.02) fs = fs < 0.0 ? -0.02 : 0.02;
    return fs;
}

// A singer's colour (three formant peaks and a shelf from its seat), envelope smoothing, swell
// on long notes and breath noise; in MIDI mode a gate closes it between notes.
struct SingerColour
{
    void prepare (const ChoirSeat& seat, size_t seatIndex, double sampleRate, double human, float words, float breath)
    {
        const auto& j = seat.jitter;
        // Moves all three peaks up for sections 0 and 1 and down for the others: without jitter
        // the first lies at about 694 Hz or 570 Hz.
        const double k = (seat.section & 3) <= 1 ? 1.12 : 0.92;
        p1.design (BiquadType::peak, sampleRate, k * 620.0 * std::exp2 (j[14] * 0.35), 2.2, j[15] * 5.0);
        p2.design (BiquadType::peak, sampleRate, k * 1500.0 * std::exp2 (j[16] * 0.4), 2.6, j[17] * 5.5);
        p3.design (BiquadType::peak, sampleRate, k * 2900.0 * std::exp2 (j[18] * 0.22), 3.0, j[19] * 4.5 - 2.0);
        // Seats further back get a duller top end.
        shelf.design (BiquadType::highShelf, sampleRate, 5200.0, 0.7071, j[7] * 3.0 - 1.5 - seat.depth * 2.5);
        noiseHigh.design (BiquadType::highPass, sampleRate, 2400.0, 0.7071, 0.0);
        noiseLow.design (BiquadType::lowPass, sampleRate, 9000.0, 0.7071, 0.0);
        fastCoeff = onePole (sampleRate, 0.014);
        // A larger words value slows the envelope's rise and so softens attacks more: 0.45 gives
        // about 46 ms and 1.0 gives 87 ms.
        riseCoeff = onePole (sampleRate, words * 0.075 + 0.012);
        fallCoeff = onePole (sampleRate, 0.09);
        softCoeff = onePole (sampleRate, 0.004);
        gateCoeff = onePole (sampleRate, 0.008);
        breathLevel = (float)(((j[5] + 1.0) * 0.015 + 0.024) * (human * 0.8 + 0.6) * 2.0 * std::max (breath, 0.0f));
        // Seeding by seat gives singers different breath noise, yet the same noise on every
        // render.
        state = ((std::uint32_t)seatIndex * 7919u + 13u) ^ 2738958700u;
        swellSpan = (j[10] + 1.0) * 0.5 + 1.1;
        swellDepth = j[9] * 0.12 + 0.22;
    }

    // x in place; frame i * framesPerSample of the curves, held at the last.
    void process (std::vector<float>& x, const SectionCurves& curves, size_t frames, double framesPerSample,
                  bool midiMode)
    {
        float pf = 0.0f, ps = 0.0f, cs = 1.0f, swell = 1.0f, gate = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // frames must be at least 1, or frames - 1 wraps around; render returns early on an
            // empty lead.
            const size_t f = std::min (frames - 1, (size_t)((double)i * framesPerSample));
            if (i % 65536 == 0) tune::throwIfAborted(); // one singer over a long take: seconds
            // The swell moves in steps of 256 samples, each covering a fifth of the remaining
            // distance.
            if (i % 256 == 0)
            {
                const double sNote = curves.seconds[f];
                // Growth starts 0.4 s into a note. With span 1.6 and depth 0.22 the target at 1.2
                // s is 1.11, and it levels off at 1.22. Frames without a note carry -1 and aim for
                // 1.
                const double target = sNote > 0.4 ? 1.0 + std::min ((sNote - 0.4) / swellSpan, 1.0) * swellDepth : 1.0;
                swell += (float)((target - swell) * 0.2);
            }
            const float v = x[i];
            pf = fastCoeff * pf + (1.0f - fastCoeff) * v * v;
            // ps trails the fast power pf, with separate speeds for rising and falling.
            const float e = ps < pf ? riseCoeff : fallCoeff;
            ps = e * ps + (1.0f - e) * pf;
            // Where the power jumps ahead of its slow copy the gain drops: pf 0.04 against ps 0.01
            // gives 0.5. The cap at 1 means it never boosts, and the floor avoids dividing by zero
            // in silence.
            const float c = pf <= 1e-12f ? 1.0f : std::min (std::sqrt (ps / pf), 1.0f);
            cs = softCoeff * cs + (1.0f - softCoeff) * c;
            // Unsigned arithmetic wraps by definition, and the generator relies on it. The upper
            // 24 bits fit a float exactly and map to -1 up to just below 1.
            state = state * 1664525u + 1013904223u;
            const float white = (float)(state >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
            const float breathNoise = noiseLow.process (noiseHigh.process (white));
            // Breath follows the smoothed level of the voice, so it fades with it; swell and
            // attack softening act on the voice alone.
            float y = std::sqrt (ps) * breathNoise * 0.9f * breathLevel + swell * cs * v;
            if (midiMode)
            {
                // The gate starts closed and moves with an 8 ms time constant, so notes fade in
                // and out without clicks.
                const float open = std::isfinite (curves.target[f]) ? 1.0f : 0.0f;
                gate = gateCoeff * gate + (1.0f - gateCoeff) * open;
                y *= gate;
            }
            x[i] = shelf.process (p3.process (p2.process (p1.process (y))));
        }
    }

private:
    Biquad p1, p2, p3, shelf, noiseHigh, noiseLow;
    float fastCoeff = 0.0f, riseCoeff = 0.0f, fallCoeff = 0.0f, softCoeff = 0.0f, gateCoeff = 0.0f;
    float breathLevel = 0.0f;
    std::uint32_t state = 0;
    double swellSpan = 1.0, swellDepth = 0.0;
};

// A singer's place on the stage: a short start delay and three early reflections, each through
// its own one-pole low-pass; one pass adds all of them to the output.
struct StagePlacement
{
    void prepare (const ChoirSeat& seat, size_t seats, double human, float timingMs, double sampleRate)
    {
        const auto& j = seat.jitter;
        const double hf = human * 1.7 + 0.4;
        // Nobody stands in the exact centre: x from 0 to 1 maps to 0.22 to 1, and x = 0 goes to
        // the right.
        const double p = (seat.x < 0.0f ? -1.0 : 1.0) * (std::abs (seat.x) * 0.78 + 0.22);
        // Dividing by the square root of the seat count keeps the summed power of unrelated voices
        // about level: 16 seats get 0.25 each. The back row is up to 30 percent quieter at depth
        // 1.
        const double gain =
            std::pow (10.0, (human * 2.0 + 1.0) * j[7] / 20.0) / std::sqrt ((double)seats) * (1.0 - seat.depth * 0.3);
        // With j[3] 0, human 0, depth 0 and timingMs 20 the singer starts 0.5 * 20 * 0.4 = 4 ms
        // late. Delays must not be negative, since process writes at i plus the delay.
        const auto delay =
            (std::int64_t) (((j[3] + 1.0) * 0.5 * timingMs * hf + seat.depth * 5.0) * 0.001 * sampleRate);
        // The ear turned away hears the direct sound later, by at most 0.62 ms, which is 29
        // samples at 48000 Hz.
        const auto ear = (std::int64_t) (std::abs (p) * 0.00062 * sampleRate);
        static constexpr double reflectionMs[3] = {19.0, 37.0, 61.0}, reflectionPan[3] = {-0.75, 0.9, -0.45},
                                reflectionLevel[3] = {0.3, 0.22, 0.15};
        panGains (p, gain, tapGain[0][0], tapGain[0][1]);
        tapDelay[0][0] = delay + (p > 0.0 ? ear : 0);
        tapDelay[0][1] = delay + (p < 0.0 ? ear : 0);
        for (int r = 0; r < 3; ++r)
        {
            // Reflections count from the singer's own delay and reach both ears together; without
            // jitter or depth the first comes 19 ms later.
            const auto d = delay + (std::int64_t) (((j[14 + r] * 0.35 + 1.0) * reflectionMs[r] + seat.depth * 14.0) *
                                                   0.001 * sampleRate);
            tapDelay[r + 1][0] = tapDelay[r + 1][1] = d;
            // A negative reflectionPan puts the first and third reflections on the side opposite
            // the singer.
            panGains (reflectionPan[r] * p, gain * (seat.depth * 0.75 + 0.55) * reflectionLevel[r], tapGain[r + 1][0],
                      tapGain[r + 1][1]);
            // This is the step towards the input, one minus the kind of factor onePole returns.
            // The cut-offs fall from 5200 to 4300 to 3400 Hz, so later reflections sound duller;
            // the direct tap 0 stays unfiltered.
            tapPole[r + 1] = 1.0f - (float)std::exp (-2.0 * pi * (5200.0 - 900.0 * r) / sampleRate);
        }
    }

    void process (const std::vector<float>& x, ChoirAudio& out)
    {
        const auto length = (std::int64_t)x.size();
        for (std::int64_t i = 0; i < length; ++i)
        {
            if ((i & 0xFFFF) == 0) tune::throwIfAborted(); // eight taps over a take-long signal
            const float v = x[(size_t)i];
            float tap[4]{v, 0.0f, 0.0f, 0.0f};
            for (int r = 1; r < 4; ++r)
            {
                tapState[r] += (v - tapState[r]) * tapPole[r];
                tap[r] = tapState[r];
            }
            for (int k = 0; k < 4; ++k)
            {
                // Adds to what earlier seats left, and drops whatever a delay pushes past the end.
                // Both output channels must be at least as long as x.
                if (const auto at = i + tapDelay[k][0]; at < length) out.left[(size_t)at] += tapGain[k][0] * tap[k];
                if (const auto at = i + tapDelay[k][1]; at < length) out.right[(size_t)at] += tapGain[k][1] * tap[k];
            }
        }
    }

private:
    // Row 0 is the direct sound and rows 1 to 3 the reflections; columns are left and right.
    std::int64_t tapDelay[4][2]{};
    float tapGain[4][2]{}, tapPole[4]{}, tapState[4]{};
};
} // namespace

bool render (ChoirAudio& out, const psola::Analysis& analysis, const std::vector<float>& source,
             const std::vector<double>& lead, const std::vector<double>& correction,
             const std::vector<tune::Note>& notes, const ScaleMask& scale, double sampleRate,
             const ChoirRenderSettings& s, const StopTest& stop, const Progress& progress,
             const std::vector<MidiNote>& midiNotes)
{
    const size_t n = source.size();
    out.left = tune::filledChecked (n);
    out.right = tune::filledChecked (n);
    const auto seats = layoutChoirSeats (s.singers, s.sections);
    // Nothing to sing counts as success; outside the talk box, false means that stop asked to end.
    if (seats.empty() || n == 0 || lead.empty() || sampleRate <= 0.0) return true;

    const bool midiMode = s.harmony == 7 && !midiNotes.empty();
    const int type = harmonyType (s, midiMode);
    // MIDI mode needs the plan too, for its tuning offset.
    const auto plan = buildPlan (lead, correction, notes, scale, s.chordTimeline);
    std::array<std::optional<SectionCurves>, 4> sectionCurve;
    // Returned references stay valid for the whole render, since the array never moves and each
    // entry is filled once.
    const auto curvesOf = [&] (int sec) -> const SectionCurves&
    {
        if (!sectionCurve[(size_t)sec])
        {
            const auto v = harmonyVoicing (type, sec);
            sectionCurve[(size_t)sec] =
                midiMode ? midiSectionCurves (midiNotes, (int)lead.size(), sec, plan.offset)
                         : sectionCurves (lead, correction, plan, scale, {v.steps, v.octave, v.mode});
        }
        return *sectionCurve[(size_t)sec];
    };
    if (s.talkBox)
        return renderTalkBox (out, source, lead, correction, scale, sampleRate, s, stop, progress,
                              midiMode ? &midiNotes : nullptr, seats, type, plan.offset, curvesOf);

    const float words = s.words == 0 ? 0.45f : (s.words == 1 ? 0.8f : 1.0f);
    // Only the lowest words setting passes a nonzero unvoiced amount to psola::render.
    const float unvoiced = s.words == 0 ? 0.14f : 0.0f;
    const double human = std::clamp ((double)s.human, 0.0, 1.0);
    const double framesPerSample = 1.0 / (0.01 * sampleRate);
    for (size_t seatIndex = 0; seatIndex < seats.size(); ++seatIndex)
    {
        // Stopping here leaves the seats mixed so far in out, so a false result means a partial
        // choir.
        if (stop && stop()) return false;
        const auto& seat = seats[seatIndex];
        const int sec = seat.section & 3;
        const auto& curves = curvesOf (sec);
        const auto curve = singerCurve (seat.jitter, sec, curves, midiMode, lead, correction, s);
        const double formant = singerFormant (curve, curves, lead, seat, type, human, s.tone);
        auto x = psola::render (analysis, source, curve.shift, 0.0, formant, unvoiced, nullptr, false);
        const tune::ReleaseOnUnwind keep (x);
        // Brings the voice to exactly the output's length, which StagePlacement::process relies on
        // when it bounds its writes by x.
        x.resize (n, 0.0f);

        SingerColour colour;
        colour.prepare (seat, seatIndex, sampleRate, human, words, s.breath);
        // Colour comes before placement, so the reflections carry the coloured voice as well.
        colour.process (x, curves, lead.size(), framesPerSample, midiMode);
        StagePlacement place;
        place.prepare (seat, seats.size(), human, s.timingMs, sampleRate);
        place.process (x, out);
        if (progress) progress ((float)(seatIndex + 1) / (float)seats.size());
    }
    return true;
}
} // namespace trobe::choir
