#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "platform/clock.h"
#include "platform/locked_temp_file.h"
#include "platform/write_refusal.h"
#include "test_signals.h"
#include "tests/foundation/link_test_blocks.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/disk_fill.h"
#include "tests/support/wait_until.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_files.h"
#include "vocal/take/take_texts.h"

namespace
{
namespace ts = trobe::testsig;
namespace tf = trobe::takefile;
using trobe::TakeTuner;

class TakeBuild : public trobe::test::TempDataDir
{
protected:
    static ts::Signal phrase()
    {
        ts::VoiceOptions o;
        o.sampleRate = 48000;
        o.notes = ts::defaultPhrase();
        return ts::sungVoice (o);
    }

    static void setParam (VoixProcessor& p, const char* id, float plain)
    {
        auto* param = p.tree()->getParameter (id);
        ASSERT_NE (param, nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }

    static bool waitFor (const std::function<bool()>& done)
    {
        return trobe::test::waitUntil (done);
    }
};

TEST_F (TakeBuild, BuildingWritesTheFileStatisticsAndKey)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    const auto s = phrase();
    ASSERT_TRUE (t.buildTake (s.audio, 96000));

    const auto id = t.savedId();
    ASSERT_TRUE (tf::isValidId (id));
    EXPECT_EQ (t.loadedId(), id);
    trobe::TakeRecord onDisk;
    ASSERT_TRUE (tf::readTake (tf::takePath (id), onDisk));
    EXPECT_EQ (onDisk.samples, s.audio);
    EXPECT_EQ (onDisk.start, 96000);
    EXPECT_EQ (onDisk.f0.size(), s.audio.size() / 480 + 2);

    EXPECT_EQ (t.status.load(), 4);
    EXPECT_TRUE (t.hasTake());
    EXPECT_EQ (t.takeSpanStart.load(), 96000);
    EXPECT_EQ (t.takeSpanLength.load(), (int64_t)s.audio.size());
    // The phrase sits around A3..E4 (220..330 Hz).
    EXPECT_GT (t.medianF0.load(), 200.0f);
    EXPECT_LT (t.medianF0.load(), 340.0f);
    EXPECT_LT (t.lowF0.load(), t.medianF0.load());

    std::shared_ptr<const TakeTuner::Take> take;
    int64_t start = 0;
    ASSERT_TRUE (t.currentTake (take, start));
    EXPECT_EQ (start, 96000);
    EXPECT_FALSE (take->psola.segments.empty());
    EXPECT_EQ (take->midi.size(), take->f0.size());

    const auto v = t.view();
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->keySource, 2) << "guessed from the take with no key set and no key plug-in";
    EXPECT_EQ (v->notes.size(), s.truth.notes.size());
    EXPECT_EQ (v->scale.mask, t.scaleMask.load());
    for (const auto& n : v->notes)
        if (n.held && n.correction != 0.0)
        {
            EXPECT_TRUE (v->scale.contains ((int)std::lround (n.target))) << "corrections land on the scale";
            EXPECT_NEAR (n.centre + n.correction, n.target, 1e-9);
        }
    EXPECT_TRUE (TakeTuner::analyseRateFile().existsAsFile());
}

