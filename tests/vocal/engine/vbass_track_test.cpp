/*
 * Checks how a sung melody becomes a bass line and a dropped voice. The first tests feed
 * hand-written note, level and confidence frames straight to segmentNotes and read bass and
 * octaveOffset. The later ones go through analyse or renderTrack with generated audio and pitch,
 * so framing, gap holding and the rendered sound are covered too. NaN stands for a frame without a
 * note throughout, in the inputs and in the expected results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/vocal/engine/synthetic_take.h"
#include "vocal/engine/vbass_track.h"

namespace vbass_track_test
{
namespace
{
namespace vbass = trobe::vbass;
// NaN compares unequal to everything, itself included, so frames without a note have to be tested
// with std::isnan.
constexpr float nanf = std::numeric_limits<float>::quiet_NaN();

// A track whose note, level and confidence are given per frame (level 1, confidence 1 unless set).
vbass::Track track (const std::vector<float>& notes, const std::vector<float>& levels = {})
{
    // An empty levels vector means full level throughout. A levels vector that is given needs one
    // entry per note, as nothing here pads it.
    vbass::Track t;
    t.note = notes;
    t.level = levels.empty() ? std::vector<float> (notes.size(), 1.0f) : levels;
    t.confidence.assign (notes.size(), 1.0f);
    for (size_t f = 0; f < notes.size(); ++f)
        if (std::isnan (notes[f])) t.confidence[f] = 0.0f;
    return t;
}

// Expands pairs of value and frame count into one value per frame. It serves for notes and levels
// alike: {{50, 20}, {55, 1}, {50, 20}} gives 41 frames with the odd one at index 20.
std::vector<float> run (std::initializer_list<std::pair<float, int>> parts)
{
    std::vector<float> v;
    for (const auto& [note, frames] : parts)
        v.insert (v.end(), (size_t)frames, note);
    return v;
}

TEST (VbassTrack, SteadyNotesComeFromTheMedianAndShortSegmentsMerge)
{
    // Six frames count as short and seven as long enough to stand alone. In the neighbour case the
    // 53 lies 3 semitones from the 50 and 1 from the 52, so its 6 frames join the 20 of the 52 and
    // make 26.
    const struct Case
    {
        const char* name;
        std::vector<float> notes, levels;
        std::vector<float> bass;
    } cases[] = {
        {"a single odd frame inside a note disappears", run ({{50, 20}, {55, 1}, {50, 20}}), {}, run ({{50, 41}})},
        {"a two-frame segment alone dies", run ({{nanf, 5}, {52, 2}, {nanf, 5}}), {}, run ({{nanf, 12}})},
        {"a seven-frame segment alone stays",
         run ({{nanf, 5}, {52, 7}, {nanf, 5}}),
         {},
         run ({{nanf, 5}, {52, 7}, {nanf, 5}})},
        {"a short segment joins the nearer neighbour",
         run ({{50, 20}, {53, 6}, {52, 20}}),
         {},
         run ({{50, 20}, {52, 26}})},
        {"a quiet stretch standing apart dies", run ({{50, 20}, {nanf, 10}, {55, 20}}),
         run ({{1, 20}, {0, 10}, {0.01f, 20}}), run ({{50, 20}, {nanf, 30}})},
        {"a quiet scoop into a louder note takes its pitch", run ({{nanf, 10}, {47, 12}, {50, 30}}),
         run ({{0, 10}, {0.2f, 12}, {1, 30}}), run ({{nanf, 10}, {50, 42}})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto t = track (c.notes, c.levels);
        // With false the notes keep their sung pitch: the expected 50 and 52 lie above register
        // 1's window of 25..48.
        t.segmentNotes (1, false);
        // An assertion, because the loop below indexes both vectors by the expected size.
        ASSERT_EQ (t.bass.size(), c.bass.size());
        for (size_t f = 0; f < c.bass.size(); ++f)
        {
            if (std::isnan (c.bass[f]))
                EXPECT_TRUE (std::isnan (t.bass[f])) << "frame " << f;
            else
                EXPECT_FLOAT_EQ (t.bass[f], c.bass[f]) << "frame " << f;
        }
    }
}

TEST (VbassTrack, PhrasesArePlacedInTheRegisterApart)
{
    // Two phrases 40 frames apart, an octave and a half apart in the voice.
    auto t = track (run ({{62, 30}, {64, 30}, {nanf, 40}, {74, 30}}));
    t.segmentNotes (1, true); // "Normal": base 29, window 25..48, centre 36.5
    // 62 - 24 = 38 lies 1.5 from the centre. The whole phrase shares that shift, so the 64 becomes
    // 40 and the interval between the two notes survives.
    EXPECT_FLOAT_EQ (t.bass[10], 38.0f);
    EXPECT_FLOAT_EQ (t.octaveOffset[10], -24.0f);
    EXPECT_FLOAT_EQ (t.bass[40], 40.0f);
    EXPECT_FLOAT_EQ (t.bass[120], 38.0f) << "placed on its own";
    // 74 - 24 = 50 would be above the window, so this phrase goes down three octaves to 38.
    EXPECT_FLOAT_EQ (t.octaveOffset[120], -36.0f);
    // Frame 80 is in the rest between the phrases (frames 60 to 99), where the offset is 0 and not
    // NaN.
    EXPECT_FLOAT_EQ (t.octaveOffset[80], 0.0f);
    for (const auto b : t.bass)
        if (!std::isnan (b))
        {
            EXPECT_GE (b, 25.0f);
            EXPECT_LE (b, 48.0f);
        }
}

// Registers outside 0..4 are the nearest one, window included: a phrase on 55 with a low 43 in
// "Heavy" (base 20, window 21..39) sits at 31, and the 43 is lifted into the window with it.
TEST (VbassTrack, RegistersOutsideTheTableUseTheNearestOneWholly)
{
    const auto notes = run ({{55, 60}, {43, 20}});
    for (const int reg : {4, 9})
    {
        SCOPED_TRACE (reg);
        auto t = track (notes);
        t.segmentNotes (reg, true);
        EXPECT_FLOAT_EQ (t.bass[10], 31.0f);
        EXPECT_FLOAT_EQ (t.bass[70], 31.0f);
        // The phrase's shift of -24 would put the 43 on 19, below the window's 21, so this note
        // moves down one octave only.
        EXPECT_FLOAT_EQ (t.octaveOffset[70], -12.0f);
    }
}

TEST (VbassTrack, AnalysisHoldsShortGapsAndDropsUnvoicedTakes)
{
    const double fs = 24000.0;
    const auto tone = trobe::testsig::sine (fs, 220.0, 1.0, 0.3f);
    std::vector<double> pitch (100, 57.0);
    for (int f = 40; f < 50; ++f)
        pitch[(size_t)f] = std::nan (""); // a 100 ms gap: held
    for (int f = 70; f < 100; ++f)
        pitch[(size_t)f] = std::nan (""); // 300 ms: held for 18 frames only
    vbass::Track t;
    t.sampleRate = fs;
    // A hop of 240 samples, or 10 ms, divides the one-second tone into 100 frames, matching the
    // length of pitch.
    t.hop = fs * 0.01;
    std::vector<float> rms;
    // The correction covers frames 0 to 59 only and is added to the pitch: 57 + 0.5 = 57.5. The
    // returned reference is near the RMS of the tone, 0.3 / sqrt(2), about 0.212.
    const float reference = t.analyse (tone, pitch, std::vector<double> (60, 0.5), rms);
    EXPECT_NEAR (reference, 0.3f / std::sqrt (2.0f), 0.03f);
    EXPECT_FLOAT_EQ (t.note[10], 57.5f);
    EXPECT_FLOAT_EQ (t.note[45], 57.5f);
    EXPECT_FLOAT_EQ (t.note[65], 57.0f) << "past the correction's end it counts 0";
    // The hold starts at frame 70 and lasts 18 frames, so 87 is the last frame that still carries
    // the note.
    EXPECT_FLOAT_EQ (t.note[87], 57.0f);
    EXPECT_TRUE (std::isnan (t.note[89]));
    EXPECT_GT (t.confidence[10], 0.99f);
    EXPECT_EQ (t.confidence[95], 0.0f);

    auto silent = vbass::renderTrack (tone, tone, std::vector<double> (100, std::nan ("")), {}, {}, fs, false, 1);
    ASSERT_EQ (silent->note.size(), 100u);
    for (size_t f = 0; f < 100; ++f)
    {
        EXPECT_TRUE (std::isnan (silent->note[f]));
        EXPECT_EQ (silent->confidence[f], 0.0f);
        EXPECT_TRUE (std::isnan (silent->bass[f]));
    }
    EXPECT_TRUE (silent->droppedLeft.empty());
    EXPECT_EQ (silent->octaveDrop, 0);
    // Empty left audio gives a track without frames, even though 100 pitch values come with it.
    EXPECT_TRUE (vbass::renderTrack ({}, tone, pitch, {}, {}, fs, true, 1)->note.empty());
}

TEST (VbassTrack, TheDroppedVoiceFollowsTheLeadsNotesByTheOctaveRule)
{
    const double fs = 24000.0;
    const auto t = trobe::test::syntheticTake (fs, {{57.0f, 0.8}, {60.0f, 0.8}, {55.0f, 0.8}});
    ASSERT_EQ (t.notes.size(), 3u);
    const struct
    {
        // In register 1 the base is 29 and the target 40. The median 57 dropped by 12 is 45, 5
        // away, while dropped by 24 it is 33, 7 away, so -12 wins.
        int reg, drop;
    } cases[] = {{1, -12}, {0, -24}, {2, -12}, {3, -24}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reg);
        const auto track = vbass::renderTrack (t.signal.audio, t.signal.audio, t.midi, {}, t.analysis, fs, true, c.reg);
        // Median 57 against the register's target (base + 11, or 35): the nearest octave drop.
        EXPECT_EQ (track->octaveDrop, c.drop);
        ASSERT_EQ (track->droppedLeft.size(), t.signal.audio.size());
        ASSERT_EQ (track->droppedRight.size(), t.signal.audio.size());
        // The peak is taken over both sides together, so one side may stay below 0.5.
        float peak = 0.0f;
        for (const auto* v : {&track->droppedLeft, &track->droppedRight})
            for (const auto x : *v)
                peak = std::max (peak, std::abs (x));
        EXPECT_NEAR (peak, 0.5f, 1e-5f);

        // The dropped voice sings each lead note moved by the drop (0.08 semitone apart per side).
        const auto pitch = trobe::test::trackRendered (track->droppedLeft, fs);
        for (const auto& n : t.notes)
        {
            // Only the middle half of each note is compared, which keeps the transitions between
            // notes out of the medians.
            const int mid = (n.first + n.last) / 2, quarter = (n.last - n.first) / 4;
            const double lead =
                trobe::test::medianPitch (std::vector<float> (t.f0.begin(), t.f0.end()), mid - quarter, mid + quarter);
            const double sung = trobe::test::medianPitch (pitch, mid - quarter, mid + quarter);
            ASSERT_TRUE (std::isfinite (sung));
            // The left side is tuned 0.08 semitone up: a lead on 57 with a drop of -12 should be
            // sung near 45.08.
            EXPECT_NEAR (sung, lead + c.drop + 0.08, 0.35);
        }
        // The bass notes sit in the register, octaves from the lead's notes.
        const int base = vbass::registerBase (c.reg);
        for (size_t f = 0; f < track->bass.size(); ++f)
            if (!std::isnan (track->bass[f]))
            {
                // base + 19 is the top of the register's window: 29 + 19 = 48 in register 1.
                EXPECT_LE (track->bass[f], base + 19.0f);
                EXPECT_FLOAT_EQ (std::fmod (std::abs (track->octaveOffset[f]), 12.0f), 0.0f);
            }
        // Band levels: ten per frame, relative, zero in silence.
        ASSERT_EQ (track->bandLevels.size(), t.midi.size() * 10);
        // Five frames before the end, in the silence after the last note. Levels are stored frame
        // by frame, so band k of frame f is at f * 10 + k.
        const auto lastFrame = t.midi.size() - 5;
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ (track->bandLevels[lastFrame * 10 + (size_t)k], 0.0f);
    }
}

TEST (VbassTrack, DiffuseKeepsEnergyAndShortVectorsStayUndelayed)
{
    std::vector<float> x (4000, 0.0f);
    x[0] = 1.0f;
    const int lengths[4]{37, 113, 271, 449};
    vbass::diffuse (x, 44100.0, lengths);
    double energy = 0.0;
    for (const auto v : x)
        energy += (double)v * v;
    EXPECT_NEAR (energy, 1.0, 0.02) << "allpass stages keep the energy";
    // The energy check alone would also pass if the impulse came back untouched. This one shows
    // that the stages ran.
    EXPECT_NE (x[0], 1.0f);

    // A take shorter than the 12 ms delay keeps its right channel where it is.
    const double fs = 24000.0;
    // 200 samples at 24 kHz last about 8.3 ms. The phase of pi / 2 starts the sine at its peak, so
    // a right channel that had been delayed would show up as a zero first sample.
    const auto shortTake = trobe::testsig::sine (fs, 220.0, 200.0 / fs, 0.5f, M_PI / 2.0);
    trobe::psola::Analysis analysis;
    analysis.sampleRate = fs;
    analysis.period.assign (shortTake.size(), 0.0f);
    const auto track =
        vbass::renderTrack (shortTake, shortTake, std::vector<double> (2, 57.0), {}, analysis, fs, true, 1);
    ASSERT_EQ (track->droppedRight.size(), shortTake.size());
    EXPECT_NE (track->droppedRight[0], 0.0f);
}
} // namespace
} // namespace vbass_track_test
