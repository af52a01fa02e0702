/*
 * Handles the pointer, the timer and the editor strip, and leaves values and geometry to the
 * model. Three pin indices steer it: selectedPin owns the strip's controls, hoverPin and bubblePin
 * follow the mouse, and dragPin is set from mouseDown to mouseUp. Choosing a pin rebuilds the
 * strip, because its attachments are bound to one pin's parameters. While the view is visible a 50
 * ms timer feeds the live levels, the hint fade and the reset button. Listening to a pin is state
 * in the processor, so it has to be ended when the view hides or goes away.
 */
#include "vocal/ui/views/eq/param_eq_view.h"

#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/eq/eq_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using trobe::eqview::paramEqTexts;

ParamEqView::ParamEqView (VoixProcessor& p) : processor (p), model (*p.tree())
{
    // This lies below the -84 dB gate in paintLive, so the first paint shows a flat spectrum.
    live.fill (-90.0f);
    resetButton.getProperties().set ("link", true);
    resetButton.onClick = [this] { resetClicked(); };
    addAndMakeVisible (resetButton);
    onButton.getProperties().set ("plate", true);
    addAndMakeVisible (onButton);
    // select creates the controls, and setLanguage then gives them their texts, so the order
    // matters.
    select (1);
    setLanguage (false);

    // A preview aid: opens one pin's bubble before the mouse ever enters the view.
    if (const char* env = std::getenv ("KAVRO_EQ_BUBBLE"); env != nullptr && *env != 0)
    {
        // Counted from 0. Text without leading digits parses as 0 and opens the first pin; a
        // number out of range opens none.
        const int pin = (int) std::strtol (env, nullptr, 10);
        bubblePin = pin >= 0 && pin < trobe::eqview::ParamEqModel::pinCount ? pin : -1;
    }
}

ParamEqView::~ParamEqView()
{
    stopTimer();
    // The processor holds the listened pin and would keep it after the view is gone.
    endAudition();
}

juce::String ParamEqView::paramId (int pin, const juce::String& suffix)
{
    return "pq" + juce::String (pin + 1) + suffix;
}

void ParamEqView::setLanguage (bool f)
{
    french = f;
    updateResetButton();
    updateBubbleTexts();
    setTooltip (paramEqTexts.viewTip.text (french));
    repaint();
}

void ParamEqView::select (int pin)
{
    using Model = trobe::eqview::ParamEqModel;
    auto& tree = *processor.tree();
    selectedPin = std::clamp (pin, 0, Model::pinCount - 1);

    // The old attachment goes before the new one is made. With both on the button, the new pin's
    // state would also be written to the old pin's parameter.
    onAttachment.reset();
    if (model.param (selectedPin, 4) != nullptr)
        onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            tree, Model::paramId (selectedPin, 4), onButton);

    shapeChoice = std::make_unique<trobe::ui::Choice> (tree, Model::paramId (selectedPin, 3));
    shapeChoice->comboBox().onChange = [this]
    {
        const int shape = model.pinShape (selectedPin);
        slopeBox.setVisible (shape == 3 || shape == 4);
        repaint();
    };
    addAndMakeVisible (*shapeChoice);

    // Released before the list is cleared and refilled, so that these changes cannot reach the
    // previous pin's slope.
    slopeAttachment.reset();
    slopeBox.clear (juce::dontSendNotification);
    if (auto* choice = dynamic_cast<trobe::ChoiceParameter*> (model.param (selectedPin, 5)))
    {
        // The items must be in place before the attachment is made, as it selects one at once. Ids
        // start at 1 because a combo box uses 0 for no selection.
        slopeBox.addItemList (choice->choices, 1);
        slopeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
            tree, Model::paramId (selectedPin, 5), slopeBox);
    }
    // Added without being shown; the slope applies to shapes 3 and 4 only, which the next lines
    // check.
    addChildComponent (slopeBox);
    const int shape = model.pinShape (selectedPin);
    slopeBox.setVisible (shape == 3 || shape == 4);

    for (int k = 0; k < 3; ++k)
    {
        auto& knob = knobs[(size_t) k];
        knob = std::make_unique<trobe::ui::Knob> (tree, Model::paramId (selectedPin, k));
        knob->slider().getProperties().set ("free", true);
        addAndMakeVisible (*knob);
    }
    // The controls made above have neither texts nor bounds yet, so both updates must follow them.
    updateBubbleTexts();
    layoutEditor();
    repaint();
}

