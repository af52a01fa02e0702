#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace trobe
{
class ProcessorBase;
}

// Tavine's plug-in window: a content laid out at the design size 1000 x 780 and drawn scaled to
// the window. The zoom z is 0.8 times the design size per unit (800 x 624 at z = 1), kept in the
// state as "uiZoom" and read back, clamped to 0.7..1.8, when the next window opens. The host may
// not size the window by itself; the corner resizer and the editor's own actions can.
// Until the main panel exists the content is JUCE's generic parameter editor. Message thread.
class VoixEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 1000, designHeight = 780;
    static constexpr float minZoom = 0.7f, maxZoom = 1.8f;

    explicit VoixEditor (trobe::ProcessorBase& processor);
    ~VoixEditor() override;

    // z from a stored "uiZoom": 1 when missing or not a finite number, else clamped to 0.7..1.8.
    static float zoomFromState (const juce::var& stored);
    // Window size at zoom z: round(800 z) by round(624 z), halves away from zero.
    static juce::Rectangle<int> windowSize (float zoom);

    // Records (width, height) as the applied size and sets it as the editor's own change.
    void applySize (int width, int height);
    // Resize limits 0.56..1.44 times the design size at the design's aspect ratio.
    void updateLimits();

    float zoom() const noexcept { return z; }
    juce::Component& content() noexcept { return *panel; }

    // Editors of this plug-in open in the process.
    static int openCount() noexcept { return open.load (std::memory_order_relaxed); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    bool cornerDragged() const;

    trobe::ProcessorBase& proc;
    int appliedWidth = 0, appliedHeight = 0;
    bool resizing = false, initialised = false;
    float z = 1.0f;
    std::unique_ptr<juce::Component> panel;

    static std::atomic<int> open;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoixEditor)
};
