#pragma once

#include "foundation/link.h"
#include "foundation/processor_base.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace trobe::ui
{
// The one-line strip above the top bar: the track that drives this instance's ducking and key
// (any live instance in the link block, key plug-ins first; a real sidechain is the automatic
// first item), DUCK with its depth, and a short help on sidechaining without routing. The owner
// may place components of its own in the reserved slots. Message thread.
class KeyStrip : public juce::Component, private juce::Timer
{
public:
    static constexpr int noSourceId = 1, firstSourceId = 100;

    explicit KeyStrip (ProcessorBase& processor);
    ~KeyStrip() override;

    // Link-slot names are outside input: at most 64 bytes, stopped at the first zero byte even
    // when none terminates them, read as UTF-8 with bad sequences replaced.
    static juce::String slotName (const char* bytes, std::size_t capacity);

    // The list's names, each once: key plug-ins first, then the others, each in slot order, then
    // the chosen source when it is no longer alive.
    static juce::StringArray orderSources (const std::vector<link::SlotInfo>& slots, const juce::String& current);
    // A list entry: "▶ name", "  (×2)" after it when that many live instances carry the name, and
    // for a name none carries now (copies 0) the name marked as not found.
    static juce::String sourceItemText (const juce::String& name, int copies, bool french);

    // Rebuilds the list from these slots when they or the sidechain flag changed (always with force).
    void setSources (const std::vector<link::SlotInfo>& slots, bool received, bool force);
    void refreshSources (bool force);

    // The strip's own labels, which its help names: the caption before the source list, and the
    // DUCK switch's text in each language.
    static juce::String sourceLabel() { return "Sidechain"; }
    static juce::String duckText (bool french) { return french ? "RETRAIT" : "DUCK"; }

    // The help window ("KAVRO LINK") and its text in the strip's language.
    void showHelp();
    juce::AlertWindow* helpShown() const { return helpWindow.getComponent(); }
    juce::String helpText() const;
    juce::String statusText() const;

    bool french = false;
    bool extraSlot = false;
    juce::ComboBox sourceBox;
    juce::ToggleButton duckButton { "DUCK" };
    juce::Slider depthSlider;
    juce::TextButton helpButton;
    juce::Rectangle<int> statusArea, depthValueArea, slotArea1, slotArea2;

    void resized() override;
    void paint (juce::Graphics& g) override;
    // One 200 ms tick (tests run it directly).
    void tick() { timerCallback(); }

private:
    void timerCallback() override;
    void sourceChosen();


    ProcessorBase& proc;
    juce::StringArray names, itemTexts;
    bool receivedShown = false;
    bool rebuilding = false;
    juce::Component::SafePointer<juce::AlertWindow> helpWindow;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> duckAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment;
};
} // namespace trobe::ui