void ParamEqView::updateBubbleTexts()
{
    if (shapeChoice == nullptr) return;
    const auto& t = paramEqTexts;
    onButton.setButtonText (trobe::eqview::pinNames[selectedPin].text (french));
    onButton.setTooltip (t.onTip.text (french));
    juce::StringArray shapes;
    // The order of these names is the parameter's index order; paintBubble and the shape menu rely
    // on it too.
    for (const auto& s : trobe::eqview::shapeNames)
        shapes.add (s.text (french));
    shapeChoice->setTexts (t.shapeCaption.text (french), t.shapeTip.text (french), shapes);
    slopeBox.setTooltip (t.slopeTip.text (french));
    const trobe::Txt* captions[3][2] = {{&t.freqCaption, &t.freqHelp}, {&t.gainCaption, &t.gainHelp},
                                        {&t.qCaption, &t.qHelp}};
    for (int k = 0; k < 3; ++k)
        if (knobs[(size_t) k] != nullptr)
            knobs[(size_t) k]->setTexts (captions[k][0]->text (french), captions[k][1]->text (french), french);
}

void ParamEqView::updateResetButton()
{
    // Asked first, because it may drop the undo, on which the caption, tooltip and visibility
    // depend.
    const bool undo = model.refreshUndo();
    const auto& t = paramEqTexts;
    const auto caption = (undo ? t.undoCaption : t.resetCaption).text (french);
    // This runs on every tick, so an unchanged caption is left alone.
    if (resetButton.getButtonText() != caption) resetButton.setButtonText (caption);
    resetButton.setTooltip ((undo ? t.undoTip : t.resetTip).text (french));
    resetButton.setVisible (undo || ! model.isAtDefaults());
}

void ParamEqView::resetClicked()
{
    model.resetClicked();
    updateResetButton();
    repaint();
}

void ParamEqView::layoutEditor()
{
    if (shapeChoice == nullptr) return;
    const int W = getWidth(), H = getHeight();
    const int strip = std::min (H, trobe::eqview::ParamEqModel::stripHeight);
    const int top = H - strip;
    const int inner = std::max (0, strip - 12);
    const int avail = std::max (0, W - 24);
    // At 800 by 500 avail is 776 and the left column gets 230; the strip starts at y 342 with an
    // inner height of 146.
    const int col = std::min ({230, avail / 3, avail});
    const int head = std::min (34, inner);

    onButton.setBounds (12, top + 10, std::max (0, std::min (col, 180)), std::max (0, head - 4));
    // Each row takes at most what is left. A strip 60 px high has inner 48: 34 for the head, 4 for
    // the gap, 10 for the shape box and nothing for the slope box.
    int rest = inner - head;
    const int gap = std::min (4, rest);
    rest -= gap;
    const int hc = std::min (62, rest);
    shapeChoice->setBounds (12, top + head + gap + 6, std::max (0, std::min (col, 200)), hc);
    rest -= hc;
    const int gap2 = std::min (6, rest);
    rest -= gap2;
    slopeBox.setBounds (12, top + head + gap + hc + gap2 + 6, std::max (0, std::min (col, 140)), std::min (28, rest));

    // Continuing the 800 px example, 776 - 230 - 10 leaves 536, so each knob is 178 wide and the
    // first starts at x 252.
    int right = avail - col;
    const int g = std::min (10, right);
    right -= g;
    const int each = right / 3;
    int x = col + 12 + g;
    for (auto& knob : knobs)
    {
        const int w = std::min (right, each);
        if (knob != nullptr) knob->setBounds (x, top + 6, w, inner);
        x += w;
        right -= w;
    }
}

