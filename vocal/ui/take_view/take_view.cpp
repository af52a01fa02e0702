#include "vocal/ui/take_view/take_view.h"

#include "foundation/texts.h"
#include "ui/chooser_words.h"
#include "ui/host_word.h"
#include "ui/palette.h"
#include "vocal/ui/frame/panel.h" // the frame's panel, whose language the view follows
#include "vocal/ui/take_view/take_view_texts.h"

namespace trobe::ui
{
TakeView::TakeView (TakeTuner& t, juce::AudioProcessorValueTreeState& p) : TakeViewModel (t, p)
{
    recButton.setClickingTogglesState (false);
    recButton.onClick = [this] { captureClicked(); };
    fileButton.onClick = [this] { chooseFile(); };
    clearButton.onClick = [this] { deleteTake(); };
    undoButton.onClick = [this] { historyStep (true); };
    redoButton.onClick = [this] { historyStep (false); };
    for (auto* b : {&fileButton, &recButton, &clearButton, &undoButton, &redoButton})
        addAndMakeVisible (*b);

    for (int i = 0; i < 3; ++i)
    {
        auto& b = toolButtons[(size_t)i];
        b.setClickingTogglesState (false);
        b.onClick = [this, i] { setTool (i); };
        b.setColour (juce::TextButton::buttonOnColourId, accentColour());
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        addAndMakeVisible (b);
    }
    toolButtons[2].setVisible (tuner.cleaningAvailable());

    resetButton.onClick = [this]
    {
        if (module == 0)
            askResetClean();
        else
            askUndoAll();
    };
    addAndMakeVisible (resetButton);

    const std::pair<juce::Button*, const char*> icons[]{
        {&recButton, "rec"},           {&clearButton, "trash"},   {&undoButton, "chevronL"},
        {&redoButton, "chevronR"},     {&toolButtons[0], "hand"}, {&toolButtons[1], "pencil"},
        {&toolButtons[2], "sparkles"}, {&resetButton, "undo"},    {&autoScanButton, "repeat"},
        {&bigButton, "expand"},        {&backButton, "chevronL"}, {&listenButton, "play"},
        {&zoomInButton, "plus"},       {&zoomOutButton, "minus"}, {&fitButton, "fit"},
        {&followButton, "target"},     {&fileButton, "folder"},
    };
    for (const auto& [b, icon] : icons)
    {
        b->getProperties().set ("icon", icon);
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
    }
    recButton.getProperties().set ("rec", true);

    autoScanButton.onClick = [this]
    {
        const bool on = tuner.autoListen.load (std::memory_order_acquire);
        tuner.autoListen.exchange (!on, std::memory_order_acq_rel);
        autoScanButton.setToggleState (!on, juce::dontSendNotification);
        repaint();
    };
    autoScanButton.setToggleState (tuner.autoListen.load(), juce::dontSendNotification);
    addAndMakeVisible (autoScanButton);
    bigButton.onClick = [this]
    {
        if (onBigEditor) onBigEditor (true);
    };
    backButton.onClick = [this]
    {
        if (onBigEditor) onBigEditor (false);
    };
    zoomInButton.onClick = [this]
    {
        stopFollow();
        zoomAround (0.6, 0.5);
    };
    zoomOutButton.onClick = [this]
    {
        stopFollow();
        zoomAround (1.6666666666666667, 0.5);
    };
    fitButton.onClick = [this] { fitClicked(); };
    followButton.setToggleState (follow, juce::dontSendNotification);
    followButton.onClick = [this] { followClicked(); };
    listenButton.onClick = [this] { toggleListen(); };

    setWantsKeyboardFocus (true);
    for (auto* b : {&bigButton, &backButton, &listenButton, &zoomInButton, &zoomOutButton, &fitButton, &followButton})
        addChildComponent (*b);
    bigButton.setVisible (true);

    recButton.setButtonText ({});
    setLanguage (isFrench());
    setTool (0);
    setModule (1);
    startTimer (33);
}

TakeView::~TakeView()
{
    tuner.captureOffered = false;
    if (previewPlaying()) stopPreview();
    snapshot.reset();
}

void TakeView::setLanguage (bool fr)
{
    french = fr;
    fileButton.setTooltip (takeview::fileTip.text (french));
    autoScanButton.setTooltip (takeview::autoScanTip.text (french));
    clearButton.setTooltip (takeview::clearTip.text (french));
    undoButton.setTooltip (takeview::undoTip.text (french));
    redoButton.setTooltip (takeview::redoTip.text (french));
    for (size_t i = 0; i < 3; ++i)
        toolButtons[i].setTooltip (takeview::toolTips[i].text (french));
    bigButton.setTooltip (takeview::bigTip.text (french));
    backButton.setTooltip (takeview::backTip.text (french));
    listenButton.setTooltip (withHost (takeview::listenTip.text (french), french));
    zoomInButton.setTooltip (takeview::zoomInTip.text (french));
    zoomOutButton.setTooltip (takeview::zoomOutTip.text (french));
    fitButton.setTooltip (takeview::fitTip.text (french));
    followButton.setTooltip (takeview::followTip.text (french));
    const auto back = takeview::backCaption.text (french);
    if (backButton.getButtonText() != back) backButton.setButtonText (back);
    recTipState = -1;
    updateRecTooltip();
    updateResetTooltip();
    updateToolButtons();
}

void TakeView::updateRecTooltip()
{
    const int state = recTipStateNow();
    if (state == recTipState) return;
    recTipState = state;
    recButton.setTooltip (recTooltip (state));
}

void TakeView::updateResetTooltip()
{
    resetButton.setTooltip ((module == 0 ? takeview::resetTipClean : takeview::resetTipTune).text (french));
}

void TakeView::setModule (int m)
{
    module = m;
    if (m != 0) clearSelection();
    toolButtons[0].setVisible (module == 1);
    toolButtons[1].setVisible (module == 1);
    toolButtons[2].setVisible (module == 0 && tuner.cleaningAvailable());
    updateResetTooltip();
    updateToolButtons();
    resized();
    repaint();
}

void TakeView::clearSelection()
{
    selectedFrame = -1;
    noiseAnchorX = noiseDragX = -1.0f;
    zoneKind = -1;
    zoneSliderDragging = false;
    zoneCardBounds = {};
    repaint();
}

void TakeView::setTool (int t)
{
    tool = toolFor (t);
    for (int i = 0; i < 3; ++i)
        toolButtons[(size_t)i].setToggleState (tool == i, juce::dontSendNotification);
    noiseAnchorX = noiseDragX = -1.0f;
    dragNote = -1;
    stroke.clear();
    if (tool != 0 && noteCardNote >= 0) closeNoteCard();
    setMouseCursor (tool == 1 ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    updateToolButtons();
    repaint();
}

void TakeView::updateToolButtons()
{
    for (size_t i = 0; i < 3; ++i)
        toolButtons[i].setButtonText (bigEditor ? takeview::toolCaptions[i].text (french) : juce::String());
    setTooltip (bigEditor ? juce::String() : takeview::viewTip.text (french));
}

void TakeView::setVeiled (bool on)
{
    if (veiled == on) return;
    veiled = on;
    repaint();
}

void TakeView::setBigEditor (bool on)
{
    const bool entering = on && !bigEditor;
    bigEditor = on;
    for (auto* b : {&backButton, &zoomInButton, &zoomOutButton, &fitButton, &followButton, &listenButton})
        b->setVisible (on);
    bigButton.setVisible (!on);
    autoRangeSet = false;
    if (!on)
    {
        if (previewPlaying()) stopPreview();
        noteCardNote = -1;
        noteCardSlider = -1;
        noteCardBounds = {};
        zoneKind = -1;
        zoneSliderDragging = false;
        zoneCardBounds = {};
        viewStart = 0.0;
        viewEnd = -1.0;
    }
    if (entering)
    {
        const double frame = requestedFrame >= 0.0 ? requestedFrame : playheadFrame;
        showFrame = frame;
        if (frames < 2)
            showPending = true;
        else
            openOn (std::max (frame, 0.0));
    }
    requestedFrame = -1.0;
    updateToolButtons();
    resized();
    repaint();
}

void TakeView::resized()
{
    const auto r = layoutToolbar (getWidth(), getHeight(), bigEditor, toolButtons[0].isVisible(),
                                  toolButtons[1].isVisible(), toolButtons[2].isVisible());
    juce::Button* const order[]{&recButton,      &clearButton,    &undoButton,   &redoButton,     &toolButtons[0],
                                &toolButtons[1], &toolButtons[2], &resetButton,  &autoScanButton, &bigButton,
                                &backButton,     &listenButton,   &zoomInButton, &zoomOutButton,  &fitButton,
                                &followButton,   &fileButton};
    for (size_t i = 0; i < (size_t)buttonCount; ++i)
        order[i]->setBounds (r[i]);
}

void TakeView::timerCallback()
{
    if (const auto* panel = findParentComponentOfClass<Panel>(); panel != nullptr && panel->french() != french)
        setLanguage (panel->french());

    const bool capturing = tuner.isCapturing();
    const bool repaintNow = tickView(); // also clears the armed flag once a take exists
    const bool armed = tuner.autoCaptureArmed.load (std::memory_order_acquire) != 0;
    recButton.setToggleState (capturing || (armed && !tuner.hasTake()), juce::dontSendNotification);
    updateRecTooltip();

    const bool has = tuner.view() != nullptr;
    for (auto& b : toolButtons)
        b.setEnabled (has);
    clearButton.setEnabled (has);
    bigButton.setEnabled (has);
    const bool busy = capturing || tuner.status.load (std::memory_order_acquire) == 2;
    undoButton.setEnabled (!busy && tuner.canUndo());
    redoButton.setEnabled (!busy && tuner.canRedo());
    resetButton.setEnabled (has && (module == 0 ? tuner.hasRegionEdits() : tuner.hasNoteEdits()));
    autoScanButton.setToggleState (tuner.autoListen.load (std::memory_order_acquire), juce::dontSendNotification);

    const bool playing = previewPlaying();
    if (playing != listenShown)
    {
        listenShown = playing;
        listenButton.getProperties().set ("icon", playing ? "stop" : "play");
        listenButton.setToggleState (playing, juce::dontSendNotification);
        listenButton.repaint();
        repaint();
    }
    listenButton.setEnabled (playing || (has && !tuner.playing.load (std::memory_order_acquire)));
    if (repaintNow) repaint();
}

bool TakeView::keyPressed (const juce::KeyPress& key)
{
    return handleKey (key);
}

void TakeView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    if (!handleWheel (e.position, e.mods, w.deltaX, w.deltaY)) Component::mouseWheelMove (e, w);
}

void TakeView::visibilityChanged()
{
    // The status line asks for REC/CAPTURE only while the window shows this button.
    tuner.captureOffered = isVisible();
    if (!isVisible() && previewPlaying()) stopPreview();
}

TakeView::Pointer TakeView::pointerOf (const juce::MouseEvent& e) const
{
    Pointer p;
    p.pos = e.position;
    p.right = e.mods.isPopupMenu();
    p.middle = e.mods.isMiddleButtonDown();
    p.alt = e.mods.isAltDown();
    p.doubleClick = e.getNumberOfClicks() >= 2;
    return p;
}

void TakeView::grabFocus()
{
    if (isShowing()) grabKeyboardFocus();
}

void TakeView::applyHover()
{
    if (bigEditor && getTooltip() != hoverTip) setTooltip (hoverTip);
    using C = juce::MouseCursor;
    static const C::StandardCursorType kinds[]{C::NormalCursor,       C::PointingHandCursor, C::CrosshairCursor,
                                               C::DraggingHandCursor, C::UpDownResizeCursor, C::LeftRightResizeCursor};
    setMouseCursor (kinds[(int)hoverCursor]);
}

void TakeView::mouseMove (const juce::MouseEvent& e)
{
    pointerMove (e.position);
    applyHover();
}

void TakeView::mouseExit (const juce::MouseEvent&)
{
    hoverNote = -1;
    hoverMark = -1;
    mousePos = {-1.0f, -1.0f};
    repaint();
}

void TakeView::mouseDown (const juce::MouseEvent& e)
{
    pointerDown (pointerOf (e));
}

void TakeView::mouseDrag (const juce::MouseEvent& e)
{
    pointerDrag (pointerOf (e));
}

void TakeView::mouseUp (const juce::MouseEvent& e)
{
    pointerUp (pointerOf (e));
}

void TakeView::mouseDoubleClick (const juce::MouseEvent& e)
{
    pointerDoubleClick (pointerOf (e));
}

void TakeView::showMarkMenu (juce::Point<float> position)
{
    const int index = editMarkAt (position, false);
    juce::PopupMenu menu;
    for (const auto& item : markMenuItems (index))
    {
        if (item.id < 0)
            menu.addSeparator();
        else if (item.id == 0)
            menu.addSectionHeader (item.text);
        else
            menu.addItem (item.id, item.text, item.enabled);
    }
    const auto mark = index >= 0 ? edits[(size_t)index] : EditMark{};
    juce::Component::SafePointer<TakeView> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withTargetScreenArea (juce::Rectangle<int> (1, 1) + localPointToGlobal (position.toInt()))
                            .withMinimumWidth (220),
                        [safe, mark, had = index >= 0] (int result)
                        {
                            if (safe != nullptr && result > 0) safe->modMenu (result, mark, had);
                        });
}

