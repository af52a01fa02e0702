#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <juce_audio_formats/juce_audio_formats.h>

#include "take_set.h"
#include "test_choir.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/engine/choir_scene.h"
#include "vocal/engine/pitch_track.h"

namespace choir_scene_test
{
namespace
{
namespace ts = trobe::testsig;
namespace cs = trobe::cscene;

// Truly voiced 10-ms frames whose pitch the track reads within 50 cents; frames next to a
// voicing change are left out.
struct StemScore
{
    int frames = 0, said = 0, hits = 0;
    double within() const { return frames > 0 ? (double)hits / frames : 0.0; }
    double recall() const { return frames > 0 ? (double)said / frames : 0.0; }
};

bool steadilyVoiced (const ts::Truth& truth, std::int64_t c, double fs)
{
    const auto guard = (std::int64_t)std::llround (0.03 * fs);
    return truth.voiced (c) && truth.voiced (c - guard) && truth.voiced (c + guard);
}

StemScore scoreStem (const std::vector<float>& hz, const ts::Truth& truth, double fs)
{
    const auto hop = (std::int64_t)std::llround (0.01 * fs);
    StemScore s;
    for (size_t i = 0; i < hz.size(); ++i)
    {
        const auto c = (std::int64_t)i * hop;
        if (!steadilyVoiced (truth, c, fs)) continue;
        ++s.frames;
        if (hz[i] <= 0) continue;
        ++s.said;
        s.hits += std::abs (1200.0 * std::log2 (hz[i] / truth.f0Hz[(size_t)c])) <= 50.0 ? 1 : 0;
    }
    return s;
}

// Share of the part's steadily voiced analysis frames where the voice was given a pitch within
// 50 cents of the part's.
double assignedScore (const cs::Scene& scene, const ts::Truth& truth, int voice)
{
    int frames = 0, hits = 0;
    for (int k = 0; k < scene.frameCount(); ++k)
    {
        const auto c = (std::int64_t)k * scene.hop;
        if (!steadilyVoiced (truth, c, scene.sampleRate)) continue;
        ++frames;
        const double truthMidi = ts::hzToMidi (truth.f0Hz[(size_t)c]);
        for (const auto& a : scene.assignments[(size_t)k])
            if (a.voice == voice && std::abs (scene.pitches[(size_t)k][(size_t)a.pitch].midi - truthMidi) <= 0.5)
            {
                ++hits;
                break;
            }
    }
    return frames > 0 ? (double)hits / frames : 0.0;
}

double correlation (const std::vector<float>& a, const std::vector<float>& b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        ab += (double)a[i] * b[i];
        aa += (double)a[i] * a[i];
        bb += (double)b[i] * b[i];
    }
    return ab / std::sqrt (aa * bb + 1e-30);
}

std::vector<float> stemTrack (const cs::Stems& stems, int voice)
{
    std::vector<float> x ((size_t)stems.length());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = stems.sample (voice, (std::int64_t)i);
    return x;
}

class ChoirScene : public trobe::test::TempDataDir
{
};

// The recorded four-part choir splits into its four sections, and every stem carries its part.
TEST_F (ChoirScene, FourPartChoirSplitsIntoVoicesSectionsAndStems)
{
    const double fs = 48000.0;
    const auto choir = ts::sungChoir (fs, 4.5);
    cs::Stems stems;
    cs::Info info;
    float lastProgress = -1.0f;
    bool monotone = true;
    ASSERT_TRUE (cs::separate (
        choir.audio, fs, stems, info, [] { return false; },
        [&] (float p)
        {
            monotone = monotone && p >= lastProgress;
            lastProgress = p;
        }));
    EXPECT_TRUE (monotone);
    EXPECT_FLOAT_EQ (lastProgress, 1.0f);

    ASSERT_EQ (info.voices, 4);
    ASSERT_EQ (stems.voices, 4);
    cs::Scene scene;
    ASSERT_TRUE (cs::analyse (choir.audio, fs, scene, {}, {}));
    ASSERT_EQ (scene.voices, 4);
    EXPECT_NEAR (info.duration, (double)choir.audio.size() / fs, 1e-9);
    EXPECT_GT (info.elapsed, 0.0);
    EXPECT_GT (info.polyphony, 3.0f);
    EXPECT_LE (info.polyphony, 6.0f);

    // Stems to the data folder as 16-bit WAV files, read back like a user's drag-out would be.
    const auto folder = data.getChildFile ("stems");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    juce::WavAudioFormat wav;
    int trackedHits = 0, trackedFrames = 0;
    for (int v = 0; v < 4; ++v)
    {
        SCOPED_TRACE (v);
        const auto& part = choir.parts[(size_t)v];
        EXPECT_EQ (info.section[v], v); // soprano, alto, tenor, bass from the top
        EXPECT_EQ (stems.section[(size_t)v], v);
        EXPECT_NEAR (info.centre[v], choir.meanMidi[(size_t)v], 2.0f);
        EXPECT_LT (info.low[v], info.high[v]);
        EXPECT_GT (info.presence[v], 0.6f);
        EXPECT_GT (info.levelDb[v], -100.0f);
        EXPECT_FLOAT_EQ (stems.levelDb[(size_t)v], info.levelDb[v]);
        ASSERT_EQ (stems.length(), (std::int64_t)choir.audio.size());

        const auto stem = stemTrack (stems, v);
        const auto file = folder.getChildFile ("voice_" + juce::String (v) + ".wav");
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), fs, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            const float* ch[] = {stem.data()};
            ASSERT_TRUE (writer->writeFromFloatArrays (ch, 1, (int)stem.size()));
        }
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> back (1, (int)reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&back, 0, back.getNumSamples(), 0, true, false));
        ASSERT_EQ (back.getNumSamples(), (int)stem.size());
        std::vector<float> read (back.getReadPointer (0), back.getReadPointer (0) + back.getNumSamples());

        // Each stem is nearer its own part than any other.
        double own = 0.0, other = -1.0;
        for (int u = 0; u < 4; ++u)
            (u == v ? own : other) = std::max (u == v ? own : other, correlation (read, choir.parts[(size_t)u].audio));
        EXPECT_GT (own, other + 0.15);

        // The voice's pitches follow its part.
        const auto assigned = assignedScore (scene, part.truth, v);
        EXPECT_GT (assigned, 0.45);

        // The stem's own pitch track (a tracker told the voice's range, as a stem is known to be
        // a soprano, alto, ...) against its part.
        auto settings = trobe::tune::kTakePitchSettings;
        settings[0] = ts::midiToHz (info.low[v] - 3.0);
        settings[1] = ts::midiToHz (info.high[v] + 3.0);
        const auto hz = trobe::tune::trackPitch (read, fs, settings, {});
        const auto score = scoreStem (hz, part.truth, fs);
        trackedHits += score.hits;
        trackedFrames += score.frames;
        const auto name = "voice" + std::to_string (v);
        RecordProperty (name + "_assigned_within50c", std::to_string (assigned));
        RecordProperty (name + "_stem_track_within50c", std::to_string (score.within()));
        RecordProperty (name + "_stem_correlation", std::to_string (own));
        std::printf ("voice %d: assigned pitch within 50 cents %.1f %%, stem pitch track %.1f %% (recall %.1f %%), "
                     "stem correlation own %.2f, other %.2f\n",
                     v, 100.0 * assigned, 100.0 * score.within(), 100.0 * score.recall(), own, other);

        int top = 0;
        for (int s = 0; s < 480; ++s)
            top = std::max (top, (int)info.envelope[v][s]);
        EXPECT_GT (top, 200);
    }
    EXPECT_GT ((double)trackedHits / trackedFrames, 0.3);

    // The envelope spans the 48-dB range from the loudest voice frame.
    int top = 0;
    for (int v = 0; v < 4; ++v)
        for (int s = 0; s < 480; ++s)
            top = std::max (top, (int)info.envelope[v][s]);
    EXPECT_EQ (top, 255);
}

