#pragma once

#include "foundation/texts.h"
#include "vocal/ui/views/space3d/space3d_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class VoixProcessor;

// The 3D placement page: the round pad where the voice is placed around the listener's head,
// and the character, motion shape, cycle length and binaural buttons. Writes the s3_*
// parameters. Message thread; its 33 ms timer runs only while it is visible.
class Space3DView : public juce::Component, private juce::Timer
{
public:
    // The listener's head from above with the voice as a dot: drag to place (4 degree snaps to
    // the axes), wheel for height, double click to put it in front.
    class Pad : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit Pad (Space3DView& owner);
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;

        void setFromPoint (juce::Point<float> p);
        trobe::ui::space3d::PadGeometry geometry() const;
        // Where the voice is drawn now (parameters, live placement and transport).
        trobe::ui::space3d::ShownVoice shownVoice() const;

        Space3DView& owner;
        bool dragging = false;
        // Seconds of the binaural pulse; the high-resolution clock when negative.
        double frozenSeconds = -1.0;
    };

    Space3DView (VoixProcessor& processor, std::vector<trobe::Txt> names);
    ~Space3DView() override;

    void setLanguage (bool french);
    void setPlain (const char* id, float plainValue);
    void syncButtons();
    float plain (const char* id) const;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // One 33 ms poll (public so tests drive it without waiting).
    void timerCallback() override;

    std::function<void (int)> onCharacter;
    std::function<int()> currentCharacter;

    VoixProcessor& processor;
    std::vector<trobe::Txt> names;
    Pad pad;
    std::vector<std::unique_ptr<juce::TextButton>> presetButtons;
    std::array<juce::TextButton, 4> shapeButtons;
    std::array<juce::TextButton, 5> rateButtons;
    juce::TextButton stillButton, binauralButton;
    juce::Rectangle<int> captionMotion, captionLength, captionPhones;
    float lastSignature = -1.0e9f;
    bool french = false;
};