void ParamEqView::resized()
{
    // The model needs the new size first, since plotArea on the next line is computed from it.
    model.setSize ((float) getWidth(), (float) getHeight());
    const auto plot = model.plotArea();
    resetButton.setBounds ((int) (40.0f + plot.getWidth()) - 170, 16, 162, 22);
    layoutEditor();
}

void ParamEqView::clickBubble (int part, int pin)
{
    // A click on the bubble's text column has part -1 and does nothing, not even select the pin.
    if (part < 0 || pin < 0) return;
    if (part == 0)
    {
        model.writePlain (pin, 4, model.pinOn (pin) ? 0.0f : 1.0f, true);
    }
    else if (part == 1)
    {
        juce::PopupMenu menu;
        const int shape = model.pinShape (pin);
        // Menu ids are the shape plus one, because 0 is the result of a dismissed menu.
        for (int i = 0; i < 6; ++i)
            menu.addItem (i + 1, trobe::eqview::shapeNames[i].text (french), true, i == shape);
        const auto area = localAreaToGlobal (model.bubbleArea (pin).toNearestInt());
        // The menu answers later, when the view may have been deleted. The pin is captured by
        // value because bubblePin can change meanwhile.
        juce::Component::SafePointer<ParamEqView> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (area),
                            [safe, pin] (int id)
                            {
                                if (safe != nullptr) safe->shapeChosen (pin, id);
                            });
    }
    else if (part == 2)
    {
        const int held = processor.eqAudition.load();
        // Listening to the same pin again switches it off; another pin takes over directly. The
        // processor is notified after the new value is stored.
        processor.eqAudition.exchange (held == pin ? -1 : pin);
        processor.markParamsDirty();
    }
    // For the shape menu this runs before a choice is made, so shapeChosen normally finds its pin
    // selected.
    if (pin != selectedPin) select (pin);
}

void ParamEqView::shapeChosen (int pin, int menuId)
{
    if (menuId < 1 || menuId > 6) return;
    const int shape = menuId - 1;
    model.writePlain (pin, 3, (float) shape, true);
    if (pin == selectedPin) slopeBox.setVisible (shape == 3 || shape == 4);
    repaint();
}

void ParamEqView::endAudition()
{
    if (processor.eqAudition.load() >= 0)
    {
        processor.eqAudition.exchange (-1);
        processor.markParamsDirty();
    }
}

void ParamEqView::moveMouse (juce::Point<float> p, double nowMs)
{
    // While the pointer is inside the bubble no pin is looked up, so a pin lying underneath cannot
    // take the bubble over.
    const bool inBubble = bubblePin >= 0 && model.bubbleArea (bubblePin).contains (p);
    int hovered = -1;
    if (! inBubble)
    {
        hovered = model.pinAt (p);
        bubblePin = hovered;
    }
    if (hovered != hoverPin)
    {
        hoverPin = hovered;
        repaint();
    }
    const bool onPart = inBubble && model.bubblePartAt (p, bubblePin) >= 0;
    setMouseCursor (hovered >= 0 || onPart ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (inBubble) repaint();
    // Movements of up to 5 px from the last noted point do not restart the wait for the hints.
    // Slow drift still adds up, as lastMouse stays put until the limit is passed.
    if (p.getDistanceFrom (lastMouse) > 5.0f)
    {
        lastMouse = p;
        lastMoveMs = nowMs;
    }
}

void ParamEqView::mouseMove (const juce::MouseEvent& e)
{
    moveMouse (e.position, juce::Time::getMillisecondCounterHiRes());
}

void ParamEqView::mouseExit (const juce::MouseEvent&)
{
    hoverPin = -1;
    // Zero means no movement noted, which tick takes as a reason not to show hints.
    lastMoveMs = 0.0;
    bubblePin = -1;
    repaint();
}

void ParamEqView::mouseDown (const juce::MouseEvent& e)
{
    // The bubble is drawn over the pins, so it also gets the click before them.
    if (bubblePin >= 0 && model.bubbleArea (bubblePin).contains (e.position))
    {
        dragPin = -1;
        clickBubble (model.bubblePartAt (e.position, bubblePin), bubblePin);
        repaint();
        return;
    }
    dragPin = model.pinAt (e.position);
    if (dragPin < 0) return;
    if (dragPin != selectedPin) select (dragPin);
    // Both gestures open whatever the shape, although a drag writes gain only for shapes 0 to 2.
    // mouseUp closes the same two, so they stay paired if the shape changes in between.
    for (int field : {0, 1})
        if (auto* p = model.param (dragPin, field)) p->beginChangeGesture();
}

void ParamEqView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragPin < 0) return;
    bubblePin = dragPin;
    const auto plot = model.plotArea();
    // A plot of no size has no mapping: the pin stays where it is.
    if (plot.getWidth() > 0.0f && plot.getHeight() > 0.0f)
    {
        model.writePlain (dragPin, 0, (float) model.xToFreq (e.position.x), false);
        if (model.pinShape (dragPin) <= 2) model.writePlain (dragPin, 1, model.yToGain (e.position.y), false);
    }
    repaint();
}

