/*
 * Runs the first-run wizard from role choice to opened plug-in. Two counters drive it: phase (0
 * role, 1 key, 2 listening and after) moves mainly with the buttons through setPhase, while step
 * (0 to 6) is mostly worked out by timerCallback from the tuner's state. layout turns both into
 * positions and visibility, refreshSelection turns the choices into lit and dimmed buttons, and
 * setLanguage writes the words, so a change of state needs the matching call afterwards. The owner
 * hears of the outcome through onRole and onDone.
 */
#include "vocal/ui/welcome/welcome_view.h"

#include "foundation/link.h"
#include "platform/clock.h"
#include "ui/chooser_words.h"
#include "ui/host_word.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/take_view/analyse_card.h"
#include "vocal/ui/take_view/take_view_model.h"
#include "vocal/ui/welcome/welcome_texts.h"

#include <algorithm>
#include <cmath>

namespace tw = trobe::welcome;

namespace
{
// Leading integer of an environment text: blanks, an optional sign, then digits (0 without).
int leadingInt (const juce::String& text)
{
    return text.trimStart().getIntValue();
}

// An unset variable reads as an empty text, so callers test isNotEmpty and cannot tell unset from
// blank.
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// Only stores a flag in the component's property set, which triggers no redraw: callers repaint
// the component themselves.
void setDim (juce::Component& c, bool dim)
{
    c.getProperties().set ("dim", dim);
}
} // namespace

