/*
 * Checks the choir page, from its pure functions up to the live view. The ChoirViewModel tests
 * feed fixed numbers to the geometry, layout, label, status and level functions in cv and compare
 * exact texts and rectangles. The ChoirViewTest cases share the fixture's processor: they set
 * parameters or add MIDI notes, drive the view with direct calls to mouse handlers, onClick and
 * timerCallback(), and look at what reached the parameters, the tuner or the widgets. Seats are
 * also compared with the layout function the render uses, so page and sound cannot drift apart
 * unnoticed. Snapshot tests fix the moving parts by hand before they draw.
 */
#include "tests/vocal/ui/views/stage_views_fixture.h"
#include "vocal/ui/panel/characters/module_characters.h"
#include "vocal/ui/views/choir/choir_view.h"
#include "vocal/voices/choir_engine.h"
#include "vocal/voices/choir_seats.h"

#include <gtest/gtest.h>

#include <cstring>

namespace choir_view_test
{
namespace cv = trobe::ui::choir;

// Adds two helpers to the shared fixture: a list of character names and a way to put MIDI notes
// into the take's tuner without a file.
class ChoirViewTest : public trobe::test::StageViewFixture
{
protected:
    // Gives the first n names, with the same text for both languages, so a language switch leaves
    // these buttons unchanged. n must not exceed 10, the length of the table.
    std::vector<trobe::Txt> names (int n)
    {
        static const char* const all[] = {"Signature", "Close Trio", "Backing", "Sunday",      "Monks",
                                          "Angels",    "Talk Box",   "Hall",    "Vocal Synth", "Vocal Synth MIDI"};
        std::vector<trobe::Txt> v;
        for (int i = 0; i < n; ++i)
            v.push_back ({all[i], all[i]});
        return v;
    }
    // Notes start 22050 samples apart and last 11025, with pitches climbing from 60 and wrapping
    // after twelve: note 1 runs from 22050 to 33075 at pitch 61. The list is changed under the
    // tuner's lock, and the separate counter is stored before that lock is released. Notes are
    // appended but the counter is overwritten, so call this once on an empty list.
    void addMidiNotes (int count)
    {
        auto& t = *proc.takeTuner();
        const juce::ScopedLock sl (t.midiLock);
        for (int i = 0; i < count; ++i)
            t.midiNotes.push_back ({i * 22050, i * 22050 + 11025, 60 + i % 12, -1, 0});
        t.noteCount.store (count);
    }
};

// The page seats exactly the singers the choir render sings from: for every singer count and
// every set of lit sections, the page's seats equal, byte for byte, the layout of the render's
// own reading of the parameters.
TEST_F (ChoirViewTest, SeatsAreTheRenderLayoutBitForBit)
{
    ChoirView view (proc, {});
    const char* const ids[4] = {"ch_s", "ch_a", "ch_t", "ch_b"};
    // Four singer choices times sixteen masks give 64 layouts. Bit k of the mask lights section k,
    // so mask 5 lights ch_s and ch_t.
    for (int choice = 0; choice < 4; ++choice)
        for (int mask = 0; mask < 16; ++mask)
        {
            SCOPED_TRACE (juce::String (choice) + " / " + juce::String (mask));
            set ("ch_singers", (float)choice);
            bool lit[4];
            for (int k = 0; k < 4; ++k)
            {
                set (ids[k], (mask >> k) & 1 ? 1.0f : 0.0f);
                // Read back from the parameter instead of taken from the mask, so the expected
                // layout starts from the same stored values as the page.
                lit[k] = get (ids[k]) > 0.5f;
            }
            const auto render = trobe::layoutChoirSeats (trobe::choirSingerCount ((int)get ("ch_singers")), lit);
            const auto shown = view.seats();
            ASSERT_EQ (shown.size(), render.size());
            // The number of singers does not depend on how many sections are lit: choice 2 seats
            // 12 whether one section sings or all four. With none lit there are no seats at all.
            EXPECT_EQ (shown.size(), mask == 0 ? 0u : (size_t)(4 * (choice + 1)));
            // The size check above has to be an ASSERT, since this loop indexes both lists by the
            // length of one.
            for (size_t i = 0; i < shown.size(); ++i)
                EXPECT_EQ (std::memcmp (&shown[i], &render[i], sizeof (trobe::ChoirSeat)), 0) << i;
        }
}

// Seats land on the risers: front row on the inner arc, back row on the outer one, above the floor.
TEST (ChoirViewModel, SeatPointsFollowTheStageGeometry)
{
    // The stage spans y 100 to 400, so the arcs' base line at 360 lies 40 above its bottom edge.
    const auto g = cv::StageGeometry::of ({0.0f, 100.0f, 800.0f, 300.0f});
    EXPECT_FLOAT_EQ (g.cx, 400.0f);
    EXPECT_FLOAT_EQ (g.baseY, 360.0f);
    EXPECT_FLOAT_EQ (g.ry, 232.0f);
    // The second argument is the depth: 0 is the front row at y 262.56, 1 the back row at y
    // 132.64. A smaller y is higher on the screen.
    const auto front = g.seatPoint (0.0f, 0.0f), back = g.seatPoint (0.0f, 1.0f);
    EXPECT_FLOAT_EQ (front.y, 360.0f - 232.0f * 0.42f);
    EXPECT_FLOAT_EQ (back.y, 360.0f - 232.0f * 0.98f);
    const auto right = g.seatPoint (1.0f, 0.5f);
    // The first argument is the side, where 1 swings 1.12 radians to the right. At half depth the
    // radius is 334, so x is about 400 + 0.900 x 334 = 700.6.
    EXPECT_NEAR (right.x, 400.0f + std::sin (1.12f) * (296.0f + (372.0f - 296.0f) * 0.5f), 1e-3f);
    EXPECT_LT (right.y, g.baseY);
    // Opposite sides at the same depth must have the same height.
    EXPECT_FLOAT_EQ (g.seatPoint (-0.5f, 0.25f).y, g.seatPoint (0.5f, 0.25f).y);
}

TEST (ChoirViewModel, LayoutOfButtonsBoxesStageAndChips)
{
    struct Case
    {
        const char* name;
        int characters, rows, perRow;
    };
    for (const auto& c : {Case{"six in one row", 6, 1, 6}, Case{"seven in two rows of four places", 7, 2, 4}})
    {
        SCOPED_TRACE (c.name);
        const auto L = cv::layoutPage (940, 420, c.characters);
        ASSERT_EQ ((int)L.characters.size(), c.characters);
        // Each place includes a gap of 6 except the last in the row: six buttons get 910 / 6 =
        // 151, and seven in rows of four get 922 / 4 = 230. In the second case button 5 falls in
        // column 1 of row 1, at x 236 and y 33.
        const int w = (940 - c.perRow * 6 + 6) / c.perRow;
        for (int i = 0; i < c.characters; ++i)
        {
            EXPECT_EQ (L.characters[(size_t)i].getWidth(), w) << i;
            EXPECT_EQ (L.characters[(size_t)i].getX(), (i % c.perRow) * (w + 6)) << i;
            EXPECT_EQ (L.characters[(size_t)i].getY(), (i / c.perRow) * 33) << i;
        }
        // Everything below the buttons moves down with their rows. With one row the boxes start at
        // 33 and the stage at 71, 349 high; with two rows they start at 66 and 104, and the stage
        // keeps 316.
        const int comboY = c.rows * 33;
        EXPECT_EQ (L.harmony, juce::Rectangle<int> (0, comboY, 308, 32));
        EXPECT_EQ (L.singers, juce::Rectangle<int> (316, comboY, 308, 32));
        EXPECT_EQ (L.words, juce::Rectangle<int> (632, comboY, 308, 32));
        EXPECT_EQ (L.stage, juce::Rectangle<float> (0.0f, (float)comboY + 38.0f, 940.0f, 420.0f - comboY - 38.0f));
        EXPECT_EQ (L.clearMidi, juce::Rectangle<int> (806, comboY + 38 + 26, 120, 18));
    }

    // A width of 824 leaves 800 inside margins of 12, and three gaps of 8 make each chip 194 wide.
    // The chips then start at 12, 214, 416 and 618, whole numbers that floats hold exactly, so
    // plain equality works.
    const juce::Rectangle<float> stage (0.0f, 100.0f, 824.0f, 300.0f);
    const float chipW = (800.0f - 24.0f) * 0.25f;
    for (int k = 0; k < 4; ++k)
    {
        const auto chip = cv::chipBounds (stage, k);
        EXPECT_EQ (chip, juce::Rectangle<float> (12.0f + (chipW + 8.0f) * k, 370.0f, chipW, 24.0f));
        EXPECT_EQ (cv::chipAt (stage, chip.getCentre()), k);
        EXPECT_EQ (cv::chipAt (stage, chip.getBottomRight()), -1) << "right and bottom edges are outside";
    }
    // x 2 is inside the stage and at chip height, but left of the first chip.
    EXPECT_EQ (cv::chipAt (stage, {2.0f, 380.0f}), -1);
}

TEST (ChoirViewModel, VoicingLabelsFollowTheHarmonyTable)
{
    // Rows are harmony types 0 to 6 and columns the sections S, A, T, B. Type 7 follows MIDI and
    // has no row here; chipDetail covers it below. Rows 5 and 6 differ only in the bass.
    const char* const expected[7][4] = {
        {"melody", "melody", "melody", "melody"},     {"octave +", "melody", "melody", "octave −"},
        {"third +", "melody", "sixth −", "octave −"}, {"octave +", "fifth +", "melody", "fourth −"},
        {"fifth +", "third +", "melody", "octave −"}, {"melody", "chord 1", "chord 2", "root"},
        {"melody", "chord 1", "chord 2", "mel. −8"},
    };
    for (int type = 0; type < 7; ++type)
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ (cv::voicingLabel (type, s, false), juce::String::fromUTF8 (expected[type][s]))
                << type << " " << s;
    EXPECT_EQ (cv::voicingLabel (5, 3, true), "fondam.");
    EXPECT_EQ (cv::voicingLabel (2, 2, true), juce::String::fromUTF8 ("sixte −"));

    // Only section 1 is lit, so section 0 reads as silent even though notes are there. The
    // arguments after the section are its singers and the number of MIDI notes: "MIDI · 4" shows
    // the singers, not the 12 notes.
    cv::Settings s;
    s.harmony = 7;
    s.lit[1] = true;
    EXPECT_EQ (cv::chipDetail (s, 1, 4, 12, false), juce::String::fromUTF8 ("MIDI · 4"));
    EXPECT_EQ (cv::chipDetail (s, 0, 0, 12, true), "se tait");
    // Following MIDI with none given (a fresh choir): no count that reads as MIDI received.
    EXPECT_EQ (cv::chipDetail (s, 1, 2, 0, false), "no MIDI");
    EXPECT_EQ (cv::chipDetail (s, 1, 2, 0, true), "sans MIDI");
    // Outside MIDI harmony a note count of 0 no longer matters, and the label comes from row 2 of
    // the table above.
    s.harmony = 2;
    EXPECT_EQ (cv::chipDetail (s, 1, 2, 0, false), juce::String::fromUTF8 ("melody · 2"));
}

TEST (ChoirViewModel, TitleAndStatusTexts)
{
    // In the key, 9 is A and 2 is D, and the last 1 stands for minor. A second argument of 1
    // changes the noun to synths and adds the talk box. An empty key leaves its part out.
    EXPECT_EQ (cv::titleText (16, 0, "Gospel", {true, 9, 1}, false),
               juce::String::fromUTF8 ("16 VOICES  ·  GOSPEL  ·  A MINOR"));
    EXPECT_EQ (cv::titleText (8, 1, "Unisson", {true, 2, 1}, true),
               juce::String::fromUTF8 ("8 SYNTHÉS  ·  UNISSON  ·  TALK BOX  ·  RÉ MINEUR"));
    EXPECT_EQ (cv::titleText (0, 0, "Triad", {}, false), juce::String::fromUTF8 ("0 VOICES  ·  TRIAD"));

    struct Case
    {
        const char* name;
        cv::StatusInputs in;
        const char* expected;
    };
    // Rows are ordered by what wins. Off beats everything, and missing notes or a missing take
    // beat a progress of 0.5 that is also present. Progress is rounded, so 0.426 shows 43 %. The
    // loop words depend on the bar count: 4.2 reads as 4 bars, 1.0 as one, and 0.4 drops them. The
    // leading dot appears in the row where the flag before the bar count is set.
    const Case cases[] = {
        {"off", {false, 7, 0, true, 0.5f, 16, false, 0.0}, "choir off · switch it on with the power button"},
        {"MIDI without notes", {true, 7, 0, true, 0.5f, 16, false, 0.0}, "drop a .mid here, or play MIDI into Tavine"},
        {"no take", {true, 2, 0, false, 0.5f, 16, false, 0.0}, "press play: the choir sings from your take"},
        {"rendering", {true, 2, 0, true, 0.426f, 16, false, 0.0}, "the choir is rehearsing…  43 %"},
        {"no section", {true, 2, 0, true, -1.0f, 0, false, 0.0}, "switch on at least one section"},
        {"intervals", {true, 2, 0, true, -1.0f, 8, false, 0.0}, ""},
        {"MIDI looped", {true, 7, 24, true, -1.0f, 8, true, 4.2}, "● 24 MIDI notes  ·  looped (4 bars)"},
        {"MIDI one bar", {true, 7, 3, true, -1.0f, 8, false, 1.0}, "3 MIDI notes  ·  looped (1 bar)"},
        {"MIDI under a bar", {true, 7, 3, true, -1.0f, 8, false, 0.4}, "3 MIDI notes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (cv::statusText (c.in, false), juce::String::fromUTF8 (c.expected)) << c.name;
    // Index 7 is the "MIDI one bar" row, so a row inserted before it would change what this
    // checks.
    EXPECT_EQ (cv::statusText (cases[7].in, true), juce::String::fromUTF8 ("3 notes MIDI  ·  en boucle (1 mesure)"));
    // Zero and too small inputs are replaced, so the result stays positive: 132300 samples, one
    // beat at 20 BPM and 44100 Hz.
    EXPECT_DOUBLE_EQ (cv::samplesPerBar (0.0, 10.0, 0.0), 44100.0 * 60.0 / 20.0);
}

TEST (ChoirViewModel, LevelRisesAtOnceAndFallsByQuarters)
{
    // 0.25 is about -12.04 dB, which gives 33.96 / 34 = 0.9988, just short of full. The scale
    // starts at -46 dB.
    EXPECT_FLOAT_EQ (cv::nextLevel (0.0f, 0.25f),
                     std::clamp ((20.0f * std::log10 (0.25f + 1e-6f) + 46.0f) / 34.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ (cv::nextLevel (0.2f, 1.0f), 1.0f) << "-12 dB and above is full";
    EXPECT_FLOAT_EQ (cv::nextLevel (0.8f, 0.0f), 0.6f);
    // The cut applies after the fall: 0.005 x 0.75 = 0.00375, which is under 0.004. Without it the
    // level would creep towards zero without getting there.
    EXPECT_FLOAT_EQ (cv::nextLevel (0.005f, 0.0f), 0.0f) << "below 0.004 it stops";
}

// A chip click toggles its section in one host gesture; a click beside the chips does nothing.
TEST_F (ChoirViewTest, ChipClickTogglesItsSectionInOneGesture)
{
    ChoirView view (proc, names (4));
    // The size comes first because the chip's place is worked out from view.stage, which the
    // layout fills.
    view.setSize (940, 420);
    trobe::test::GestureCount gestures;
    proc.addListener (&gestures);
    const auto chip = cv::chipBounds (view.stage, 2).getCentre();
    view.mouseUp (at (view, chip));
    EXPECT_EQ (get ("ch_t"), 0.0f);
    EXPECT_EQ (gestures.begins[indexOf ("ch_t")], 1);
    EXPECT_EQ (gestures.ends[indexOf ("ch_t")], 1);
    view.mouseUp (at (view, chip));
    EXPECT_EQ (get ("ch_t"), 1.0f);
    // The chips sit along the bottom of the stage, so its centre misses them and the total stays
    // at the two earlier clicks.
    view.mouseUp (at (view, view.stage.getCentre()));
    EXPECT_EQ (gestures.total(), 2);

    view.mouseMove (at (view, chip));
    EXPECT_EQ (view.hoverSection, 2);
    EXPECT_TRUE (view.getTooltip().startsWith ("Click: this section"));
    view.mouseExit (at (view, {0.0f, 0.0f}));
    EXPECT_EQ (view.hoverSection, -1);
    proc.removeListener (&gestures);
}

// "clear MIDI" shows only in MIDI harmony with notes, empties them, and hides at the next poll.
TEST_F (ChoirViewTest, ClearMidiShowsWithNotesAndEmptiesThem)
{
    ChoirView view (proc, names (2));
    view.setSize (940, 420);
    addMidiNotes (5);
    // Notes are already there, so the only thing that keeps the button hidden is the harmony.
    set ("ch_harmony", 2.0f);
    view.timerCallback();
    EXPECT_FALSE (view.clearMidiButton.isVisible()) << "not in MIDI harmony";
    set ("ch_harmony", 7.0f);
    view.timerCallback();
    ASSERT_TRUE (view.clearMidiButton.isVisible());
    // Clearing must empty both the counter and the list the choir reads; the button itself waits
    // for the next poll.
    view.clearMidiButton.onClick();
    EXPECT_EQ (proc.takeTuner()->midiNoteCount(), 0);
    EXPECT_TRUE (proc.takeTuner()->choirMidiNotes().empty());
    view.timerCallback();
    EXPECT_FALSE (view.clearMidiButton.isVisible());
}

// Characters light through the panel's hooks; French texts land on the boxes.
TEST_F (ChoirViewTest, CharactersAndLanguage)
{
    ChoirView view (proc, trobe::ui::characterNames (11));
    int applied = -1;
    // The view keeps no choice of its own in this test: the click reports through one hook, and
    // the lit button follows from what the other hook answers.
    view.onCharacter = [&] (int i) { applied = i; };
    view.currentCharacter = [&] { return applied; };
    view.characterButtons[1]->onClick();
    EXPECT_EQ (applied, 1);
    EXPECT_TRUE (view.characterButtons[1]->getToggleState());
    EXPECT_FALSE (view.characterButtons[0]->getToggleState());

    // Set before the language call, so that the boxes are filled with these choices: 3 is sixteen
    // singers.
    set ("ch_singers", 3.0f);
    set ("ch_harmony", 5.0f);
    view.setLanguage (true);
    EXPECT_EQ (view.singersBox.getText(), "16 chanteurs");
    EXPECT_EQ (view.harmonyBox.getText(), juce::String::fromUTF8 ("Chœur d'église"));
    EXPECT_EQ (view.wordsBox.getItemText (2), "Chante : voyelles");
    EXPECT_EQ (view.clearMidiButton.getButtonText(), "effacer le MIDI");
    EXPECT_EQ (view.characterButtons[2]->getButtonText(), "Renfort") << "the catalogue's French name";
    view.setLanguage (false);
    EXPECT_EQ (view.characterButtons[2]->getButtonText(), "Backing");
}

// Sixteen seated singers, lit and dark sections, in both languages at three zooms.
TEST_F (ChoirViewTest, SnapshotsOfSixteenSeatedSingers)
{
    set ("choir_on", 1.0f);
    set ("ch_singers", 3.0f);
    set ("ch_harmony", 6.0f);
    for (const auto french : {false, true})
        for (const auto zoom : {0.7f, 1.0f, 1.8f})
        {
            const auto tag = juce::String (french ? "fr" : "en") + "_zoom" + juce::String (zoom, 1);
            SCOPED_TRACE (tag);
            ChoirView view (proc, names (10));
            view.setLookAndFeel (&look);
            view.setLanguage (french);
            view.setSize (700, 270); // as the panel places it
            // A fixed time, level and hover take the place of the clock, the sound and the mouse,
            // so that repeated runs draw the same picture.
            view.frozenSeconds = 1.25;
            view.level = 0.7f;
            view.hoverSection = 1;
            ASSERT_EQ (view.seats().size(), 16u);
            snapshot (view, zoom, "stage_views", "choir_16_" + tag);

            set ("ch_b", 0.0f);
            set ("choir_on", 0.0f);
            view.setLanguage (french);
            snapshot (view, zoom, "stage_views", "choir_off_" + tag);
            // Both parameters go back on, because the next round builds its view on the same
            // processor.
            set ("ch_b", 1.0f);
            set ("choir_on", 1.0f);
            view.setLookAndFeel (nullptr);
        }
}
// A fresh instance's choir page: off, following MIDI that nobody gave. The status names the grey
// power button; the chips show no MIDI count. Both languages at the default zoom.
TEST_F (ChoirViewTest, AFreshChoirSaysWhatItWaitsFor)
{
    for (const auto french : {false, true})
    {
        SCOPED_TRACE (french ? "fr" : "en");
        ChoirView view (proc, trobe::ui::characterNames (11));
        view.setLookAndFeel (&look);
        view.setLanguage (french);
        view.setSize (700, 270);
        EXPECT_EQ (view.statusText(),
                   juce::String::fromUTF8 (french ? "chœur éteint · allume-le avec le bouton marche"
                                                  : "choir off · switch it on with the power button"));
        snapshot (view, 1.0f, "stage_views", juce::String ("choir_fresh_") + (french ? "fr" : "en"));
        set ("choir_on", 1.0f);
        EXPECT_EQ (view.statusText(), juce::String::fromUTF8 (french ? "dépose un .mid ici, ou joue le MIDI dans Tavine"
                                                                     : "drop a .mid here, or play MIDI into Tavine"));
        snapshot (view, 1.0f, "stage_views", juce::String ("choir_fresh_on_") + (french ? "fr" : "en"));
        // Switched off again so that the French round also starts from a choir that is off.
        set ("choir_on", 0.0f);
        view.setLookAndFeel (nullptr);
    }
}
} // namespace choir_view_test
