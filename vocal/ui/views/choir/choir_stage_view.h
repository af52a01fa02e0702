#pragma once

#include "vocal/ui/views/choir/choir_stage_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

class VoixProcessor;

// The recorded choir's stage page (Choir role): a round top view with a lamp per section found,
// a status line, one card per section and five stage presets. It writes only cs_width, cs_depth,
// cs_height, cs_balance and s3_on. Message thread; its 66 ms timer runs while it is visible.
class ChoirStageView : public juce::Component, private juce::Timer
{
public:
    // The round top view: head, rings and the sections' lamps. Shows a tooltip, takes no input.
    class Pad : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit Pad (ChoirStageView& o) : owner (o) {}
        void paint (juce::Graphics&) override;

    private:
        ChoirStageView& owner;
    };

    explicit ChoirStageView (VoixProcessor& processor);
    ~ChoirStageView() override;

    void setLanguage (bool french);
    void setParam (const char* id, float plainValue);
    void refreshPresets();
    // The scene shown: the take tuner's, else the demonstration's with `demo`, else none
    // (sanitised copy; has_value false when none).
    std::optional<trobe::ui::cstage::Info> scene() const;
    float lampLevel (int slot) const;
    float gainDb (int slot) const;
    juce::String statusText (const trobe::ui::cstage::Info* scene) const;
    juce::Colour sectionColour (int registerClass) const;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // One 66 ms poll (public so tests drive it without waiting).
    void timerCallback() override;

    VoixProcessor& processor;
    Pad pad;
    std::array<juce::TextButton, 5> presetButtons;
    juce::Rectangle<int> rightArea, listArea;
    float signature = -1.0e9f;
    bool french = false;
    bool demo = false;

private:
    float plain (const char* id) const;
    void paintCard (juce::Graphics& g, const trobe::ui::cstage::Info& scene, int k, juce::Rectangle<float> row);
};
