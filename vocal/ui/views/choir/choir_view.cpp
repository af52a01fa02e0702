/*
 * Connects the choir page's controls to the processor's parameters and keeps the display in step
 * with them. Boxes write through attachments, chips flip their switch parameter directly, and
 * character buttons hand their index to onCharacter. Other changes are found by a 50 ms poll,
 * which folds the page's state into one number and redraws when it differs, while the level
 * follower animates the stage in between. settings() re-reads the parameters on each call, so
 * title, status and seats hold no cached copy. resized() sets the stage rectangle that painting
 * and chip hit tests share.
 */
#include "vocal/ui/views/choir/choir_view.h"

#include "platform/clock.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/choir/choir_texts.h"
#include "ui/host_word.h"
#include "vocal/voices/choir_seats.h"

#include <cmath>

namespace cv = trobe::ui::choir;

// The boxes are filled before the attachments are made, since an attachment selects an item from
// the parameter value and the item count as soon as it exists. setLanguage() comes last because
// the character buttons have no text until then.
ChoirView::ChoirView (VoixProcessor& p, std::vector<trobe::Txt> names)
    : processor (p), characterNames (std::move (names))
{
    addAndMakeVisible (harmonyBox);
    addAndMakeVisible (singersBox);
    addAndMakeVisible (wordsBox);
    for (size_t i = 0; i < characterNames.size(); ++i)
    {
        auto b = std::make_unique<juce::TextButton>();
        b->onClick = [this, i]
        {
            // onCharacter is tested at click time, so the owner may assign it after construction.
            // The refresh then asks currentCharacter again instead of assuming that the click took
            // effect.
            if (onCharacter) onCharacter ((int)i);
            refreshCharacters();
        };
        addAndMakeVisible (*b);
        characterButtons.push_back (std::move (b));
    }
    for (int i = 0; i < (int)cv::harmonyItems.size(); ++i)
        harmonyBox.addItem (cv::harmonyItems[(size_t)i].text (false), i + 1);
    for (int i = 0; i < (int)cv::singerCounts.size(); ++i)
        singersBox.addItem (cv::singerCounts[(size_t)i], i + 1);
    for (int i = 0; i < (int)cv::wordsItems.size(); ++i)
        wordsBox.addItem (cv::wordsItems[(size_t)i].text (false), i + 1);
    clearMidiButton.getProperties().set ("link", true);
    clearMidiButton.onClick = [this] { clearMidi(); };
    addChildComponent (clearMidiButton);

    auto& tree = *processor.tree();
    auto attach = [&tree] (const char* id, juce::ComboBox& box) -> std::unique_ptr<juce::ComboBoxParameterAttachment>
    {
        if (auto* param = tree.getParameter (id))
            return std::make_unique<juce::ComboBoxParameterAttachment> (*param, box);
        return {};
    };
    harmonyAttachment = attach ("ch_harmony", harmonyBox);
    singersAttachment = attach ("ch_singers", singersBox);
    wordsAttachment = attach ("ch_words", wordsBox);
    setLanguage (false);
}

ChoirView::~ChoirView()
{
    stopTimer();
    // The attachments go before the boxes they bind.
    harmonyAttachment.reset();
    singersAttachment.reset();
    wordsAttachment.reset();
}

// Gives the parameter's unnormalised value: a choice reads as its index, e.g. 2 for the third
// singers entry. An unknown id reads as 0, the same as a switch that is off.
float ChoirView::plain (const char* id) const
{
    auto* v = processor.tree()->getRawParameterValue (id);
    return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f;
}

cv::Settings ChoirView::settings() const
{
    std::array<float, 4> sw{};
    for (int k = 0; k < 4; ++k)
        sw[(size_t)k] = plain (cv::sections[(size_t)k].param);
    return cv::settingsFrom (plain ("choir_on"), plain ("ch_singers"), plain ("ch_harmony"), plain ("ch_talk"), sw);
}

std::vector<trobe::ChoirSeat> ChoirView::seats() const
{
    const auto s = settings();
    const bool lit[4] = {s.lit[0], s.lit[1], s.lit[2], s.lit[3]};
    return trobe::layoutChoirSeats (s.singers, lit);
}

