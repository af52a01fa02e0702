#include "vocal/processor/voix_processor.h"
#include "vocal/render/layer_bounce.h"
#include "vocal/render/tavine_self_check.h"

#include "platform/locked_temp_file.h"
#include "platform/worker_thread.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/fifo_guard.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stalled_drive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace tavine_self_check_test
{
namespace
{
using Check = TavineSelfCheck;

juce::String utf8 (const char* s)
{
    return juce::String (juce::CharPointer_UTF8 (s));
}

// Keeps the process-wide results of the check as they were.
struct SavedResults
{
    SavedResults()
    {
        const juce::ScopedLock sl (Check::resultLock);
        fr = Check::resultTextFr;
        en = Check::resultTextEn;
    }
    ~SavedResults()
    {
        {
            const juce::ScopedLock sl (Check::resultLock);
            Check::resultTextFr = fr;
            Check::resultTextEn = en;
        }
        Check::measuredCpu = load;
        Check::state = state;
    }
    juce::String fr, en;
    float load = Check::measuredCpu.load();
    int state = Check::state.load();
};

// A test instance prepared as the check's message-thread side prepares it.
std::unique_ptr<VoixProcessor> makeInstance (const Check::Group& g)
{
    auto p = std::make_unique<VoixProcessor> (true);
    p->setRateAndBufferSizeDetails (Check::rate, Check::block);
    p->prepareToPlay (Check::rate, Check::block);
    Check::applyGroup (*p, g);
    return p;
}

// An instance broken on purpose: its output is scaled, or poisoned with one invalid sample.
class BrokenProcessor : public VoixProcessor
{
public:
    BrokenProcessor (float g, bool poison) : VoixProcessor (true), gain (g), nan (poison) {}
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) override
    {
        VoixProcessor::processBlock (b, m);
        b.applyGain (gain);
        if (nan && ++blocks == 100) b.setSample (1, 7, std::numeric_limits<float>::quiet_NaN());
    }
    float gain;
    bool nan;
    int blocks = 0;
};

class SelfCheckTest : public trobe::test::TempDataDir
{
};
} // namespace

TEST (SelfCheckVoice, ThePhraseHasItsNotesGapsAndVoicedMask)
{
    std::vector<std::uint8_t> voiced;
    const auto v = Check::makeTestVoice (voiced);
    ASSERT_EQ (v.size(), 176400u);
    ASSERT_EQ (voiced.size(), v.size());
    const int d = (int)(0.35 * 44100), P = d + (int)(0.08 * 44100), edge = (int)(0.05 * 44100);
    float peak = 0.0f;
    for (size_t i = 0; i < v.size(); ++i)
    {
        const int r = (int)(i % (size_t)P);
        if (r >= d) ASSERT_EQ (v[i], 0.0f) << i;
        EXPECT_EQ (voiced[i], r > edge && r < d - edge ? 1 : 0) << i;
        peak = std::max (peak, std::abs (v[i]));
    }
    EXPECT_GT (peak, 0.05f);
    EXPECT_LT (peak, 0.5f);
    EXPECT_NEAR (Check::resonance (700.0),
                 1.0 + 0.6 / (1.0 + std::pow (500.0 / 150.0, 2.0)) + 0.25 / (1.0 + std::pow (1900.0 / 250.0, 2.0)) +
                     0.02,
                 1e-12);
}

