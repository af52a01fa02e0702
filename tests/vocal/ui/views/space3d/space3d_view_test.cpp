/*
 * Checks the page that places a voice around the listener, from its arithmetic up to the sound it
 * gives. The Space3DModel tests call functions of the space3d namespace with plain numbers and
 * need neither a view nor a processor. The Space3DTest tests build a Space3DView on a processor,
 * call its mouse, click and timer handlers directly, and read the result from the s3_ parameters,
 * the button states or the gesture counts. One of them renders noise through the processor after a
 * drag and compares the two ears; the last one takes snapshots.
 */
#include "tests/vocal/ui/automation/editor_input.h"
#include "tests/vocal/ui/views/stage_views_fixture.h"
#include "vocal/ui/views/space3d/space3d_view.h"

#include <gtest/gtest.h>

#include <random>

namespace space3d_view_test
{
namespace s3 = trobe::ui::space3d;

// gtest builds a new fixture, and with it a new `proc`, for each test, so parameters set in one
// test do not reach the next.
class Space3DTest : public trobe::test::StageViewFixture
{
protected:
    // n may be at most 12, the size of the table. The same text fills both fields of a Txt, which
    // is why a preset still reads "In Front" after setLanguage (true).
    static std::vector<trobe::Txt> names (int n)
    {
        static const char* const all[] = {"In Front",     "Left Whisper", "Right Whisper",  "Behind You",
                                          "Overhead",     "Far Away",     "Pendulum",       "Hypnotic Orbit",
                                          "Figure Eight", "Phrase Hop",   "Binaural Dream", "Dome"};
        std::vector<trobe::Txt> v;
        for (int i = 0; i < n; ++i)
            v.push_back ({all[i], all[i]});
        return v;
    }
    // A pad point at an azimuth (degrees) and distance (0..1).
    static juce::Point<float> padPoint (const Space3DView::Pad& pad, float az, float d)
    {
        return pad.geometry().pointFor (az, d);
    }
};

TEST (Space3DModel, PadGeometry)
{
    // R is half the shorter side less 3: 306 / 2 - 3 = 150. The placement radius Rr is 16 less,
    // 134, and the centre is the middle of the whole area.
    const auto g = s3::PadGeometry::of (306.0f, 406.0f);
    EXPECT_FLOAT_EQ (g.R, 150.0f);
    EXPECT_FLOAT_EQ (g.cx, 153.0f);
    EXPECT_FLOAT_EQ (g.cy, 203.0f);
    EXPECT_FLOAT_EQ (g.Rr, 134.0f);
    // Distance 0 is a ring around the centre, not the centre itself: 134 / 4 = 33.5 above it for
    // azimuth 0. Distance 1 reaches Rr, with 90 degrees to the right and 180 straight down.
    EXPECT_EQ (g.pointFor (0.0f, 0.0f), juce::Point<float> (153.0f, 203.0f - 33.5f))
        << "distance 0 on the quarter ring";
    EXPECT_NEAR (g.pointFor (90.0f, 1.0f).x, 153.0f + 134.0f, 1e-3f);
    EXPECT_NEAR (g.pointFor (180.0f, 1.0f).y, 203.0f + 134.0f, 1e-3f);
}

// A press near an axis snaps to it; elsewhere the angle is kept. Distance follows the radius.
TEST (Space3DModel, PressSnapsToTheAxesWithin4Degrees)
{
    const auto g = s3::PadGeometry::of (300.0f, 300.0f);
    struct Case
    {
        float az, d, expectAz, expectD;
    };
    // 87 is 3 degrees from 90 and snaps, while 4.5 is outside the window around 0 and stays. At
    // the back the sign is kept: 177 gives 180 but -178 gives -180. The last row asks for 1.4 and
    // must come back as 1.0, the upper end of the distance.
    const Case cases[] = {
        {3.9f, 0.5f, 0.0f, 0.5f},       {-3.5f, 0.5f, 0.0f, 0.5f},    {4.5f, 0.5f, 4.5f, 0.5f},
        {87.0f, 1.0f, 90.0f, 1.0f},     {-92.5f, 0.2f, -90.0f, 0.2f}, {177.0f, 0.7f, 180.0f, 0.7f},
        {-178.0f, 0.7f, -180.0f, 0.7f}, {135.0f, 0.0f, 135.0f, 0.0f}, {-60.0f, 1.4f, -60.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.az);
        // Each case goes out through pointFor and back through placementAt, so apart from snapping
        // and limiting the two must be inverses.
        const auto p = s3::placementAt (g, g.pointFor (c.az, c.d));
        EXPECT_NEAR (p.azimuth, c.expectAz, 1e-3f);
        EXPECT_NEAR (p.distance, c.expectD, 1e-4f);
    }
    // The centre lies inside the ring of distance 0, where the distance must stop at 0 and not
    // turn negative.
    EXPECT_EQ (s3::placementAt (g, {g.cx, g.cy}).distance, 0.0f) << "the centre is distance 0";
    const auto tiny = s3::PadGeometry::of (30.0f, 30.0f);
    EXPECT_EQ (s3::placementAt (tiny, {29.0f, 2.0f}).distance, 0.0f) << "no placement radius: distance stays in range";
}

TEST (Space3DModel, WheelStepsOnMultiplesOf5)
{
    struct Case
    {
        float el, dy;
        float expect;
    };
    // Only the direction of the wheel counts: 0.2 and 1.0 both make one step of 5 that ends on the
    // grid. So 7 goes up to 10 and down to 0, not to the nearer 5. The range ends at 60 on both
    // sides: 58 stops at 60 and -60 stays.
    for (const auto& c : {Case{7.0f, 1.0f, 10.0f}, Case{7.0f, -0.5f, 0.0f}, Case{-7.5f, 0.2f, -5.0f},
                          Case{58.0f, 1.0f, 60.0f}, Case{-60.0f, -1.0f, -60.0f}})
    {
        const auto el = s3::wheelElevation (c.el, c.dy);
        ASSERT_TRUE (el.has_value());
        EXPECT_EQ (*el, c.expect) << c.el << " " << c.dy;
    }
    // A delta this close to zero gives no value at all, which a caller can tell apart from a step
    // that ends where it began, like the one at -60 above.
    EXPECT_FALSE (s3::wheelElevation (10.0f, 5e-5f).has_value());
    EXPECT_EQ (s3::dotSize (-60.0f), 6.0f);
    EXPECT_EQ (s3::dotSize (60.0f), 18.0f);
    EXPECT_EQ (s3::elevationLabel (15.0f), juce::String::fromUTF8 ("+15°"));
    EXPECT_EQ (s3::elevationLabel (-10.2f), juce::String::fromUTF8 ("-10°"));
}

// Where the voice is drawn: while dragging its own place, else the live placement, else its
// place or the motion's position at the transport's phase; in the lead zone two mirrored copies.
TEST (Space3DModel, ShownVoiceFollowsDragLiveAndMotion)
{
    // `in` is changed step by step, so each check also depends on the fields set before it.
    s3::VoiceInputs in;
    in.azimuth = 0.0f;
    in.distance = 0.4f;
    auto v = s3::shownVoice (in);
    EXPECT_NEAR (v.angle, 40.0f, 1e-3f) << "straight ahead: 40 degrees";
    EXPECT_NEAR (v.balance, 0.0f, 1e-6f) << "two copies of equal weight";
    in.azimuth = 90.0f;
    v = s3::shownVoice (in);
    EXPECT_NEAR (v.angle, 90.0f, 1e-3f);
    EXPECT_NEAR (v.balance, 1.0f, 1e-6f) << "one copy outside the lead zone";

    // The live angle 120 differs from the stored azimuth 90, so the result tells which source was
    // used. Once dragging is set the answer is 90 again, although live stays true.
    in.live = true;
    in.liveAngle = 120.0f;
    in.liveBalance = -0.3f;
    in.liveDistance = 0.9f;
    v = s3::shownVoice (in);
    EXPECT_EQ (v.angle, 120.0f);
    EXPECT_EQ (v.distance, 0.9f);
    in.dragging = true;
    EXPECT_NEAR (s3::shownVoice (in).angle, 90.0f, 1e-3f) << "the dragged place wins over the live one";

    in = {};
    // The reset above also clears live and dragging, which would otherwise win over the motion.
    in.azimuth = 0.0f;
    in.motion = 0.5f;
    in.shape = 0;
    in.rate = 1; // one bar
    in.beatsPerBar = 4.0;
    in.ppq = 1.0; // a quarter of the cycle: swing fully right
    v = s3::shownVoice (in);
    EXPECT_NEAR (v.angle, 90.0f, 1e-3f);
    EXPECT_NEAR (v.balance, 1.0f, 1e-5f);

    const auto g = s3::PadGeometry::of (300.0f, 300.0f);
    const auto path = s3::motionPath (g, 1, 0.3f, 45.0f, 0.5f);
    // 97 points are 96 steps plus a repeat of the first point, which closes the curve.
    ASSERT_EQ (path.size(), 97u);
    EXPECT_NEAR (path.front().x, path.back().x, 1e-3f) << "one full cycle";
    // Spot 7 falls on the voice's own place, and spot 0 lies 45 degrees to the right of it at this
    // amount.
    const auto spots = s3::phraseSpots (g, 0.5f, 0.0f, 0.5f);
    EXPECT_NEAR (spots[7].x, g.pointFor (0.0f, 0.5f).x, 1e-3f) << "offset 0 is home";
    EXPECT_NEAR (spots[0].x, g.pointFor (45.0f, 0.5f).x, 1e-3f);
}

TEST (Space3DModel, ButtonLightsTable)
{
    struct Case
    {
        const char* name;
        float motion, shape, rate, beat;
        bool still;
        int litShape, litRate;
        bool rates;
    };
    // -1 means that no button is lit. A motion of 0.001 already counts as still and hides both
    // shape and rate. Shape 9 is held to 3, the last shape, and as that one has no cycle its rate
    // is not lit either.
    const Case cases[] = {
        {"still whatever the shape", 0.001f, 2.0f, 3.0f, 0.0f, true, -1, -1, false},
        {"orbit", 0.4f, 1.0f, 3.0f, 1.0f, false, 1, 3, true},
        {"phrases have no cycle", 0.4f, 3.0f, 3.0f, 0.0f, false, 3, -1, false},
        {"out of range values", 0.4f, 9.0f, -2.0f, 0.0f, false, 3, -1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto L = s3::lightsFor (c.motion, c.shape, c.rate, c.beat);
        EXPECT_EQ (L.still, c.still);
        EXPECT_EQ (L.shape, c.litShape);
        EXPECT_EQ (L.rate, c.litRate);
        EXPECT_EQ (L.ratesEnabled, c.rates);
        EXPECT_EQ (L.binaural, c.beat > 0.5f);
    }
}

TEST (Space3DModel, LayoutOfPadRowsAndCaptions)
{
    const auto L = s3::layoutPage (900, 330, 9);
    // The pad is a square: 0.38 * 900 = 342 is more than the height, so the height of 330 decides.
    const int c = 330; // min (0.38 W, H)
    EXPECT_EQ (L.pad, juce::Rectangle<int> (0, 0, c, c));
    ASSERT_EQ (L.characters.size(), 9u);
    // The buttons get what the pad and a 16 px gap leave: they start at x = 346 and have 554 px.
    const int x0 = c + 16, a = 900 - c - 16;
    // l is the height of a character button: (330 - 15 - 64 - 41) / 3 = 70, cut to the upper limit
    // of 34. With 5 px gaps the third row starts at 2 * 39 = 78.
    const int g = 32, l = std::clamp ((330 - 15 - 64 - 41) / 3, 22, 34);
    EXPECT_EQ (L.characters[0], juce::Rectangle<int> (x0, 0, (a - 15) / 4, l));
    EXPECT_EQ (L.characters[4].getY(), l + 5) << "nine buttons: rows of 4, 4, 1";
    EXPECT_EQ (L.characters[8], juce::Rectangle<int> (x0, 2 * (l + 5), (a - 15) / 4, l));
    EXPECT_EQ (L.binaural.getBottom(), 330);
    EXPECT_EQ (L.binaural.getHeight(), g);
    EXPECT_EQ (L.binaural.getRight(), 900);
    // Two fifths of 554 are 221, so the limit of 210 applies and the button starts at 900 - 210 =
    // 690.
    EXPECT_EQ (L.binaural.getWidth(), std::min (2 * a / 5, 210));
    EXPECT_EQ (L.captionPhones.getX(), L.binaural.getX());
    EXPECT_EQ (L.captionLength.getBottom(), L.binaural.getY());
    // Each row is tied to the edge of the one below it, so the whole block hangs from the bottom
    // of the page.
    EXPECT_EQ (L.still.getBottom() + 2, L.captionLength.getY());
    EXPECT_EQ (L.captionMotion.getBottom(), L.still.getY());
    // Five columns with four 5 px gaps are (554 - 20) / 5 = 106 wide. The shapes start one column
    // in, so shape 3 takes the last one, at 346 + 4 * 111 = 790.
    EXPECT_EQ (L.shapes[3].getX(), x0 + 4 * ((a - 20) / 5 + 5));
    EXPECT_LE (L.rates[4].getRight(), L.binaural.getX() - 14);
}

// A drag places the voice with a pair of gestures on angle and distance; the wheel raises it
// and a double click puts it back in front at ear level.
TEST_F (Space3DTest, DragWheelAndDoubleClickOnThePad)
{
    Space3DView view (proc, names (4));
    view.setSize (900, 330);
    auto& pad = view.pad;
    trobe::test::GestureCount gestures;
    proc.addListener (&gestures);

    pad.mouseDown (at (pad, padPoint (pad, 60.0f, 0.5f)));
    EXPECT_TRUE (pad.dragging);
    EXPECT_NEAR (get ("s3_az"), 60.0f, 0.5f);
    pad.mouseDrag (at (pad, padPoint (pad, -88.0f, 0.8f)));
    EXPECT_EQ (get ("s3_az"), -90.0f) << "snapped";
    EXPECT_NEAR (get ("s3_dist"), 0.8f, 0.01f);
    pad.mouseUp (at (pad, padPoint (pad, -88.0f, 0.8f)));
    EXPECT_FALSE (pad.dragging);
    // Press, drag and release make up one gesture; a second begin would mean that the drag had
    // opened its own.
    EXPECT_EQ (gestures.begins[indexOf ("s3_az")], 1);
    EXPECT_EQ (gestures.ends[indexOf ("s3_dist")], 1);

    set ("s3_el", 7.0f);
    pad.mouseWheelMove (at (pad, {10.0f, 10.0f}), trobe::test::wheelOf (1.0f));
    EXPECT_EQ (get ("s3_el"), 10.0f);
    pad.mouseWheelMove (at (pad, {10.0f, 10.0f}), trobe::test::wheelOf (-1.0f));
    pad.mouseWheelMove (at (pad, {10.0f, 10.0f}), trobe::test::wheelOf (-1.0f));
    EXPECT_EQ (get ("s3_el"), 0.0f);

    // total() adds up the gesture begins of all parameters, so an equal count means that the right
    // press opened none.
    const auto before = gestures.total();
    pad.mouseDown (at (pad, padPoint (pad, 120.0f, 1.0f), 1, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (pad.dragging) << "the right button does not drag";
    EXPECT_EQ (gestures.total(), before);

    // The azimuth is still -90 from the drag and the elevation is now 25, so the reset to 0 shows
    // on both.
    set ("s3_el", 25.0f);
    pad.mouseDoubleClick (at (pad, padPoint (pad, 120.0f, 1.0f), 2));
    EXPECT_EQ (get ("s3_az"), 0.0f);
    EXPECT_NEAR (get ("s3_dist"), 0.25f, 1e-6f);
    EXPECT_EQ (get ("s3_el"), 0.0f);
    // proc is a fixture member and outlives the local listener, so the listener has to come off
    // before this scope ends.
    proc.removeListener (&gestures);
}

TEST_F (Space3DTest, ButtonsWriteShapeRateStillAndBinaural)
{
    Space3DView view (proc, names (9));
    view.setSize (900, 330);
    // Both callbacks share `applied`: a preset click is reported out through one and read back
    // through the other to light its button. -1 stands for no preset.
    int applied = -1;
    view.onCharacter = [&] (int i) { applied = i; };
    view.currentCharacter = [&] { return applied; };

    set ("s3_motion", 0.0f);
    view.shapeButtons[1].onClick();
    EXPECT_EQ (get ("s3_shape"), 1.0f);
    EXPECT_NEAR (get ("s3_motion"), 0.5f, 1e-6f) << "a shape starts a still voice moving";
    set ("s3_motion", 0.8f);
    view.shapeButtons[2].onClick();
    EXPECT_NEAR (get ("s3_motion"), 0.8f, 1e-6f) << "a moving voice keeps its amount";
    EXPECT_TRUE (view.shapeButtons[2].getToggleState());

    view.rateButtons[4].onClick();
    EXPECT_EQ (get ("s3_rate"), 4.0f);
    view.shapeButtons[3].onClick();
    // Shape 3 has no cycle, so the rate buttons go dark, but the chosen rate of 4 is kept and
    // lights again with shape 0.
    for (auto& b : view.rateButtons)
    {
        EXPECT_FALSE (b.isEnabled());
        EXPECT_FALSE (b.getToggleState());
    }
    view.shapeButtons[0].onClick();
    EXPECT_TRUE (view.rateButtons[4].getToggleState()) << "the rate comes back";

    view.stillButton.onClick();
    EXPECT_EQ (get ("s3_motion"), 0.0f);
    EXPECT_TRUE (view.stillButton.getToggleState());
    EXPECT_FALSE (view.shapeButtons[0].getToggleState());

    view.binauralButton.onClick();
    EXPECT_EQ (get ("s3_beat"), 1.0f);
    EXPECT_TRUE (view.binauralButton.getToggleState());
    view.binauralButton.onClick();
    EXPECT_EQ (get ("s3_beat"), 0.0f);

    // The host moves the values: the next poll lights the buttons from them.
    set ("s3_motion", 0.3f);
    set ("s3_shape", 1.0f);
    // The timer handler is called by hand, since no message loop turns during the test.
    view.timerCallback();
    EXPECT_TRUE (view.shapeButtons[1].getToggleState());
    EXPECT_FALSE (view.stillButton.getToggleState());

    view.presetButtons[6]->onClick();
    EXPECT_EQ (applied, 6);
    EXPECT_TRUE (view.presetButtons[6]->getToggleState());

    view.setLanguage (true);
    EXPECT_EQ (view.stillButton.getButtonText(), "Immobile");
    EXPECT_EQ (view.shapeButtons[2].getButtonText(), "Huit");
    EXPECT_EQ (view.presetButtons[0]->getButtonText(), "In Front");
    EXPECT_TRUE (view.pad.getTooltip().startsWith (juce::String::fromUTF8 ("Ta tête")));
}

// A drag on the pad moves what the listener hears: rendered through the processor, a voice put
// to the right reaches the right ear earlier and louder, to the left the left ear, and in front
// both ears alike (the two mirrored copies).
TEST_F (Space3DTest, DragMovesTheMeasuredInterauralDifferences)
{
    constexpr double fs = 48000.0;
    constexpr int block = 480, blocks = 60;
    // Delay between the ears for a spherical head with the source at 90 degrees, radius / speed of
    // sound * (angle + sin (angle)): 2.571 * 0.0875 / 343 is about 656 microseconds, or 31.48
    // samples at 48 kHz, which the table rounds to 31.
    const double itd = (juce::MathConstants<double>::halfPi + 1.0) * 0.0875 / 343.0 * fs;
    struct Case
    {
        const char* name;
        float az; // where the drag ends (snapped to the axis)
        bool side;
        int lag; // samples the left ear trails the right (sides only)
        double minIld, maxIld;
    };
    const Case cases[] = {
        {"right", 87.0f, true, (int)std::lround (itd), 3.0, 40.0},
        {"left", -92.0f, true, -(int)std::lround (itd), -40.0, -3.0},
        {"front", 2.5f, false, 0, -0.5, 0.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case keeps parameters and signal history from reaching the next
        // one.
        VoixProcessor p;
        auto setIn = [&p] (const char* id, float v)
        {
            auto* param = p.tree()->getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        };
        setIn ("role", 1.0f); // first: a role brings its own defaults
        // These go to zero so that the placement is what sets the two ears apart.
        for (const char* id : {"tune_on",  "rev_on",   "dly_on",  "dbl_on",   "mod_on",  "high_on", "low_on",
                               "choir_on", "vb_on",    "fx_on",   "space_on", "rev_l1",  "rev_l2",  "rev_l3",
                               "rev_l4",   "sec_lift", "in_auto", "bg_level", "s3_room", "s3_width"})
            setIn (id, 0.0f);
        setIn ("s3_on", 1.0f);
        setIn ("s3_mix", 1.0f);

        Space3DView view (p, {});
        view.setSize (900, 330);
        auto& pad = view.pad;
        // The press lands at the back right, so only the drag can bring the voice to the place
        // under test.
        pad.mouseDown (at (pad, padPoint (pad, 150.0f, 0.9f)));
        pad.mouseDrag (at (pad, padPoint (pad, c.az, 0.25f)));
        pad.mouseUp (at (pad, padPoint (pad, c.az, 0.25f)));
        // Snapping turns 87 into 90, -92 into -90 and 2.5 into 0. abs drops the sign here; the
        // level bounds below tell the sides apart.
        EXPECT_EQ (std::abs (p.tree()->getRawParameterValue ("s3_az")->load()),
                   std::abs (std::round (c.az / 90.0f) * 90.0f));

        p.prepareToPlay (fs, block);
        // Reseeding gives every case the same noise. Both channels get the same sample, so a
        // difference between the ears has to arise in the processor.
        std::mt19937 rng (7);
        std::normal_distribution<float> noise (0.0f, 0.1f);
        std::vector<float> left, right;
        juce::AudioBuffer<float> buf (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                const float x = noise (rng);
                buf.setSample (0, i, x);
                buf.setSample (1, i, x);
            }
            p.processBlock (buf, midi);
            left.insert (left.end(), buf.getReadPointer (0), buf.getReadPointer (0) + block);
            right.insert (right.end(), buf.getReadPointer (1), buf.getReadPointer (1) + block);
        }
        // The first 14400 of the 28800 samples are skipped so that the start of the rendering does
        // not count. This also keeps i + lag above zero at a lag of -48.
        const size_t from = left.size() / 2;
        double el = 0.0, er = 0.0;
        for (size_t i = from; i < left.size(); ++i)
        {
            el += (double)left[i] * left[i];
            er += (double)right[i] * right[i];
        }
        // Silence would make the ratio below 0 / 0, so the test stops here first.
        ASSERT_GT (el + er, 0.0);
        // Right over left in dB: positive when the right ear is louder.
        const double ild = 10.0 * std::log10 (er / el);
        EXPECT_GT (ild, c.minIld);
        EXPECT_LT (ild, c.maxIld);

        if (!c.side) continue; // in front the two mirrored copies share the ears' delays
        int best = 0;
        double bestC = -1e30;
        // A positive lag pairs right[i] with a later left sample, so the peak sits near +31 when
        // the left ear trails and near -31 when it leads.
        for (int lag = -48; lag <= 48; ++lag)
        {
            double corr = 0.0;
            for (size_t i = from; i + 48 < left.size(); ++i)
                corr += (double)right[i] * left[(size_t)((int)i + lag)];
            if (corr > bestC)
            {
                bestC = corr;
                best = lag;
            }
        }
        EXPECT_NEAR (best, c.lag, 2);
    }
}

// The pad with a swing path, and the Phrases spots with a raised voice, both languages, three zooms.
TEST_F (Space3DTest, SnapshotsOfThePadWithAMotionPath)
{
    set ("role", 1.0f);
    set ("s3_on", 1.0f);
    for (const auto french : {false, true})
        for (const auto zoom : {0.7f, 1.0f, 1.8f})
        {
            const auto tag = juce::String (french ? "fr" : "en") + "_zoom" + juce::String (zoom, 1);
            SCOPED_TRACE (tag);
            Space3DView view (proc, names (12));
            view.setLookAndFeel (&look);
            view.setLanguage (french);
            view.setSize (700, 240); // as the panel places it
            view.pad.frozenSeconds = 0.3;
            // proc is shared by all rounds and the second picture changes several of these values,
            // so each round sets them again.
            set ("s3_az", 50.0f);
            set ("s3_dist", 0.6f);
            set ("s3_el", 15.0f);
            set ("s3_motion", 0.35f);
            set ("s3_shape", 2.0f);
            set ("s3_rate", 2.0f);
            set ("s3_beat", 1.0f);
            // Brings the buttons in line with the values just set, without waiting for a timer.
            view.syncButtons();
            snapshot (view, zoom, "stage_views", "space3d_figure8_" + tag);

            set ("s3_az", -10.0f);
            set ("s3_shape", 3.0f);
            set ("s3_el", -20.0f);
            set ("s3_beat", 0.0f);
            view.syncButtons();
            snapshot (view, zoom, "stage_views", "space3d_phrases_" + tag);
            view.setLookAndFeel (nullptr);
        }
}
} // namespace space3d_view_test