juce::Colour ChoirView::sectionColour (int section) const
{
    return trobe::ui::themed (cv::sections[(size_t)(section & 3)].colour);
}

void ChoirView::setLanguage (bool f)
{
    french = f;
    for (size_t i = 0; i < characterButtons.size(); ++i)
    {
        characterButtons[i]->setButtonText (characterNames[i].text (f));
        characterButtons[i]->setTooltip (cv::characterTip.text (f));
    }
    clearMidiButton.setButtonText (cv::clearMidiText.text (f));
    clearMidiButton.setTooltip (cv::clearMidiTip.text (f));
    for (int i = 0; i < (int)cv::singerCounts.size(); ++i)
        singersBox.changeItemText (i + 1, juce::String (cv::singerCounts[(size_t)i]) + cv::singersSuffix.text (f));
    for (int i = 0; i < (int)cv::harmonyItems.size(); ++i)
        harmonyBox.changeItemText (i + 1, cv::harmonyItems[(size_t)i].text (f));
    for (int i = 0; i < (int)cv::wordsItems.size(); ++i)
        wordsBox.changeItemText (i + 1, cv::wordsItems[(size_t)i].text (f));
    harmonyBox.setTooltip (trobe::ui::withHost (cv::harmonyTip.text (f), f));
    singersBox.setTooltip (cv::singersTip.text (f));
    wordsBox.setTooltip (cv::wordsTip.text (f));
    // A new item text does not change what a box shows.
    auto show = [] (juce::ComboBox& box, float value, int last)
    { box.setText (box.getItemText (std::clamp ((int)value, 0, last)), juce::dontSendNotification); };
    // Each last argument is the box's highest choice. The text set matches an item, so the box
    // keeps that item selected, and no notification goes out that would write the parameter back.
    show (singersBox, plain ("ch_singers"), 3);
    show (harmonyBox, plain ("ch_harmony"), 7);
    show (wordsBox, plain ("ch_words"), 2);
    repaint();
}

// With no current character the index is -1 and every button goes off. Notifying here would run
// onClick and apply the preset again.
void ChoirView::refreshCharacters()
{
    const int current = currentIndex();
    for (size_t i = 0; i < characterButtons.size(); ++i)
        characterButtons[i]->setToggleState ((int)i == current, juce::dontSendNotification);
    repaint();
}

void ChoirView::resized()
{
    const auto L = cv::layoutPage (getWidth(), getHeight(), (int)characterButtons.size());
    for (size_t i = 0; i < characterButtons.size(); ++i)
        characterButtons[i]->setBounds (L.characters[i]);
    harmonyBox.setBounds (L.harmony);
    singersBox.setBounds (L.singers);
    wordsBox.setBounds (L.words);
    stage = L.stage;
    clearMidiButton.setBounds (L.clearMidi);
}

void ChoirView::visibilityChanged()
{
    if (isVisible())
    {
        // Polls at once, so the page does not show old state for its first 50 ms. The refresh
        // repaints even if the signature is unchanged.
        timerCallback();
        refreshCharacters();
        startTimer (50);
    }
    else
        stopTimer();
}

