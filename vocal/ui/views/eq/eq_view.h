#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class VoixProcessor;

// The small picture of the automatic voice EQ: the learner's corrected tone (amber line) and the
// harshness it removes right now (red area), or a line asking to sing while it still listens.
// A click opens the parametric EQ page. Message thread; the learner's published values are read
// without a lock (a torn frame only shows for one tick).
class EqView : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int bands = 21;

    explicit EqView (VoixProcessor& processor);

    std::function<void()> onParametric; // set by the panel: shows the parametric EQ page
    bool french = false;                // written by the panel, then it repaints

    // Sum of 21 peaking bells of Q 4 at the learner's band centres with gains d (dB), at f Hz.
    double responseDb (double f, const float* d) const;
    float freqToX (double f) const;
    float dbToY (float db) const;
    // The listening line: empty once learned.
    juce::String listeningText() const;

    // One timer tick with the learner's values given; true when the picture changed.
    bool tick (const float* staticGain, const float* tameGain, float learnProgress);

    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    VoixProcessor& processor;
    std::array<float, bands> staticDb {}, tameDb {};
    float progress = 0.0f;
};
