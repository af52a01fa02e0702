/*
 * Drives a parameter knob as a user would, with synthetic drags, wheel moves, clicks and typed
 * text, then checks the parameter's plain value and the read-out. A knob joins a slider that
 * carries the parameter's id, an editable value label and a caption: the slider and typed entries
 * change the parameter, and the label follows it except while it is being edited. Within a test
 * the parameter keeps its value from step to step, so the order of the steps matters. The last
 * test exercises the snapping slider on its own.
 */
#include "tests/ui/ui_fixture.h"
#include "tests/ui/ui_processor.h"
#include "ui/fonts.h"
#include "ui/knob.h"
#include "ui/look_and_feel.h"

#include <gtest/gtest.h>

using namespace trobe::ui;
using trobe::test::mouseAt;

namespace
{
class KnobTest : public trobe::test::UiTest
{
protected:
    trobe::test::UiProcessor proc;
    // JUCE expects a look-and-feel to outlive the components that use it. The knobs are locals of
    // the test bodies, so they are gone before this member is.
    LookAndFeel look;

    // The bounds have to be set before use, since drag() starts from the slider's centre and the
    // layout is worked out from the size.
    std::unique_ptr<Knob> knob (const char* id, int w = 120, int h = 180)
    {
        auto k = std::make_unique<Knob> (proc.tree, id, "note");
        k->setLookAndFeel (&look);
        k->setBounds (0, 0, w, h);
        return k;
    }

    // A left drag on the slider from its centre by (dx, dy) pixels, in steps.
    static void drag (SnapSlider& s, float dx, float dy, juce::ModifierKeys extra = {})
    {
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra.getRawFlags());
        const auto start = s.getLocalBounds().getCentre().toFloat();
        s.mouseDown (mouseAt (s, start, mods, start));
        // Ten equal steps, each carrying the original press position, so the knob sees a gradual
        // drag and not one jump. The last step lands exactly on the end point used for the
        // release.
        for (int i = 1; i <= 10; ++i)
            s.mouseDrag (mouseAt (s, start + juce::Point<float> (dx, dy) * ((float) i / 10.0f), mods, start, true));
        const auto end = start + juce::Point<float> (dx, dy);
        s.mouseUp (mouseAt (s, end, extra, start, true));
    }

    // ASSERT_NE needs a function returning void, and on failure it leaves just this helper: the
    // calling test carries on with its next checks.
    static void typeInto (Knob& k, const juce::String& text)
    {
        k.valueLabel().showEditor();
        auto* editor = k.valueLabel().getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, false);
        k.valueLabel().hideEditor (false); // commits, as Return does
    }
};
} // namespace

