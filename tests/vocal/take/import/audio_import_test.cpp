#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "import_files.h"
#include "tuner_with_capture.h"
#include "platform/write_refusal.h"
#include "scoped_env.h"
#include "test_signals.h"
#include "tests/support/disk_fill.h"
#include "tests/support/wait_until.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_files.h"
#include "vocal/take/take_texts.h"

namespace audio_import_test
{
namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;
using trobe::test::writeAudio;

constexpr double kRate = 48000.0;

// Two sung phrases, about ten seconds.
ts::Signal song (double rate, std::uint64_t seed = 1)
{
    ts::VoiceOptions o;
    o.sampleRate = rate;
    o.seed = seed;
    for (double offset : {0.0, 5.0})
        for (auto n : ts::defaultPhrase())
        {
            n.startSec += offset;
            o.notes.push_back (n);
        }
    return ts::sungVoice (o);
}

bool waitFor (const std::function<bool()>& done, int ms = 20000)
{
    return trobe::test::waitUntil (done, std::chrono::milliseconds (ms));
}

class AudioImport : public trobe::test::TunerWithCapture
{
protected:
    // The host plays `track` (host samples from 0) from `from` for `seconds`, in 512-sample blocks.
    // What the host plays: `audio` from host sample `start` on, silence elsewhere.
    static std::function<float (std::int64_t)> placedAt (const std::vector<float>& audio, std::int64_t start)
    {
        return [&audio, start] (std::int64_t h)
        {
            const auto k = h - start;
            return k >= 0 && k < (std::int64_t)audio.size() ? audio[(size_t)k] : 0.0f;
        };
    }

