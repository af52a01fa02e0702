#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace trobe
{
class TakeTuner;
}

namespace trobe::ui
{
// Stand-in for the take editor until it is built: the members the main panel switches for its
// pages (the CLEAN and TUNE pages, the big editor of page 26). It draws nothing. Message thread.
class TakeView : public juce::Component
{
public:
    TakeView (TakeTuner& tuner, juce::AudioProcessorValueTreeState& tree);
    ~TakeView() override;

    // Called with true when the user asks for the large editor, false when it is closed.
    std::function<void (bool)> onBigEditor;

    void setLanguage (bool french);
    // 0 the CLEAN page (Noises tool), 1 the TUNE page; nonzero also clears the selection.
    void setModule (int module);
    // 0 Notes, 1 Draw, 2 Noises.
    void setTool (int tool);
    // Shows max(30, span) around the position (a third into the view).
    void showAround (double position, double span);
    void updateToolButtons();
    void clearSelection();
    void resized() override;

    double tempo = 120.0; // beats per minute, written by the owner

    // The big-editor members the panel switches.
    bool bigMode = false;
    juce::TextButton bigButtons[5]; // chevronL, plus, minus, fit, target
    juce::TextButton playButton, enlargeButton;
    int hoveredNote = -1;
    double dragOffset[2]{};
    int selectedNote = -1;
    double zoomStart = 0.0, zoomEnd = -1.0; // 0 and -1: the whole take
    bool zoomed = false;
    double playPosition = 0.0, pendingPosition = -1.0, scrollAnchor = 0.0;
    int displayPoints = 0; // points of the drawn take display; under two: nothing drawn yet
    bool deferredScroll = false;

    bool french = false;
    int module = 1, tool = 0;

private:
    TakeTuner& tuner;
    juce::AudioProcessorValueTreeState& tree;
};
} // namespace trobe::ui