// ---- Files ------------------------------------------------------------------------------------

bool TakeView::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (isVoiceFile (juce::File (f))) return true;
    return false;
}

void TakeView::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void TakeView::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void TakeView::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    for (const auto& f : files)
        if (isVoiceFile (juce::File (f)))
        {
            loadFile (juce::File (f));
            break;
        }
    repaint();
}

void TakeView::chooseFile()
{
    juce::File start;
    if (const auto dir = readSettings().getProperty ("voice_dir", {}).toString(); dir.isNotEmpty())
        if (const juce::File f (dir); f.isDirectory()) start = f;
    if (start == juce::File()) start = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    chooser =
        std::make_unique<juce::FileChooser> (takeview::chooserTitle.text (french), trobe::ui::chooserStart (start),
                                             "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg", true);
    juce::Component::SafePointer<TakeView> safe (this);
    const trobe::ui::ChooserWords words (french);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              const auto result = fc.getResult();
                              if (safe == nullptr || result == juce::File() || result.isDirectory()) return;
                              safe->loadFile (result);
                          });
}

// ---- Confirmations ----------------------------------------------------------------------------

void TakeView::confirm (const Txt& title, const Txt& message, const Txt& yes, std::function<void()> action)
{
    auto* w = new juce::AlertWindow (title.text (french), message.text (french), juce::MessageBoxIconType::QuestionIcon,
                                     this);
    w->addButton (yes.text (french), 1, juce::KeyPress (juce::KeyPress::returnKey));
    w->addButton (takeview::keepButton.text (french), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    w->setLookAndFeel (&getLookAndFeel()); // the nearest ancestor's, else the default
    juce::Component::SafePointer<TakeView> safe (this);
    w->enterModalState (true,
                        juce::ModalCallbackFunction::create (
                            [safe, action = std::move (action)] (int result)
                            {
                                if (result == 1 && safe != nullptr) action();
                            }),
                        true);
}

void TakeView::askUndoAll()
{
    confirm (takeview::undoAllTitle, takeview::undoAllMessage, takeview::undoAllButton,
             [this] { resetNotesConfirmed(); });
}

void TakeView::askResetClean()
{
    confirm (takeview::resetCleanTitle, takeview::resetCleanMessage, takeview::resetCleanButton,
             [this] { resetCleanConfirmed(); });
}
} // namespace trobe::ui
