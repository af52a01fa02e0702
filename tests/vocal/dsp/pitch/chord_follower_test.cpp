/*
 * Tests the chord follower in stages: the publishing rule on hand-written scores, the scoring of a
 * chroma, the numbers set up by prepare, and the full path from audio fed in blocks to a published
 * chord. Chords are numbered by root pitch class with C as 0, majors at 0 to 11 and minors at 12
 * to 23, so A minor is 12 + 9 = 21; -1 means no chord. A follower must be prepared before it can
 * hear anything, and its state runs on from one feed to the next, which several tests use to check
 * that a chord clears again.
 */
#include "vocal/dsp/pitch/chord_follower.h"

#include "beat_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using trobe::ChordFollower;

namespace
{
// One analysis: chord -> score; empty means a silent analysis.
using Step = std::vector<std::pair<int, float>>;

// Skips the audio path and drives the decision directly. An empty step must go to decideSilence
// and not to decide with all zeros: a weak analysis keeps the current chord however often it
// comes, while silent ones count towards clearing it.
void runStep (ChordFollower& f, const Step& step)
{
    if (step.empty())
    {
        f.decideSilence();
        return;
    }
    // Chords a step doesn't list stay at 0, under the 0.62 floor, so only the listed ones compete.
    float scores[ChordFollower::numChords]{};
    for (auto [chord, score] : step)
        scores[chord] = score;
    f.decide (scores);
}

// Sums equal sines that all start at phase 0. The amplitude is per note, so four notes at 0.2 stay
// within 0.8.
std::vector<float> triad (double fs, double seconds, std::initializer_list<double> hz, float amp = 0.2f)
{
    std::vector<float> x ((size_t)(fs * seconds), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
        for (auto f : hz)
            x[i] += amp * (float)std::sin (2.0 * juce::MathConstants<double>::pi * f * (double)i / fs);
    return x;
}

// Feeds mono, with no right channel. The last block may be short: 1.6 s at 48 kHz is 76800
// samples, which makes 37 blocks of 2048 and one of 1024.
void feedInBlocks (ChordFollower& f, const std::vector<float>& x, int block)
{
    for (size_t i = 0; i < x.size(); i += (size_t)block)
        f.feed (x.data() + i, nullptr, (int)std::min<size_t> ((size_t)block, x.size() - i));
}

// Equal temperament on A = 440 Hz at note 69: note 57 gives 220 Hz and note 45 gives 110 Hz.
double noteHz (int midi)
{
    return 440.0 * std::pow (2.0, (midi - 69) / 12.0);
}
} // namespace

TEST (ChordFollowerRule, ChangesNeedTwoAgreeingAnalyses)
{
    const Step c0{{0, 0.9f}}, g7{{7, 0.9f}}, silence{};
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> published; // after each step
    };
    // The pending-candidate row in steps: chord 7 is seen once, silence forgets it, and its next
    // sighting counts as the first again, so 0 stays published until the two closing silences. The
    // two lead rows place the switching margin between 0.03 and 0.05.
    const Case cases[] = {
        {"two agreeing analyses publish", {c0, c0}, {-1, 0}},
        {"alternating chords never publish", {c0, g7, c0, g7, c0}, {-1, -1, -1, -1, -1}},
        {"below 0.62 is no chord", {{{4, 0.61f}}, {{4, 0.61f}}, {{4, 0.61f}}}, {-1, -1, -1}},
        {"exactly 0.62 counts", {{{4, 0.62f}}, {{4, 0.62f}}}, {-1, 4}},
        {"tie goes to the lowest index", {{{15, 0.9f}, {3, 0.9f}}, {{3, 0.9f}, {15, 0.9f}}}, {-1, 3}},
        {"a 0.03 lead keeps the current chord",
         {c0, c0, {{0, 0.8f}, {5, 0.83f}}, {{0, 0.8f}, {5, 0.83f}}, {{0, 0.8f}, {5, 0.83f}}},
         {-1, 0, 0, 0, 0}},
        {"a 0.05 lead switches after two", {c0, c0, {{0, 0.8f}, {5, 0.85f}}, {{0, 0.8f}, {5, 0.85f}}}, {-1, 0, 0, 5}},
        {"silence ends a chord at the second silent analysis", {c0, c0, silence, silence}, {-1, 0, 0, -1}},
        {"sound between silences restarts the count", {c0, c0, silence, c0, silence, silence}, {-1, 0, 0, 0, 0, -1}},
        {"silence drops a pending candidate", {c0, c0, g7, silence, g7, silence, silence}, {-1, 0, 0, 0, 0, 0, -1}},
        {"weak analysis keeps the current chord", {c0, c0, {{9, 0.3f}}, {{9, 0.3f}}}, {-1, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChordFollower f;
        f.prepare (44100.0);
        // Stops the test before a shorter list could be read past its end.
        ASSERT_EQ (c.steps.size(), c.published.size());
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            runStep (f, c.steps[i]);
            EXPECT_EQ (f.publishedChord(), c.published[i]) << "after step " << i;
        }
    }
}

TEST (ChordFollowerRule, TriadChromaScoresItsOwnChordBest)
{
    struct Case
    {
        const char* name;
        int notes[3];
        int expected;
    };
    const Case cases[] = {
        {"C major", {0, 4, 7}, 0},   {"A minor", {9, 0, 4}, 21},  {"F# major", {6, 10, 1}, 6},
        {"B minor", {11, 2, 6}, 23}, {"Eb major", {3, 7, 10}, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float h[12]{}, b[12]{}, scores[24];
        // Three notes of 1 / sqrt(3) give the chroma unit length: 3 * 0.57735^2 = 1.
        for (int n : c.notes)
            h[n] = 0.57735f;
        // The first note listed is taken as the bass, so each case must start with its root; that
        // is why A minor is written 9, 0, 4.
        b[c.notes[0]] = 1.0f;
        ChordFollower::scoreChords (h, b, scores);
        int best = 0;
        for (int i = 1; i < 24; ++i)
            if (scores[i] > scores[best]) best = i;
        EXPECT_EQ (best, c.expected);
        EXPECT_NEAR (scores[best], 1.15f, 1e-4f) << "unit chroma on the triad plus full bass";
    }
}

TEST (ChordFollowerSetup, BinTableAndDecimation)
{
    struct Case
    {
        double fs;
        int decimation;
        double latency;
    };
    // Latency is a fixed count of decimated samples, so in seconds it depends on the analysis
    // rate: 4915.2 / 11025 is about 0.446 s, and 4915.2 / 12000 is 0.4096 s. At 96 kHz the
    // decimation of 9 gives an analysis rate of about 10667 Hz and 0.461 s.
    const Case cases[] = {{44100.0, 4, (2048 + 2867.2) / 11025.0},
                          {48000.0, 4, (2048 + 2867.2) / 12000.0},
                          {96000.0, 9, (2048 + 2867.2) / (96000.0 / 9.0)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        ChordFollower f;
        f.prepare (c.fs);
        EXPECT_EQ (f.decimation(), c.decimation);
        EXPECT_NEAR (f.latencySeconds(), c.latency, 1e-9);
        EXPECT_EQ (f.publishedChord(), -1);
    }

    ChordFollower f;
    f.prepare (44100.0); // analysis at 11025 Hz: 2.69 Hz per bin
    EXPECT_EQ (f.binPitchClass (164), 9) << "441.4 Hz is an A";
    EXPECT_FALSE (f.binIsBass (164));
    EXPECT_EQ (f.binPitchClass (41), 9) << "110.3 Hz is an A";
    EXPECT_TRUE (f.binIsBass (41));
    // Bin 20 lies at 53.8 Hz and bin 21 at 56.5 Hz, so 21 is the first bin above the limit.
    for (int k = 0; k < 21; ++k) // below 55 Hz
        EXPECT_EQ (f.binPitchClass (k), -1) << k;
    EXPECT_EQ (f.binPitchClass (700), -1) << "above 1800 Hz";
    EXPECT_EQ (f.binPitchClass (2047), -1);
}

TEST (ChordFollowerAudio, NamesSungTriadsAtEveryRateAndBlockSize)
{
    struct Case
    {
        const char* name;
        double fs;
        int block;
        std::initializer_list<double> hz;
        int expected;
    };
    // Each list starts with the root an octave below its upper root, which gives the follower a
    // bass note as well as the triad.
    const Case cases[] = {
        {"A minor 44.1k/64", 44100.0, 64, {noteHz (45), noteHz (57), noteHz (60), noteHz (64)}, 21},
        {"C major 48k/2048", 48000.0, 2048, {noteHz (48), noteHz (60), noteHz (64), noteHz (67)}, 0},
        {"G major 96k/1", 96000.0, 1, {noteHz (55), noteHz (62), noteHz (67), noteHz (71)}, 7},
        {"E minor 48k/64", 48000.0, 64, {noteHz (52), noteHz (64), noteHz (67), noteHz (71)}, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChordFollower f;
        f.prepare (c.fs);
        // 1.6 s is over three times the longest latency checked above, which leaves time for the
        // two agreeing analyses a chord needs.
        feedInBlocks (f, triad (c.fs, 1.6, c.hz), c.block);
        EXPECT_EQ (f.publishedChord(), c.expected);

        // Silence: the chord stays through the window's decay, then clears.
        feedInBlocks (f, std::vector<float> ((size_t)(c.fs * 1.6), 0.0f), c.block);
        EXPECT_EQ (f.publishedChord(), -1);
    }
}

TEST (ChordFollowerAudio, BadInputIsHarmless)
{
    ChordFollower unprepared;
    const float x[4]{1, 2, 3, 4};
    unprepared.feed (x, nullptr, 4); // no FFT yet: nothing happens
    EXPECT_EQ (unprepared.publishedChord(), -1);

    ChordFollower f;
    f.prepare (48000.0);
    // A missing left channel and counts of zero or less must be passed over. The same follower
    // goes on to read a chord below, so these calls may not upset its state either.
    f.feed (nullptr, x, 4);
    f.feed (x, nullptr, 0);
    f.feed (x, nullptr, -5);

    // A burst of non-finite samples must not stop the follower for good.
    std::vector<float> bad (8192, std::numeric_limits<float>::quiet_NaN());
    bad[100] = std::numeric_limits<float>::infinity();
    f.feed (bad.data(), bad.data(), (int)bad.size());
    feedInBlocks (f, triad (48000.0, 1.6, {noteHz (48), noteHz (60), noteHz (64), noteHz (67)}), 512);
    EXPECT_EQ (f.publishedChord(), 0);

    // Stereo feed averages the channels: opposite channels cancel to silence.
    std::vector<float> l ((size_t)96000), r ((size_t)96000);
    // Sets l and its exact negative r in one go, so the average is exactly 0. The tone is about
    // 382 Hz, inside the analysed range, and would be heard if the channels did not cancel. The
    // follower still holds C major here, so the -1 below shows a chord being cleared.
    for (size_t i = 0; i < l.size(); ++i)
        r[i] = -(l[i] = 0.3f * (float)std::sin (0.05 * (double)i));
    f.feed (l.data(), r.data(), (int)l.size());
    EXPECT_EQ (f.publishedChord(), -1);
}

namespace
{
namespace ts = trobe::testsig;

// One chord held over a bass (no drums) for `seconds`, fed in 512-sample blocks; the chord the
// follower publishes at the end.
int readChord (double fs, int rootMidi, bool minor, ts::BassTone bass, float cents, ChordFollower& f)
{
    // Prepares the caller's follower, which stays readable afterwards for its tuning estimate.
    ts::BeatOptions o;
    o.sampleRate = fs;
    o.chords = { ts::triad (rootMidi, minor, 4) };
    o.repeats = 3;
    o.drums = false;
    o.bass = bass;
    o.detuneCents = cents;
    f.prepare (fs);
    const auto x = ts::beat (o);
    // Leaves out the last 0.1 s, so the chord is read before the rendered signal ends. The signal
    // must be longer than that, or the end iterator would fall before the start.
    feedInBlocks (f, std::vector<float> (x.begin(), x.end() - (std::ptrdiff_t)(0.1 * fs)), 512);
    return f.publishedChord();
}
} // namespace

// The pitch-class bins follow the source's tuning: a chord up to 45 cents off A = 440 Hz reads as
// its notes, not as a mixture of them and their neighbours.
TEST (ChordFollowerAudio, ReadsADetunedSourceOnItsTuning)
{
    struct Case
    {
        const char* name;
        double fs;
        int root;
        bool minor;
        float cents;
        int expected;
    };
    // At 50 cents a note is as near to its neighbour as to itself, so 45 cents leaves little room.
    // The expected index is root % 12, plus 12 for minor: 54 gives 6 + 12 = 18.
    const Case cases[] = {
        {"A minor +40", 44100.0, 57, true, 40.0f, 21},  {"A minor -40", 44100.0, 57, true, -40.0f, 21},
        {"C major +45", 48000.0, 60, false, 45.0f, 0},  {"E minor -45", 44100.0, 64, true, -45.0f, 16},
        {"G major +45", 44100.0, 55, false, 45.0f, 7},  {"F# minor -40", 48000.0, 54, true, -40.0f, 18},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChordFollower f;
        EXPECT_EQ (readChord (c.fs, c.root, c.minor, ts::BassTone::sine, c.cents, f), c.expected);
        // The estimate must have the detuning's sign as well as its size; for +45 anything from 40
        // to 50 passes.
        EXPECT_NEAR (f.tuningCents(), c.cents, 5.0f);
    }
}

// A bright bass's overtones belong to the bass: the fifth partial of a sawtooth on the root is the
// major third, which must not turn a minor chord major; a real major third still reads major.
TEST (ChordFollowerAudio, ABrightBassIsHeardAsTheBass)
{
    struct Case
    {
        const char* name;
        int root;
        bool minor;
        ts::BassTone bass;
        int expected;
    };
    // For the A minor row, the sawtooth's fifth partial is C#, pitch class 1, next to the chord's
    // own C at 0. D major is the control, where the third is really played.
    const Case cases[] = {
        {"A minor, sawtooth bass", 57, true, ts::BassTone::saw, 21},
        {"C minor, sawtooth bass", 60, true, ts::BassTone::saw, 12},
        {"E minor, sawtooth bass", 64, true, ts::BassTone::saw, 16},
        {"D major, sawtooth bass", 62, false, ts::BassTone::saw, 2},
        {"F minor, sine bass", 65, true, ts::BassTone::sine, 17},
    };
    for (double fs : {44100.0, 48000.0})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (fs));
            ChordFollower f;
            EXPECT_EQ (readChord (fs, c.root, c.minor, c.bass, 0.0f, f), c.expected);
        }
}
