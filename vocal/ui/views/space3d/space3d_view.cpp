/*
 * Ties the page's buttons to the plug-in's parameters in both directions. A shape, rate, still or
 * binaural click writes through setPlain, then syncButtons reads the parameters back into the
 * lights, so the parameters hold the state and the buttons only mirror it. While the page is
 * visible a timer polls for changes made elsewhere and asks for new frames when something moves.
 */
#include "vocal/ui/views/space3d/space3d_view.h"

#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/space3d/space3d_texts.h"

#include <cmath>

namespace s3 = trobe::ui::space3d;

// The pad gets its reference to this view before the button members declared after it exist, so
// its constructor must not touch them.
Space3DView::Space3DView (VoixProcessor& p, std::vector<trobe::Txt> characterNames)
    : processor (p), names (std::move (characterNames)), pad (*this)
{
    addAndMakeVisible (pad);
    for (size_t i = 0; i < names.size(); ++i)
    {
        auto b = std::make_unique<juce::TextButton>();
        // The index is captured by value, since the loop variable is gone by the time of a click.
        // onCharacter is assigned from outside and may still be empty.
        b->onClick = [this, i]
        {
            if (onCharacter) onCharacter ((int)i);
            syncButtons();
        };
        addAndMakeVisible (*b);
        presetButtons.push_back (std::move (b));
    }
    for (int k = 0; k < 4; ++k)
    {
        shapeButtons[(size_t)k].onClick = [this, k]
        {
            setPlain ("s3_shape", (float)k);
            // Picking a shape while the voice is still would change nothing visible, so motion
            // rises to 0.5. An amount of 0.02 or more is kept.
            if (plain ("s3_motion") < 0.02f) setPlain ("s3_motion", 0.5f);
            syncButtons();
        };
        addAndMakeVisible (shapeButtons[(size_t)k]);
    }
    for (int k = 0; k < 5; ++k)
    {
        rateButtons[(size_t)k].onClick = [this, k]
        {
            setPlain ("s3_rate", (float)k);
            syncButtons();
        };
        addAndMakeVisible (rateButtons[(size_t)k]);
    }
    stillButton.onClick = [this]
    {
        setPlain ("s3_motion", 0.0f);
        syncButtons();
    };
    addAndMakeVisible (stillButton);
    binauralButton.onClick = [this]
    {
        // Flips the parameter's value, not the button's light, which may be one poll behind.
        setPlain ("s3_beat", plain ("s3_beat") > 0.5f ? 0.0f : 1.0f);
        syncButtons();
    };
    addAndMakeVisible (binauralButton);
    // Comes last because it fills the texts of all the buttons made above.
    setLanguage (false);
}

Space3DView::~Space3DView()
{
    // The callback uses the pad and buttons, which are destroyed before the Timer base class.
    stopTimer();
}

float Space3DView::plain (const char* id) const
{
    auto* v = processor.tree()->getRawParameterValue (id);
    // An unknown id reads as 0 instead of failing.
    return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
}

void Space3DView::setPlain (const char* id, float value)
{
    auto* param = processor.tree()->getParameter (id);
    if (param == nullptr || !std::isfinite (value)) return;
    // The round trip snaps the value to one the parameter's range allows: with a step of 1, 2.4
    // becomes 2. The comparison below then skips host notifications that would change nothing.
    const float norm = param->convertTo0to1 (param->convertFrom0to1 (param->convertTo0to1 (value)));
    if (std::abs (norm - param->getValue()) > 1e-6f) param->setValueNotifyingHost (norm);
}

void Space3DView::setLanguage (bool f)
{
    french = f;
    for (size_t i = 0; i < presetButtons.size(); ++i)
    {
        // Character names stay in English in both languages; only their tip is translated.
        presetButtons[i]->setButtonText (names[i].text (false));
        presetButtons[i]->setTooltip (s3::characterTip.text (f));
    }
    for (size_t k = 0; k < shapeButtons.size(); ++k)
    {
        shapeButtons[k].setButtonText (s3::shapes[k].caption.text (f));
        shapeButtons[k].setTooltip (s3::shapes[k].tip.text (f));
    }
    for (size_t k = 0; k < rateButtons.size(); ++k)
    {
        rateButtons[k].setButtonText (s3::rateCaptions[k]);
        rateButtons[k].setTooltip (s3::rateTip.text (f));
    }
    stillButton.setButtonText (s3::still.caption.text (f));
    stillButton.setTooltip (s3::still.tip.text (f));
    binauralButton.setButtonText (s3::binaural.caption.text (f));
    binauralButton.setTooltip (s3::binaural.tip.text (f));
    pad.setTooltip (s3::padTip.text (f));
    syncButtons();
}