void ChoirView::timerCallback()
{
    // Kept so that the tick on which the level drops to 0 still repaints and wipes the last glow.
    const float before = level;
    level = cv::nextLevel (level, processor.choirMeter());

    const auto* tuner = processor.takeTuner();
    const int notes = tuner != nullptr ? tuner->midiNoteCount() : 0;
    const auto lastMidi = tuner != nullptr ? tuner->lastMidiMs.load (std::memory_order_relaxed) : 0u;
    const bool liveMidi = lastMidi != 0 && trobe::platform::tickMs() - lastMidi < 400u;
    // Running sum of the state to watch. Multiplying by 1.37 before each addition makes position
    // count: soprano on with alto off gives another result than the reverse, where a plain sum
    // would be equal.
    float s = (tuner != nullptr ? tuner->choirProgress.load (std::memory_order_relaxed) : -1.0f) * 7.0f +
              (float)currentIndex() + (tuner != nullptr && tuner->view() != nullptr ? 3.0f : 0.0f);
    for (const char* id : {"choir_on", "ch_singers", "ch_harmony", "ch_words", "ch_s", "ch_a", "ch_t", "ch_b",
                           "ch_human", "ch_tone", "ch_level", "ch_talk"})
        s = s * 1.37f + plain (id);
    // Half a unit keeps live playing apart from the note count: 3 notes add 3, or 3.5 while
    // playing.
    s = s * 1.37f + (float)notes + (liveMidi ? 0.5f : 0.0f);

    clearMidiButton.setVisible ((int)plain ("ch_harmony") == 7 && notes >= 1);
    // A new signature redraws the whole page. Otherwise only the stage is redrawn, and only while
    // the level is or was above 0, so a silent page costs no painting.
    if (std::abs (s - signature) > 1e-6f)
    {
        signature = s;
        refreshCharacters();
    }
    else if (level > 0.0f || before > 0.0f)
        repaint (stage.getSmallestIntegerContainer());
}

void ChoirView::mouseMove (const juce::MouseEvent& e)
{
    const int chip = cv::chipAt (stage, e.position);
    if (chip != hoverSection)
    {
        hoverSection = chip;
        repaint();
    }
    setMouseCursor (chip >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setTooltip (chip >= 0 ? cv::chipTip.text (french) : juce::String());
}

// No mouseMove() arrives once the pointer has left, so the highlight is cleared here.
void ChoirView::mouseExit (const juce::MouseEvent&)
{
    if (hoverSection >= 0)
    {
        hoverSection = -1;
        repaint();
    }
}

void ChoirView::mouseUp (const juce::MouseEvent& e)
{
    const int chip = cv::chipAt (stage, e.position);
    if (chip < 0) return;
    toggleSection (chip);
    repaint();
}

// section must be 0..3, as chipAt() gives it for a hit. The begin/end pair lets the host record
// the flip as one gesture, and the value is normalised: 0 off, 1 on.
void ChoirView::toggleSection (int section)
{
    auto* param = processor.tree()->getParameter (cv::sections[(size_t)section].param);
    if (param == nullptr) return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.0f : 1.0f);
    param->endChangeGesture();
}

void ChoirView::clearMidi()
{
    // Empties the notes under the MIDI lock and asks for a render once it is released.
    if (auto* tuner = processor.takeTuner()) tuner->clearChoirMidi();
    repaint();
}

// The harmony name is taken from the box as shown, so the title follows the language only once
// setLanguage() has reset the box text.
juce::String ChoirView::titleText() const
{
    const auto s = settings();
    cv::TakeKey key;
    if (const auto* tuner = processor.takeTuner())
        if (const auto view = tuner->view()) key = {true, view->scale.root, view->scaleMode};
    return cv::titleText ((int)seats().size(), s.talk, harmonyBox.getText(), key, french);
}

juce::String ChoirView::statusText() const
{
    const auto s = settings();
    const auto* tuner = processor.takeTuner();
    cv::StatusInputs in;
    in.choirOn = s.choirOn;
    in.harmony = s.harmony;
    // With no section lit nobody sings, although s.singers is still at least 4; the 0 is what
    // brings up the hint to switch a section on.
    in.seatCount = (s.lit[0] || s.lit[1] || s.lit[2] || s.lit[3]) ? s.singers : 0;
    if (tuner != nullptr)
    {
        in.midiNotes = tuner->midiNoteCount();
        in.hasView = tuner->view() != nullptr;
        in.progress = tuner->choirProgress.load (std::memory_order_relaxed);
        const auto lastMidi = tuner->lastMidiMs.load (std::memory_order_relaxed);
        in.liveMidi = lastMidi != 0 && trobe::platform::tickMs() - lastMidi < 400u;
        const auto& tr = processor.transport;
        in.loopBars = tuner->midiLoopRate (
            cv::samplesPerBar (processor.getSampleRate(), tr.publishedTempo.load (std::memory_order_relaxed),
                               tr.publishedBeatsPerBar.load (std::memory_order_relaxed)));
    }
    return cv::statusText (in, french);
}