// Wires the handlers, then reads the key from the parameters, then lets the environment override
// it. setPhase comes last because it lays out and lights the buttons from all of these. Labels are
// not written here: that is setLanguage's work.
WelcomeView::WelcomeView (VoixProcessor& p) : processor (p)
{
    for (int i = 0; i < 5; ++i)
    {
        auto& card = roleCards[(size_t)i];
        card.iconName = tw::roleCards[(size_t)i].icon;
        // Clamped so that one card is always lit, even for a role value outside 0 to 4.
        card.setToggleState (i == std::clamp ((int)processor.paramValue ("role"), 0, 4), juce::dontSendNotification);
        card.onClick = [this, i]
        {
            // Sets all five cards, so the clicked one stays lit when it is clicked a second time.
            for (int k = 0; k < 5; ++k)
                roleCards[(size_t)k].setToggleState (k == i, juce::dontSendNotification);
            if (onRole) onRole (i);
            refreshSelection();
        };
        addAndMakeVisible (card);
    }
    for (int i = 0; i < 12; ++i)
    {
        noteButtons[(size_t)i].onClick = [this, i]
        {
            note = i;
            autoKey = false;
            refreshSelection();
        };
        addAndMakeVisible (noteButtons[(size_t)i]);
    }
    for (int k = 0; k < 3; ++k)
    {
        scaleButtons[(size_t)k].onClick = [this, k]
        {
            // The third button is not a scale: it opens or closes the row of five others.
            if (k == 2)
                moreScales = !moreScales;
            else
            {
                scale = k;
                moreScales = false;
                // A scale needs a tonic, so without a note the choice falls on note 0, C.
                if (note < 0) note = 0;
                autoKey = false;
            }
            layout();
            refreshSelection();
        };
        addAndMakeVisible (scaleButtons[(size_t)k]);
    }
    for (int j = 0; j < 5; ++j)
    {
        moreScaleButtons[(size_t)j].onClick = [this, j]
        {
            // The extra buttons start at row 2 of the scale tables: j = 4 gives 6, Chromatic.
            scale = j + 2;
            moreScales = false;
            if (note < 0) note = 0;
            autoKey = false;
            layout();
            refreshSelection();
        };
        addChildComponent (moreScaleButtons[(size_t)j]);
    }
    sharpButton.setButtonText ("#");
    flatButton.setButtonText ("b");
    sharpButton.onClick = [this]
    {
        // The language stays the same; setLanguage is called because it rewrites the note names in
        // the new spelling.
        flatNames = false;
        setLanguage (french);
    };
    flatButton.onClick = [this]
    {
        flatNames = true;
        setLanguage (french);
    };
    // Leaving the key to Tavine is this page's answer: the key goes back to automatic and the
    // wizard moves on, as Next does.
    findKeyButton.onClick = [this]
    {
        autoKey = true;
        moreScales = false;
        refreshSelection();
        nextClicked();
    };
    nextButton.onClick = [this] { nextClicked(); };
    backButton.onClick = [this] { setPhase (std::max (phase - 1, 0)); };
    skipButton.onClick = [this]
    {
        // Done before onDone, so REC armed by the wizard does not stay on after a skip that
        // recorded nothing.
        disarmUnusedRec();
        if (onDone) onDone (false);
    };
    skipButton.getProperties().set ("link", true);
    fileButton.getProperties().set ("icon", "note");
    windowButton.getProperties().set ("icon", "window");
    fileButton.onClick = [this] { chooseVoiceFile(); };
    openButton.setToggleState (true, juce::dontSendNotification);
    openButton.onClick = [this]
    {
        if (step == 4)
            showAllSet();
        else if (onDone)
            onDone (true);
    };
    for (int m = 0; m < 4; ++m)
    {
        sourceButtons[(size_t)m].onClick = [this, m]
        {
            // A button knows only its index and the list changes with each scan, so an index past
            // the end is ignored.
            if (m >= keySources.size()) return;
            processor.setKeySource (keySources[m]);
            processor.selectKeySource (keySources[m]);
            // Scans at once so the mark moves with the click and not at the next half-second scan.
            scanKeySources();
        };
        addChildComponent (sourceButtons[(size_t)m]);
    }
    nextButton.setToggleState (true, juce::dontSendNotification);
    for (auto* b : {&sharpButton, &flatButton, &findKeyButton, &nextButton, &backButton, &skipButton, &fileButton,
                    &openButton, &windowButton})
        addAndMakeVisible (b);
    windowButton.onClick = [this] { openAnalysisWindow(); };

    // The parameter counts notes from 1 because 0 means automatic: key 10 is note 9, A. Scale
    // values 1, 2 and 3 become rows 0, 1 and 6, the reverse of applyKey.
    const auto key = (int)processor.paramValue ("key");
    if (key > 0)
    {
        autoKey = false;
        note = key - 1;
        const auto s = (int)processor.paramValue ("scale");
        scale = s == 2 ? 1 : s == 3 ? 6 : 0;
    }
    // From 0 up, previewStep turns on a preview: the shown step is imposed once phase is 2, REC is
    // not armed and the wizard's phase is not saved.
    if (const auto v = env ("KAVRO_ORVAN_PHASE"); v.isNotEmpty()) previewStep = leadingInt (v);
    if (const auto v = env ("KAVRO_ORVAN_KEY"); v.isNotEmpty())
    {
        // Note and scale are split at the first space: "9 1" is A minor, and "9" alone is A major.
        autoKey = false;
        const auto space = v.indexOfChar (' ');
        note = leadingInt (space < 0 ? v : v.substring (0, space));
        scale = space < 0 ? 0 : leadingInt (v.substring (space + 1));
    }
    if (env ("KAVRO_ORVAN_MORE").isNotEmpty()) moreScales = true;
    setPhase (processor.welcomePhase());
}

WelcomeView::~WelcomeView()
{
    // Stopped first, since a tick reads members that are about to be destroyed.
    stopTimer();
    chooser.reset();
}

// A clock function, when set, replaces real time for the wizard's timings in seconds. The analysis
// stamps in milliseconds do not pass through it.
double WelcomeView::now() const
{
    return clock ? clock() : trobe::platform::hiResSeconds();
}

bool WelcomeView::fileTakeWaiting() const
{
    const auto* tuner = processor.takeTuner();
    return tuner != nullptr && tuner->importAligning.load (std::memory_order_relaxed);
}

