#include "foundation/build_speed.h"
#include "key/key_processor.h"
#include "platform/env.h"
#include "tests/foundation/link_test_blocks.h"
#include "tests/support/hand_play_head.h"
#include "tests/vocal/processor/mixing/mix_songs.h"
#include "tests/vocal/processor/voix_test_rig.h"
#include "vocal/engine/level_measures.h"
#include "vocal/mixauto/mix_records.h"
#include "vocal/render/layer_bounce.h"
#include "vocal/ui/panel/role_menu.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

namespace mix_in_mix_test
{
namespace
{
using trobe::test::mixsongs::kBlock;
using trobe::test::mixsongs::kRate;
using trobe::test::mixsongs::SungPart;
using trobe::test::mixsongs::UserSong;
using trobe::test::mixsongs::userSongs;

// One track of a song: its take (the same audio is the track's input), processed with the
// instance's own transport.
struct TakeSinger
{
    trobe::test::HandPlayHead head;
    std::unique_ptr<VoixProcessor> p = std::make_unique<VoixProcessor>();
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    std::vector<float> audio;
    std::vector<float> singing; // the take without its floor: where the voice sings, for the levels
    std::vector<std::uint8_t> noteSteps; // per 10 ms step: inside a sung note, its soft end included
    const std::vector<float>* sidechain = nullptr; // the beat on the sidechain bus, when routed
    // Per 10 ms step of the last play: output power and the singing's power.
    std::vector<double> outSteps, inSteps;
    std::vector<float> outLeft; // the last play's left output, for the summed voices

    // `settings`, when given, sets the instance up before its take is built.
    TakeSinger (const SungPart& v, double seconds, double bpm = 120.0, const std::vector<float>* beat = nullptr,
                const std::function<void (VoixProcessor&)>& settings = {})
        : singing (trobe::test::mixsongs::partSinging (v, seconds)), sidechain (beat)
    {
        noteSteps.assign ((size_t) (seconds * 100.0) + 1, 0);
        for (const auto& note : trobe::test::mixsongs::partNotes (v, seconds).notes)
            for (auto k = (size_t) (note.startSec * 100.0); k < (size_t) ((note.startSec + note.lengthSec) * 100.0); ++k)
                if (k < noteSteps.size())
                    noteSteps[k] = 1;
        audio = singing;
        const auto floor = trobe::test::mixsongs::partFloor (v, seconds);
        for (size_t i = 0; i < audio.size() && i < floor.size(); ++i)
            audio[i] += floor[i];
        head.bpm = bpm;
        head.fs = kRate;
        trobe::ui::roles::setRole (*p, v.role); // as the role menu sets it: with the role's defaults
        p->setPlayHead (&head);
        if (sidechain != nullptr)
        {
            p->getBus (true, 1)->enable (true);
            buffer.setSize (4, kBlock);
        }
        p->setRateAndBufferSizeDetails (kRate, kBlock);
        p->prepareToPlay (kRate, kBlock);
        p->setLinkName (juce::String (v.name) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 Tavine")));
        if (settings)
            settings (*p);
        EXPECT_TRUE (p->takeTuner()->buildTake (audio, 0));
    }
    ~TakeSinger() { p->setPlayHead (nullptr); }

    // What the message thread's timers do every second: keep the link slot, find the partners.
    void timers()
    {
        p->keepLinkSlot();
        p->resolveMixPartners();
    }

    bool takeReady() const
    {
        const auto& t = *p->takeTuner();
        return t.status.load() == 4 && t.renderReady.load() && t.publishedRender() != nullptr
               && t.choirProgress.load() < 0.0f && t.sceneProgress.load() < 0.0f && ! t.fullRenderRequest.load();
    }

    void block()
    {
        const auto t = head.sample;
        for (int i = 0; i < kBlock; ++i)
        {
            const auto k = (size_t) (t + i);
            const float x = k < audio.size() ? audio[k] : 0.0f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
            if (sidechain != nullptr)
            {
                const float b = k < sidechain->size() ? (*sidechain)[k] : 0.0f;
                buffer.setSample (2, i, b);
                buffer.setSample (3, i, b);
            }
        }
        p->processBlock (buffer, midi);
        // A block is one 10 ms step.
        double o = 0.0, d = 0.0;
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = buffer.getSample (0, i), y = buffer.getSample (1, i);
            const auto k = (size_t) (t + i);
            const float in = k < singing.size() ? singing[k] : 0.0f;
            o += 0.5 * ((double) x * x + (double) y * y);
            d += (double) in * in;
            outLeft.push_back (x);
        }
        outSteps.push_back (o / kBlock);
        inSteps.push_back (d / kBlock);
        head.sample += kBlock;
    }

    // Mean output level (dB) over the sung 10 ms steps after `skip` seconds, as the listening
    // capture measures it. Sung: the singing within 30 dB of its loudest step, whatever its
    // level; never the floor alone.
    double levelDb (double skip) const
    {
        const double loudest = inSteps.empty() ? 0.0 : *std::max_element (inSteps.begin(), inSteps.end());
        double sum = 0.0;
        int n = 0;
        for (size_t i = (size_t) (skip * 100.0); i < outSteps.size(); ++i)
            if (inSteps[i] > 0.001 * loudest && inSteps[i] > 0.0)
            {
                sum += outSteps[i];
                ++n;
            }
        return n > 0 ? 10.0 * std::log10 (sum / n + 1e-12) : -120.0;
    }

    // Mean output level (dB) over the 10 ms steps inside the voice's notes after `skip` seconds:
    // what a listener hears of the voice, its notes' soft ends included.
    double notesLevelDb (double skip) const
    {
        double sum = 0.0;
        int n = 0;
        for (size_t i = (size_t) (skip * 100.0); i < outSteps.size() && i < noteSteps.size(); ++i)
            if (noteSteps[i] != 0)
            {
                sum += outSteps[i];
                ++n;
            }
        return n > 0 ? 10.0 * std::log10 (sum / n + 1e-12) : -120.0;
    }

