/*
 * Checks the choir stage page at two levels. The ChoirStageModel tests hand made-up inputs to the
 * plain functions in cstage: status line, scene clean-up, lamp levels, pitch names and layout. The
 * fixture tests build a ChoirStageView on the fixture's processor, change parameters through set()
 * or a button's onClick, then read back parameters, button states or pictures. No message loop
 * drives the view here, so a test that needs a poll calls timerCallback() itself. The
 * demonstration scene depends on an environment variable that is set before the view is built.
 */
#include "tests/support/scoped_env.h"
#include "tests/vocal/ui/views/stage_views_fixture.h"
#include "vocal/ui/views/choir/choir_stage_texts.h"
#include "vocal/ui/views/choir/choir_stage_view.h"

#include <gtest/gtest.h>

#include <limits>

namespace choir_stage_view_test
{
namespace cs = trobe::ui::cstage;

// Adds nothing to the shared fixture; the separate type gives these tests their own suite name.
class ChoirStageViewTest : public trobe::test::StageViewFixture
{
};

// The demonstration scene: four cards S, A, T, B with their ranges, shares, corrections and lamps.
TEST_F (ChoirStageViewTest, DemoSceneGivesFourCards)
{
    // Declared before the view, because the demo flag is already expected to be true right after
    // construction.
    trobe::test::ScopedEnv demo ("KAVRO_CHOIR_DEMO", "1");
    ChoirStageView view (proc);
    ASSERT_TRUE (view.demo);
    const auto scene = view.scene();
    ASSERT_TRUE (scene.has_value());
    ASSERT_EQ (scene->voices, 4);
    const char* const ranges[4][2] = {{"F#4", "E5"}, {"C4", "A4"}, {"F3", "D4"}, {"G2", "G3"}};
    const int shares[4] = {58, 71, 69, 64};
    const float gains[4] = {-1.4f, 0.0f, 1.4f, 2.8f}, lamps[4] = {0.35f, 0.5f, 0.65f, 0.425f};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ (scene->section[k], k);
        EXPECT_EQ (cs::pitchName (scene->low[k], false), ranges[k][0]);
        EXPECT_EQ (cs::pitchName (scene->high[k], false), ranges[k][1]);
        // Presence is a fraction and the table holds whole percents; rounding rather than
        // truncating keeps a float just under 0.58 from reading as 57.
        EXPECT_EQ ((int)std::lround (scene->presence[k] * 100.0f), shares[k]);
        EXPECT_NEAR (view.gainDb (k), gains[k], 1e-5f);
        EXPECT_NEAR (view.lampLevel (k), lamps[k], 1e-6f);
    }
    set ("s3_on", 1.0f);
    EXPECT_EQ (view.statusText (&*scene), juce::String::fromUTF8 ("4 SECTIONS FOUND · ~3.1 NOTES AT ONCE"));
    set ("s3_on", 0.0f);
    EXPECT_TRUE (view.statusText (&*scene).endsWith (juce::String::fromUTF8 (" · PLACEMENT OFF")));
    // Activity: (sin (0.37 h + k) x 0.5 x sin h + 0.5) x 255 truncated, h = i / 40 + 0.9 k.
    const double h = 100 / 40.0 + 0.9 * 2;
    // For section 2, point 100: h = 2.5 + 1.8 = 4.3, the bracket comes to about 0.699, and times
    // 255 that is 178.2, stored as 178.
    EXPECT_EQ (scene->envelope[2][100], (int)((std::sin (0.37 * h + 2) * 0.5 * std::sin (h) + 0.5) * 255.0));
    EXPECT_EQ (&cs::demoScene(), &cs::demoScene()) << "one per process";
}