    void play (const std::function<float (std::int64_t)>& track, std::int64_t from, double seconds)
    {
        constexpr int n = 512;
        std::vector<float> l (n), r (n);
        trobe::fx::State fx;
        for (std::int64_t p = from; p < from + (std::int64_t) (seconds * kRate); p += n)
        {
            for (int i = 0; i < n; ++i)
                l[(size_t)i] = r[(size_t)i] = track (p + i);
            tuner->playBlock (l.data(), r.data(), n, true, p, nullptr, nullptr, nullptr, nullptr, fx, nullptr, nullptr,
                              nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        }
        std::vector<float> quiet (n, 0.0f), quiet2 (n, 0.0f); // the transport stops
        tuner->playBlock (quiet.data(), quiet2.data(), n, false, from, nullptr, nullptr, nullptr, nullptr, fx, nullptr,
                          nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    }

    bool waitForImport()
    {
        // The import's own text follows the build's "Analysing" one.
        return waitFor (
            [&]
            {
                return tuner->importAligning.load() && tuner->status.load() == 4 && tuner->analysedTake() != nullptr &&
                       tuner->statusText (false) != trobe::taketext::analysingTake;
            });
    }
};

// A file becomes the take, waits unplaced, and lines itself up with the track the host plays.
TEST_F (AudioImport, FileLinesUpWithTheTrackAndRenders)
{
    struct Case
    {
        const char* name;
        double fileRate;
        float trackGain; // the track is louder than the file by this factor
        std::int64_t maxError;
    };
    const Case cases[] = {
        {"same rate, track 6 dB louder", kRate, 2.0f, 0},
        {"44.1 kHz file of the same song", 44100.0, 1.0f, 2},
    };
    const auto track = song (kRate);
    const std::int64_t trackStart = 7 * (std::int64_t)kRate + 321; // host sample of the song's start
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = root.getChildFile ("voice.wav");
        const auto fileSong = c.fileRate == kRate ? track : song (c.fileRate);
        ASSERT_TRUE (writeAudio (file, c.fileRate, {fileSong.audio}, 24));

        tuner->requestFileLoad (file.getFullPathName());
        ASSERT_TRUE (waitForImport());
        EXPECT_EQ (tuner->statusText (false), trobe::taketext::fileAnalysed);
        EXPECT_EQ (tuner->publishedRender(), nullptr) << "nothing plays before the line-up";
        EXPECT_FALSE (tuner->captureOwnsTimeline.load());
        EXPECT_TRUE (tuner->savedId().isEmpty());
        EXPECT_TRUE (tuner->hasTake());
        const auto unplaced = tuner->analysedTake();

        // The user starts the transport 3.2 s into the song.
        const auto input = [&] (std::int64_t h)
        {
            const auto k = h - trackStart;
            return k >= 0 && k < (std::int64_t)track.audio.size() ? c.trackGain * track.audio[(size_t)k] : 0.0f;
        };
        play (input, trackStart + (std::int64_t) (3.2 * kRate), 3.0);
        ASSERT_TRUE (
            waitFor ([&] { return tuner->captureOwnsTimeline.load() && tuner->publishedRender() != nullptr; }));

        const auto placed = tuner->analysedTake();
        ASSERT_NE (placed, nullptr);
        const auto error = std::abs (placed->start - trackStart);
        RecordProperty (c.fileRate == kRate ? "alignment_error_same_rate" : "alignment_error_44k1", (int)error);
        EXPECT_LE (error, c.maxError);
        EXPECT_EQ (tuner->publishedRender()->takeStart, placed->start);
        EXPECT_FALSE (tuner->importAligning.load());
        EXPECT_EQ (tuner->takeSpanStart.load(), placed->start);
        EXPECT_TRUE (trobe::takefile::isValidId (tuner->savedId()));
        EXPECT_TRUE (trobe::takefile::takePath (tuner->savedId()).existsAsFile());
        // Level matched to the track.
        double num = 0.0, den = 0.0;
        for (size_t i = 0; i < placed->samples.size(); ++i)
        {
            num += (double)placed->samples[i] * unplaced->samples[i];
            den += (double)unplaced->samples[i] * unplaced->samples[i];
        }
        EXPECT_NEAR (num / den, c.trackGain, 0.05 * c.trackGain);
        // The capture buffer holds the placed take where it plays.
        const auto* cap = tuner->captureBuffer();
        EXPECT_EQ (cap->data[(size_t)(placed->start + 100000)], placed->samples[100000]);
        // ... and its captured span covers the take, so a pass sung next to it joins it.
        EXPECT_LE (tuner->capturedFirst.load(), placed->start);
        EXPECT_GE (tuner->capturedEnd.load(), placed->start + (std::int64_t)placed->samples.size());
    }
}

// An import's analysed take is published with the import's own text: a reader that sees the
// take ready (status 4) never reads "Ready" or the analysis's text, which would say it plays.
TEST_F (AudioImport, ImportedTakeIsSeenOnlyWithItsOwnText)
{
    const auto file = root.getChildFile ("voice.wav");
    ASSERT_TRUE (writeAudio (file, kRate, {song (kRate).audio}, 24));
    std::atomic<bool> done { false };
    juce::StringArray seenReady;
    std::thread reader (
        [&]
        {
            while (! done.load())
                if (tuner->status.load() == 4) seenReady.addIfNotAlreadyThere (tuner->statusText (false));
        });
    tuner->requestFileLoad (file.getFullPathName());
    const bool imported = waitFor ([&] { return tuner->status.load() == 4 && tuner->analysedTake() != nullptr; });
    juce::Thread::sleep (50);
    done.store (true);
    reader.join();
    ASSERT_TRUE (imported);
    EXPECT_EQ (seenReady, juce::StringArray (trobe::taketext::fileAnalysed));
}

// The take file of a placed or moved import is refused: as a recorded take, it stays for the
// session, is never shown as ready, and the status names what is in the way, in both languages.
TEST_F (AudioImport, RefusedTakeFileIsNeverShownAsReadyAndSaysWhy)
{
    namespace tt = trobe::taketext;
    struct Case
    {
        const char* name;
        std::function<bool()> damage;
    };
    const auto takes = data.getChildFile ("takes");
    const Case cases[] = {
        {"a file where the takes folder should be",
         [&] { return takes.deleteRecursively() && takes.replaceWithText ("x"); }},
        {"a dangling takes link",
         [&] { return takes.deleteRecursively() && root.getChildFile ("gone").createSymbolicLink (takes, true); }},
    };
    const auto track = song (kRate);
    const std::int64_t trackStart = 7 * (std::int64_t)kRate + 321;
    const auto input = placedAt (track.audio, trackStart);
    const auto expectRefused = [&]
    {
        EXPECT_NE (tuner->status.load(), 4);
        EXPECT_TRUE (tuner->savedId().isEmpty()) << "the state never names a take that has no file";
        EXPECT_NE (tuner->analysedTake(), nullptr) << "the take stays usable in this session";
        EXPECT_EQ (tuner->statusText (false), tt::takeNotSavedInTheWay);
        EXPECT_EQ (tuner->statusText (true), tt::frenchFor (tt::takeNotSavedInTheWay));
    };
    const auto file = root.getChildFile ("voice.wav");
    ASSERT_TRUE (writeAudio (file, kRate, {track.audio}, 24));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (data.createDirectory().wasOk());
        ASSERT_TRUE (c.damage());
        tuner->requestFileLoad (file.getFullPathName());
        ASSERT_TRUE (waitForImport());
        play (input, trackStart + (std::int64_t) (3.2 * kRate), 3.0);
        ASSERT_TRUE (waitFor (
            [&] {
                return tuner->captureOwnsTimeline.load() && tuner->publishedRender() != nullptr &&
                       tuner->status.load() != 3;
            }));
        ASSERT_TRUE (waitFor ([&] { return tuner->statusText (false) != tt::ready; }, 2000));
        expectRefused();

        // Moved along the track: the moved take's file is refused too.
        const auto placed = tuner->analysedTake();
        ASSERT_NE (placed, nullptr);
        tuner->status = 4;
        tuner->setStatus (tt::ready);
        const auto newStart = placed->start - 300;
        auto* cap = tuner->captureBuffer()->data.get();
        std::fill (cap, cap + 20 * (std::int64_t)kRate, 0.0f);
        std::copy (placed->samples.begin(), placed->samples.end(), cap + newStart);
        tuner->relocateVoiceStart = newStart + 2 * (std::int64_t)kRate;
        tuner->relocateTake();
        ASSERT_EQ (tuner->analysedTake()->start, newStart);
        expectRefused();
    }
}

// What the worker's status reads at each of its abort checks, as it changes (code and text read
// together); `when` picks the checks that count.
struct SeenStatus
{
    std::mutex lock;
    const TakeTuner* tuner = nullptr;
    std::function<void (const TakeTuner&)> onCheck; // runs at every check, after the reading
    std::vector<std::pair<int, juce::String>> texts;

