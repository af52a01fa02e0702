#include "vocal/processor/voix_processor.h"
#include "vocal/render/layer_bounce.h"

#include "platform/worker_thread.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stalled_drive.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace layer_bounce_test
{
namespace
{
constexpr double kFs = 48000.0;
constexpr std::int64_t kTakeStart = 96000; // 2 s into the song

bool waitFor (const std::function<bool()>& done, LayerBounce* bounce = nullptr, int steps = 6000)
{
    for (int i = 0; i < steps && ! done(); ++i)
    {
        if (bounce != nullptr)
            bounce->serviceMessageThread(); // this test thread is the message thread
        juce::Thread::sleep (10);
    }
    return done();
}

void setPlain (VoixProcessor& p, const char* id, float v)
{
    auto* param = p.tree()->getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

// A playing instance with a rendered take; the learned EQ is off so a render needs no warm-up.
struct Owner
{
    explicit Owner (std::vector<float> voice, std::function<void (VoixProcessor&)> setUp = {},
                    std::int64_t takeStart = kTakeStart)
    {
        p->setRateAndBufferSizeDetails (kFs, 512);
        p->prepareToPlay (kFs, 512);
        setPlain (*p, "eq_on", 0.0f);
        if (setUp)
            setUp (*p);
        auto& t = *p->takeTuner();
        EXPECT_TRUE (t.buildTake (std::move (voice), takeStart));
        EXPECT_TRUE (waitFor ([&] { return idle(); })) << "the take renders";
    }

    bool idle() const
    {
        const auto& t = *p->takeTuner();
        return t.status.load() == 4 && t.renderReady.load() && t.publishedRender() != nullptr
               && t.choirProgress.load() < 0.0f && t.sceneProgress.load() < 0.0f && ! t.fullRenderRequest.load()
               && ! t.edits.fullRenderRequest.load() && ! t.edits.liveFxRequest.load();
    }

    LayerBounce& bounce() { return *p->layerBounce(); }
    // Names begin with the track's name ("Tavine 1" for a first instance the host did not name).
    juce::String prefix() const { return LayerBounce::namePrefix (VoixProcessor::textBeforeDot (p->linkName())); }
    std::unique_ptr<VoixProcessor> p = std::make_unique<VoixProcessor>();
};

struct Stereo
{
    std::vector<float> l, r;
};

Stereo readWav (const juce::File& f, double* rate = nullptr, int* bits = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
    Stereo s;
    if (reader == nullptr)
        return s;
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    juce::AudioBuffer<float> buf (2, (int) reader->lengthInSamples);
    reader->read (&buf, 0, buf.getNumSamples(), 0, true, true);
    s.l.assign (buf.getReadPointer (0), buf.getReadPointer (0) + buf.getNumSamples());
    s.r.assign (buf.getReadPointer (1), buf.getReadPointer (1) + buf.getNumSamples());
    return s;
}

// The same job's instance rendered in one pass at the song position, from one second before
// the take (where a render starts): what the file should hold.
Stereo renderOnePass (LayerBounce& bounce, const LayerBounce::Job& job, std::int64_t frames)
{
    auto p = bounce.makeOfflineInstance (job);
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    EXPECT_TRUE (bounce.processor().takeTuner()->currentTake (take, start));
    BounceHead head;
    head.sampleRate = job.sampleRate;
    head.tempo = job.tempo;
    head.beatsPerBar = job.beatsPerBar;
    p->setPlayHead (&head);
    const int latency = std::max (0, p->getLatencySamples());
    const auto begin = std::max<std::int64_t> (0, start - (std::int64_t) job.sampleRate);
    Stereo out { std::vector<float> ((size_t) begin), std::vector<float> ((size_t) begin) };
    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    for (std::int64_t e = begin; e < frames + latency; e += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            const auto t = e + i - start;
            const float v = t >= 0 && t < (std::int64_t) take->samples.size() ? take->samples[(size_t) t] : 0.0f;
            buf.setSample (0, i, v);
            buf.setSample (1, i, v);
        }
        head.position = e;
        p->processBlock (buf, midi);
        for (int i = 0; i < 512; ++i)
            if (e + i >= begin + latency)
            {
                out.l.push_back (buf.getSample (0, i));
                out.r.push_back (buf.getSample (1, i));
            }
    }
    out.l.resize ((size_t) frames);
    out.r.resize ((size_t) frames);
    p->setPlayHead (nullptr);
    return out;
}

// Residual of a against b in dB below b, over [from, to).
double residualDb (const Stereo& a, const Stereo& b, std::int64_t from, std::int64_t to)
{
    double diff = 0.0, ref = 0.0;
    to = std::min<std::int64_t> (to, (std::int64_t) std::min (a.l.size(), b.l.size()));
    for (auto i = from; i < to; ++i)
        for (int c = 0; c < 2; ++c)
        {
            const double x = c == 0 ? a.l[(size_t) i] : a.r[(size_t) i];
            const double y = c == 0 ? b.l[(size_t) i] : b.r[(size_t) i];
            diff += (x - y) * (x - y);
            ref += y * y;
        }
    return 10.0 * std::log10 ((diff + 1e-30) / (ref + 1e-30));
}

juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern)
{
    return folder.findChildFiles (juce::File::findFiles, true, pattern);
}

class LayerBounceTest : public trobe::test::TempDataDir
{
};
} // namespace

