#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trobe::ui
{
// The 2.3 s intro over an editor the first time it opens: the voice-bar logo grows in, the maker
// line and the product name rise, everything fades. Plays at most once per product per process,
// never for a state that has shown it (the processor's splash flag). Message thread.
class Splash : public juce::Component, private juce::Timer
{
public:
    static constexpr double fadeStart = 1.9, length = 2.3;

    Splash (const juce::String& productName, bool* doneFlag);
    ~Splash() override;

    void start();
    bool started() const noexcept { return isStarted; }
    const juce::String& title() const noexcept { return titleText; }

    // Seconds since the start (0 before).
    double elapsed() const;
    // Scale of the logo for a splash of that size.
    static float logoScale (float width, float height) { return std::min (0.3f * height, 0.2f * width); }
    static bool wasShown (const juce::String& title);

    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override { start(); }
    void parentHierarchyChanged() override { start(); }

protected:
    // On screen: the parent is showing or, alone, its window is not minimised; and it has a peer.
    virtual bool onScreen();
    virtual bool hasPeer() { return getPeer() != nullptr; }
    virtual double nowMs() const;

private:
    juce::String titleText;
    bool* done;
    bool isStarted = false;
    double startMs = 0.0;
};
} // namespace trobe::ui