void Space3DView::syncButtons()
{
    // With no callback, or none selected, -1 matches no index and no preset is lit.
    const int current = currentCharacter ? currentCharacter() : -1;
    for (size_t i = 0; i < presetButtons.size(); ++i)
        presetButtons[i]->setToggleState ((int)i == current, juce::dontSendNotification);
    // One helper derives the lights from the four values, so they cannot disagree. They are set
    // without notification because this is a display update, not a click.
    const auto L = s3::lightsFor (plain ("s3_motion"), plain ("s3_shape"), plain ("s3_rate"), plain ("s3_beat"));
    stillButton.setToggleState (L.still, juce::dontSendNotification);
    for (size_t k = 0; k < shapeButtons.size(); ++k)
        shapeButtons[k].setToggleState ((int)k == L.shape, juce::dontSendNotification);
    for (size_t k = 0; k < rateButtons.size(); ++k)
    {
        rateButtons[k].setToggleState ((int)k == L.rate, juce::dontSendNotification);
        rateButtons[k].setEnabled (L.ratesEnabled);
    }
    binauralButton.setToggleState (L.binaural, juce::dontSendNotification);
    pad.repaint();
}

void Space3DView::resized()
{
    const auto L = s3::layoutPage (getWidth(), getHeight(), (int)presetButtons.size());
    pad.setBounds (L.pad);
    for (size_t i = 0; i < presetButtons.size(); ++i)
        presetButtons[i]->setBounds (L.characters[i]);
    stillButton.setBounds (L.still);
    for (size_t k = 0; k < shapeButtons.size(); ++k)
        shapeButtons[k].setBounds (L.shapes[k]);
    for (size_t k = 0; k < rateButtons.size(); ++k)
        rateButtons[k].setBounds (L.rates[k]);
    binauralButton.setBounds (L.binaural);
    captionMotion = L.captionMotion;
    captionLength = L.captionLength;
    captionPhones = L.captionPhones;
}

void Space3DView::paint (juce::Graphics& g)
{
    g.setFont (trobe::ui::Fonts::bold (12.5f));
    g.setColour (trobe::ui::palette (trobe::ui::Colour::plateInk));
    const auto just = juce::Justification::centredLeft;
    trobe::ui::drawSpacedText (g, s3::captionMotion.text (french), captionMotion.toFloat(), just, 1.8f);
    trobe::ui::drawSpacedText (g, s3::captionLength.text (french), captionLength.toFloat(), just, 1.8f);
    trobe::ui::drawSpacedText (g, s3::captionPhones.text (french), captionPhones.toFloat(), just, 1.8f);
}

void Space3DView::visibilityChanged()
{
    if (isVisible())
    {
        // Nothing is polled while hidden, so the lights are brought up to date before the timer
        // starts.
        syncButtons();
        startTimer (33);
    }
    else
        stopTimer();
}

void Space3DView::timerCallback()
{
    // Folds the watched values into one number. The factor makes position count: starting from 0,
    // the values 1 then 0 give 1.37, but 0 then 1 give 1. A new parameter that affects the lights
    // or the pad must join this list.
    float s = currentCharacter ? (float)currentCharacter() : -1.0f;
    for (const char* id : {"s3_on", "role", "s3_az", "s3_el", "s3_dist", "s3_width", "s3_room", "s3_size", "s3_motion",
                           "s3_shape", "s3_rate", "s3_beat", "s3_beat_hz"})
        s = s * 1.37f + plain (id);
    if (std::abs (s - lastSignature) > 1e-6f)
    {
        lastSignature = s;
        syncButtons();
        return;
    }
    // With no parameter changed, frames are still needed for motion or the pulse, but only while
    // s3_on is set.
    if ((plain ("s3_motion") > 0.001f || plain ("s3_beat") > 0.5f) && plain ("s3_on") > 0.5f) repaint();
}
