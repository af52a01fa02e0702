#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VoixProcessor;

// The compression page's meter: a needle for the gain the two compressors take off together
// (0..20 dB) and 28 lamps for the voice level (-42..0 dB). It only reads the values the audio
// thread publishes as single atomics; a hidden meter stops its 16 ms timer. Message thread.
class VuMeter : public juce::Component, public juce::Timer
{
public:
    explicit VuMeter (VoixProcessor& processor);
    ~VuMeter() override;

    // The needle's angle (radians clockwise from straight up) of a reduction in dB.
    static float angleOf (float reductionDb);
    // How many of the 28 lamps a level lights.
    static int litLamps (float levelDb);

    // The caption's language (the panel's text refresh calls it).
    void setLanguage (bool french);

    void visibilityChanged() override;
    void timerCallback() override; // one step of the needle and the lamps (tests call it directly)
    void paint (juce::Graphics& g) override;

    VoixProcessor& processor;
    float reduction = 0.0f; // smoothed, dB
    float level = -100.0f;  // dB
    bool french = false;
};
