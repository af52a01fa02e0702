/*
 * Runs the reverb or delay page: preset buttons, layout, tooltips and the mouse and keyboard ways
 * of changing a reverb handle. resized() stores the card rectangle, and currentModel() combines it
 * with the live parameters into a fresh FxModel whenever geometry is needed, so positions follow
 * automation without any cache. A drag spans three calls: mouseDown() opens the host gesture,
 * mouseDrag() sends values and mouseUp() closes it, while typed, wheel and double-click changes go
 * through setHandleValue(), which wraps its own gesture. While the page is visible a timer looks
 * for outside changes. The delay page ignores the handles and uses only the buttons.
 */
#include "vocal/ui/views/fx/fx_view.h"

#include "ui/number_entry.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/characters/module_characters.h"
#include "vocal/ui/views/fx/fx_texts.h"

#include <algorithm>
#include <cmath>

using namespace trobe::fxview;

FxView::FxView (VoixProcessor& p, int moduleIndex, bool delayPage) : processor (p), module (moduleIndex), isDelay (delayPage)
{
    const auto& catalogue = trobe::ui::moduleCharacters (module);
    for (size_t i = 0; i < catalogue.characters.size(); ++i)
    {
        auto button = std::make_unique<juce::TextButton>();
        button->onClick = [this, i]
        {
            if (onCharacter) onCharacter ((int) i);
            // The lit button follows what currentCharacter reports after the change, not the click
            // itself.
            syncPresetButtons();
        };
        addAndMakeVisible (*button);
        presetButtons.push_back (std::move (button));
    }
    setLanguage (false);
}

FxView::~FxView()
{
    stopTimer();
}

void FxView::setLanguage (bool f)
{
    french = f;
    const auto& catalogue = trobe::ui::moduleCharacters (module);
    for (size_t i = 0; i < presetButtons.size(); ++i)
    {
        // The character names stay in English in both languages; only the tooltip changes.
        presetButtons[i]->setButtonText (catalogue.characters[i].name.text (false));
        presetButtons[i]->setTooltip (fxTexts.presetTip.text (french));
    }
    repaint();
}

// Without a callback, or when it reports -1, no index matches and all the buttons go dark.
// Notifications stay off because a notifying toggle would run onClick and apply the character
// again.
void FxView::syncPresetButtons()
{
    const int idx = currentCharacter ? currentCharacter() : -1;
    for (size_t i = 0; i < presetButtons.size(); ++i)
        presetButtons[i]->setToggleState ((int) i == idx, juce::dontSendNotification);
    repaint();
}

// Returns null for numbers outside the table, including the -1 that means no handle, so callers
// can pass a hit result straight in and test the pointer.
juce::RangedAudioParameter* FxView::handleParam (int handle) const
{
    if (handle < 0 || handle >= handleCount) return nullptr;
    return processor.tree()->getParameter (handles[handle].paramId);
}

juce::String FxView::handleName (int handle) const
{
    return handle >= 0 && handle < handleCount ? handles[handle].name.text (french) : juce::String();
}

trobe::fxview::FxModel FxView::currentModel() const
{
    FxModel m;
    m.card = {cardX, cardY, cardW, cardH};
    m.advanced = expanded;
    m.isDelay = isDelay;
    m.shape = reverbShape (*processor.tree(), processor.getSampleRate());
    return m;
}

// Makes one complete change, with its own begin and end of gesture, from a normalised value. Drags
// use dragValue() instead, because mouseDown() has already opened their gesture.
void FxView::setHandleValue (int handle, float normalised)
{
    auto* p = handleParam (handle);
    if (p == nullptr) return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (std::clamp (normalised, 0.0f, 1.0f));
    p->endChangeGesture();
}