// The analysing page's bar reads the share of the build's work done, which the worker reports as
// its passes go: it rises from 0 through many steps and never goes back, whatever the speed of the
// machine, and reaches 1 only when the take's view is out. Before any build there is none.
TEST_F (TakeBuild, TheAnalysisShareFollowsTheWork)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    EXPECT_FLOAT_EQ (t.analysisShare.load(), -1.0f);
    std::vector<float> take;
    for (int k = 0; k < 3; ++k) // about 20 s of singing with breaths between the phrases
    {
        const auto s = ts::sungPhrase (48000, (uint64_t)k + 1);
        take.insert (take.end(), s.audio.begin(), s.audio.end());
    }
    std::atomic<bool> done{false};
    std::vector<std::pair<double, float>> seen; // ms, share
    std::vector<bool> viewOut;
    std::thread watcher (
        [&]
        {
            while (!done.load())
            {
                const bool out = t.view() != nullptr;
                seen.emplace_back (trobe::platform::hiResMs(), t.analysisShare.load());
                viewOut.push_back (out);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
    ASSERT_TRUE (t.buildTake (take, 0));
    done = true;
    watcher.join();
    EXPECT_FLOAT_EQ (t.analysisShare.load(), 1.0f);
    ASSERT_FALSE (seen.empty());
    std::vector<float> steps;
    for (size_t i = 0; i < seen.size(); ++i)
    {
        const auto v = seen[i].second;
        if (i > 0) EXPECT_GE (v, seen[i - 1].second) << "never back, at " << i;
        if (v >= 0.0f && v < 1.0f) EXPECT_FALSE (viewOut[i]) << "not done before the view is out";
        if (v > 0.0f && v < 1.0f && (steps.empty() || v > steps.back())) steps.push_back (v);
    }
    EXPECT_GE (steps.size(), 12u) << "the bar moves with the work, not in a few jumps";
}

TEST_F (TakeBuild, SavedStateFindsTheSameTakeAgain)
{
    juce::ValueTree state ("KavroOrvan");
    std::vector<float> built;
    {
        VoixProcessor a (true);
        a.takeTuner()->prepare (48000);
        ASSERT_TRUE (a.takeTuner()->buildTake (phrase().audio, 0));
        a.takeTuner()->storeState (state);
        built = a.takeTuner()->analysedTake()->samples;
    }
    VoixProcessor b (true);
    auto& t = *b.takeTuner();
    t.prepare (48000);
    t.restoreState (state);
    EXPECT_TRUE (t.hasTake()) << "a named take counts before it is loaded";
    ASSERT_TRUE (waitFor ([&] { return t.builds.load() > 0 && t.status.load() == 4; })) << "loaded and rendered";
    EXPECT_EQ (t.loadedId(), state.getProperty ("take_id").toString());
    EXPECT_EQ (t.analysedTake()->samples, built);
    EXPECT_TRUE (t.loadedFromFile.load());
    EXPECT_FALSE (t.savedTakePending.load());
    EXPECT_EQ (t.status.load(), 4);
}

TEST_F (TakeBuild, UnusableSavedIdentifiersReadAsNotFound)
{
    // Plant a valid take under a name the hostile identifiers try to reach.
    trobe::TakeRecord planted;
    planted.sampleRate = 48000;
    planted.samples.assign (4800, 0.1f);
    planted.f0.assign (12, 0.0f);
    ASSERT_TRUE (tf::writeTake (data.getChildFile ("evil.ftk"), planted));
    ASSERT_TRUE (tf::writeTake (tf::takePath ("0123456789abcdef0123456789abcdef"), planted));

    for (const char* id : {"../evil", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdef/..",
                           "ffffffffffffffffffffffffffffffff"})
    {
        SCOPED_TRACE (id);
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        t.prepare (48000);
        juce::ValueTree state ("KavroOrvan");
        state.setProperty ("take_id", id, nullptr);
        t.restoreState (state);
        ASSERT_TRUE (waitFor ([&] { return !t.savedTakePending.load(); }));
        EXPECT_EQ (t.builds.load(), 0);
        EXPECT_EQ (t.analysedTake(), nullptr);
        EXPECT_EQ (t.statusText (false), "Saved take not found"); // the window has no CAPTURE button
        EXPECT_TRUE (t.statusText (true).startsWith ("Prise"));
    }
}

// The take's file is refused: the take stays for the session, is never shown as ready, and the
// status names what is wrong on the disk, in both languages.
TEST_F (TakeBuild, FailedWriteIsNeverShownAsReadyAndSaysWhy)
{
    namespace tt = trobe::taketext;
    struct Case
    {
        const char* name;
        std::function<bool()> damage; // false: this case cannot be made here
        const char* text;
    };
    const Case cases[] = {
        {"a file where the takes folder should be",
         [&] { return data.createDirectory().wasOk() && data.getChildFile ("takes").replaceWithText ("x"); },
         tt::takeNotSavedInTheWay},
        {"a dangling takes link",
         [&]
         {
             return data.createDirectory().wasOk() &&
                    root.getChildFile ("gone").createSymbolicLink (data.getChildFile ("takes"), true);
         },
         tt::takeNotSavedInTheWay},
        {"the data folder under a regular file",
         [&] { return data.getParentDirectory().createDirectory().wasOk() && data.replaceWithText ("x"); },
         tt::takeNotSavedInTheWay},
        // Root writes into any folder whatever its mode: only a user's run sees this one.
        {"a read-only data folder",
         [&] { return geteuid() != 0 && data.createDirectory().wasOk() && data.setReadOnly (true, false); },
         tt::takeNotSavedReadOnly},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        data.setReadOnly (false, false);
        data.deleteRecursively();
        data.deleteFile();
        if (!c.damage()) continue;
        {
            VoixProcessor p (true);
            auto& t = *p.takeTuner();
            t.prepare (48000);
            ASSERT_TRUE (t.buildTake (phrase().audio, 0));
            EXPECT_NE (t.status.load(), 4);
            EXPECT_TRUE (t.savedId().isEmpty()) << "the state never names a take that has no file";
            EXPECT_NE (t.analysedTake(), nullptr) << "the sung take stays usable in this session";
            EXPECT_EQ (t.statusText (false), c.text);
            EXPECT_EQ (t.statusText (true), tt::frenchFor (c.text));
            EXPECT_TRUE (t.statusText (true).startsWith ("Prise non enregistr"));
        }
        data.setReadOnly (false, false);
    }
}

// The disk fills partway through a take's file. Whatever room is left between a third of the file
// (what the samples and pitch alone take, without the voice and breath layers) and the whole
// file, the disk is named full, from the moment the file is refused through the analysis and the
// render, never "Ready". With room for the file, another failure is the generic refusal. No take
// is lost: the one saved before keeps its file, the refused one stays in memory, and no partial
// file is left.
TEST_F (TakeBuild, FullDiskIsNamedByTheWholeFileAtOnce)
{
    namespace tt = trobe::taketext;
    const auto voice = phrase().audio;
    std::vector<float> savedSamples;
    juce::String savedTake;
    {
        VoixProcessor p (true);
        p.takeTuner()->prepare (48000);
        ASSERT_TRUE (p.takeTuner()->buildTake (voice, 0));
        savedTake = p.takeTuner()->savedId();
        savedSamples = p.takeTuner()->analysedTake()->samples;
    }
    ASSERT_TRUE (tf::isValidId (savedTake));
    const auto file = (std::int64_t)tf::takePath (savedTake).getSize();
    tf::Header header;
    ASSERT_TRUE (tf::peekHeader (tf::takePath (savedTake), header));
    ASSERT_TRUE (header.layers) << "the file holds the voice and breath layers";

    struct Case
    {
        const char* name;
        std::int64_t room;  // the free room the disk reports
        std::int64_t limit; // where the writes stop
        const char* text;
    };
    const Case cases[] = {
        {"a little over a third of the file", file / 3 + 16384, file / 3 + 16384, tt::takeNotSavedNoSpace},
        {"half the file", file / 2, file / 2, tt::takeNotSavedNoSpace},
        {"a block short of the file", file - 4096, file - 4096, tt::takeNotSavedNoSpace},
        {"room for the file, its write stopped anyway", 2 * file, file / 2, tt::takeNotSaved},
    };
    struct Seen
    {
        std::mutex lock;
        const TakeTuner* tuner = nullptr;
        std::vector<std::pair<int, juce::String>> texts; // status and text at each abort check, as they change
    };
    static Seen seen;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        t.prepare (48000);
        seen.tuner = &t;
        seen.texts.clear();
        trobe::tune::watchAbortChecks (
            [] (const std::source_location&)
            {
                const std::lock_guard<std::mutex> g (seen.lock);
                std::pair<int, juce::String> now{seen.tuner->status.load(), seen.tuner->statusText (false)};
                if (seen.texts.empty() || seen.texts.back() != now) seen.texts.push_back (now);
                // The user frees room while it renders: the refusal's reason still stands.
                if (now.first == 3) trobe::platform::fakeFreeRoom (-1);
            });
        // The disk as it would be: the file grows until the room runs out (the process's file size
        // limit stands in for it).
        bool built = false;
        {
            trobe::test::DiskFill disk;
            ASSERT_TRUE (disk.fillAt ((std::uint64_t)c.limit, c.room));
            t.requestBuild (voice, 48000);
            built = waitFor ([&] { return t.rendersDone.load() > 0 && t.status.load() != 3; });
        }
        ASSERT_TRUE (built);
        trobe::tune::watchAbortChecks (nullptr);

        EXPECT_EQ (t.statusText (false), c.text);
        EXPECT_EQ (t.statusText (true), tt::frenchFor (c.text));
        EXPECT_EQ (t.statusLines (false).strings.getLast(), c.text);
        // Said from the refusal on, over the analysis and the render, never replaced.
        const std::lock_guard<std::mutex> g (seen.lock);
        const auto first = std::find_if (seen.texts.begin(), seen.texts.end(),
                                         [&] (const auto& x) { return x.second == c.text; });
        ASSERT_NE (first, seen.texts.end());
        EXPECT_TRUE (std::all_of (first, seen.texts.end(), [&] (const auto& x) { return x.second == c.text; }));
        EXPECT_TRUE (std::any_of (first, seen.texts.end(), [] (const auto& x) { return x.first == 3; }))
            << "told before the render ends";

        ASSERT_NE (t.analysedTake(), nullptr);
        EXPECT_EQ (t.analysedTake()->samples, voice) << "the refused take stays for the session";
        trobe::TakeRecord kept;
        ASSERT_TRUE (tf::readTake (tf::takePath (savedTake), kept));
        EXPECT_EQ (kept.samples, savedSamples) << "the take saved before keeps its file";
        for (const auto& f : tf::takesFolder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            EXPECT_TRUE (f.getFileName().startsWith (savedTake)) << f.getFileName() << ": a partial file left";
    }
}

// While a render runs the status says so: the take's first (a minute for a long take with every
// layer on), where the analysis's "Ready" would say the take plays already, and every later one
// (the one that follows each first render, an edit's), which runs for seconds while the last
// render plays. Read at every abort check of the worker, with the render count.
TEST_F (TakeBuild, StatusSaysRenderingWhileARenderRuns)
{
    struct Seen
    {
        std::mutex lock;
        const TakeTuner* tuner = nullptr;
        std::map<int, juce::StringArray> texts; // by renders finished before the check
    };
    static Seen seen;
    seen.texts.clear();
    {
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        t.prepare (48000);
        seen.tuner = &t;
        trobe::tune::watchAbortChecks (
            [] (const std::source_location&)
            {
                const std::lock_guard<std::mutex> g (seen.lock);
                if (seen.tuner->status.load() == 3)
                    seen.texts[seen.tuner->rendersDone.load()].addIfNotAlreadyThere (seen.tuner->statusText (false));
            });
        t.requestBuild (phrase().audio, 0);
        ASSERT_TRUE (waitFor ([&] { return t.renderReady.load() && t.status.load() == 4 && t.rendersDone.load() >= 1; }));
        EXPECT_EQ (t.statusText (false), "Ready");
        const int before = t.rendersDone.load();
        t.fullRenderRequest.store (true);
        ASSERT_TRUE (waitFor ([&] { return t.rendersDone.load() > before && t.status.load() == 4; }));
        EXPECT_EQ (t.statusText (false), "Ready");
        EXPECT_EQ (t.statusText (true), trobe::taketext::frenchFor ("Ready"));
    }
    trobe::tune::watchAbortChecks (nullptr);
    ASSERT_EQ (seen.texts.size(), 2u) << "both renders were seen running";
    EXPECT_EQ (seen.texts.begin()->second, juce::StringArray (trobe::taketext::renderingTake));
    EXPECT_EQ (seen.texts.rbegin()->second, juce::StringArray (trobe::taketext::renderingAgain));
    EXPECT_TRUE (trobe::taketext::frenchFor (trobe::taketext::renderingAgain).isNotEmpty());
}

// The disk takes the take's file but not its fix file (the crackle and click repairs): the take
// is saved and plays, and the status says its repairs were not, with the cause, in both languages,
// where it would say "Ready". The next load searches the repairs again and says so when their
// file is refused again; once it is written, "Ready".
TEST_F (TakeBuild, TakeSavedWithoutItsFixFileSaysSo)
{
    namespace tt = trobe::taketext;
    const auto voice = phrase().audio;
    const auto takeFiles = []
    { return tf::takesFolder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no); };
    struct Seen
    {
        std::mutex lock;
        bool full = false;
    };
    static Seen seen;
    seen.full = false;
    trobe::test::DiskFill disk;
    juce::ValueTree state ("KavroOrvan");
    {
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        t.prepare (48000);
        // The disk fills once the take's file is written (the process's file size limit stands
        // in for it).
        trobe::tune::watchAbortChecks (
            [] (const std::source_location&)
            {
                const std::lock_guard<std::mutex> g (seen.lock);
                if (seen.full || tf::takesFolder().findChildFiles (juce::File::findFiles, false, "*.ftk").isEmpty())
                    return;
                seen.full = trobe::test::DiskFill::fillAt (0, 0);
            });
        t.requestBuild (voice, 0);
        const bool built = waitFor ([&] { return t.rendersDone.load() > 0 && t.status.load() == 4; });
        trobe::tune::watchAbortChecks (nullptr);
        disk.restore();
        ASSERT_TRUE (built);
        ASSERT_TRUE (seen.full);

        const auto id = t.savedId();
        ASSERT_TRUE (tf::isValidId (id)) << "the take is saved";
        EXPECT_EQ (takeFiles(), juce::Array<juce::File> (tf::takePath (id))) << "its file alone, nothing partial";
        EXPECT_EQ (t.statusText (false), tt::fixesNotSavedNoSpace);
        EXPECT_EQ (t.statusText (true), tt::frenchFor (tt::fixesNotSavedNoSpace));
        EXPECT_EQ (t.statusLines (false).strings.getLast(), tt::fixesNotSavedNoSpace);
        EXPECT_TRUE (t.statusText (true).startsWith ("Prise enregistr"));
        t.storeState (state);
    }

    const auto id = state.getProperty ("take_id").toString();
    struct Load
    {
        const char* name;
        bool blocked; // a folder stands where the fix file goes
        const char* text;
    };
    const Load loads[] = {
        {"its fix file refused again", true, tt::fixesNotSaved},
        {"its fix file written", false, tt::ready},
    };
    for (const auto& l : loads)
    {
        SCOPED_TRACE (l.name);
        const auto fix = tf::fixPath (id);
        ASSERT_TRUE (l.blocked ? fix.createDirectory().wasOk() : fix.deleteRecursively());
        VoixProcessor p (true);
        auto& t = *p.takeTuner();
        t.prepare (48000);
        t.restoreState (state);
        ASSERT_TRUE (waitFor ([&] { return t.rendersDone.load() > 0 && t.status.load() == 4; }));
        ASSERT_NE (t.analysedTake(), nullptr);
        EXPECT_EQ (t.analysedTake()->samples, voice) << "the saved take loads";
        EXPECT_EQ (t.statusText (false), l.text);
        EXPECT_EQ (t.statusText (true), tt::frenchFor (l.text));
        EXPECT_EQ (fix.existsAsFile(), !l.blocked);
    }
}

TEST_F (TakeBuild, KeyFromParametersAndScaleChoices)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    struct Case
    {
        const char* name;
        float key, scale, notes;
        int root, mask, mode, source;
    };
    const Case cases[] = {
        {"D by hand, scale Auto: D major", 3, 0, 2741, 2, 0xAB5 << 2 & 4095 | 0xAB5 >> 10, 0, 0},
        {"A minor by hand", 10, 2, 2741, 9, 0x5AD << 9 & 4095 | 0x5AD >> 3, 1, 0},
        {"chromatic", 1, 3, 2741, 0, 4095, 2, 0},
        {"custom notes", 1, 4, 5, 0, 5, 3, 0},
        {"custom with no notes keeps the key's mask", 1, 4, 0, 0, 2741, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParam (p, "key", c.key);
        setParam (p, "scale", c.scale);
        setParam (p, "notes", c.notes);
        int mode = -1, source = -1;
        juce::String name;
        const auto k = t.detectKeyScale (mode, source, name);
        EXPECT_EQ (k.root, c.root);
        EXPECT_EQ (k.mask, c.mask);
        EXPECT_EQ (mode, c.mode);
        EXPECT_EQ (source, c.source);
        EXPECT_EQ (k.tuningCents, 0.0f);
    }
}

TEST (TakeKeyReading, OutsideValuesAreIgnored)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf ("");
    struct Case
    {
        const char* name;
        bool found;
        int tonic;
        float confidence, tuning;
        bool usable;
        float cents;
    };
    const Case cases[] = {
        {"good", true, 4, 0.8f, 12.0f, true, 12.0f},
        {"to the nearest cent", true, 4, 0.8f, -7.46f, true, -7.0f},
        {"a wander around in tune is in tune", true, 4, 0.8f, 0.061f, true, 0.0f},
        {"not found", false, 4, 0.8f, 0, false, 0},
        {"too unsure", true, 4, 0.15f, 0, false, 0},
        {"tonic out of range", true, 12, 0.8f, 0, false, 0},
        {"negative tonic", true, -1, 0.8f, 0, false, 0},
        {"NaN confidence", true, 4, nan, 0, false, 0},
        {"confidence above one", true, 4, 7.0f, 0, false, 0},
        {"infinite tuning is dropped", true, 4, 0.8f, inf, true, 0},
        {"absurd tuning is dropped", true, 4, 0.8f, 5000.0f, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float cents = -1;
        EXPECT_EQ (TakeTuner::usableKeyReading (c.found, c.tonic, c.confidence, c.tuning, cents), c.usable);
        EXPECT_EQ (cents, c.cents);
    }
}

TEST_F (TakeBuild, AnalysisRateFile)
{
    const auto f = TakeTuner::analyseRateFile();
    struct Case
    {
        const char* text;
        float expected; // for a 10-s take
    };
    const Case cases[] = {{nullptr, 0.03f * 10 + 1.2f},
                          {"0.1000", 0.1f * 10 + 1.2f},
                          {"7", 0.03f * 10 + 1.2f},
                          {"garbage", 0.03f * 10 + 1.2f},
                          {"0.001", 0.03f * 10 + 1.2f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text == nullptr ? "missing" : c.text);
        f.deleteFile();
        if (c.text != nullptr) writeText (f, c.text);
        TakeTuner::forgetAnalysisRate();
        EXPECT_NEAR (TakeTuner::estimateAnalysisSeconds (10.0), c.expected, 1e-4f);
    }
    TakeTuner::forgetAnalysisRate();
    f.deleteFile();
    TakeTuner::recordAnalysisSpeed (2.0, 100.0); // shorter than 3 s: no change
    EXPECT_FALSE (f.exists());
    TakeTuner::recordAnalysisSpeed (10.0, 2.2); // 0.1 s per s, halfway from 0.03
    EXPECT_EQ (f.loadFileAsString(), "0.0650");
    TakeTuner::forgetAnalysisRate();
}

// The rate file's temporary is swept at start like the take files' ones, and so are an export's
// or a bounce's (the bounce thread may never start): a killed writer's goes, a live writer's
// stays, and so does every other file of the data folder.
TEST_F (TakeBuild, RateFileLeftoversOfKilledWritersAreClearedAtStart)
{
    const auto rate = TakeTuner::analyseRateFile();
    const auto folder = rate.getParentDirectory();
    writeText (rate, "0.0500");
    const auto hoursAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2.0);
    struct Leftover
    {
        const char* name;
        bool old, removed;
    };
    const Leftover leftovers[] = {
        {".analyse_rate.txt.00ff00ff00ff00ff.part", false, true}, // locked by nobody
        {".analyse_rate_temp1f2e3d4c.txt", true, true},          // an earlier version's, long done
        {".analyse_rate_temp1f2e3d4c.txt", false, false},         // may still be written
        {".analyse_rate_tempnothex.txt", true, false},
        {"settings.json", true, false},
        {"exports/.Tavine_Clicks_20260101_000000.wav.00ff00ff00ff00ff.part", false, true},
        {"exports/Lead_Layers/.Lead_Layers_High.wav.00ff00ff00ff00ff.part", false, true},
        {"exports/Tavine_Clicks_20260101_000000.wav", false, false},
    };
    for (const auto& l : leftovers)
    {
        SCOPED_TRACE (l.name);
        const auto f = folder.getChildFile (l.name);
        f.deleteFile();
        writeText (f, "x");
        if (l.old) ASSERT_TRUE (f.setLastModificationTime (hoursAgo));
        trobe::platform::LockedTempFile live (rate);
        ASSERT_TRUE (live.isOk());

        EXPECT_EQ (TakeTuner::clearAbandonedTemporaries(), l.removed ? 1 : 0);
        EXPECT_NE (f.existsAsFile(), l.removed);
        EXPECT_TRUE (live.file().existsAsFile()) << "a live writer's temporary stays";
        f.deleteFile();
    }
    EXPECT_EQ (rate.loadFileAsString(), "0.0500");

    // The writer itself goes through such a temporary and leaves nothing beside the file.
    TakeTuner::forgetAnalysisRate();
    TakeTuner::recordAnalysisSpeed (10.0, 2.2);
    EXPECT_EQ (rate.loadFileAsString(), "0.0750");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    TakeTuner::forgetAnalysisRate();
}
} // namespace

