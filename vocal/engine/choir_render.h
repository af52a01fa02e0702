#pragma once

#include <functional>
#include <vector>

#include "vocal/dsp/pitch/scale_mask.h"
#include "vocal/engine/choir_plan.h"
#include "vocal/engine/note.h"
#include "vocal/engine/psola_analysis.h"
#include "vocal/engine/talk_box.h"

// The generated choir of a take: up to sixteen singers, each a separately humanised PSOLA
// resynthesis of the cleaned take, seated by section on the stage the choir page draws and
// singing harmony written from the take's notes, the host's chords or the choir MIDI notes. In
// the talk-box timbre the singers are synthesiser voices on the same harmony, sung through the
// take's mouth shapes. Take worker only; deterministic for identical inputs.
namespace trobe::choir
{
// Filled by the caller from the "ch_" parameters; initial values are the parameters' defaults.
struct ChoirRenderSettings
{
    int singers = 16;
    int harmony = 5; // 0..7, 7 = MIDI
    int words = 1;   // 0 Words, 1 Soft, 2 Vowels
    float human = 0.5f;
    float tone = 0.0f; // semitones
    float vibratoCents = 14.0f;
    float detuneCents = 8.0f;
    float glideMs = 50.0f;
    float timingMs = 15.0f;
    float breath = 0.5f;
    bool sections[4]{true, true, true, true};
    bool talkBox = false;
    float tbSynth = 0.5f, tbMouth = 0.6f, tbConsonants = 0.35f;
    float svRobot = 0.0f;
    float svNote = 0.0f; // semitones
    int svWave = 0;
    float svBright = 0.0f, svResonance = 0.0f, svDeEss = 0.0f, svGate = 0.0f, svWidth = 0.0f, svWarble = 0.0f;
    float svLowCut = 90.0f, svHighCut = 20000.0f;
    const std::vector<int>* chordTimeline = nullptr; // chord code per frame, or none
};

struct ChoirAudio
{
    std::vector<float> left, right;
};

// One singer's pitch: the shift from the take, semitones per frame.
struct SingerCurve
{
    std::vector<double> shift;
};

using StopTest = std::function<bool()>;
using Progress = std::function<void (float)>;

// The talk-box and synth-voice values of the settings.
TalkSettings talkSettings (const ChoirRenderSettings& settings);

// Step 6 of a singer: its pitch curve from the section curves and its seat's jitter values.
SingerCurve singerCurve (const float (&jitter)[20], int section, const SectionCurves& curves, bool midiMode,
                         const std::vector<double>& lead, const std::vector<double>& correction,
                         const ChoirRenderSettings& settings);

// True when finished (also with nothing to sing); false when `stop` asked to stop (the output is
// then incomplete). Progress: (singer + 1) / singers after each singer; in the talk box
// (singer + 1) x 0.7 / singers, 0.85 after the mouth analysis and 1 at the end.
bool render (ChoirAudio& out, const psola::Analysis& analysis, const std::vector<float>& source,
             const std::vector<double>& lead, const std::vector<double>& correction,
             const std::vector<tune::Note>& notes, const ScaleMask& scale, double sampleRate,
             const ChoirRenderSettings& settings, const StopTest& stop, const Progress& progress,
             const std::vector<MidiNote>& midiNotes);
} // namespace trobe::choir
