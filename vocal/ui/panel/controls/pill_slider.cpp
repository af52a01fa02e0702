/*
 * Draws a bar slider as a pill and lets one control serve both dragging and typing. A press on the
 * value text is held back in `armed` instead of going to the slider: enough movement turns it into
 * a normal drag, and a release without it opens the editor. The typed text goes to onTyped, which
 * the owner must set for typing to be offered; the pill doesn't set its own value from it. The
 * editor is then removed asynchronously.
 */
#include "vocal/ui/panel/controls/pill_slider.h"

#include "ui/fonts.h"
#include "ui/number_entry.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
PillSlider::PillSlider()
{
    setSliderStyle (juce::Slider::LinearBar);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

PillSlider::~PillSlider() = default;

juce::Rectangle<float> PillSlider::valueArea() const
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // In a 200 by 40 pill this runs from x = 104 to 196 and from y = 4 to 36.
    return { W * 0.5f + 4.0f, 4.0f, std::max (0.0f, std::max (0.0f, W - W * 0.5f) - 8.0f), std::max (0.0f, H - 8.0f) };
}

juce::Rectangle<int> PillSlider::editorBounds() const
{
    const auto a = valueArea();
    return { (int) std::lround (a.getX()), 4, (int) std::lround (a.getWidth()), (int) std::lround (a.getHeight()) };
}

juce::String PillSlider::shownValue()
{
    return valueText ? valueText() : getTextFromValue (getValue());
}

void PillSlider::mouseDown (const juce::MouseEvent& e)
{
    // Right clicks belong to the host-parameter menu.
    if (e.mods.isRightButtonDown()) return;
    const auto a = valueArea();
    // Without onTyped, or on the second press of a double click, the press goes straight to the
    // slider.
    if (onTyped && e.getNumberOfClicks() == 1 && e.position.x >= a.getX() && e.position.x < a.getRight()
        && e.position.y >= a.getY() && e.position.y < a.getBottom())
    {
        armed = true;
        return;
    }
    SnapSlider::mouseDown (e);
}

void PillSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (armed)
    {
        // The distance is rounded, so 3.5 px already counts as 4.
        if ((int) std::lround (e.position.getDistanceFrom (e.mouseDownPosition)) < 4) return;
        // Cleared here so that the release ends the drag and doesn't open the editor; SnapSlider
        // hasn't seen the press yet and gets it now.
        armed = false;
        // The drag starts where the button went down.
        SnapSlider::mouseDown (e.withNewPosition (e.mouseDownPosition));
    }
    if (isEnabled()) SnapSlider::mouseDrag (e);
}

void PillSlider::mouseUp (const juce::MouseEvent& e)
{
    if (!armed)
    {
        SnapSlider::mouseUp (e);
        return;
    }
    armed = false;
    openEditor();
}

void PillSlider::openEditor()
{
    editor = std::make_unique<juce::TextEditor>();
    editor->setFont (Fonts::bold (16.0f));
    editor->applyFontToAllText (Fonts::bold (16.0f));
    editor->setJustification (juce::Justification::centredRight);
    auto text = shownValue();
    // The input trim's "auto  +1.5 dB" opens as its number.
    if (const auto at = text.lastIndexOf ("auto"); at >= 0) text = text.substring (at + 4);
    editor->setText (text.trim(), false);
    AzertyNumberFilter::attachTo (editor.get());
    editor->setBounds (editorBounds());
    addAndMakeVisible (*editor);
    editor->selectAll();
    editor->onReturnKey = [this] { closeEditor (true); };
    editor->onEscapeKey = [this] { closeEditor (false); };
    // Clicking elsewhere keeps the typed text; Escape drops it.
    editor->onFocusLost = [this] { closeEditor (true); };
    if (isShowing()) editor->grabKeyboardFocus();
}

void PillSlider::closeEditor (bool commit)
{
    if (editor == nullptr) return;
    const auto text = editor->getText();
    // Never destroyed inside its own callbacks: after the current message.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<PillSlider> (this)]
        {
            // The pill may be deleted before this message runs, and the SafePointer is then null.
            if (auto* s = safe.getComponent())
            {
                // Moving the pointer out first leaves `editor` null while the TextEditor is
                // destroyed, so a focus loss raised by that returns early from closeEditor and
                // doesn't commit again.
                auto gone = std::move (s->editor);
                gone = nullptr;
                s->repaint();
            }
        });
    if (commit && onTyped) onTyped (text);
}

void PillSlider::resized()
{
    SnapSlider::resized();
    if (editor != nullptr) editor->setBounds (editorBounds());
}

void PillSlider::paint (juce::Graphics& g)
{
    const auto w = (float) std::max (0, getWidth() - 2), h = (float) std::max (0, getHeight() - 2);
    const juce::Rectangle<float> track (1.0f, 1.0f, w, h);
    const auto p = (float) valueToProportionOfLength (getValue());
    // The thumb's centre runs from 9 to w - 7, so the 12 px thumb stays 2 px inside the track at
    // both ends: with w = 200 it goes from 9 to 193.
    const auto x = p * (w - 16.0f) + 9.0f;

    g.setColour (palette (Colour::screen));
    g.fillRoundedRectangle (track, 9.0f);
    g.setColour (palette (Colour::accent).withAlpha ((juce::uint8) 0x29));
    if ((bool) getProperties().getWithDefault ("bipolar", false))
    {
        // The middle matches x at proportion 0.5 (both 101 when w = 200), so a centred bipolar
        // slider shows no bar.
        const auto m = w * 0.5f + 1.0f;
        g.fillRoundedRectangle ({ std::min (x, m), 4.0f, std::abs (x - m), std::max (0.0f, h - 6.0f) }, 3.0f);
        g.setColour (palette (Colour::softText).withAlpha ((juce::uint8) 0x59));
        g.fillRect (juce::Rectangle<float> (m - 0.5f, 6.0f, 1.0f, h - 10.0f));
    }
    else
        g.fillRoundedRectangle ({ std::min (1.0f, x) + 3.0f, 4.0f, std::max (0.0f, std::max (0.0f, x - 1.0f) - 6.0f),
                                  std::max (0.0f, h - 6.0f) },
                                6.0f);
    drawPlateBevel (g, track, 9.0f, true);

    const juce::Rectangle<float> thumb (x - 6.0f, 5.0f, 12.0f, h - 8.0f);
    const auto lit = isMouseOverOrDragging();
    paintMetalPlate (g, thumb, 3.0f, themed (lit ? 0xffffffff : 0xffeceae4), themed (0xff8f8d88), 0.0f);
    drawPlateBevel (g, thumb, 3.0f, false);

    g.setFont (Fonts::bold (16.0f));
    g.setColour (palette (Colour::softText));
    g.drawText (label, juce::Rectangle<float> (21.0f, 1.0f, std::max (0.0f, w + 1.0f - 21.0f), h),
                juce::Justification::centredLeft, true);
    g.setColour (palette (Colour::text));
    g.drawText (shownValue(), juce::Rectangle<float> (1.0f, 1.0f, std::max (0.0f, w - 20.0f), h),
                juce::Justification::centredRight, true);
}
} // namespace trobe::ui
