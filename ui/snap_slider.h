#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trobe::ui
{
// A slider whose drag lands exactly on its default when released within 0.025 of it (in slider
// proportion, so skewed ranges snap in screen terms), moves ten times finer while Shift is held,
// and leaves the right button alone for the host-parameter menu. Message thread.
class SnapSlider : public juce::Slider
{
public:
    SnapSlider() = default;

    double snapValue (double attempted, DragMode mode) override { return snapNearDefault (attempted, mode); }
    double snapNearDefault (double value, DragMode mode);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        juce::Slider::mouseWheelMove (e, wheel);
    }

    static constexpr float fineFactor = 0.1f;

private:
    // The drag the slider sees: real mouse moves, scaled down while Shift is held.
    juce::Point<float> lastMouse, dragPosition;
    bool rightPress = false;
};
} // namespace trobe::ui
