#pragma once

#include "vocal/ui/panel/layers/drag_out.h"
#include "vocal/ui/panel/layers/layer_pick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class VoixProcessor;
class LayerBounce;

// The small button acting on one layer of the voice: mode 0 mutes it, mode 1 solos it (through
// "solo"), mode 2 is a handle that has the layer bounced to WAV files and drags them out into
// the host. A handle's choice of what it exports is kept in the state ("wav_pick_<key>") and
// chosen from its right-click menu. Message thread.
class LayerButton : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    using Pick = trobe::ui::layers::Pick;

    // What the handle needs of the processor's layer bounce; tests put in a fake.
    struct Bounce
    {
        virtual ~Bounce() = default;
        virtual void request (int key, bool urgent) = 0;
        virtual int stateOf (int key) const = 0;
        virtual juce::String messageOf (int key) const = 0;
        virtual juce::StringArray filesOf (int key) const = 0;
        // The key's newest stored files, current or not, when they all exist.
        virtual juce::StringArray lastFilesOf (int key) const = 0;
        virtual float progressOf (int key) const = 0;
        // The files go out: a newer render must not delete them.
        virtual void keepFiles (int key) = 0;
    };

    LayerButton (VoixProcessor& processor, int mode);
    ~LayerButton() override;

    void setLayer (int layer);
    void setPickKey (const juce::String& key, int offeredPart);
    void setLanguage (bool french);
    void refreshTip();

    bool isOn() const;
    Pick currentPick() const;
    void setPick (const Pick& pick);
    int currentJobKey() const;
    juce::String describePick (const Pick& pick, bool french) const;
    bool severalFiles() const { return trobe::ui::layers::severalFiles (currentPick(), layer); }
    // The export menu of this handle and what a result does with it.
    std::vector<trobe::ui::layers::MenuLine> pickMenuLines() const;
    void applyMenuResult (int result);
    void startExternalDrag (const juce::StringArray& files);

    // Null when the processor has none: presses, drags and left clicks are then ignored.
    void useBounce (Bounce* b) { bounce = b; }
    Bounce* currentBounce() const { return bounce; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // Every 125 ms, 50 ms while something is prepared or awaited (tests call it directly).
    void timerCallback() override;

    // Called with the notice to show when the system refused a drag (the files stay in the
    // exports folder).
    std::function<void (const juce::String&)> onNotice;
    trobe::ui::DragOut dragOut = trobe::ui::DragOut::system();

    VoixProcessor& processor;
    juce::String pickKey;
    int part = -1;
    const int mode;
    int layer = 0;
    bool hover = false, waitingDrag = false, waitingClick = false, french = false, lastOn = false, lastReady = false;
    double hoverStart = 0.0, failUntil = 0.0, dragBlockedUntil = 0.0;
    int resultsAtStart = 0;
    bool autoRequested = false;
    float lastProgress = -1.0f;
    int lastKey = -1000;
    juce::String tipText;

private:
    double now() const { return dragOut.nowMs ? dragOut.nowMs() : juce::Time::getMillisecondCounterHiRes(); }
    juce::StringArray readyFiles (int key) const;
    float progressOf (int key) const { return bounce != nullptr ? bounce->progressOf (key) : -1.0f; }
    void toggle();
    void beginWait (bool drag, int key);
    void showPickMenu();

    std::unique_ptr<Bounce> ownBounce;
    Bounce* bounce = nullptr;
};

// The painters shared with the removed-sound buttons. `area` is the button inset by 1.5 px.
void drawLayerToggle (juce::Graphics& g, juce::Rectangle<float> area, bool isMute, bool on, bool hover);
void drawDragHandle (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float progress, bool ready,
                     bool several);
