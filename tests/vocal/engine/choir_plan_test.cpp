/*
 * Checks which chord is planned for a lead note and which pitches the harmony sections then sing.
 * Hand-built lead curves go through buildPlan, and its plan goes to sectionCurves together with
 * the same curve and scale; midiSectionCurves needs no plan and works from a list of held notes.
 * Positions are frame indices, and the expected times make a frame 10 ms long. In the curves that
 * come back, NaN marks a frame without a pitch and -1 seconds a frame outside a note.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vocal/engine/choir_plan.h"

namespace choir_plan_test
{
namespace
{
namespace choir = trobe::choir;
using trobe::ScaleMask;
using trobe::tune::Note;
// NaN compares unequal even to itself, so the tests look for it with isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// 0xAB5 has bits 0, 2, 4, 5, 7, 9 and 11 set, the semitones of a major scale above root 0.
const ScaleMask cMajor{0, 0xAB5, 0.0f};

// A lead curve with the given notes {first frame, last frame, MIDI} and NaN between them.
struct Lead
{
    std::vector<double> midi;
    std::vector<Note> notes;
};

// Both ends of a range are inclusive, and last must stay below frames because the curve is indexed
// unchecked.
Lead lead (int frames, std::initializer_list<std::tuple<int, int, double>> sung)
{
    Lead l;
    l.midi.assign ((size_t)frames, nan);
    for (const auto& [first, last, m] : sung)
    {
        for (int f = first; f <= last; ++f)
            l.midi[(size_t)f] = m;
        // Only the frame range is filled in, so the sung pitch reaches the plan through the midi
        // curve alone.
        Note n;
        n.first = first;
        n.last = last;
        l.notes.push_back (n);
    }
    return l;
}

TEST (ChoirPlan, ChordsComeFromTheNeighboursThePreviousChordOrTheHost)
{
    const struct Case
    {
        const char* name;
        Lead lead;
        std::vector<int> chords; // empty: no timeline
        int degree;              // chosen for the last note
    } cases[] = {
        {"an E alone takes its own chord", lead (100, {{10, 70, 64.1}}), {}, 2},
        {"after a G on C major the E keeps C", lead (200, {{10, 69, 67.0}, {70, 129, 64.0}}), {}, 0},
        {"a host A minor over the E", lead (100, {{10, 70, 64.0}}), std::vector<int> (100, 21), 5},
        {"a host chord on fewer than half of the frames is ignored", lead (100, {{10, 70, 64.0}}),
         []
         {
             // The chord covers frames 10 to 34, 25 of the note's 61, so the E falls back to its
             // own chord, degree 2, instead of the A minor of the case above.
             std::vector<int> c (100, -1);
             std::fill (c.begin() + 10, c.begin() + 35, 21);
             return c;
         }(),
         2},
        {"a host F sharp major fits no diatonic chord: scored instead", lead (100, {{10, 70, 64.0}}),
         std::vector<int> (100, 6), 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A null pointer stands for no host timeline, which differs from a timeline full of -1
        // entries.
        const auto plan =
            choir::buildPlan (c.lead.midi, {}, c.lead.notes, cMajor, c.chords.empty() ? nullptr : &c.chords);
        ASSERT_TRUE (plan.sevenNotes);
        ASSERT_EQ (plan.notes.size(), c.lead.notes.size());
        EXPECT_EQ (plan.notes.back().degree, c.degree);
    }
}

// The corrected lead is 63.7 + 0.25 = 63.95, yet the planned note must be exactly 64, while its
// frame range passes through unchanged.
TEST (ChoirPlan, PlanNotesSitOnTheScaleWithTheCorrection)
{
    const auto l = lead (100, {{10, 40, 63.7}});
    const std::vector<double> correction (100, 0.25);
    const auto plan = choir::buildPlan (l.midi, correction, l.notes, cMajor, nullptr);
    ASSERT_EQ (plan.notes.size(), 1u);
    EXPECT_DOUBLE_EQ (plan.notes[0].note, 64.0);
    EXPECT_EQ (plan.notes[0].first, 10);
    EXPECT_EQ (plan.notes[0].last, 40);
    EXPECT_EQ ((std::vector<int> (plan.degrees, plan.degrees + 7)), (std::vector<int>{0, 2, 4, 5, 7, 9, 11}));
}

// The bass shows the register rule in numbers: the third section sings 55, so the bass must stay
// under 50, and the E at 52 gives way to the one at 40. The plain voicings need no chord: two
// scale steps from E pass F and reach G at 67, and one octave up gives 76.
TEST (ChoirPlan, SectionsSingChordTonesBelowTheLeadInChurchVoicing)
{
    // C major, one long E: chord on E (E G B). Altos: first chord tone 2+ below E = C? No: B.
    const auto l = lead (100, {{10, 89, 64.0}});
    const auto plan = choir::buildPlan (l.midi, {}, l.notes, cMajor, nullptr);
    ASSERT_EQ (plan.notes[0].degree, 2);
    const struct
    {
        choir::Voicing v;
        double target;
    } cases[] = {
        {{0, 0, 1}, 64.0},                     // sopranos: the lead's note
        {{-2, 0, 2}, 59.0},                    // B below E
        {{-4, 0, 3}, 55.0},                    // G, the second chord tone below
        {{0, -1, 5}, 40.0},                    // bass: root E under G - 5, then below 55
        {{0, -1, 6}, 52.0}, {{2, 0, 0}, 67.0}, // two scale steps up
        {{0, 1, 0}, 76.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.v.mode * 10 + c.v.steps);
        const auto s = choir::sectionCurves (l.midi, {}, plan, cMajor, c.v);
        EXPECT_DOUBLE_EQ (s.target[50], c.target);
        EXPECT_TRUE (std::isnan (s.target[5]));
        EXPECT_FLOAT_EQ (s.seconds[10], 0.0f);
        // Time counts from the note's first frame: (50 - 10) frames of 10 ms are 0.4 s. Frame 95
        // lies past the last frame, 89.
        EXPECT_NEAR (s.seconds[50], 0.4f, 1e-6f);
        EXPECT_FLOAT_EQ (s.seconds[95], -1.0f);
        EXPECT_DOUBLE_EQ (s.follow[50], c.target) << "a steady lead: follow equals target";
    }
}

// Five notes give no triads on scale degrees, so the degree is -1 and the sections count scale
// steps instead. Two steps down from G at 67 pass E and reach D at 62; the bass takes the lead's G
// two octaves down, at 43.
TEST (ChoirPlan, ScalesWithoutSevenNotesFallBackToScaleSteps)
{
    const ScaleMask pentatonic{0, (1 << 0) | (1 << 2) | (1 << 4) | (1 << 7) | (1 << 9), 0.0f};
    const auto l = lead (100, {{10, 89, 67.0}});
    const auto plan = choir::buildPlan (l.midi, {}, l.notes, pentatonic, nullptr);
    EXPECT_FALSE (plan.sevenNotes);
    EXPECT_EQ (plan.notes[0].degree, -1);
    EXPECT_DOUBLE_EQ (choir::sectionCurves (l.midi, {}, plan, pentatonic, {-2, 0, 2}).target[50], 62.0);
    EXPECT_DOUBLE_EQ (choir::sectionCurves (l.midi, {}, plan, pentatonic, {0, -1, 5}).target[50], 43.0);
}

TEST (ChoirPlan, AShortNoteKeepsTheHarmonyOfTheLongNoteBefore)
{
    // A long E, then a 100 ms F starting 300 ms later: the altos stay on the E's B.
    const auto l = lead (200, {{10, 89, 64.0}, {120, 129, 65.0}});
    const auto plan = choir::buildPlan (l.midi, {}, l.notes, cMajor, nullptr);
    const auto altos = choir::sectionCurves (l.midi, {}, plan, cMajor, {-2, 0, 2});
    EXPECT_DOUBLE_EQ (altos.target[125], altos.target[50]);
    // The E's third is G, 3 semitones up, so the short F gets 68, although two scale steps above F
    // would be A at 69.
    const auto thirds = choir::sectionCurves (l.midi, {}, plan, cMajor, {2, 0, 0});
    EXPECT_DOUBLE_EQ (thirds.target[125] - 65.0, thirds.target[50] - 64.0) << "the interval travels";
    const auto far = lead (300, {{10, 89, 64.0}, {140, 149, 65.0}});
    const auto farPlan = choir::buildPlan (far.midi, {}, far.notes, cMajor, nullptr);
    // 59 is the B held under the E; the longer gap must end that hold.
    EXPECT_NE (choir::sectionCurves (far.midi, {}, farPlan, cMajor, {-2, 0, 2}).target[145], 59.0)
        << "500 ms later it has its own harmony";
}

// With no notes there is no target to hold, but follow still moves the lead by the voicing's
// octave, 60 - 12 = 48, and stays NaN where the lead is silent.
TEST (ChoirPlan, ATakeWithoutNotesFollowsAtTheVoicingOctave)
{
    auto l = lead (50, {});
    l.midi[20] = 60.0;
    const auto plan = choir::buildPlan (l.midi, {}, l.notes, cMajor, nullptr);
    const auto s = choir::sectionCurves (l.midi, {}, plan, cMajor, {0, -1, 0});
    for (const auto t : s.target)
        EXPECT_TRUE (std::isnan (t));
    EXPECT_DOUBLE_EQ (s.follow[20], 48.0);
    EXPECT_TRUE (std::isnan (s.follow[10]));
}

// At frame 10 three notes sound for four sections: the outer sections take 72 and 55, and the two
// inner ones share 64. The last argument is added to the pitch in semitones, hence 48.1 for the
// lone 48.
TEST (ChoirPlan, MidiNotesAreSharedFromTheTopDown)
{
    const std::vector<choir::MidiNote> notes{
        {0.0, 50.0, 72}, {0.0, 50.0, 64}, {0.0, 50.0, 55}, {20.5, 30.2, 64}, {60.0, 70.0, 48}};
    const double expected[4] = {72, 64, 64, 55};
    for (int section = 0; section < 4; ++section)
    {
        SCOPED_TRACE (section);
        const auto c = choir::midiSectionCurves (notes, 80, section, 0.1);
        EXPECT_DOUBLE_EQ (c.target[10], expected[section] + 0.1);
        EXPECT_DOUBLE_EQ (c.follow[10], expected[section] + 0.1);
        EXPECT_DOUBLE_EQ (c.target[65], 48.1) << "one note: every section sings it";
        EXPECT_TRUE (std::isnan (c.target[55]));
        EXPECT_FLOAT_EQ (c.seconds[0], 0.0f);
        EXPECT_NEAR (c.seconds[10], 0.1f, 1e-5f);
        EXPECT_FLOAT_EQ (c.seconds[60], 0.0f) << "restarts after a gap";
        EXPECT_FLOAT_EQ (c.seconds[55], -1.0f);
    }
    // Zero frames must give an empty curve even though the list holds notes.
    EXPECT_TRUE (choir::midiSectionCurves (notes, 0, 0, 0.0).target.empty());
}
} // namespace
} // namespace choir_plan_test
