#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_signals.h"
#include "vocal/engine/note_finding.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/psola.h"

// A steadily sung take with its analysis, as the render gets it: held notes without vibrato,
// detune or breaths, the MIDI curve per 10-ms frame from the tracker, the PSOLA analysis and the
// notes. Shared by the generated-voice tests.
namespace trobe::test
{
struct SyntheticTake
{
    double sampleRate = 0.0;
    testsig::Signal signal;
    std::vector<float> f0;
    std::vector<double> midi;
    psola::Analysis analysis;
    std::vector<tune::Note> notes;
};

// notes: {written MIDI note, seconds} sung legato from 0.2 s, then 0.3 s of silence.
inline SyntheticTake syntheticTake (double fs, const std::vector<std::pair<float, double>>& sung)
{
    SyntheticTake t;
    t.sampleRate = fs;
    testsig::VoiceOptions o;
    o.sampleRate = fs;
    double at = 0.2;
    for (const auto& [note, seconds] : sung)
    {
        testsig::SungNote n;
        n.startSec = at;
        n.lengthSec = seconds;
        n.midi = note;
        n.vowel = testsig::Vowel::a;
        o.notes.push_back (n);
        at += seconds;
    }
    o.vibratoCents = 0.0f;
    o.detuneCents = 0.0f;
    o.driftCents = 0.0f;
    o.breathinessDb = -200.0f;
    o.breathDb = -200.0f;
    o.sibilantDb = -200.0f;
    t.signal = testsig::sungVoice (o);
    t.f0 = tune::trackPitch (t.signal.audio, fs, tune::kTakePitchSettings, {});
    t.f0.resize ((size_t)((double)t.signal.audio.size() / (0.01 * fs)) + 1, 0.0f);
    psola::analyse (t.analysis, t.signal.audio, fs, t.f0);
    for (const auto hz : t.f0)
        t.midi.push_back (hz > 0.0f ? 12.0 * std::log2 (hz / 440.0) + 69.0 : std::nan (""));
    t.notes = tune::findNotes (t.midi, 0.06, 0.6);
    return t;
}

// Pitch of a rendered voice down to 30 Hz: a window of 60 ms and no octave test, since a voice
// moved down by octaves keeps strong partials at the old period.
inline std::vector<float> trackRendered (const std::vector<float>& x, double fs)
{
    auto settings = tune::kTakePitchSettings;
    settings[0] = 30.0;
    settings[3] = 0.06;
    settings[15] = -100.0;
    return tune::trackPitch (x, fs, settings, {});
}

// Median pitch (MIDI) of a signal over frames [first, last] of its tracked pitch; NaN when
// fewer than a third of them are voiced.
inline double medianPitch (const std::vector<float>& pitchHz, int first, int last)
{
    std::vector<double> v;
    for (int f = std::max (first, 0); f <= last && f < (int)pitchHz.size(); ++f)
        if (pitchHz[(size_t)f] > 0.0f) v.push_back (12.0 * std::log2 (pitchHz[(size_t)f] / 440.0) + 69.0);
    if (v.size() * 3 < (size_t)(last - first + 1)) return std::nan ("");
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace trobe::test
