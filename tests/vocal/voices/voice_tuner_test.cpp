#include "vocal/voices/voice_tuner.h"

#include "tests/support/test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace voice_tuner_test
{
using trobe::VoiceTuner;
namespace ts = trobe::testsig;

namespace
{
constexpr int cMajor = 0xAB5; // C D E F G A B

struct Settings
{
    int mask = cMajor;
    float strength = 1.0f;
    float speed = 2.0f;
    float cents = 0.0f;
};

// The live calling order, fully wet.
std::vector<float> tune (const std::vector<float>& in, double rate, const Settings& s, VoiceTuner* keep = nullptr)
{
    VoiceTuner local;
    auto& t = keep != nullptr ? *keep : local;
    t.prepare (rate);
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (t.push (in[i])) t.updateTarget (s.mask, s.strength, s.speed, s.cents);
        t.feed (in[i]);
        out[i] = t.render();
    }
    return out;
}

// Pitch in Hz of x around sample `centre`, by the squared-difference minimum near the expected
// period at the full rate with parabolic refinement; 0 when no clear minimum.
double measureHz (const std::vector<float>& x, double rate, int64_t centre, double expectHz)
{
    const double p = rate / expectHz;
    const int lo = (int)(p * 0.85), hi = (int)(p * 1.18) + 1;
    const int w = (int)(2.0 * p);
    const int64_t start = centre - (w + (int)p) / 2;
    if (start < 0 || start + w + hi + 1 >= (int64_t)x.size()) return 0.0;
    std::vector<double> d ((size_t)hi + 2, 0.0);
    double energy = 0.0;
    for (int k = 0; k < w; ++k)
        energy += (double)x[(size_t)(start + k)] * x[(size_t)(start + k)];
    for (int tau = lo - 1; tau <= hi + 1; ++tau)
    {
        double s = 0.0;
        for (int k = 0; k < w; ++k)
        {
            const double e = (double)x[(size_t)(start + k)] - x[(size_t)(start + k + tau)];
            s += e * e;
        }
        d[(size_t)tau] = s;
    }
    int best = lo;
    for (int tau = lo; tau <= hi; ++tau)
        if (d[(size_t)tau] < d[(size_t)best]) best = tau;
    if (best == lo || best == hi || d[(size_t)best] > 0.3 * energy) return 0.0;
    const double a = d[(size_t)best - 1], b = d[(size_t)best], c = d[(size_t)best + 1];
    const double den = a - 2.0 * b + c;
    const double tau = best + (den > 0.0 ? 0.5 * (a - c) / den : 0.0);
    return rate / tau;
}

double cents (double hz, double midi)
{
    return 1200.0 * std::log2 (hz / ts::midiToHz (midi));
}

// Pitch in cents against `midi` every 2.5 ms over [from, to).
std::vector<double> centsTrack (const std::vector<float>& x, double rate, int64_t from, int64_t to, double midi)
{
    std::vector<double> c;
    for (int64_t i = from; i < to; i += (int64_t)(0.0025 * rate))
    {
        const double hz = measureHz (x, rate, i, ts::midiToHz (midi));
        if (hz > 0.0) c.push_back (cents (hz, midi));
    }
    return c;
}

double meanAbs (const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += std::abs (x);
    return v.empty() ? 1.0e9 : s / (double)v.size();
}

double mean (const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x;
    return v.empty() ? 1.0e9 : s / (double)v.size();
}

// Peak vibrato depth in cents: sqrt 2 times the RMS left after a straight-line fit.
double vibratoDepth (const std::vector<double>& v)
{
    const double n = (double)v.size();
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (size_t i = 0; i < v.size(); ++i)
    {
        sx += (double)i;
        sy += v[i];
        sxy += (double)i * v[i];
        sxx += (double)i * i;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double icpt = (sy - slope * sx) / n;
    double r = 0.0;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double e = v[i] - (icpt + slope * (double)i);
        r += e * e;
    }
    return std::sqrt (2.0 * r / n);
}

// Notes on scale steps whose neighbours a semitone away are outside C major, so a detune plus
// vibrato of up to 60 cents still belongs to the written note.
ts::VoiceOptions detunedVoice (double rate, float vibratoCents, float driftCents, uint64_t seed)
{
    ts::VoiceOptions o;
    o.sampleRate = rate;
    const float written[] = {50, 55, 57, 62, 55, 57};
    const ts::Vowel vowels[] = {ts::Vowel::a, ts::Vowel::o, ts::Vowel::e, ts::Vowel::a, ts::Vowel::i, ts::Vowel::u};
    double t = 0.2;
    for (size_t k = 0; k < std::size (written); ++k)
    {
        ts::SungNote n;
        n.startSec = t;
        n.lengthSec = 1.0;
        n.midi = written[k];
        n.vowel = vowels[k];
        n.levelDb = -14.0f;
        o.notes.push_back (n);
        t += 1.25;
    }
    o.detuneCents = 25.0f;
    o.vibratoCents = vibratoCents;
    o.driftCents = driftCents;
    o.seed = seed;
    return o;
}

// Mean frequency over [from, to) from the first to the last rising zero crossing (interpolated).
double crossingHz (const std::vector<float>& x, double rate, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double)(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    return count > 1 ? rate * (count - 1) / (last - first) : 0.0;
}

std::vector<float> sineAt (double rate, double midi, double seconds)
{
    return ts::sine (rate, ts::midiToHz (midi), seconds, 0.3f);
}

// A sine along pitch segments {seconds, from, to} (MIDI, glided linearly), phase continuous.
struct Leg
{
    double seconds, from, to;
};
std::vector<float> sung (double rate, std::initializer_list<Leg> legs)
{
    std::vector<float> x;
    double phase = 0.0;
    for (const auto& l : legs)
    {
        const auto n = (size_t)(l.seconds * rate);
        for (size_t i = 0; i < n; ++i)
        {
            const double midi = l.from + (l.to - l.from) * (double)i / (double)n;
            phase += 2.0 * M_PI * ts::midiToHz (midi) / rate;
            x.push_back (0.3f * (float)std::sin (phase));
        }
    }
    return x;
}

// Runs `in` through `t` (already prepared) with the live calling order, appending to `out`.
void run (VoiceTuner& t, const std::vector<float>& in, const Settings& s, std::vector<float>& out)
{
    for (float x : in)
    {
        if (t.push (x)) t.updateTarget (s.mask, s.strength, s.speed, s.cents);
        t.feed (x);
        out.push_back (t.render());
    }
}
} // namespace

