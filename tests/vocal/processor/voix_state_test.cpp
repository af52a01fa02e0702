/*
 * Exercises saving and restoring a VoixProcessor's state: the comma-separated text of the learned
 * levels on its own, then the whole state blob. The small helpers turn a processor into a blob, a
 * blob into XML and back, so a test can fill one instance, save it, edit single attributes of the
 * XML and load the result into another instance. The shared fixture's fill() puts known values
 * into each area the later tests check, and expectLevels() compares the learned levels. The tests
 * cover a full round trip, refused blobs, damaged values with audio run afterwards, saving and
 * loading off the message thread, and offline or no-learn instances.
 */
#include <gtest/gtest.h>

#include "scoped_env.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "tests/foundation/link_test_blocks.h"
#include "tests/vocal/processor/voix_test_rig.h"

namespace voix_state_test
{
namespace
{
using trobe::test::setPlain;
using Levels = VoixProcessor::RestoredLevels;

float plain (VoixProcessor& p, const char* id)
{
    // getRawParameterValue gives the value in the parameter's own range, not 0 to 1, so "role"
    // reads 2.0 here. It returns null for an unknown id, so id must name an existing parameter.
    return p.tree()->getRawParameterValue (id)->load();
}

juce::MemoryBlock save (VoixProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
{
    // The result is null when the blob has no JUCE header or its text does not parse, so callers
    // assert on it before use or pass a blob they have just saved.
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

void load (VoixProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int)blob.getSize());
}

Levels someLevels()
{
    // Each number fits the decimals that writeLearned() prints for its field, so a trip through
    // text loses nothing. The first guard band uses all twelve decimals: printed with three it
    // would come back as 0.
    Levels v;
    v.autoGainDb = 6.5f;
    v.guardCutDb = 3.25f;
    v.guardHintHz = 180.5f;
    v.guardBands[0] = 0.000123456789;
    v.guardBands[1] = 0.5;
    v.guardCount = 4000;
    v.levellingDb = -2.5f;
    v.leadPower = 0.01;
    v.trimDb = 1.75f;
    v.mixOverLead = 3.5;
    v.mixCount = 1200;
    return v;
}

void expectLevels (const Levels& a, const Levels& b)
{
    // The tolerances follow the text form. Powers are written with twelve decimals, hence 1e-12,
    // and mixOverLead with three, hence 1e-3. Counts must match exactly. A NaN on either side
    // fails the float checks, so this also catches non-finite levels.
    EXPECT_FLOAT_EQ (a.autoGainDb, b.autoGainDb);
    EXPECT_FLOAT_EQ (a.guardCutDb, b.guardCutDb);
    EXPECT_FLOAT_EQ (a.guardHintHz, b.guardHintHz);
    EXPECT_NEAR (a.guardBands[0], b.guardBands[0], 1e-12);
    EXPECT_NEAR (a.guardBands[1], b.guardBands[1], 1e-12);
    EXPECT_EQ (a.guardCount, b.guardCount);
    EXPECT_FLOAT_EQ (a.levellingDb, b.levellingDb);
    EXPECT_NEAR (a.leadPower, b.leadPower, 1e-12);
    EXPECT_FLOAT_EQ (a.trimDb, b.trimDb);
    EXPECT_NEAR (a.mixOverLead, b.mixOverLead, 1e-3);
    EXPECT_EQ (a.mixCount, b.mixCount);
}

using trobe::test::ScopedEnv;
} // namespace

//==============================================================================
// The "learned" text

TEST (VoixLearned, TextRoundTripsAndReadsWithItsRules)
{
    const auto text = VoixProcessor::writeLearned (someLevels());
    // Pins the stored format: field order, comma separators and decimals per field. Projects
    // already saved hold this text, so a changed order would put old values into the wrong fields.
    EXPECT_EQ (text, "6.500,3.250,180.50,0.000123456789,0.500000000000,4000,-2.500,0.010000000000,1.750,3.500,1200");
    Levels back;
    ASSERT_TRUE (VoixProcessor::readLearned (text, back));
    expectLevels (back, someLevels());

    struct Case
    {
        // expected is compared only when read is true. For refused text the test checks instead
        // that the caller's struct was left alone.
        const char* name;
        const char* text;
        bool read;
        Levels expected;
    };
    const auto make = [] (auto f)
    {
        // Starts from default Levels, so each case names only the fields that should differ from a
        // fresh struct.
        Levels v;
        f (v);
        return v;
    };
    const Case cases[]{
        {"seven values restore nothing", "1,2,3,4,5,6,7", false, {}},
        {"eight values: trim and the mix values read 0", "1,2,3,0.4,0.5,6,7,0.8", true,
         make (
             [] (Levels& v)
             {
                 // Eight is the smallest number of values accepted, as the seven-value case above
                 // is refused. The three fields after leadPower then keep their defaults.
                 v.autoGainDb = 1;
                 v.guardCutDb = 2;
                 v.guardHintHz = 3;
                 v.guardBands[0] = 0.4;
                 v.guardBands[1] = 0.5;
                 v.guardCount = 6;
                 v.levellingDb = 7;
                 v.leadPower = 0.8;
             })},
        {"ten values: the mix values still read 0", "0,0,0,0,0,0,0,0,-4,9", true,
         make (
             [] (Levels& v)
             {
                 // The ninth value, -4, is taken as the trim. The tenth, 9, is dropped because its
                 // partner, the eleventh value, is not there: mixOverLead and mixCount are only
                 // taken together.
                 v.autoGainDb = 0;
                 v.trimDb = -4;
             })},
        {"clamped ranges", "50,20,0,0,0,0,-12,0,30,25,5000000", true,
         make (
             [] (Levels& v)
             {
                 // Out-of-range numbers land on the nearest limit rather than being refused: 50
                 // becomes 24, 20 becomes 12, -12 becomes -8, 30 becomes 9, 25 becomes 20 and
                 // 5000000 becomes 1000000.
                 v.autoGainDb = 24;
                 v.guardCutDb = 12;
                 v.levellingDb = -8;
                 v.trimDb = 9;
                 v.mixOverLead = 20;
                 v.mixCount = 1000000;
             })},
        {"non-finite values count as missing; powers and counts never negative",
         "nan,inf,-inf,-1,nan,-5,nan,-0.5,nan,-3,-7", true,
         make (
             [] (Levels& v)
             {
                 // A missing gain reads -200, which lies in the "none" region at or below -100 dB,
                 // and not 0, which would be a real gain of 0 dB. The count of -5 stops at 0.
                 v.autoGainDb = -200;
                 v.guardCount = 0;
             })},
        {"finite but absurd powers, counts and hints stop at what a session can reach",
         "0,0,1e9,1e300,5,99999999,0,1e300", true,
         make (
             [] (Levels& v)
             {
                 // Finite numbers pass a NaN check, so they need limits of their own: 1e9 stops at
                 // 20000 for the hint, 1e300 and 5 stop at 1 for the powers, and 99999999 stops at
                 // 100000 for the count.
                 v.autoGainDb = 0;
                 v.guardHintHz = 20000;
                 v.guardBands[0] = 1;
                 v.guardBands[1] = 1;
                 v.guardCount = 100000;
                 v.leadPower = 1;
             })},
        {"a gain at or below -100 dB means none and stays", "-150,0,0,0,0,0,0,0", true,
         make ([] (Levels& v) { v.autoGainDb = -150; })},
        {"words read 0; a count reads its leading digits", "x,y,z,a,b, 12abc,c,d,e,f,99999999999999", true,
         make (
             [] (Levels& v)
             {
                 // Text that is no number gives 0 dB here, unlike "nan", which gives -200. "
                 // 12abc" skips the space and yields 12, and the last count, too large for an int,
                 // ends at its upper limit.
                 v.autoGainDb = 0;
                 v.guardCount = 12;
                 v.mixCount = 1000000;
             })},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Levels got;
        got.autoGainDb = 77.0f; // untouched when nothing is read
        EXPECT_EQ (VoixProcessor::readLearned (c.text, got), c.read);
        if (c.read)
            expectLevels (got, c.expected);
        else
            EXPECT_EQ (got.autoGainDb, 77.0f);
    }
}

//==============================================================================
// Save and load through the processor

class VoixState : public trobe::linktest::LinkTest
{
protected:
    // An instance with something non-default everywhere the state reaches.
    void fill (VoixProcessor& p)
    {
        setPlain (p, "tune", 0.3f);
        setPlain (p, "rev_mix", 0.7f);
        setPlain (p, "role", 2.0f);
        p.tree()->state.setProperty ("uiZoom", 1.2, nullptr);
        p.tree()->state.setProperty ("setup_done", true, nullptr);
        // The bytes c2 b7 are one UTF-8 character, a middle dot. CharPointer_UTF8 is needed
        // because a juce::String built from a plain char pointer expects ASCII.
        p.setKeySource (juce::String (juce::CharPointer_UTF8 ("Beat \xc2\xb7 Key")));

        auto& t = *p.takeTuner();
        {
            // The notes, their count and the loop period change under one lock, so a reader
            // holding midiLock never sees a count that disagrees with the array. The scope ends
            // before historyLock is taken, so the two are never held together here.
            const juce::ScopedLock sl (t.midiLock);
            t.midiNotes.resize (1);
            t.midiNotes[0].start = 100;
            t.midiNotes[0].end = 900;
            t.midiNotes[0].note = 62;
            t.noteCount = 1;
            t.midiLoopPeriod = 96000;
        }
        {
            const juce::ScopedLock sl (t.historyLock);
            t.undoStack = {juce::ValueTree ("TAKEVER").setProperty ("zones", "100-900", nullptr)};
        }
        t.autoListen = false;

        auto& rec = *p.autoRec();
        {
            // Lane points are replaced under the write guard, and hasPoints is raised before it is
            // released, so the flag and the points appear together to another holder of the lock.
            LaneLock::WriteGuard g (rec.lock);
            for (auto& lane : rec.lanes)
                if (lane.param->getParameterID() == "tune") lane.points = {{0.0, 0.25f, 0.0f}, {8.0, 0.75f, 3.0f}};
            rec.hasPoints = true;
        }

        p.publishedLevels.store (someLevels());
        auto& mix = p.mixState();
        mix.portrait.valid = true;
        // A ramp, so that every index holds a different value: index 0 is -20, index 15 is -5 and
        // index 19 is -1. A value restored to the wrong place then shows up.
        for (size_t i = 0; i < mix.portrait.values.size(); ++i)
            mix.portrait.values[i] = -20.0f + (float)i;
        p.loadMixPlan ("3100;Lead|2400|2.5|1.5");
        mix.panShare = 0.375f;
        mix.panShareAt = -0.65f;
        mix.deEssHarshOffset = 1.5f;
        mix.deEssSibOffset = -2.25f;
        mix.storedProdTone.valid = true;
        mix.storedProdTone.frames = 300;
        mix.storedProdTone.bandsDb.fill (-30.0f);
    }
};

TEST_F (VoixState, EverythingRoundTrips)
{
    VoixProcessor a, b;
    fill (a);
    const auto blob = save (a);
    const auto xml = xmlOf (blob);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KavroOrvan"));
    // AUTOREC has to be the last child element, not merely present.
    EXPECT_EQ (xml->getChildByName ("AUTOREC"), xml->getChildElement (xml->getNumChildElements() - 1));
    EXPECT_EQ (xml->getStringAttribute ("mix_plan"), "3100;Lead|2400|2.5|1.5");
    EXPECT_EQ (xml->getStringAttribute ("ds_live"), "1.500,-2.250");
    EXPECT_EQ (xml->getStringAttribute ("mix_pan"), "0.3750,-0.6500");
    EXPECT_TRUE (xml->getStringAttribute ("mix_prod").startsWith ("300,-30.00,"));
    // The stored order is not the array order. The text opens with indices 11 to 15 (-9 to -5) and
    // then goes to index 0 (-20). The decimals differ per field too.
    EXPECT_TRUE (xml->getStringAttribute ("mix_portrait").startsWith ("-9.000,-8.00,-7.0,-6.00,-5,-20.00,"));

    load (b, blob);
    for (const auto* id : {"tune", "rev_mix", "role"})
    {
        SCOPED_TRACE (id);
        EXPECT_FLOAT_EQ (plain (b, id), plain (a, id));
    }
    // The property comes back from XML as text, hence the cast and the small tolerance.
    EXPECT_NEAR ((double)b.tree()->state.getProperty ("uiZoom"), 1.2, 1e-9);
    EXPECT_TRUE ((bool)b.tree()->state.getProperty ("setup_done"));
    EXPECT_EQ (b.keySourceName(), juce::String (juce::CharPointer_UTF8 ("Beat \xc2\xb7 Key")));
    EXPECT_TRUE (b.hasKeySource());

    EXPECT_FALSE (b.takeTuner()->autoListen.load());
    EXPECT_EQ (b.takeTuner()->midiNoteCount(), 1);
    EXPECT_EQ (b.takeTuner()->midiLoopPeriod.load(), 96000);
    {
        const juce::ScopedLock sl (b.takeTuner()->historyLock);
        ASSERT_EQ (b.takeTuner()->undoStack.size(), 1u);
        EXPECT_EQ (b.takeTuner()->undoStack[0].getProperty ("zones").toString(), "100-900");
    }
    EXPECT_TRUE (b.autoRec()->hasPoints.load());
    expectLevels (b.publishedLevels.load(), someLevels());
    // Index 15 was written without decimals and from the front of the text, while index 19 comes
    // from the part after it, so the two checks cover both sides of the reordering.
    EXPECT_FLOAT_EQ (b.mixState().portrait.values[15], -5.0f);
    EXPECT_FLOAT_EQ (b.mixState().portrait.values[19], -1.0f);
    EXPECT_EQ (b.saveMixPlan(), "3100;Lead|2400|2.5|1.5");
    EXPECT_FLOAT_EQ (b.mixState().deEssSibOffset.load(), -2.25f);
    // A live pan off the plan's keeps the level the run set, in a reopened project too.
    EXPECT_FLOAT_EQ (b.mixState().panShare.load(), 0.375f);
    EXPECT_FLOAT_EQ (b.mixState().panShareAt.load(), -0.65f);
    // Loading does more than store the two offsets: it also raises this flag to mark them as
    // pending.
    EXPECT_TRUE (b.mixState().deEssPending.load());
    EXPECT_EQ (b.mixState().storedProdTone.frames, 300);

    // The second instance saves what it loaded, byte for byte.
    const auto again = save (b);
    // Compares the parsed trees; the true argument ignores the order of attributes. Anything that
    // load() drops or rounds differently on a second pass fails here.
    EXPECT_TRUE (xmlOf (again)->isEquivalentTo (xml.get(), true));
}

TEST_F (VoixState, RefusedBlobsChangeNothing)
{
    VoixProcessor a;
    fill (a);
    const auto good = save (a);
    auto wrongRoot = xmlOf (good);
    wrongRoot->setTagName ("KavroKey");

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    const Case cases[]{
        {"empty", {}},
        {"truncated header", juce::MemoryBlock (good.getData(), 6)},
        {"truncated text", juce::MemoryBlock (good.getData(), good.getSize() / 2)},
        {"wrong root", blobOf (*wrongRoot)},
        {"noise", juce::MemoryBlock ("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor b;
        // The target is filled first, so a load that clears or resets anything before it refuses
        // the blob is noticed.
        fill (b);
        load (b, c.blob);
        EXPECT_EQ (b.takeTuner()->midiNoteCount(), 1);
        EXPECT_TRUE (b.autoRec()->hasPoints.load());
        EXPECT_FLOAT_EQ (plain (b, "tune"), 0.3f);
        expectLevels (b.publishedLevels.load(), someLevels());
    }
}

// Plays `seconds` of a 535 Hz tone at -10 dBFS through p with the passage levelling and the
// low guard on; the level of the last second in dB. Every sample must be finite.
double playedLevelDb (VoixProcessor& p, double seconds)
{
    setPlain (p, "lvl_ride", 0.6f);
    setPlain (p, "guard", 1.0f);
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buf (2, 256);
    juce::MidiBuffer midi;
    // For 6 seconds this gives 1125 blocks, and measuring starts at block 938. The division 48000
    // / 256 rounds down to 187, so the measured stretch is 47872 samples, slightly under a second.
    // The seconds before it let the levels settle.
    const int blocks = (int)(seconds * 48000.0 / 256.0), lastSecond = blocks - 48000 / 256;
    double sum = 0.0;
    long count = 0;
    for (int block = 0; block < blocks; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buf.setSample (ch, i, 0.3f * std::sin (0.07f * (float)(block * 256 + i)));
        p.processBlock (buf, midi);
        for (int i = 0; i < 256; ++i)
        {
            const float x = buf.getSample (0, i);
            if (!std::isfinite (x))
            {
                ADD_FAILURE() << "block " << block << " sample " << i;
                // Far from any level a tone could give, so the caller's comparison fails as well.
                return -400.0;
            }
            if (block >= lastSecond)
            {
                sum += (double)x * x;
                ++count;
            }
        }
    }
    // The 1e-30 keeps the logarithm finite: pure silence gives -300 dB. The max avoids dividing by
    // zero when no block was played.
    return 10.0 * std::log10 (sum / (double)std::max (1L, count) + 1e-30);
}

// Learned levels from a damaged state, non-finite or finite but absurd: after a few seconds of
// singing the output sits where an instance that restored nothing puts it.
TEST_F (VoixState, DamagedLearnedLevelsLeaveTheOutputNearACleanInstance)
{
    VoixProcessor a;
    fill (a);
    auto xml = xmlOf (save (a));
    // Only the learned text goes. The reference still loads the same parameters and mix results as
    // the damaged instances, so a difference in level can come only from the learned values.
    xml->removeAttribute ("learned");
    const auto clean = blobOf (*xml);
    VoixProcessor reference;
    load (reference, clean);
    const double expected = playedLevelDb (reference, 6.0);

    const char* damaged[] = {
        "nan,inf,1e300,-1e300,nan,-99999999999,nan,-1,nan,nan,-9",
        "0,12,90,1e300,1e-300,100000,10,1e300,0,3,50",
        "0,12,90,1e300,1e-300,2147483647,-8,1e-300,0,0,0",
    };
    for (const char* text : damaged)
    {
        SCOPED_TRACE (text);
        // Overwrites the attribute on the same XML each pass, while a fresh processor is built, so
        // no case inherits audio state from the one before.
        xml->setAttribute ("learned", text);
        VoixProcessor b;
        load (b, blobOf (*xml));
        EXPECT_NEAR (playedLevelDb (b, 6.0), expected, 1.0);
    }
}

TEST_F (VoixState, DamagedValuesLoadAndTheOutputStaysFinite)
{
    VoixProcessor a;
    fill (a);
    auto xml = xmlOf (save (a));
    // Each attribute is damaged inside an otherwise valid document. The blob therefore gets past
    // the parser and the root check, and the handling of the single values is what is tested.
    xml->setAttribute ("learned", "nan,inf,1e300,-1e300,nan,-99999999999,nan,-1,nan,nan,-9");
    xml->setAttribute ("choir_midi", "0:99999999999999999999999:999;-5:-1:-3;::;1:2");
    xml->setAttribute ("choir_midi_loop", "nan:1e30");
    xml->setAttribute ("ds_live", "nan,inf");
    xml->setAttribute ("mix_portrait", "nan,1,2");
    xml->setAttribute ("mix_prod", "-4,1");
    xml->setAttribute ("mix_pan", "nan,-7");
    xml->setAttribute ("uiZoom", "nan");
    // 5000 separators and nothing between them make 5001 empty entries, many more than a history
    // should hold. The check against maxUndo below covers this.
    xml->setAttribute ("take_back", juce::String::repeatedString ("|", 5000));
    auto* rec = xml->getChildByName ("AUTOREC");
    ASSERT_NE (rec, nullptr);
    rec->setAttribute ("pv", "nan");
    auto* lane = rec->createNewChildElement ("LANE");
    lane->setAttribute ("id", "rev_mix");
    lane->setAttribute ("pts", "2147483632.AAAA");
    lane->setAttribute ("flpts", "-16.AAAA");
    // All stored parameters get the text "nan". The loop at the end of the test checks that none
    // of it reached a live parameter.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        param->setAttribute ("value", "nan");

    VoixProcessor b;
    load (b, blobOf (*xml));
    const auto levels = b.publishedLevels.load();
    EXPECT_TRUE (std::isfinite (levels.guardCutDb) && std::isfinite (levels.levellingDb) &&
                 std::isfinite (levels.leadPower));
    // Of the four entries in the damaged note text, two survive as notes and the others are
    // dropped. One bad entry does not discard the whole list.
    EXPECT_EQ (b.takeTuner()->midiNoteCount(), 2);
    EXPECT_TRUE (std::isfinite (b.mixState().deEssHarshOffset.load()));
    EXPECT_FALSE (b.mixState().portrait.valid);
    EXPECT_FALSE (b.mixState().storedProdTone.valid);
    // -1 stands for "no share set". A non-finite share falls back to it.
    EXPECT_FLOAT_EQ (b.mixState().panShare.load(), -1.0f) << "no share: the live pan keeps its plain level";
    {
        const juce::ScopedLock sl (b.takeTuner()->historyLock);
        EXPECT_LE (b.takeTuner()->undoStack.size(), (size_t)trobe::TakeTuner::maxUndo);
    }

    // Finite state after loading is not enough, since a bad value could still reach the filters or
    // gains. 200 blocks are about 1.07 seconds of audio.
    b.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buf (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buf.setSample (ch, i, 0.3f * std::sin (0.07f * (float)(block * 256 + i)));
        b.processBlock (buf, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buf.getSample (ch, i))) << "block " << block;
    }
    for (auto* param : b.getParameters())
        ASSERT_TRUE (std::isfinite (param->getValue())) << param->getName (64);
}

TEST_F (VoixState, MixResultsOnlyOnTheMessageThread)
{
    VoixProcessor a;
    fill (a);
    (void)save (a); // on the message thread: the live tree now holds plan 1
    // Changes the plan after the save, so the live result and the one held in the tree differ. The
    // worker's save below shows which of them it reads.
    a.loadMixPlan ("2900;Backs|1800|1.0|0.5");

    juce::MemoryBlock fromWorker;
    // The join finishes the save before the blob is read, so the test itself has no race on
    // fromWorker.
    std::thread ([&] { a.getStateInformation (fromWorker); }).join();
    auto xml = xmlOf (fromWorker);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("mix_plan"), "3100;Lead|2400|2.5|1.5")
        << "a save off the message thread keeps the last one";
    EXPECT_TRUE (xml->getChildByName ("AUTOREC") != nullptr);

    // Loading off the message thread leaves the MIX AUTO results alone.
    xml->setAttribute ("mix_plan", "2700");
    VoixProcessor b;
    // Three different plans are in play: 3100 from the save, 2700 in the blob and 2600 in the
    // target. The final value shows that the load neither replaced nor cleared it.
    b.loadMixPlan ("2600");
    const auto blob = blobOf (*xml);
    std::thread ([&] { load (b, blob); }).join();
    EXPECT_EQ (b.saveMixPlan(), "2600");
    // The note did arrive, so the load ran and left out only the mix results.
    EXPECT_EQ (b.takeTuner()->midiNoteCount(), 1);
}

TEST_F (VoixState, OfflineCopiesAndTheNoLearnSwitch)
{
    VoixProcessor a;
    fill (a);
    // fill() turns listening off. With it on in the blob, the false read from the offline copy
    // must come from its being offline and not from the saved value.
    a.takeTuner()->autoListen = true;
    const auto blob = save (a);

    {
        VoixProcessor offline (true);
        load (offline, blob);
        EXPECT_FALSE (offline.takeTuner()->autoListen.load()) << "an offline copy never listens by itself";
        // An offline copy skips the mix plan as well, but still takes the notes, the recorded
        // automation and the learned levels.
        EXPECT_EQ (offline.saveMixPlan(), "");
        EXPECT_EQ (offline.takeTuner()->midiNoteCount(), 1);
        EXPECT_TRUE (offline.autoRec()->hasPoints.load());
        expectLevels (offline.publishedLevels.load(), someLevels());
    }
    {
        // Set before the processor is built and kept until after it is destroyed, so the switch is
        // in force for both construction and load.
        ScopedEnv env ("KAVRO_ORVAN_NOLEARN", "1");
        VoixProcessor b;
        load (b, blob);
        // The blob does contain learned levels, so default Levels here mean they were passed over.
        // The mix plan is restored all the same: the switch does not reach it.
        expectLevels (b.publishedLevels.load(), Levels{});
        EXPECT_EQ (b.saveMixPlan(), "3100;Lead|2400|2.5|1.5");
    }
}
} // namespace voix_state_test