    static SeenStatus& shared()
    {
        static SeenStatus seen;
        return seen;
    }
    void watch (const TakeTuner& t, std::function<void (const TakeTuner&)> also = {})
    {
        {
            const std::lock_guard<std::mutex> g (lock);
            tuner = &t;
            onCheck = std::move (also);
            texts.clear();
        }
        trobe::tune::watchAbortChecks (
            [] (const std::source_location&)
            {
                auto& seen = shared();
                const std::lock_guard<std::mutex> g (seen.lock);
                if (seen.tuner == nullptr || !seen.tuner->captureOwnsTimeline.load()) return; // lined up only
                const auto now = seen.tuner->readStatus();
                std::pair<int, juce::String> pair{now.code, seen.tuner->statusText (now, false)};
                if (seen.texts.empty() || seen.texts.back() != pair) seen.texts.push_back (pair);
                if (seen.onCheck) seen.onCheck (*seen.tuner);
            });
    }
    void stop()
    {
        trobe::tune::watchAbortChecks (nullptr);
        const std::lock_guard<std::mutex> g (lock);
        tuner = nullptr;
        onCheck = {};
    }
};

// Once an import is lined up, its render says a render runs, not the prompt that asked to press
// play (whichever prompt the file had), and the take ends ready with its file saved.
TEST_F (AudioImport, TheRenderAfterTheLineUpSaysARenderRuns)
{
    namespace tt = trobe::taketext;
    const auto track = song (kRate);
    const std::int64_t trackStart = 7 * (std::int64_t)kRate + 321;
    const auto input = placedAt (track.audio, trackStart);
    struct Case
    {
        const char* name;
        bool unfinished; // the recorder never finished the header (sizes 0), and a tagger appended an ID3v1 tag
        const char* prompt;
    };
    const Case cases[] = {
        {"a finished WAV", false, tt::fileAnalysed},
        {"an unfinished WAV with an ID3v1 tag", true, tt::fileUnfinished},
    };
    auto& seen = SeenStatus::shared();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = root.getChildFile ("voice.wav");
        ASSERT_TRUE (writeAudio (file, kRate, {track.audio}, 32));
        if (c.unfinished)
        {
            ASSERT_TRUE (trobe::test::setWavSizes (file, 0, 0));
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            char tag[128]{'T', 'A', 'G', 'L', 'e', 'a', 'd', ' ', 'v', 'o', 'c', 'a', 'l'};
            ASSERT_TRUE (out.write (tag, sizeof (tag)));
        }
        tuner->requestFileLoad (file.getFullPathName());
        ASSERT_TRUE (waitForImport());
        EXPECT_EQ (tuner->statusText (false), c.prompt);
        EXPECT_EQ (tuner->analysedTake()->samples, track.audio) << "the file's samples, and nothing else";

        const int before = tuner->rendersDone.load();
        seen.watch (*tuner);
        play (input, trackStart + (std::int64_t) (3.2 * kRate), 3.0);
        const bool rendered = waitFor (
            [&]
            {
                return tuner->captureOwnsTimeline.load() && tuner->rendersDone.load() > before &&
                       tuner->status.load() == 4 && tuner->renderReady.load();
            });
        seen.stop();
        ASSERT_TRUE (rendered);
        EXPECT_EQ (tuner->statusText (false), tt::ready);
        const std::lock_guard<std::mutex> g (seen.lock);
        ASSERT_TRUE (std::any_of (seen.texts.begin(), seen.texts.end(), [] (const auto& x) { return x.first == 3; }))
            << "the render was seen running";
        for (const auto& [code, text] : seen.texts)
        {
            SCOPED_TRACE (text);
            EXPECT_NE (text, c.prompt);
            if (code == 3) EXPECT_TRUE (text == tt::renderingTake || text == tt::renderingAgain);
        }
        EXPECT_TRUE (trobe::takefile::takePath (tuner->savedId()).existsAsFile()) << "the placed take is saved";
    }
}

