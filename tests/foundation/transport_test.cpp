/*
 * Feeds hand-built host positions to Transport::update and checks the tempo, bar length and
 * position it derives, both in the plain members and in their published copies. A Transport keeps
 * its last values between calls, so the position test is one running sequence in which each update
 * starts from what the one before left. The block length passed to update is what moves the
 * position on when there is no playing host to follow.
 */
#include <gtest/gtest.h>

#include "foundation/transport.h"

using trobe::Transport;
using Info = juce::AudioPlayHead::PositionInfo;

TEST (Transport, TempoTakenOnlyStrictlyBetween20And400)
{
    struct Case
    {
        double hostBpm, expected;
    };
    const Case cases[] = { { 19.9, 100.0 }, { 20.0, 100.0 }, { 20.1, 20.1 },  { 399.9, 399.9 },
                           { 400.0, 100.0 }, { 0.0, 100.0 }, { -120.0, 100.0 }, { 140.0, 140.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostBpm);
        Transport t;
        // A tempo that no case sends, so a refused value shows as 100 left in place: 20.0 keeps
        // 100 while 20.1 replaces it.
        t.tempo = 100.0;
        Info info;
        info.setBpm (c.hostBpm);
        t.update (&info, 512);
        EXPECT_DOUBLE_EQ (t.tempo, c.expected);
        EXPECT_DOUBLE_EQ (t.publishedTempo.load(), c.expected);
    }
}

TEST (Transport, TimeSignatureGivesQuarterNotesPerBar)
{
    struct Case
    {
        int num, den;
        double expected;
    };
    // Bar length is num * 4 / den: 6/8 gives 24 / 8 = 3 and 12/16 gives 48 / 16 = 3. A zero in
    // either part must end at 4 quarter notes, not at 0 or infinity.
    const Case cases[] = { { 6, 8, 3.0 }, { 7, 4, 7.0 }, { 3, 4, 3.0 }, { 12, 16, 3.0 }, { 0, 4, 4.0 }, { 4, 0, 4.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.num) + "/" + juce::String (c.den));
        Transport t;
        Info info;
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.num, c.den });
        t.update (&info, 512);
        EXPECT_DOUBLE_EQ (t.beatsPerBar, c.expected);
        EXPECT_DOUBLE_EQ (t.publishedBeatsPerBar.load(), c.expected);
    }
}

TEST (Transport, PositionRunsAtTheTempoWhileStoppedAndJumpsWhenPlaying)
{
    Transport t;
    t.sampleRate = 44100.0;
    Info stopped;
    stopped.setBpm (120.0);
    stopped.setPpqPosition (50.0); // a stopped host's position is not followed
    for (int b = 0; b < 100; ++b)
        t.update (&stopped, 441);
    // 99 blocks of 10 ms have passed at the start of the 100th.
    EXPECT_NEAR (t.position, 0.99 * 2.0, 1.0e-9);
    t.update (&stopped, 441);
    EXPECT_NEAR (t.position, 2.0, 1.0e-9); // one second at 120 BPM: two quarter notes
    EXPECT_DOUBLE_EQ (t.hostPosition, 50.0);
    EXPECT_FALSE (t.playing);

    Info playing;
    playing.setIsPlaying (true);
    playing.setIsRecording (true);
    playing.setPpqPosition (17.5);
    playing.setPpqPositionOfLastBarStart (17.0);
    playing.setTimeInSamples (123456);
    playing.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    // This position carries no tempo, so the 120 BPM from the stopped host stays and drives the
    // extrapolation further down: 441 samples are 0.01 s, or 0.02 quarter notes.
    t.update (&playing, 441);
    EXPECT_DOUBLE_EQ (t.position, 17.5);
    EXPECT_DOUBLE_EQ (t.barOffset, 2.0); // 17 mod 3
    EXPECT_TRUE (t.playing);
    EXPECT_TRUE (t.recording);
    EXPECT_EQ (t.hostSamplePosition, 123456);
    EXPECT_TRUE (t.publishedPlaying.load());
    EXPECT_DOUBLE_EQ (t.publishedPosition.load(), 17.5);
    EXPECT_DOUBLE_EQ (t.publishedBarOffset.load(), 2.0);

    // Without any position the transport extrapolates and keeps its flags.
    t.update (static_cast<Info*> (nullptr), 441);
    EXPECT_NEAR (t.position, 17.5 + 0.02, 1.0e-9);
    EXPECT_TRUE (t.playing);
    // The cast picks the play head overload; a bare nullptr would fit both pointer types.
    t.update (static_cast<juce::AudioPlayHead*> (nullptr), 441);
    EXPECT_NEAR (t.position, 17.5 + 0.04, 1.0e-9);
}

TEST (Transport, BeatAndSampleConversions)
{
    Transport t;
    t.sampleRate = 48000.0;
    t.tempo = 90.0;
    // 60 / 90 s per beat times 48000 samples per second.
    EXPECT_DOUBLE_EQ (t.samplesPerBeat(), 32000.0);
    EXPECT_DOUBLE_EQ (t.beatsPerSample() * t.samplesPerBeat(), 1.0);
}