TEST (SelfCheckJudge, InvalidValuesExplosionsAndSilence)
{
    std::vector<std::uint8_t> voiced (1000, 1);
    struct Case
    {
        const char* name;
        float fill;    // every sample
        float special; // one sample at 500 (0 = none)
        const char* en;
        const char* fr;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[]{
        {"fine", 0.1f, 0.0f, "", ""},
        {"nan", 0.1f, nan, "invalid values", "valeurs folles"},
        {"inf beats the peak", 3.0f, inf, "invalid values", "valeurs folles"},
        {"blows up", 2.5f, 0.0f, "the sound blows up (peak +8.0 dB)", "le son explose (cr\xc3\xaate +8,0 dB)"},
        {"at -60 dB exactly is not silent", 0.001f, 0.0f, "", ""},
        {"below -60 dB is silent", 0.00099f, 0.0f, "silence", "silence"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> out (2, 1200);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (out.getWritePointer (ch), c.fill, 1200);
        if (c.special != 0.0f) out.setSample (0, 500, c.special);
        const auto r = Check::judge (out, voiced, 100, 0.01);
        EXPECT_EQ (r.problemEn, c.en);
        EXPECT_EQ (r.problemFr, utf8 (c.fr));
        EXPECT_NEAR (r.load, 0.01 * 100.0 / (1200.0 / 44100.0), 1e-9);
    }
    // only the voiced part of the phrase, after the latency, counts
    juce::AudioBuffer<float> out (2, 1200);
    out.clear();
    for (int i = 100; i < 1100; ++i)
        out.setSample (0, i, 0.5f);
    const auto r = Check::judge (out, voiced, 100, 0.0);
    EXPECT_NEAR (r.voicedDb, 10.0 * std::log10 (0.25 / 2.0), 1e-6);
    EXPECT_NEAR (r.peakDb, 20.0 * std::log10 (0.5), 1e-6);
}

TEST (SelfCheckStart, DelayFromTheEnvironment)
{
    struct Case
    {
        const char* noCheck;
        const char* ms;
        int delay;
    };
    const Case cases[]{
        {"1", "150", -1},      {"", nullptr, 20000},   {nullptr, "50", 100},  {nullptr, "0", 100},
        {nullptr, "abc", 100}, {nullptr, "-400", 100}, {nullptr, "150", 150}, {nullptr, " +2500ms", 2500},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.noCheck ? c.noCheck : "-") << " " << (c.ms ? c.ms : "-"));
        trobe::test::ScopedEnv a ("KAVRO_NO_SELFCHECK", c.noCheck);
        trobe::test::ScopedEnv b ("KAVRO_SELFCHECK_MS", c.ms);
        EXPECT_EQ (Check::startDelayMs(), c.delay);
    }
    EXPECT_EQ (Check::formatNumber (-3.26, true), "-3,3");
    EXPECT_EQ (Check::formatNumber (12.0, false), "12.0");
}

// The eleven groups through real instances: all good, a load figure, a journal record. Then a
// group broken on purpose is reported in both languages, and only the first problem reaches the
// result texts.
TEST_F (SelfCheckTest, EveryGroupPassesAndABrokenGroupIsReported)
{
    SavedResults saved;
    const auto& groups = Check::groups();
    ASSERT_EQ (groups.size(), 11u);
    EXPECT_EQ (groups[2].nameFr, utf8 ("\xe2\x88\x92"
                                       "12 / +12"));
    int built = 0, returned = 0;
    const auto report = Check::runGroups (
        groups,
        [&] (int g)
        {
            ++built;
            return makeInstance (groups[(size_t)g]);
        },
        [&] (std::unique_ptr<VoixProcessor> p)
        {
            ++returned;
            p.reset();
        },
        [] { return false; });
    EXPECT_EQ (built, 11);
    EXPECT_EQ (returned, 11);
    ASSERT_EQ (report.groups.size(), 11u);
    for (size_t g = 0; g < report.groups.size(); ++g)
    {
        const auto& r = report.groups[g];
        SCOPED_TRACE (groups[g].nameEn);
        EXPECT_TRUE (r.ok()) << r.problemEn;
        EXPECT_LE (r.peakDb, 6.0);
        EXPECT_GE (r.voicedDb, -60.0);
        EXPECT_GT (r.load, 0.0);
    }
    EXPECT_FALSE (report.interrupted);
    EXPECT_TRUE (report.bodyEn.isEmpty());
    EXPECT_GT (report.lastLoad, 0.0f);
    Check::publish (report);
    EXPECT_EQ (Check::state.load(), 2);
    EXPECT_EQ (Check::resultText (true), "");
    EXPECT_EQ (Check::loadPercent(), report.lastLoad);

    // Broken on purpose: group 1 blows up, group 2 returns an invalid value.
    const std::vector<Check::Group> list (groups.begin(), groups.begin() + 3);
    const auto broken = Check::runGroups (
        list,
        [&] (int g) -> std::unique_ptr<VoixProcessor>
        {
            std::unique_ptr<VoixProcessor> p;
            if (g == 0)
                p = std::make_unique<VoixProcessor> (true);
            else
                p = std::make_unique<BrokenProcessor> (g == 1 ? 40.0f : 1.0f, g == 2);
            p->setRateAndBufferSizeDetails (Check::rate, Check::block);
            p->prepareToPlay (Check::rate, Check::block);
            Check::applyGroup (*p, list[(size_t)g]);
            return p;
        },
        [] (std::unique_ptr<VoixProcessor>) {}, [] { return false; });
    ASSERT_EQ (broken.groups.size(), 3u);
    EXPECT_TRUE (broken.groups[0].ok());
    EXPECT_TRUE (broken.groups[1].problemEn.startsWith ("the sound blows up (peak +"));
    EXPECT_EQ (broken.groups[2].problemEn, "invalid values");
    Check::publish (broken);
    EXPECT_EQ (Check::state.load(), 3);
    EXPECT_TRUE (Check::resultText (false).startsWith (
        utf8 ("\xe2\x9a\xa0 SELF-CHECK \xc2\xb7 TUNE: the sound blows up (peak +")))
        << Check::resultText (false);
    EXPECT_TRUE (Check::resultText (true).startsWith (
        utf8 ("\xe2\x9a\xa0 V\xc3\x89RIFICATION \xc2\xb7 TUNE : le son explose (cr\xc3\xaate +")))
        << Check::resultText (true);

    const auto record = Check::journalRecord (list, broken, juce::Time (2026, 0, 2, 3, 4, 5));
    const auto lines = juce::StringArray::fromLines (record);
    EXPECT_TRUE (record.endsWith ("el\n\n")) << "each record ends with an empty line";
    ASSERT_GE (lines.size(), 5);
    EXPECT_EQ (lines[0], utf8 ("2026-01-02 03:04:05  Tavine 1.1.2  \xc2\xb7  PROBL\xc3\x88ME"));
    EXPECT_TRUE (lines[1].startsWith (utf8 ("    Vizu : OK \xc2\xb7 cr\xc3\xaate "))) << lines[1];
    EXPECT_TRUE (lines[3].startsWith (utf8 ("    \xe2\x88\x92"
                                            "12 / +12 : PROBL\xc3\x88ME (valeurs folles) \xc2\xb7 cr\xc3\xaate ")));
    EXPECT_TRUE (lines[3].endsWith (utf8 (" % du temps r\xc3\xa9"
                                          "el")));
    EXPECT_EQ (lines[4], "");
}