void FxView::dragValue (int handle, double plain)
{
    auto* p = handleParam (handle);
    if (p == nullptr) return;
    const auto& r = p->getNormalisableRange();
    float v = r.convertTo0to1 (r.snapToLegalValue ((float) plain));
    // Makes the default easy to find again by pulling in values within 0.025 of it: with a default
    // of 0.40, 0.42 becomes 0.40 while 0.43 stays.
    if (std::abs (v - p->getDefaultValue()) <= 0.025f) v = p->getDefaultValue();
    // The host hears nothing when snapping leaves the value where it was, which is common during
    // slow drags.
    if (std::abs (v - p->getValue()) > 1e-6f) p->setValueNotifyingHost (v);
}

// Both length handles show the decay time at 1.5 kHz computed from the whole shape, which can
// differ from the rev_time setting itself. applyTypedValue() does the reverse conversion, so the
// number shown can be typed back.
juce::String FxView::valueText (int handle) const
{
    if (handle == 0 || handle == 9)
        return juce::String (currentModel().shape.decayTime (1500.0), 2) + " s";
    if (const auto* p = handleParam (handle)) return p->getCurrentValueAsText().trim();
    return {};
}

void FxView::typeValue (int handle)
{
    auto* p = handleParam (handle);
    if (p == nullptr) return;
    const bool lengthMode = handle == 0 || handle == 9;
    const auto lo = p->getText (0.0f, 32).trim(), hi = p->getText (1.0f, 32).trim();
    const auto message = lengthMode ? fxTexts.typeLength.text (french)
                                    : fxTexts.typeValue.text (french) + lo + juce::String::fromUTF8 (" … ") + hi + ")";
    auto* window = new juce::AlertWindow (handleName (handle), message, juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel (&getLookAndFeel());
    window->addTextEditor ("v", valueText (handle));
    // The false leaves ownership with the shared filter; the editor must not delete it.
    if (auto* editor = window->getTextEditor ("v")) editor->setInputFilter (&trobe::ui::AzertyNumberFilter::shared(), false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton (fxTexts.cancel.text (french), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The dialog is asynchronous, so the view may be gone by the time it is answered; the safe
    // pointer then turns null and the answer is dropped.
    juce::Component::SafePointer<FxView> safe (this);
    // The last argument makes JUCE delete the window once it is dismissed, after the callback has
    // read its text. That is why the plain window pointer can be used inside the callback.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, handle, window] (int result)
                                 {
                                     if (result == 1 && safe != nullptr)
                                         safe->applyTypedValue (handle, window->getTextEditorContents ("v"));
                                 }),
                             true);
}

void FxView::applyTypedValue (int handle, const juce::String& text)
{
    auto* p = handleParam (handle);
    if (p == nullptr) return;
    float v = trobe::ui::parseParamText (*p, text);
    // A negative result marks text that gives no usable value, and the parameter stays as it is.
    if (v < 0.0f) return;
    if (handle == 0 || handle == 9)
    {
        // The typed number is the length heard at 1.5 kHz, not the decay setting.
        const auto& r = p->getNormalisableRange();
        const double heard = r.snapToLegalValue (r.convertFrom0to1 (v));
        auto shape = currentModel().shape;
        // Searches for the setting whose 1.5 kHz decay equals the typed length. Typing 2 looks for
        // the time that makes decayTime (1500.0) return 2 s, with the other shape fields held at
        // their current values.
        const double time = solveMonotone (heard, 0.3, 6.0,
                                           [&shape] (double t)
                                           {
                                               auto m = shape;
                                               m.time = (float) t;
                                               return m.decayTime (1500.0);
                                           });
        v = r.convertTo0to1 (r.snapToLegalValue ((float) time));
    }
    setHandleValue (handle, v);
    repaint();
}

// Folds the character index, tempo and parameter values into one number that the timer can compare
// cheaply. Multiplying by 1.37 before each addition makes order count: from 0, the values 1 then 2
// give 3.37, but 2 then 1 give 3.74.
float FxView::signature() const
{
    double s = (currentCharacter ? currentCharacter() : -1) + processor.transport.publishedTempo.load();
    const auto add = [this, &s] (const juce::String& id) { s = s * 1.37 + processor.paramValue (id); };
    for (const auto* id : trobe::ui::moduleCharacters (module).paramIds)
        add (id);
    if (! isDelay)
        for (const auto* id : {"rev_on", "rev_soft", "natural"})
            add (id);
    return (float) s;
}

void FxView::timerCallback()
{
    const float s = signature();
    if (std::abs (s - lastSignature) > 1e-6f)
    {
        lastSignature = s;
        // Refreshes the buttons and also repaints the page, so automation and host changes show up
        // here.
        syncPresetButtons();
    }
}

void FxView::visibilityChanged()
{
    if (isVisible())
    {
        // Catches up at once with changes made while hidden, since the timer runs only while the
        // page is visible.
        syncPresetButtons();
        startTimer (125);
    }
    else
    {
        stopTimer();
    }
}

// Stacks the preset rows from the top and gives the card what is left. More than six buttons go
// into two rows, the first taking the extra one: seven split into 4 and 3. With four buttons in a
// 300 px high normal view, the row takes 38 px and the gaps 5 and 3, so the card starts at 46 and
// is 254 px high.
void FxView::resized()
{
    const int width = getWidth(), height = getHeight();
    const auto inner = expanded ? juce::Rectangle<int> (12, 8, std::max (width - 24, 0), std::max (height - 16, 0))
                                : juce::Rectangle<int> (0, 0, width, height);
    const int n = (int) presetButtons.size();
    const int perRow = n > 6 ? (n + 1) / 2 : n;
    const int rows = n > 6 ? 2 : (n > 0 ? 1 : 0);
    const int rowHeight = n > 6 ? 32 : 38;
    int y = inner.getY(), remaining = inner.getHeight(), index = 0;
    // Removes the gaps between buttons before dividing: four buttons in 400 px get (400 - 24 + 6)
    // / 4 = 95 px each.
    const int each = (inner.getWidth() - 6 * perRow + 6) / std::max (perRow, 1);
    for (int r = 0; r < rows; ++r)
    {
        // Each height and gap is capped by the space remaining, so a very short view shrinks parts
        // to zero instead of giving negative sizes.
        const int h = std::min (remaining, rowHeight);
        int x = inner.getX();
        for (int j = 0; j < perRow && index < n; ++j, ++index)
        {
            const int w = std::max (0, std::min (each, inner.getRight() - x));
            presetButtons[(size_t) index]->setBounds (x, y, w, h);
            x += each + 6;
        }
        y += h;
        remaining -= h;
        const int gap = std::min (5, remaining);
        y += gap;
        remaining -= gap;
    }
    const int lower = std::min (3, remaining);
    cardX = (float) inner.getX();
    cardY = (float) (y + lower);
    cardW = (float) inner.getWidth();
    cardH = (float) (remaining - lower);
}

juce::String FxView::getTooltip()
{
    return tooltipAt (getMouseXYRelative().toFloat());
}

juce::String FxView::tooltipAt (juce::Point<float> p) const
{
    if (isDelay) return {};
    const auto m = currentModel();
    if (m.toggleArea().contains (p)) return (expanded ? fxTexts.toggleClose : fxTexts.toggleOpen).text (french);
    if (m.lengthBoxArea().contains (p)) return fxTexts.lengthBox.text (french);
    if (expanded)
        for (int c = 0; c < 7; ++c)
            if (m.chipArea (c).contains (p)) return fxTexts.chip.text (french);
    // The dragged handle comes first, because the pointer can be far from it during a drag.
    const int h = dragHandle >= 0 ? dragHandle : hoverHandle;
    if (h >= 0) return handles[h].tip.text (french);
    return fxTexts.graph.text (french);
}

void FxView::mouseMove (const juce::MouseEvent& e)
{
    if (isDelay) return;
    const auto m = currentModel();
    const int h = m.hitHandle (e.position);
    if (h != hoverHandle)
    {
        hoverHandle = h;
        if (h >= 0)
            getProperties().set ("param", handles[h].paramId);
        else
            getProperties().remove ("param");
        repaint();
    }
    bool pointing = m.toggleArea().contains (e.position) || m.lengthBoxArea().contains (e.position);
    for (int c = 0; c < 7 && expanded; ++c)
        pointing = pointing || m.chipArea (c).contains (e.position);
    if (h >= 0)
        setMouseCursor (handles[h].movesVertically ? juce::MouseCursor::UpDownResizeCursor
                                                   : juce::MouseCursor::LeftRightResizeCursor);
    else
        setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void FxView::mouseExit (const juce::MouseEvent&)
{
    // Leaving the view in mid-drag keeps the handle active until the button is released.
    if (isDelay || dragHandle >= 0 || hoverHandle < 0) return;
    hoverHandle = -1;
    getProperties().remove ("param");
    repaint();
}

void FxView::mouseDown (const juce::MouseEvent& e)
{
    if (isDelay) return;
    dragHandle = -1;
    if (e.mods.isRightButtonDown()) return; // the host's parameter menu
    const auto m = currentModel();
    const int hit = m.hitHandle (e.position);
    if (m.toggleArea().contains (e.position))
    {
        expanded = ! expanded;
        // The hovered number may belong to the advanced panel, which the normal view does not
        // have.
        hoverHandle = -1;
        // The card's margins depend on the expanded flag, so its rectangle must be rebuilt before
        // the next paint or hit test.
        resized();
        if (onRelayout) onRelayout();
        repaint();
        return;
    }
    // A handle lying over the length box wins, so that it can still be dragged.
    if (m.lengthBoxArea().contains (e.position) && hit < 0)
    {
        typeValue (0);
        return;
    }
    if (expanded)
        for (int c = 0; c < 7; ++c)
            if (m.chipArea (c).contains (e.position))
            {
                typeValue (chipHandles[c]);
                return;
            }
    // The second press of a double click starts no drag; mouseDoubleClick() resets the value with
    // a gesture of its own.
    if (e.getNumberOfClicks() > 1) return;
    if (hit >= 0)
    {
        dragHandle = hit;
        if (auto* p = handleParam (hit)) p->beginChangeGesture();
        repaint();
    }
}

void FxView::mouseDrag (const juce::MouseEvent& e)
{
    if (isDelay || dragHandle < 0) return;
    // Rebuilding the model for each move solves against the shape as the previous move left it.
    dragValue (dragHandle, currentModel().realFor (dragHandle, e.position));
    repaint();
}

void FxView::mouseUp (const juce::MouseEvent& e)
{
    if (isDelay || dragHandle < 0) return;
    if (auto* p = handleParam (dragHandle)) p->endChangeGesture();
    dragHandle = -1;
    // Snapping and range limits can leave the handle away from the pointer, so the hover is worked
    // out again.
    hoverHandle = currentModel().hitHandle (e.position);
    repaint();
}

void FxView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isDelay) return;
    const int h = currentModel().hitHandle (e.position);
    if (h < 0) return;
    if (auto* p = handleParam (h)) setHandleValue (h, p->getDefaultValue());
    repaint();
}

void FxView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int h = isDelay ? -1 : dragHandle >= 0 ? dragHandle : currentModel().hitHandle (e.position);
    auto* p = handleParam (h);
    if (p == nullptr)
    {
        // With no handle under the pointer, the base class gets the event and can pass it to a
        // parent that scrolls.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    const float s = wheel.isReversed ? -1.0f : 1.0f;
    // The low cut runs the other way, because a higher value leaves fewer lows. A deltaY of 0.5
    // moves most handles from 0.40 to 0.43, but handles 2 and 7 from 0.40 to 0.37.
    const float r = (h == 2 || h == 7) ? -1.0f : 1.0f;
    setHandleValue (h, std::clamp (p->getValue() + s * r * 0.06f * wheel.deltaY, 0.0f, 1.0f));
    repaint();
}