// A single voice keeps the whole signal (its mask and the residual both go to it), so its stem is
// the input; a 12-dB step shows in the envelope as 255 then 191.
TEST (ChoirSceneSingle, OneVoiceStemIsTheInputAndTheEnvelopeReadsItsLevel)
{
    const double fs = 48000.0;
    ts::VoiceOptions o;
    o.sampleRate = fs;
    o.notes = {{0.1, 2.0, 60.0f, ts::Vowel::a, -14.0f}};
    o.breathinessDb = -200.0f;
    o.vibratoCents = 0.0f;
    o.tailSec = 0.1;
    auto s = ts::sungVoice (o).audio;
    // Second half 12 dB down (a factor of 10^(-12/20)).
    const size_t half = s.size() / 2;
    for (size_t i = half; i < s.size(); ++i)
        s[i] *= 0.25118864f;
    cs::Stems stems;
    cs::Info info;
    ASSERT_TRUE (cs::separate (s, fs, stems, info, {}, {}));
    ASSERT_EQ (info.voices, 1);
    EXPECT_EQ (info.section[0], 2); // MIDI 60 is nearer the tenor (57) than the alto (64)
    EXPECT_NEAR (info.centre[0], 60.0f, 0.3f);
    EXPECT_NEAR (info.polyphony, 1.0f, 0.05f);
    EXPECT_FLOAT_EQ (info.presence[0], 1.0f);
    for (int v = 1; v < 4; ++v)
    {
        EXPECT_TRUE (stems.voiceTracks[(size_t)v].empty());
        EXPECT_FLOAT_EQ (info.levelDb[v], 0.0f); // voices beyond the count stay zero
    }

    float peak = 0.0f, err = 0.0f;
    for (float x : s)
        peak = std::max (peak, std::abs (x));
    EXPECT_FLOAT_EQ (stems.scale, 1.6f * peak / 32767.0f);
    for (size_t i = 0; i < s.size(); ++i)
        err = std::max (err, std::abs (stems.sample (0, (std::int64_t)i) - s[i]));
    EXPECT_LT (err, 2.0f * stems.scale);

    // Segments well inside each half: the loud one at the top, the quiet one 12 dB below.
    int loudTop = 0;
    for (int seg = 40; seg < 200; ++seg)
        loudTop = std::max (loudTop, (int)info.envelope[0][seg]);
    EXPECT_EQ (loudTop, 255);
    EXPECT_NEAR (info.envelope[0][380], 191, 1);
}

