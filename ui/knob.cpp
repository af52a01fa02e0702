/*
 * Ties a rotary slider and an editable text line to one host parameter, with the knob on top, a
 * caption strip under it and the value at the bottom. Dragging reaches the parameter through the
 * slider attachment, and the slider's value change then rewrites the text line. Typed text goes
 * through parseParamText to the host and comes back to the slider by the same attachment. If the
 * tree has no parameter of that name, the slider stays unattached and typed text changes nothing
 * in the host.
 */
#include "ui/knob.h"

#include "ui/fonts.h"
#include "ui/number_entry.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <algorithm>

namespace trobe::ui
{
Knob::Knob (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId, const juce::String& iconName)
    : id (paramId), icon (iconName)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The sweep runs clockwise from 225 to 495 degrees, counted from the top, which is 270 degrees
    // with the gap at the bottom.
    knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    knob.setMouseDragSensitivity (220);
    addAndMakeVisible (knob);

    param = tree.getParameter (paramId);
    if (param != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, paramId, knob);
    knob.getProperties().set ("param", paramId);

    if (param != nullptr)
    {
        const auto& range = param->getNormalisableRange();
        const auto def = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, param->getDefaultValue())));
        // This has to follow the attachment, which installs a double-click value of its own. Alt
        // with a single click resets the knob too.
        knob.setDoubleClickReturnValue (true, (double) def, juce::ModifierKeys::altModifier);
    }
    knob.onValueChange = [this] { refreshValueText(); };

    value.setJustificationType (juce::Justification::centred);
    value.setFont (Fonts::bold (17.0f));
    value.setColour (juce::Label::textColourId, palette (Colour::plateInk));
    // One click opens the editor, and losing focus keeps the typed text instead of dropping it.
    value.setEditable (true, true, false);
    value.setMouseCursor (juce::MouseCursor::IBeamCursor);
    value.onEditorShow = [this]
    {
        if (auto* editor = value.getCurrentTextEditor())
        {
            editor->applyFontToAllText (Fonts::regular (16.5f));
            editor->setJustification (juce::Justification::centred);
            AzertyNumberFilter::attachTo (editor);
            editor->selectAll();
        }
    };
    value.onTextChange = [this] { commitTypedText(); };
    addAndMakeVisible (value);
    // The attachment set the slider before onValueChange was assigned, so the first text has to be
    // written here.
    if (param != nullptr)
        value.setText (param->getCurrentValueAsText(), juce::dontSendNotification);

    setInterceptsMouseClicks (false, true);
}

Knob::~Knob()
{
    attachment = nullptr; // the slider no longer writes to the parameter
}

void Knob::setTexts (const juce::String& caption, const juce::String& help, bool french)
{
    captionText = caption;
    knob.setTooltip (help);
    value.setTooltip (french ? juce::String::fromUTF8 ("Clique pour taper une valeur · double-clic sur le potard = valeur par défaut")
                             : juce::String::fromUTF8 ("Click to type a value · double-click the knob = default value"));
    repaint();
}

void Knob::refreshValueText()
{
    if (! value.isBeingEdited() && param != nullptr)
        value.setText (param->getCurrentValueAsText(), juce::dontSendNotification);
    repaint();
}

void Knob::commitTypedText()
{
    if (param != nullptr)
    {
        // A negative result means the text could not be used: the parameter is left alone and the
        // refresh below puts its current text back. Otherwise v is the normalised value, sent
        // inside a gesture so that the host records it as one edit.
        const auto v = parseParamText (*param, value.getText());
        if (v >= 0.0f)
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (v);
            param->endChangeGesture();
        }
    }
    refreshValueText();
}

void Knob::resized()
{
    // At 160 x 220 the lower 52 px hold the texts: the caption from y = 168 and the value line at
    // (25, 192), 110 x 28. The knob is 140 px square at (10, 26). captionStrip repeats the 52 and
    // 24 and has to change with them.
    const auto w = getWidth(), h = getHeight();
    const auto lw = std::min (w, 110), b = std::min (h, 52), a = h - b, c = std::min (b, 24);
    value.setBounds ((w - lw) / 2, a + c, lw, b - c);
    const auto k = std::min ({ a, w, 140 });
    knob.setBounds (w / 2 - k / 2, a - 2 * (k / 2) - 2, k, k);
}

juce::Rectangle<int> Knob::captionStrip() const
{
    const auto b = std::min (getHeight(), 52);
    return { 0, getHeight() - b, getWidth(), std::min (b, 24) };
}

Knob::CaptionFit Knob::fitCaption (const juce::String& text, float stripWidth)
{
    // Each step takes 0.5 off the height and 0.2 off the spacing, so the spacing is used up after
    // about seven steps, at height 12. Height 10 is returned without being measured, which is why
    // paint checks the width again.
    float s = 1.4f, f = 15.5f;
    const auto n = (float) text.length();
    while (f > 10.0f)
    {
        if (n * s + Fonts::bold (f).getStringWidthFloat (text) > stripWidth - 4.0f)
        {
            s = std::max (s - 0.2f, 0.0f);
            f -= 0.5f;
        }
        else
            break;
    }
    return { f, s };
}

void Knob::paint (juce::Graphics& g)
{
    // After a theme change the value line takes the new ink with the next repaint.
    if (const auto ink = palette (Colour::plateInk); value.findColour (juce::Label::textColourId) != ink)
        value.setColour (juce::Label::textColourId, ink);
    if (captionText.isEmpty())
        return;
    const auto strip = captionStrip().toFloat();
    const auto text = upperFr (captionText);
    const auto fit = fitCaption (text, strip.getWidth());
    auto font = Fonts::bold (fit.height);
    auto spacing = fit.spacing;
    // A caption still wider than a narrow knob (the smallest size reached) is narrowed to fit
    // rather than cut by the knob's edge.
    const auto avail = strip.getWidth() - 2.0f;
    if (spacedTextWidth (font, text, spacing) > avail && avail > 0.0f)
    {
        spacing = 0.0f;
        const auto w = spacedTextWidth (font, text, 0.0f);
        // With 58 px available and a text 80 px wide the scale is about 0.71; the 0.98 leaves a
        // little slack. Below the 0.4 floor the text is not narrowed further.
        if (w > avail)
            font = font.withHorizontalScale (std::max (0.4f, avail / w * 0.98f));
    }
    g.setFont (font);
    g.setColour (palette (Colour::plateInk));
    drawSpacedText (g, text, strip, juce::Justification::centred, spacing);
}
} // namespace trobe::ui
