// Talk box singers: the synth note curve of a singer and its band-limited oscillators added into
// the stereo carrier. Take worker thread.
#include "vocal/engine/talk_box.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "vocal/engine/vbass_track.h"

namespace trobe::choir
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// Stands for "no value in this frame"; it compares unequal even to itself, so the code tests it
// with std::isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

double clamp01 (double x)
{
    return std::clamp (x, 0.0, 1.0);
}
long nearest (double x)
{
    return std::lround (x);
} // halves away from zero

// Two-sided polynomial band-limited step.
double blep (double t, double dt) noexcept
{
    // Just after the wrap the result rises from -1 to 0, and just before it from 0 to 1. A saw, 2
    // * phase - 1 minus this, therefore meets at 0 from both sides of its jump. The two zones stay
    // apart only while dt is below 0.5.
    if (t < dt)
    {
        const double x = t / dt;
        return 2.0 * x - x * x - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double x = (t - 1.0) / dt;
        return x * x + 2.0 * x + 1.0;
    }
    return 0.0;
}

double wrap (double p)
{
    // Gives a phase in 0 to 1 for negative input too: -0.25 becomes 0.75.
    return p - std::floor (p);
}

// The most frequent value of a list (the lowest on a tie); false when empty.
template <typename T> bool modeOf (const std::vector<T>& values, T& out)
{
    if (values.empty()) return false;
    // The map walks its keys in ascending order and only a strictly larger count replaces the
    // best, so {5, 3, 5, 3} gives 3.
    std::map<T, int> counts;
    for (const auto& v : values)
        ++counts[v];
    int best = -1;
    for (const auto& [v, c] : counts)
        if (c > best)
        {
            best = c;
            out = v;
        }
    return true;
}
} // namespace

// Turns the singer's jitter values into fixed pitch-motion parameters. Nothing is drawn at random
// here, so the same singer and settings give the same curve again.
SingerMotion::SingerMotion (const TalkSinger& s, const TalkSettings& st, bool talkBox)
{
    const auto& j = s.jitter;
    const double human = clamp01 (st.human);
    // Runs from 0.4 to 2.1, so the spread between singers shrinks with the human control but does
    // not reach zero through it.
    const double hf = human * 1.7 + 0.4;
    // Zero at full robot, which removes detune, drift and vibrato; outside the talk box the robot
    // control has no effect.
    const double r = talkBox ? 1.0 - clamp01 (st.svRobot) : 1.0;
    d0 = st.detuneCents * j[0] * hf * r;
    da = st.detuneCents * 0.45 * hf * (j[1] * 0.4 + 0.6) * r;
    driftRate = (j[2] + 1.0) * 0.3 + 0.21;
    driftPhase = (j[4] + 1.0) * kPi;
    vibRate = j[8] * 0.7 + 5.5;
    vibPhase = (j[11] + 1.0) * kPi;
    vibOnset = (j[10] + 1.0) * 0.1 + 0.16;
    const double sectionVibrato = s.section == 0 ? 1.15 : s.section == 3 ? 0.85 : 1.0;
    vibDepth = st.vibratoCents * sectionVibrato * (j[9] * 0.45 + 0.55) * (hf * 0.4 + 0.6);
    if (talkBox) vibDepth *= r * 0.35;
    const double glideTime = (j[12] * 0.35 * hf + 1.0) * st.glideMs * 0.001;
    // Share of the remaining distance covered per 10 ms frame: a glide time of 50 ms with r at 1
    // gives 1 - exp(-0.2), about 0.18. With r at 0 it is 1 and the pitch jumps at once. The 5 ms
    // floor keeps the division away from zero.
    glide = 1.0 - std::exp (-0.01 / std::max (glideTime, 0.005)) * r;
    scoop = -((j[13] + 1.0) * 0.1 + 0.12) * (human * 0.7 + 0.3);
}

// Returns cents, so callers multiply by 0.01 to add it to a note. Negative seconds leave drift and
// detune but no vibrato; otherwise vibrato fades in over 0.22 s once vibOnset has passed.
double SingerMotion::wobbleCents (int frame, float seconds) const noexcept
{
    const double t = frame * 0.01;
    double w = std::sin (2.0 * kPi * driftRate * t + driftPhase) * da + d0;
    if (seconds >= 0.0f)
        w += std::sin (2.0 * kPi * vibRate * t + vibPhase) * std::clamp ((seconds - vibOnset) / 0.22, 0.0, 1.0) *
             vibDepth;
    return w;
}