// Steady sines across the supported rates: the lock lands on the pitch at both ends of the
// searched range, and the period is reported in input samples.
TEST (VoiceTuner, LocksOnSteadyPitchesAtEveryRate)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0})
        for (double hz : {75.0, 220.0, 780.0})
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz rate, " << hz << " Hz sine");
            VoiceTuner t;
            t.prepare (rate);
            for (float x : ts::sine (rate, hz, 0.15, 0.3f))
                t.push (x);
            ASSERT_TRUE (t.isLocked());
            EXPECT_NEAR (1200.0 * std::log2 (t.lockedPitch() / hz), 0.0, 1.0);
            EXPECT_NEAR (t.periodSamples(), rate / hz, 0.002 * rate / hz);
        }
}

// Silence never locks; after a voice stops the lock holds through short gaps, lets go after
// about 9 silent frames, and the correction glides back to nothing.
TEST (VoiceTuner, LockHoldsShortGapsAndReleasesOnSilence)
{
    const double rate = 48000.0;
    VoiceTuner t;
    t.prepare (rate);
    std::vector<float> out;
    Settings s;
    run (t, ts::silence (rate, 0.3), s, out);
    EXPECT_FALSE (t.isLocked());
    EXPECT_EQ (t.shiftSemitones(), 0.0f);

    run (t, sineAt (rate, 57.4, 0.3), s, out);
    ASSERT_TRUE (t.isLocked());
    const float held = t.shiftSemitones();
    EXPECT_NEAR (held, -0.4f, 0.01f);

    run (t, ts::silence (rate, 0.005), s, out);
    EXPECT_TRUE (t.isLocked()) << "a 5 ms gap keeps the lock";
    run (t, ts::silence (rate, 0.045), s, out);
    EXPECT_FALSE (t.isLocked());
    run (t, ts::silence (rate, 0.2), s, out);
    EXPECT_LT (std::abs (t.shiftSemitones()), 0.02f * std::abs (held)) << "25 ms glide back";
    EXPECT_TRUE (ts::allFinite (out));
}