// Room runs out while a lined-up import's file is written, and the user frees some while it
// renders: the status keeps the reason found at the refusal (disk full, or the plain refusal when
// there was room), from the refusal to the end of the render and after, never "Ready". No take is
// lost: the refused one stays for the session, and no partial file is left.
TEST_F (AudioImport, AnImportWhoseRoomComesBackMidRenderEndsOnDiskFull)
{
    namespace tt = trobe::taketext;
    const auto track = song (kRate);
    const std::int64_t trackStart = 7 * (std::int64_t)kRate + 321;
    const auto input = placedAt (track.audio, trackStart);
    const auto file = root.getChildFile ("voice.wav");
    ASSERT_TRUE (writeAudio (file, kRate, {track.audio}, 24));
    tuner->requestFileLoad (file.getFullPathName());
    ASSERT_TRUE (waitForImport());
    const auto bytes = trobe::takefile::takeFileBytes (*tuner->analysedTake());

    struct Case
    {
        const char* name;
        std::int64_t room, limit; // the free room the disk reports, where the writes stop
        const char* text;
    };
    const Case cases[] = {
        {"a third of the file", bytes / 3, bytes / 3, tt::takeNotSavedNoSpace},
        {"a block short of the file", bytes - 4096, bytes - 4096, tt::takeNotSavedNoSpace},
        {"room for the file, its write stopped anyway", 2 * bytes, bytes / 2, tt::takeNotSaved},
    };
    auto& seen = SeenStatus::shared();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (!tuner->importAligning.load())
        {
            tuner->requestFileLoad (file.getFullPathName());
            ASSERT_TRUE (waitForImport());
        }
        const auto imported = tuner->analysedTake();
        // The user frees room while the render runs, once the file was refused.
        seen.watch (*tuner,
                    [] (const TakeTuner& t)
                    {
                        if (t.status.load() == 3 && t.unsavedNote.load() != nullptr) trobe::platform::fakeFreeRoom (-1);
                    });
        bool done = false;
        {
            trobe::test::DiskFill disk;
            ASSERT_TRUE (disk.fillAt ((std::uint64_t)c.limit, c.room));
            play (input, trackStart + (std::int64_t) (3.2 * kRate), 3.0);
            done = waitFor ([&] { return tuner->captureOwnsTimeline.load() && tuner->status.load() == 0; });
        }
        seen.stop();
        ASSERT_TRUE (done);

        EXPECT_EQ (tuner->statusText (false), c.text);
        EXPECT_EQ (tuner->statusText (true), tt::frenchFor (c.text));
        EXPECT_EQ (tuner->statusLines (false).strings.getLast(), c.text);
        {
            const std::lock_guard<std::mutex> g (seen.lock);
            const auto first =
                std::find_if (seen.texts.begin(), seen.texts.end(), [&] (const auto& x) { return x.second == c.text; });
            ASSERT_NE (first, seen.texts.end());
            EXPECT_TRUE (std::all_of (first, seen.texts.end(), [&] (const auto& x) { return x.second == c.text; }));
            EXPECT_TRUE (std::any_of (first, seen.texts.end(), [] (const auto& x) { return x.first == 3; }))
                << "told while it renders";
        }
        EXPECT_TRUE (tuner->savedId().isEmpty()) << "the state never names a take that has no file";
        ASSERT_NE (tuner->analysedTake(), nullptr);
        EXPECT_EQ (tuner->analysedTake()->samples.size(), imported->samples.size()) << "the take stays for the session";
        EXPECT_TRUE (trobe::takefile::takesFolder()
                         .findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no)
                         .isEmpty())
            << "no partial file left";
    }
}