void WelcomeView::setPhase (int p)
{
    phase = std::clamp (p, 0, 2);
    // A preview leaves the saved state untouched. The null argument is the undo manager: this
    // write is not undoable.
    if (previewStep < 0 && processor.tree() != nullptr)
        processor.tree()->state.setProperty ("welcome_step", phase, nullptr);
    phaseStart = now();
    voiceHeard = false;
    // A negative value means the summary's clock has not started.
    summaryStart = -1.0;
    fading = false;
    closed = false;
    if (getAlpha() != 1.0f) setAlpha (1.0f);
    // Phase 2 always begins at the listening step; the timer then moves on from there.
    step = phase == 2 ? 1 : 0;
    // The listening step, once shown, records the next playback exactly as REC does; going back
    // disarms it.
    if (phase == 2)
    {
        // While hidden, arming is left to visibilityChanged, so REC does not go on before the page
        // is seen.
        if (isVisible()) armRec();
    }
    else
        disarmUnusedRec();
    refreshSelection();
    layout();
    if (phase == 2 && previewStep > 0)
    {
        // Each tick adds one value, so 100 ticks fill the 96 places of the history and also bring
        // step to previewStep. No tick can call setPhase again, as that path is closed in preview.
        // The times are then set back so the page starts out already aged.
        for (int i = 0; i < 100; ++i)
            timerCallback();
        const auto t = now();
        stepStart = t - 2.6;
        phaseStart = t - 2.0;
        if (step == 4) summaryStart = t - 1.7;
    }
    repaint();
}

// Places every button whatever the page and shows only those of the current phase or step. Call it
// after changing phase, step, moreScales or the number of key sources.
void WelcomeView::layout()
{
    const auto box = contentBox();
    const auto x0 = box.getX(), y0 = box.getY(), cw = box.getWidth(), ch = box.getHeight();
    // The page column starts 228 from the left and stops 30 short of the right edge: for a width
    // of 900, inner is 642 and the column ends at 870. The Next and Open buttons end on that same
    // line.
    const auto cx = x0 + 228, inner = cw - 258, navY = y0 + ch - 72;
    const auto fileTake = fileTakeWaiting();
    for (int i = 0; i < 5; ++i)
    {
        auto& c = roleCards[(size_t)i];
        // Two columns with a gap of 16: at width 900 a card is 313 wide and the second starts at
        // 329, ending at 642. The fifth card stands alone in the third row and takes the full
        // width.
        c.setBounds (cx + (i % 2) * ((cw - 274) / 2 + 16), y0 + 128 + (i / 2) * 112, i < 4 ? (cw - 274) / 2 : inner, 100);
        c.setVisible (phase == 0);
    }
    for (int i = 0; i < 12; ++i)
    {
        noteButtons[(size_t)i].setBounds (x0 + 246 + i * ((cw - 290) / 12), y0 + 158, (cw - 290) / 12 - 4, 50);
        noteButtons[(size_t)i].setVisible (phase == 1);
    }
    sharpButton.setBounds (x0 + cw - 138, y0 + 122, 44, 30);
    flatButton.setBounds (x0 + cw - 92, y0 + 122, 44, 30);
    sharpButton.setVisible (phase == 1);
    flatButton.setVisible (phase == 1);
    for (int k = 0; k < 3; ++k)
    {
        scaleButtons[(size_t)k].setBounds (x0 + 244 + k * ((cw - 306) / 3 + 8), y0 + 242, (cw - 306) / 3, 46);
        scaleButtons[(size_t)k].setVisible (phase == 1);
    }
    const auto sw = (cw - 306) / 5;
    for (int j = 0; j < 5; ++j)
    {
        moreScaleButtons[(size_t)j].setBounds (x0 + 244 + j * (sw + 4), y0 + 298, sw, 40);
        moreScaleButtons[(size_t)j].setVisible (phase == 1 && moreScales);
    }
    findKeyButton.setBounds (cx, y0 + (moreScales ? 436 : 388), inner, 50);
    findKeyButton.setVisible (phase == 1);
    nextButton.setBounds (x0 + cw - 230, navY, 200, 50);
    nextButton.setVisible (phase < 2);
    backButton.setBounds (cx, navY, 160, 50);
    backButton.setVisible (phase == 1 || (phase == 2 && step == 1));
    skipButton.setBounds (x0 + 20, y0 + ch - 44, 160, 26);
    skipButton.setVisible (step == 0 || step == 1 || step == 6);
    // At most 300, less in a narrow window to keep the right margin of 30: width 800 gives 212,
    // ending at 770.
    const auto fw = std::min (300, cw - 588);
    fileButton.setBounds (x0 + 558, y0 + 384, fw, 48);
    // A waiting file take swaps this button for the open button, so the user can leave without
    // playing anything yet.
    fileButton.setVisible (step == 1 && !fileTake);
    windowButton.setBounds (x0 + 558, y0 + 442, fw, 40);
    windowButton.setVisible (step == 1 || step == 2);
    openButton.setBounds (x0 + cw - 260, navY, 230, 50);
    openButton.setVisible (step == 4 || step == 6 || (step == 1 && fileTake));
    for (int m = 0; m < 4; ++m)
    {
        sourceButtons[(size_t)m].setBounds (cx, y0 + 150 + 62 * m, inner, 52);
        sourceButtons[(size_t)m].setVisible (step == 6 && m < std::min (keySources.size(), 4));
    }
}

