/*
 * Connects the stage page to the processor: parameters, tuner data and section levels are read on
 * demand, and the preset buttons write parameters back. Scene and stage values are not cached, so
 * each paint and status line works from the current source. While the page is visible a timer
 * repaints it and updates the buttons after a parameter change, wherever that change came from.
 * resized() has to run before paint() has any room to draw in, since it fills listArea.
 */
#include "vocal/ui/views/choir/choir_stage_view.h"

#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/choir/choir_stage_texts.h"

#include <cmath>

namespace cs = trobe::ui::cstage;

ChoirStageView::ChoirStageView (VoixProcessor& p) : processor (p), pad (*this)
{
    addAndMakeVisible (pad);
    for (size_t i = 0; i < presetButtons.size(); ++i)
    {
        presetButtons[i].onClick = [this, i]
        {
            const auto& preset = cs::presets[i];
            setParam ("cs_width", preset.width);
            setParam ("cs_depth", preset.depth);
            setParam ("cs_height", preset.height);
            setParam ("cs_balance", preset.balance);
            setParam ("s3_on", 1.0f);
            // Updates the buttons at once instead of waiting for the next timer tick.
            refreshPresets();
            repaint();
        };
        addAndMakeVisible (presetButtons[i]);
    }
    demo = juce::SystemStats::getEnvironmentVariable ("KAVRO_CHOIR_DEMO", {}) == "1";
    // Gives the buttons and the pad their first texts, in English until setLanguage is called
    // again.
    setLanguage (false);
}

ChoirStageView::~ChoirStageView()
{
    stopTimer();
}

float ChoirStageView::plain (const char* id) const
{
    auto* v = processor.tree()->getRawParameterValue (id);
    // An unknown id reads as 0, so a missing s3_on counts as off.
    return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
}

void ChoirStageView::setLanguage (bool f)
{
    french = f;
    for (size_t i = 0; i < presetButtons.size(); ++i)
    {
        presetButtons[i].setButtonText (cs::presets[i].name.text (f));
        presetButtons[i].setTooltip (cs::presets[i].tip.text (f));
    }
    pad.setTooltip (cs::padTip.text (f));
    repaint();
}

void ChoirStageView::setParam (const char* id, float value)
{
    auto* param = processor.tree()->getParameter (id);
    if (param == nullptr) return;
    const float norm = param->convertTo0to1 (value);
    // An unchanged value is not sent, so pressing the same preset twice gives the host nothing new
    // to record. A real change is enclosed in a gesture so that the host sees it as one edit.
    if (std::abs (norm - param->getValue()) <= 1e-6f) return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (norm);
    param->endChangeGesture();
}

void ChoirStageView::refreshPresets()
{
    const float w = plain ("cs_width"), d = plain ("cs_depth"), h = plain ("cs_height"), b = plain ("cs_balance");
    // The buttons are set silently; with a notification, the state change would run onClick and
    // write parameters from a mere refresh.
    for (size_t i = 0; i < presetButtons.size(); ++i)
        presetButtons[i].setToggleState (cs::presetMatches ((int)i, w, d, h, b), juce::dontSendNotification);
}

std::optional<cs::Info> ChoirStageView::scene() const
{
    if (const auto* tuner = processor.takeTuner())
        if (const auto published = tuner->choirScene()) return cs::sanitised (*published);
    if (demo) return cs::demoScene();
    return std::nullopt;
}

float ChoirStageView::lampLevel (int k) const
{
    return cs::lampLevel (demo, processor.stageSectionPeak (k), k);
}

float ChoirStageView::gainDb (int k) const
{
    if (demo) return cs::demoGainDb (k);
    const float db = processor.stageSectionGainDb (k);
    return std::isfinite (db) ? db : 0.0f;
}

juce::String ChoirStageView::statusText (const cs::Info* s) const
{
    const auto* tuner = processor.takeTuner();
    cs::StatusInputs in;
    // Without a tuner, -1 makes the status line skip the percentage.
    in.progress = tuner != nullptr ? tuner->sceneProgress.load (std::memory_order_relaxed) : -1.0f;
    in.scene = s;
    in.placementOn = plain ("s3_on") >= 0.5f;
    in.hasView = tuner != nullptr && tuner->view() != nullptr;
    return cs::statusText (in, french);
}

juce::Colour ChoirStageView::sectionColour (int c) const
{
    return trobe::ui::themed (cs::sectionLooks[(size_t)std::clamp (c, 0, 3)].colour);
}

void ChoirStageView::resized()
{
    const auto L = cs::layoutPage (getWidth(), getHeight());
    pad.setBounds (L.pad);
    rightArea = L.rightArea;
    listArea = L.listArea;
    for (size_t i = 0; i < presetButtons.size(); ++i)
        presetButtons[i].setBounds (L.presets[i]);
}

void ChoirStageView::visibilityChanged()
{
    if (isVisible())
    {
        // Parameters may have changed while the timer was stopped, so the buttons are corrected
        // before the first tick.
        refreshPresets();
        startTimer (66);
    }
    else
        stopTimer();
}

void ChoirStageView::timerCallback()
{
    // Folds the five values into one number; the unequal weights make an exchange of, say, width
    // and depth visible. Concert with placement on gives 2.325 + 2.12 + 3.85 + 7.91 + 1 = 17.205.
    // The initial signature of -1e9 forces a refresh on the first tick.
    const float s = plain ("cs_width") * 3.1f + plain ("cs_depth") * 5.3f + plain ("cs_height") * 7.7f +
                    plain ("cs_balance") * 11.3f + plain ("s3_on");
    if (std::abs (s - signature) > 1e-6f)
    {
        signature = s;
        refreshPresets();
    }
    // Done on every tick, because lamp levels, progress and play position move without any
    // parameter changing.
    repaint();
    pad.repaint();
}
