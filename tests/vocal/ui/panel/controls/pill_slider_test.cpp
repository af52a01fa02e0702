/*
 * Feeds hand-made mouse events to a PillSlider, without a window, to settle which presses open its
 * inline editor and which move its value. A click runs as mouseDown, an optional mouseDrag and
 * mouseUp; text typed into the editor comes back through onTyped. Closing the editor only posts
 * its removal, so the tests run the message loop before they expect inlineEditor to be null.
 */
#include <gtest/gtest.h>

#include "vocal/ui/panel/controls/pill_slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pill_slider_test
{
namespace
{
using trobe::ui::PillSlider;

// `at` is where the pointer is now and `down` where the press began; the last field marks the
// event as dragged as soon as the two differ.
juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks = 1,
                        bool right = false)
{
    const auto mods = right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)
                            : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto t = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, t, down, t,
            clicks, at != down};
}

// Lets posted calls (the editor's removal) run.
void drainMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

struct PillSliderTest : ::testing::Test
{
    // The test coordinates depend on this size: at 200 px wide, x = 150 falls on the value and x =
    // 40 on the caption.
    PillSliderTest()
    {
        pill.setRange (-12.0, 12.0, 0.1);
        pill.setValue (0.0, juce::dontSendNotification);
        pill.setSize (200, 38);
        pill.onTyped = [this] (const juce::String& text) { typed.add (text); };
    }
    // A press and release at `at` after moving by `move` pixels.
    void clickAt (juce::Point<float> at, float move = 0.0f, int clicks = 1, bool right = false)
    {
        // The release carries the moved position too, and without movement no drag event is sent
        // at all.
        pill.mouseDown (event (pill, at, at, clicks, right));
        if (move != 0.0f) pill.mouseDrag (event (pill, at + juce::Point<float> (move, 0.0f), at, clicks, right));
        pill.mouseUp (event (pill, at + juce::Point<float> (move, 0.0f), at, clicks, right));
    }

    PillSlider pill;
    juce::StringArray typed;
};

// Which presses open the editor and which move the value.
TEST_F (PillSliderTest, ClicksOnTheValueOpenTheEditorOthersMoveTheValue)
{
    struct Case
    {
        const char* name;
        float x, move;
        bool typing, right, opens, moves;
    };
    // Up to 3 px of movement still counts as a click on the value; from 4 px on it is a drag.
    const Case cases[]{
        {"value area, still", 150.0f, 0.0f, true, false, true, false},
        {"value area, 3 px", 150.0f, 3.0f, true, false, true, false},
        {"value area, 4 px", 150.0f, 4.0f, true, false, false, true},
        {"caption area", 40.0f, 0.0f, true, false, false, true},
        {"value area without typing", 150.0f, 0.0f, false, false, false, true},
        {"right button", 150.0f, 0.0f, true, true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reset without notification, so a value other than 0 after the click can only come from
        // this case.
        pill.setValue (0.0, juce::dontSendNotification);
        // Without a receiver for typed text the value area behaves like the rest of the pill, and
        // a press there moves the value.
        if (!c.typing) pill.onTyped = nullptr;
        clickAt ({c.x, 19.0f}, c.move, 1, c.right);
        EXPECT_EQ (pill.inlineEditor() != nullptr, c.opens);
        EXPECT_EQ (pill.getValue() != 0.0, c.moves) << pill.getValue();
        EXPECT_FALSE (pill.isArmed());
        // Closed without committing, which is why `typed` is still empty after all the cases.
        if (pill.inlineEditor() != nullptr) pill.closeEditor (false);
        drainMessages();
        EXPECT_EQ (pill.inlineEditor(), nullptr);
        pill.onTyped = [this] (const juce::String& text) { typed.add (text); };
    }
    EXPECT_TRUE (typed.isEmpty());
}

// Return and focus loss hand the text over, escape does not; the editor goes afterwards. The
// input trim's "auto" prefix is not part of what the editor shows.
TEST_F (PillSliderTest, TypedTextReachesItsReceiver)
{
    struct Case
    {
        const char* shown;
        const char* opensWith;
        bool commit;
    };
    const Case cases[]{{"auto  +1.5 dB", "+1.5 dB", true}, {"  -2.0 dB ", "-2.0 dB", true}, {"L 20", "L 20", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        typed.clear();
        const juce::String shown (c.shown);
        // Captures a copy because the pill keeps the callback after this iteration's string is
        // gone.
        pill.valueText = [shown] { return shown; };
        clickAt ({150.0f, 19.0f});
        auto* editor = pill.inlineEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getText(), c.opensWith);
        // The editor keeps 4 px from the top, right and bottom edges: 104 + 92 = 196 of 200, and
        // 38 - 8 = 30 high.
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (104, 4, 92, 30));
        editor->setText ("3.5");
        pill.closeEditor (c.commit);
        // The text arrives during closeEditor itself, before the message loop runs.
        EXPECT_EQ (typed, c.commit ? juce::StringArray ("3.5") : juce::StringArray());
        EXPECT_NE (pill.inlineEditor(), nullptr) << "never destroyed inside its own callback";
        drainMessages();
        EXPECT_EQ (pill.inlineEditor(), nullptr);
    }
}

// Too small to hold a value area: no click opens an editor.
TEST_F (PillSliderTest, TinyPillsHaveNoValueArea)
{
    // One size is too narrow and the other too low: a height of 8 less 4 px at top and bottom
    // leaves nothing.
    for (const auto& size : {juce::Point<int> (16, 38), juce::Point<int> (200, 8)})
    {
        pill.setSize (size.x, size.y);
        EXPECT_TRUE (pill.valueArea().isEmpty());
        clickAt ({(float)size.x - 2.0f, (float)size.y / 2.0f});
        EXPECT_EQ (pill.inlineEditor(), nullptr);
    }
}
} // namespace
} // namespace pill_slider_test