// A 220-Hz tone with every harmonic is read as 220 Hz, not an octave below (whose odd
// harmonics are missing); above 50 kHz the grid doubles (8192 points, hop 2048).
TEST (ChoirSceneEdges, HarmonicToneIsReadAtItsOwnOctaveAtBothGrids)
{
    for (double fs : {44100.0, 96000.0})
    {
        SCOPED_TRACE (fs);
        std::vector<float> x ((size_t)(1.5 * fs));
        for (size_t i = 0; i < x.size(); ++i)
            for (int h = 1; h * 220.0 < 6000.0; ++h)
                x[i] += (float)(0.2 / h * std::sin (2.0 * 3.141592653589793 * 220.0 * h * (double)i / fs));
        cs::Scene scene;
        ASSERT_TRUE (cs::analyse (x, fs, scene, {}, {}));
        EXPECT_EQ (scene.fftOrder, fs > 50000.0 ? 13 : 12);
        EXPECT_EQ (scene.hop, fs > 50000.0 ? 2048 : 1024);
        EXPECT_EQ (scene.frameCount(), (int)(x.size() / (size_t)scene.hop) + 1);
        ASSERT_EQ (scene.voices, 1);
        EXPECT_NEAR (scene.centre[0], 57.0f, 0.1f);
        const auto& mid = scene.pitches[(size_t)scene.frameCount() / 2];
        ASSERT_EQ (mid.size(), 1u);
        EXPECT_NEAR (mid[0].midi, 57.0f, 0.1f);
        // Harmonic amplitudes in unwhitened units: the second is about half the first.
        ASSERT_GE (mid[0].amplitudes.size(), 4u);
        EXPECT_NEAR (mid[0].amplitudes[1] / mid[0].amplitudes[0], 0.5f, 0.15f);
    }
}

