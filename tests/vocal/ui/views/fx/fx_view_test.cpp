/*
 * Drives the reverb and delay pages of an effects view with synthetic mouse and wheel events and
 * checks the effect on the processor's parameters. One processor backs both pages, so a value set
 * through a parameter can be checked in the page and a gesture on the page can be checked in the
 * parameter. Tests take handle positions and axis mappings from currentModel, send events to those
 * points, then read the parameter back. The model is fetched again after a change wherever the new
 * positions matter.
 */
#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/fx/fx_texts.h"
#include "vocal/ui/views/fx/fx_view.h"

#include <memory>

namespace fx_view_test
{
// The press position and press time equal the current ones, so JUCE's distance from the drag start
// reads zero even when the event is passed to mouseDrag. The handlers under test therefore have to
// work from the event's own position.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, int clicks = 1,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, clicks, false);
}

juce::MouseWheelDetails wheel (float dy)
{
    // The braces zero the horizontal delta and the flags, leaving dy as the one non-zero input.
    juce::MouseWheelDetails w {};
    w.deltaY = dy;
    return w;
}

class FxViewTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        // The base set-up runs before the processor is built and its tear-down after the processor
        // is gone, so the processor lives wholly inside the temporary directory's lifetime.
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        proc = std::make_unique<VoixProcessor>();
        laf = std::make_unique<trobe::ui::LookAndFeel>();
        reverb = std::make_unique<FxView> (*proc, 4, false);
        delay = std::make_unique<FxView> (*proc, 5, true);
        for (auto* v : {reverb.get(), delay.get()})
        {
            v->setLookAndFeel (laf.get());
            // ButtonsFormTwoEvenRowsAboveTheCard computes its widths and card height from 820 by
            // 420, so a new size here needs new numbers there.
            v->setBounds (0, 0, 820, 420);
        }
    }

    void TearDown() override
    {
        // Users go before what they use: both views were given the look-and-feel and the
        // processor, and JUCE asserts in debug builds when a LookAndFeel is deleted while a
        // component still uses it.
        reverb.reset();
        delay.reset();
        laf.reset();
        proc.reset();
        TempDataDir::TearDown();
    }

    // Takes v in the parameter's own unit and converts it, because setValueNotifyingHost expects a
    // value from 0 to 1. The id must be one the processor has.
    void setPlain (const char* id, float v)
    {
        auto* p = proc->tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    float plain (const char* id) const { return proc->paramValue (id); }

    // Press on a handle, drag it to `to`, release.
    void drag (int handle, juce::Point<float> to)
    {
        // Read afresh on each call, since an earlier drag or parameter change may have moved the
        // handle.
        const auto from = reverb->currentModel().handlePos (handle);
        reverb->mouseDown (mouseAt (*reverb, from));
        // A failed ASSERT leaves this helper only: the move and release are skipped, but the
        // calling test runs on.
        ASSERT_EQ (reverb->dragHandle, handle);
        reverb->mouseDrag (mouseAt (*reverb, to));
        reverb->mouseUp (mouseAt (*reverb, to));
    }

    std::unique_ptr<VoixProcessor> proc;
    std::unique_ptr<trobe::ui::LookAndFeel> laf;
    std::unique_ptr<FxView> reverb, delay;
};

TEST_F (FxViewTest, ButtonsFormTwoEvenRowsAboveTheCard)
{
    // Nine reverb characters: rows of five and four; eight echo characters: two rows of four.
    for (auto* v : {reverb.get(), delay.get()})
    {
        const auto n = v->presetButtons.size();
        ASSERT_GE (n, 7u);
        // Rounds up so that an odd count puts the extra button in the first row: 9 gives 5, 8
        // gives 4.
        const int perRow = (int) (n + 1) / 2;
        const int width = v->presetButtons[0]->getWidth();
        // The perRow - 1 gaps of 6 px come off the width before the division: five buttons get 796
        // / 5 = 159 px, four get 802 / 4 = 200 px, both rounded down.
        EXPECT_EQ (width, (820 - 6 * perRow + 6) / perRow);
        for (size_t i = 0; i < n; ++i)
        {
            EXPECT_EQ (v->presetButtons[i]->getWidth(), width);
            EXPECT_EQ (v->presetButtons[i]->getHeight(), 32);
            // The second row starts at 37, which is the 32 px button height plus a 5 px gap.
            EXPECT_EQ (v->presetButtons[i]->getY(), (int) i < perRow ? 0 : 37);
        }
        EXPECT_FLOAT_EQ (v->cardY, 32 + 5 + 32 + 5 + 3);
        // 77 is the cardY sum above, so the card reaches the bottom edge of the view.
        EXPECT_FLOAT_EQ (v->cardH, 420 - 77);
    }
}

