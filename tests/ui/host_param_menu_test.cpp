/*
 * Checks the menu a right click opens on a control tied to a parameter, using synthetic mouse
 * events and no real popup. Each test gets an editor holding one knob on "gain", and a menu whose
 * fallback hook counts openings and flattens the items into strings. A click just posts the work,
 * so a test has to pump the message loop with settle() before it reads the count, the items or the
 * gesture log.
 */
#include "tests/ui/ui_fixture.h"
#include "tests/ui/ui_processor.h"
#include "ui/host_param_menu.h"
#include "ui/knob.h"

#include <gtest/gtest.h>

using namespace trobe::ui;
using trobe::test::mouseAt;

namespace
{
struct Editor : juce::AudioProcessorEditor
{
    explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (400, 300); }
};

class HostParamMenuTest : public trobe::test::UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        editor = std::make_unique<Editor> (proc);
        menu = std::make_unique<HostParamMenu> (&proc.tree, editor.get());
        // Takes the place of a real popup: an item becomes its text plus a suffix for a section
        // header or a disabled entry, so tests compare plain strings. The list is not cleared
        // here, so a second opening appends to it.
        menu->showFallback = [this] (const juce::PopupMenu& m, juce::AudioProcessorEditor&)
        {
            ++shown;
            for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
                items.add (it.getItem().text + (it.getItem().isSectionHeader ? " [header]" : "")
                           + (it.getItem().isEnabled ? "" : " [disabled]"));
        };
        knob = std::make_unique<Knob> (proc.tree, "gain");
        knob->setBounds (0, 0, 120, 180);
        editor->addAndMakeVisible (*knob);
        proc.addListener (&log);
    }

    // The listener comes off first, then the knob and menu go before the editor they are tied to.
    // A test may already have reset the editor; assigning nullptr again does nothing.
    void TearDown() override
    {
        proc.removeListener (&log);
        knob = nullptr;
        menu = nullptr;
        editor = nullptr;
        UiTest::TearDown();
    }

    // Sends just the release, with the press position inside the event. With moved set, a press at
    // (10, 10) is released at (40, 10) and flagged as a drag.
    void rightClick (juce::Component& c, bool moved = false)
    {
        const juce::Point<float> at (10.0f, 10.0f);
        menu->mouseUp (mouseAt (c, moved ? at.translated (30.0f, 0.0f) : at, juce::ModifierKeys::rightButtonModifier, at, moved));
    }

    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    trobe::test::UiProcessor proc;
    trobe::test::GestureLog log;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<HostParamMenu> menu;
    std::unique_ptr<Knob> knob;
    int shown = 0;
    juce::StringArray items;
};
} // namespace

TEST_F (HostParamMenuTest, ARightClickOnAControlTouchesItAndOpensTheFallbackMenu)
{
    proc.param ("gain").setValueNotifyingHost (0.25f);
    // Read after the value is set, so a change logged by that call is already in the baseline.
    const auto changesBefore = log.changes;
    rightClick (knob->slider());
    EXPECT_EQ (shown, 0); // posted, not run inside the mouse event
    settle();
    EXPECT_EQ (shown, 1);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_GE (log.changes, changesBefore);
    EXPECT_FLOAT_EQ (proc.param ("gain").getValue(), 0.25f); // touched, not changed
    ASSERT_EQ (items.size(), 2);
    EXPECT_EQ (items[0], "Output gain [header]");
    EXPECT_EQ (items[1], "To automate it: arm this control's automation in your DAW [disabled]")
        << "no FL menu outside FL Studio";
    EXPECT_TRUE (items[1].endsWith ("[disabled]"));
}

TEST_F (HostParamMenuTest, SpeaksFrenchWhenTheInterfaceDoes)
{
    // The menu object already exists here, so the language has to be picked up when the items are
    // built, not at construction.
    setenv ("KAVRO_LANG", "fr", 1);
    rightClick (knob->slider());
    settle();
    ASSERT_EQ (items.size(), 2);
    EXPECT_TRUE (items[1].startsWith (juce::String::fromUTF8 ("Pour l'automatiser : arme l'automation de ce réglage dans ton logiciel")))
        << items[1];
}

TEST_F (HostParamMenuTest, OnlyParameterControlsOpenIt)
{
    juce::Component stray;
    // Carrying a "param" property is not enough: this id names no parameter in the tree.
    stray.getProperties().set ("param", "no_such_param");
    editor->addAndMakeVisible (stray);
    juce::Component child;
    knob->slider().addAndMakeVisible (child); // a child of the slider finds the slider's "param"

    rightClick (*knob); // the caption area: the knob itself carries no "param"
    rightClick (stray);
    rightClick (knob->slider(), true); // moved between press and release
    menu->mouseUp (mouseAt (knob->slider(), {}, juce::ModifierKeys::leftButtonModifier, {}));
    // One pump covers all four clicks above, so the zero counts below mean that none of them
    // opened a menu or touched the parameter.
    settle();
    EXPECT_EQ (shown, 0);
    EXPECT_EQ (log.begins, 0);

    rightClick (child);
    settle();
    EXPECT_EQ (shown, 1);
    EXPECT_EQ (HostParamMenu::paramIdAt (&child, editor.get()), "gain");
}

TEST_F (HostParamMenuTest, AClosedEditorBeforeTheCallRunsMeansNothingHappens)
{
    rightClick (knob->slider());
    // The knob belongs to the fixture, so this detaches it without deleting it. The editor then
    // dies between the post and the dispatch, and the pending call must notice or it would use a
    // dangling editor.
    editor->removeAllChildren();
    editor = nullptr;
    settle();
    EXPECT_EQ (shown, 0);
    EXPECT_EQ (log.begins, 0);
}