// A lined-up import's file is written, its fix file (its click repairs, found when it was read) is
// refused: the take is saved, plays, and says its repairs were not saved rather than "Ready".
TEST_F (AudioImport, ALinedUpImportSavedWithoutItsFixFileSaysSo)
{
    namespace tt = trobe::taketext;
    auto track = song (kRate);
    ts::addClicks (track, 8, -6.0f, 3);
    const std::int64_t trackStart = 7 * (std::int64_t)kRate + 321;
    const auto input = placedAt (track.audio, trackStart);
    const auto file = root.getChildFile ("voice.wav");
    ASSERT_TRUE (writeAudio (file, kRate, {track.audio}, 24));
    tuner->requestFileLoad (file.getFullPathName());
    ASSERT_TRUE (waitForImport());
    ASSERT_FALSE (tuner->analysedTake()->fixes.empty()) << "the clicks were found";

    // The disk fills once the take's file is written (the process's file size limit stands in
    // for it).
    static std::atomic<bool> full;
    full = false;
    SeenStatus::shared().watch (
        *tuner,
        [] (const TakeTuner&)
        {
            if (full || trobe::takefile::takesFolder().findChildFiles (juce::File::findFiles, false, "*.ftk").isEmpty())
                return;
            full = trobe::test::DiskFill::fillAt (0, 0);
        });
    trobe::test::DiskFill disk;
    const int rendered = tuner->rendersDone.load();
    play (input, trackStart + (std::int64_t) (3.2 * kRate), 3.0);
    const bool done = waitFor (
        [&]
        {
            return tuner->captureOwnsTimeline.load() && tuner->rendersDone.load() > rendered &&
                   tuner->status.load() == 4 && tuner->renderReady.load();
        });
    SeenStatus::shared().stop();
    disk.restore();
    ASSERT_TRUE (done);
    ASSERT_TRUE (full);

    const auto id = tuner->savedId();
    ASSERT_TRUE (trobe::takefile::isValidId (id)) << "the take is saved";
    trobe::TakeRecord kept;
    ASSERT_TRUE (trobe::takefile::readTake (trobe::takefile::takePath (id), kept));
    EXPECT_EQ (kept.samples, tuner->analysedTake()->samples);
    EXPECT_FALSE (trobe::takefile::fixPath (id).exists());
    EXPECT_NE (tuner->publishedRender(), nullptr);
    EXPECT_EQ (tuner->statusText (false), tt::fixesNotSavedNoSpace);
    EXPECT_EQ (tuner->statusText (true), tt::frenchFor (tt::fixesNotSavedNoSpace));
}

