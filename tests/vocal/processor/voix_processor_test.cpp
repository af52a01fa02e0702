/*
 * Drives the voice processor as a host would and checks what shows from outside: its state after
 * construction, change counters, preset hooks, calibration files, shared slots, the audio block,
 * latency and debug text. Where sound is needed, a test sets parameters after prepareToPlay,
 * pushes blocks through processBlock, often with run, and then reads the published values. Normal
 * instances in one process share the link slots, the live-pan table, the instance list and the
 * self-check, so a processor left alive would disturb the tests that count them. Environment
 * variables are shared as well and are unset after use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

#include "alloc_counter.h"
#include "test_signals.h"
#include "foundation/build_speed.h"
#include "tests/foundation/link_test_blocks.h"
#include "tests/support/wait_until.h"
#include "tests/vocal/processor/voix_test_rig.h"
#include "vocal/render/tavine_self_check.h"

namespace voix_processor_test
{
namespace
{
using trobe::test::setPlain;
// Gives the value in the parameter's own units, not the host's 0 to 1 range, so a role reads 0, 1,
// 2 and so on. An id the tree does not know yields a null pointer here, so a misspelt id crashes
// instead of failing a check.
float plain (VoixProcessor& p, const juce::String& id) { return p.tree()->getRawParameterValue (id)->load(); }

using trobe::test::PlayingHead;

// Runs `seconds` of a constant-level (or silent) stereo signal in blocks of `block`.
void run (VoixProcessor& p, PlayingHead* head, double seconds, float level, int block = 480)
{
    // One buffer serves the whole run. processBlock works in place and leaves its output there, so
    // the input has to be written again for every block.
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    const auto total = (int) (seconds * p.currentSampleRate());
    // Blocks are always whole, so the time is rounded up: 0.01 s at 48 kHz is 480 samples, which
    // is one block of 480 but two blocks of 256.
    for (int done = 0; done < total; done += block)
    {
        // The phase counts from the start of this call, so every run starts its sine at zero
        // again. At 0.05 radians a sample the tone lies near 382 Hz at 48 kHz; both channels carry
        // the same samples.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buf.setSample (ch, i, level * std::sin (0.05f * (float) (done + i)));
        // The head moves only after the block, so the processor sees the position at which the
        // block begins. Without a head nothing advances here, which suits tests that do not depend
        // on the transport.
        p.processBlock (buf, midi);
        if (head != nullptr)
            head->samples += block;
    }
}

juce::File tempFolder()
{
    // The random number keeps test processes that run side by side apart, and
    // getNonexistentChildFile steps on to a free name should the folder exist already. The caller
    // owns the folder and has to delete it.
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("voix_test_" + juce::String (juce::Random::getSystemRandom().nextInt64()), "");
    f.createDirectory();
    return f;
}
} // namespace

//==============================================================================
// Construction and the two kinds of instance

TEST (VoixConstruction, NormalAndOfflineInstancesDifferOnlyWhereTheyShould)
{
    struct Case
    {
        bool offline;
    };
    for (auto c : { Case { false }, Case { true } })
    {
        SCOPED_TRACE (c.offline ? "offline" : "normal");
        VoixProcessor p (c.offline);
        // A new instance is dirty although both counters still stand at 0, so the flag alone does
        // not prove an edit. The VoixDirty fixture runs audio first to clear it.
        EXPECT_TRUE (p.isDirty());
        EXPECT_EQ (p.editGeneration(), 0u);
        EXPECT_EQ (p.muteGeneration(), 0u);
        EXPECT_EQ (p.currentPresetIndex(), 0);
        // Rate and block size have usable values before any prepareToPlay; run relies on the rate
        // to turn seconds into samples.
        EXPECT_EQ (p.currentSampleRate(), 44100.0);
        EXPECT_EQ (p.preparedBlockSize(), 512);
        EXPECT_EQ (p.productCode(), "TAVINE");
        // the Signature character with its hooks: natural and guard forced on, Lead kept
        EXPECT_EQ (plain (p, "natural"), 1.0f);
        EXPECT_EQ (plain (p, "guard"), 1.0f);
        EXPECT_EQ (plain (p, "role"), 0.0f);
        // The link numbers its roles differently from the parameter: the Lead is 0 in the
        // parameter and 2 on the link.
        EXPECT_EQ (p.linkRole(), 2);

        ASSERT_NE (p.takeTuner(), nullptr);
        ASSERT_NE (p.autoRec(), nullptr);
        EXPECT_EQ (p.takeTuner()->offline.load(), c.offline);
        EXPECT_EQ (p.takeTuner()->autoListen.load(), ! c.offline);
        EXPECT_EQ (p.takeTuner()->fileSearch.load(), ! c.offline);
        // From here on each check compares presence with the kind of instance. An offline copy
        // goes without the bounce, self-check, linker and place map, so callers must expect a null
        // layerBounce there.
        EXPECT_EQ (p.layerBounce() != nullptr, ! c.offline);
        EXPECT_EQ (p.holdsSelfCheck(), ! c.offline);
        EXPECT_EQ (p.hasProdLinker(), ! c.offline);
        EXPECT_EQ (p.hasPlaceMap(), ! c.offline);
        {
            // Other threads may add or remove instances, so the list is read under its lock, and
            // the inner scope lets go of the lock before the remaining checks.
            const juce::ScopedLock sl (VoixProcessor::instancesLock());
            EXPECT_EQ (VoixProcessor::instances().contains (&p), ! c.offline);
        }
        // one lane per ranged parameter; the filter leaves out the unrecorded ones
        EXPECT_EQ (p.autoRec()->laneCount(), p.getParameters().size());
        EXPECT_LT (p.autoRec()->recordableCount(), p.autoRec()->laneCount());
    }
    // Both processors were destroyed at the end of their loop rounds, so the self-check held by
    // the normal one must be gone too.
    EXPECT_EQ (TavineSelfCheck::liveCount(), 0);
}

// The filter works from the id alone and needs no instance. Mutes, solo, bypass and monitoring
// switches are left out of the recording, while sound settings such as tune and rev_mix go in.
TEST (VoixConstruction, RecordingFilter)
{
    struct Case
    {
        const char* id;
        bool recorded;
    };
    for (auto c : { Case { "high_mute", false }, Case { "fl_fader", false }, Case { "sortie", true },
                    Case { "bypass", false }, Case { "solo", false }, Case { "rec_mon", false }, Case { "light", false },
                    Case { "ch_chords", false }, Case { "adl_alt", false }, Case { "prod_link", false },
                    Case { "lead_mute", false }, Case { "rev_mix", true }, Case { "tune", true } })
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (VoixProcessor::isAutomationRecorded (c.id), c.recorded);
    }
}

//==============================================================================
// Dirty flag and generations

class VoixDirty : public ::testing::Test
{
protected:
    // googletest builds a fresh fixture for each test, so the counters and the flag never carry
    // over from one test to another.
    void SetUp() override
    {
        p.prepareToPlay (48000.0, 256);
        run (p, nullptr, 0.01, 0.0f, 256); // the first block takes the initial dirty flag
        ASSERT_FALSE (p.isDirty());
    }
    // Offline, so preparing it claims no link slot and the fixture can do without the link test
    // base.
    VoixProcessor p { true };
};

TEST_F (VoixDirty, EachChangeCountsInItsOwnGeneration)
{
    struct Case
    {
        const char* id;
        float value;
        int edits, mutes;
    };
    // The last two numbers are the expected steps of the edit and mute counters. fl_fader moves
    // neither, yet it must still set the dirty flag, so the flag covers more changes than the two
    // counters together.
    for (auto c : { Case { "solo", 2.0f, 0, 1 }, Case { "high_mute", 1.0f, 0, 1 }, Case { "lead_mute", 1.0f, 0, 1 },
                    Case { "fl_fader", 0.3f, 0, 0 }, Case { "tune", 0.2f, 1, 0 }, Case { "rev_mix", 0.5f, 1, 0 } })
    {
        SCOPED_TRACE (c.id);
        // The counters only grow across the rows, so each row measures from its own starting
        // point.
        const auto edits = p.editGeneration(), mutes = p.muteGeneration();
        // The value must differ from the one the parameter holds, otherwise nothing is counted and
        // the row fails; a new row needs a value away from its default.
        setPlain (p, c.id, c.value);
        EXPECT_TRUE (p.isDirty());
        EXPECT_EQ (p.editGeneration() - edits, (unsigned) c.edits);
        EXPECT_EQ (p.muteGeneration() - mutes, (unsigned) c.mutes);
        run (p, nullptr, 0.01, 0.0f, 256);
        EXPECT_FALSE (p.isDirty()) << "the block consumes the flag";
    }
}

TEST_F (VoixDirty, AnUnchangedValueIsNoEdit)
{
    // Writing back the value just read must pass unnoticed; otherwise a host that repeats its
    // automation values would keep marking the instance as edited.
    const auto edits = p.editGeneration();
    setPlain (p, "tune", plain (p, "tune"));
    EXPECT_EQ (p.editGeneration(), edits);
    EXPECT_FALSE (p.isDirty());
}

//==============================================================================
// Queries and preset hooks

TEST (VoixQueries, WelcomePhaseFromTheStateAndTheTake)
{
    VoixProcessor p (true);
    struct Case
    {
        juce::var step;
        int phase;
    };
    // The stored step is held to 0 to 2: 5 becomes 2 and -3 becomes 0. Text is read as a number,
    // so "2" gives 2 and "x" gives 0.
    for (const auto& c : { Case { juce::var(), 0 }, Case { 1, 1 }, Case { 5, 2 }, Case { -3, 0 }, Case { "x", 0 },
                           Case { "2", 2 } })
    {
        SCOPED_TRACE (c.step.toString());
        // A void step stands for a state that lacks the property altogether, so it is removed, not
        // set to an empty value.
        if (c.step.isVoid())
            p.tree()->state.removeProperty ("welcome_step", nullptr);
        else
            p.tree()->state.setProperty ("welcome_step", c.step, nullptr);
        EXPECT_EQ (p.welcomePhase(), c.phase);
    }
    // With the step at 0 the stored state no longer lifts the phase, so a result of 2 below can
    // only come from the take.
    p.tree()->state.setProperty ("welcome_step", 0, nullptr);
    p.takeTuner()->status.store (3); // rendering
    EXPECT_EQ (p.welcomePhase(), 2);
    // The status goes back to 0 first, so the second check rests on the voiced seconds alone; 0.06
    // s is already enough.
    p.takeTuner()->status.store (0);
    p.takeTuner()->voicedSeconds.store (0.06f);
    EXPECT_EQ (p.welcomePhase(), 2);
}

TEST (VoixQueries, EqTargetsAndTheirChange)
{
    VoixProcessor p (true);
    setPlain (p, "natural", 0.0f);
    setPlain (p, "keep_warm", 0.4f);
    setPlain (p, "eq_match", 0.7f);
    auto [match, warm] = p.eqTargets();
    EXPECT_NEAR (match, 0.7f, 1.0e-6f);
    EXPECT_NEAR (warm, 0.4f, 1.0e-6f);
    // natural overrides keep_warm: the parameter still holds 0.4, but the warm target becomes 1.
    setPlain (p, "natural", 1.0f);
    EXPECT_EQ (p.eqTargets().second, 1.0f);

    EXPECT_FALSE (p.eqTargetChanged (0.0));
    EXPECT_FALSE (p.eqTargetChanged (-5.0));
    EXPECT_TRUE (p.eqTargetChanged (1234.5)) << "never learned from this take";
    // NaN is neither above nor below zero, so a guard that only refused stamps of zero or less
    // would let it through. It has to count as no stamp.
    EXPECT_TRUE (p.eqTargetChanged (std::nan ("")) == false) << "not a positive stamp";
}

TEST (VoixQueries, ChordsAndMidiHarmony)
{
    VoixProcessor p (true);
    setPlain (p, "ch_chords", 0.0f);
    // Harmony 7 is the MIDI choice. It wants chords even with ch_chords off, but it counts as a
    // MIDI harmony only once at least one note is recorded.
    setPlain (p, "ch_harmony", 7.0f);
    EXPECT_TRUE (p.chordsWanted());
    EXPECT_FALSE (p.hasMidiHarmony()) << "no recorded note";
    p.takeTuner()->noteCount.store (3);
    EXPECT_TRUE (p.hasMidiHarmony());
    // The three notes are still there, so this shows that another harmony no longer wants chords
    // by itself and leaves the decision to ch_chords.
    setPlain (p, "ch_harmony", 2.0f);
    EXPECT_FALSE (p.chordsWanted());
    setPlain (p, "ch_chords", 1.0f);
    EXPECT_TRUE (p.chordsWanted());
}

TEST (VoixPresetHooks, MidiHarmonySurvivesACharacter)
{
    VoixProcessor p (true);
    // a character that moves ch_harmony away from MIDI (7)
    int other = -1;
    float otherValue = 7.0f;
    const auto& list = p.factoryPresets();
    // Searches the factory list instead of naming a preset, so the test survives a reordered list.
    // The outer loop stops at the first preset that sets ch_harmony to something other than 7; the
    // inner one runs to the end of that preset.
    for (int i = 0; i < (int) list.size() && other < 0; ++i)
        for (const auto& v : list[(size_t) i].values)
            if (juce::String (v.id) == "ch_harmony" && v.value != 7.0f)
                other = i, otherValue = v.value;
    // The index is used by applyPreset below, so the test stops here if no preset changes the
    // harmony.
    ASSERT_GE (other, 0);

    setPlain (p, "ch_harmony", 7.0f);
    p.applyPreset (other);
    EXPECT_EQ (plain (p, "ch_harmony"), otherValue) << "no recorded MIDI: the character wins";

    // The first applyPreset has just moved the harmony away, so it is set to 7 again; the note
    // count is then the only difference between the two halves.
    setPlain (p, "ch_harmony", 7.0f);
    p.takeTuner()->noteCount.store (2);
    p.applyPreset (other);
    EXPECT_EQ (plain (p, "ch_harmony"), 7.0f) << "recorded MIDI notes keep the MIDI harmony";
}

TEST (VoixPresetHooks, BacksAndAdlibCharactersTakeTheirRole)
{
    VoixProcessor p (true);
    // Characters 2 and 19 overwrite the role whatever it was, even from 4. Characters 0 and 7
    // leave it alone: starting from role 3, character 0 keeps 3 and does not make the instance a
    // Lead.
    struct Case
    {
        int start, character;
        float role;
    };
    // presetRole: 2 Backs, 19 Ad-libs, 0 Lead, 7 Pad
    for (auto c : { Case { 0, 2, 1.0f }, Case { 0, 19, 2.0f }, Case { 3, 0, 3.0f }, Case { 0, 7, 0.0f },
                    Case { 4, 2, 1.0f } })
    {
        SCOPED_TRACE (c.character);
        setPlain (p, "role", (float) c.start);
        p.applyPreset (c.character);
        EXPECT_EQ (plain (p, "role"), c.role);
        // Only role 0 is announced as 2 on the link; the other roles tried give 0. Role 2
        // therefore does not mean link role 2.
        EXPECT_EQ (p.linkRole(), c.role == 0.0f ? 2 : 0);
    }
}

TEST (VoixPresetHooks, NaturalAndGuardAreForcedOn)
{
    VoixProcessor p (true);
    setPlain (p, "natural", 0.0f);
    setPlain (p, "guard", 0.0f);
    // Calls the hook directly, with no preset loaded, so the two switches can only have come on
    // through the hook itself.
    p.userPresetLoaded();
    EXPECT_EQ (plain (p, "natural"), 1.0f);
    EXPECT_EQ (plain (p, "guard"), 1.0f);
}

//==============================================================================
// Input calibration

TEST (VoixCalibration, EntriesFollowTheReadingRules)
{
    const auto lead = VoixProcessor::defaultLeadCalibration();
    struct Case
    {
        const char* name;
        const char* json;
        VoixProcessor::CalRecord want;
    };
    // A record holds the trim at index 0 and the eight eq gains at 1 to 8, so eq[0] lands in
    // want[1]. An entry that is present but has no trim reads 0 dB, while gains left out keep
    // their defaults. With no usable entry the whole record stays as it was. Only real numbers
    // count: "3" in quotes and true both read as 0 dB.
    const Case cases[] = {
        { "no entry", R"({ "space": { "trim": 1 } })", lead },
        { "root not an object", "[1, 2]", lead },
        { "two gains, no trim", R"({ "lead": { "eq": [1, 2] } })",
          { 0.0f, 1.0f, 2.0f, lead[3], lead[4], lead[5], lead[6], lead[7], lead[8] } },
        { "trim only", R"({ "lead": { "trim": 4.5 } })",
          { 4.5f, lead[1], lead[2], lead[3], lead[4], lead[5], lead[6], lead[7], lead[8] } },
        { "eq not an array", R"({ "lead": { "trim": 1, "eq": 3 } })",
          { 1.0f, lead[1], lead[2], lead[3], lead[4], lead[5], lead[6], lead[7], lead[8] } },
        { "entries beyond eight ignored", R"({ "lead": { "trim": 2, "eq": [1,2,3,4,5,6,7,8,9,10] } })",
          { 2.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f } },
        { "garbage values read as 0 dB", R"({ "lead": { "trim": "loud", "eq": [null, true, "3", {}] } })",
          { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, lead[5], lead[6], lead[7], lead[8] } },
        { "values held to +-48 dB", R"({ "lead": { "trim": 1e30, "eq": [-1e30] } })",
          { 48.0f, -48.0f, lead[2], lead[3], lead[4], lead[5], lead[6], lead[7], lead[8] } },
        { "entry not an object", R"({ "lead": 5 })", lead },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::var root;
        ASSERT_TRUE (juce::JSON::parse (c.json, root).wasOk());
        // The record has to hold the defaults before the call, because readCalibration writes only
        // what the entry decides and leaves the rest untouched.
        auto rec = lead;
        VoixProcessor::readCalibration (root, "lead", rec);
        for (size_t i = 0; i < rec.size(); ++i)
            EXPECT_FLOAT_EQ (rec[i], c.want[i]) << i;
    }
}

class VoixCalibrationFile : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The variable belongs to the whole process. Left set, it would point the processors of
        // later tests at a file that the next line deletes.
        unsetenv ("KAVRO_ORVAN_CAL");
        folder.deleteRecursively();
    }

    // The helper returns a value, so it can only use EXPECT; googletest's ASSERT macros need a
    // function returning void.
    juce::File write (const char* name, const juce::String& text)
    {
        auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }

    juce::File folder = tempFolder();
    const VoixProcessor::CalRecord lead = VoixProcessor::defaultLeadCalibration();
    const VoixProcessor::CalRecord space = VoixProcessor::defaultSpaceCalibration();
};

TEST_F (VoixCalibrationFile, OnlyAModestRegularFileIsRead)
{
    const juce::String good = R"({ "lead": { "trim": 1.5 }, "space": { "eq": [0.5] } })";
    const auto valid = write ("cal.json", good);
    const auto garbage = write ("garbage.json", "{ lead: nope");
    // Spaces after the closing brace leave the JSON valid, so size is the only ground for refusing
    // this file. Its length is the limit plus that of the good text.
    auto bigText = good + juce::String::repeatedString (" ", (int) VoixProcessor::maxCalibrationBytes);
    const auto big = write ("big.json", bigText);
    const auto link = folder.getChildFile ("link.json");
    // The link points at the valid file, so a reader that followed it would succeed; the refusal
    // has to come from the link itself.
    ASSERT_EQ (::symlink (valid.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto dir = folder.getChildFile ("dir.json");
    ASSERT_TRUE (dir.createDirectory().wasOk());

    struct Case
    {
        const char* name;
        juce::String path;
        bool read;
    };
    const Case cases[] = {
        { "valid", valid.getFullPathName(), true },
        { "missing", folder.getChildFile ("none.json").getFullPathName(), false },
        { "empty path", {}, false },
        { "not JSON", garbage.getFullPathName(), false },
        { "over 64 KiB", big.getFullPathName(), false },
        { "symbolic link", link.getFullPathName(), false },
        { "directory", dir.getFullPathName(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both records start as copies of the defaults for each row, so a refused file shows as
        // values left unchanged. For the valid file the trim of 1.5 lands in l[0] and the first
        // space gain of 0.5 in s[1].
        auto l = lead;
        auto s = space;
        EXPECT_EQ (VoixProcessor::readCalibrationFile (c.path, l, s), c.read);
        EXPECT_FLOAT_EQ (l[0], c.read ? 1.5f : lead[0]);
        EXPECT_FLOAT_EQ (s[1], c.read ? 0.5f : space[1]);
        EXPECT_FLOAT_EQ (s[0], c.read ? 0.0f : space[0]) << "a present entry without trim reads 0 dB";
        EXPECT_FLOAT_EQ (s[2], space[2]);
    }
}

TEST_F (VoixCalibrationFile, PreparationReadsTheFileAgainEachTime)
{
    const auto f = write ("cal.json", R"({ "lead": { "eq": [1, 2] } })");
    // Set before prepareToPlay, which is where the file is read.
    setenv ("KAVRO_ORVAN_CAL", f.getFullPathName().toRawUTF8(), 1);
    VoixProcessor p (true);
    p.prepareToPlay (48000.0, 512);
    // The entry has gains but no trim, so the trim reads 0 dB and not its default. The file has no
    // space entry, so that record keeps its defaults entirely.
    EXPECT_FLOAT_EQ (p.leadCalibration()[0], 0.0f);
    EXPECT_FLOAT_EQ (p.leadCalibration()[1], 1.0f);
    EXPECT_FLOAT_EQ (p.leadCalibration()[2], 2.0f);
    EXPECT_FLOAT_EQ (p.leadCalibration()[3], lead[3]);
    EXPECT_EQ (p.spaceCalibration(), space);

    // The same path now holds text that does not parse. The second preparation has to begin from
    // the defaults, or the gains 1 and 2 from the first reading would stay.
    ASSERT_TRUE (f.replaceWithText ("not json"));
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.leadCalibration(), lead) << "defaults come back when the file turns bad";
}

//==============================================================================
// Preparation

class VoixPrepare : public trobe::linktest::LinkTest
{
};

TEST_F (VoixPrepare, BlockSizeRatesLinkSlotAndLatency)
{
    struct Case
    {
        double rate;
        int block, prepared;
    };
    // The prepared size never falls below 64: a block of 32 or even 0 gives 64, while 128 and 4096
    // are kept.
    for (auto c : { Case { 44100.0, 32, 64 }, Case { 48000.0, 128, 128 }, Case { 96000.0, 4096, 4096 },
                    Case { 48000.0, 0, 64 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " / " + juce::String (c.block));
        VoixProcessor p;
        p.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (p.currentSampleRate(), c.rate);
        EXPECT_EQ (p.preparedBlockSize(), c.prepared);
        EXPECT_EQ (p.getLatencySamples(), p.takeTuner()->playbackLatency.load());
        EXPECT_TRUE (p.takeTuner()->isReady());
        EXPECT_EQ (p.takeTuner()->sampleRate(), c.rate);
        // The step is 35 ms cut down to whole samples: 1543.5 becomes 1543 at 44.1 kHz, and 48 kHz
        // gives 1680.
        EXPECT_EQ (p.takeTuner()->timelineStep(), (int) (0.035 * c.rate));
        const auto slot = p.ownLinkSlot();
        ASSERT_GE (slot, 0);
        // Slots count from 0 and names from 1, so slot 0 is called Tavine 1.
        EXPECT_EQ (p.linkName(), "Tavine " + juce::String (slot + 1));
        EXPECT_TRUE (trobe::link::holdsSlot (slot, (std::int64_t) p.instanceId()));

        p.prepareToPlay (c.rate, c.block); // again: same slot, same name
        EXPECT_EQ (p.ownLinkSlot(), slot);
        EXPECT_EQ (p.linkName(), "Tavine " + juce::String (slot + 1));
    }
}

TEST_F (VoixPrepare, AnOfflineCopyNeverClaimsASlot)
{
    VoixProcessor p (true);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.ownLinkSlot(), -1);
    // The name is built from the slot plus one, so having no slot (-1) gives the number 0.
    EXPECT_EQ (p.linkName(), "Tavine 0");
    for (const auto& s : lb->slots)
        EXPECT_EQ (s.owner, 0);
}

TEST_F (VoixPrepare, TheAutomationTimeOffsetFollowsTheBlock)
{
    VoixProcessor p (true);
    p.prepareToPlay (48000.0, 4800);
    // The offset is one block in seconds, 4800 / 48000 = 0.1. The second case would give 4096 /
    // 1000 = 4.096 s and is held to 0.5 s.
    EXPECT_NEAR (p.autoRec()->outputDelay.load(), 0.1, 1.0e-9);
    p.prepareToPlay (1000.0, 4096);
    EXPECT_EQ (p.autoRec()->outputDelay.load(), 0.5);
}

//==============================================================================
// Lifecycle

TEST_F (VoixPrepare, ManyInstancesOnSeveralThreadsLeaveNothingBehind)
{
    constexpr int threads = 3, rounds = 4;
    std::vector<std::thread> pool;
    std::atomic<int> prepared { 0 };
    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&prepared, t] {
            for (int r = 0; r < rounds; ++r)
            {
                // Both instances are built and destroyed in each round while the other threads do
                // the same, so claiming and releasing the shared slots overlap.
                VoixProcessor normal;
                VoixProcessor offline (true);
                normal.prepareToPlay (44100.0 + 1000.0 * t, 256);
                offline.prepareToPlay (44100.0, 256);
                juce::AudioBuffer<float> buf (2, 256);
                buf.clear();
                juce::MidiBuffer midi;
                normal.processBlock (buf, midi);
                offline.processBlock (buf, midi);
                // The result goes into an atomic counter that is checked once after the threads
                // end. A round counts only if the normal instance got both a link slot and a
                // live-pan slot, so 3 threads of 4 rounds must reach 12.
                if (normal.ownLinkSlot() >= 0 && normal.livePanSlot() >= 0)
                    prepared.fetch_add (1);
            }
        });
    // Every processor is destroyed inside its thread, so after the joins no slot may still have an
    // owner.
    for (auto& th : pool)
        th.join();
    EXPECT_EQ (prepared.load(), threads * rounds);

    for (const auto& s : lb->slots)
        EXPECT_EQ (s.owner, 0) << "link slot left claimed";
    {
        const juce::ScopedLock sl (VoixProcessor::instancesLock());
        EXPECT_TRUE (VoixProcessor::instances().isEmpty());
    }
    EXPECT_EQ (TavineSelfCheck::liveCount(), 0);
    for (int i = 0; i < trobe::LivePan::numSlots; ++i)
        EXPECT_EQ (trobe::LivePan::shared().ownerOf (i), 0) << "live-pan slot " << i;
}

TEST (VoixLifecycle, TheSelfCheckIsSharedWhileAProcessorLives)
{
    {
        // Two normal instances hold one self-check between them, so the count is 1 and not 2. It
        // falls to 0 once the last holder is destroyed.
        VoixProcessor a, b;
        EXPECT_EQ (TavineSelfCheck::liveCount(), 1);
    }
    EXPECT_EQ (TavineSelfCheck::liveCount(), 0);
}

//==============================================================================
// The block

class VoixBlock : public trobe::linktest::LinkTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, so the link block is ready before prepareToPlay claims a
        // slot in it.
        trobe::linktest::LinkTest::SetUp();
        head.sampleRate = 48000.0;
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, 480);
    }
    void TearDown() override { p.setPlayHead (nullptr); }

    // Declared before p and therefore destroyed after it, so the head outlives the processor that
    // points to it.
    PlayingHead head;
    VoixProcessor p;
};

TEST_F (VoixBlock, MonoInputIsCopiedToTheRightChannel)
{
    // A mono input must sound exactly like a stereo input with the voice on both sides: the
    // right channel is a copy of the left before any processing, whatever the host left there.
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (p.setBusesLayout (layout));
    // The first preparation, in SetUp, was made with the stereo layout, so the processor is
    // prepared again after the layout change.
    p.prepareToPlay (48000.0, 480);
    VoixProcessor stereo;
    // Both processors read the same head, and the loop does not move it, so they see the same
    // position in every block and only the input layout differs.
    stereo.setPlayHead (&head);
    stereo.prepareToPlay (48000.0, 480);

    const auto voice = trobe::testsig::sungPhrase (48000.0);
    juce::AudioBuffer<float> buf (2, 480), ref (2, 480);
    juce::MidiBuffer midi;
    for (int start = 0; start + 480 <= 48000; start += 480)
    {
        buf.copyFrom (0, 0, voice.audio.data() + start, 480);
        for (int i = 0; i < 480; ++i)
            buf.setSample (1, i, 123.0f); // whatever the host left there
        for (int ch = 0; ch < 2; ++ch)
            ref.copyFrom (ch, 0, voice.audio.data() + start, 480);
        p.processBlock (buf, midi);
        stereo.processBlock (ref, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                ASSERT_NEAR (buf.getSample (ch, i), ref.getSample (ch, i), 1.0e-6f) << ch << " " << start + i;
    }
    stereo.setPlayHead (nullptr);
}

TEST_F (VoixBlock, ABlockLongerThanPreparedIsProcessedWhole)
{
    const auto voice = trobe::testsig::sungPhrase (48000.0);
    auto buf = juce::AudioBuffer<float> (2, 4096);
    // Taken from half a second into the phrase. 4096 is eight blocks of 480 and 256 samples over,
    // so the uneven remainder has to be processed as well.
    for (int ch = 0; ch < 2; ++ch)
        buf.copyFrom (ch, 0, voice.audio.data() + 24000, 4096);
    juce::MidiBuffer midi;
    p.processBlock (buf, midi);
    EXPECT_TRUE (trobe::testsig::allFinite ({ buf.getReadPointer (0), 4096 }));
    EXPECT_GT (trobe::testsig::rmsDb ({ buf.getReadPointer (1), 4096 }), -60.0f);
}

TEST_F (VoixBlock, NonFiniteInputNeverReachesTheHost)
{
    juce::AudioBuffer<float> buf (2, 480);
    juce::MidiBuffer midi;
    // The same processor takes both rounds, so a bad value that stayed in a filter or delay after
    // the NaN round would show in the next one. The right channel gets the negated value, which
    // also covers minus infinity.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        buf.clear();
        buf.setSample (0, 10, bad);
        buf.setSample (1, 20, -bad);
        p.processBlock (buf, midi);
        EXPECT_TRUE (trobe::testsig::allFinite ({ buf.getReadPointer (0), 480 }));
        EXPECT_TRUE (trobe::testsig::allFinite ({ buf.getReadPointer (1), 480 }));
    }
}

TEST_F (VoixBlock, AdlibGapsStepThroughTheSides)
{
    // An observer instance reads this one's published pan from the live-pan table.
    VoixProcessor observer;
    observer.prepareToPlay (48000.0, 480);
    setPlain (p, "role", 1.0f); // Backs
    setPlain (p, "pan_live", 0.0f);
    setPlain (p, "voice_pan", 0.0f);
    setPlain (p, "adl_alt", 0.5f);

    // Collects with the observer's own slot, so just one other voice should be counted. Otherwise
    // -99 is returned, far outside the pan range, so a missing or extra voice fails the
    // comparison.
    auto publishedPan = [&] {
        run (observer, nullptr, 0.01, 0.0f);
        const auto others = trobe::LivePan::shared().collect (observer.livePanSlot());
        return others.panCount == 1 ? others.pans[0] : -99.0f;
    };

    run (p, &head, 0.2, 0.3f); // singing
    EXPECT_EQ (publishedPan(), 0.0f);
    // The sides follow a cycle of four: the full amount left and right, then 0.55 of it left and
    // right (0.5 * 0.55 = 0.275). The fifth value shows the cycle beginning again.
    const float want[] = { -0.5f, 0.5f, -0.275f, 0.275f, -0.5f };
    for (float w : want)
    {
        // Each round holds two gaps but must step once. The 0.1 s gap ends within the 0.12 s for
        // which the voice still counts as singing; the 0.3 s gap leaves 0.18 s of real silence.
        run (p, &head, 0.1, 0.0f); // a gap too short to step
        run (p, &head, 0.05, 0.3f);
        run (p, &head, 0.3, 0.0f); // a gap long enough; still singing for 0.12 s only
        run (p, &head, 0.05, 0.3f);
        EXPECT_NEAR (publishedPan(), w, 1.0e-6f);
    }

    setPlain (p, "adl_alt", 0.0f);
    run (p, &head, 0.05, 0.3f);
    EXPECT_EQ (publishedPan(), 0.0f);
}

// Where a play starts the alternation starts over: the same passage played again, after the host
// stood stopped in silence or played on past it, places each phrase on the same side. A jump
// forward within a play (the listening pass leaving out a take's silent blocks) steps as the gap
// it leaves out would have.
TEST_F (VoixBlock, AdlibAlternationStartsOverWhereAPlayStarts)
{
    VoixProcessor observer;
    observer.prepareToPlay (48000.0, 480);
    setPlain (p, "role", 1.0f); // Backs
    setPlain (p, "pan_live", 0.0f);
    setPlain (p, "voice_pan", 0.0f);
    setPlain (p, "adl_alt", 0.5f);
    auto publishedPan = [&]
    {
        run (observer, nullptr, 0.01, 0.0f);
        const auto others = trobe::LivePan::shared().collect (observer.livePanSlot());
        return others.panCount == 1 ? others.pans[0] : -99.0f;
    };
    // From 1 s in: three phrases, each after a gap long enough to step.
    auto playPassage = [&]
    {
        // Going back to the same position is what marks a new play. A passage runs 3 * 0.35 s, or
        // 50400 samples, so the head has always moved past 48000 by the next call.
        head.samples = 48000;
        head.playing = true;
        std::vector<float> pans;
        for (int k = 0; k < 3; ++k)
        {
            run (p, &head, 0.3, 0.0f);
            run (p, &head, 0.05, 0.3f);
            pans.push_back (publishedPan());
        }
        return pans;
    };
    const auto first = playPassage();
    EXPECT_EQ (first, (std::vector<float>{-0.5f, 0.5f, -0.275f}));

    head.playing = false;
    run (p, &head, 1.0, 0.0f); // stopped, in silence
    EXPECT_EQ (playPassage(), first) << "after the host stood stopped";

    // This fourth phrase moves the cycle on by one step. If the jump back did not reset it, the
    // next passage would not start at -0.5.
    run (p, &head, 0.3, 0.0f); // played on: one more phrase
    run (p, &head, 0.05, 0.3f);
    EXPECT_EQ (playPassage(), first) << "after a play that went further";

    head.samples = 48000;
    run (p, &head, 0.05, 0.3f);
    // A jump forward does not restart the cycle. It counts as a silence of its own length, and 0.5
    // s is long enough to step, so the next phrase takes the first side, -0.5.
    head.samples += 24000; // half a second left out
    run (p, &head, 0.05, 0.3f);
    EXPECT_EQ (publishedPan(), -0.5f) << "the gap left out moved the phrase on";
}

// A take recorded 40 dB down sings for the other voices (the live-pan table's presence) as the
// same take at a normal level does: activity is judged where the input's automatic gain brings
// the voice, not on the raw input.
TEST_F (VoixBlock, AQuietTakeSingsForTheOtherVoicesAsALoudOneDoes)
{
    for (const float amplitude : { 0.1f, 0.001f })
    {
        SCOPED_TRACE (amplitude);
        VoixProcessor singer, observer;
        // Declared after singer and so destroyed before it, which is why the processor's pointer
        // is cleared at the end of the round.
        PlayingHead singerHead;
        singer.setPlayHead (&singerHead);
        singer.prepareToPlay (48000.0, 480);
        observer.prepareToPlay (48000.0, 480);
        std::vector<float> take ((size_t) (4.0 * 48000.0));
        // The same sine that run plays, so the take and the live input agree in pitch and level.
        // 0.001 against 0.1 is 20 * log10 (100) = 40 dB.
        for (size_t i = 0; i < take.size(); ++i)
            take[i] = amplitude * std::sin (0.05f * (float) i);
        ASSERT_TRUE (singer.takeTuner()->buildTake (take, 0));
        // The level appears some time after buildTake returns, so the test waits for it; running
        // sooner would judge the voice without a take level.
        ASSERT_TRUE (trobe::test::waitUntil ([&] { return singer.takeTuner()->takeLevelDb.load() > -90.0f; }));
        run (singer, &singerHead, 0.5, amplitude);
        run (observer, nullptr, 0.01, 0.0f);
        const auto others = trobe::LivePan::shared().collect (observer.livePanSlot());
        EXPECT_GT (others.leadPresence, 0.9f) << "the take's singer, a Lead, sings";
        singer.setPlayHead (nullptr);
    }
}

TEST_F (VoixBlock, ALayerSwitchedOnOnceStaysWanted)
{
    auto& t = *p.takeTuner();
    auto wanted = [&] (size_t k) { return t.layerEverOn (k).load(); };
    // Each run of 0.6 s is longer than the half second between two checks, so at least one check
    // falls inside it.
    run (p, &head, 0.6, 0.0f);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_FALSE (wanted (k));

    setPlain (p, "vb_on", 1.0f);
    run (p, &head, 0.01, 0.0f);
    setPlain (p, "vb_on", 0.0f);
    run (p, &head, 0.6, 0.0f); // the next half-second check sees only the value at that time...
    EXPECT_FALSE (wanted (3)) << "a short blip between two checks is missed";

    // Cleared just before the switch goes on, so a request seen afterwards comes from this change.
    t.layerRenderRequest.store (false);
    setPlain (p, "vb_on", 1.0f);
    run (p, &head, 0.6, 0.0f);
    EXPECT_TRUE (t.bassEverOn.load());
    EXPECT_TRUE (t.layerRenderRequest.load()) << "a flag that becomes set asks for a render";
    setPlain (p, "vb_on", 0.0f);
    t.layerRenderRequest.store (false);
    // Long enough for at least two checks with the switch off. The flag must survive them without
    // asking for another render.
    run (p, &head, 1.2, 0.0f);
    EXPECT_TRUE (wanted (3)) << "sticky for the rest of the instance's life";
    EXPECT_FALSE (t.layerRenderRequest.load()) << "a flag that stays set asks for nothing more";
    EXPECT_FALSE (wanted (0));
    EXPECT_FALSE (wanted (1));
}

// An automation lane that rises above 0.5 later in the song: the layer is rendered now, so it is
// ready when the lane switches it on, while the switch itself is still off.
TEST_F (VoixBlock, AnAutomationLaneRisingAboveHalfWantsItsLayer)
{
    auto& t = *p.takeTuner();
    auto* rec = p.autoRec();
    ASSERT_NE (rec, nullptr);
    auto* high = p.tree()->getParameter ("high_on");
    ASSERT_NE (high, nullptr);
    const int lane = rec->laneOfParameter (high->getParameterIndex());
    ASSERT_GE (lane, 0);
    // The lane climbs from 0 at time 0 to 1 at time 64, so it is still far below one half during
    // this run. The wish for the layer has to come from looking ahead along the lane.
    rec->setLanePoints (lane, { { 0.0, 0.0f, 5.0f }, { 64.0, 1.0f, 5.0f } }, false);
    t.layerRenderRequest.store (false);
    run (p, &head, 0.6, 0.0f);
    EXPECT_LT (high->getValue(), 0.5f) << "the switch is still off here";
    EXPECT_TRUE (t.highEverOn.load());
    EXPECT_TRUE (t.layerRenderRequest.load());
    EXPECT_FALSE (t.lowEverOn.load());

    // The lane edited down again: the layer is no longer wanted (the switch never was on).
    rec->setLanePoints (lane, { { 0.0, 0.0f, 5.0f } }, false);
    // A wish that came only from a lane is taken back when the lane changes, unlike the one left
    // by a switch that was really on at a check.
    run (p, &head, 0.6, 0.0f);
    EXPECT_FALSE (t.highEverOn.load());
}

// The take plays unprocessed only with cleaning off and not both tuning and the take on.
TEST_F (VoixBlock, TheTakePlaysUnprocessedOnlyWithCleaningOffAndTuningIncomplete)
{
    struct Case
    {
        float cleanOn, tuneOn, takeOn;
        bool unprocessed;
    };
    const Case cases[] = {
        { 0, 0, 0, true }, { 0, 1, 0, true }, { 0, 0, 1, true }, { 0, 1, 1, false }, { 1, 0, 0, false }, { 1, 1, 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "clean " << c.cleanOn << " tune " << c.tuneOn << " take " << c.takeOn);
        setPlain (p, "clean_on", c.cleanOn);
        setPlain (p, "tune_on", c.tuneOn);
        setPlain (p, "take_on", c.takeOn);
        // One block is enough, because the flag is worked out from the three switches inside
        // processBlock.
        run (p, &head, 0.01, 0.0f);
        EXPECT_EQ (p.takeTuner()->playUnprocessed.load(), c.unprocessed);
    }
}

TEST_F (VoixBlock, CpuLoadIsMeasured)
{
    run (p, &head, 0.5, 0.3f);
    EXPECT_GT (p.cpuLoad(), 0.0f);
    // The upper bound grows with the build's slowdown factor, so slower kinds of build do not fail
    // on speed alone.
    EXPECT_LT (p.cpuLoad(), 100.0f * (float) trobe::build::slowdown);
    // run moves the head after each block, so the position last seen by the processor is the start
    // of the final block, one block behind the head.
    EXPECT_EQ (p.hostPosition(), head.samples - 480);
}

TEST_F (VoixBlock, ProcessingAllocatesNothing)
{
    const auto voice = trobe::testsig::sungPhrase (48000.0);
    juce::AudioBuffer<float> buf (2, 480);
    juce::MidiBuffer midi;
    // Reserved in advance so that the test's own addEvent does not allocate. feed adds a note in
    // every block and never clears the buffer, so the count stays at 0 only while processBlock
    // empties it.
    midi.ensureSize (256);
    auto feed = [&] (int block) {
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, voice.audio.data() + block * 480, 480);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 3);
        p.processBlock (buf, midi);
        head.samples += 480;
    };
    // Four blocks run uncounted, so any work done only in the first blocks stays out of the count.
    // The counter measures from its construction.
    for (int b = 0; b < 4; ++b)
        feed (b);
    setPlain (p, "tune", 0.3f); // a module refresh inside the counted blocks
    trobe::test::AllocCounter counter;
    for (int b = 4; b < 200; ++b)
        feed (b);
    EXPECT_EQ (counter.allocations(), 0);
}

TEST (VoixStageTimer, ProfilingFillsTheStagesAndTheReport)
{
    setenv ("KAVRO_PROF", "1", 1);
    VoixProcessor p (true);
    // The variable is read during construction, so it can be unset at once and profiling stays on
    // for this instance; the one built at the end finds it off.
    unsetenv ("KAVRO_PROF");
    ASSERT_TRUE (p.stageTimes().enabled);
    p.prepareToPlay (48000.0, 512);
    run (p, nullptr, 0.2, 0.2f, 512);
    const auto& t = p.stageTimes();
    // 0.2 s is 9600 samples, or 18.75 blocks of 512, which run rounds up to 19.
    EXPECT_EQ (t.blocks, 19);
    double sum = 0.0;
    for (int i = 0; i < VoixProcessor::numStages; ++i)
    {
        EXPECT_GE (t.totalUs[(size_t) i], 0.0);
        EXPECT_GE (t.totalUs[(size_t) i], t.worstUs[(size_t) i]);
        sum += t.totalUs[(size_t) i];
    }
    EXPECT_GE (t.worstBlockUs * t.blocks, sum / t.blocks * 0.999);

    std::array<double, 12> none {};
    const auto text = t.report (none, none);
    EXPECT_TRUE (text.endsWith ("\r\n"));
    // With each CR LF pair taken out, a CR or LF still in the text would be one standing alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends with CR LF";
    auto lines = juce::StringArray::fromLines (text.trimEnd());
    ASSERT_EQ (lines.size(), 1 + 11 + 1 + 12);
    EXPECT_TRUE (lines[0].startsWith ("CHRONO (us par bloc) moyenne / pire, sur 19 blocs"));
    // The literal is split before the e because that letter is also a hex digit and would
    // otherwise be read as part of the escape.
    EXPECT_TRUE (lines[1].startsWith (juce::String (juce::CharPointer_UTF8 ("  entr\xc3\xa9" "e/pr\xc3\xa9pa"))));
    EXPECT_TRUE (lines[11].startsWith ("  fin (duck/scope)"));
    EXPECT_EQ (lines[12], "CORE par etage (us par bloc)   voix   -12");
    EXPECT_EQ (lines[13], "  EQ dyn + param        0.0    0.0");

    VoixProcessor quiet (true);
    EXPECT_FALSE (quiet.stageTimes().enabled);
}

//==============================================================================
// Latency and the core voices

namespace
{
struct LatencyWatch : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        // Listeners hear of several kinds of change; only those that carry the latency flag are
        // counted.
        changes += d.latencyChanged ? 1 : 0;
    }
    int changes = 0;
};
} // namespace

TEST (VoixLatency, TheCoreLatencyIsReportedOnlyWhenItChanges)
{
    VoixProcessor p (true);
    LatencyWatch watch;
    p.addListener (&watch);
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        p.prepareToPlay (rate, 512);
        EXPECT_GT (p.coreLatency(), 0) << "the core's oversamplers delay the voice";
        EXPECT_EQ (p.getLatencySamples(), p.coreLatency());
        EXPECT_EQ (p.takeTuner()->playbackLatency.load(), p.coreLatency());
        // Taken after the first preparation at this rate, which may rightly notify the host. Only
        // the repeat has to stay silent.
        const auto changes = watch.changes;
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (watch.changes, changes) << "same rate: nothing new to tell the host";
    }
    // watch is declared after the processor and destroyed before it, so it has to be taken off the
    // listener list first.
    p.removeListener (&watch);
}

TEST (VoixLatency, ALearnedEqIsCopiedOnlyOnceLearned)
{
    VoixProcessor source (true), copy (true);
    source.prepareToPlay (48000.0, 512);
    copy.prepareToPlay (48000.0, 512);
    // Both are prepared but have processed nothing, so there is no curve to copy. The refusal must
    // also leave the target without the mark of a copied one.
    EXPECT_FALSE (copy.copyLearnedEq (source)) << "nothing learned yet";
    EXPECT_FALSE (copy.holdsCopiedEq());
    EXPECT_FALSE (copy.copyLearnedEq (copy));
}

TEST (VoixDebugDumps, WrittenOnlyWhenSwitchedOnAndFilled)
{
    struct Case
    {
        const char* name;
        const char* eqDebug;
        const char* prof;
        int blocks;
        bool eqDump, timeDump;
    };
    for (auto c : { Case { "off", nullptr, nullptr, 3, false, false },
                    Case { "eq dump", "1", nullptr, 0, true, false },
                    Case { "profiling, no block", nullptr, "1", 0, false, false },
                    Case { "profiling", nullptr, "1", 3, false, true } })
    {
        SCOPED_TRACE (c.name);
        // Each row sets or unsets both variables, so neither the caller's environment nor an
        // earlier row can switch a dump on.
        c.eqDebug != nullptr ? setenv ("KAVRO_EQ_DEBUG", c.eqDebug, 1) : unsetenv ("KAVRO_EQ_DEBUG");
        c.prof != nullptr ? setenv ("KAVRO_PROF", c.prof, 1) : unsetenv ("KAVRO_PROF");
        testing::internal::CaptureStderr();
        {
            // Lives in an inner scope so that it is destroyed before the captured text is fetched;
            // whatever it writes up to its end is included.
            VoixProcessor p (true);
            p.prepareToPlay (48000.0, 512);
            // Each call processes one block: even if the product of time and rate falls just short
            // of 512, run still completes the block.
            for (int b = 0; b < c.blocks; ++b)
                run (p, nullptr, 512.0 / 48000.0, 0.1f, 512);
        }
        const auto text = juce::String (testing::internal::GetCapturedStderr());
        unsetenv ("KAVRO_EQ_DEBUG");
        unsetenv ("KAVRO_PROF");
        // The eq dump is expected even with no block processed, while the timing report needs at
        // least one.
        EXPECT_EQ (text.contains ("EQ learned "), c.eqDump);
        EXPECT_EQ (text.contains ("CHRONO (us par bloc)"), c.timeDump);
        if (c.eqDump)
        {
            const auto lines = juce::StringArray::fromLines (text.trimEnd());
            ASSERT_EQ (lines.size(), 2 + 21);
            EXPECT_EQ (lines[1], "fc     target  stat  tame  voice");
            EXPECT_TRUE (lines[2].startsWith ("   160")) << lines[2];
            EXPECT_TRUE (lines[22].startsWith (" 1625")) << lines[22]; // 160 * 2^(20/3) Hz, truncated
        }
    }
}
} // namespace voix_processor_test
