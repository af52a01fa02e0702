/*
 * Hands juce::Slider a virtual drag position instead of the real mouse. A press sets it, each drag
 * adds to it and the release reuses it, so the slider sees no jump at the end.
 */
#include "ui/snap_slider.h"

#include <cmath>

namespace trobe::ui
{
double SnapSlider::snapNearDefault (double value, DragMode mode)
{
    if (mode == notDragging || ! isDoubleClickReturnEnabled())
        return value;
    const auto def = getDoubleClickReturnValue();
    if (std::abs (valueToProportionOfLength (value) - valueToProportionOfLength (def)) < 0.025)
        return def;
    return value;
}

void SnapSlider::mouseDown (const juce::MouseEvent& e)
{
    rightPress = e.mods.isRightButtonDown();
    if (rightPress)
        return;
    lastMouse = dragPosition = e.position;
    juce::Slider::mouseDown (e);
}

void SnapSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (rightPress)
        return;
    const auto step = e.position - lastMouse;
    lastMouse = e.position;
    // Scaling each step, not the whole distance, lets Shift change mid-drag without a jump: 30 px
    // adds 3.
    dragPosition += step * (e.mods.isShiftDown() ? fineFactor : 1.0f);
    juce::Slider::mouseDrag (e.withNewPosition (dragPosition));
}

void SnapSlider::mouseUp (const juce::MouseEvent& e)
{
    if (rightPress)
    {
        rightPress = false;
        return;
    }
    juce::Slider::mouseUp (e.withNewPosition (dragPosition));
}
} // namespace trobe::ui
