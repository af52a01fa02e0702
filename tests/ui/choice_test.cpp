/*
 * Builds a choice control on a test processor's parameter and checks both directions between them:
 * the box starts from the parameter's value, and picking an item writes it back. Renaming the
 * items must leave that link alone, whether the parameter is a list or a switch. The last test
 * covers layout only.
 */
#include "tests/ui/ui_fixture.h"
#include "tests/ui/ui_processor.h"
#include "ui/choice.h"

#include <gtest/gtest.h>

using namespace trobe::ui;

namespace
{
using ChoiceTest = trobe::test::UiTest;
} // namespace

TEST_F (ChoiceTest, FollowsItsChoiceParameter)
{
    trobe::test::UiProcessor proc;
    Choice choice (proc.tree, "mode");
    ASSERT_EQ (choice.comboBox().getNumItems(), 3);
    EXPECT_EQ (choice.comboBox().getText(), "Hard"); // the parameter's default, item 2

    // Item ids start at 1 and parameter indexes at 0, so id 3 must arrive as index 2. The
    // synchronous notification makes the change land before the next line reads it.
    choice.comboBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (dynamic_cast<trobe::ChoiceParameter&> (proc.param ("mode")).getIndex(), 2);

    // items renamed for the interface language keep the selection and do not move the parameter
    choice.setTexts ("Mode", "How it sounds", { "Doux", "Dur", "Large" });
    EXPECT_EQ (choice.comboBox().getText(), "Large");
    EXPECT_EQ (choice.comboBox().getTooltip(), "How it sounds");
    EXPECT_EQ (choice.caption(), "Mode");
    EXPECT_EQ (dynamic_cast<trobe::ChoiceParameter&> (proc.param ("mode")).getIndex(), 2);

    choice.setTexts ("Mode", {}, {}); // no items: the box keeps its own
    EXPECT_EQ (choice.comboBox().getItemText (0), "Doux");
}

TEST_F (ChoiceTest, ASwitchGetsItsEntriesFromTheTextsAndShowsItsValue)
{
    trobe::test::UiProcessor proc;
    Choice choice (proc.tree, "on");
    EXPECT_EQ (choice.comboBox().getNumItems(), 0);
    choice.setTexts ("Switch", {}, { "Off", "On" });
    EXPECT_EQ (choice.comboBox().getNumItems(), 2);
    EXPECT_EQ (choice.comboBox().getText(), "On") << "the switch is on by default";

    choice.comboBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_LT (proc.param ("on").getValue(), 0.5f);
    choice.setTexts ("Interrupteur", {}, { "Arr\xc3\xaat", "Marche" });
    EXPECT_EQ (choice.comboBox().getSelectedId(), 1) << "renamed, still off";
}

TEST_F (ChoiceTest, TheBoxTakesTheBottomThirtyPixels)
{
    trobe::test::UiProcessor proc;
    Choice choice (proc.tree, "mode");
    choice.setBounds (0, 0, 180, 70);
    // Of 70 px, 40 stay above the box. At 20 px the box shrinks to the full height instead of
    // starting above the top edge.
    EXPECT_EQ (choice.comboBox().getBounds(), juce::Rectangle<int> (0, 40, 180, 30));
    choice.setBounds (0, 0, 180, 20);
    EXPECT_EQ (choice.comboBox().getBounds(), juce::Rectangle<int> (0, 0, 180, 20));
}