void ParamEqView::mouseUp (const juce::MouseEvent&)
{
    if (dragPin < 0) return;
    for (int field : {0, 1})
        if (auto* p = model.param (dragPin, field)) p->endChangeGesture();
    // Cleared last, as the loop above still needs it to find the parameters.
    dragPin = -1;
    repaint();
}

void ParamEqView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (bubblePin >= 0 && model.bubbleArea (bubblePin).contains (e.position)) return;
    const int pin = model.pinAt (e.position);
    if (pin < 0) return;
    model.writePlain (pin, 1, 0.0f, true);
    repaint();
}

void ParamEqView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int pin = dragPin >= 0 ? dragPin : model.pinAt (e.position);
    if (pin < 0) return;
    // The step is a ratio: a deltaY of 0.25 turns Q 1.0 into 1.25 and -0.25 turns it into 0.8, so
    // equal turns up and down cancel out.
    const float q = model.paramValue (pin, 2) * std::pow (1.25f, 4.0f * wheel.deltaY);
    model.writePlain (pin, 2, std::clamp (q, 0.1f, 18.0f), true);
    repaint();
}

void ParamEqView::visibilityChanged()
{
    if (isVisible())
    {
        startTimer (50);
    }
    else
    {
        stopTimer();
        // No timer or bubble is left to show or stop the listening once the view is hidden.
        endAudition();
    }
}

void ParamEqView::timerCallback()
{
    std::array<float, bands> powers {};
    const auto& learner = processor.leadEqLearner();
    for (int k = 0; k < bands; ++k)
        powers[(size_t) k] = learner.publishedPower (k);
    // With false, a pointer over a child such as a knob does not count as over the view, so no
    // hints appear then.
    tick (powers.data(), juce::Time::getMillisecondCounterHiRes(), isMouseOver (false));
}

void ParamEqView::tick (const float* bandPowers, double nowMs, bool mouseOverView)
{
    // Polled here so that parameter changes made outside the view, such as host automation, also
    // update the button.
    updateResetButton();
    const bool still = lastMoveMs > 0.0 && mouseOverView && hoverPin < 0 && bubblePin < 0 && dragPin < 0
                       && model.plotArea().contains (lastMouse) && nowMs - lastMoveMs > 1000.0;
    // Each tick covers 30 % of the remaining way: 0.3, 0.51, 0.66 when fading in. Fading out from
    // 1, it falls below paint's 0.01 limit after 13 ticks.
    hintAlpha += ((still ? 1.0f : 0.0f) - hintAlpha) * 0.3f;
    for (int k = 0; k < bands; ++k)
    {
        const float power = bandPowers[k];
        // Silence and non-finite powers both read -120 dB. A NaN let through would stay in the
        // smoothed level for good, since each new value is built on the last.
        const float d = 10.0f * std::log10 (std::isfinite (power) ? std::max (power, 1e-12f) : 1e-12f);
        auto& v = live[(size_t) k];
        // Rises are taken at once and falls cover a quarter of the distance: from -20 towards -60
        // the level goes to -30, then -37.5.
        v = d > v ? d : v + (d - v) * 0.25f;
    }
    repaint();
}
