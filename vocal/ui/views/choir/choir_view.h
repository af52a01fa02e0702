#pragma once

#include "foundation/texts.h"
#include "vocal/ui/views/choir/choir_view_model.h"
#include "vocal/voices/choir_seats.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class VoixProcessor;

// The generated choir's page: character buttons, harmony / singers / words boxes, and a painted
// stage of seated singers that glow with the choir's level, with clickable section chips.
// Message thread; its 50 ms timer runs only while it is visible.
class ChoirView : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    ChoirView (VoixProcessor& processor, std::vector<trobe::Txt> characterNames);
    ~ChoirView() override;

    void setLanguage (bool french);
    void refreshCharacters();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // One 50 ms poll (public so tests drive it without waiting).
    void timerCallback() override;

    // Settings read from the parameters now.
    trobe::ui::choir::Settings settings() const;
    // The seats of those settings: the same layout the choir render sings from.
    std::vector<trobe::ChoirSeat> seats() const;
    juce::String titleText() const;
    juce::String statusText() const;
    juce::Colour sectionColour (int section) const;

    std::function<void (int)> onCharacter;
    std::function<int()> currentCharacter;

    VoixProcessor& processor;
    std::vector<trobe::Txt> characterNames;
    std::vector<std::unique_ptr<juce::TextButton>> characterButtons;
    juce::ComboBox harmonyBox, singersBox, wordsBox;
    juce::TextButton clearMidiButton;
    std::unique_ptr<juce::ComboBoxParameterAttachment> harmonyAttachment, singersAttachment, wordsAttachment;
    juce::Rectangle<float> stage;
    float level = 0.0f;
    float signature = -1.0e9f;
    int hoverSection = -1;
    bool french = false;
    // Seconds that drive the singers' breathing; the high-resolution clock when negative.
    double frozenSeconds = -1.0;

private:
    float plain (const char* id) const;
    void toggleSection (int section);
    void clearMidi();
    int currentIndex() const { return currentCharacter ? currentCharacter() : -1; }
};
