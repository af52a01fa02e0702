#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trobe::test
{
// A pointer event on `c` at `pos`, pressed at `down`, as JUCE hands it to a component.
inline juce::MouseEvent pointer (juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 juce::Point<int> down = { -1, -1 }, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto d = down.x < 0 ? pos : down;
    return juce::MouseEvent (source, pos.toFloat(), mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, d.toFloat(), now, clicks, pos != d);
}

inline juce::MouseWheelDetails wheelOf (float dy, float dx = 0.0f, bool smooth = false)
{
    juce::MouseWheelDetails w;
    w.deltaX = dx;
    w.deltaY = dy;
    w.isReversed = false;
    w.isSmooth = smooth;
    w.isInertial = false;
    return w;
}

// Press, drags through the given points, release.
template <typename Target>
void dragThrough (Target& c, juce::Point<int> from, std::initializer_list<juce::Point<int>> path,
                  juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    c.mouseDown (pointer (c, from, mods));
    auto last = from;
    for (auto p : path)
    {
        c.mouseDrag (pointer (c, p, mods, from));
        last = p;
    }
    c.mouseUp (pointer (c, last, mods, from));
}
} // namespace trobe::test