// The correction asked for on steady sines, and the pitch the read head then plays. The scale
// changes where the second leg starts.
TEST (VoiceTuner, CorrectsTowardsTheNearestScaleNote)
{
    struct Case
    {
        const char* name;
        double first, second; // MIDI: 0.3 s at the first, a 0.15 s glide, 0.4 s at the second
        int firstMask, mask;
        float strength, cents;
        float shift; // semitones asked for at the end
    };
    const Case cases[] = {
        {"nearest note, full strength", 57.4, 57.4, cMajor, cMajor, 1.0f, 0.0f, -0.4f},
        {"half strength moves half way", 57.4, 57.4, cMajor, cMajor, 0.5f, 0.0f, -0.2f},
        {"upwards to the next scale note", 58.7, 58.7, cMajor, cMajor, 1.0f, 0.0f, 0.3f},
        {"the previous note holds a small lead", 64.2, 64.53, cMajor, cMajor, 1.0f, 0.0f, -0.53f},
        {"a larger lead changes the note", 64.2, 64.6, cMajor, cMajor, 1.0f, 0.0f, 0.4f},
        {"reference offset moves the scale", 57.4, 57.4, cMajor, cMajor, 1.0f, 40.0f, 0.0f},
        {"limited to two semitones up", 57.0, 57.0, 0x001, 0x001, 1.0f, 0.0f, 2.0f},
        {"limited to two semitones down", 57.0, 57.0, 0x080, 0x080, 1.0f, 0.0f, -2.0f},
        {"no note in reach keeps the last shift", 57.4, 57.4, cMajor, 0x008, 1.0f, 0.0f, -0.4f},
        {"empty scale glides back", 57.4, 57.4, cMajor, 0, 1.0f, 0.0f, 0.0f},
        {"zero strength glides back", 57.4, 57.4, cMajor, cMajor, 0.0f, 0.0f, 0.0f},
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceTuner t;
        t.prepare (rate);
        const auto in = sung (rate, {{0.3, c.first, c.first}, {0.15, c.first, c.second}, {0.4, c.second, c.second}});
        const auto split = (size_t)(0.3 * rate);
        std::vector<float> out;
        run (t, {in.begin(), in.begin() + (long)split}, {c.firstMask, 1.0f, 2.0f, c.cents}, out);
        run (t, {in.begin() + (long)split, in.end()}, {c.mask, c.strength, 2.0f, c.cents}, out);
        EXPECT_NEAR (t.shiftSemitones(), c.shift, 0.01f);
        const double played = crossingHz (out, rate, out.size() - (size_t)(0.2 * rate), out.size());
        EXPECT_NEAR (1200.0 * std::log2 (played / ts::midiToHz (c.second)), 100.0 * c.shift, 1.5);
    }
}

// At two semitones either way the read head jumps every few periods: each jump lands in phase
// under its crossfade, so the output stays as smooth and as loud as the input, and the delay
// stays inside its window.
TEST (VoiceTuner, SplicesKeepTheWaveSmooth)
{
    const double rate = 48000.0, hz = ts::midiToHz (57.0);
    for (int mask : {0x001, 0x080})
    {
        SCOPED_TRACE (mask == 1 ? "raised" : "lowered");
        VoiceTuner t;
        t.prepare (rate);
        const auto in = ts::sine (rate, hz, 1.0, 0.3f);
        float lowest = 1.0e9f, highest = 0.0f, jump = 0.0f;
        double power = 0.0;
        int count = 0;
        float last = 0.0f;
        for (size_t i = 0; i < in.size(); ++i)
        {
            if (t.push (in[i])) t.updateTarget (mask, 1.0f, 2.0f, 0.0f);
            t.feed (in[i]);
            const float y = t.render();
            if (i > (size_t)(0.2 * rate))
            {
                lowest = std::min (lowest, t.readDelay());
                highest = std::max (highest, t.readDelay());
                jump = std::max (jump, std::abs (y - last));
                power += (double)y * y;
                ++count;
            }
            last = y;
        }
        const double outHz = hz * std::pow (2.0, (mask == 1 ? 2.0 : -2.0) / 12.0);
        EXPECT_LT (jump, 1.1f * 0.3f * 2.0f * (float)(M_PI * outHz / rate));
        EXPECT_NEAR (10.0 * std::log10 (power / count / (0.3 * 0.3 / 2.0)), 0.0, 0.3);
        const float p = (float)(rate / hz);
        EXPECT_GT (lowest, 64.0f - 0.2f);
        EXPECT_LT (highest, 64.0f + 1.25f * p + 0.2f);
    }
}

// The speed is the time constant of the correction: 2 ms is there within a few frames, 80 ms
// has covered about half after 55 ms.
TEST (VoiceTuner, SpeedSetsHowFastTheCorrectionArrives)
{
    struct Case
    {
        float speed;
        float lo, hi; // share of the -0.4 semitone correction reached 60 ms into the note
    };
    const Case cases[] = {{2.0f, 0.97f, 1.01f}, {15.0f, 0.85f, 0.999f}, {80.0f, 0.35f, 0.6f}};
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.speed);
        VoiceTuner t;
        t.prepare (rate);
        std::vector<float> out;
        run (t, sineAt (rate, 57.4, 0.06), {cMajor, 1.0f, c.speed, 0.0f}, out);
        const float reached = t.shiftSemitones() / -0.4f;
        EXPECT_GT (reached, c.lo);
        EXPECT_LT (reached, c.hi);
    }
}

