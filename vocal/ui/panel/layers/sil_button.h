#pragma once

#include "vocal/ui/panel/layers/drag_out.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

// The small button acting on one sound the cleaning removes (kind 0 breaths, 1 noise floor,
// 2 clicks): mode 0 mutes it, mode 1 plays it alone (through "solo"), mode 2 writes it from the
// current render to a WAV in the exports folder and drags that file out. Message thread.
class SilButton : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    SilButton (VoixProcessor& processor, int kind, int mode);
    ~SilButton() override;

    bool isOn() const;
    void setLanguage (bool french);
    // "exports/Tavine_<word>_<YYYYmmdd_HHMMSS>.wav" of the data folder, the word in the language.
    static juce::File exportFile (int kind, bool french, juce::Time when);
    // The export and drag of mode 2 (what a drag past 4 pixels does).
    void exportAndDrag();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override; // every 125 ms

    std::function<void (const juce::String&)> onNotice;
    // A click on the handle opens the exports folder, as its tooltip says.
    std::function<void (const juce::File&)> openFolder = [] (const juce::File& f) { f.startAsProcess(); };
    trobe::ui::DragOut dragOut = trobe::ui::DragOut::system();

    VoixProcessor& processor;
    const int removedKind, mode;
    bool hover = false, dragging = false, lastOn = false, french = false;
    double failUntil = 0.0;

private:
    double now() const { return dragOut.nowMs ? dragOut.nowMs() : juce::Time::getMillisecondCounterHiRes(); }
};