std::vector<float> leadNoteTrack (const std::vector<float>& source, const std::vector<double>& leadPitch,
                                  const std::vector<double>& correction, double fs, double offset)
{
    const size_t frames = leadPitch.size();
    // The negated comparison also catches a NaN sample rate. The result still has one entry per
    // pitch frame, all without a note.
    if (source.empty() || frames == 0 || !(fs > 0.0)) return std::vector<float> (frames, (float)kNaN);
    vbass::Track track;
    track.sampleRate = fs;
    track.hop = 0.01 * fs;
    // Notes are found on the grid of the scale's tuning: the offset comes off before rounding
    // and goes back on after.
    std::vector<double> shifted (frames, 0.0);
    // With an offset of 0.3, a sung 60.3 is rounded as 60 and comes back as 60.3. A missing or
    // non-finite correction counts as zero.
    for (size_t f = 0; f < frames; ++f)
        shifted[f] = (f < correction.size() && std::isfinite (correction[f]) ? correction[f] : 0.0) - offset;
    std::vector<float> rms;
    track.analyse (source, leadPitch, shifted, rms);
    // Without octave placement the register number goes unused and the notes stay in the octave
    // that was sung.
    track.segmentNotes (1, false);
    auto notes = std::move (track.bass);
    notes.resize (frames, (float)kNaN);
    for (auto& v : notes)
        if (!std::isnan (v)) v = (float)(v + offset);
    return notes;
}

void fillNoteTrack (std::vector<float>& track)
{
    // The backward pass runs first, so a gap takes the note that follows it; the forward pass then
    // fills only the tail. NaN, 60, NaN, 62, NaN becomes 60, 60, 62, 62, 62, and a track without
    // notes stays NaN.
    float next = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = track.size(); i-- > 0;)
    {
        if (std::isnan (track[i]))
            track[i] = next;
        else
            next = track[i];
    }
    float previous = std::numeric_limits<float>::quiet_NaN();
    for (auto& v : track)
    {
        if (std::isnan (v))
            v = previous;
        else
            previous = v;
    }
}

std::vector<double> synthNotesFromLead (const std::vector<float>& track, const std::vector<float>& leadPitch,
                                        const std::vector<float>& correction, const std::vector<double>& target,
                                        const std::vector<double>& follow, const std::vector<float>& seconds,
                                        const ScaleMask& scale, int octave, const TalkSinger& singer,
                                        const TalkSettings& settings)
{
    const int frames = (int)track.size();
    // Lists may be shorter than the track: these read as NaN past their end, while a missing
    // correction reads as zero.
    auto at = [] (const auto& v, int f) -> double { return f >= 0 && f < (int)v.size() ? (double)v[(size_t)f] : kNaN; };
    auto corr = [&] (int f) { return f < (int)correction.size() ? (double)correction[(size_t)f] : 0.0; };

    // The section's interval over the lead, where both are defined.
    std::vector<double> interval ((size_t)frames, kNaN);
    for (int f = 0; f < frames; ++f)
    {
        const double fo = at (follow, f), lp = at (leadPitch, f);
        if (!std::isnan (fo) && !std::isnan (lp)) interval[(size_t)f] = fo - (lp + corr (f));
    }

    // One held note per run of equal values of the lead note track.
    std::vector<double> held ((size_t)frames, kNaN);
    // Both carry over from run to run: a run without a usable interval keeps the previous one, and
    // the first falls back to the octave setting.
    double iv = 12.0 * octave, lastT = kNaN;
    for (int a = 0; a < frames;)
    {
        const double value = track[(size_t)a];
        int e = a + 1;
        if (std::isnan (value))
        {
            a = e;
            continue;
        }
        // Exact comparison is enough for a track from leadNoteTrack, which writes one stored value
        // across all frames of a note.
        while (e < frames && track[(size_t)e] == track[(size_t)a])
            ++e;
        std::vector<long> ivs;
        for (int f = a; f < e; ++f)
        {
            const double x = interval[(size_t)f];
            // Distances beyond two octaves are left out of the vote. NaN is tested first because
            // std::lround has no defined result for it.
            if (!std::isnan (x) && nearest (x) >= -24 && nearest (x) <= 24) ivs.push_back (nearest (x));
        }
        long ivMode = 0;
        if (modeOf (ivs, ivMode)) iv = (double)ivMode;
        auto targetMode = [&] (int from, int to, double& out)
        {
            // Votes are counted in quarter semitones, so small differences fall together: 60.26
            // and 60.2 both count as 241, which is 60.25.
            std::vector<long> quarters;
            for (int f = std::max (from, 0); f < std::min (to, frames); ++f)
            {
                const double t = at (target, f);
                if (!std::isnan (t)) quarters.push_back (nearest (t * 4.0));
            }
            long q = 0;
            if (!modeOf (quarters, q)) return false;
            out = (double)q / 4.0;
            return true;
        };
        double t = kNaN;
        // The order of fallback is the run's own target, the target in the 60 frames after it, the
        // previous run's note, and last the scale note nearest to the lead plus interval.
        if (!targetMode (a, e, t) && !targetMode (e, e + 60, t))
            t = !std::isnan (lastT) ? lastT : scale.nearestNote (value + iv);
        lastT = t;
        for (int f = a; f < e; ++f)
            held[(size_t)f] = t;
        a = e;
    }

    const SingerMotion motion (singer, settings);
    std::vector<double> notes ((size_t)frames, kNaN);
    double glided = kNaN;
    for (int f = 0; f < frames; ++f)
    {
        const double v = held[(size_t)f];
        // The glide position survives a gap here, so the next note slides from the last one;
        // synthNotesFromMidi resets it instead.
        if (std::isnan (v)) continue;
        // The first note starts on pitch. Later, with a glide of 0.2, a step from 60 to 62 goes
        // 60.4, 60.72 and so on.
        glided = std::isnan (glided) ? v : glided + (v - glided) * motion.glide;
        const double s = at (seconds, f);
        notes[(size_t)f] = settings.svNote + glided + motion.wobbleCents (f, std::isnan (s) ? -1.0f : (float)s) * 0.01;
    }
    return notes;
}