// A WAV its recorder never finished is read to its end, and the status says so in both languages.
TEST_F (AudioImport, UnfinishedWavSaysItWasReadToItsEnd)
{
    const auto voice = song (kRate).audio;
    const auto f = root.getChildFile ("crashed.wav");
    ASSERT_TRUE (writeAudio (f, kRate, {voice}, 32));
    ASSERT_TRUE (trobe::test::setWavSizes (f, 0, 0));
    ASSERT_TRUE (tuner->loadAudioFile (f.getFullPathName()));
    ASSERT_NE (tuner->analysedTake(), nullptr);
    EXPECT_EQ (tuner->analysedTake()->samples, voice);
    EXPECT_EQ (tuner->statusText (false), trobe::taketext::fileUnfinished);
    EXPECT_EQ (tuner->statusText (true),
               juce::String::fromUTF8 ("Enregistrement inachevé lu jusqu'au bout : lance la lecture 2 secondes pour le caler"));
}

TEST_F (AudioImport, UnreadableFileKeepsTheTake)
{
    const auto voice = song (kRate).audio;
    ASSERT_TRUE (tuner->buildTake (voice, 96000));
    const auto before = tuner->analysedTake();
    const auto id = tuner->savedId();
    const auto junk = root.getChildFile ("junk.wav");
    junk.replaceWithText ("RIFF....WAVEjunk");
    const juce::String paths[] = {junk.getFullPathName(), root.getChildFile ("gone.flac").getFullPathName(),
                                  "relative/voice.wav", ""};
    for (const auto& path : paths)
    {
        SCOPED_TRACE (path);
        EXPECT_FALSE (tuner->loadAudioFile (path));
        EXPECT_EQ (tuner->analysedTake(), before);
        EXPECT_EQ (tuner->savedId(), id);
        EXPECT_EQ (tuner->status.load(), 4);
        EXPECT_EQ (tuner->statusText (false), "Could not read this audio file");
        EXPECT_EQ (tuner->statusText (true), "Impossible de lire ce fichier audio");
    }
}

// The search finds two files named like the track; neither matches what the host plays, so
// both are tried and the import is given up.
TEST_F (AudioImport, UnrelatedTrackTriesEveryFoundFileThenGivesUp)
{
    const auto stems = root.getChildFile ("home/Kavro/Stems");
    const auto a = stems.getChildFile ("Jessy couplet.wav"), b = stems.getChildFile ("old/jessy_couplet.wav");
    ASSERT_TRUE (stems.getChildFile ("old").createDirectory().wasOk());
    ASSERT_TRUE (writeAudio (a, kRate, {song (kRate, 5).audio}));
    ASSERT_TRUE (writeAudio (b, kRate, {song (kRate, 6).audio}));
    b.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    tuner->offline = false;
    tuner->fileSearch = true;
    tuner->noSearchBeforeMs = 0;
    tuner->setTrackName ("Jessy couplet");
    ASSERT_TRUE (waitForImport());
    // The search names the file just after the import's own text.
    EXPECT_TRUE (waitFor ([&] { return tuner->statusText (false) == "Found Jessy couplet.wav: press play for 2 seconds so it lines up by itself"; }))
        << tuner->statusText (false);
    EXPECT_EQ (tuner->statusText (true), juce::String (juce::CharPointer_UTF8 (
                                             "Trouvé Jessy couplet.wav : lance la lecture 2 secondes pour le caler")));

    // The host plays something else.
    juce::Random rnd (4);
    play ([&] (std::int64_t) { return 0.2f * (rnd.nextFloat() - 0.5f); }, 48000, 3.0);
    ASSERT_TRUE (waitFor ([&] { return tuner->statusText (false) == trobe::taketext::lineUpFailed; }));
    EXPECT_EQ (tuner->analysedTake(), nullptr);
    EXPECT_FALSE (tuner->importAligning.load());
    EXPECT_TRUE (tuner->captureOwnsTimeline.load());
    EXPECT_EQ (tuner->status.load(), 0);
    EXPECT_EQ (tuner->statusText (true),
               juce::String (juce::CharPointer_UTF8 ("Calage impossible : j'écoute la piste à la place")));
}

