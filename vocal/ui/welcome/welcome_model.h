#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace trobe
{
class TakeTuner;
}

// The first-run wizard's arithmetic and texts, apart from its component so that tests drive them
// directly: the meter, the step the take tuner calls for, the take's outline, the key and scale
// names and mask, the summary, and the analysing page's progress. Message thread.
namespace trobe::welcome
{
// 1 - (1 - clamp (x, 0, 1))^3: the wizard's animations.
float easeOutCubic (float x) noexcept;

// Input peak (linear) read as 0..1: -54 dBFS and below 0, -6 dBFS and above 1.
float meterLevel (float peak) noexcept;
// The meter after one tick: it jumps up to a louder level and falls 20 % of the gap per tick.
float nextMeter (float meter, float level) noexcept;
// The made-up meter value a preview pushes at history index `pos`.
float syntheticHistory (int pos) noexcept;

// What the timer reads of the take tuner on each tick.
struct TunerReading
{
    int state = 0;            // 0 idle, 2 loading, 3 rendering, 4 ready, 5 sample-rate error
    bool renderReady = false; // a render was published
    bool fileTake = false;    // a loaded vocal file waits to be lined up
    float heardSeconds = 0.0f; // voice heard so far (heardVoiceSeconds)
    bool handOver = false;     // the transport stopped over a capture the worker is about to build
};
// Seconds of voice the tuner has heard for the take to come: while a first take is being listened
// to, the voice heard on this pass (or the seconds a manual recording holds); after an analysis,
// the voice the take holds.
float heardVoiceSeconds (const TakeTuner& tuner) noexcept;
TunerReading readTuner (const TakeTuner& tuner) noexcept;
// The listening step the tuner calls for (no preview): 1 waiting, 2 voice heard, 3 analysing (from
// the stop that hands the capture over),
// 4 summary (a published render, or a vocal file analysed and waiting to be lined up). The
// all-set page (5) follows the summary's Open.
int listeningStep (const TunerReading& r) noexcept;

// The 116-bin outline of a take (sqrt of each bin's peak over the loudest), empty without samples.
std::vector<float> takeOutline (const std::vector<float>& samples);

// Wizard scale index 0..6 (Major, Minor, Penta maj, Penta min, Harm maj, Harm min, Chromatic).
int scaleMask (int scale, int note) noexcept;
juce::String noteName (int index, bool french, bool flats);
juce::String scaleName (int index, bool shortForm, bool french);
// Sharp name and octave of a MIDI note (60 is C4), rounded to the nearest note.
juce::String noteNameWithOctave (float midi, bool french);

// The summary of the listening phase: three cards and a few lines.
struct SummaryCard
{
    juce::String label, value, detail;
};
struct SummaryFacts
{
    bool hasSnapshot = false;
    std::vector<float> pitch; // MIDI notes per frame; 20 or less (or NaN) is unpitched
    int keyRoot = 0;
    int scaleKind = 0;        // 1 minor, 2 chromatic, 3 custom, other major
    int keySource = 0;        // 0 chosen, 1 from the beat, other from the voice
    int heldNotes = 0, heldCentred = 0, clicks = 0;
    float breathSeconds = 0.0f;
    float levelDb = -100.0f;  // measured voice level; -100 until measured
};
SummaryFacts readSummaryFacts (const TakeTuner& tuner);
void buildSummary (const SummaryFacts& facts, bool french, bool preview, std::vector<SummaryCard>& cards,
                   juce::StringArray& lines);

// The analysing page's progress p (0..1), its stage 0..3, whether the render is finishing,
// whether there is progress to show at all, and the seconds left.
struct Progress
{
    float p = 0.0f;
    int stage = 0;
    bool finishing = false;
    bool known = true;
    float remaining = 0.0f;
};
// Whether the tuner's analysis stamp (hi-res ms) belongs to the analysis this page stands for:
// stamped after the page opened (`openedMs`), or up to 1.5 s before it (the worker may start
// first). An older stamp is the last analysis's: its time says nothing of this one.
bool analysisStarted (double stampMs, double openedMs) noexcept;
// `shownBefore`: the progress this analysing page showed last (-1 when it just opened); the bar
// never goes back while the page stays, whatever restarts or re-estimates behind it. Before the
// analysis started (`started` false) nothing is known: no progress, no time.
// `share`: the share of the analysis's work done as the worker reports it
// (TakeTuner::analysisShare), -1 when it reports none; `sinceMoved`: seconds since it last moved.
// With a share the bar and the stages follow the work, and the time left is what the work done so
// far took for what is left; within a step that reports only its end, the bar moves on at the
// speed the work went so far and stops short of the step's end. Without one they follow the estimate
// (`estimateSeconds`, from the speed of earlier analyses, which a first analysis on a new install does not know).
Progress analysisProgress (float estimateSeconds, float elapsedSeconds, bool rendering, float shownBefore = -1.0f,
                           bool started = true, float share = -1.0f, float sinceMoved = 0.0f) noexcept;
juce::String remainingText (float remainingSeconds, bool finishing, bool french);
// Seconds heard as mm:ss.
juce::String heardTime (float seconds);

// The centred content box of a view of w x h.
juce::Rectangle<int> contentBox (int w, int h) noexcept;
} // namespace trobe::welcome
