#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace trobe::ui
{
// The right-click menu of every parameter control of an editor: installed on the editor for all
// nested children, it finds the control by its property "param", touches the parameter as one
// gesture (so the host sees it as the last one moved), then opens the host's own menu for it or,
// in a host without one, a small menu that names it and tells how to automate it. Message thread.
class HostParamMenu : public juce::MouseListener
{
public:
    HostParamMenu (juce::AudioProcessorValueTreeState* tree, juce::AudioProcessorEditor* editor);

    void mouseUp (const juce::MouseEvent& e) override;

    // The identifier of the control under `c` (the first "param" from c up, below the editor).
    static juce::String paramIdAt (juce::Component* c, const juce::Component* editor);

    // The menu shown when the host gives none.
    static juce::PopupMenu fallbackMenu (const juce::RangedAudioParameter& param, bool french);

    // Shows the fallback menu; tests replace it to look at the menu without a screen.
    std::function<void (const juce::PopupMenu&, juce::AudioProcessorEditor&)> showFallback;

private:
    juce::AudioProcessorValueTreeState* tree;
    juce::AudioProcessorEditor* editor;
};
} // namespace trobe::ui