namespace
{
TEST_F (TakeBuild, DestroyingDuringABuildStopsPromptlyAndWritesNothing)
{
    // 90 s of voice: were the build not cancelled, the destructor would wait for it and its
    // take file would appear.
    std::vector<float> samples;
    const auto s = phrase();
    while (samples.size() < (size_t)(90 * 48000))
        samples.insert (samples.end(), s.audio.begin(), s.audio.end());
    {
        auto p = std::make_unique<VoixProcessor> (true);
        auto& t = *p->takeTuner();
        t.prepare (48000);
        t.requestBuild (samples, 0);
        ASSERT_TRUE (waitFor ([&] { return t.statusText (false) == "Reading your pitch..."; }));
        p.reset();
    }
    EXPECT_FALSE (tf::takesFolder().exists() && tf::takesFolder().getNumberOfChildFiles (juce::File::findFiles) > 0)
        << "a cancelled build writes no take";
}

TEST_F (TakeBuild, WorkerBuildsARequestedTake)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    t.requestBuild (phrase().audio, 480);
    ASSERT_TRUE (waitFor ([&] { return t.builds.load() > 0 && t.status.load() == 4; }));
    EXPECT_TRUE (tf::takePath (t.savedId()).existsAsFile());
    EXPECT_EQ (t.takeSpanStart.load(), 480);
}

