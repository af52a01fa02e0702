#include "vocal/ui/views/director/director_view.h"

#include "ui/host_word.h"
#include "vocal/processor/voix_processor.h"

namespace dr = trobe::director;

namespace
{
dr::Mouse toMouse (const juce::MouseEvent& e)
{
    dr::Mouse m;
    m.x = e.position.x;
    m.y = e.position.y;
    m.right = e.mods.isRightButtonDown();
    m.middle = e.mods.isMiddleButtonDown();
    m.left = !m.right && !m.middle;
    m.ctrl = e.mods.isCtrlDown() || e.mods.isCommandDown();
    m.shift = e.mods.isShiftDown();
    m.alt = e.mods.isAltDown();
    return m;
}
} // namespace

DirectorView::DirectorView (VoixProcessor& p, std::vector<trobe::Txt> styleNames)
    : model (p.takeTuner(), p.tree()), tabNames (std::move (styleNames)), processor (p)
{
    model.onRepaint = [this] (bool) { repaint(); };
    model.onEmptyMenu = [this] (juce::Point<float> at) { showEmptyMenu (at); };
    model.currentPick = [this] { return currentPick ? currentPick() : -1; };
    for (int i = 0; i < (int)tabNames.size(); ++i)
    {
        auto* b = tabButtons.add (new juce::TextButton());
        b->setClickingTogglesState (false);
        b->onClick = [this, i]
        {
            if (onPick) onPick (i);
            refreshTabs();
        };
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    for (int i = 0; i < dr::buttonCount; ++i)
    {
        auto& b = toolbar[(size_t)i];
        b.getProperties().set ("icon", dr::kButtons[(size_t)i].icon);
        b.onClick = [this, i] { buttonClicked (i); };
        b.setWantsKeyboardFocus (false);
        b.setMouseClickGrabsKeyboardFocus (false);
        if (i == dr::Variation)
            addAndMakeVisible (b);
        else
            addChildComponent (b);
    }
    toolbar[dr::Follow].setClickingTogglesState (false);
    toolbar[dr::Follow].setToggleState (model.follow, juce::dontSendNotification);
    setWantsKeyboardFocus (true);
    setLanguage (false);
}

DirectorView::~DirectorView()
{
    model.stopPreview();
    stopTimer();
}

void DirectorView::setLanguage (bool french)
{
    model.french = french;
    for (int i = 0; i < tabButtons.size(); ++i)
    {
        tabButtons[i]->setButtonText (tabNames[(size_t)i].text (false)); // the name the character field shows
        tabButtons[i]->setTooltip (dr::text::styleTip.text (french));
    }
    setTooltip (model.open ? juce::String() : dr::text::stripTip.text (french));
    for (int i = 0; i < dr::buttonCount; ++i)
        toolbar[(size_t)i].setTooltip (trobe::ui::withHost (dr::kButtons[(size_t)i].tip.text (french), french));
    repaint();
}

void DirectorView::buttonClicked (int which)
{
    switch (which)
    {
        case dr::Variation: model.variation(); break;
        case dr::Back:
            if (onOpen) onOpen (false);
            break;
        case dr::Listen: model.toggleListen(); break;
        case dr::Undo: model.undo(); break;
        case dr::Redo: model.redo(); break;
        case dr::Reset: model.dropHandEdits(); break;
        case dr::Delete: model.deleteSelection(); break;
        case dr::ZoomIn: model.zoomBy (0.6); break;
        case dr::ZoomOut: model.zoomBy (1.0 / 0.6); break;
        case dr::Fit:
            model.zoomStart = model.zoomEnd = 0.0;
            repaint();
            break;
        case dr::Follow:
            model.follow = !model.follow;
            toolbar[dr::Follow].setToggleState (model.follow, juce::dontSendNotification);
            if (model.follow) model.followPlayhead (true);
            break;
        case dr::Select:
            model.selectTool = !model.selectTool;
            toolbar[dr::Select].setToggleState (model.selectTool, juce::dontSendNotification);
            model.showToast ((model.selectTool ? dr::text::selectOn : dr::text::selectOff).text (model.french));
            break;
        case dr::Copy: model.copySelection (false); break;
        case dr::Paste: model.paste(); break;
        default: break;
    }
    applyButtonStates();
}

void DirectorView::setOpen (bool o)
{
    if (model.open == o) return;
    model.setOpen (o, isShowing());
    for (int i = 0; i < tabButtons.size(); ++i)
        tabButtons[i]->setVisible (!o);
    toolbar[dr::Select].setToggleState (model.selectTool, juce::dontSendNotification);
    applyButtonStates();
    if (o && isShowing()) grabKeyboardFocus();
    setLanguage (model.french);
    startTimer (o ? 1000 / 30 : 1000 / 15);
    resized();
    repaint();
}

void DirectorView::refreshTabs()
{
    const int i = currentPick ? currentPick() : -1;
    for (int k = 0; k < tabButtons.size(); ++k)
        tabButtons[k]->setToggleState (k == i, juce::dontSendNotification);
    repaint();
}

void DirectorView::applyButtonStates()
{
    for (int i = 0; i < dr::buttonCount; ++i)
    {
        auto& b = toolbar[(size_t)i];
        const bool shown = i == dr::Variation || (model.open && model.visible[(size_t)i]);
        if (b.isVisible() != shown) b.setVisible (shown);
    }
    if (model.open)
    {
        for (int i : {dr::Undo, dr::Redo, dr::Reset, dr::Copy, dr::Paste, dr::Listen})
            toolbar[(size_t)i].setEnabled (model.enabled[(size_t)i]);
        toolbar[dr::Select].setToggleState (model.selectTool, juce::dontSendNotification);
    }
}

void DirectorView::resized()
{
    model.resized (getWidth(), getHeight(), tabButtons.size());
    for (int i = 0; i < dr::buttonCount; ++i)
        toolbar[(size_t)i].setBounds (model.buttonBounds[(size_t)i]);
    for (int i = 0; i < tabButtons.size() && i < (int)model.tabBounds.size(); ++i)
        tabButtons[i]->setBounds (model.tabBounds[(size_t)i]);
}

void DirectorView::visibilityChanged()
{
    if (isVisible())
    {
        model.syncPlan (true);
        refreshTabs();
        startTimer (model.open ? 1000 / 30 : 1000 / 15);
    }
    else
    {
        model.stopPreview();
        stopTimer();
    }
}

void DirectorView::timerCallback()
{
    const auto refresh = model.poll();
    if (model.open)
    {
        applyButtonStates();
        auto& listen = toolbar[dr::Listen];
        const juce::String icon = model.previewIcon ? "stop" : "play";
        if (listen.getProperties()["icon"].toString() != icon)
        {
            listen.getProperties().set ("icon", icon);
            listen.setToggleState (model.previewIcon, juce::dontSendNotification);
            listen.repaint();
        }
    }
    if (refresh == dr::DirectorModel::Refresh::All)
        refreshTabs();
    else if (refresh == dr::DirectorModel::Refresh::Area)
        repaint (model.area.getSmallestIntegerContainer());
}

void DirectorView::paint (juce::Graphics& g) { dr::paintDirector (g, model); }

void DirectorView::mouseMove (const juce::MouseEvent& e)
{
    switch (model.mouseMove (toMouse (e)))
    {
        case dr::Pointer::Hand: setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        case dr::Pointer::Crosshair: setMouseCursor (juce::MouseCursor::CrosshairCursor); break;
        case dr::Pointer::Dragging: setMouseCursor (juce::MouseCursor::DraggingHandCursor); break;
        case dr::Pointer::LeftRight: setMouseCursor (juce::MouseCursor::LeftRightResizeCursor); break;
        default: setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

void DirectorView::mouseExit (const juce::MouseEvent&) { model.mouseExit(); }

void DirectorView::mouseDown (const juce::MouseEvent& e)
{
    if (!model.open) return;
    grabKeyboardFocus();
    model.mouseDown (toMouse (e));
    applyButtonStates();
}

void DirectorView::mouseDrag (const juce::MouseEvent& e) { model.mouseDrag (toMouse (e)); }

void DirectorView::mouseUp (const juce::MouseEvent& e)
{
    const bool wasOpen = model.open;
    model.mouseUp (toMouse (e), e.mouseWasDraggedSinceMouseDown());
    if (!wasOpen && model.openAt >= 0.0 && onOpen) onOpen (true);
    applyButtonStates();
}

void DirectorView::mouseDoubleClick (const juce::MouseEvent& e) { model.mouseDoubleClick (toMouse (e)); }

void DirectorView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    const auto v = model.snapshot();
    if (!model.open || v == nullptr || v->sampleCount <= 0 || !model.area.contains (e.position))
    {
        juce::Component::mouseWheelMove (e, w);
        return;
    }
    model.wheel (e.position.x, e.position.y, w.deltaX, w.deltaY, e.mods.isShiftDown());
}

bool DirectorView::keyPressed (const juce::KeyPress& key)
{
    const bool used = model.keyPressed (key);
    applyButtonStates();
    return used;
}

void DirectorView::showEmptyMenu (juce::Point<float> at)
{
    juce::PopupMenu menu;
    for (const auto& item : model.emptyMenuItems())
    {
        if (item.separatorBefore) menu.addSeparator();
        menu.addItem (item.id, item.text, item.enabled);
    }
    juce::Component::SafePointer<DirectorView> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMinimumWidth (200).withTargetComponent (this).withMousePosition(),
                        [safe, at] (int id)
                        {
                            if (safe != nullptr && id > 0) safe->model.menuChosen (id, at);
                        });
}
