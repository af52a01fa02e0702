#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The thin handle at the panel's right edge that opens and closes the automation drawer. Message thread.
class DrawerHandle : public juce::Component
{
public:
    DrawerHandle() { setRepaintsOnMouseActivity (true); }
    bool open = false;
    std::function<void()> onClick;
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (!e.mouseWasDraggedSinceMouseDown() && onClick) onClick();
    }
    void paint (juce::Graphics& g) override;
};
