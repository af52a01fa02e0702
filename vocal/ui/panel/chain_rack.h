#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

namespace trobe::ui
{
// The module strip of the panel's left column: one row per module in chain order, with its number,
// icon, name, a red lamp that switches the module, and an M / S badge when the module's layer is
// muted or soloed. A click on a row opens the module's page through onSelect; the tooltip tells
// the module's help and its live status. Message thread; repaints every 250 ms.
class ChainRack : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    explicit ChainRack (VoixProcessor& processor);
    ~ChainRack() override;

    std::function<void (int module)> onSelect;
    VoixProcessor& processor;
    int selectedModule = 3;
    int hoveredRow = -1;
    bool french = false;

    int rowCount() const;
    int moduleAt (int row) const;
    // -1 outside every row.
    int rowAt (juce::Point<float> p) const;
    juce::Rectangle<float> rowArea (int row) const;
    juce::Rectangle<float> lampArea (int row) const;
    // The module's one-line live status in the strip's language; empty for an index above 16.
    juce::String moduleStatus (int module) const;
    juce::String tooltipFor (int module) const;
    // Key is on the beat as the key strip shows it: chosen there, or its slot resolved live.
    bool keyOnTheBeat() const;
    static juce::String hzText (float hz);
    // The selected row's plate (its lighter end) and its module name's colour in the current
    // theme: the name reads on the plate in every theme (Alu's plate is light).
    static juce::Colour selectedPlateTop();
    static juce::Colour selectedNameColour();
    // The row's layer (as the "solo" parameter numbers them) and its mute parameter.
    static int moduleLayer (int module);
    static const char* muteParam (int module);
    // Switches the module on or off inside one change gesture.
    void toggleModule (int module);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { repaint(); }
    float cellHeight() const;
};
} // namespace trobe::ui
