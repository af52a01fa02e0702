#pragma once

#include "ui/choice.h"
#include "ui/knob.h"
#include "vocal/ui/views/eq/param_eq_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class VoixProcessor;

// The parametric EQ page: six pins on a live picture of the voice, a bubble beside the hovered
// pin (on, shape, listen), the selected pin's editor strip and a reset with one-step undo.
// Everything runs on the message thread; the audio thread only reads the parameters and the
// auditioned pin.
class ParamEqView : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int bands = 21;

    explicit ParamEqView (VoixProcessor& processor);
    ~ParamEqView() override;

    void setLanguage (bool french);
    void select (int pin);
    void clickBubble (int part, int pin);
    static juce::String paramId (int pin, const juce::String& suffix);
    bool isAtDefaults() const { return model.isAtDefaults(); }
    void updateResetButton();
    void updateBubbleTexts();
    void layoutEditor();
    void resetClicked();

    // The shape menu's answer (id 0: dismissed), as its asynchronous callback gives it.
    void shapeChosen (int pin, int menuId);
    // One timer tick's work with the band powers given (what timerCallback reads from the
    // learner); tests drive it directly.
    void tick (const float* bandPowers, double nowMs, bool mouseOverView);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    VoixProcessor& processor;
    trobe::eqview::ParamEqModel model;
    std::array<float, bands> live {};
    float livePeak = -90.0f;
    int hoverPin = -1, dragPin = -1, selectedPin = 1, bubblePin = -1;
    std::array<float, bands> liveX {}, liveY {}, liveLevel {};
    juce::Point<float> lastMouse;
    double lastMoveMs = 0.0;
    float hintAlpha = 0.0f;
    juce::ToggleButton onButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
    std::unique_ptr<trobe::ui::Choice> shapeChoice;
    juce::ComboBox slopeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> slopeAttachment;
    std::array<std::unique_ptr<trobe::ui::Knob>, 3> knobs;
    bool french = false;
    juce::TextButton resetButton;

private:
    void moveMouse (juce::Point<float> p, double nowMs);
    void endAudition();
    void paintBubble (juce::Graphics& g);
    void paintLive (juce::Graphics& g, juce::Rectangle<float> plot);
    void paintHints (juce::Graphics& g, juce::Rectangle<float> plot);
    void paintPins (juce::Graphics& g);
    juce::Point<float> mouseNow() const;
};
