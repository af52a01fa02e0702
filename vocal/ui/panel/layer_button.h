#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VoixProcessor;

// Stand-in for a layer button (mode 0 mute, 1 solo, 2 WAV export handle) until it is built: the
// panel gives it the layer of the page shown and its pick key. Message thread.
class LayerButton : public juce::Component
{
public:
    LayerButton (VoixProcessor&, int buttonMode) : mode (buttonMode) {}

    void setLayer (int l)
    {
        if (l == layer) return;
        layer = l;
        repaint();
    }
    void setPickKey (const juce::String& key, int offeredPart)
    {
        pickKey = key;
        part = offeredPart;
    }

    const int mode;
    int layer = 0, part = -1;
    juce::String pickKey;
};