// Two voices on one pitch share its harmonics half and half, and a processed frame without any
// assignment gives each voice 1/V of everything: either way each stem is half the input.
TEST (ChoirSceneEdges, SharedPitchAndUnassignedFramesSplitEvenly)
{
    const double fs = 48000.0;
    ts::VoiceOptions o;
    o.sampleRate = fs;
    o.notes = {{0.1, 1.5, 57.0f, ts::Vowel::o, -14.0f}};
    o.tailSec = 0.1;
    const auto x = ts::sungVoice (o).audio;
    cs::Scene scene;
    ASSERT_TRUE (cs::analyse (x, fs, scene, {}, {}));
    ASSERT_EQ (scene.voices, 1);
    scene.voices = 2;
    scene.section = {2, 3};
    for (int k = 0; k < scene.frameCount(); ++k)
    {
        auto& a = scene.assignments[(size_t)k];
        if (k % 4 == 0)
            a.clear();
        else if (!a.empty())
            a = {{0, 0}, {0, 1}};
    }
    cs::Stems stems;
    cs::Info info;
    ASSERT_TRUE (cs::resynthesise (x, scene, stems, info, {}, {}));
    ASSERT_EQ (stems.voices, 2);
    float err = 0.0f;
    for (std::int64_t i = 0; i < (std::int64_t)x.size(); ++i)
    {
        err = std::max (err, std::abs (stems.sample (0, i) - 0.5f * x[(size_t)i]));
        err = std::max (err, std::abs (stems.sample (1, i) - 0.5f * x[(size_t)i]));
    }
    EXPECT_LT (err, 2.0f * stems.scale);
    EXPECT_FLOAT_EQ (info.levelDb[0], info.levelDb[1]);
    EXPECT_NEAR (info.presence[0], 0.75f, 0.05f); // every fourth frame had its pitch unassigned
    EXPECT_FLOAT_EQ (info.presence[0], info.presence[1]);
}

TEST (ChoirSceneEdges, ShortSilentStoppedAndOutOfRangeInput)
{
    cs::Stems stems;
    cs::Info info;
    info.voices = 3; // reset by the pass

    // Shorter than one FFT frame: finished, empty, with its duration.
    ASSERT_TRUE (cs::separate (std::vector<float> (4095, 0.1f), 44100.0, stems, info, {}, {}));
    EXPECT_EQ (info.voices, 0);
    EXPECT_EQ (stems.voices, 0);
    EXPECT_FLOAT_EQ (stems.scale, 1.0f);
    EXPECT_TRUE (stems.voiceTracks[0].empty());
    EXPECT_NEAR (info.duration, 0.0929, 1e-4);
    EXPECT_EQ (info.elapsed, 0.0);

    // Silence: no pitch anywhere, finished with no voice but the time it took.
    ASSERT_TRUE (cs::separate (std::vector<float> (48000, 0.0f), 48000.0, stems, info, {}, {}));
    EXPECT_EQ (info.voices, 0);
    EXPECT_TRUE (stems.voiceTracks[0].empty());
    EXPECT_GT (info.elapsed, 0.0);

    // A stop request ends the pass with false, at the first check and at a later one.
    const auto choir = ts::sungChoir (44100.0, 1.8);
    EXPECT_FALSE (cs::separate (choir.audio, 44100.0, stems, info, [] { return true; }, {}));
    int asked = 0;
    EXPECT_FALSE (cs::separate (choir.audio, 44100.0, stems, info, [&] { return ++asked > 2; }, {}));

    // Readers refuse what lies outside the stems.
    ASSERT_TRUE (cs::separate (choir.audio, 44100.0, stems, info, {}, {}));
    ASSERT_GT (stems.voices, 0);
    EXPECT_EQ (stems.sample (-1, 10), 0.0f);
    EXPECT_EQ (stems.sample (stems.voices, 10), 0.0f);
    EXPECT_EQ (stems.sample (0, -1), 0.0f);
    EXPECT_EQ (stems.sample (0, stems.length()), 0.0f);

    // Damaged samples count as silence: the pass still finds the choir around them.
    auto damaged = choir.audio;
    damaged[5000] = std::numeric_limits<float>::quiet_NaN();
    damaged[9000] = std::numeric_limits<float>::infinity();
    ASSERT_TRUE (cs::separate (damaged, 44100.0, stems, info, {}, {}));
    EXPECT_EQ (info.voices, 4);
    for (int v = 0; v < stems.voices; ++v)
        for (std::int64_t i = 0; i < stems.length(); i += 97)
            ASSERT_TRUE (std::isfinite (stems.sample (v, i)));

    // Non-finite or zero rates give an empty, finished pass.
    EXPECT_TRUE (cs::separate (choir.audio, 0.0, stems, info, {}, {}));
    EXPECT_EQ (info.voices, 0);
}

