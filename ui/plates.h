#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace trobe::ui
{
// Brushed-metal plates, their grain and the small drawing utilities of the kit. Message thread.

// A rounded plate: vertical gradient top to bottom, the shared grain at `grain` times the theme's
// factor, and in Prestige a sheen on plates taller than 6 px.
void paintMetalPlate (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour top,
                      juce::Colour bottom, float grain);

// The plate's edge: a dark outline and two lips, light over dark when raised, dark over light sunken.
void drawPlateBevel (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool raised);

// Tiles the grain over a rounded rectangle at `opacity`, anchored at the context's origin.
void fillGrain (juce::Graphics& g, juce::Rectangle<float> area, float corner, float opacity);

// The fixed 1024 x 128 grain texture, built on first use; freed with the shared fonts.
const juce::Image& grainImage();
void releaseGrainImage();
bool grainImageExists() noexcept;
// Grain opacity factor of the active theme.
float grainFactor();

// The gold gradient of Prestige knob caps.
juce::ColourGradient prestigeCapGradient (juce::Point<float> top, juce::Point<float> bottom, bool lit);

// Tick values of a knob scale, sorted: `proportion` maps a value to 0..1 along the slider,
// `valueAt` the inverse; `defaultValue` is used only when it lies strictly inside the range.
std::vector<double> tickValues (double min, double max, const std::function<double (double)>& proportion,
                                const std::function<double (double)>& valueAt, std::optional<double> defaultValue);
std::vector<double> sliderTickValues (const juce::Slider& slider);

// One line in the current font and colour with `spacing` px added between glyphs; placed by the
// horizontal bits of `justification`, always centred vertically.
void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, int justification,
                     float spacing);
// The width drawSpacedText covers.
float spacedTextWidth (const juce::Font& font, const juce::String& text, float spacing);

// Upper case with the French accented capitals (É, À, Ç, Œ, Ÿ, ...).
juce::String upperFr (const juce::String& text);

// Makes the pupil of a painted eye follow the mouse: kept in the painting component's properties
// under a key, it polls the mouse every 33 ms while the eye keeps being painted and repaints it.
class EyeFollow : public juce::ReferenceCountedObject, private juce::Timer
{
public:
    explicit EyeFollow (juce::Component& c) : component (&c) {}
    ~EyeFollow() override { stopTimer(); }

    // Call from paint: returns the pupil offset (units of the radius) for the current mouse.
    static juce::Point<float> track (juce::Component& c, const juce::Identifier& key, float x, float y, float r);
    static juce::Point<float> pupilOffset (juce::Point<float> mouse, float x, float y, float r);

    bool running() const { return isTimerRunning(); }
    juce::Rectangle<int> area() const { return eyeArea; }

    // One look at the mouse (the 33 ms timer's work): repaints the eye when the mouse moved,
    // stops when the component is gone or hidden, or 700 ms after a move the eye did not follow.
    void poll (juce::uint32 nowMs);

private:
    void timerCallback() override { poll (juce::Time::getMillisecondCounter()); }

    juce::Component::SafePointer<juce::Component> component;
    juce::Rectangle<int> eyeArea;
    juce::Point<int> lastMouse;
    juce::uint32 movedAt = 0;
};
} // namespace trobe::ui