// The request rules: what queues, what jumps ahead, what a queued key reports.
TEST_F (LayerBounceTest, RequestsQueueOnceAndUrgentOnesJumpAhead)
{
    VoixProcessor owner; // no take: the first job waits for the tuner, then for instances
    auto& b = *owner.layerBounce();
    EXPECT_EQ (b.progressOf (1), -1.0f);
    b.request (999, true);
    EXPECT_FALSE (b.isBusy()) << "an invalid key does nothing";

    b.request (1, true);
    ASSERT_TRUE (waitFor ([&] { return b.isBusy(); }));
    EXPECT_GE (b.progressOf (1), 0.0f);
    b.request (2, false);
    b.request (3, false);
    b.request (4, true);
    EXPECT_EQ (b.progressOf (2), 0.0f);
    EXPECT_EQ (b.progressOf (4), 0.0f);
    EXPECT_EQ (b.progressOf (5), -1.0f);
    EXPECT_EQ (b.stateOf (2), 0);
    EXPECT_TRUE (b.messageOf (2).isEmpty());
    EXPECT_TRUE (b.filesOf (2).isEmpty());
    // a first request of a key writes no redo line
    EXPECT_FALSE (LayerBounce::wavJournal().existsAsFile());
}

// Through a take: the lead's file lines up with the song and nulls against a one-pass render;
// the redo rules and the journal follow.
TEST_F (LayerBounceTest, ALayerFileMatchesTheLayerRenderedInOnePass)
{
    Owner o (trobe::testsig::sungPhrase (kFs).audio);
    auto& b = o.bounce();
    const int key = 0;
    b.request (key, true);
    ASSERT_TRUE (waitFor ([&] { return b.stateOf (key) >= 1 || b.messageOf (key).isNotEmpty(); }, &b));
    ASSERT_EQ (b.messageOf (key), "");
    const auto files = b.filesOf (key);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].getFileName().startsWith (o.prefix() + "Lead_")) << files[0].getFileName();
    EXPECT_EQ (files[0].getParentDirectory(), LayerBounce::exportsFolder());
    EXPECT_FALSE (b.isBusy());
    EXPECT_EQ (b.progressOf (key), 1.0f) << "a finished job shows 100 %";

    double rate = 0.0;
    int bits = 0;
    const auto file = readWav (files[0], &rate, &bits);
    EXPECT_EQ (rate, kFs);
    EXPECT_EQ (bits, 24);
    ASSERT_GT (file.l.size(), (size_t) (kTakeStart + 48000));
    // nothing before begin (one second before the take)
    for (std::int64_t i = 0; i < kTakeStart - (std::int64_t) kFs; ++i)
        ASSERT_EQ (file.l[(size_t) i], 0.0f) << i;

    const auto ref = renderOnePass (b, b.makeJob (key), (std::int64_t) file.l.size());
    const double residual = residualDb (file, ref, 0, (std::int64_t) file.l.size());
    EXPECT_LT (residual, -60.0);
    RecordProperty ("residual_db", juce::String (residual, 1).toStdString());

    // Current files: asking again changes nothing.
    b.request (key, false);
    EXPECT_FALSE (b.isBusy());
    EXPECT_EQ (b.progressOf (key), 1.0f);

    const auto journal = LayerBounce::wavJournal().loadFileAsString();
    EXPECT_TRUE (journal.contains ("  Lead  morceau ")) << journal;
    EXPECT_TRUE (journal.contains ("(reprise)")) << "the instance took the owner's render over";
    EXPECT_TRUE (journal.endsWith ("\r\n"));

    // An edit makes the result stale: the redo line names the setting; the old files stay
    // offered through lastFilesOf until the new generation is there.
    setPlain (*o.p, "sortie", -3.0f);
    EXPECT_TRUE (b.filesOf (key).isEmpty());
    EXPECT_EQ (b.progressOf (key), -1.0f) << "stale files read as idle, so a hover asks again";
    EXPECT_EQ (b.lastFilesOf (key), files);
    b.request (key, false);
    EXPECT_TRUE (LayerBounce::wavJournal().loadFileAsString().contains (
        juce::String (juce::CharPointer_UTF8 ("Lead  refait : r\xc3\xa9glage (survol)"))));
    ASSERT_TRUE (waitFor ([&] { return b.stateOf (key) >= 2; }, &b));
    EXPECT_FALSE (files[0].exists()) << "the replaced file is deleted";
    const auto second = b.filesOf (key);
    ASSERT_EQ (second.size(), 1);

    // Dragged-out files survive the owner; others do not.
    b.keepFiles (key);
    b.request (-1, true);
    ASSERT_TRUE (waitFor ([&] { return b.stateOf (-1) >= 1; }, &b));
    const auto mix = b.filesOf (-1);
    ASSERT_EQ (mix.size(), 1);
    EXPECT_TRUE (mix[0].getFileName().startsWith (o.prefix() + "Mix_"));
    EXPECT_EQ (b.progressOf (-1), 1.0f);
    EXPECT_EQ (b.progressOf (key), -1.0f) << "only the last finished job keeps its 100 %";
    o.p.reset();
    EXPECT_TRUE (second[0].existsAsFile());
    EXPECT_FALSE (mix[0].exists());
}