// A burst of NaN in the input neither poisons the tracker nor the delay line.
TEST (VoiceTuner, RecoversFromNonFiniteInput)
{
    const double rate = 48000.0;
    VoiceTuner t;
    t.prepare (rate);
    std::vector<float> out;
    auto in = sineAt (rate, 57.4, 0.6);
    for (size_t i = 9000; i < 9040; ++i)
        in[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    run (t, in, {}, out);
    EXPECT_TRUE (ts::allFinite (out));
    EXPECT_TRUE (t.isLocked());
    EXPECT_NEAR (t.shiftSemitones(), -0.4f, 0.01f);
}

// The sung voice, detuned by up to 25 cents with a 30-cent vibrato and a slow drift, tuned at the
// fastest speed: every held note sits on its scale note, vibrato and drift flattened.
TEST (VoiceTuner, FastestSpeedHoldsEveryNoteOnItsScaleNote)
{
    struct Case
    {
        double rate;
        uint64_t seed;
    };
    double deviation = 0.0, latencyMs = 0.0, worstLatencyMs = 0.0;
    int notes = 0;
    for (const auto& c : {Case{48000.0, 3}, Case{44100.0, 4}})
    {
        SCOPED_TRACE (c.rate);
        const auto voice = ts::sungVoice (detunedVoice (c.rate, 30.0f, 5.0f, c.seed));
        VoiceTuner t;
        t.prepare (c.rate);
        std::vector<float> out, delays;
        for (float x : voice.audio)
        {
            if (t.push (x)) t.updateTarget (cMajor, 1.0f, 2.0f, 0.0f);
            t.feed (x);
            out.push_back (t.render());
            delays.push_back (t.readDelay());
        }
        for (const auto& n : voice.truth.notes)
        {
            SCOPED_TRACE (n.writtenMidi);
            const int64_t from = n.onset + (int64_t)(0.12 * c.rate), to = n.end - (int64_t)(0.06 * c.rate);
            const auto before = centsTrack (voice.audio, c.rate, from, to, n.writtenMidi);
            const auto after = centsTrack (out, c.rate, from, to, n.writtenMidi);
            ASSERT_GT (after.size(), 0.9 * (double)before.size());
            EXPECT_GT (meanAbs (before), 8.0) << "the sung note is off its scale note";
            EXPECT_LT (meanAbs (after), 3.0);
            EXPECT_LT (std::abs (mean (after)), 1.0);
            deviation += meanAbs (after);
            ++notes;
            for (int64_t i = from; i < to; ++i)
            {
                const double ms = 1000.0 * delays[(size_t)i] / c.rate;
                latencyMs += ms / (double)(to - from);
                worstLatencyMs = std::max (worstLatencyMs, ms);
            }
        }
    }
    RecordProperty ("mean_abs_cents", std::to_string (deviation / notes));
    RecordProperty ("mean_latency_ms", std::to_string (latencyMs / notes));
    RecordProperty ("worst_latency_ms", std::to_string (worstLatencyMs));
    EXPECT_LT (latencyMs / notes, 6.0);
}

// At slow speeds the detune is still taken out but the vibrato comes through at its depth.
TEST (VoiceTuner, SlowSpeedsKeepTheVibrato)
{
    const double rate = 48000.0;
    const auto voice = ts::sungVoice (detunedVoice (rate, 30.0f, 0.0f, 5));
    for (float speed : {60.0f, 80.0f})
    {
        SCOPED_TRACE (speed);
        const auto out = tune (voice.audio, rate, {cMajor, 1.0f, speed, 0.0f});
        double kept = 0.0;
        for (const auto& n : voice.truth.notes)
        {
            SCOPED_TRACE (n.writtenMidi);
            // the vibrato is fully in from 0.38 s
            const int64_t from = n.onset + (int64_t)(0.45 * rate), to = n.end - (int64_t)(0.06 * rate);
            const auto before = centsTrack (voice.audio, rate, from, to, n.writtenMidi);
            const auto after = centsTrack (out, rate, from, to, n.writtenMidi);
            EXPECT_NEAR (vibratoDepth (before), 30.0, 3.0);
            const double ratio = vibratoDepth (after) / vibratoDepth (before);
            EXPECT_NEAR (ratio, 1.0, 0.1);
            // both means carry the same share of a vibrato cycle, so their difference is the correction
            EXPECT_NEAR (mean (before) - mean (after), 100.0 * (n.sungMidi - n.writtenMidi), 2.0)
                << "the detune is still taken out";
            kept += ratio;
        }
        RecordProperty ("vibrato_kept_" + std::to_string ((int)speed) + "ms",
                        std::to_string (kept / (double)voice.truth.notes.size()));
    }
}
} // namespace voice_tuner_test
