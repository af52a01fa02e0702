#pragma once

#include "foundation/texts.h"
#include "vocal/ui/views/director/director_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

class VoixProcessor;

namespace trobe::director
{
// Paints the whole director from its model (the component's paint and the benchmarks).
void paintDirector (juce::Graphics& g, DirectorModel& m);
} // namespace trobe::director

// The effect director: the take's timeline with its effect blocks, as a strip on the creative
// module's page or as the full editor (page 27). The model holds everything but the JUCE
// plumbing; this component forwards its handlers and buttons to it and paints it.
// Message thread.
class DirectorView : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    DirectorView (VoixProcessor&, std::vector<trobe::Txt> styleNames);
    ~DirectorView() override;

    std::function<void (int)> onPick;
    std::function<int()> currentPick;
    std::function<void (bool)> onOpen;

    void setLanguage (bool french);
    // Strip (false) or full editor (true); the panel calls it on every page switch.
    void setOpen (bool open);
    bool isOpen() const noexcept { return model.open; }
    void syncPlan (bool force) { model.syncPlan (force); }
    void selectBlock (int id) { model.selectBlock (id); }
    void refreshTabs();
    int timerInterval() const { return getTimerInterval(); }
    void stopPolling() { stopTimer(); }
    // One poll of the timer (tests drive it directly).
    void tick() { timerCallback(); }

    juce::TextButton& button (int which) { return toolbar[(size_t)which]; }
    trobe::director::DirectorModel model;
    std::array<juce::TextButton, trobe::director::buttonCount> toolbar;
    juce::OwnedArray<juce::TextButton> tabButtons;
    std::vector<trobe::Txt> tabNames;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    void timerCallback() override;
    void applyButtonStates();
    void showEmptyMenu (juce::Point<float> at);
    void buttonClicked (int which);
    VoixProcessor& processor;
};