// The role has no member of its own here: the lit card is the record of it. Buttons for note and
// scale are dimmed only when a key is known, so with an automatic key none looks rejected.
void WelcomeView::refreshSelection()
{
    int selected = 0;
    for (int i = 0; i < 5; ++i)
        if (roleCards[(size_t)i].getToggleState()) selected = i;
    for (int i = 0; i < 5; ++i)
    {
        setDim (roleCards[(size_t)i], i != selected);
        roleCards[(size_t)i].repaint();
    }
    const auto known = !autoKey && note >= 0;
    for (int i = 0; i < 12; ++i)
    {
        noteButtons[(size_t)i].setToggleState (known && i == note, juce::dontSendNotification);
        setDim (noteButtons[(size_t)i], known && i != note);
    }
    for (int k = 0; k < 2; ++k)
    {
        scaleButtons[(size_t)k].setToggleState (known && scale == k, juce::dontSendNotification);
        setDim (scaleButtons[(size_t)k], known && scale != k);
    }
    // Stands for the five scales of the closed row, and names the chosen one so it can be read
    // without opening it.
    scaleButtons[2].setToggleState (known && scale >= 2, juce::dontSendNotification);
    setDim (scaleButtons[2], known && scale < 2);
    scaleButtons[2].setButtonText (known && scale >= 2 ? scaleName (scale, true) : tw::othersText.text (french));
    for (int j = 0; j < 5; ++j)
    {
        moreScaleButtons[(size_t)j].setToggleState (known && scale == j + 2, juce::dontSendNotification);
        setDim (moreScaleButtons[(size_t)j], known && scale != j + 2);
    }
    findKeyButton.setToggleState (autoKey, juce::dontSendNotification);
    setDim (findKeyButton, known);
    sharpButton.setToggleState (!flatNames, juce::dontSendNotification);
    setDim (sharpButton, flatNames);
    flatButton.setToggleState (flatNames, juce::dontSendNotification);
    setDim (flatButton, !flatNames);
    for (auto* c : getChildren())
        c->repaint();
    repaint();
}

// Also used to refresh the note names after a change of spelling. The source buttons get only
// their tooltip here, as their labels are plug-in names written by scanKeySources.
void WelcomeView::setLanguage (bool f)
{
    french = f;
    for (int i = 0; i < 5; ++i)
    {
        auto& card = roleCards[(size_t)i];
        const auto& t = tw::roleCards[(size_t)i];
        card.title = t.title.text (f);
        card.subtitle = t.subtitle.text (f);
        card.setTooltip (t.tip.text (f));
    }
    for (int i = 0; i < 12; ++i)
        noteButtons[(size_t)i].setButtonText (noteName (i));
    scaleButtons[0].setButtonText (tw::majorText.text (f));
    scaleButtons[1].setButtonText (tw::minorText.text (f));
    for (int j = 0; j < 5; ++j)
        moreScaleButtons[(size_t)j].setButtonText (scaleName (j + 2, true));
    sharpButton.setTooltip (tw::sharpTip.text (f));
    flatButton.setTooltip (tw::flatTip.text (f));
    findKeyButton.setButtonText (tw::findKeyText.text (f));
    findKeyButton.setTooltip (tw::findKeyTip.text (f));
    nextButton.setButtonText (tw::nextText.text (f));
    backButton.setButtonText (tw::backText.text (f));
    fileButton.setButtonText (tw::fileText.text (f));
    fileButton.setTooltip (tw::fileTip.text (f));
    windowButton.setButtonText (trobe::ui::withHost (tw::windowText.text (f), f));
    windowButton.setTooltip (trobe::ui::withHost (tw::windowTip.text (f), f));
    skipButton.setButtonText (tw::skipText.text (f));
    skipButton.setTooltip (tw::skipTip.text (f));
    openButton.setButtonText (tw::openText.text (f));
    openButton.setTooltip (tw::openTip.text (f));
    for (auto& b : sourceButtons)
        b.setTooltip (tw::sourceTip.text (f));
    // Needed for the third scale button, whose label depends on both language and selection.
    refreshSelection();
}