// The newest match cannot be read (MP3 is not decoded here): the search loads the next one.
TEST_F (AudioImport, UnreadableNewestFoundFileGivesWayToTheNext)
{
    const auto stems = root.getChildFile ("home/Kavro/Stems");
    const auto mp3 = stems.getChildFile ("Jessy couplet.mp3"), wav = stems.getChildFile ("old/jessy_couplet.wav");
    ASSERT_TRUE (stems.getChildFile ("old").createDirectory().wasOk());
    ASSERT_TRUE (mp3.replaceWithText ("ID3 not really audio"));
    ASSERT_TRUE (writeAudio (wav, kRate, {song (kRate, 6).audio}));
    wav.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    tuner->offline = false;
    tuner->fileSearch = true;
    tuner->noSearchBeforeMs = 0;
    tuner->setTrackName ("Jessy couplet");
    ASSERT_TRUE (waitForImport());
    EXPECT_TRUE (waitFor (
        [&]
        {
            return tuner->statusText (false) ==
                   "Found jessy_couplet.wav: press play for 2 seconds so it lines up by itself";
        }))
        << tuner->statusText (false);
    EXPECT_EQ (tuner->analysedTake()->samples.size(), song (kRate, 6).audio.size());
}

TEST_F (AudioImport, RelocationMovesTheTakeAndItsEdits)
{
    const auto voice = song (kRate).audio;
    const std::int64_t start = 5 * (std::int64_t)kRate;
    ASSERT_TRUE (tuner->buildTake (voice, start));
    auto* cap = tuner->captureBuffer()->data.get();
    tuner->edits.drawZone (start + 48000, start + 96000, 1, 1.0f); // an edit that moves with the take

    struct Case
    {
        const char* name;
        std::int64_t shift;
        bool unrelated, moves, suggested;
    };
    const Case cases[] = {
        {"10 samples: stays", 10, false, false, false},
        {"16 samples: moves", 16, false, true, false},
        {"back by 300 samples", -300, false, true, false},
        {"something else: asks the user", 0, true, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = tuner->analysedTake();
        const auto id = tuner->savedId();
        const auto newStart = before->start + c.shift;
        // What the player captured while the track did not match.
        auto heard = voice;
        if (c.unrelated)
        {
            juce::Random rnd (8);
            for (auto& v : heard)
                v = 0.2f * (rnd.nextFloat() - 0.5f);
        }
        std::fill (cap, cap + 20 * (std::int64_t)kRate, 0.0f);
        std::copy (heard.begin(), heard.end(), cap + newStart);
        tuner->relocateSuggested = false;
        tuner->relocateVoiceStart = newStart + 2 * (std::int64_t)kRate;
        const auto zone = tuner->edits.zones().at (0);
        tuner->relocateTake();
        const auto zoneAfter = tuner->edits.zones().at (0);

        const auto after = tuner->analysedTake();
        EXPECT_EQ (tuner->relocateSuggested.load(), c.suggested);
        if (!c.moves)
        {
            EXPECT_EQ (after, before);
            EXPECT_EQ (tuner->savedId(), id);
            EXPECT_EQ (zoneAfter, zone);
            continue;
        }
        EXPECT_EQ (after->start, newStart);
        EXPECT_EQ (tuner->takeSpanStart.load(), newStart);
        EXPECT_EQ (zoneAfter.start, zone.start + c.shift);
        EXPECT_EQ (zoneAfter.end, zone.end + c.shift);
        EXPECT_EQ (tuner->edits.snapshot().editsBase, newStart);
        EXPECT_NE (tuner->savedId(), id);
        EXPECT_TRUE (trobe::takefile::takePath (tuner->savedId()).existsAsFile());
        EXPECT_EQ (tuner->publishedRender()->takeStart, newStart);
        EXPECT_EQ (cap[(size_t)(newStart + 12345)], voice[12345]);
        // The captured span is the moved take's, not what was heard before the move.
        EXPECT_EQ (tuner->capturedFirst.load(), newStart);
        EXPECT_EQ (tuner->capturedEnd.load(), newStart + (std::int64_t)voice.size());
    }
}
} // namespace
} // namespace audio_import_test