cs::FramePitch fp (float midi, float salience = 1.0f)
{
    cs::FramePitch p;
    p.midi = midi;
    p.salience = salience;
    return p;
}

TEST (ChoirSceneParts, PruningKeepsPitchesThatLastThreeFramesAndAboveTheFloor)
{
    // Frames 0..9: a pitch at 60 in frames 1..2 only, one at 64 in 5..7 (gliding by 0.5), and a
    // pitch at 70 all along whose salience in frame 8 is below 8 % of the median first salience.
    std::vector<std::vector<cs::FramePitch>> frames (10);
    for (int k = 0; k < 10; ++k)
        frames[(size_t)k].push_back (fp (70.0f, k == 8 ? 0.07f : 1.0f));
    frames[1].push_back (fp (60.0f));
    frames[2].push_back (fp (60.3f));
    frames[5].push_back (fp (64.0f));
    frames[6].push_back (fp (64.5f));
    frames[7].push_back (fp (64.6f));
    cs::prunePitches (frames, std::vector<double> (10, 1.0));
    std::vector<size_t> counts;
    for (const auto& f : frames)
        counts.push_back (f.size());
    // Frame 8 loses its 70 to the floor; frame 9's 70 then stands alone (the walk ends at a frame
    // without it) and goes too. The two-frame 60 goes, the three-frame 64 stays.
    EXPECT_EQ (counts, (std::vector<size_t>{1, 1, 1, 1, 1, 2, 2, 2, 0, 0}));
    EXPECT_FLOAT_EQ (frames[6][1].midi, 64.5f);
}