std::vector<double> synthNotesFromMidi (const std::vector<double>& target, const std::vector<float>& seconds,
                                        const TalkSinger& singer, const TalkSettings& settings)
{
    const SingerMotion motion (singer, settings);
    std::vector<double> notes (target.size(), kNaN);
    double glided = kNaN;
    for (size_t f = 0; f < target.size(); ++f)
    {
        const double t = target[f];
        if (std::isnan (t))
        {
            glided = kNaN; // the next note glides in afresh
            continue;
        }
        // A new note starts half a scoop off its target and takes its first glide step in the same
        // frame: target 60, scoop -0.22 and glide 0.2 give 59.89, then 59.912.
        if (std::isnan (glided)) glided = t + motion.scoop * 0.5;
        glided += (t - glided) * motion.glide;
        const float s = f < seconds.size() ? seconds[f] : -1.0f;
        notes[f] = glided + motion.wobbleCents ((int)f, std::isnan (s) ? -1.0f : s) * 0.01 + settings.svNote;
    }
    return notes;
}

// Adds one singer to what the buffers already hold, so the caller clears them once and calls this
// per singer. Frames are 10 ms, and the shorter buffer sets the length.
void addSingerCarrier (std::vector<float>& left, std::vector<float>& right, const std::vector<double>& synthNotes,
                       const TalkSinger& singer, int seats, const TalkSettings& st, double fs)
{
    const int frames = (int)synthNotes.size();
    const auto length = (std::int64_t)std::min (left.size(), right.size());
    if (frames == 0 || length == 0 || !(fs > 0.0)) return;
    const auto& j = singer.jitter;
    const double human = clamp01 (st.human);
    const double hf = human * 1.7 + 0.4;
    const double r = 1.0 - clamp01 (st.svRobot);

    // Frequency per frame with the warble.
    const double warble = clamp01 (st.svWarble) * 0.35;
    // Zero marks a frame without a note; the sample loop relies on that to tell voiced from
    // silent.
    std::vector<double> hz ((size_t)frames, 0.0);
    for (int f = 0; f < frames; ++f)
    {
        const double note = synthNotes[(size_t)f];
        if (std::isnan (note)) continue;
        const double t = f * 0.01;
        // The weights add up to 1, so the warble stays within 0.35 semitone either way at full
        // setting.
        const double w = (0.35 * std::sin (2.0 * kPi * (j[18] * 0.25 + 0.55) * t + (j[16] + 1.0) * kPi) +
                          0.65 * std::sin (2.0 * kPi * (j[17] * 0.8 + 3.6) * t + (j[19] + 1.0) * kPi)) *
                         warble;
        hz[(size_t)f] = 440.0 * std::pow (2.0, (note + w - 69.0) / 12.0);
    }

    // Character: darkening below the middle of the synth control, drive above.
    const double tb = clamp01 (st.tbSynth);
    // At 0.5 both are zero; 0.25 gives dk 0.5 and 0.75 gives dr 0.5, so the filter and the drive
    // are not active together.
    const double dk = tb < 0.5 ? (0.5 - tb) * 2.0 : 0.0, dr = tb > 0.5 ? (tb - 0.5) * 2.0 : 0.0;
    const double fc = std::min (900.0 * std::pow (2.0, clamp01 (st.svBright) * 3.0 + (1.0 - dk) * 4.5), 0.45 * fs);
    const double lpc = 1.0 - std::exp (-2.0 * kPi * fc / fs);
    const double norm = (dk * 0.11 + 1.0) / (std::tanh (dr * 3.0 + 1.0) * (dr * 0.17 + 1.0));
    const int wave = std::clamp (st.svWave, 0, 3);
    const double detune2 = std::pow (2.0, (j[4] * 3.0 + 11.0) / 1200.0);

    // Placement.
    const double p = (singer.x < 0.0f ? -1.0 : 1.0) * (std::abs (singer.x) * 0.78 + 0.22);
    const double angle = (p + 1.0) * kPi / 4.0;
    // Dividing by the root of the seats keeps the summed power of unrelated voices level: four
    // seats halve each one.
    const double level = std::pow (10.0, (human * 2.0 + 1.0) * j[7] / 40.0) / std::sqrt ((double)std::max (seats, 1));
    const double gl = std::cos (angle) * 1.4142 * level, gr = std::sin (angle) * 1.4142 * level;
    const auto delay = (std::int64_t) ((j[3] + 1.0) * 0.5 * st.timingMs * hf * 0.001 * fs * r);
    // The side farther from the singer hears it later, up to 0.62 ms, or 27 samples at 44.1 kHz.
    const auto away = (std::int64_t) (std::abs (p) * 0.00062 * fs * r);
    const auto dl = delay + (p > 0.0 ? away : 0), dRight = delay + (p < 0.0 ? away : 0);

    double phase = wrap ((j[5] + 1.0) * 0.5 * r), phase2 = wrap ((j[6] + 1.0) * 0.5 * r);
    double env = 0.0, heldHz = 0.0, lp1 = 0.0, lp2 = 0.0;
    const double envCoeff = std::exp (-1.0 / (0.008 * fs));
    const double frameLen = 0.01 * fs;
    for (std::int64_t n = 0; n < length; ++n)
    {
        const double pos = (double)n / frameLen;
        // Past the last frame both indexes stay on it, so a longer buffer holds the final pitch.
        const int i0 = std::min ((int)pos, frames - 1), i1 = std::min (i0 + 1, frames - 1);
        const double u = pos - i0, f0 = hz[(size_t)i0], f1 = hz[(size_t)i1];
        double freq = 0.0;
        // Blending happens only between two voiced frames, since blending with a zero would sweep
        // the pitch down. A note that ends holds its frame's pitch, and one that starts enters
        // halfway through the frame before.
        if (f0 > 0.0 && f1 > 0.0)
            freq = f0 + (f1 - f0) * u;
        else if (f0 > 0.0)
            freq = f0;
        else if (u > 0.5)
            freq = f1;
        const bool voiced = freq > 0.0;
        if (voiced) heldHz = freq;
        env = (env - (voiced ? 1.0 : 0.0)) * envCoeff + (voiced ? 1.0 : 0.0);
        // Release falls to this limit after about 11.5 time constants, roughly 92 ms; until then
        // heldHz keeps the tail on its last pitch.
        if (env < 1e-5 && !voiced) continue; // silent stretch: phases hold

        const double dt = std::clamp (heldHz / fs, 1e-6, 0.45);
        // The square is computed for each wave choice because the drive mixes it in below.
        const double q = (phase < 0.5 ? 1.0 : -1.0) + blep (phase, dt) - blep (wrap (phase + 0.5), dt);
        double w = 0.0;
        switch (wave)
        {
        case 0:
            w = 2.0 * phase - 1.0 - blep (phase, dt);
            break;
        case 1:
            w = q * 0.577;
            break;
        case 2:
            // A quarter-width pulse averages -0.5, which the added 0.5 removes. Its falling edge
            // at 0.25 lands on the step's zero through the 0.75 shift.
            w = ((phase < 0.25 ? 1.0 : -1.0) + blep (phase, dt) - blep (wrap (phase + 0.75), dt) + 0.5) * 0.667;
            break;
        default:
        {
            const double dt2 = std::clamp (heldHz * detune2 / fs, 1e-6, 0.45);
            const double saw1 = 2.0 * phase - 1.0 - blep (phase, dt);
            const double saw2 = 2.0 * phase2 - 1.0 - blep (phase2, dt2);
            w = (saw1 + saw2) * 0.7071;
            phase2 = wrap (phase2 + dt2);
            break;
        }
        }
        phase = wrap (phase + dt);

        double x = q * 0.5 * dr + w * (1.0 - dr * 0.5);
        if (dr > 0.0) x = std::tanh (x * (dr * 3.0 + 1.0));
        if (dk > 0.0)
        {
            lp1 += (x - lp1) * lpc;
            lp2 += (lp1 - lp2) * lpc;
            x = lp2;
        }
        const double y = x * norm * env * 1.732;
        // Each side has its own delay, and samples pushed past the end are dropped.
        if (n + dl < length) left[(size_t)(n + dl)] += (float)(y * gl);
        if (n + dRight < length) right[(size_t)(n + dRight)] += (float)(y * gr);
    }
}
} // namespace trobe::choir