TEST_F (FxViewTest, CaptionsStayEnglishWhileTooltipsFollowTheLanguage)
{
    reverb->setLanguage (true);
    EXPECT_EQ (reverb->presetButtons[1]->getButtonText(), "Booth");
    EXPECT_TRUE (reverb->presetButtons[1]->getTooltip().startsWith ("Preset : "));
    EXPECT_EQ (reverb->handleName (4), juce::String::fromUTF8 ("Pré-delay"));
}

TEST_F (FxViewTest, MappingsRoundTrip)
{
    for (bool advanced : {false, true})
    {
        SCOPED_TRACE (advanced ? "advanced" : "normal");
        auto m = reverb->currentModel();
        // Changes the local copy of the model, so both layouts are tested without toggling the
        // view itself.
        m.advanced = advanced;
        for (double t : {0.0, 0.05, 0.2, 1.0, 6.5})
            EXPECT_NEAR (m.xToTime (m.timeToX (t)), t, 1e-4);
        // Times beyond either end of the axis stop at the graph's edge instead of being drawn
        // outside it.
        EXPECT_FLOAT_EQ (m.timeToX (9.0), m.graphArea().getRight());
        EXPECT_FLOAT_EQ (m.timeToX (-1.0), m.graphArea().getX());
        for (double db : {0.0, -12.5, -60.0})
            EXPECT_NEAR (m.yToDb (m.dbToY (db)), db, 1e-4);
        if (! advanced) continue;
        // The tolerance scales with the frequency, 0.0006 Hz at 60 Hz and 0.16 Hz at 16 kHz,
        // because one fixed limit would not suit both ends.
        for (double f : {60.0, 300.0, 16000.0})
            EXPECT_NEAR (m.xToFreq (m.freqToX (f)), f, f * 1e-5);
        for (double t : {0.0, 1.0, 6.5})
            EXPECT_NEAR (m.yToDecay (m.decayToY (t)), t, 1e-4);
    }
}

TEST_F (FxViewTest, HandlesSitOnTheirMarks)
{
    const auto m = reverb->currentModel();
    const auto& s = m.shape;
    // The pre-delay is held in milliseconds while the time axis is in seconds, hence the division.
    EXPECT_EQ (m.handlePos (4), juce::Point<float> (m.timeToX (s.pre / 1000.0), m.dbToY (-52.0)));
    EXPECT_EQ (m.handlePos (5), juce::Point<float> (m.timeToX (s.onset()), m.dbToY (s.lmix())));
    // decayTime counts from the onset, so the onset is added to find where the 1.5 kHz tail meets
    // the -60 dB line.
    EXPECT_EQ (m.handlePos (0), juce::Point<float> (m.timeToX (s.decayTime (1500.0) + s.onset()), m.dbToY (-60.0)));
    EXPECT_EQ (m.hitHandle (m.handlePos (4)), 4);
    // 14 px below the centre is already outside the handle's grab area.
    EXPECT_EQ (m.hitHandle (m.handlePos (4) + juce::Point<float> (0, 14)), -1);

    setPlain ("rev_mix", 0.0f);
    const auto silent = reverb->currentModel();
    EXPECT_FLOAT_EQ (silent.handlePos (5).y, silent.dbToY (-60.0)) << "no wet level: on the -60 dB line";
    // The point is where the reverb has handle 4; the delay page must find nothing there.
    EXPECT_EQ (delay->currentModel().hitHandle (m.handlePos (4)), -1);
}

