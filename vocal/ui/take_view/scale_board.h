#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trobe
{
class TakeTuner;
}

namespace trobe::ui
{
// Stand-in for the key and scale picker until it is built. Message thread.
class ScaleBoard : public juce::Component
{
public:
    ScaleBoard (TakeTuner&, juce::AudioProcessorValueTreeState&) {}
    void setLanguage (bool f) { french = f; }
    bool french = false;
};
} // namespace trobe::ui