// Dry take and a group: the dry copy is the take at its song position; a group gives a folder
// with one file per layer that sounds, and its mixed file is their sum.
TEST_F (LayerBounceTest, DryTakeAndGroupFolders)
{
    Owner o (trobe::testsig::sungPhrase (kFs).audio,
             [] (VoixProcessor& p)
             {
                 setPlain (p, "rev_on", 1.0f);
                 setPlain (p, "rev_mix", 0.4f);
             });
    auto& b = o.bounce();
    b.request (LayerBounce::dryKey, true);
    ASSERT_TRUE (waitFor ([&] { return b.stateOf (LayerBounce::dryKey) >= 1; }, &b));
    EXPECT_EQ (b.progressOf (LayerBounce::dryKey), 1.0f);
    const auto dry = readWav (b.filesOf (LayerBounce::dryKey)[0]);
    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    ASSERT_TRUE (o.p->takeTuner()->currentTake (take, start));
    ASSERT_EQ (dry.l.size(), (size_t) (start + (std::int64_t) take->samples.size()));
    for (std::int64_t i = 0; i < start; i += 997)
        ASSERT_EQ (dry.l[(size_t) i], 0.0f);
    for (size_t i = 0; i < take->samples.size(); i += 13)
    {
        ASSERT_NEAR (dry.l[(size_t) start + i], take->samples[i], 1.0f / 8388608.0f);
        ASSERT_EQ (dry.l[(size_t) start + i], dry.r[(size_t) start + i]);
    }

    const int group = 7; // reverbs
    b.request (group, true);
    ASSERT_TRUE (waitFor ([&] { return b.stateOf (group) >= 1 || b.messageOf (group).isNotEmpty(); }, &b));
    ASSERT_EQ (b.messageOf (group), "");
    const auto parts = b.filesOf (group);
    ASSERT_GE (parts.size(), 1);
    const auto folder = parts[0].getParentDirectory();
    EXPECT_EQ (folder.getParentDirectory(), LayerBounce::exportsFolder());
    EXPECT_TRUE (folder.getFileName().startsWith (o.prefix() + "Reverb_")) << folder.getFileName();
    EXPECT_TRUE (filesIn (folder, "*.part").isEmpty());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), parts.size())
        << "no hidden part file is left either";
    EXPECT_EQ (filesIn (folder, "*.wav").size(), parts.size()) << "silent layers leave no file";

    const int mixed = LayerBounce::jobKey (group, 1, 0, false);
    b.request (mixed, true);
    ASSERT_TRUE (waitFor ([&] { return b.stateOf (mixed) >= 1; }, &b));
    const auto sum = readWav (b.filesOf (mixed)[0]);
    Stereo added { std::vector<float> (sum.l.size()), std::vector<float> (sum.l.size()) };
    for (const auto& f : parts)
    {
        const auto s = readWav (f);
        ASSERT_EQ (s.l.size(), sum.l.size());
        for (size_t i = 0; i < s.l.size(); ++i)
        {
            added.l[i] += s.l[i];
            added.r[i] += s.r[i];
        }
    }
    EXPECT_LT (residualDb (added, sum, 0, (std::int64_t) sum.l.size()), -60.0);
}