TEST (ChoirSceneParts, VoiceCountSectionsAndTracking)
{
    // Two voices around 66 and 52 in most frames: alto and bass is the cheapest pair of sections.
    cs::Scene scene;
    scene.pitches.resize (40);
    for (int k = 0; k < 40; ++k)
    {
        scene.pitches[(size_t)k] = {fp (66.0f + 0.1f * (k % 3)), fp (52.0f)};
        if (k % 10 == 0) scene.pitches[(size_t)k].pop_back(); // a frame where the bass is not heard
    }
    scene.levelDb.assign (40, 0.0f);
    ASSERT_TRUE (cs::findVoices (scene));
    EXPECT_EQ (scene.voices, 2);
    EXPECT_NEAR (scene.centre[0], 66.1f, 0.11f);
    EXPECT_FLOAT_EQ (scene.centre[1], 52.0f);
    EXPECT_EQ (scene.section[0], 1);
    EXPECT_EQ (scene.section[1], 3);

    cs::trackVoices (scene);
    ASSERT_EQ (scene.assignments.size(), 40u);
    for (int k = 1; k < 40; ++k)
    {
        SCOPED_TRACE (k);
        const auto& a = scene.assignments[(size_t)k];
        if (k % 10 == 0)
        {
            // Only the alto's pitch: the bass is 14 semitones away and borrows nothing.
            ASSERT_EQ (a.size(), 1u);
            EXPECT_EQ (a[0].voice, 0);
            continue;
        }
        ASSERT_EQ (a.size(), 2u);
        EXPECT_EQ (a[0].pitch, 0);
        EXPECT_EQ (a[0].voice, 0);
        EXPECT_EQ (a[1].pitch, 1);
        EXPECT_EQ (a[1].voice, 1);
    }

    // Two voices 2 semitones apart, one of them silent for a frame: it borrows its neighbour's pitch.
    cs::Scene close;
    close.pitches.resize (30);
    for (int k = 0; k < 30; ++k)
        close.pitches[(size_t)k] =
            k == 15 ? std::vector<cs::FramePitch>{fp (61.0f)} : std::vector<cs::FramePitch>{fp (62.0f), fp (60.0f)};
    close.levelDb.assign (30, 0.0f);
    ASSERT_TRUE (cs::findVoices (close));
    ASSERT_EQ (close.voices, 2);
    cs::trackVoices (close);
    ASSERT_EQ (close.assignments[15].size(), 2u);
    EXPECT_EQ (close.assignments[15][0].pitch, close.assignments[15][1].pitch);
    EXPECT_NE (close.assignments[15][0].voice, close.assignments[15][1].voice);

    // No pitch at all: no voices.
    cs::Scene empty;
    empty.pitches.resize (5);
    EXPECT_FALSE (cs::findVoices (empty));
}

// An upper voice at a harmonic of the lower one in more than half of its frames is the lower
// one's partials and goes; one that only meets a harmonic now and then is a singer and stays.
TEST (ChoirSceneParts, HarmonicShadowsAreNoVoice)
{
    struct Case
    {
        const char* name;
        float above;      // semitones over the lower voice where the upper one meets a harmonic
        int shadowFrames; // of 40; the upper voice sings a sixth above in `sixthFrames` more
        int sixthFrames;
        int voicesAfter;
    };
    const Case cases[]{
        {"an octave above, throughout", 12.0f, 40, 0, 1},
        {"a twelfth above, in 30 frames", 19.0f, 30, 0, 1},
        {"two octaves above, 0.4 off, in 25 frames", 24.4f, 25, 0, 1},
        {"an octave above in 12 frames, a sixth above in 28", 12.0f, 12, 28, 2},
        {"a tritone above throughout (no harmonic)", 6.0f, 40, 0, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cs::Scene scene;
        scene.pitches.resize (40);
        int sixths = 0;
        for (int k = 0; k < 40; ++k)
        {
            const float low = 55.0f + (float)(k / 10); // the lower voice moves a step every 10 frames
            // The upper voice's harmonic frames are spread over the take, its sixths fill the others.
            const bool shadow = (k * c.shadowFrames) / 40 != ((k + 1) * c.shadowFrames) / 40;
            scene.pitches[(size_t)k] = {fp (low)};
            if (shadow || sixths++ < c.sixthFrames)
                scene.pitches[(size_t)k].insert (scene.pitches[(size_t)k].begin(),
                                                 fp (low + (shadow ? c.above : 9.0f), 0.5f));
        }
        scene.levelDb.assign (40, 0.0f);
        for (int round = 0; round < 5; ++round)
        {
            ASSERT_TRUE (cs::findVoices (scene));
            cs::trackVoices (scene);
            if (!cs::dropHarmonicShadows (scene)) break;
        }
        EXPECT_EQ (scene.voices, c.voicesAfter);
    }
}

TEST (ChoirSceneParts, PercentileAndErbScale)
{
    EXPECT_EQ (cs::percentile ({}, 0.5), 0.0);
    EXPECT_DOUBLE_EQ (cs::percentile ({3, 1, 2, 4}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ (cs::percentile ({3, 1, 2, 4}, 0.9), 3.7);
    EXPECT_DOUBLE_EQ (cs::percentile ({5}, 0.1), 5.0);
    for (double hz : {50.0, 440.0, 8000.0})
        EXPECT_NEAR (cs::erbToHz (cs::erbRate (hz)), hz, 1e-9 * hz);
    EXPECT_NEAR (cs::erbRate (1000.0), 15.62, 0.01);
}
} // namespace
} // namespace choir_scene_test

namespace choir_scene_test
{
namespace
{
// The take as a room gives it back: the voice and a Schroeder reverb (four combs, two allpasses)
// `wetDb` under it ringing `rt60` seconds.
std::vector<float> inARoom (const std::vector<float>& x, double fs, float wetDb, double rt60)
{
    std::vector<float> wet (x.size(), 0.0f);
    for (const double d : {0.0297, 0.0371, 0.0411, 0.0437})
    {
        const auto n = (size_t)(d * fs);
        const auto g = (float)std::pow (10.0, -3.0 * d / rt60);
        std::vector<float> ring (n, 0.0f);
        size_t at = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const float y = ring[at];
            ring[at] = x[i] + g * y;
            at = (at + 1) % n;
            wet[i] += 0.25f * y;
        }
    }
    for (const double d : {0.005, 0.0017})
    {
        const auto n = (size_t)(d * fs);
        std::vector<float> ring (n, 0.0f);
        size_t at = 0;
        for (auto& v : wet)
        {
            const float b = ring[at], y = -0.7f * v + b;
            ring[at] = v + 0.7f * y;
            at = (at + 1) % n;
            v = y;
        }
    }
    const auto w = std::pow (10.0f, wetDb / 20.0f);
    auto out = x;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] += w * wet[i];
    return out;
}
} // namespace

