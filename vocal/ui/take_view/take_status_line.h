#pragma once

#include <juce_core/juce_core.h>

namespace trobe
{
class TakeTuner;
}

namespace trobe::ui
{
// What the take view's status line and whole-box messages are chosen from, read from the
// tuner once per paint so the choice itself is a plain function tests drive with any state.
struct TakeStatusInputs
{
    bool capturing = false;
    double capturedSeconds = 0.0;
    bool relocating = false;      // a loaded file waits for playback to be lined up
    double listenedSeconds = 0.0; // playback heard while listening automatically or lining up
    bool playing = false;         // the host transport runs
    bool handOver = false;        // voice heard on the last pass waits for the worker to build it
    bool recArmed = false;
    bool hasTake = false;
    bool hasTakeOrCapture = false;
    bool waitingForTake = false;
    bool autoCapture = false;
    bool trackChanged = false;
    bool liveOnly = false; // CLEAN off: nothing is recorded
    int state = 0;         // 2 analysing, 3 rendering, 4 ready, 5 sample-rate error
    double etaSeconds = 0.0, etaStamp = 0.0; // analysis time expected, from this hi-res ms stamp
    juce::String tunerText;                  // the tuner's own status text in the view's language
    bool fileCut = false; // the file waiting for its line-up has a text of its own: cut, or its header unfinished
};

enum class StatusTone
{
    hot,
    warm,
    accentLight,
    module,
    soft
};

struct TakeStatusLine
{
    juce::String text;
    StatusTone tone = StatusTone::soft;
};

TakeStatusInputs readStatusInputs (const TakeTuner& tuner, bool french);

// The first matching row of the status table. `cleanShown`: the CLEAN module is on screen;
// `nowMs` on the same clock as etaStamp.
TakeStatusLine chooseStatusLine (const TakeStatusInputs& in, bool cleanShown, bool french, double nowMs);

// The message filling the box while no take is shown; `clickable` tells whether a click on it
// opens the file chooser. `maxLines` is how many lines it may take.
struct NoTakeMessage
{
    juce::String text;
    bool clickable = false;
    int maxLines = 6;
};
NoTakeMessage noTakeMessage (const TakeStatusInputs& in, bool french);

// The whole-box message while CLEAN is off.
juce::String liveOnlyMessage (bool french);
} // namespace trobe::ui
