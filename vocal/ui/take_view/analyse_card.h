#pragma once

#include "vocal/take/take_tuner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VoixProcessor;

namespace trobe::ui
{
// A chooser for a vocal file (wav, aif, flac, mp3, ogg); the caller keeps it alive while open.
std::unique_ptr<juce::FileChooser> makeVoiceFileChooser (const juce::String& title, const juce::File& start);

// A 420 x 300 card that takes a vocal file (dropped, or picked with a click on its drop zone),
// sends it to the take tuner and shows where the take stands, with the input level. Message
// thread; its timer (50 ms) follows the tuner and the meter.
class AnalyseCard : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    AnalyseCard (VoixProcessor& processor, bool french);
    ~AnalyseCard() override;

    // Title, hint and colour (0 accent, 1 green, 2 soft text) of the take's state now.
    struct Status
    {
        juce::String title, hint;
        int colour = 2;
        int percent = -1; // the analysis progress shown, -1 when not analysing
    };
    // `shownBefore`: the percent this card showed last while analysing; the count never goes back
    // while the analysis and its render run (nowMs on platform::hiResMs's clock).
    static Status statusOf (const TakeTuner& tuner, bool french, double nowMs, int shownBefore = -1);
    // The meter after one 50-ms tick at this linear input peak: rises at once, falls a fifth of the way.
    static float meterStep (float meter, float peak) noexcept;
    void tick() { timerCallback(); }

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    VoixProcessor& processor;
    const bool french;
    bool dragHover = false;
    float meter = 0.0f;
    int shownPercent = -1;
    juce::Rectangle<float> dropBounds;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    void timerCallback() override;
};

// The card in a small always-on-top window; closing only hides it.
class AnalyseFloat : public juce::DocumentWindow
{
public:
    AnalyseFloat (VoixProcessor& processor, bool french, const juce::String& trackName);
    void closeButtonPressed() override { setVisible (false); }
};
} // namespace trobe::ui
