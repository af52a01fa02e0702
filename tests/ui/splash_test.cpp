/*
 * Drives a splash component through its timeline with a clock that the tests move by hand, so
 * nothing has to sleep. Each test builds a TestSplash from a product name and a done flag, calls
 * start() or lets advance() run the timer callback, then checks elapsed time and visibility. The
 * record of shown titles outlives a splash object, so the tests use different product names to
 * stay independent.
 */
#include "tests/ui/ui_fixture.h"
#include "tests/ui/ui_processor.h"
#include "ui/splash.h"

#include <gtest/gtest.h>

using namespace trobe::ui;

namespace
{
// A splash whose screen and clock the test controls.
struct TestSplash : Splash
{
    using Splash::Splash;
    bool screen = true;
    double clock = 1000.0;
    bool onScreen() override { return screen; }
    bool hasPeer() override { return screen; }
    double nowMs() const override { return clock; }
    void advance (double seconds)
    {
        // One timer callback per call, however long the step: advance (5.0) is a single late tick,
        // not five seconds of ticks.
        clock += seconds * 1000.0;
        timerCallback();
    }
};

using SplashTest = trobe::test::UiTest;

juce::Colour centrePixel (Splash& s)
{
    // Cleared to transparent, so an opaque black reading can only come from paint().
    juce::Image image (juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
    juce::Graphics g (image);
    s.paint (g);
    return image.getPixelAt (s.getWidth() / 2, s.getHeight() - 2);
}
} // namespace

TEST_F (SplashTest, PlaysOncePerProductInAProcess)
{
    bool firstDone = false, secondDone = false, otherDone = false;
    TestSplash first ("Kavro Once", &firstDone);
    // The title is the name without its first word, in capitals, and it is also the key that
    // wasShown() takes.
    EXPECT_EQ (first.title(), "ONCE");
    EXPECT_TRUE (first.isVisible());
    first.start();
    EXPECT_TRUE (first.started());
    EXPECT_TRUE (firstDone);
    EXPECT_TRUE (Splash::wasShown ("ONCE"));

    TestSplash second ("Kavro Once", &secondDone); // a second instance of the same plug-in
    EXPECT_TRUE (secondDone);
    EXPECT_FALSE (second.isVisible());
    second.start();
    EXPECT_FALSE (second.started());

    TestSplash other ("Kavro Other", &otherDone); // another product plays its own
    other.start();
    EXPECT_TRUE (other.started());
}

TEST_F (SplashTest, AStateThatHasShownItNeverShowsIt)
{
    bool done = true;
    TestSplash s ("Kavro Reopened", &done);
    EXPECT_FALSE (s.isVisible());
    s.start();
    EXPECT_FALSE (s.started());
    // The flag kept the splash away, not an earlier showing, so the title is still unrecorded.
    EXPECT_FALSE (Splash::wasShown ("REOPENED"));
}

TEST_F (SplashTest, WaitsPaintingBlackUntilOnScreenThenRunsItsTimeline)
{
    bool done = false;
    TestSplash s ("Kavro Waiting", &done);
    s.setSize (400, 300);
    s.screen = false; // host window minimised
    s.advance (5.0);
    EXPECT_FALSE (s.started());
    EXPECT_FALSE (done);

    s.screen = true;
    EXPECT_EQ (centrePixel (s), juce::Colours::black); // black before the start: no flash of the panel
    s.advance (0.016); // the timer's next try starts it, from zero
    ASSERT_TRUE (s.started());
    EXPECT_DOUBLE_EQ (s.elapsed(), 0.0);
    s.advance (1.0);
    EXPECT_TRUE (s.isVisible());
    // 1.0 + 1.29 = 2.29 s is just inside the timeline; the next 0.02 s makes 2.31.
    s.advance (1.29);
    EXPECT_TRUE (s.isVisible());
    s.advance (0.02);
    EXPECT_FALSE (s.isVisible()); // gone after 2.3 s
}

TEST_F (SplashTest, AClickJumpsToTheFadeOut)
{
    bool done = false;
    TestSplash s ("Kavro Clicked", &done);
    s.setSize (400, 300);
    s.start();
    s.advance (0.5);
    // The click moves the timeline from 0.5 s to 1.9 s, so 0.39 s later it stands at 2.29 s and
    // still shows.
    s.mouseDown (trobe::test::mouseAt (s, {}, juce::ModifierKeys::leftButtonModifier, {}));
    EXPECT_NEAR (s.elapsed(), 1.9, 1e-9);
    s.advance (0.39);
    EXPECT_TRUE (s.isVisible());
    s.advance (0.02);
    EXPECT_FALSE (s.isVisible()); // 0.4 s after the click

    bool late = false;
    TestSplash t ("Kavro Late Click", &late);
    t.start();
    t.advance (2.0);
    t.mouseDown (trobe::test::mouseAt (t, {}, juce::ModifierKeys::leftButtonModifier, {}));
    EXPECT_NEAR (t.elapsed(), 2.0, 1e-9); // after 1.9 s a click changes nothing
}

TEST_F (SplashTest, LogoScaleFollowsTheSmallerSide)
{
    // The short side is 400 both times, but it counts for 0.3 as the height and 0.2 as the width.
    EXPECT_FLOAT_EQ (Splash::logoScale (1000.0f, 400.0f), 120.0f);
    EXPECT_FLOAT_EQ (Splash::logoScale (400.0f, 1000.0f), 80.0f);
}
