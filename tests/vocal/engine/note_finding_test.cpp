/*
 * Tests the path from a pitch curve to the correction that retunes it. Curves in MIDI semitones,
 * one value per 10-ms frame, are cut into notes by findNotes; noteCorrections then gives each note
 * a shift toward the scale, and applyNoteFx reshapes that shift with per-note edits. The order
 * matters, because each step works on the notes or corrections the one before it left. Glitch
 * bridging, continuous retuning and harmony offsets are tested on their own, and the last test
 * runs tracker, bridging and note finding together on a synthetic voice.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "test_signals.h"
#include "vocal/engine/note_finding.h"
#include "vocal/engine/pitch_track.h"

namespace note_finding_test
{
namespace
{
namespace tune = trobe::tune;
// NaN marks an unvoiced frame in a MIDI curve; curves in Hz use 0 for the same thing.
const double nan = std::nan ("");
// 2741 is 101010110101 in binary: bits 0, 2, 4, 5, 7, 9 and 11 are set, the semitones of a major
// scale counted from its tonic.
const trobe::ScaleMask cMajor{0, 2741, 0.0f};

// Each pair is a frame count and the value held for that long, so {2, nan}, {6, 60.2} gives NaN at
// frames 0 and 1 and 60.2 at frames 2 to 7.
std::vector<double> run (std::initializer_list<std::pair<int, double>> parts)
{
    std::vector<double> v;
    for (auto [count, value] : parts)
        v.insert (v.end(), (size_t)count, value);
    return v;
}

TEST (NoteFinding, MinimumLengthAndTolerance)
{
    struct Case
    {
        const char* name;
        std::vector<double> midi;
        std::vector<std::pair<int, int>> notes;
    };
    const Case cases[] = {
        {"six frames make a note", run ({{2, nan}, {6, 60.2}, {2, nan}}), {{2, 7}}},
        {"five frames do not", run ({{2, nan}, {5, 60.2}, {2, nan}}), {}},
        {"a rejected run never starts a note", run ({{5, 60.0}, {8, 62.0}}), {{5, 12}}},
        {"within 0.6 semitone stays one note", run ({{6, 60.0}, {6, 60.55}}), {{0, 11}}},
        {"a step of a semitone splits at the median", run ({{8, 60.0}, {8, 61.0}}), {{0, 7}, {8, 15}}},
        {"no voiced frame", run ({{20, nan}}), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // At 10 ms a frame, 0.06 s is six frames; 0.6 is the tolerance in semitones, so 60.0 to
        // 60.55 stays together and 60.0 to 61.0 splits. The last frame of a note is inclusive.
        const auto notes = tune::findNotes (c.midi, 0.06, 0.6);
        ASSERT_EQ (notes.size(), c.notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].first, c.notes[i].first);
            EXPECT_EQ (notes[i].last, c.notes[i].second);
        }
    }
}

TEST (NoteFinding, CorrectionsFollowThresholdHeldTimeAndEdits)
{
    struct Case
    {
        const char* name;
        int frames;
        double cents; // off the scale note E4 (64)
        std::vector<tune::PitchEdit> edits;
        double correction;
        bool held;
    };
    // A correction is target minus sung pitch in semitones: the edit to 65 on a note sung at 64.03
    // gives 0.97. Being held does not mean being moved: 20 frames at 7 cents off are held with a
    // correction of 0.
    const Case cases[] = {
        {"7 cents off is left alone", 20, 7, {}, 0.0, true},
        {"9 cents off is corrected", 20, 9, {}, -0.09, true},
        {"14 frames are not held", 14, 30, {}, 0.0, false},
        {"15 frames are held", 15, 30, {}, -0.30, true},
        {"an edit forces a short note", 10, 3, {{12, 65.0}}, 1.0 - 0.03, true},
        {"an edit outside the note does nothing", 10, 30, {{40, 65.0}}, 0.0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto midi = run ({{10, nan}, {c.frames, 64.0 + c.cents / 100.0}, {10, nan}});
        auto notes = tune::findNotes (midi, 0.06, 0.6);
        ASSERT_EQ (notes.size(), 1u);
        tune::CorrectionSettings cs;
        // This call also fills in correction and held on the notes, so both are read only
        // afterwards. Frame 15 lies inside even the shortest note here, frames 10 to 19.
        const auto corr = tune::noteCorrections (midi, notes, cMajor, cs, c.edits);
        EXPECT_NEAR (notes[0].correction, c.correction, 1e-9);
        EXPECT_EQ (notes[0].held, c.held);
        EXPECT_NEAR (corr[15], c.correction, 1e-9);
    }
}

TEST (NoteFinding, CorrectionRampsOutOverFourFrames)
{
    auto midi = run ({{20, 64.3}, {10, nan}});
    auto notes = tune::findNotes (midi, 0.06, 0.6);
    const auto corr = tune::noteCorrections (midi, notes, cMajor, {});
    // The sung 64.3 is pulled down to 64. After the note's last frame, 19, the shift fades instead
    // of stopping dead: -0.24 at frame 20, -0.06 at frame 23, nothing at 24.
    const double full = -0.3;
    EXPECT_NEAR (corr[19], full, 1e-12);
    EXPECT_NEAR (corr[20], 0.8 * full, 1e-12);
    EXPECT_NEAR (corr[23], 0.2 * full, 1e-12);
    EXPECT_EQ (corr[24], 0.0);
}

TEST (NoteFinding, GlitchBridge)
{
    struct Case
    {
        const char* name;
        std::vector<float> in, out;
    };
    const Case cases[] = {
        {"octave jump that comes back", {200, 400, 205}, {200, 202.5f, 205}},
        {"jump into silence stays", {200, 400, 0}, {200, 400, 0}},
        {"a real step stays", {200, 300, 300, 300, 300}, {200, 300, 300, 300, 300}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto f0 = c.in;
        // Works in place on Hz. The lone 400 becomes 202.5, midway between its neighbours 200 and
        // 205; with 0 after it there is no voiced pitch to come back to, so it stays.
        tune::bridgePitchGlitches (f0);
        for (size_t i = 0; i < f0.size(); ++i)
            EXPECT_NEAR (f0[i], c.out[i], 1e-3f);
    }
}

TEST (NoteFinding, RetuneHysteresis)
{
    // Held on E (64), then the sung pitch moves; which note is the target at the end?
    struct Case
    {
        const char* name;
        std::vector<double> curve;
        double target;
    };
    const Case cases[] = {
        {"0.4 toward F keeps E", run ({{20, 64.0}, {30, 64.4}}), 64.0},
        {"a jump of 1.5 switches", run ({{20, 64.0}, {30, 65.5}}), 65.0},
        {"0.8 held switches", run ({{20, 64.0}, {30, 64.8}}), 65.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = tune::retune (c.curve, cMajor, 1.0, 0.0, 0.0, 0.5, 40.0);
        // retune returns shifts, not pitches, so the target is sung pitch plus shift: 64.4 - 0.4 =
        // 64. The jump to 65.5 lands on 65 because F# is not in the scale and G, at 67, is farther
        // away.
        EXPECT_NEAR (c.curve.back() + out.back(), c.target, 1e-6);
    }
    // tune 0 changes nothing
    const auto none = tune::retune (run ({{10, 64.3}}), cMajor, 0.0, 15, 0.25, 0.5, 40);
    for (double v : none)
        EXPECT_EQ (v, 0.0);
}

TEST (NoteFinding, NoteEffectsReshapeTheCorrection)
{
    const auto midi = run ({{5, nan}, {40, 64.3}, {5, nan}});
    auto notes = tune::findNotes (midi, 0.06, 0.6);
    const auto base = tune::noteCorrections (midi, notes, cMajor, {});
    struct Case
    {
        const char* name;
        trobe::NoteEdit edit;
        int frame;
        double mid; // correction at frame 25
    };
    // The edit's first four values are strength, glide, variation and offset in cents. Half
    // strength turns -0.3 into -0.15; an offset of 20 cents gives -0.3 + 0.2 = -0.1. The note
    // covers frames 5 to 44, so an entry at frame 2 belongs to no note and changes nothing.
    const Case cases[] = {
        {"neutral", {}, 20, -0.3},
        {"half strength", {0.5f, 0, 1, 0, 0}, 20, -0.15},
        {"offset 20 cents", {1, 0, 1, 20, 0}, 20, -0.1},
        {"entry outside every note", {0.5f, 0, 1, 0, 0}, 2, -0.3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // applyNoteFx overwrites the corrections it is given, so each case starts from a fresh
        // copy.
        auto corr = base;
        tune::applyNoteFx (midi, corr, notes, {{c.frame, c.edit}});
        EXPECT_NEAR (corr[25], c.mid, 1e-9);
    }
    // A glide scoops into the note: 0 at its first frame, full after the glide.
    auto corr = base;
    tune::applyNoteFx (midi, corr, notes, {{20, {1, 100, 1, 0, 0}}});
    EXPECT_EQ (corr[5], 0.0);
    // Frame 16 is 11 frames, or 110 ms, after the note's start at frame 5.
    EXPECT_NEAR (corr[16], -0.3, 1e-9);
    // Variation 0 flattens vibrato onto the note's middle pitch.
    std::vector<double> vib (50, nan);
    for (int i = 5; i < 45; ++i)
        vib[(size_t)i] = 64.0 + 0.3 * std::sin (i * 0.8);
    auto vnotes = tune::findNotes (vib, 0.06, 0.6);
    auto vcorr = tune::noteCorrections (vib, vnotes, cMajor, {});
    tune::applyNoteFx (vib, vcorr, vnotes, {{20, {1, 0, 0, 0, 0}}});
    // Sung pitch plus correction must stay level, so every frame is compared with frame 12 rather
    // than with a fixed pitch. The frames near both ends of the note are left out.
    for (int i = 12; i < 38; ++i)
        EXPECT_NEAR (vib[(size_t)i] + vcorr[(size_t)i], vib[12] + vcorr[12], 0.02) << i;
}

TEST (NoteFinding, DegreeOffsetAndHarmonyCurve)
{
    EXPECT_EQ (tune::degreeOffset (cMajor, 64, 2), 3);  // E up two steps: G
    EXPECT_EQ (tune::degreeOffset (cMajor, 66, 0), -1); // F# snaps to F first
    EXPECT_EQ (tune::degreeOffset (cMajor, 60, -1), -1);
    // The second list is shorter than the curve: frame 0 gets 12 + 0.5, and the frames past its
    // end count as 0 and keep the plain 12.
    const auto h = tune::harmonyCurve ({60, 61, 62}, {0.5}, 12);
    EXPECT_EQ (h, (std::vector<double>{12.5, 12, 12}));
    EXPECT_NEAR (tune::dbToGain (-6.0f), 0.501187f, 1e-6f);
}

// The synthetic voice's notes, found from the tracked pitch, start and end where they were sung.
TEST (NoteFinding, NotesOfTheSungVoiceMatchTheirTiming)
{
    namespace ts = trobe::testsig;
    const double fs = 48000;
    ts::VoiceOptions o;
    o.sampleRate = fs;
    o.notes = ts::defaultPhrase();
    const auto s = ts::sungVoice (o);
    auto f0 = tune::trackPitch (s.audio, fs, tune::kTakePitchSettings, {});
    // Bridging expects Hz with 0 for unvoiced, so it comes before the conversion to MIDI, which
    // maps 440 Hz to 69 and 0 to NaN.
    tune::bridgePitchGlitches (f0);
    std::vector<double> midi (f0.size());
    for (size_t i = 0; i < f0.size(); ++i)
        midi[i] = f0[i] > 0 ? 12 * std::log2 (f0[i] / 440.0) + 69 : nan;
    const auto notes = tune::findNotes (midi, 0.06, 0.6);
    // The loop below pairs found and sung notes by index, so a differing count has to end the test
    // here.
    ASSERT_EQ (notes.size(), s.truth.notes.size());
    // A legato pair glides over 60 ms from the second note's onset: there the boundary is the
    // middle of the glide, where the pitch is half way.
    const auto& tn = s.truth.notes;
    const auto legato = [&] (size_t i) { return i > 0 && tn[i].onset == tn[i - 1].end; };
    double worstOn = 0, worstOff = 0;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // At a legato join the same half glide is added to one note's end and the next one's
        // onset, so the two expected boundaries still coincide.
        const double half = 0.5 * o.glideSec;
        const double trueOn = (double)tn[i].onset / fs + (legato (i) ? half : 0.0);
        const double trueOff = (double)tn[i].end / fs + (i + 1 < tn.size() && legato (i + 1) ? half : 0.0);
        // Note frames are centred on k * 10 ms; a note spans its frames' 10-ms cells.
        const double on = notes[i].first * 0.01 - 0.005, off = notes[i].last * 0.01 + 0.005;
        worstOn = std::max (worstOn, std::abs (on - trueOn));
        worstOff = std::max (worstOff, std::abs (off - trueOff));
    }
    std::printf ("[ notes ] worst onset error %.1f ms, worst offset error %.1f ms\n", 1000 * worstOn, 1000 * worstOff);
    // 30 ms is three frames.
    EXPECT_LE (worstOn, 0.030);
    EXPECT_LE (worstOff, 0.030);
}
} // namespace
} // namespace note_finding_test