// One singer, A3 to E4, dry and in a room: a voice whose fundamental dips under its second
// harmonic, or whose notes ring on in the room, leaves pitches at its harmonics. No section the
// report names reaches above or below what was sung.
TEST (ChoirSceneSolo, ASoloTakeIsReadWithinWhatWasSung)
{
    const float melody[]{57, 59, 60, 62, 64, 62, 60, 59, 57, 60, 64, 62, 60};
    for (const auto& singer : ts::setVoices())
        for (const float wetDb : {-200.0f, -12.0f})
        {
            SCOPED_TRACE (juce::String (singer.name) + (wetDb > -100.0f ? ", in a room" : ", dry"));
            ts::VoiceOptions o;
            o.sampleRate = singer.sampleRate;
            o.breathinessDb = singer.breathinessDb;
            o.onsetBreathSec = singer.onsetBreathSec;
            o.vibratoHz = singer.vibratoHz;
            o.vibratoCents = singer.vibratoCents;
            o.formantScale = singer.formantScale;
            o.fundamentalDb = singer.fundamentalDb;
            o.secondHarmonicDb = singer.secondHarmonicDb;
            double at = 0.2;
            for (int k = 0; k < (int)std::size (melody); ++k)
            {
                const double length = 0.35 + 0.25 * ((k * 7 + 1) % 3);
                o.notes.push_back ({at, length, melody[k], (ts::Vowel) (k % 3), -14.0f});
                at += length + (k % 4 == 3 ? 0.35 : 0.0);
            }
            const auto sung = ts::sungVoice (o);
            float low = 1000.0f, high = 0.0f;
            for (const auto& n : sung.truth.notes)
            {
                low = std::min (low, n.sungMidi);
                high = std::max (high, n.sungMidi);
            }
            cs::Stems stems;
            cs::Info info;
            ASSERT_TRUE (
                cs::separate (inARoom (sung.audio, o.sampleRate, wetDb, 1.4), o.sampleRate, stems, info, {}, {}));
            ASSERT_GE (info.voices, 1);
            for (int v = 0; v < info.voices; ++v)
            {
                SCOPED_TRACE (v);
                EXPECT_GE (info.low[v], low - 1.0f);
                EXPECT_LE (info.high[v], high + 1.0f);
            }
        }
}
} // namespace choir_scene_test