// What a drag on each handle sets, against the mappings.
TEST_F (FxViewTest, DragTable)
{
    // Drop points come from this starting model, while drag looks up where the handle is now, so
    // the rows can run one after another on the same view.
    const auto m = reverb->currentModel();
    const auto g = m.graphArea();
    const struct
    {
        const char* name;
        int handle;
        juce::Point<float> to;
        const char* id;
        // A tolerance of 0 marks results that must land exactly: the mix becomes 0 at -59.2 dB,
        // the length stops at 0.3, and 41.5 ms snaps to 40. For -6 dB the gain is 10^(-6/20) =
        // 0.501.
        float expect, tolerance;
    } cases[] = {
        {"mix to the bottom dB", 5, {m.timeToX (m.shape.onset()), m.dbToY (-59.2)}, "rev_mix", 0.0f, 0.0f},
        {"mix to -6 dB", 5, {m.timeToX (m.shape.onset()), m.dbToY (-6.0)}, "rev_mix", 0.501f, 0.006f},
        {"length to the far left", 0, {g.getX() - 50, m.dbToY (-60.0)}, "rev_time", 0.3f, 0.0f},
        {"pre-delay to 100 ms", 4, {m.timeToX (0.1), m.dbToY (-52.0)}, "rev_pre", 100.0f, 0.6f},
        {"pre-delay near its default snaps to it", 4, {m.timeToX (0.0415), m.dbToY (-52.0)}, "rev_pre", 40.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        drag (c.handle, c.to);
        EXPECT_NEAR (plain (c.id), c.expect, c.tolerance);
        EXPECT_EQ (reverb->dragHandle, -1);
    }

    // Length: the tail heard at 1.5 kHz ends where the handle was dropped.
    setPlain ("rev_mix", 0.36f);
    // The rows above left the mix near 0.5, so it is set again before this model is taken.
    const auto before = reverb->currentModel();
    const float target = before.timeToX (2.5 + before.shape.onset());
    drag (0, {target, before.dbToY (-60.0)});
    const auto after = reverb->currentModel();
    // The onset stands on both sides, so this checks that the 1.5 kHz decay is 2.5 s to within
    // 0.02 s.
    EXPECT_NEAR (after.shape.decayTime (1500.0) + after.shape.onset(), 2.5 + after.shape.onset(), 0.02);
}

TEST_F (FxViewTest, WheelLowersTheLowCutAndRaisesTheRest)
{
    const struct
    {
        int handle;
        const char* id;
        int sign;
    } cases[] = {{2, "rev_lowcut", -1}, {3, "rev_size", 1}, {4, "rev_pre", 1}, {6, "rev_mod", 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Compared in the 0 to 1 range, where the same wheel move of 0.5 gives a step of 0.03 for
        // each parameter whatever its unit.
        const float before = proc->tree()->getParameter (c.id)->getValue();
        reverb->mouseWheelMove (mouseAt (*reverb, reverb->currentModel().handlePos (c.handle)), wheel (0.5f));
        EXPECT_NEAR (proc->tree()->getParameter (c.id)->getValue() - before, c.sign * 0.03f, 1e-3);
    }
}

TEST_F (FxViewTest, DoubleClicksAndPressesOutsideHandlesChangeNothing)
{
    setPlain ("rev_pre", 90.0f);
    const auto m = reverb->currentModel();
    const juce::Point<float> empty (m.graphArea().getCentreX(), m.graphArea().getY() + 3);
    // Makes sure the spot really is free of handles; otherwise the checks below would test
    // something else.
    ASSERT_EQ (m.hitHandle (empty), -1);
    reverb->mouseDown (mouseAt (*reverb, empty));
    EXPECT_EQ (reverb->dragHandle, -1);
    reverb->mouseDoubleClick (mouseAt (*reverb, empty, 2));
    EXPECT_FLOAT_EQ (plain ("rev_pre"), 90.0f);

    const auto pre = m.handlePos (4);
    // JUCE reports the second press as a mouseDown with a click count of 2 before it calls
    // mouseDoubleClick, so both calls are made in that order.
    reverb->mouseDown (mouseAt (*reverb, pre, 2));
    EXPECT_EQ (reverb->dragHandle, -1) << "the second press of a double click starts no drag";
    reverb->mouseDoubleClick (mouseAt (*reverb, pre, 2));
    // A double click on a handle does change its parameter: 90 ms goes back to the default of 40
    // ms.
    EXPECT_FLOAT_EQ (plain ("rev_pre"), 40.0f);

    reverb->mouseDown (mouseAt (*reverb, m.handlePos (3), 1, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (reverb->dragHandle, -1) << "a right press is the host's menu";
}

TEST_F (FxViewTest, HoverNamesTheParameterAndTheTooltipFollowsTheArea)
{
    const auto m = reverb->currentModel();
    reverb->mouseMove (mouseAt (*reverb, m.handlePos (1)));
    EXPECT_EQ (reverb->hoverHandle, 1);
    EXPECT_EQ (reverb->getProperties()["param"].toString(), "rev_hf");
    // The view has not been given a language here, and its texts match text (false).
    EXPECT_EQ (reverb->tooltipAt (m.handlePos (1)), trobe::fxview::handles[1].tip.text (false));
    reverb->mouseExit (mouseAt (*reverb, {0, 0}));
    // Leaving the view removes the property altogether instead of storing an empty name.
    EXPECT_FALSE (reverb->getProperties().contains ("param"));
    EXPECT_EQ (reverb->tooltipAt (m.toggleArea().getCentre()), trobe::fxview::fxTexts.toggleOpen.text (false));
    EXPECT_EQ (reverb->tooltipAt (m.lengthBoxArea().getCentre()), trobe::fxview::fxTexts.lengthBox.text (false));
    EXPECT_EQ (reverb->tooltipAt ({m.graphArea().getCentreX(), m.graphArea().getY() + 3}),
               trobe::fxview::fxTexts.graph.text (false));

    // The delay page has no tooltip, no handle, and leaves the wheel to its parent.
    EXPECT_TRUE (delay->tooltipAt (m.toggleArea().getCentre()).isEmpty());
    const float fb = plain ("dly_fb");
    // The points come from the reverb's model, so the delay page is probed exactly where the
    // reverb page would react.
    delay->mouseWheelMove (mouseAt (*delay, m.handlePos (4)), wheel (1.0f));
    delay->mouseDown (mouseAt (*delay, m.toggleArea().getCentre()));
    EXPECT_FALSE (delay->expanded);
    EXPECT_FLOAT_EQ (plain ("dly_fb"), fb);
}

TEST_F (FxViewTest, TheToggleOpensTheAdvancedViewAndAsksForALayout)
{
    int layouts = 0;
    reverb->onRelayout = [&layouts] { ++layouts; };
    reverb->mouseDown (mouseAt (*reverb, reverb->currentModel().toggleArea().getCentre()));
    EXPECT_TRUE (reverb->expanded);
    EXPECT_EQ (layouts, 1);
    // Taken after the press, because the areas and handles checked below belong to the expanded
    // layout.
    const auto m = reverb->currentModel();
    EXPECT_FALSE (m.spectrumArea().isEmpty());
    EXPECT_FALSE (m.chipArea (6).isEmpty());
    EXPECT_EQ (m.hitHandle (m.handlePos (8)), 8);
    EXPECT_EQ (reverb->tooltipAt (m.chipArea (2).getCentre()), trobe::fxview::fxTexts.chip.text (false));

    // Handle 7 moves the low cut along the frequency axis; a wheel notch up lowers it.
    const float cut = plain ("rev_lowcut");
    reverb->mouseWheelMove (mouseAt (*reverb, m.handlePos (7)), wheel (0.5f));
    EXPECT_LT (plain ("rev_lowcut"), cut);
    // Keeps the handle's own height and changes x alone, so the result depends on the frequency
    // axis.
    drag (8, {m.freqToX (5000.0), m.handlePos (8).y});
    EXPECT_NEAR (plain ("rev_hf"), 5000.0f, 30.0f);
}

// In length mode the typed number is the heard length: after OK the tail at 1.5 kHz rings for it.
TEST_F (FxViewTest, TypedLengthIsTheHeardLength)
{
    reverb->applyTypedValue (0, "2.5");
    const auto m = reverb->currentModel();
    EXPECT_NEAR (m.shape.decayTime (1500.0), 2.5, 0.01);
    // The loop's own losses also shape the tail, so the setting that yields 2.5 s at 1.5 kHz is
    // not itself 2.5.
    EXPECT_NE (plain ("rev_time"), 2.5f) << "the decay setting differs from the length heard";
    EXPECT_EQ (reverb->valueText (0), "2.50 s");

    reverb->applyTypedValue (4, "75");
    EXPECT_FLOAT_EQ (plain ("rev_pre"), 75.0f);
    reverb->applyTypedValue (4, "abc");
    EXPECT_FLOAT_EQ (plain ("rev_pre"), 75.0f) << "an unreadable text changes nothing";
}

TEST_F (FxViewTest, TheSignatureMovesWithWatchedValuesOnly)
{
    int lit = 2;
    reverb->currentCharacter = [&lit] { return lit; };
    // Calls the timer's handler directly, so the button state updates without a running message
    // loop. The lambda reads lit by reference, so a later change to it is picked up on the next
    // call.
    reverb->timerCallback();
    EXPECT_TRUE (reverb->presetButtons[2]->getToggleState());
    const float s = reverb->signature();
    setPlain ("rev_time", 3.0f);
    EXPECT_NE (reverb->signature(), s);
    const float d = delay->signature();
    setPlain ("rev_on", 0.0f);
    EXPECT_EQ (delay->signature(), d) << "the delay page does not watch the reverb";
    lit = 4;
    reverb->timerCallback();
    EXPECT_TRUE (reverb->presetButtons[4]->getToggleState());
    EXPECT_FALSE (reverb->presetButtons[2]->getToggleState());
}
TEST_F (FxViewTest, DelayRepeatsInNoteValuesAtTheHostTempo)
{
    const struct
    {
        const char* name;
        int note;
        // One quarter lasts 60000 / bpm ms: 500 at 120 BPM, with the eighth at 250. At 10 BPM the
        // 40 BPM floor applies, so a half note lasts 2 x 1500 = 3000 ms. The sixteenth triplet at
        // 180 BPM is 333.3 / 4 x 2/3 = 55.6, shown as 56.
        double bpm;
        float fb, mix;
        const char* caption;
        int bars;
    } cases[] = {
        {"quarter at 120", 3, 120.0, 0.3f, 0.35f, "1/4  ·  500 ms", 4},
        {"no feedback: one repeat", 1, 120.0, 0.0f, 0.35f, "1/8  ·  250 ms", 1},
        {"no mix: none", 3, 120.0, 0.5f, 0.0f, "1/4  ·  500 ms", 0},
        {"slow tempo read as 40 BPM", 5, 10.0, 0.3f, 0.35f, "1/2  ·  3000 ms", 4},
        {"short notes fill at most 23 bars", 8, 180.0, 1.0f, 0.5f, "1/16 T  ·  56 ms", 23},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row sets all three parameters and the tempo, since the processor keeps the previous
        // row's values.
        setPlain ("dly_time", (float) c.note);
        setPlain ("dly_fb", c.fb);
        setPlain ("dly_mix", c.mix);
        proc->transport.publishedTempo.store (c.bpm);
        EXPECT_EQ (delay->delayCaption(), juce::String::fromUTF8 (c.caption));
        const auto bars = delay->delayRepeats (200.0f);
        EXPECT_EQ ((int) bars.size(), c.bars);
        // Starts at 1 to compare neighbours: each bar must stand strictly to the right of the one
        // before it. With no bars or one bar the loop does not run.
        for (size_t i = 1; i < bars.size(); ++i)
            EXPECT_GT (bars[i].x, bars[i - 1].x);
    }
}
} // namespace fx_view_test
