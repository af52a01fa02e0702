#pragma once

#include "vocal/automation/auto_rec.h"
#include "vocal/ui/automation/here_list.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class VoixProcessor;

namespace trobe::ui
{
class Knob;
}

// What the drawer's LEVEL section needs of MIX AUTO on this one voice. The processor wires the
// parts it has; an empty function does nothing (and reads as idle, no change, no report).
struct BalanceLink
{
    struct Change
    {
        juce::String id;
        float before = 0.0f, after = 0.0f;
    };

    std::function<int()> state;           // 0 idle, 1 listening, 2 done
    std::function<bool()> liveMeasure;    // a live measurement runs
    std::function<float()> liveProgress;  // 0..1
    std::function<void()> run, stop, putBack;
    std::function<juce::String (bool french)> report;
    std::function<std::vector<Change>()> changes;
    std::function<juce::String()> outcome;
    std::function<int()> partners;        // voices this one makes room for
    std::function<float()> beatDipDb;

    int stateNow() const { return state ? state() : 0; }
};

// The processor's recorder, for members built where the processor's type is not complete.
AutoRec* recorderOf (VoixProcessor& processor) noexcept;

// The side drawer of the automation: REC, play-back, the LEVEL section with MIX AUTO's balance
// of this voice and its two knobs, and the list of recorded controls. All it shows lives in the
// recorder and in MIX AUTO; it polls them every 66 ms. Message thread.
class AutoDrawer : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    // `tree` may be null (no knobs then).
    AutoDrawer (AutoRec& recorder, juce::AudioProcessorValueTreeState* tree, BalanceLink balance = {});
    explicit AutoDrawer (VoixProcessor& processor);
    ~AutoDrawer() override;

    void setLanguage (bool french);
    void syncPlayToggle();
    void updateBalanceButton();
    void timerCallback() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    juce::Rectangle<int> recArea() const noexcept { return { 24, 60, std::max (getWidth() - 64, 0), 46 }; }
    bool recordingLive() const noexcept;
    juce::String statusText() const;
    juce::String resultText() const;
    // The one-line result of a finished balance, in the given language.
    static juce::String composeSummary (const std::vector<BalanceLink::Change>& changes, const juce::String& outcome,
                                        int partners, float beatDipDb, bool french);
    static juce::String dbText (float db, bool french);

    void balanceClicked();
    void putBackClicked();

    kavro::autodraw::HereList hereList;
    AutoRec& rec;
    BalanceLink balance;
    juce::ToggleButton playToggle;
    juce::TextButton balanceButton, undoButton;
    std::unique_ptr<trobe::ui::Knob> outputKnob, rideKnob;
    juce::String balanceSummary, balanceReport;
    bool balancePending = false, wasListening = false, canUndoBalance = false, french = false;
    std::function<double()> clockMs; // the high-resolution clock (tests plant their own)

private:
    juce::String tipNow;
};

// The tab at the editor's right edge that opens and closes the drawer; its LED shows REC and
// pulses while moves are written. Repaints at 10 Hz only while REC is armed. Message thread.
class DrawerHandle : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    DrawerHandle();
    explicit DrawerHandle (AutoRec* recorder);
    ~DrawerHandle() override;

    void setRecorder (AutoRec* recorder) noexcept { rec = recorder; }
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    std::function<void()> onClick;
    bool open = false;
    AutoRec* rec = nullptr;
    bool lastArmed = false;
};
