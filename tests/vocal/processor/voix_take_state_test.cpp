/*
 * Sends vocal take edits and their undo history through the plugin's saved state and checks what
 * arrives on the other side. One processor writes a binary blob, the helpers turn it into XML and
 * back so that single attributes can be compared or damaged, and a second processor loads it. The
 * round trip wants equal lists, equal history stacks and equal results when both sides step
 * through the history. The damage tests want finite values, a bounded history and finite audio
 * from the processor afterwards. The stacks are guarded by historyLock, so they are compared as
 * copies.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vocal/take/take_state_fixtures.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/edit_state_text.h"

namespace voix_take_state_test
{
namespace
{
namespace tst = trobe::takestatetest;
using trobe::TakeEdits;
using trobe::TakeTuner;

juce::MemoryBlock save (VoixProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

void load (VoixProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int)blob.getSize());
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
{
    // Gives null for data without JUCE's binary XML header, so the damage test asserts on the
    // result before it copies the element.
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

std::vector<juce::ValueTree> stackOf (const TakeTuner& t, bool undo)
{
    // The vector is copied under the lock and compared after its release. Copying a ValueTree
    // copies a reference to a shared node, not the snapshot's contents.
    const juce::ScopedLock sl (t.historyLock);
    return undo ? t.undoStack : t.redoStack;
}

void expectSameStacks (const std::vector<juce::ValueTree>& got, const std::vector<juce::ValueTree>& want)
{
    // Leaves this helper, not the calling test, when the sizes differ; the loop would otherwise
    // index past the end of the shorter stack.
    ASSERT_EQ (got.size(), want.size());
    // isEquivalentTo compares contents. ValueTree's == asks whether both refer to the same node,
    // which trees held by two processors do not.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE (got[i].isEquivalentTo (want[i])) << "snapshot " << i;
}

class VoixTakeState : public trobe::test::TempDataDir
{
};
} // namespace

TEST_F (VoixTakeState, EditsAndHistoryRoundTripThroughThePluginState)
{
    // Both processors live through all the cases, so each load has to replace what the case before
    // left in b.
    VoixProcessor a, b;
    auto& from = *a.takeTuner();
    auto& to = *b.takeTuner();
    for (const auto& c : tst::editCases())
    {
        SCOPED_TRACE (c.name);
        {
            // Steps left from the previous case would otherwise be saved along with this one's.
            const juce::ScopedLock sl (from.historyLock);
            from.undoStack.clear();
            from.redoStack.clear();
        }
        // The case's lists, then edits on top of them that the history records; one is undone
        // so the redo stack holds something too.
        from.edits.restore (c.lists);
        from.edits.addKeep (1000, 2000);
        from.edits.setNoteFx (40, {0.5f, 1.0f, 1.0f, 25.0f, -6.0f});
        from.edits.drawZone (5000, 9000, 0, -18.0f);
        // True steps back, false forward. Without this step the redo comparison below would set
        // two empty stacks against each other.
        ASSERT_TRUE (from.stepHistory (true));

        load (b, save (a));
        tst::expectSameLists (to.edits.snapshot(), from.edits.snapshot());
        expectSameStacks (stackOf (to, true), stackOf (from, true));
        expectSameStacks (stackOf (to, false), stackOf (from, false));

        // Both instances step through the same history.
        for (const bool back : {true, true, false, false, false})
        {
            SCOPED_TRACE (back ? "undo" : "redo");
            // The results are compared, not expected to be true: when one side has no step left,
            // the other must run out at the same point. Three redos match the two undos here plus
            // the one made before saving.
            EXPECT_EQ (to.stepHistory (back), from.stepHistory (back));
            tst::expectSameLists (to.edits.snapshot(), from.edits.snapshot());
        }

        // What was loaded is saved again unchanged.
        const auto again = xmlOf (save (b));
        // Saved anew after the walk, since stepping has moved both instances on from the state
        // first loaded. An attribute absent from both sides reads as an empty string and counts as
        // equal.
        const auto first = xmlOf (save (a));
        for (const auto* key : {"zones", "keeps", "mod_adj", "edits_base", "note_fx", "note_edits", "drawn",
                                "fx_manual", "fx_sig", "fx_events", "take_back", "take_fwd"})
            EXPECT_EQ (again->getStringAttribute (key), first->getStringAttribute (key)) << key;
    }
}

TEST_F (VoixTakeState, DamagedEditStatesLoadAsNoEditsAndTheInstanceRuns)
{
    VoixProcessor a;
    a.takeTuner()->edits.restore (tst::sampleLists());
    a.takeTuner()->edits.addKeep (10, 20);
    const auto good = xmlOf (save (a));
    ASSERT_NE (good, nullptr);
    const char* takeKeys[] = {"zones", "keeps",     "mod_adj", "edits_base", "note_fx",   "note_edits",
                              "drawn", "fx_manual", "fx_sig",  "fx_events",  "take_back", "take_fwd"};

    // One item over the limit, each of them well formed, so that the count alone is at fault.
    const auto manyZones = juce::String::repeatedString ("1-2;", trobe::editstate::kMaxItems + 1);

    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> damage;
        bool editsKept; // some edits may still load (items are read one by one)
    };
    const Case cases[]{
        {"every text cut in half",
         [&] (juce::XmlElement& x)
         {
             for (const auto* k : takeKeys)
             {
                 // An odd length rounds down, so 7 characters keep 3 and the cut may fall inside a
                 // number.
                 const auto v = x.getStringAttribute (k);
                 x.setAttribute (k, v.substring (0, v.length() / 2));
             }
         },
         true},
        {"not-a-number everywhere",
         [&] (juce::XmlElement& x)
         {
             x.setAttribute ("zones", "nan-nan;inf-5");
             x.setAttribute ("mod_adj", "3:1-2:nan;nan:nan-nan:nan");
             x.setAttribute ("note_fx", "1:nan,nan,nan,nan,nan");
             x.setAttribute ("note_edits", "1:nan;2:inf;3:-inf");
             x.setAttribute ("drawn", "1:nan");
             x.setAttribute ("fx_events", "nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan");
             x.setAttribute ("edits_base", "nan");
             x.setAttribute ("fx_sig", "inf");
         },
         true},
        {"a list longer than any take", [&] (juce::XmlElement& x) { x.setAttribute ("zones", manyZones); }, false},
        {"huge counts in the history",
         [&] (juce::XmlElement& x)
         {
             // 2000000000 still fits a signed 32-bit integer, 99999999999999 does not, and -1 is
             // negative; each stands before just four characters of data.
             x.setAttribute ("take_back", "2000000000.AAAA|99999999999999.AAAA|-1.AAAA");
             x.setAttribute ("take_fwd", juce::String::repeatedString ("|", 100000));
         },
         true},
        {"words where numbers belong",
         [&] (juce::XmlElement& x)
         {
             for (const auto* k : takeKeys)
                 x.setAttribute (k, "lorem:ipsum-dolor;sit,amet");
         },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case damages its own copy and loads it into a new processor, so nothing carries
        // over between cases.
        juce::XmlElement damaged (*good);
        c.damage (damaged);
        VoixProcessor b;
        load (b, blobOf (damaged));
        const auto l = b.takeTuner()->edits.snapshot();
        // A single over-long list empties the other lists too, although their texts were left
        // intact.
        if (!c.editsKept)
        {
            EXPECT_TRUE (l.zones.empty() && l.keeps.empty() && l.mods.empty() && l.pitchEdits.empty() &&
                         l.drawn.empty() && l.noteFx.empty() && l.fxEvents.empty());
            EXPECT_EQ (l.editsBase, -1);
        }
        for (const auto& m : l.mods)
            EXPECT_TRUE (std::isfinite (m.value) && m.start < m.end);
        for (const auto& [frame, pitch] : l.drawn)
            EXPECT_TRUE (std::isfinite (pitch));
        for (const auto& p : l.pitchEdits)
            EXPECT_TRUE (std::isfinite (p.target));
        EXPECT_LE (stackOf (*b.takeTuner(), true).size(), (size_t)TakeTuner::maxUndo);
        // Undo over whatever was loaded never fails hard.
        while (b.takeTuner()->stepHistory (true))
        {
        }

        // JUCE expects preparation before the first processBlock.
        b.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buf (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 20; ++block)
        {
            // processBlock works in place, so the input is refilled for each block. The sample
            // index runs on across blocks, which keeps the sine free of jumps.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buf.setSample (ch, i, 0.3f * std::sin (0.07f * (float)(block * 256 + i)));
            b.processBlock (buf, midi);
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buf.getSample (0, i)));
        }
    }
}

TEST_F (VoixTakeState, HostileStatesNeverAllocateWhatTheyClaim)
{
    tst::withinMemoryLimit (
        []
        {
            juce::XmlElement x ("KavroOrvan");
            x.setAttribute ("take_back", "2000000000.AAAA|1999999999." + juce::String::repeatedString ("A", 64));
            // The first end exceeds a signed 64-bit integer, yet the zone is expected to load.
            x.setAttribute ("zones", "0-99999999999999999999;1-2");
            x.setAttribute ("fx_events", "7,-99999999999,99999999999,1,1,1,1,1,1,1,1");
            VoixProcessor p (true);
            load (p, blobOf (x));
            const auto l = p.takeTuner()->edits.snapshot();
            // Out-of-range numbers do not drop their items, while history entries shorter than
            // their claimed size leave nothing to undo. _Exit ends the process at once with status
            // 3, without running destructors.
            if (l.zones.size() != 2 || l.fxEvents.size() != 1 || p.takeTuner()->canUndo()) std::_Exit (3);
        });
}
} // namespace voix_take_state_test