juce::String WelcomeView::keyLabel() const
{
    if (autoKey || note < 0) return tw::autoKeyText.text (french);
    return noteName (note) + " " + scaleName (scale, false);
}

juce::String WelcomeView::scaleName (int index, bool shortForm) const
{
    return tw::scaleName (index, shortForm, french);
}

juce::String WelcomeView::noteName (int index) const
{
    return tw::noteName (index, french, flatNames);
}

int WelcomeView::scaleMask() const
{
    // Scale first, tonic second: both are int, so a swap would compile.
    return tw::scaleMask (scale, note);
}

// Writes the choice to the parameters; until then it lives only in this view. An automatic key or
// a missing note writes 0 to both.
void WelcomeView::applyKey()
{
    if (autoKey || note < 0)
    {
        processor.setParam ("key", 0.0f);
        processor.setParam ("scale", 0.0f);
        return;
    }
    processor.setParam ("key", (float)(note + 1));
    switch (scale)
    {
    case 0: processor.setParam ("scale", 1.0f); break;
    case 1: processor.setParam ("scale", 2.0f); break;
    case 6: processor.setParam ("scale", 3.0f); break;
    default:
        // Scales 2 to 5 have no parameter value of their own and go out as a set of notes. The set
        // is written before the scale switches to 4, so that mode never starts on an older set.
        processor.setParam ("notes", (float)scaleMask());
        processor.setParam ("scale", 4.0f);
        break;
    }
}

void WelcomeView::nextClicked()
{
    if (phase == 0)
    {
        // When the key could be copied from the lead, the key page is skipped. The parameters then
        // already hold it, so it is read back and applyKey is not called.
        if (!processor.copyKeyFromLead())
        {
            setPhase (1);
            return;
        }
        autoKey = false;
        note = (int)processor.paramValue ("key") - 1;
        const auto s = (int)processor.paramValue ("scale");
        // Value 4 is a set of notes that names no row, so the current scale is kept.
        scale = s == 2 ? 1 : s == 3 ? 6 : s == 4 ? scale : 0;
        setPhase (2);
    }
    else if (phase == 1)
    {
        applyKey();
        setPhase (2);
    }
}

void WelcomeView::scanKeySources()
{
    lastScanTime = now();
    juce::StringArray found;
    for (const auto& s : trobe::link::listSlots (processor.ownLinkSlot()))
        if (s.isKey) found.add (s.name);
    if (found.isEmpty() && previewStep >= 0)
        if (const auto v = env ("KAVRO_ORVAN_PRODKEYS"); v.isNotEmpty()) found.addTokens (v, ";", "");
    // Comes before the name is read, so a source adopted here is marked in this same pass.
    if (!processor.hasKeySource() && previewStep < 0) processor.followSharedKeySource();
    const auto current = processor.keySourceName();
    // Compared before the list is replaced; only a different list needs a new layout, as the
    // number of visible buttons follows it.
    const auto changed = found != keySources;
    keySources = found;
    for (int m = 0; m < 4; ++m)
    {
        auto& b = sourceButtons[(size_t)m];
        const auto selected = m < keySources.size() && keySources[m] == current;
        b.setButtonText (m < keySources.size()
                             ? juce::String (juce::CharPointer_UTF8 (selected ? "\xe2\x9c\x93" : "\xe2\x96\xb6")) + "  " +
                                   keySources[m]
                             : juce::String());
        b.setToggleState (selected, juce::dontSendNotification);
        setDim (b, !selected && current.isNotEmpty());
        b.setTooltip (tw::sourceTip.text (french));
        b.repaint();
    }
    openButton.setButtonText (tw::openText.text (french));
    if (changed) layout();
    repaint();
}