TEST (ChoirStageModel, StatusLineTable)
{
    cs::Info none, one, duet, four;
    one.voices = 1;
    one.polyphony = 1.04f;
    duet.voices = 2;
    duet.polyphony = 1.62f;
    four.voices = 4;
    four.polyphony = 3.1f;
    struct Case
    {
        const char* name;
        cs::StatusInputs in;
        bool french;
        const char* expected;
    };
    // The inputs are progress, scene, placement on and take present. Progress of zero or more wins
    // over a scene that is already there, so 0.374 shows 37 % even with four sections; a negative
    // value means no analysis is running. A polyphony of 1.04 reads as a plain 1, while 1.62 gets
    // the "~" and one decimal. French keeps "NOTE" singular below two, English does not. Without a
    // scene, the last flag chooses between asking for playback and saying that the search is on.
    const Case cases[] = {
        {"analysing", {0.374f, &four, true, true}, false, "FINDING THE SECTIONS… 37 %"},
        {"analysing, French", {0.0f, nullptr, true, false}, true, "REPÉRAGE DES PUPITRES… 0 %"},
        {"nothing sung", {-1.0f, &none, true, true}, false, "NO SINGING FOUND IN THIS TAKE"},
        {"one section", {-1.0f, &one, true, true}, false, "1 SECTION FOUND · 1 NOTE AT ONCE"},
        {"one section, French", {-1.0f, &one, true, true}, true, "1 PUPITRE TROUVÉ · 1 NOTE À LA FOIS"},
        {"under two notes, French", {-1.0f, &duet, true, true}, true, "2 PUPITRES TROUVÉS · ~1.6 NOTE À LA FOIS"},
        {"under two notes", {-1.0f, &duet, true, true}, false, "2 SECTIONS FOUND · ~1.6 NOTES AT ONCE"},
        {"placement off", {-1.0f, &four, false, true}, false, "4 SECTIONS FOUND · ~3.1 NOTES AT ONCE · PLACEMENT OFF"},
        {"French", {-1.0f, &four, false, true}, true, "4 PUPITRES TROUVÉS · ~3.1 NOTES À LA FOIS · PLACEMENT COUPÉ"},
        {"no take", {-1.0f, nullptr, true, false}, false, "PRESS PLAY: TAVINE LISTENS TO THE CHOIR"},
        {"take, no scene yet", {-1.0f, nullptr, true, true}, false, "FINDING THE SECTIONS…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (cs::statusText (c.in, c.french), juce::String::fromUTF8 (c.expected)) << c.name;
}

// The published scene comes from another thread: counts, classes and numbers are made safe.
TEST (ChoirStageModel, SanitisedSceneKeepsCountsAndIndicesInRange)
{
    // Each bad field breaks a different rule: counts and classes are clamped to their range (9
    // voices to 4, class -3 to 0, class 7 to 3), presence stops at 1, and a value that is not
    // finite becomes 0 rather than the nearest limit.
    cs::Info bad;
    bad.voices = 9;
    bad.section[0] = -3;
    bad.section[1] = 7;
    bad.centre[2] = std::numeric_limits<float>::quiet_NaN();
    bad.presence[3] = 4.0f;
    bad.polyphony = std::numeric_limits<float>::infinity();
    const auto s = cs::sanitised (bad);
    EXPECT_EQ (s.voices, 4);
    EXPECT_EQ (s.section[0], 0);
    EXPECT_EQ (s.section[1], 3);
    EXPECT_EQ (s.centre[2], 0.0f);
    EXPECT_EQ (s.presence[3], 1.0f);
    EXPECT_EQ (s.polyphony, 0.0f);
    bad.voices = -2;
    EXPECT_EQ (cs::sanitised (bad).voices, 0);

    EXPECT_EQ (cs::lampLevel (false, 1.0f, 0), 1.0f) << "-6 dB and above";
    EXPECT_EQ (cs::lampLevel (false, 0.0f, 0), 0.0f);
    // -24 dB is a gain of about 0.063 and lights the lamp halfway.
    EXPECT_NEAR (cs::lampLevel (false, std::pow (10.0f, -24.0f / 20.0f), 2), 0.5f, 1e-4f);
    EXPECT_EQ (cs::lampLevel (false, std::numeric_limits<float>::quiet_NaN(), 1), 0.0f);
    EXPECT_EQ (cs::pitchName (69.0f, true), "La4");
    // This is the value that tells the rounding rules apart: half-up would give 61, a C#. 61.5
    // goes to 62 under both rules.
    EXPECT_EQ (cs::pitchName (60.5f, false), "C4") << "halves go to even";
    EXPECT_EQ (cs::pitchName (61.5f, false), "D4");
}

TEST (ChoirStageModel, LayoutTable)
{
    struct Case
    {
        int w, h, row;
    };
    // The three heights cover both ways of sizing the pad. At 400 the width limits it: 900 x 0.4 =
    // 360, centred with 20 above. At 150 and 240 the height limits it, so the pad starts at the
    // top.
    for (const auto& c : {Case{900, 150, 26}, Case{900, 400, 34}, Case{900, 240, 30}})
    {
        SCOPED_TRACE (c.h);
        const auto L = cs::layoutPage (c.w, c.h);
        const int p = std::min ((int)(c.w * 0.4), c.h);
        EXPECT_EQ (L.pad, juce::Rectangle<int> (0, (c.h - p) / 2, p, p));
        EXPECT_EQ (L.rightArea, juce::Rectangle<int> (p + 18, 0, c.w - p - 18, c.h));
        // Four gaps of 5 come off before the division, which drops the remainder: at height 240
        // the right area is 642 wide, so each button gets 622 / 5 = 124 and 2 pixels stay free at
        // the right.
        const int bw = (L.rightArea.getWidth() - 20) / 5;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (L.presets[(size_t)i], juce::Rectangle<int> (p + 18 + i * (bw + 5), c.h - c.row, bw, c.row));
        EXPECT_EQ (L.listArea.getHeight(), c.h - c.row - 8);
    }
}

// A preset writes the four stage values and s3_on, one gesture each that changes something, and
// lights only itself; moving a value away turns it off at the next poll.
TEST_F (ChoirStageViewTest, PresetsWriteInGesturesAndLightFromTheValues)
{
    ChoirStageView view (proc);
    trobe::test::GestureCount gestures;
    proc.addListener (&gestures);
    view.presetButtons[0].onClick();
    // Five parameters at most, so more than five gestures would mean that one of them was written
    // twice.
    EXPECT_LE (gestures.total(), 5);
    EXPECT_EQ (gestures.begins[indexOf ("cs_width")], 0) << "already at 0.75";
    EXPECT_EQ (gestures.begins[indexOf ("s3_on")], 1);
    EXPECT_EQ (get ("s3_on"), 1.0f);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (view.presetButtons[i].getToggleState(), i == 0) << i;

    view.presetButtons[2].onClick();
    EXPECT_NEAR (get ("cs_depth"), 0.9f, 1e-6f);
    EXPECT_NEAR (get ("cs_height"), 0.85f, 1e-6f);
    EXPECT_TRUE (view.presetButtons[2].getToggleState());
    EXPECT_FALSE (view.presetButtons[0].getToggleState());

    // Written straight to the parameter, without a click, so the button goes dark only once the
    // poll compares the values again.
    set ("cs_width", 0.82f);
    view.timerCallback();
    EXPECT_FALSE (view.presetButtons[2].getToggleState());
    // The listener is a local and the processor belongs to the fixture, which outlives it; left
    // registered, it would be a dangling pointer.
    proc.removeListener (&gestures);
}

// The demonstration cards S/A/T/B and the empty page, both languages, three zooms.
TEST_F (ChoirStageViewTest, SnapshotsOfTheDemoCards)
{
    for (const auto french : {false, true})
        for (const auto zoom : {0.7f, 1.0f, 1.8f})
        {
            const auto tag = juce::String (french ? "fr" : "en") + "_zoom" + juce::String (zoom, 1);
            SCOPED_TRACE (tag);
            {
                // The inner block ends the demo setting together with its view, so the empty page
                // below is built without it.
                trobe::test::ScopedEnv demo ("KAVRO_CHOIR_DEMO", "1");
                ChoirStageView view (proc);
                view.setLookAndFeel (&look);
                view.setLanguage (french);
                view.setSize (700, 240);
                snapshot (view, zoom, "stage_views", "choir_stage_demo_" + tag);
                // Lets go of the fixture's look before the view is destroyed.
                view.setLookAndFeel (nullptr);
            }
            trobe::test::ScopedEnv plain ("KAVRO_CHOIR_DEMO", nullptr);
            ChoirStageView empty (proc);
            empty.setLookAndFeel (&look);
            empty.setLanguage (french);
            empty.setSize (700, 240);
            snapshot (empty, zoom, "stage_views", "choir_stage_empty_" + tag);
            empty.setLookAndFeel (nullptr);
        }
}
} // namespace choir_stage_view_test
