#pragma once

#include "foundation/link.h"
#include "vocal/take/take_tuner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace trobe::ui
{
// The key and scale picker beside the take editor: the key the tuning follows (name, mode, where
// it comes from), AUTO / major / minor / chromatic, and a strip of the twelve pitch classes that
// shows the scale and how much of the tuned voice sits on each, where a click builds a custom
// scale and a double click (or right click) picks the root. Its only state is the language and
// the hovered cell: every choice is the "key", "scale" or "notes" parameter. Message thread; the
// timer (66 ms) mirrors the parameters.
class ScaleBoard : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    struct KeyInfo
    {
        int root = 0;
        int mask = 2741; // C major
        float cents = 0.0f;
        int mode = 0;   // 0 major, 1 minor, 2 chromatic, 3 custom
        int source = 0; // 0 by hand, 1 key plug-in, 2 guessed from the take, 3 none
        juce::String sourceName;
        bool modeByHand = false; // the mode was picked by hand apart from the root's source
        bool keyWaits = false;   // guessed or none while a linked Kavro Key has not heard the beat yet
    };
    // What the parameters, the key plug-in's reading and the take's snapshot resolve to.
    struct Inputs
    {
        int key = 0, scale = 0, notes = 0;
        bool takeOn = true;
        link::KeyReading reading;
        const TakeTuner::View* view = nullptr;
        bool keyWaits = false; // TakeTuner::keySourceWaits
    };
    static KeyInfo resolve (const Inputs& in);

    ScaleBoard (TakeTuner& tuner, juce::AudioProcessorValueTreeState& params);
    ~ScaleBoard() override;

    void setLanguage (bool french);
    KeyInfo current() const;
    int cellAt (juce::Point<float> p) const;
    // A click on pitch class pc: the right button makes it the root, else it flips in the custom scale.
    // The second press of a double click (clicks 2) takes the first one back instead: the double
    // click makes the note the root and keeps the mode.
    void pressCell (int pc, bool right, int clicks = 1);
    void makeRoot (int pc);
    void setParam (const char* id, float plain);
    juce::String modeName (int mode) const;
    // Where the key comes from, and a mode picked by hand apart from it on a line of its own.
    juce::String sourceText (const KeyInfo& k) const;
    void tick() { timerCallback(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    juce::Rectangle<float> panel, strip;
    bool narrow = false;
    TakeTuner& tuner;
    juce::AudioProcessorValueTreeState& params;
    std::array<juce::TextButton, 4> buttons; // AUTO, major, minor, chromatic
    bool french = false;
    int hoverCell = -1;
    // What the last single left click changed, so the double click's second press can undo it.
    struct Press
    {
        int cell = -1;
        float notes = 0.0f, scale = 0.0f;
    } lastPress;

private:
    void timerCallback() override;
    float plain (const char* id) const;
};
} // namespace trobe::ui
