/*
 * Drives a VoixProcessor's TakeTuner from a take to what is heard or written: building, rendering,
 * exporting the sound that cleaning removed, and capturing a take from played blocks. Settings go
 * in through the parameter tree; results come back through the published render, the view and
 * atomic counters. The tuner's worker may render on its own at the same time, so tests wait on
 * counters or status. The export tests publish a hand-made render instead, which gives the removed
 * layers known contents.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>

#include "foundation/build_speed.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/disk_fill.h"
#include "tests/support/wait_until.h"
#include "tests/vocal/engine/synthetic_take.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_files.h"

namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;

class TakeRender : public trobe::test::TempDataDir
{
protected:
    // The parameter takes a value from 0 to 1, so the plain one is converted through its range
    // first. An unknown id ends this helper alone; the calling test goes on with a recorded
    // failure.
    static void setParam (VoixProcessor& p, const char* id, float plain)
    {
        auto* param = p.tree()->getParameter (id);
        ASSERT_NE (param, nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    static bool waitFor (const std::function<bool()>& done, int ms = 10000)
    {
        return trobe::test::waitUntil (done, std::chrono::milliseconds (ms));
    }

    // Returns the first channel as floats, or an empty vector with rate and bits left as they were
    // when no WAV reader can be made for the file.
    static std::vector<float> readWav (const juce::File& f, double& rate, int& bits)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (f.createInputStream().release(), true));
        if (r == nullptr) return {};
        rate = r->sampleRate;
        bits = (int)r->bitsPerSample;
        juce::AudioBuffer<float> b (1, (int)r->lengthInSamples);
        r->read (&b, 0, (int)r->lengthInSamples, 0, true, false);
        return {b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples()};
    }
};

TEST_F (TakeRender, TuningOffPlaysTheTakeAndTuningOnMovesItsNotes)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    // The settings are in place before buildTake, because that call also publishes a render and
    // the checks below read it without asking for another.
    setParam (p, "tune_on", 0.0f);
    // Cleaning that leaves the take as it is: no crackle repair, no floor reduction.
    setParam (p, "clicks", 0.0f);
    setParam (p, "bg_level", 0.0f);
    const auto voice = ts::sungPhrase (48000).audio;
    ASSERT_TRUE (t.buildTake (voice, 0));
    auto r = t.publishedRender();
    ASSERT_NE (r, nullptr);
    ASSERT_EQ (r->lead.size(), voice.size());
    for (size_t i = 0; i < voice.size(); ++i)
        ASSERT_NEAR (r->lead[i], voice[i], 1e-5f) << "voice and breath layers sum back to the take";
    auto v = t.view();
    ASSERT_NE (v, nullptr);
    // Frames without a finite pitch are skipped: NaN is not equal to itself, so comparing them
    // would fail.
    for (size_t f = 0; f < v->pitch.size(); ++f)
        if (std::isfinite (v->pitch[f])) ASSERT_FLOAT_EQ (v->tuned[f], v->pitch[f]);
    EXPECT_GT (t.leadLevelDb.load(), -40.0f);

    setParam (p, "tune_on", 1.0f);
    const int id = r->id;
    t.renderTake();
    r = t.publishedRender();
    // Greater rather than id + 1, since the worker may have published a render of the same change
    // in between.
    EXPECT_GT (r->id, id);
    EXPECT_EQ (r->lead.size(), voice.size());
    EXPECT_NE (r->lead, voice) << "the detuned phrase is retuned";
    // The worker may render the same change again meanwhile.
    EXPECT_TRUE (waitFor ([&] { return t.status.load() == 4; }));
}

TEST_F (TakeRender, WorkerRendersAParameterChangeAtOnceWhenStoppedAndHoldsBackWhilePlaying)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    ASSERT_TRUE (t.buildTake (ts::sungPhrase (48000).audio, 0));
    // Let any render the build raised settle.
    juce::Thread::sleep (1200);

    // Read before the parameter changes: taken afterwards, it could already include the render
    // being waited for, and the wait would run out.
    int done = t.rendersDone.load();
    setParam (p, "speed", 40.0f);
    const auto a = std::chrono::steady_clock::now();
    ASSERT_TRUE (waitFor ([&] { return t.rendersDone.load() > done; }));
    // A poll and the render itself, which a sanitizer's build slows.
    EXPECT_LT (std::chrono::steady_clock::now() - a, std::chrono::milliseconds ((int)(1000 * trobe::build::slowdown)))
        << "within a poll or so";

    // While the host plays, a change renders no sooner than 1500 ms after the last render.
    t.playing.store (true);
    done = t.rendersDone.load();
    // The 1500 ms run from the last render, which ended a little before this clock starts. If that
    // was 100 ms ago, the new render is due about 1400 ms from here, so the test asks for 1200 ms.
    const auto b = std::chrono::steady_clock::now();
    setParam (p, "speed", 20.0f);
    ASSERT_TRUE (waitFor ([&] { return t.rendersDone.load() > done; }));
    EXPECT_GT (std::chrono::steady_clock::now() - b, std::chrono::milliseconds (1200));
    t.playing.store (false);
}

TEST_F (TakeRender, RemovedSoundExport)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    juce::String error;
    const auto file = data.getChildFile ("exports").getChildFile ("Tavine_Breaths_test.wav");
    EXPECT_FALSE (t.exportCleanLayer (0, file, error));
    EXPECT_EQ (error, "notake");

    auto take = std::make_shared<TakeTuner::Take>();
    take->samples = ts::sungPhrase (48000).audio;
    take->sampleRate = 48000;
    auto breath = std::make_shared<std::vector<float>> (take->samples.size(), 0.0f);
    // The checking loop below steps by 997, which leaves 3 when divided by 7, so it meets both the
    // 0.25 samples (0, 6979) and the zeros between them (997, 1994).
    for (size_t i = 0; i < breath->size(); i += 7)
        (*breath)[i] = 0.25f;
    auto r = std::make_shared<TakeTuner::Render>();
    r->id = 1;
    r->takeStart = 480000; // 10 s
    r->take = take;
    r->lead = take->samples;
    r->removedBreath = breath;
    // A layer that is present but all zero is refused as "empty", whereas the absent noise layer
    // is worked out from the take.
    r->removedClicks = std::make_shared<std::vector<float>> (take->samples.size(), 0.0f);
    t.publishRender (r, nullptr);

    ASSERT_TRUE (t.exportCleanLayer (0, file, error));
    double rate = 0;
    int bits = 0;
    auto x = readWav (file, rate, bits);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (bits, 24);
    // The file begins at the start of the song, not of the take: 480000 zeros, then the layer, so
    // placed at zero it lines up with the song.
    ASSERT_EQ (x.size(), 480000 + breath->size());
    EXPECT_TRUE (std::all_of (x.begin(), x.begin() + 480000, [] (float v) { return v == 0.0f; }));
    for (size_t i = 0; i < breath->size(); i += 997)
        ASSERT_NEAR (x[480000 + i], (*breath)[i], 1e-6f);

    error = "";
    EXPECT_FALSE (t.exportCleanLayer (2, file.getSiblingFile ("clicks.wav"), error)) << "a silent layer";
    EXPECT_EQ (error, "empty");
    EXPECT_FALSE (file.getSiblingFile ("clicks.wav").exists());

    // Without a noise layer in the render the floor comes from the take through the gate: only
    // the quiet parts and a share of the sung ones.
    const auto floorFile = file.getSiblingFile ("floor.wav");
    ASSERT_TRUE (t.exportCleanLayer (1, floorFile, error));
    x = readWav (floorFile, rate, bits);
    ASSERT_EQ (x.size(), 480000 + take->samples.size());
    double removed = 0, sung = 0;
    for (size_t i = 0; i < take->samples.size(); ++i)
    {
        removed += (double)x[480000 + i] * x[480000 + i];
        sung += (double)take->samples[i] * take->samples[i];
        ASSERT_LE (std::abs (x[480000 + i]), std::abs (take->samples[i]) + 1e-6f);
    }
    EXPECT_GT (removed, 0.0);
    EXPECT_LT (removed, sung * 0.1) << "the sung parts mostly stay";

    // A plain file where a folder is needed blocks the write even for an account that may write
    // anywhere.
    const auto blocked = data.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder should be"));
    EXPECT_FALSE (t.exportCleanLayer (0, blocked.getChildFile ("x.wav"), error));
    EXPECT_EQ (error, "write");
}

// The take's start comes from its file: one that would place the removed sound beyond a song's
// length is refused before anything is written, and a write that fails half-way (here a file
// size limit, as a full disk would) leaves neither the file nor its temporary.
TEST_F (TakeRender, RemovedSoundExportRefusesFarStartsAndLeavesNoHalfFile)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    auto take = std::make_shared<TakeTuner::Take>();
    take->samples = ts::sungPhrase (48000).audio;
    take->sampleRate = 48000;
    const auto publish = [&] (std::int64_t start)
    {
        auto r = std::make_shared<TakeTuner::Render>();
        // Keeps the id small and above 0 for starts too large for an int: 2^36 is 68719476736,
        // which gives 736 + 1 = 737.
        r->id = (int) (start % 1000) + 1;
        r->takeStart = start;
        r->take = take;
        r->lead = take->samples;
        r->removedBreath = std::make_shared<std::vector<float>> (take->samples.size(), 0.25f);
        t.publishRender (r, nullptr);
    };
    const auto folder = data.getChildFile ("exports");
    const auto file = folder.getChildFile ("Tavine_Breaths_test.wav");
    // Counts files of whatever name, which catches a leftover temporary too. A missing folder
    // would also count 0, so the folder is created first.
    const auto nothingLeft = [&] { return folder.getNumberOfChildFiles (juce::File::findFiles, "*") == 0; };
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const auto song = (std::int64_t) (trobe::takefile::kMaxSongSeconds * 48000.0);
    struct Case
    {
        const char* name;
        std::int64_t start;
    };
    // In the last row, a song of 100 samples and a take of 10 would give a start of 91 and an end
    // of 101, one past the limit.
    const Case cases[] = {
        { "2^36 samples", std::int64_t (1) << 36 },
        { "2^40 samples", std::int64_t (1) << 40 },
        { "the largest start a take file holds", trobe::takefile::kMaxStart },
        { "ending a sample past a song", song - (std::int64_t) take->samples.size() + 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        publish (c.start);
        juce::String error;
        EXPECT_FALSE (t.exportCleanLayer (0, file, error));
        EXPECT_EQ (error, "toolong");
        EXPECT_TRUE (nothingLeft());
    }

    // 30 s of silence then the phrase: about 4.5 MB, cut at 1 MB.
    publish (30 * 48000);
    juce::String error;
    bool written = false;
    {
        // The limit ends with this block, so the second export to the same path runs without it. 1
        // << 20 bytes hold about 7 s of mono 24-bit sound at 48 kHz, so the write breaks off
        // inside the leading silence.
        trobe::test::DiskFill disk;
        ASSERT_TRUE (disk.fillAt (1 << 20));
        written = t.exportCleanLayer (0, file, error);
    }
    EXPECT_FALSE (written);
    EXPECT_EQ (error, "write");
    EXPECT_TRUE (nothingLeft());

    ASSERT_TRUE (t.exportCleanLayer (0, file, error)) << "without the limit it is written whole";
    double rate = 0;
    int bits = 0;
    EXPECT_EQ (readWav (file, rate, bits).size(), 30 * 48000 + take->samples.size());
}
} // namespace

namespace
{
TEST_F (TakeRender, ManualCaptureBuildsRendersAndPlaysTheTake)
{
    VoixProcessor p; // a live instance: it keeps a capture buffer
    auto& t = *p.takeTuner();
    t.prepare (48000);
    // The buffer appears some time after prepare, so the test waits for it before playing the
    // blocks to be captured.
    ASSERT_TRUE (waitFor ([&] { return t.captureBuffer() != nullptr; }));
    EXPECT_EQ (t.captureBuffer()->length, (std::int64_t) (48000 * 60 * 8));

    const auto voice = ts::sungPhrase (48000).audio;
    const std::int64_t start = 96000;
    t.captureArmed.store (true);
    const int n = 512;
    std::vector<float> l (n), r (n);
    trobe::fx::State fx;
    // Plays one host block at a song position: the phrase where it lies in the song, silence
    // elsewhere. playBlock works in place, so l and r must be refilled for each call and hold the
    // output afterwards.
    const auto block = [&] (std::int64_t pos, bool playing)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto k = pos + i - start;
            l[(size_t)i] = r[(size_t)i] = k >= 0 && k < (std::int64_t)voice.size() ? voice[(size_t)k] : 0.0f;
        }
        t.playBlock (l.data(), r.data(), n, playing, pos, nullptr, nullptr, nullptr, nullptr, fx, nullptr, nullptr,
                     nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    };
    for (std::int64_t pos = start; pos < start + (std::int64_t)voice.size(); pos += n)
        block (pos, true);
    block (start, false); // the transport stops: the worker builds the captured span

    ASSERT_TRUE (waitFor ([&] { return t.builds.load() > 0 && t.rendersDone.load() > 0 && t.status.load() == 4; }));
    EXPECT_FALSE (t.captureArmed.load());
    EXPECT_EQ (t.takeSpanStart.load(), start);
    const auto take = t.analysedTake();
    ASSERT_NE (take, nullptr);
    // The last block runs past the phrase and is filled up with zeros, so the take may be longer
    // than the phrase.
    ASSERT_GE (take->samples.size(), voice.size());
    for (size_t i = 0; i < voice.size(); i += 101)
        ASSERT_EQ (take->samples[i], voice[i]);

    // Played back from the start of the take, the render sounds once its fade-in is over.
    const auto render = t.publishedRender();
    ASSERT_NE (render, nullptr);
    std::int64_t pos = start + 48000;
    for (int b = 0; b < 30; ++b, pos += n)
        block (pos, true);
    // pos has already moved past the last block, hence pos - n: 30 blocks from 144000 end at
    // 159360, the last starts at 158848, and that is lead sample 62848.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (l[(size_t)i], render->lead[(size_t)(pos - n + i - start)], 2e-4f);
}

TEST_F (TakeRender, HeldNotesSetsTheShortestCorrectedNote)
{
    // Notes of 0.22 s, 0.5 s and 0.22 s, each 35 cents sharp of C major; the automatic pull is
    // off, so only the note correction moves them.
    constexpr double fs = 24000.0;
    // 64.35, 60.35 and 67.35 lie 0.35 above E, C and G, all in C major, so a full correction moves
    // each by -0.35.
    const auto take = trobe::test::syntheticTake (fs, {{64.35f, 0.22}, {60.35f, 0.5}, {67.35f, 0.22}});
    for (const float held : {300.0f, 150.0f})
    {
        SCOPED_TRACE (held);
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        t.prepare (fs);
        setParam (p, "tune", 0.0f);
        setParam (p, "key", 1.0f);   // C
        setParam (p, "scale", 1.0f); // major
        setParam (p, "held", held);
        ASSERT_TRUE (t.buildTake (take.signal.audio, 0));
        const auto v = t.view();
        ASSERT_NE (v, nullptr);
        int shortNotes = 0, longNotes = 0;
        for (const auto& n : v->notes)
        {
            // Both end frames belong to the note, each 10 ms long: frames 0 to 21 make 22 frames,
            // or 220 ms.
            const double ms = (n.last - n.first + 1) * 10.0;
            const int mid = (n.first + n.last) / 2;
            ASSERT_TRUE (std::isfinite (v->pitch[(size_t)mid]));
            const double moved = v->tuned[(size_t)mid] - v->pitch[(size_t)mid];
            if (ms < held)
            {
                ++shortNotes;
                EXPECT_EQ (n.correction, 0.0) << "note at frame " << n.first;
                EXPECT_NEAR (moved, 0.0, 1e-4) << "note at frame " << n.first << " stays at its sung pitch";
            }
            else
            {
                ++longNotes;
                EXPECT_NEAR (moved, -0.35, 0.08) << "note at frame " << n.first << " is corrected";
            }
        }
        // 250 separates the two settings. At 300 ms the two 220 ms notes stay and the 500 ms one
        // moves; at 150 ms all three move. The counts also show that the three notes were found as
        // separate ones.
        EXPECT_EQ (shortNotes, held > 250.0f ? 2 : 0);
        EXPECT_EQ (longNotes, held > 250.0f ? 1 : 3);
    }
}
} // namespace