TEST (TakeSnapshots, FreshRecordsAndCopies)
{
    const TakeTuner::View v;
    EXPECT_EQ (v.sampleRate, 44100.0);
    EXPECT_EQ (v.scale.mask, 2741);
    EXPECT_EQ (v.scale.root, 0);
    EXPECT_TRUE (v.pitch.empty());
    EXPECT_TRUE (v.keySourceName.isEmpty());

    TakeTuner::Render r;
    r.id = 3;
    r.lead = {0.5f};
    r.choirLeft = std::make_shared<std::vector<float>> (4, 0.25f);
    r.take = std::make_shared<trobe::TakeRecord>();
    r.planSlot.publish (nullptr);
    TakeTuner::Render copy (r);
    copy.id = r.id + 1;
    EXPECT_EQ (copy.lead, r.lead);
    EXPECT_EQ (copy.choirLeft, r.choirLeft) << "shared members are shared, not copied";
    EXPECT_EQ (copy.take, r.take);
    EXPECT_EQ (copy.planSlot.plans.size(), 1u);
    EXPECT_EQ (copy.planSlot.current.load(), r.planSlot.current.load());
}
} // namespace

namespace
{
TEST (TakeListener, WhichChangesAskForWhichRender)
{
    struct Case
    {
        const char* id;
        bool playing, layerOnly;
    };
    const Case cases[] = {
        {"speed", true, true},  {"choir_on", true, false}, {"tune", false, false},     {"high_form", false, true},
        {"vb_on", false, true}, {"fx_seed", false, true},  {"choir_on", false, false}, {"lowish", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + (c.playing ? " playing" : " stopped"));
        EXPECT_EQ (TakeTuner::isLayerOnlyChange (c.id, c.playing), c.layerOnly);
    }
}

TEST (TakeListener, ParameterChangesRaiseTheirRequest)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    struct Case
    {
        const char* id;
        float plain;
        bool full;
    };
    for (const auto& c : {Case{"correction", 0.5f, true}, Case{"high_form", 3.0f, false}, Case{"key", 4.0f, true}})
    {
        SCOPED_TRACE (c.id);
        t.fullRenderRequest = false;
        t.layerRenderRequest = false;
        auto* param = p.tree()->getParameter (c.id);
        ASSERT_NE (param, nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (c.plain));
        EXPECT_EQ (t.fullRenderRequest.load(), c.full);
        EXPECT_EQ (t.layerRenderRequest.load(), !c.full);
    }
    // "high_level" acts at play time: no request.
    t.fullRenderRequest = false;
    t.layerRenderRequest = false;
    auto* level = p.tree()->getParameter ("high_level");
    ASSERT_NE (level, nullptr);
    level->setValueNotifyingHost (0.9f);
    EXPECT_FALSE (t.fullRenderRequest.load() || t.layerRenderRequest.load());
}
} // namespace