// Does nothing when a take exists, is being captured or waits for alignment, so an existing
// recording is not disturbed. recArmedHere notes that REC was switched on from here, and
// disarmUnusedRec acts only on that.
void WelcomeView::armRec()
{
    auto* tuner = processor.takeTuner();
    if (tuner == nullptr || previewStep >= 0 || tuner->hasTake() || tuner->isCapturing() || fileTakeWaiting()) return;
    const auto state = tuner->status.load (std::memory_order_acquire);
    if (state == 2 || state == 3) return;
    trobe::ui::setRec (*tuner, true);
    recArmedHere = true;
}

void WelcomeView::disarmUnusedRec()
{
    auto* tuner = processor.takeTuner();
    if (!recArmedHere || tuner == nullptr) return;
    // Cleared even when a take exists; in that case REC itself is left as it is.
    recArmedHere = false;
    if (!tuner->hasTake()) trobe::ui::setRec (*tuner, false);
}

void WelcomeView::showAllSet()
{
    step = 5;
    stepStart = now();
    fading = false;
    closed = false;
    layout();
    repaint();
}

void WelcomeView::finishListening()
{
    // Tried before the test below, since adopting a shared source can make the beat page
    // unnecessary.
    processor.followSharedKeySource();
    // The beat page is skipped only for a key plug-in alive now, as the key line reads it.
    if (!processor.keySourceAlive() || previewStep >= 0)
    {
        step = 6;
        stepStart = phaseStart = now();
        scanKeySources();
        layout();
        repaint();
        return;
    }
    if (processor.tree() != nullptr) processor.tree()->state.setProperty ("welcome_step", 0, nullptr);
    if (onDone) onDone (true);
}

void WelcomeView::buildSummary()
{
    const auto* tuner = processor.takeTuner();
    // The snapshot is noted before its facts are read. If a newer one arrives in between, the next
    // tick sees the difference and builds the summary again.
    summaryView = tuner != nullptr ? tuner->view() : nullptr;
    const auto facts = tuner != nullptr ? tw::readSummaryFacts (*tuner) : tw::SummaryFacts{};
    tw::buildSummary (facts, french, previewStep >= 0, summaryCards, summaryLines);
}

void WelcomeView::chooseVoiceFile()
{
    chooser = trobe::ui::makeVoiceFileChooser (tw::chooserTitle.text (french), juce::File());
    // The dialog answers later, when the view may be gone: the pointer then reads null and the
    // file is dropped. A cancelled dialog returns an empty File, dropped the same way.
    juce::Component::SafePointer<WelcomeView> safe (this);
    const trobe::ui::ChooserWords words (french);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();
                              if (safe == nullptr || file == juce::File() || !file.existsAsFile()) return;
                              if (auto* tuner = safe->processor.takeTuner())
                                  tuner->requestFileLoad (file.getFullPathName());
                          });
}

void WelcomeView::openAnalysisWindow()
{
    // A reference to the processor's own pointer, so the window outlives this view and a second
    // click brings back the same one.
    auto& slot = processor.analyseWindow;
    if (slot == nullptr)
    {
        const auto* tuner = processor.takeTuner();
        slot = std::make_unique<trobe::ui::AnalyseFloat> (processor, french,
                                                          tuner != nullptr ? tuner->trackName() : juce::String());
    }
    if (auto* w = dynamic_cast<juce::DocumentWindow*> (slot.get())) w->setMinimised (false);
    slot->setVisible (true);
    slot->toFront (true);
}

void WelcomeView::visibilityChanged()
{
    if (!isVisible())
    {
        stopTimer();
        return;
    }
    // A preview past step 0 keeps the times that setPhase set back.
    if (previewStep < 1) phaseStart = now();
    if (phase == 2) armRec();
    // About 30 ticks a second. While hidden there are none, so the wizard does not advance.
    startTimer (33);
}