TEST_F (KnobTest, IsBuiltAroundItsParameter)
{
    auto k = knob ("gain");
    auto& s = k->slider();
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (s.getProperties()["param"].toString(), "gain");
    // JUCE measures rotary angles clockwise from the top, so this runs from lower left to lower
    // right: a sweep of 1.5 pi, or 270 degrees, with the gap at the bottom.
    EXPECT_NEAR (s.getRotaryParameters().startAngleRadians, 1.25f * juce::MathConstants<float>::pi, 1e-6f);
    EXPECT_NEAR (s.getRotaryParameters().endAngleRadians, 2.75f * juce::MathConstants<float>::pi, 1e-6f);
    EXPECT_TRUE (s.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (s.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (k->valueLabel().getText(), "0.0 dB");
    // Both start as the opposite of what is expected, so the checks fail if the call leaves them
    // alone.
    bool self = true, children = false;
    k->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
    EXPECT_EQ (k->iconName(), "note");

    // An id missing from the tree still builds a knob, but one with no parameter, no reset value
    // and an empty read-out.
    Knob unknown (proc.tree, "nothing");
    EXPECT_EQ (unknown.parameter(), nullptr);
    EXPECT_FALSE (unknown.slider().isDoubleClickReturnEnabled());
    EXPECT_TRUE (unknown.valueLabel().getText().isEmpty());
}

TEST_F (KnobTest, DragWheelAndReset)
{
    auto k = knob ("mix");
    auto& s = k->slider();

    // Up is negative y. From the default of 0.5 this gives 0.5 + 44 / 220 = 0.7.
    drag (s, 0.0f, -44.0f); // 44 of 220 px up: a fifth of the travel
    EXPECT_NEAR (proc.plain ("mix"), 0.7f, 0.01f);
    EXPECT_EQ (k->valueLabel().getText(), "70 %");

    // Rightward movement raises the value too: 44 / 220 / 10 = 0.02 on top of 0.7.
    drag (s, 44.0f, 0.0f, juce::ModifierKeys::shiftModifier); // fine: a tenth as far
    EXPECT_NEAR (proc.plain ("mix"), 0.72f, 0.01f);

    // Left and down both lower the value, and the distance far exceeds the 0.72 that remains, so
    // the result must be exactly zero.
    drag (s, -300.0f, 300.0f); // past the end stops at the end
    EXPECT_EQ (proc.plain ("mix"), 0.0f);

    const auto before = proc.plain ("mix");
    juce::MouseWheelDetails wheel { 0.0f, 0.5f, false, false, false };
    s.mouseWheelMove (mouseAt (s, {}, {}, {}), wheel);
    EXPECT_GT (proc.plain ("mix"), before);

    const auto centre = s.getLocalBounds().getCentre().toFloat();
    s.mouseDoubleClick (mouseAt (s, centre, juce::ModifierKeys::leftButtonModifier, centre, false, 2));
    EXPECT_FLOAT_EQ (proc.plain ("mix"), 0.5f);

    // Moves the value off the default first; otherwise the Alt-click would have nothing to reset.
    drag (s, 0.0f, -44.0f);
    s.mouseDown (mouseAt (s, centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier), centre));
    s.mouseUp (mouseAt (s, centre, juce::ModifierKeys::altModifier, centre));
    EXPECT_FLOAT_EQ (proc.plain ("mix"), 0.5f); // Alt-click also resets
}

TEST_F (KnobTest, ADragEndingNearTheDefaultLandsOnIt)
{
    auto k = knob ("mix");
    auto& s = k->slider();
    // From 0.3, a drag of 0.18 of the travel reaches 0.48 and is pulled to 0.5, while 0.17 reaches
    // 0.47 and stays. The other two overshoot: 0.52 is pulled back and 0.53 stays.
    const struct
    {
        float pixels; // from 0.3, 220 px for the whole travel
        float lands;
    } cases[] {
        { 0.18f * 220.0f, 0.5f },  // ends 0.02 below the default: snaps
        { 0.17f * 220.0f, 0.47f }, // 0.03 below: stays
        { 0.22f * 220.0f, 0.5f },  // 0.02 above
        { 0.23f * 220.0f, 0.53f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pixels);
        // The knob and its parameter carry over between cases, so each one has to be put back at
        // 0.3.
        proc.param ("mix").setValueNotifyingHost (0.3f);
        drag (s, 0.0f, -c.pixels);
        EXPECT_NEAR (proc.plain ("mix"), c.lands, 0.002f);
    }
}

TEST_F (KnobTest, ARightPressNeverMovesIt)
{
    auto k = knob ("mix");
    auto& s = k->slider();
    const auto start = s.getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    s.mouseDown (mouseAt (s, start, right, start));
    // With the left button, 80 of 220 px would move the value by about 0.36, so a right drag that
    // was not ignored would show clearly.
    s.mouseDrag (mouseAt (s, start.translated (0.0f, -80.0f), right, start, true));
    s.mouseUp (mouseAt (s, start.translated (0.0f, -80.0f), right, start, true));
    EXPECT_FLOAT_EQ (proc.plain ("mix"), 0.5f);
}

TEST_F (KnobTest, TypedEntriesWithUnits)
{
    trobe::test::GestureLog log;
    proc.addListener (&log);
    // The order matters, because the parameter keeps its value between cases: "loud" is checked
    // against the 12 dB left by the entry before it. A comma works as the decimal point, as in
    // "2,5k".
    const struct
    {
        const char* id;
        const char* typed;
        float value;
        const char* shown;
    } cases[] {
        { "freq", "2,5k", 2500.0f, "2.50 kHz" },
        { "freq", "5", 5000.0f, "5.00 kHz" }, // a bare number in the read-out's unit
        { "gain", "-3", -3.0f, "-3.0 dB" },
        { "gain", "&\xc3\xa9", 12.0f, "12.0 dB" }, // AZERTY digits without Shift
        { "gain", "loud", 12.0f, "12.0 dB" },      // unreadable: value kept, text restored
        { "mix", "25", 0.25f, "25 %" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto k = knob (c.id);
        typeInto (*k, juce::String::fromUTF8 (c.typed));
        // The tolerance has a relative and a fixed part: about 2.5 at 2500 Hz, but 0.00125 at
        // 0.25, where a fixed one wide enough for frequencies would accept nearly anything.
        EXPECT_NEAR (proc.plain (c.id), c.value, std::abs (c.value) * 1e-3f + 1e-3f);
        EXPECT_EQ (k->valueLabel().getText(), c.shown);
    }
    EXPECT_EQ (log.begins, 5); // one gesture per readable entry
    EXPECT_EQ (log.ends, 5);
    // The log is a local that dies before the processor does, so it must be unregistered here.
    proc.removeListener (&log);
}

TEST_F (KnobTest, ValueTextWaitsWhileBeingEdited)
{
    auto k = knob ("gain");
    k->valueLabel().showEditor();
    k->valueLabel().getCurrentTextEditor()->setText ("-1", false);
    // A change from outside arrives while the editor is open; it must not overwrite what the user
    // is typing.
    proc.param ("gain").setValueNotifyingHost (proc.param ("gain").convertTo0to1 (6.0f));
    EXPECT_EQ (k->valueLabel().getCurrentTextEditor()->getText(), "-1");
    k->valueLabel().hideEditor (true); // discarded
    k->refreshValueText();
    EXPECT_EQ (k->valueLabel().getText(), "6.0 dB");
}

TEST_F (KnobTest, Layout)
{
    // The stack is anchored to the bottom: 28 px of label, 24 px of caption, then the slider
    // ending 2 px above the caption. At 300 x 300 the slider is held to 140 px and the label to
    // 110, both centred. At 90 x 52 the label and caption use up the whole height, so the slider
    // shrinks to nothing instead of getting a negative size.
    const struct
    {
        int w, h;
        juce::Rectangle<int> slider, label, caption;
    } cases[] {
        { 120, 180, { 0, 6, 120, 120 }, { 5, 152, 110, 28 }, { 0, 128, 120, 24 } },
        { 90, 52, { 45, -2, 0, 0 }, { 0, 24, 90, 28 }, { 0, 0, 90, 24 } },
        { 300, 300, { 80, 106, 140, 140 }, { 95, 272, 110, 28 }, { 0, 248, 300, 24 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << "x" << c.h);
        auto k = knob ("gain", c.w, c.h);
        EXPECT_EQ (k->slider().getBounds(), c.slider);
        EXPECT_EQ (k->valueLabel().getBounds(), c.label);
        EXPECT_EQ (k->captionStrip(), c.caption);
    }
}

TEST_F (KnobTest, LongCaptionsShrinkButNotBelowTen)
{
    const auto fitsAsIs = Knob::fitCaption ("MIX", 110.0f);
    EXPECT_FLOAT_EQ (fitsAsIs.height, 15.5f);
    EXPECT_FLOAT_EQ (fitsAsIs.spacing, 1.4f);

    const auto longer = Knob::fitCaption ("SATURATION", 100.0f);
    EXPECT_LT (longer.height, 15.5f);
    // A step takes 0.5 off the height and 0.2 off the spacing, so both quotients count the same
    // steps. That holds only while the spacing is above zero, which it reaches after seven steps.
    EXPECT_NEAR ((15.5f - longer.height) / 0.5f, (1.4f - longer.spacing) / 0.2f, 1e-3f); // both step together
    // Ten letters bring ten spacings, and the total must fit the 100 px width less 4.
    EXPECT_LE (10.0f * longer.spacing + Fonts::bold (longer.height).getStringWidthFloat ("SATURATION"), 96.0f);

    // Nothing fits here, so both values stop at their lower limits and the caption is left too
    // wide.
    const auto never = Knob::fitCaption ("A CAPTION FAR TOO LONG FOR ANY KNOB", 40.0f);
    EXPECT_FLOAT_EQ (never.height, 10.0f);
    EXPECT_FLOAT_EQ (never.spacing, 0.0f);
}

TEST_F (KnobTest, TextsInBothLanguages)
{
    auto k = knob ("gain");
    k->setTexts ("Sortie", "Output level", true);
    EXPECT_EQ (k->caption(), "Sortie");
    EXPECT_EQ (k->slider().getTooltip(), "Output level");
    EXPECT_TRUE (k->valueLabel().getTooltip().startsWith ("Clique pour taper"));
    k->setTexts ("Output", "Output level", false);
    EXPECT_TRUE (k->valueLabel().getTooltip().startsWith ("Click to type a value"));
}

TEST_F (KnobTest, TheValueLineTakesTheThemesInkAtTheNextPaint)
{
    auto k = knob ("gain");
    EXPECT_EQ (k->valueLabel().findColour (juce::Label::textColourId), palette (Colour::plateInk));
    applyTheme (3);
    juce::Image image (juce::Image::ARGB, 120, 180, true);
    juce::Graphics g (image);
    // Nothing touches the knob between applyTheme and this call, so painting is what hands the new
    // ink to the label.
    k->paint (g);
    EXPECT_EQ (k->valueLabel().findColour (juce::Label::textColourId), juce::Colour (0xFFFFE7D6));
}

TEST_F (KnobTest, SnappingIsInSliderProportionAndOnlyWhileDragging)
{
    SnapSlider s;
    // The skew makes equal steps in value unequal in travel. The offsets below are therefore added
    // to the proportion and converted back, which makes 0.02 the same distance on the dial at any
    // frequency.
    s.setNormalisableRange (juce::NormalisableRange<double> (20.0, 20000.0, 0.0, 0.25));
    s.setDoubleClickReturnValue (true, 1000.0);
    const auto q = s.valueToProportionOfLength (1000.0);
    // The limit lies between 0.024, which snaps, and 0.03, which does not, on either side of the
    // default. When no drag is under way, even 0.01 is left alone, so a value set another way
    // keeps its exact number.
    const struct
    {
        double offset; // in proportion of the travel
        juce::Slider::DragMode mode;
        bool snaps;
    } cases[] {
        { 0.02, juce::Slider::absoluteDrag, true },     { -0.024, juce::Slider::velocityDrag, true },
        { 0.03, juce::Slider::absoluteDrag, false },    { -0.03, juce::Slider::absoluteDrag, false },
        { 0.01, juce::Slider::notDragging, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offset);
        const auto v = s.proportionOfLengthToValue (q + c.offset);
        EXPECT_DOUBLE_EQ (s.snapNearDefault (v, c.mode), c.snaps ? 1000.0 : v);
    }
    // With double-click return switched off there is no default to snap to, even though 1000 is
    // still passed in.
    s.setDoubleClickReturnValue (false, 1000.0);
    const auto near = s.proportionOfLengthToValue (q + 0.01);
    EXPECT_DOUBLE_EQ (s.snapNearDefault (near, juce::Slider::absoluteDrag), near);
}
