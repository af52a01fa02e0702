/*
 * Checks how take edits are saved as text properties of a juce::ValueTree and read back. es::write
 * puts the lists and the effect fields into a tree; es::readLists brings back zones, keeps,
 * adjustments and note edits, while the effect blocks go through es::readBlocks. A malformed item
 * costs just that item, whereas a property of the wrong type or an overlong list makes the read
 * return false with empty lists. The last two tests go through a processor's take tuner and add
 * the take identifier and the span held in a take file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/vocal/take/take_state_fixtures.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/edit_state_text.h"

namespace take_edit_state_test
{
namespace
{
namespace es = trobe::editstate;
using trobe::TakeEdits;
using trobe::takestatetest::expectSameLists;
using trobe::takestatetest::sampleLists;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A property that is not named in the list stays missing from the tree, which is how the cases
// below test absent keys.
juce::ValueTree withProps (std::initializer_list<std::pair<const char*, juce::var>> props)
{
    juce::ValueTree t ("KavroOrvan");
    for (const auto& [k, v] : props)
        t.setProperty (k, v, nullptr);
    return t;
}

// Joins the separate readers into one Lists value for expectSameLists. A tree loaded from XML
// holds its properties as strings, so the casts to bool and int parse text here.
TakeEdits::Lists readBack (const juce::ValueTree& tree)
{
    TakeEdits::Lists l;
    // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void.
    EXPECT_TRUE (es::readLists (tree, l));
    EXPECT_TRUE (es::readBlocks (tree.getProperty ("fx_events"), l.fxEvents));
    l.fxHandEdited = (bool)tree.getProperty ("fx_manual");
    l.fxSignature = (int)tree.getProperty ("fx_sig");
    return l;
}
} // namespace

TEST (TakeEditState, TextsOfEveryList)
{
    TakeEdits::Lists l;
    l.zones = {{48000, 96000}};
    // An adjustment is kind, start, end and value. 1.23456 has more digits than the text keeps, so
    // it shows the rounding.
    l.mods = {{3, 48000, 96000, -24.0f}, {0, 10, 20, 1.23456f}};
    l.noteFx = {{120, {1.0f, 0.0f, 1.0f, 0.0f, -3.0f}}};
    l.pitchEdits = {{120, 64.0}};
    // drawn is a map ordered by frame, so frame 3 is written before frame 7 although it is listed
    // second.
    l.drawn = {{7, 60.5f}, {3, 59.25f}};
    l.editsBase = 4800;
    // One default block while fxHandEdited is still off: it has to stay out of the text until the
    // flag is set further down.
    l.fxEvents.resize (1);
    l.fxSignature = 17;

    juce::ValueTree t ("TAKEVER");
    es::write (l, "abc", t);
    // A ValueTree keeps its properties in the order they were first set, so this pins the order in
    // which write sets them.
    const char* order[] = {"take_id",    "zones", "keeps",     "mod_adj", "edits_base", "note_fx",
                           "note_edits", "drawn", "fx_manual", "fx_sig",  "fx_events"};
    ASSERT_EQ (t.getNumProperties(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (t.getPropertyName (i).toString(), order[i]);
    EXPECT_EQ (t["zones"].toString(), "48000-96000");
    EXPECT_EQ (t["keeps"].toString(), "");
    EXPECT_EQ (t["mod_adj"].toString(), "3:48000-96000:-24.000;0:10-20:1.235");
    EXPECT_EQ (t["note_fx"].toString(), "120:1.000,0.0,1.000,0.0,-3.00");
    EXPECT_EQ (t["note_edits"].toString(), "120:64.00");
    EXPECT_EQ (t["drawn"].toString(), "3:59.25;7:60.50");
    EXPECT_EQ (t["fx_sig"].toString(), "17");
    EXPECT_EQ (t["fx_events"].toString(), "") << "blocks not edited by hand are not saved";

    l.fxHandEdited = true;
    // Writing into the same tree replaces the old values: fx_events goes from empty to the 13
    // fields of the default block.
    es::write (l, "abc", t);
    EXPECT_EQ (t["fx_events"].toString(), "0,0,0,0.0000,0.0000,0.0000,0.00,1.0000,0.0000,0,0,0.00,0.00");

    TakeEdits::Lists back;
    ASSERT_TRUE (es::readLists (t, back));
    // Precision ends at the text's three decimals: the 1.23456 set above comes back as 1.235.
    EXPECT_FLOAT_EQ (back.mods[1].value, 1.235f);
}

TEST (TakeEditState, ATableOfEditsRoundTripsThroughXml)
{
    for (const auto& c : trobe::takestatetest::editCases())
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree t ("KavroOrvan");
        es::write (c.lists, "0123456789abcdef0123456789abcdef", t);
        // After the XML trip numbers and flags are strings, so a reader that relied on the types
        // write had set would fail here.
        const auto loaded = juce::ValueTree::fromXml (t.toXmlString());
        ASSERT_TRUE (loaded.isValid());
        EXPECT_EQ (loaded["take_id"].toString(), "0123456789abcdef0123456789abcdef");
        expectSameLists (readBack (loaded), c.lists);
    }
}

// The cases put good and bad items in one text, so a reader that gave up at the first bad item
// would lose the good ones the checks expect.
TEST (TakeEditState, BadlyFormedItemsAreSkippedOneByOne)
{
    struct Case
    {
        const char* name;
        juce::ValueTree tree;
        std::function<void (const TakeEdits::Lists&)> check;
    };
    const Case cases[]{
        {"no property at all", withProps ({}),
         [] (const TakeEdits::Lists& l)
         {
             // A missing base reads as -1, not 0, because 0 is a valid position for a take to
             // start at.
             EXPECT_EQ (l.editsBase, -1);
             EXPECT_TRUE (l.zones.empty() && l.keeps.empty() && l.mods.empty() && l.pitchEdits.empty() &&
                          l.drawn.empty() && l.noteFx.empty());
         }},
        {"words and empty items in zones", withProps ({{"zones", "abc-200;;300-400;500"}}),
         [] (const TakeEdits::Lists& l) {
             // The word in "abc-200" reads as 0, giving the span 0 to 200. The empty item and
             // "500", which has no end, are dropped.
             EXPECT_EQ (l.zones, (std::vector<TakeEdits::Span>{{0, 200}, {300, 400}}));
         }},
        {"adjustments: reversed, not finite, too few parts",
         withProps ({{"mod_adj", "4:100-50:1.000;0:100-200:nan;0:1-2:inf;1:5-9;3:5-9:-6.5"}}),
         [] (const TakeEdits::Lists& l)
         {
             // Four of the five items fail: 100-50 runs backwards, two values are not finite, and
             // 1:5-9 has no value.
             ASSERT_EQ (l.mods.size(), 1u);
             EXPECT_EQ (l.mods[0], (TakeEdits::Mod{3, 5, 9, -6.5f}));
         }},
        {"note effects need five finite values",
         withProps ({{"note_fx", "12:1.000,0.0,1.000,0.0;13:nan,0,1,0,0;14:1,1,1,10,-3"}}),
         [] (const TakeEdits::Lists& l)
         {
             // Frame 12 has four values and frame 13 has a nan among its five, so frame 14 is the
             // one left.
             ASSERT_EQ (l.noteFx.size(), 1u);
             EXPECT_EQ (l.noteFx[0].frame, 14);
             EXPECT_FLOAT_EQ (l.noteFx[0].edit.amount4, 10.0f);
         }},
        {"pitch edits and drawn points without a finite value",
         withProps ({{"note_edits", "12:nan;13:64.5;x"}, {"drawn", "5:inf;6:61;6:62;1e999:3"}}),
         [] (const TakeEdits::Lists& l)
         {
             ASSERT_EQ (l.pitchEdits.size(), 1u);
             EXPECT_EQ (l.pitchEdits[0].frame, 13);
             EXPECT_EQ (l.drawn, (std::map<int, float>{{1, 3.0f}, {6, 62.0f}}))
                 << "a repeated frame keeps the last value; 1e999 reads its leading digits";
         }},
        {"positions beyond any take are clamped",
         withProps ({{"zones", "99999999999999999999999-5"}, {"note_edits", "-99999999999:60"}, {"edits_base", "-77"}}),
         [] (const TakeEdits::Lists& l)
         {
             // Huge numbers stop at the limit instead of overflowing, on the negative side too.
             // The base -77 becomes -1, the same value as a missing one.
             ASSERT_EQ (l.zones.size(), 1u);
             EXPECT_EQ (l.zones[0].start, es::kMaxPosition);
             EXPECT_EQ (l.pitchEdits[0].frame, -es::kMaxFrame);
             EXPECT_EQ (l.editsBase, -1);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TakeEdits::Lists l;
        l.zones = {{1, 2}}; // replaced, never merged
        // Skipped items still count as a successful read; false is for the damage tested in
        // DamagedStatesLoadAsNoEdits.
        ASSERT_TRUE (es::readLists (c.tree, l));
        c.check (l);
    }
}

TEST (TakeEditState, EffectBlockFieldCounts)
{
    struct Case
    {
        const char* name;
        const char* text;
        size_t blocks;
    };
    // The last text holds four items: one field, eleven fields, an empty item and two fields. The
    // eleven-field item is the one that becomes a block.
    const Case cases[]{
        {"13 fields", "3,100,200,0.5,0.25,0.125,1.00,0.8,2,7,1,0.75,-4.00", 1},
        {"11 fields: no duck and formant are 0", "3,100,200,0.5,0.25,0.125,1.00,0.8,2,7,1", 1},
        {"10 fields", "3,100,200,0.5,0.25,0.125,1.00,0.8,2,7", 0},
        {"unknown type", "42,100,200,0.5,0.25,0.125,1.00,0.8,2,7,1", 0},
        {"not finite", "3,100,200,nan,0.25,0.125,1.00,0.8,2,7,1", 0},
        {"one good among bad", "x;3,1,2,0,0,0,0,1,0,1,0;;1,2", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<trobe::fx::Block> blocks;
        // The call returns true even where no block survives, so a caller has to look at the list
        // itself.
        ASSERT_TRUE (es::readBlocks (c.text, blocks));
        ASSERT_EQ (blocks.size(), c.blocks);
    }
    std::vector<trobe::fx::Block> blocks;
    // With 11 fields the closing 1 lands in manual, and the two fields that would follow it take
    // the value 0.
    ASSERT_TRUE (es::readBlocks ("3,100,200,0.5,0.25,0.125,1.00,0.8,2,7,1", blocks));
    EXPECT_EQ (blocks[0].noDuck, 0.0f);
    EXPECT_EQ (blocks[0].formant, 0.0f);
    EXPECT_EQ (blocks[0].manual, 1);
    // Start and end are 32-bit, so larger numbers stop at the type's limits instead of wrapping
    // round.
    ASSERT_TRUE (es::readBlocks ("3,99999999999,-99999999999,0,0,0,0,1,0,1,0", blocks));
    EXPECT_EQ (blocks[0].start, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ (blocks[0].end, std::numeric_limits<std::int32_t>::min());
}

TEST (TakeEditState, DamagedStatesLoadAsNoEdits)
{
    // Each item is valid by itself, so the count, one above the limit, is the reason for the
    // failure.
    const auto manyZones = juce::String::repeatedString ("1-2;", es::kMaxItems + 1);
    juce::MemoryBlock bytes ("\x01\x02\x03", 3);
    juce::Array<juce::var> array;
    array.add (1);

    struct Case
    {
        const char* name;
        const char* key;
        juce::var value;
    };
    const Case cases[]{
        {"a list longer than any take", "zones", manyZones},
        {"binary data where text belongs", "drawn", juce::var (bytes)},
        {"an array where text belongs", "mod_adj", juce::var (array)},
        {"binary base", "edits_base", juce::var (bytes)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree t ("KavroOrvan");
        // The tree starts out with good lists and then has one property spoiled, so the checks
        // show that no list read from the good properties is left over.
        es::write (trobe::takestatetest::sampleLists(), "", t);
        t.setProperty (c.key, c.value, nullptr);
        TakeEdits::Lists l;
        EXPECT_FALSE (es::readLists (t, l));
        EXPECT_EQ (l.editsBase, -1);
        EXPECT_TRUE (l.zones.empty() && l.keeps.empty() && l.mods.empty() && l.pitchEdits.empty() && l.drawn.empty() &&
                     l.noteFx.empty());
    }
    const auto manyBlocks = juce::String::repeatedString ("3,1,2,0,0,0,0,1,0,1,0;", es::kMaxBlocks + 1);
    // Starts with one block in the vector, so the empty result shows that a failed read clears
    // what the caller passed in.
    std::vector<trobe::fx::Block> blocks{trobe::fx::Block{}};
    EXPECT_FALSE (es::readBlocks (manyBlocks, blocks));
    EXPECT_TRUE (blocks.empty());
}

class TakeEditRestore : public trobe::test::TempDataDir
{
};

TEST_F (TakeEditRestore, TheTunerRestoresListsBlocksAndTheTakeRequest)
{
    VoixProcessor a (true), b (true);
    auto lists = sampleLists();
    a.takeTuner()->edits.restore (lists);
    juce::ValueTree state ("KavroOrvan");
    a.takeTuner()->storeState (state);
    EXPECT_EQ (state["take_id"].toString(), "");

    auto& t = *b.takeTuner();
    // Taken before the restore, to show that restoreState raises the version by exactly one.
    const auto versionBefore = t.edits.snapshot().fxVersion;
    // Cleared first, so that the true found below can be put down to restoreState.
    t.fullRenderRequest = false;
    t.restoreState (juce::ValueTree::fromXml (state.toXmlString()));
    auto got = t.edits.snapshot();
    expectSameLists (got, lists);
    EXPECT_EQ (got.fxVersion, versionBefore + 1);
    EXPECT_TRUE (t.fullRenderRequest.load()) << "a state without a take still asks for a render";
    EXPECT_FALSE (t.savedTakePending.load());

    // A damaged edit state next to a take identifier: no edits, the take is still asked for.
    state.setProperty ("take_id", "0123456789abcdef0123456789abcdef", nullptr);
    juce::MemoryBlock junk ("\x05", 1);
    // The lists written earlier are still in this tree; the junk in note_fx alone has to discard
    // them, the effect blocks and the hand-edited flag included.
    state.setProperty ("note_fx", juce::var (junk), nullptr);
    t.restoreState (state);
    got = t.edits.snapshot();
    EXPECT_TRUE (got.zones.empty() && got.mods.empty() && got.drawn.empty() && got.fxEvents.empty());
    EXPECT_FALSE (got.fxHandEdited);
    EXPECT_EQ (got.editsBase, -1);
    // The identifier is restored independently of the edits, so the damage does not cost the user
    // the recorded take.
    EXPECT_EQ (t.savedId(), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE (t.hasTake()) << "the named take counts until the worker finds it missing";
}

TEST_F (TakeEditRestore, TheTakeFileHeaderGivesTheSpanBeforeLoading)
{
    trobe::TakeRecord take;
    take.sampleRate = 48000;
    take.start = 96000;
    take.samples.assign (4800, 0.1f);
    take.f0.assign (12, 0.0f);
    const auto id = juce::String ("00112233445566778899aabbccddeeff");
    // The file has to exist before the peek, which finds it through the identifier alone.
    ASSERT_TRUE (trobe::takefile::writeTake (trobe::takefile::takePath (id), take));

    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    // No take has been built or loaded in this processor: start and length come from the file,
    // 4800 samples from position 96000.
    EXPECT_TRUE (t.peekTakeFile (id));
    EXPECT_EQ (t.takeSpanStart.load(), 96000);
    EXPECT_EQ (t.takeSpanLength.load(), 4800);

    // An identifier without a file, one with a path in front of the existing identifier, and an
    // empty one.
    for (const char* bad : {"ffffffffffffffffffffffffffffffff", "../00112233445566778899aabbccddeeff", ""})
    {
        SCOPED_TRACE (bad);
        // 5 and 6 are markers: a failed peek has to leave both span values as they were.
        t.takeSpanStart = 5;
        t.takeSpanLength = 6;
        EXPECT_FALSE (t.peekTakeFile (bad));
        EXPECT_EQ (t.takeSpanStart.load(), 5);
        EXPECT_EQ (t.takeSpanLength.load(), 6);
    }
}
} // namespace take_edit_state_test