void WelcomeView::mouseDown (const juce::MouseEvent&)
{
    const auto t = now();
    if (step == 4 && !fading && t - summaryStart > 0.8)
        summaryStart = t - 3.0;
    else if (step == 5 && !fading && t - stepStart > 0.6)
        stepStart = t - 2.6;
}

void WelcomeView::timerCallback()
{
    const auto t = now();
    auto* tuner = processor.takeTuner();
    const auto reading = tuner != nullptr ? tw::readTuner (*tuner) : tw::TunerReading{};

    meter = tw::nextMeter (meter, tw::meterLevel (processor.dryMeter.load (std::memory_order_relaxed)));

    // The tuner can be at work while the user is still on the first pages. The wizard then jumps
    // to listening, after applying the key page's choice so that it is not lost.
    if (phase < 2 && previewStep < 0 && (reading.state == 2 || reading.state == 3 || reading.fileTake))
    {
        if (phase == 1) applyKey();
        setPhase (2);
    }

    const auto push = [this] (float v)
    {
        // historyPos is the next place to write and, once the ring is full, the oldest value;
        // after 95 it returns to 0.
        history[(size_t)historyPos] = v;
        historyPos = (historyPos + 1) % 96;
    };
    int s = 0;
    if (phase < 2)
    {
        if (previewStep >= 0) push (tw::syntheticHistory (historyPos));
    }
    else if (previewStep >= 0)
    {
        s = previewStep;
        push (tw::syntheticHistory (historyPos));
    }
    else if (step >= 4 && step <= 6)
        s = step;
    else
    {
        if (reading.heardSeconds > 0.05f) voiceHeard = true;
        s = tw::listeningStep (reading);
        // The history stops at step 3 and keeps the shape of what was heard.
        if (s <= 2) push (meter);
    }

    if (s != step)
    {
        step = s;
        stepStart = t;
        if (s == 3)
        {
            waveform = tuner != nullptr ? tuner->analysisOverview() : std::vector<float>{};
            // Below any real share, so the first value shown counts as a change.
            analysisShown = -1.0f;
            analysisOpenedMs = trobe::platform::hiResMs();
            analysisShareSeen = -1.0f;
            analysisShareMovedMs = analysisOpenedMs;
        }
        if (s == 4)
        {
            summaryStart = t;
            buildSummary();
        }
        layout();
    }
    if (step == 4 && summaryStart < 0.0)
    {
        summaryStart = t;
        buildSummary();
    }
    // The take's render comes after its analysis and counts the breaths the analysis only marked:
    // the summary follows each newer snapshot, as the Analysis page does.
    if (step == 4 && previewStep < 0 && tuner != nullptr && tuner->view() != summaryView.lock())
    {
        buildSummary();
        repaint();
    }

    if (step == 5 && previewStep < 0 && t - stepStart > 2.6)
    {
        fading = true;
        // Opacity falls from 1 to 0 over 0.35 seconds: 2.775 seconds into the page it is 0.5, at
        // 2.95 it is 0.
        const auto a = 1.0 - (t - stepStart - 2.6) / 0.35;
        setAlpha ((float)std::clamp (a, 0.0, 1.0));
        if (a <= 0.0 && !closed)
        {
            closed = true;
            if (!processor.keySourceAlive())
            {
                // Made opaque again first, as finishListening may show the beat page in this same
                // view.
                setAlpha (1.0f);
                fading = false;
                finishListening();
            }
            else
            {
                if (processor.tree() != nullptr) processor.tree()->state.setProperty ("welcome_step", 0, nullptr);
                if (onDone) onDone (true);
            }
            // The wizard has just ended or changed page, so the rest of this tick must not run on
            // the old state.
            return;
        }
    }

    if (step == 6 && t - lastScanTime > 0.5) scanKeySources();

    const auto pending = reading.fileTake;
    if (pending != takePending)
    {
        // The file and open buttons depend on this flag, which changes without a change of step.
        takePending = pending;
        layout();
    }
    repaint();
}