// The Stems folder of a bounce sums to its Mix file, with the default character's reverbs (a
// hall layer at 2 % beside a louder one), whether the take starts into the song or the voice sings
// from the song's first sample.
TEST_F (LayerBounceTest, StemsSumToTheMixFile)
{
    auto fromFirstSample = trobe::testsig::sungPhrase (kFs).audio;
    const auto first =
        std::find_if (fromFirstSample.begin(), fromFirstSample.end(), [] (float x) { return std::abs (x) > 1.0e-4f; });
    fromFirstSample.erase (fromFirstSample.begin(), first);
    struct Case
    {
        const char* name;
        std::vector<float> voice;
        std::int64_t start;
    };
    const Case cases[] = {
        {"two seconds into the song", trobe::testsig::sungPhrase (kFs).audio, kTakeStart},
        {"singing from the first sample", fromFirstSample, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Owner o (c.voice, {}, c.start);
        auto& b = o.bounce();
        const int mixKey = -1, stemsKey = 11;
        for (const int key : {mixKey, stemsKey})
        {
            b.request (key, true);
            ASSERT_TRUE (waitFor ([&] { return b.stateOf (key) >= 1 || b.messageOf (key).isNotEmpty(); }, &b));
            ASSERT_EQ (b.messageOf (key), "");
        }
        const auto mix = readWav (b.filesOf (mixKey)[0]);
        const auto stems = b.filesOf (stemsKey);
        ASSERT_GE (stems.size(), 2);
        Stereo added{std::vector<float> (mix.l.size()), std::vector<float> (mix.l.size())};
        for (const auto& f : stems)
        {
            const auto s = readWav (f);
            ASSERT_EQ (s.l.size(), mix.l.size()) << f.getFileName();
            for (size_t i = 0; i < s.l.size(); ++i)
            {
                added.l[i] += s.l[i];
                added.r[i] += s.r[i];
            }
        }
        EXPECT_LT (residualDb (added, mix, 0, (std::int64_t)mix.l.size()), -60.0);
        const auto sung =
            std::find_if (mix.l.begin(), mix.l.end(), [] (float x) { return std::abs (x) > 1.0e-4f; }) - mix.l.begin();
        EXPECT_LT (residualDb (added, mix, sung, sung + (std::int64_t)kFs), -60.0) << "the voice's first second too";
    }
}

// Failures: no take, an exports path that cannot be a folder, and a cancel mid-way leave no
// file under a final name and say why.
TEST_F (LayerBounceTest, FailuresLeaveNoHalfFile)
{
    {
        VoixProcessor none;
        auto& b = *none.layerBounce();
        b.request (LayerBounce::dryKey, true);
        ASSERT_TRUE (waitFor ([&] { return b.messageOf (LayerBounce::dryKey).isNotEmpty(); }, &b));
        EXPECT_EQ (b.messageOf (LayerBounce::dryKey), "notake");
        EXPECT_EQ (b.stateOf (LayerBounce::dryKey), 0);
    }

    Owner o (trobe::testsig::sungPhrase (kFs).audio);
    auto& b = o.bounce();
    const auto exports = LayerBounce::exportsFolder();
    ASSERT_TRUE (exports.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (exports.replaceWithText ("not a folder"));
    b.request (1, true);
    ASSERT_TRUE (waitFor ([&] { return b.messageOf (1).isNotEmpty(); }, &b));
    EXPECT_EQ (b.messageOf (1), "write");
    b.request (1, false);
    EXPECT_FALSE (b.isBusy()) << "a hover does not retry a failed key";
    ASSERT_TRUE (exports.deleteFile());

    // Cancel: the owner goes while the mix renders.
    b.request (-1, true);
    ASSERT_TRUE (waitFor ([&] { return b.progressOf (-1) > 0.3f; }, &b));
    o.p.reset();
    EXPECT_TRUE (filesIn (exports, "*.wav").isEmpty());
    EXPECT_TRUE (filesIn (exports, "*.part").isEmpty());
}

// A long take cut into two segments that render on two instances at once: the file, join
// included, nulls against the same job rendered as one segment.
TEST_F (LayerBounceTest, SegmentJoinsNullAgainstOneSegment)
{
    trobe::testsig::VoiceOptions v;
    v.sampleRate = kFs;
    for (double base = 0.0; base + 5.2 <= 36.0; base += 5.2)
        for (auto n : trobe::testsig::defaultPhrase())
        {
            n.startSec += base;
            v.notes.push_back (n);
        }
    v.tailSec = 0.1;
    // Modulated effects run free from an instance's own start, not from the song position, so
    // a segment that begins later hears them in another phase: they are off here, and the test
    // measures everything else.
    Owner o (trobe::testsig::sungVoice (v).audio,
             [] (VoixProcessor& p)
             {
                 for (const auto* id : { "dbl_on", "mod_on", "trem_on", "fx_on", "rev_on", "dly_on", "space_on",
                                         "choir_on", "high_on", "low_on", "vb_on" })
                     setPlain (p, id, 0.0f);
             });
    auto& b = o.bounce();
    const auto job = b.makeJob (0);

    const auto renderWith = [&] (int count, const juce::String& name)
    {
        std::vector<std::unique_ptr<VoixProcessor>> instances;
        for (int i = 0; i < count; ++i)
            instances.push_back (b.makeOfflineInstance (job));
        const auto out = LayerBounce::exportsFolder().getChildFile (name);
        const auto outcome = b.render (instances, job, out);
        EXPECT_TRUE (outcome.ok) << outcome.error;
        return readWav (out);
    };
    const auto two = renderWith (2, "two.wav");
    const auto one = renderWith (1, "one.wav");
    // The last segment stops on a second of silence past the take, counted on its own block grid:
    // the lengths may differ by a little of that silence.
    ASSERT_NEAR ((double) two.l.size(), (double) one.l.size(), 0.5 * kFs);
    const auto& longer = two.l.size() > one.l.size() ? two : one;
    for (size_t i = std::min (two.l.size(), one.l.size()); i < longer.l.size(); ++i)
        ASSERT_LT (std::abs (longer.l[i]), 0.0001f) << i;

    std::shared_ptr<const trobe::TakeTuner::Take> take;
    std::int64_t start = 0;
    ASSERT_TRUE (o.p->takeTuner()->currentTake (take, start));
    const auto bounds = LayerBounce::segmentBounds (take->samples.data(), (std::int64_t) take->samples.size(), start,
                                                    start - (std::int64_t) kFs, kFs,
                                                    o.p->takeTuner()->leadLevelDb.load(), 2);
    ASSERT_EQ (bounds.size(), 2u) << "the take is long enough for two segments";
    const auto join = bounds[1];
    const double around = residualDb (two, one, join - 24000, join + 24000);
    const double whole = residualDb (two, one, 0, (std::int64_t) std::min (one.l.size(), two.l.size()));
    const double body = residualDb (two, one, join + 24000, (std::int64_t) std::min (one.l.size(), two.l.size()));
    RecordProperty ("join_residual_db", juce::String (around, 1).toStdString());
    RecordProperty ("whole_residual_db", juce::String (whole, 1).toStdString());
    RecordProperty ("body_residual_db", juce::String (body, 1).toStdString());
    EXPECT_LT (around, -60.0) << "the crossfaded join";
    // The later segment's instance learns its slow level stages (input and output gain riding)
    // from 12 s of pre-roll only, not from the song's start: hundredths of a dB apart, which
    // limits the null of its body to about 55 dB.
    EXPECT_LT (body, -50.0);
    EXPECT_LT (whole, -50.0);
    EXPECT_TRUE (LayerBounce::wavJournal().loadFileAsString().contains (" s en 2 morceau(x)"));
}

// The bounce thread sits inside a part file's write on a stalled drive as its owner closes (the
// dry take's copy, the mix's render with its offline instances in hand): the close does not wait
// for the write, and when it returns the render writes nothing more, leaves no part file and
// lets its instances go.
TEST_F (LayerBounceTest, ARenderBlockedInAWriteNeitherHoldsTheCloseNorWritesAfterIt)
{
    struct Case
    {
        const char* name;
        int key;
    };
    const Case cases[] = { { "the dry take", LayerBounce::dryKey }, { "the mix", -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Owner o (trobe::testsig::sungPhrase (kFs).audio);
        trobe::test::StalledDrive drive;
        ASSERT_TRUE (drive.ok());
        auto& b = o.bounce();
        b.request (c.key, true);
        ASSERT_TRUE (waitFor ([&] { return drive.holdsAWriter(); }, &b));

        const auto closing = trobe::test::closeWhileStalled (drive, [&] { o.p.reset(); });
        EXPECT_TRUE (closing.writerStillBlocked) << "the close returned only once the write did (" << closing.ms << " ms)";
        EXPECT_EQ (trobe::platform::WorkerThread::stragglers(), 1);

        drive.release();
        ASSERT_TRUE (trobe::platform::WorkerThread::waitForStragglers (60000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // the instances it handed back
        const auto exports = LayerBounce::exportsFolder();
        int left = 0;
        for (const auto& e : juce::RangedDirectoryIterator (exports, true, "*", juce::File::findFiles))
            left += e.getFile().getFileName().startsWith ("journal_") ? 0 : 1;
        EXPECT_EQ (left, 0) << "no output, no part file";
    }
}
} // namespace layer_bounce_test