    // Where the voice truly sings, 100 ms frame by frame: its singing alone, within 30 dB of its
    // loud frames.
    trobe::mixmap::ActivityMask truthMask() const
    {
        return trobe::mixmap::activityMask (singing.data(), (std::int64_t) singing.size(), 0, kRate);
    }
};

bool waitFor (const std::function<bool()>& done, double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

// How a song's takes are taken: their level against a normal recording (none: the song's own)
// and what lies under their singing.
struct TakenAs
{
    const char* name;
    std::optional<float> takeDb;
    UserSong::Floor floor;
};

class MixAutoInTheMix : public trobe::linktest::LinkTest
{
protected:
    // The same singing taken as each of `cases` gives the plan it gives with a user's defaults.
    void expectTheSamePlanTakenAs (const std::vector<TakenAs>& cases);
    // The same song set five times (twice in the sanitizers' builds) decides the same mix.
    void expectTheSameMixEveryRun (bool sidechain);
    // The host plays the song on while MIX AUTO listens, rather than standing stopped.
    bool hostPlaysThroughTheRun = false;

    // SET EVERYTHING on a song as a user has it (below); `check` sees the singers after it.
    // `before`, when given, sees the singers as their instances are set up, before the run.
    void setEverything (const UserSong& song,
                        const std::function<void (std::vector<std::unique_ptr<TakeSinger>>&)>& check,
                        const std::function<void (std::vector<std::unique_ptr<TakeSinger>>&)>& before = {});

    // What every instance's message-thread timer does in a host, every half second of wall
    // clock while this thread plays, waits or bounces (the tests run no message loop): a link
    // slot left for longer than the link's liveness window is dropped, and a render or a bounce
    // would then hear a project without it. Set by setEverything for its song.
    std::function<void()> hostTimers;
    double hostTimersRan = 0.0;
    void runHostTimers()
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (hostTimers && now - hostTimersRan >= 500.0)
        {
            hostTimersRan = now;
            hostTimers();
        }
    }

    void keepKeyAlive()
    {
        const auto now = trobe::link::nowMs();
        std::atomic_ref<std::int64_t> (lb->slots[20].heartbeat).store (now);
        std::atomic_ref<std::int64_t> (pb->slots[20].heartbeat).store (now);
    }

    // What each instance's message thread does while MIX AUTO listens (its timers, its poll of
    // the run): true while any of them still listens.
    static bool anyListening (std::vector<std::unique_ptr<TakeSinger>>& singers)
    {
        bool listening = false;
        for (auto& s : singers)
        {
            s->timers();
            s->p->mixAutoPoll();
            listening = listening || s->p->mixState().state.load() == 1;
        }
        return listening;
    }

    // Plays every singer together from the song's start, each with its message-thread timers.
    // `key`, when given, is the Kavro Key on the beat, called before the voices each block.
    void playTogether (std::vector<std::unique_ptr<TakeSinger>>& singers, double seconds,
                       const std::function<void (std::int64_t)>& key = {})
    {
        for (auto& s : singers)
        {
            s->head.sample = 0;
            s->outSteps.clear();
            s->inSteps.clear();
            s->outLeft.clear();
        }
        const int blocks = (int) (seconds * kRate / kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            if (key) key ((std::int64_t)b * kBlock);
            for (auto& s : singers)
            {
                if (b % 100 == 0)
                    s->timers();
                s->block();
            }
            if (!key) keepKeyAlive();
            runHostTimers();
        }
    }
};

juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// Four voices with takes, as the guide's SET EVERYTHING runs them; then the whole song plays
// with every instance live. Each voice, measured in the full mix as the listening pass measures
// a level, lands within 1.5 dB of where its plan puts it (its role target with the plan's own
// cuts and lifts), unless the output's range held it, which the report then says in both
// languages. A Lead in beat mode with nothing to hear: its report says its output comes from 0 dB.
TEST_F (MixAutoInTheMix, EachVoiceLandsWhereItsPlanPutsItInTheFullMix)
{
    struct Song
    {
        const char* name;
        bool key;         // a Kavro Key on the beat: the Lead's level follows the beat
        float linkAmount; // link_amt of the backing voices
        std::vector<SungPart> voices;
    };
    const Song songs[] = {
        { "the project with a Kavro Key", true, 0.6f,
          { { 0, "Lead", 57.0f, -21.0f, 2.0, 1.5, 0.0, {}, 0.4, 11 },
            { 1, "Backs", 64.0f, -27.0f, 2.0, 1.5, 0.0, {}, 0.4, 12 },
            { 4, "Choir", 60.0f, -23.0f, 4.0, 3.0, 1.0, {}, 3.0, 13 },
            { 2, "Adlib", 67.0f, -31.5f, 2.0, 0.8, 1.2, {}, 0.15, 14 } } },
        { "every voice on its role target, full room for the lead", false, 1.0f,
          { { 0, "Lead", 55.0f, -23.0f, 3.0, 2.5, 0.0, {}, 0.4, 21 },
            { 1, "Backs", 62.0f, -35.0f, 3.0, 2.5, 0.2, {}, 0.4, 22 },
            { 1, "Backs 2", 59.0f, -31.5f, 6.0, 4.0, 0.5, {}, 0.5, 23 },
            { 2, "Adlib", 69.0f, -27.0f, 3.0, 0.6, 2.45, {}, 0.15, 24 } } },
        { "quiet backing voices in and out of the lead's phrases", false, 0.8f,
          { { 0, "Lead", 60.0f, -19.5f, 4.0, 2.0, 0.0, {}, 0.4, 31 },
            { 4, "Choir", 55.0f, -41.0f, 4.0, 3.5, 0.5, {}, 3.5, 32 },
            { 3, "Pad", 48.0f, -35.0f, 8.0, 7.5, 0.0, {}, 7.5, 33 },
            { 2, "Adlib", 72.0f, -35.0f, 2.0, 1.0, 1.0, {}, 0.15, 34 } } },
    };
    const double seconds = 12.0;
    for (const auto& song : songs)
    {
        SCOPED_TRACE (song.name);
        if (song.key)
        {
            plantKeySlot (20, 7777, "Beat", 4, 0.8f);
            plantProdOwner (20, 7777);
        }
        std::vector<std::unique_ptr<TakeSinger>> singers;
        for (const auto& v : song.voices)
            singers.push_back (std::make_unique<TakeSinger> (v, seconds));
        for (auto& s : singers)
        {
            if (! song.key || s->p->paramValue ("role") != 0.0f)
                s->p->setParam ("prod_place", 0.0f);
            if (s->p->paramValue ("role") != 0.0f)
                s->p->setParam ("link_amt", song.linkAmount);
        }
        ASSERT_TRUE (waitFor (
            [&]
            {
                for (auto& s : singers)
                    s->timers();
                return std::all_of (singers.begin(), singers.end(), [] (auto& s) { return s->takeReady(); });
            },
            300.0));

        VoixProcessor::mixAutoRunAll (false);
        ASSERT_TRUE (waitFor (
            [&]
            {
                keepKeyAlive();
                return ! anyListening (singers);
            },
            600.0));
        // The song once through lets the chain's own adaptive stages settle, as a listener
        // would hear it on the second play; that play is measured.
        playTogether (singers, seconds);
        playTogether (singers, seconds);

        for (auto& s : singers)
        {
            auto& p = *s->p;
            SCOPED_TRACE (p.linkName());
            const auto& m = p.mixState();
            ASSERT_EQ (m.state.load(), 2);
            const auto en = p.mixAutoReport (false, 1), fr = p.mixAutoReport (true, 1);
            if (m.modeWord == "prod")
            {
                EXPECT_TRUE (en.contains ("no take to listen to")) << en;
                continue;
            }
            ASSERT_TRUE (m.modeWord.isEmpty()) << "the offline pass heard the take: " << m.modeWord;
            // Where the plan puts the voice, and what the output's range kept from it.
            const float aim = p.mixTargetLevel() + m.appliedPlan.levelChange;
            const float held = p.paramValue ("sortie") - m.wantedOutput;
            const double level = s->levelDb (2.0);
            EXPECT_NEAR (level, aim + held, 1.5) << "aim " << aim << " dB, held " << held << " dB";
            if (m.outputHeld)
            {
                const bool floor = held > 0.0f;
                EXPECT_TRUE (en.contains (floor ? "Output at its floor -18.0 dB" : "Output at its ceiling +6.0 dB"))
                    << en;
                EXPECT_TRUE (fr.contains (floor ? utf8 ("Sortie \xc3\xa0 son plancher -18,0 dB")
                                                : utf8 ("Sortie \xc3\xa0 son plafond +6,0 dB")))
                    << fr;
            }
            else
                EXPECT_NEAR (level, aim, 1.5);
        }
        VoixProcessor::mixAutoPutBackAll();
        singers.clear();
        if (song.key)
        {
            trobe::link::releaseSlot (20, 7777);
            trobe::link::releaseProdSlot (20, 7777);
        }
    }
}

// A song set by SET EVERYTHING as a user has it: a live Kavro Key on the beat, "Sit on the
// beat" on everywhere (the default), the takes at their own level. The host sits stopped while
// the takes render and while MIX AUTO listens, as a user clicks it (or plays on through the run,
// hostPlaysThroughTheRun): the Kavro Key stays live by its timer alone. After the run the song
// plays twice; `check` sees the singers after the second play.
void MixAutoInTheMix::setEverything (const UserSong& song,
                                     const std::function<void (std::vector<std::unique_ptr<TakeSinger>>&)>& check,
                                     const std::function<void (std::vector<std::unique_ptr<TakeSinger>>&)>& before)
{
    const double seconds = song.seconds();
    const auto beat = song.beat (seconds);
    trobe::test::HandPlayHead keyHead;
    keyHead.bpm = song.bpm;
    keyHead.fs = kRate;
    auto key = std::make_unique<KeyProcessor>();
    key->setPlayConfigDetails (2, 2, kRate, kBlock);
    key->setPlayHead (&keyHead);
    key->prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> keyBuffer (2, kBlock);
    juce::MidiBuffer keyMidi;
    auto playKey = [&] (std::int64_t at)
    {
        keyHead.sample = at;
        for (int i = 0; i < kBlock; ++i)
        {
            const auto j = (size_t)(at + i);
            const float b = j < beat.size() ? beat[j] : 0.0f;
            keyBuffer.setSample (0, i, b);
            keyBuffer.setSample (1, i, b);
        }
        key->processBlock (keyBuffer, keyMidi);
        if ((at / kBlock) % 100 == 0) key->keepLinkSlot(); // its own timer's work in a host
    };
    // The Kavro Key has heard the song before the voices are set.
    for (std::int64_t at = 0; at < (std::int64_t)beat.size(); at += kBlock)
        playKey (at);

    std::vector<std::unique_ptr<TakeSinger>> singers;
    for (const auto& v : song.parts())
        singers.push_back (std::make_unique<TakeSinger> (v, seconds, song.bpm, song.sidechain ? &beat : nullptr));
    hostTimers = [&]
    {
        key->keepLinkSlot();
        for (auto& s : singers)
            s->p->keepLinkSlot();
    };
    struct StopTimers
    {
        std::function<void()>& timers;
        ~StopTimers() { timers = {}; }
    } stopTimers { hostTimers }; // before the instances go
    for (auto& s : singers)
        ASSERT_GT (s->p->paramValue ("prod_place"), 0.5f) << "Sit on the beat is on by default";
    if (before) before (singers);
    ASSERT_TRUE (waitFor (
        [&]
        {
            runHostTimers(); // the host sits stopped
            for (auto& s : singers)
                s->timers();
            return std::all_of (singers.begin(), singers.end(), [] (auto& s) { return s->takeReady(); });
        },
        300.0));
    // Every voice plays once with the song, so the key source and the beat are known.
    playTogether (singers, seconds, playKey);

    VoixProcessor::mixAutoRunAll (false);
    ASSERT_TRUE (waitFor (
        [&]
        {
            runHostTimers();
            if (hostPlaysThroughTheRun)
            {
                // About in time, the song over and over: as much of it as the pass takes.
                if (singers[0]->head.sample + kBlock > (std::int64_t) (seconds * kRate))
                    for (auto& s : singers)
                        s->head.sample = 0;
                playKey (singers[0]->head.sample);
                for (auto& s : singers)
                    s->block();
            }
            return ! anyListening (singers);
        },
        600.0));
    playTogether (singers, seconds, playKey);
    playTogether (singers, seconds, playKey);
    check (singers);
    VoixProcessor::mixAutoPutBackAll();
    singers.clear();
    key->setPlayHead (nullptr);
}

// Where a voice's plan puts it in the mix (its role target with the plan's cuts and lifts), and
// how far it is held from there: by where the listening pass heard it against its target (a
// limit, or the step its correction stopped short by), then by the output's range.
struct Landing
{
    float aimDb = 0.0f, heldDb = 0.0f;
};

Landing landingOf (VoixProcessor& p)
{
    const auto& m = p.mixState();
    const float passMiss = m.passLevel.reachDb - m.passLevel.targetDb;
    const float outputMiss = m.outputHeld ? p.paramValue ("sortie") - m.wantedOutput : 0.0f;
    return { p.mixTargetLevel() + m.appliedPlan.levelChange, passMiss + outputMiss };
}

double peakDbOf (const std::vector<float>& x)
{
    float peak = 0.0f;
    for (float v : x)
        peak = std::max (peak, std::abs (v));
    return 20.0 * std::log10 ((double) peak + 1e-12);
}

// The level a report names for where the voice reaches in the mix (dB), NaN where it names none.
double reportedReach (const juce::String& report, bool french)
{
    const auto key = french ? utf8 ("dans le mix la voix arrive \xc3\xa0 ") : juce::String ("in the mix the voice reaches ");
    const int at = report.indexOf (key);
    if (at < 0) return std::nan ("");
    return report.substring (at + key.length())
        .upToFirstOccurrenceOf (" dB", false, false)
        .replaceCharacter (',', '.')
        .getDoubleValue();
}

// The level a held voice's report names, in both languages, within 0.5 dB of where it lands.
void expectReportedWhereItLands (VoixProcessor& p, double level)
{
    for (const bool french : { false, true })
    {
        const auto report = p.mixAutoReport (french, 1);
        EXPECT_NEAR (reportedReach (report, french), level, 0.5) << report;
    }
}

// Each voice after SET EVERYTHING, on the song's second play: within 1.5 dB of its plan level in
// the full mix (the Lead included), unless a limit held it, which its report then says in both
// languages; the voices summed stay under full scale. `half` names the song's half in the figures.
void expectEachVoiceOnItsPlan (const UserSong& song, std::vector<std::unique_ptr<TakeSinger>>& singers,
                               const char* half, bool figures)
{
    double peak = 0.0;
    for (size_t i = 0; i < singers[0]->outLeft.size(); ++i)
    {
        double sum = 0.0;
        for (auto& s : singers)
            sum += s->outLeft[i];
        peak = std::max (peak, std::abs (sum));
    }
    EXPECT_LT (peak, 1.0) << "the voices together stay under full scale";
    if (figures)
        std::fprintf (stderr, "%s: summed voices peak %.1f dBFS\n", song.name().toRawUTF8(),
                      20.0 * std::log10 (peak + 1e-12));

    for (auto& s : singers)
    {
        auto& p = *s->p;
        SCOPED_TRACE (p.linkName());
        const auto& m = p.mixState();
        ASSERT_EQ (m.state.load(), 2);
        ASSERT_TRUE (m.modeWord.isEmpty()) << "its take was heard: " << m.modeWord;
        EXPECT_TRUE (p.hasKeySource()) << "the Kavro Key is its key source";
        const auto [aim, held] = landingOf (p);
        const double level = s->levelDb (2.0);
        if (figures)
            std::fprintf (stderr,
                          "  %s %-6s plan %6.1f  held %+5.1f  in the mix %6.1f  (%+.2f)"
                          "  pass alone %+.2f (limit %d, output %+.1f%s)  chain loss %.1f  pan %.1f  crowd trim %.1f (sends %.2f)"
                          "  background %.1f dB"
                          "  peak %.1f dBFS  pitch %.0f Hz  with the lead %.0f %%  gap %+.1f  crowd %+.1f  ensemble %+.1f"
                          "  mid %+.1f  reported %.1f\n",
                          half,
                          p.linkName().upToFirstOccurrenceOf (" ", false, false).toRawUTF8(), aim,
                          held, level, level - aim - held,
                          m.passLevel.reachDb - m.passLevel.targetDb, m.passLevel.limit, p.paramValue ("sortie"),
                          m.outputHeld ? " held" : "", m.appliedPlan.chainLoss, m.appliedPlan.panLoss,
                          m.appliedPlan.crowdLoss, m.passLevel.wetShare,
                          p.takeTuner()->backgroundDb.load(), peakDbOf (s->outLeft), m.portrait.voicePitch(),
                          100.0f * m.appliedPlan.leadOverlap, m.appliedPlan.gapLift, m.appliedPlan.crowdCut,
                          m.appliedPlan.ensembleCut, m.appliedPlan.midLift, reportedReach (p.mixAutoReport (false, 1), false));
        EXPECT_NEAR (level, aim + held, 1.5) << "plan " << aim << " dB";
        if (m.passLevel.limit != trobe::mixmap::PassLevel::none || m.outputHeld)
            expectReportedWhereItLands (p, level);
    }
}

// The songs a test of the whole mix runs: the tuning half's first by default. TROBE_MIX_SONGS=n
// runs n songs of each half, the held-out one included, and prints each voice against its plan.
struct AskedSong
{
    UserSong song;
    const char* half;
};

bool printsFigures() { return trobe::platform::envString ("TROBE_MIX_SONGS").isNotEmpty(); }

std::vector<AskedSong> askedSongs()
{
    const int perHalf = juce::jlimit (1, 4, trobe::platform::envString ("TROBE_MIX_SONGS").getIntValue());
    std::vector<AskedSong> asked;
    for (const bool heldOut : {false, true})
    {
        if (heldOut && !printsFigures()) break;
        const auto songs = userSongs (heldOut);
        for (int k = 0; k < perHalf; ++k)
            asked.push_back ({songs[(size_t)k], heldOut ? "held" : "tune"});
    }
    return asked;
}

// The same singing, taken as a user takes it, after the song with a user's defaults (its takes
// at their own level over the recording's floor): a floor or a quiet take is no singing, so each
// voice's plan is the plan of the user's defaults within 1 dB, and each voice lands on its plan;
// where a floor sits under the singing, the frames a take's activity mask marks as sung are those
// its singing holds, within 5 %.
void MixAutoInTheMix::expectTheSamePlanTakenAs (const std::vector<TakenAs>& cases)
{
    using Floor = UserSong::Floor;
    std::vector<TakenAs> all { { "a user's defaults", {}, Floor::recording } };
    all.insert (all.end(), cases.begin(), cases.end());
    for (const auto& [asked, half] : askedSongs())
    {
        std::vector<float> cleanAims;
        for (const auto& c : all)
        {
            auto song = asked;
            song.takeDb = c.takeDb.value_or (asked.takeDb);
            song.floor = c.floor;
            SCOPED_TRACE (juce::String (c.name) + ": " + song.name() + " (" + half + ")");
            setEverything (song,
                           [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
                           {
                               expectEachVoiceOnItsPlan (song, singers, half, printsFigures());
                               std::vector<float> aims;
                               for (auto& s : singers)
                               {
                                   SCOPED_TRACE (s->p->linkName());
                                   aims.push_back (landingOf (*s->p).aimDb);
                                   if (! cleanAims.empty())
                                       EXPECT_NEAR (aims.back(), cleanAims[aims.size() - 1], 1.0)
                                           << "the plan of the same singing with a user's defaults";
                                   if (c.floor == Floor::none)
                                       continue;
                                   const auto mask = s->p->mixActivityMask(), truth = s->truthMask();
                                   int wrong = 0;
                                   for (size_t f = 0; f < truth.size(); ++f)
                                       wrong += (f < mask.size() && mask[f] != 0) != (truth[f] != 0) ? 1 : 0;
                                   EXPECT_LE (wrong, 0.05 * (double) truth.size())
                                       << "frames the mask marks otherwise than the singing, of " << truth.size();
                                   if (printsFigures())
                                       std::fprintf (stderr, "  mask %s: %.1f %% of frames off the singing's\n",
                                                     s->p->linkName().toRawUTF8(), 100.0 * wrong / (double) truth.size());
                               }
                               if (cleanAims.empty())
                                   cleanAims = aims;
                           });
        }
    }
}

// Every part over hiss 18 dB under its singing (on every seeded song with TROBE_MIX_SONGS=4), the
// sparse Ad-libs (a run of half a bar in four) among them: the take's level is the level of its singing (the same measure
// over the singing alone), however little of the song it sings, with the render's floor reduction
// at the role's default, which takes the hiss out (its noise figure then sits under the hiss), and
// with the reduction off, where the hiss stays in the render under and between the phrases.
TEST_F (MixAutoInTheMix, ATakeOverHissIsMeasuredAtItsSinging)
{
    for (const auto& [asked, half] : askedSongs())
    {
        auto song = asked;
        song.floor = UserSong::Floor::hiss;
        for (const auto& part : song.parts())
            for (const bool reduced : { true, false })
            {
                if (! reduced && part.role != 2)
                    continue; // the sparse part is the one whose level the hiss can outweigh
                SCOPED_TRACE (song.name() + " " + part.name + " (" + half + ")"
                              + (reduced ? "" : ", floor reduction off"));
                TakeSinger s (part, song.seconds(), song.bpm, nullptr,
                              [&] (VoixProcessor& p)
                              {
                                  if (! reduced)
                                      p.setParam ("bg_level", 0.0f);
                              });
                ASSERT_TRUE (waitFor ([&] { s.timers(); return s.takeReady(); }, 300.0));
                const auto& t = *s.p->takeTuner();
                const float singing = trobe::clean::activeLevelDb (s.singing, kRate);
                const float hiss = trobe::test::mixsongs::partLevelDb (part) + part.floorDb;
                if (printsFigures())
                    std::fprintf (stderr, "  %s %s %-6s%s take %.1f singing %.1f (%+.2f)  noise %.1f background %.1f hiss %.1f dB\n",
                                  half, song.name().toRawUTF8(), part.name,
                                  reduced ? "" : " (no reduction)", t.takeLevelDb.load(), singing,
                                  t.takeLevelDb.load() - singing, t.takeNoiseDb.load(), t.backgroundDb.load(), hiss);
                EXPECT_NEAR (t.takeLevelDb.load(), singing, 1.0);
                EXPECT_NEAR (t.backgroundDb.load(), hiss, 1.0) << "the take's background is its hiss";
                if (reduced)
                    EXPECT_LT (t.takeNoiseDb.load(), hiss - 10.0f) << "the render took the hiss out";
            }
    }
}

// Hiss 18 dB under the singing, and takes 40 dB down over the recording's floor (20 dB under
// their singing), as home recordings often are.
TEST_F (MixAutoInTheMix, AFloorUnderTheSingingLeavesThePlanAsItWas)
{
    using Floor = UserSong::Floor;
    expectTheSamePlanTakenAs ({ { "hiss 18 dB under", {}, Floor::hiss },
                                { "40 dB down, the floor 20 dB under", -40.0f, Floor::recording } });
}

// Every voice over hiss 18 dB under its singing, the sparse Ad-libs among them: a voice is set on
// what a listener hears of it, so measured over its notes (their soft ends, which sit close over
// the hiss, included) it lands within 1.5 dB of its plan, as a voice without hiss does; and the
// frames its activity mask marks as sung are those its singing holds, within 5 %.
TEST_F (MixAutoInTheMix, AVoiceOverHissLandsOnItsPlanOverItsNotes)
{
    for (const auto& [asked, half] : askedSongs())
    {
        auto song = asked;
        song.floor = UserSong::Floor::hiss;
        SCOPED_TRACE (song.name() + " (" + half + ")");
        setEverything (song,
                       [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
                       {
                           for (auto& s : singers)
                           {
                               auto& p = *s->p;
                               SCOPED_TRACE (p.linkName());
                               ASSERT_EQ (p.mixState().state.load(), 2);
                               const auto [aim, held] = landingOf (p);
                               const double notes = s->notesLevelDb (2.0);
                               const auto mask = p.mixActivityMask(), truth = s->truthMask();
                               int wrong = 0;
                               for (size_t f = 0; f < truth.size(); ++f)
                                   wrong += (f < mask.size() && mask[f] != 0) != (truth[f] != 0) ? 1 : 0;
                               if (printsFigures())
                                   std::fprintf (stderr, "  %s %s %-6s plan %6.1f held %+5.1f over its notes %6.1f (%+.2f)"
                                                 "  sung steps %6.1f  mask %.1f %% off\n",
                                                 half, song.name().toRawUTF8(),
                                                 p.linkName().upToFirstOccurrenceOf (" ", false, false).toRawUTF8(), aim,
                                                 held, notes, notes - aim - held, s->levelDb (2.0),
                                                 100.0 * wrong / (double) truth.size());
                               EXPECT_NEAR (notes, aim + held, 1.5) << "over its notes";
                               EXPECT_LE (wrong, 0.05 * (double) truth.size())
                                   << "frames the mask marks otherwise than the singing, of " << truth.size();
                           }
                       });
    }
}

// Takes 30 dB down over the recording's floor, and 30 and 40 dB down with digital silence
// between the phrases, where the input's automatic gain stops at its limit: the stacked Choir
// and the sparse Ad-libs among them land on their plans as at a normal level.
TEST_F (MixAutoInTheMix, AQuietTakeLeavesThePlanAsItWas)
{
    using Floor = UserSong::Floor;
    expectTheSamePlanTakenAs ({ { "30 dB down, the floor 30 dB under", -30.0f, Floor::recording },
                                { "40 dB down, no floor", -40.0f, Floor::none },
                                { "30 dB down, no floor", -30.0f, Floor::none } });
}

// A voice whose plan wants its output under the output's floor (its FL fader at its top, +12
// dB, so its level there is 12 dB under its role's): the output's floor holds it, and its report
// names the level the voice reaches in the mix, within 0.5 dB of where it is measured.
TEST_F (MixAutoInTheMix, AVoiceHeldAtItsFloorIsReportedWhereItIs)
{
    for (const auto& [song, half] : askedSongs())
    {
        SCOPED_TRACE (song.name() + " (" + half + ")");
        setEverything (
            song,
            [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
            {
                expectEachVoiceOnItsPlan (song, singers, "floor", printsFigures());
                auto& p = *singers[1]->p;
                const auto& m = p.mixState();
                const auto [aim, held] = landingOf (p);
                EXPECT_GT (held, 0.0f) << "the floor holds the Backs over its plan";
                EXPECT_TRUE (m.passLevel.limit == trobe::mixmap::PassLevel::floor ||
                             (m.outputHeld && p.paramValue ("sortie") == -18.0f))
                    << "the output's floor held it, in the listening pass or in the plan";
                expectReportedWhereItLands (p, singers[1]->levelDb (2.0));
            },
            [] (std::vector<std::unique_ptr<TakeSinger>>& singers)
            {
                auto* fader = singers[1]->p->tree()->getParameter ("fl_fader");
                fader->setValueNotifyingHost (1.0f);
                ASSERT_EQ (singers[1]->p->paramValue ("fl_fader"), 12.0f) << "the fader's top";
            });
    }
}

// A voice that cannot be brought up to its plan (takes 40 dB down, where the input's automatic
// gain is at its limit, and the stacked Choir's FL fader 6 dB down, so its level there is 6 dB
// over its role's; a held note's peaks leave it room): the output's ceiling holds it, and its
// report names the level the voice reaches in the mix, in both languages, within 0.5 dB of where
// it is measured.
TEST_F (MixAutoInTheMix, AVoiceHeldAtItsCeilingIsReportedWhereItIs)
{
    for (const auto& [asked, half] : askedSongs())
    {
        auto song = asked;
        song.takeDb = -40.0f;
        SCOPED_TRACE (song.name() + " (" + half + ")");
        setEverything (
            song,
            [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
            {
                expectEachVoiceOnItsPlan (song, singers, "ceiling", printsFigures());
                auto& p = *singers[2]->p;
                const auto& m = p.mixState();
                const auto [aim, held] = landingOf (p);
                EXPECT_LT (held, -1.0f) << "the ceiling holds the Choir under its plan";
                EXPECT_TRUE (m.passLevel.limit == trobe::mixmap::PassLevel::ceiling
                             || (m.outputHeld && p.paramValue ("sortie") == 6.0f))
                    << "the output's ceiling held it, in the listening pass or in the plan";
                expectReportedWhereItLands (p, singers[2]->levelDb (2.0));
            },
            [] (std::vector<std::unique_ptr<TakeSinger>>& singers) { singers[2]->p->setParam ("fl_fader", -6.0f); });
    }
}

// One song's takes from 0 to 40 dB down in 2-dB steps, in 1-dB steps from 20 to 32 dB down where
// the input's automatic gain reaches its +24 dB limit for one voice after another, over the
// recording's floor and over digital silence. At every level each voice plays in the mix where the
// listening pass heard it (its plan, and what a limit kept from it) within 0.5 dB, and within 1.5
// dB of its plan unless a limit held it, the voices summed under full scale: the pass's offline
// copy and the live chain treat every input level alike. 54 runs of the song (hours), so it runs only
// with TROBE_MIX_SWEEP: "all", or the levels to run ("28 30", dB down).
TEST_F (MixAutoInTheMix, AtEveryTakeLevelEachVoicePlaysWhereTheListeningPassHeardIt)
{
    const auto asked = trobe::platform::envString ("TROBE_MIX_SWEEP");
    if (asked.isEmpty()) GTEST_SKIP() << "54 runs of a song: set TROBE_MIX_SWEEP to all, or to levels";
    using Floor = UserSong::Floor;
    std::vector<int> down;
    for (int d = 0; d <= 40; d += d >= 20 && d < 32 ? 1 : 2)
        down.push_back (d);
    if (asked != "all")
    {
        down.clear();
        for (const auto& d : juce::StringArray::fromTokens (asked, " ,", ""))
            down.push_back (d.getIntValue());
    }
    struct Worst
    {
        double pass = 0.0, plan = 0.0;
    } worst;
    for (const auto floor : {Floor::recording, Floor::none})
        for (const int d : down)
        {
            auto song = userSongs (false)[0];
            song.takeDb = (float)-d;
            song.floor = floor;
            SCOPED_TRACE (song.name());
            const auto label = juce::String (d) + " dB down" + (floor == Floor::none ? " silence" : " floor");
            setEverything (song,
                           [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
                           {
                               // The voices summed under full scale, each on its plan or its report.
                               expectEachVoiceOnItsPlan (song, singers, label.toRawUTF8(), true);
                               for (auto& s : singers)
                               {
                                   auto& p = *s->p;
                                   SCOPED_TRACE (p.linkName());
                                   const auto& m = p.mixState();
                                   ASSERT_EQ (m.state.load(), 2);
                                   ASSERT_TRUE (m.modeWord.isEmpty()) << "its take was heard: " << m.modeWord;
                                   const auto [aim, held] = landingOf (p);
                                   const double level = s->levelDb (2.0);
                                   const bool limited =
                                       m.passLevel.limit != trobe::mixmap::PassLevel::none || m.outputHeld;
                                   EXPECT_NEAR (level, aim + held, 0.5) << "where the listening pass heard it";
                                   worst.pass = std::max (worst.pass, std::abs (level - aim - held));
                                   if (!limited)
                                   {
                                       EXPECT_NEAR (level, aim, 1.5) << "its plan";
                                       worst.plan = std::max (worst.plan, std::abs (level - aim));
                                   }
                                   std::fprintf (stderr,
                                                 "%3d dB down%s %-6s plan %6.1f held %+5.1f in the mix %6.1f (%+.2f)"
                                                 " auto gain %+.1f output %+.1f%s\n",
                                                 d, floor == Floor::none ? " silence" : " floor  ",
                                                 p.linkName().upToFirstOccurrenceOf (" ", false, false).toRawUTF8(),
                                                 aim, held, level, level - aim - held, p.autoGainDb(),
                                                 p.paramValue ("sortie"), limited ? " limit" : "");
                               }
                           });
        }
    std::fprintf (stderr, "worst: %.2f dB from where the pass heard it, %.2f dB from the plan\n", worst.pass,
                  worst.plan);
}

// Every setting a run decided for one voice (the values it moved, the output base, the Passages
// amount, the pass's reached level) and the voice's level in the mix on the second play.
struct RunFigures
{
    std::map<juce::String, float> settings;
    double mixDb = 0.0;
};

RunFigures runFigures (TakeSinger& s)
{
    const auto& m = s.p->mixState();
    RunFigures f;
    for (const auto& [id, e] : m.ledger.entries)
        f.settings[id] = e.after;
    f.settings["(output base)"] = m.outputBase;
    f.settings["(passages)"] = m.passagesAmount;
    f.settings["(pass reaches)"] = m.passLevel.reachDb;
    f.settings["(plan level change)"] = m.appliedPlan.levelChange;
    f.mixDb = s.levelDb (2.0);
    return f;
}

// The same song and settings, set five times in one process (twice in the sanitizers' builds)
// while the take workers and the Kavro Key's analysis run at their own pace: every run decides
// the same settings, and every voice lands at the same level in the mix. The song's takes render
// with the Kavro Key's key only once it is sure of it, mid-play: the plan must not depend on
// when that render landed.
void MixAutoInTheMix::expectTheSameMixEveryRun (bool sidechain)
{
    auto song = userSongs (false)[3]; // takes at their normal level, from bar one
    song.sidechain = sidechain;
    SCOPED_TRACE (song.name());
    // The sanitizers' builds (4-20 times slower) compare two runs, or this test alone would
    // take most of their hour.
    const int count = trobe::build::slowdown > 1.0 ? 2 : 5;
    std::vector<std::vector<RunFigures>> runs;
    for (int r = 0; r < count; ++r)
        setEverything (song,
                       [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
                       {
                           runs.emplace_back();
                           for (auto& s : singers)
                               runs.back().push_back (runFigures (*s));
                       });
    ASSERT_EQ (runs.size(), (size_t) count);
    if (printsFigures()) // to compare runs of two processes
        for (size_t r = 0; r < runs.size(); ++r)
            for (size_t v = 0; v < runs[r].size(); ++v)
            {
                std::fprintf (stderr, "run %d voice %d: in the mix %.2f dB", (int)r + 1, (int)v, runs[r][v].mixDb);
                for (const auto& [id, value] : runs[r][v].settings)
                    std::fprintf (stderr, "  %s %.3f", id.toRawUTF8(), value);
                std::fprintf (stderr, "\n");
            }
    const auto& first = runs[0];
    ASSERT_EQ (first.size(), 4u);
    for (size_t r = 1; r < runs.size(); ++r)
    {
        SCOPED_TRACE ("run " + juce::String ((int) r + 1));
        ASSERT_EQ (runs[r].size(), first.size());
        for (size_t v = 0; v < first.size(); ++v)
        {
            SCOPED_TRACE ("voice " + juce::String ((int) v));
            const auto& a = first[v];
            const auto& b = runs[r][v];
            for (const auto& [id, value] : a.settings)
            {
                ASSERT_EQ (b.settings.count (id), 1u) << id << " set in the first run only";
                EXPECT_NEAR (b.settings.at (id), value, 0.05f) << id;
            }
            // The same render through the same settings measures the same, however busy the
            // machine: a few thousandths of a dB are enough to tip a correction step.
            EXPECT_NEAR (b.settings.at ("(pass reaches)"), a.settings.at ("(pass reaches)"), 0.005f);
            EXPECT_EQ (b.settings.size(), a.settings.size()) << "a setting moved in this run only";
            EXPECT_NEAR (b.mixDb, a.mixDb, 0.2) << "the voice's level in the mix";
        }
    }
}

TEST_F (MixAutoInTheMix, TheSameSongFiveTimesGivesTheSameMix)
{
    expectTheSameMixEveryRun (false);
}

// With the beat on every Tavine's sidechain, which the chain hears live as it plays, and the host
// playing on through the listening pass for as long as the pass takes on a busy machine: however
// much more of the beat the voices hear meanwhile, every run decides the same.
TEST_F (MixAutoInTheMix, TheSameSongWithItsBeatOnTheSidechainFiveTimesGivesTheSameMix)
{
    hostPlaysThroughTheRun = true;
    expectTheSameMixEveryRun (true);
}

// A bounced file's two channels, added into `left` and `right` from sample 0.
bool addWav (const juce::File& f, std::vector<double>& left, std::vector<double>& right)
{
    auto stream = f.createInputStream();
    if (stream == nullptr) return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr) return false;
    juce::AudioBuffer<float> buf (2, (int)reader->lengthInSamples);
    reader->read (&buf, 0, buf.getNumSamples(), 0, true, true);
    left.resize (std::max (left.size(), (size_t)buf.getNumSamples()));
    right.resize (left.size());
    for (int i = 0; i < buf.getNumSamples(); ++i)
    {
        left[(size_t)i] += buf.getSample (0, i);
        right[(size_t)i] += buf.getSample (1, i);
    }
    return true;
}
// Bounced inside the project (four voices on the link after SET EVERYTHING, a live Kavro Key,
// the Lead and the Backs singing from the song's first sample): each voice's stems sum to its
// Mix file, its first half second sung included. The stems' copy of the instance starts from the
// same state as the Mix's, with the learned levels and the plan the project gave it. The host
// sits stopped between the two bounces for longer than the link's liveness window, as a user
// does (and as a slow machine's bounce takes): the project the stems hear is the Mix's.
TEST_F (MixAutoInTheMix, StemsSumToTheMixInAProjectFromTheFirstSample)
{
    const auto songs = userSongs (false);
    const auto song = *std::find_if (songs.begin(), songs.end(), [] (const UserSong& g) { return !g.preRoll; });
    SCOPED_TRACE (song.name());
    setEverything (
        song,
        [&] (std::vector<std::unique_ptr<TakeSinger>>& singers)
        {
            for (auto& s : singers)
            {
                SCOPED_TRACE (s->p->linkName());
                auto& b = *s->p->layerBounce();
                const int mixKey = -1, stemsKey = 11;
                std::vector<double> mixL, mixR, sumL, sumR;
                for (const int key : {mixKey, stemsKey})
                {
                    if (key == stemsKey) // stopped a second past the link's liveness window
                        waitFor ([&] { runHostTimers(); return false; }, trobe::link::aliveMs / 1000.0 + 1.0);
                    // Both files from the same take render: the owner's is finished.
                    ASSERT_TRUE (waitFor ([&] { runHostTimers(); return s->takeReady(); }, 60.0));
                    b.request (key, true);
                    ASSERT_TRUE (waitFor (
                        [&]
                        {
                            runHostTimers();
                            b.serviceMessageThread(); // this thread is the message thread
                            return b.stateOf (key) >= 1 || b.messageOf (key).isNotEmpty();
                        },
                        300.0));
                    ASSERT_EQ (b.messageOf (key), "");
                    const auto files = b.lastFilesOf (key); // this render's, current or not
                    ASSERT_FALSE (files.isEmpty());
                    for (const auto& f : files)
                        ASSERT_TRUE (key == mixKey ? addWav (f, mixL, mixR) : addWav (f, sumL, sumR));
                }
                ASSERT_EQ (sumL.size(), mixL.size());
                auto residualDb = [&] (size_t from, size_t to)
                {
                    double diff = 0.0, ref = 0.0;
                    for (size_t i = from; i < std::min (to, mixL.size()); ++i)
                    {
                        diff += (sumL[i] - mixL[i]) * (sumL[i] - mixL[i]) + (sumR[i] - mixR[i]) * (sumR[i] - mixR[i]);
                        ref += mixL[i] * mixL[i] + mixR[i] * mixR[i];
                    }
                    return 10.0 * std::log10 ((diff + 1e-30) / (ref + 1e-30));
                };
                EXPECT_LT (residualDb (0, mixL.size()), -60.0);
                const auto sung =
                    (size_t)(std::find_if (mixL.begin(), mixL.end(), [] (double x) { return std::abs (x) > 1.0e-4; }) -
                             mixL.begin());
                EXPECT_LT (residualDb (sung, sung + (size_t)(kRate / 2)), -60.0) << "the voice's first half second";
            }
        });
}
} // namespace
} // namespace mix_in_mix_test
