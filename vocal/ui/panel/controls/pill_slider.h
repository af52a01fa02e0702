#pragma once

#include "ui/snap_slider.h"

#include <functional>
#include <memory>

namespace trobe::ui
{
// The flat pill of the panel's bottom row: caption left, value right, a bar and a small metal
// thumb. A single click on the value text opens an inline editor for a typed value; a drag of
// 4 px or more moves the slider as usual. The owner binds the parameter and sets the caption,
// the value text, the receiver of typed text and the "bipolar" property. Message thread.
class PillSlider : public SnapSlider
{
public:
    PillSlider();
    ~PillSlider() override;

    juce::String label;
    std::function<juce::String()> valueText;
    std::function<void (const juce::String&)> onTyped;

    // The right half of the pill inset by 4 (floats, as hit tests use it).
    juce::Rectangle<float> valueArea() const;
    juce::String shownValue();
    juce::TextEditor* inlineEditor() const noexcept { return editor.get(); }
    bool isArmed() const noexcept { return armed; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Ends typing: commit hands the text to onTyped. The editor goes after the current message.
    void closeEditor (bool commit);

private:
    void openEditor();
    juce::Rectangle<int> editorBounds() const;

    std::unique_ptr<juce::TextEditor> editor;
    bool armed = false;
};
} // namespace trobe::ui