TEST_F (SelfCheckTest, TheJournalKeepsTheNewestFirstAndCutsTheOld)
{
    const auto f = Check::journalFile();
    ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
    // 99,999 characters of text then a multi-byte one: kept whole at the limit
    auto old = juce::String::repeatedString ("a\r\n", 30000) + juce::String::repeatedString ("b", 9999) +
               utf8 ("\xc5\x93") + juce::String::repeatedString ("c", 50);
    ASSERT_TRUE (f.replaceWithText (old, false, false, nullptr));
    Check::writeJournal ("new\n\n");
    const auto text = f.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("new\n\na\na\n"));
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.endsWith (utf8 ("b\xc5\x93"))) << "cut to 100,000 characters, never inside one";
    EXPECT_EQ (text.length(), 5 + 60000 + 9999 + 1);
}

// Something else under a journal's name (a FIFO, a folder, a link to a device) is refused at once
// and left as it is: reading a FIFO with no writer would hold the check's thread until it is
// killed. The render journal is appended the same way.
TEST_F (SelfCheckTest, JournalsRefuseWhatIsNoRegularFileAtOnce)
{
    struct Writer
    {
        const char* name;
        juce::File file;
        std::function<void()> write;
    };
    const auto render = data.getChildFile ("exports").getChildFile ("journal_wav.txt");
    const Writer writers[] = {
        {"self-check journal", Check::journalFile(), [] { Check::writeJournal ("new\n\n"); }},
        {"render journal", render, [render] { LayerBounce::appendJournal (render, "render\r\n", true); }},
    };
    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.name);
        ASSERT_TRUE (trobe::test::makeFifo (w.file));
        EXPECT_TRUE (trobe::test::returnsWithoutBlocking (w.file, w.write));
        struct stat st
        {
        };
        EXPECT_TRUE (::lstat (w.file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISFIFO (st.st_mode));

        ASSERT_TRUE (w.file.deleteFile());
        ASSERT_TRUE (w.file.createDirectory().wasOk());
        w.write();
        EXPECT_TRUE (w.file.isDirectory());
        ASSERT_TRUE (w.file.deleteRecursively());

        ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (w.file, true));
        w.write();
        EXPECT_EQ (w.file.getLinkedTarget(), juce::File ("/dev/null"));
        ASSERT_TRUE (w.file.deleteFile());

        w.write();
        EXPECT_TRUE (w.file.loadFileAsString().startsWith ("new") || w.file.loadFileAsString().startsWith ("render"))
            << "a regular file is written as before";
    }
}

