#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trobe::ui
{
// Seconds of the high-resolution counter, the clock of the panels' fades.
double animationNow();

// The opacity of a fade that started at `start` from `from` towards 1 (on, 0.22 s, ease-out
// cubic) or 0 (off, 0.18 s, smoothstep), at time `now` (seconds).
float easeFade (double start, float from, bool on, double now);
float easeFade (double start, float from, bool on);

// A sliding-mean blur of 2r + 1 pixels over rows then columns, `passes` times, on the four
// channels in integers, edges repeated. An image under 2 x 2 or r <= 0 comes back unblurred
// (as ARGB). Always a new image.
juce::Image boxBlur (const juce::Image& image, int r, int passes);

// A snapshot of `area` of the component (children included) at scale 0.4, blurred lightly, and
// a half-size copy blurred heavily. Both stay as they were when nothing could be drawn.
void makeBlurredSnapshot (juce::Component& component, juce::Rectangle<int> area, juce::Image& light,
                          juce::Image& heavy);
} // namespace trobe::ui
