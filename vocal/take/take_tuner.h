#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trobe
{
// The take tuner: capture, analysis and rendered playback of a take.
// For now only the parameters it adds to the vocal layout (message thread, while the layout is built).
class TakeTuner
{
public:
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // clean_on, breaths.
    static void addCleanParams (Layout& layout);

    // tune_on, take_on, tune, correction, held, speed, key, scale, notes.
    static void addTuneParams (Layout& layout);

    // <prefix>_on, _level, _form, _doubles, _width, _pan of one harmony layer.
    // shift: semitones of the layer (its formant default follows the sign); pan: -1..1.
    static void addHarmonyParams (Layout& layout, const char* prefix, const char* name, int shift, float pan);
};
} // namespace trobe