// The background run itself: started by its timer, served by the message thread, interrupted
// when the object goes; it never runs twice in a process.
TEST_F (SelfCheckTest, TheBackgroundRunIsInterruptedWhenTheLastHolderGoes)
{
    SavedResults saved;
    trobe::test::ScopedEnv off ("KAVRO_NO_SELFCHECK", nullptr);
    ASSERT_FALSE (Check::started.load()) << "no other test starts the check";
    using trobe::platform::WorkerThread;
    const int detachedBefore = WorkerThread::detachedCloses();
    const auto journalBefore = Check::journalFile().loadFileAsString();
    {
        auto check = std::make_shared<Check>();
        check->timerCallback();
        EXPECT_TRUE (Check::started.load());
        EXPECT_EQ (Check::state.load(), 1);
        // serve two instances, then let the object go mid-run
        for (int i = 0; i < 6000 && check->instancesBuilt() < 2; ++i)
        {
            check->handleAsyncUpdate();
            juce::Thread::sleep (10);
        }
        EXPECT_EQ (check->instancesBuilt(), 2);
    }
    EXPECT_EQ (Check::state.load(), 0) << "an interrupted run";
    if (WorkerThread::detachedCloses() == detachedBefore)
    {
        const auto journal = Check::journalFile().loadFileAsString();
        EXPECT_TRUE (journal.contains ("interrompue")) << journal;
    }
    else
    {
        // A run slower to answer than the close's wait (a sanitizer's build) ends on its own and
        // writes nothing more: the journal stays as it was.
        ASSERT_TRUE (WorkerThread::waitForStragglers (60000));
        EXPECT_EQ (Check::journalFile().loadFileAsString(), journalBefore);
    }

    auto again = std::make_shared<Check>();
    again->timerCallback();
    EXPECT_FALSE (again->isChecking()) << "never twice in a process";
}

// The check thread sits inside its journal's write on a stalled drive as the last holder goes: the
// close does not wait for the write, and when it returns the thread writes nothing more (the
// journal stays as it was, its temporary goes) and ends.
TEST_F (SelfCheckTest, AJournalStuckInAWriteNeitherHoldsTheCloseNorIsWrittenAfterIt)
{
    SavedResults saved;
    trobe::test::ScopedEnv on ("KAVRO_NO_SELFCHECK", nullptr);
    const bool wasStarted = Check::started.exchange (false); // once a process: this run is the test's
    const auto exports = Check::journalFile().getParentDirectory();
    ASSERT_TRUE (exports.createDirectory().wasOk());
    ASSERT_TRUE (Check::journalFile().replaceWithText ("old record"));
    trobe::test::StalledDrive drive;
    ASSERT_TRUE (drive.ok());
    auto check = std::make_shared<Check>();
    check->timerCallback();
    for (int i = 0; i < 120000 && !drive.holdsAWriter(); ++i)
    {
        check->handleAsyncUpdate(); // the message thread's side: builds the groups' instances
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_TRUE (drive.holdsAWriter());
    EXPECT_EQ (check->instancesBuilt(), (int)Check::groups().size());

    const auto closing = trobe::test::closeWhileStalled (drive, [&] { check.reset(); });
    EXPECT_TRUE (closing.writerStillBlocked) << "the close returned only once the write did (" << closing.ms << " ms)";
    EXPECT_EQ (trobe::platform::WorkerThread::stragglers(), 1);

    drive.release();
    ASSERT_TRUE (trobe::platform::WorkerThread::waitForStragglers (60000));
    EXPECT_EQ (Check::journalFile().loadFileAsString(), "old record");
    int temporaries = 0;
    for (const auto& e : juce::RangedDirectoryIterator (exports, false, "*", juce::File::findFiles))
        temporaries += trobe::platform::LockedTempFile::isTemporaryName (e.getFile().getFileName()) ? 1 : 0;
    EXPECT_EQ (temporaries, 0);
    Check::started = wasStarted;
}
} // namespace tavine_self_check_test
