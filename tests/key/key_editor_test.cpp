/*
 * Opens the Key editor on real processors and checks its size, zoom, splash and child parts. The
 * zoom lives in the processor's state tree as "uiZoom" and the splash flag as "splash_done", so
 * the tests set these before opening an editor and read them after. The panel keeps its 760 x 480
 * design size; the window size comes from scaling it. An editor must be gone before its processor,
 * which is why each test declares the processor first.
 */
#include "tests/vocal/ui/view_fixture.h"

#include "key/key_editor.h"
#include "key/key_processor.h"
#include "ui/palette.h"
#include "ui/splash.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{
class KeyEditorTest : public trobe::test::ViewTest
{
protected:
    void TearDown() override
    {
        trobe::ui::applyTheme (0); // a test that changed the theme leaves the first one
        ViewTest::TearDown();
    }

    static std::unique_ptr<KeyEditor> open (KeyProcessor& p)
    {
        // The caller owns the editor. The cast gives null if createEditor makes some other type,
        // which the ASSERT_NE after opening catches.
        return std::unique_ptr<KeyEditor> (dynamic_cast<KeyEditor*> (p.createEditor()));
    }
};
} // namespace

TEST_F (KeyEditorTest, OpensAtTheStoredZoomWithinItsLimits)
{
    struct Case
    {
        const char* name;
        juce::var stored;
        int width, height;
        const char* button;
    };
    // The window is 760 x 480 times 0.8 times the zoom, rounded: 1.2 gives 729.6 x 460.8, so 730 x
    // 461. Zoom is held to 0.7..1.8, so 2.5 opens at 1.8 (1094 x 691), and NaN falls back to 1.0.
    const Case cases[] {
        { "no zoom stored", juce::var(), 608, 384, "100%" },
        { "100 %", 1.0, 608, 384, "100%" },
        { "120 %", 1.2, 730, 461, "120%" },
        { "above the range", 2.5, 1094, 691, "180%" },
        { "below the range", 0.5, 426, 269, "70%" },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 608, 384, "100%" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KeyProcessor p;
        if (! c.stored.isVoid())
            p.tree()->state.setProperty ("uiZoom", c.stored, nullptr);
        auto ed = open (p);
        ASSERT_NE (ed, nullptr);
        EXPECT_EQ (ed->getWidth(), c.width);
        EXPECT_EQ (ed->getHeight(), c.height);
        EXPECT_EQ (ed->panel().zoomBtn.getButtonText(), c.button);
        EXPECT_EQ (ed->panel().getBounds(), juce::Rectangle<int> (0, 0, 760, 480)) << "laid out at the design size";
        EXPECT_NEAR (ed->panel().getTransform().mat00, (float) c.width / 760.0f, 1.0e-6f);
        // Opening writes the zoom in use back to the state, so a missing, NaN or out-of-range
        // value does not stay there.
        EXPECT_NEAR ((double) p.tree()->state.getProperty ("uiZoom"), (double) ed->zoom(), 1.0e-6);

        auto* limits = ed->getConstrainer();
        ASSERT_NE (limits, nullptr);
        // The minimum is rounded down, 425.6 to 425 and 268.8 to 268, so the 426 x 269 window at
        // 70 % stays within it.
        EXPECT_EQ (limits->getMinimumWidth(), 425);
        EXPECT_EQ (limits->getMinimumHeight(), 268);
        EXPECT_EQ (limits->getMaximumWidth(), 1094);
        EXPECT_EQ (limits->getMaximumHeight(), 691);
        EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 760.0 / 480.0);
    }
}

TEST_F (KeyEditorTest, ZoomButtonStepsAndTheZoomIsKept)
{
    KeyProcessor p;
    {
        auto ed = open (p);
        auto& button = ed->panel().zoomBtn;
        struct Step
        {
            int width, height;
            const char* text;
        };
        // From 100 % the button goes to 120, 145, 85 and back to 100; the fifth click shows the
        // cycle starting over.
        const Step steps[] { { 730, 461, "120%" }, { 882, 557, "145%" }, { 517, 326, "85%" }, { 608, 384, "100%" },
                             { 730, 461, "120%" } };
        for (const auto& s : steps)
        {
            SCOPED_TRACE (s.text);
            button.triggerClick();
            // triggerClick posts its click as a message, so the size changes once the loop has
            // run.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            EXPECT_EQ (ed->getWidth(), s.width);
            EXPECT_EQ (ed->getHeight(), s.height);
            EXPECT_EQ (button.getButtonText(), s.text);
        }
    }
    // The window reopens at the size it was left at, also after the state went through the host.
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    KeyProcessor reloaded;
    reloaded.setStateInformation (blob.getData(), (int) blob.getSize());
    auto ed = open (reloaded);
    EXPECT_EQ (ed->getWidth(), 730);
    EXPECT_EQ (ed->getHeight(), 461);
}

TEST_F (KeyEditorTest, SplashOnceAndTheEditorsParts)
{
    KeyProcessor p;
    EXPECT_TRUE (p.hasEditor());
    {
        auto ed = open (p);
        ASSERT_NE (ed, nullptr);
        EXPECT_EQ (ed->splashOverlay().title(), "KEY");
        EXPECT_EQ (ed->panel().getParentComponent(), ed.get());
        EXPECT_EQ (ed->getNumChildComponents() >= 2, true);
    }
    EXPECT_TRUE ((bool) p.tree()->state.getProperty ("splash_done", false)) << "the state remembers the splash";

    // A fresh state waits to play the splash; a state that has shown it never shows it again.
    KeyProcessor fresh;
    // A second processor is needed, since the first one's state already has the splash marked as
    // shown.
    EXPECT_TRUE (open (fresh)->splashOverlay().isVisible());
    KeyProcessor shown;
    shown.tree()->state.setProperty ("splash_done", true, nullptr);
    EXPECT_FALSE (open (shown)->splashOverlay().isVisible());
}
