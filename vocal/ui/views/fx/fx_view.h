#pragma once

#include "vocal/ui/views/fx/fx_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class VoixProcessor;

// The reverb page (module 4: the decay graph with ten handles, an advanced view with the decay
// per frequency and typed values) and the delay page (module 5: the echo repeats), each under a
// row of the module's character buttons. Message thread; it reads and writes parameters only.
class FxView : public juce::Component, public juce::TooltipClient, public juce::Timer
{
public:
    FxView (VoixProcessor& processor, int module, bool isDelay);
    ~FxView() override;

    std::function<void (int)> onCharacter;   // apply character i of this page's module
    std::function<int()> currentCharacter;   // the character to light, -1 none
    std::function<void()> onRelayout;        // the advanced view was switched

    void setLanguage (bool french);
    void syncPresetButtons();
    void setHandleValue (int handle, float normalised);
    // The drag setter: a plain value snapped by the range, the default when within 0.025 of it.
    void dragValue (int handle, double plain);
    void typeValue (int handle);
    // What OK in the typed-value window does with the field's text.
    void applyTypedValue (int handle, const juce::String& text);
    juce::String valueText (int handle) const;
    juce::String handleName (int handle) const;
    // The card's model with the current parameters and layout.
    trobe::fxview::FxModel currentModel() const;
    // The delay page: "1/4  ·  500 ms" (the note value and its length at the host tempo, at
    // least 40 BPM), and the repeat bars over a train barMax px high: x from 0 to 1 along it,
    // height px and opacity.
    juce::String delayCaption() const;
    struct Repeat
    {
        float x, height, alpha;
    };
    std::vector<Repeat> delayRepeats (float barMax) const;
    // The timer's value signature: the character, the tempo and the watched parameters.
    float signature() const;

    juce::String getTooltip() override;
    juce::String tooltipAt (juce::Point<float> p) const;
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
    const int module;
    const bool isDelay;
    bool french = false;
    bool expanded = false; // the reverb's advanced view; the panel gives it more room
    std::vector<std::unique_ptr<juce::TextButton>> presetButtons;
    float cardX = 0.0f, cardY = 0.0f, cardW = 0.0f, cardH = 0.0f;
    float lastSignature = -1e9f;
    int hoverHandle = -1, dragHandle = -1;

private:
    juce::RangedAudioParameter* handleParam (int handle) const;
    void paintReverb (juce::Graphics& g, const trobe::fxview::FxModel& m);
    void paintDelay (juce::Graphics& g);
};
