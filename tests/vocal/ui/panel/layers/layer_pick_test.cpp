/*
 * Checks how a handle's export choice, a Pick, is stored, shown in a menu, described and turned
 * into a bounce job. The path runs from menuLines, which builds the entries for a handle and its
 * current pick, through pickOfResult, which turns a chosen number back into a Pick, to jobKey,
 * which gives the number LayerBounce works from. parse and format carry the same Pick to and from
 * text. The tests share no state, and they call the functions directly, without a processor or an
 * editor. Labels are compared word for word, so a change of wording in the menu has to be made
 * here too.
 */
#include <gtest/gtest.h>

#include "vocal/render/layer_bounce.h"
#include "vocal/ui/panel/layers/layer_pick.h"

#include <limits>
#include <vector>

namespace layer_pick_test
{
namespace layers = trobe::ui::layers;
using layers::MenuLine;
using layers::Pick;

// A stored choice read back on a handle: malformed text is the default, choices the handle does
// not offer fall back to kind 0, and the written form reads back unchanged.
TEST (LayerPick, StoredChoicesReadBackOnlyWhereTheHandleOffersThem)
{
    struct Case
    {
        const char* name;
        const char* text;
        // handleLayer is the layer a pick of -99 falls back on; part is one extra part the handle
        // offers, -1 for none. A kind of 2 or more is a part number plus 2, so part 15 lets kind
        // 17 through on a lead handle that would otherwise refuse it.
        int handleLayer, part;
        Pick expected;
    };
    // Two kinds of bad input end differently. Text that isn't four ints gives the default pick as
    // a whole, and 2147483648, one past the largest int, counts as such. Four good numbers are
    // repaired one by one: "-99 900 9 0" loses its unknown kind to 0 and has stereo 9 clamped to
    // 3, while the rest stays. Any non-zero last number means dry, as the 5 shows.
    const Case cases[]{
        {"part 0 of a lead handle", "-99 2 0 0", 0, -1, {-99, 2, 0, false}},
        {"three numbers only", "-99 2 0", 0, -1, {}},
        {"empty", "", 0, -1, {}},
        {"part 29 on a module handle", "-99 31 0 0", 11, -1, {-99, 0, 0, false}},
        {"part 29 offered alone", "-99 31 0 0", 0, 29, {-99, 0, 0, false}},
        {"module mix on a plain layer", "-99 1 0 0", 3, -1, {-99, 0, 0, false}},
        {"module mix of layer 7 on a lead handle", "7 1 0 0", 0, -1, {7, 1, 0, false}},
        {"the delay on the delay page", "-99 17 0 0", 0, 15, {-99, 17, 0, false}},
        {"the delay on another page", "-99 17 0 0", 0, -1, {-99, 0, 0, false}},
        {"a reverb part on the reverb handle", "-99 13 2 0", 7, -1, {-99, 13, 2, false}},
        {"a choir part on the reverb handle", "-99 7 0 0", 7, -1, {-99, 0, 0, false}},
        {"stereo and kind clamped", "-99 900 9 0", 11, -1, {-99, 0, 3, false}},
        {"dry", "-99 0 2 5", 0, -1, {-99, 0, 2, true}},
        {"a word for a number", "x 2 0 0", 0, -1, {}},
        {"a layer past any int", "99999999999999999999 2 0 0", 0, -1, {}},
        {"a kind past any int", "-99 2147483648 0 0", 0, -1, {}},
        {"the lowest int", "-2147483648 0 0 0", 0, -1, {std::numeric_limits<int>::min(), 0, 0, false}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (layers::parse (c.text, c.handleLayer, c.part), c.expected);
    }
    // Layer -1 is a real value, the whole mix, and has to survive the round trip on handle 11
    // without being taken for the handle's own layer.
    const Pick p{-1, 0, 3, false};
    EXPECT_EQ (layers::format (p), "-1 0 3 0");
    EXPECT_EQ (layers::parse (layers::format (p), 11, -1), p);
    EXPECT_EQ (layers::format ({-99, 2, 0, false}), "-99 2 0 0");
}

// What a pick renders, how many files it gives, and how the tooltip names it.
TEST (LayerPick, JobKeysFileCountsAndDescriptions)
{
    struct Case
    {
        const char* name;
        Pick pick;
        int handleLayer;
        int key;
        bool several;
        const char* english;
    };
    // Layer -99 resolves to the handle's own layer, so the same pick gives key 0 on the lead and 7
    // on the reverb. Several files come from stereo 3 (mid and side) or from kind 0 on a module
    // such as 7 or on layer 11; kind 1 mixes the module back into one. Dry wins over all of it:
    // with stereo 3 it still gives dryKey and a single file.
    const Case cases[]{
        {"lead", {}, 0, 0, false, "the lead (with its effects)"},
        {"lead, mid", {-99, 0, 1, false}, 0, LayerBounce::jobKey (0, 0, 1, false), false,
         "the lead (with its effects), centre only"},
        {"plain layer in mid and side", {-99, 0, 3, false}, 3, LayerBounce::jobKey (3, 0, 3, false), true,
         "the space reverb, as centre + sides"},
        {"reverb parts", {}, 7, 7, true, "the reverb and each of its layers (short, plate, hall, lush)"},
        {"reverb mixed", {-99, 1, 0, false}, 7, LayerBounce::jobKey (7, 1, 0, false), false,
         "the whole module mixed in one WAV (the reverb and each of its layers (short, plate, hall, lush))"},
        {"the delay alone", {-99, 17, 2, false}, 0, LayerBounce::jobKey (0, 17, 2, false), false, "the delay, sides only"},
        {"dry ignores stereo", {-99, 0, 3, true}, 0, LayerBounce::dryKey, false, "your original take, without Tavine"},
        {"mix handle", {}, -1, -1, false, "everything you hear"},
        {"all layers", {}, 11, 11, true, "every layer and every effect"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (layers::jobKey (c.pick, c.handleLayer), c.key);
        EXPECT_EQ (layers::severalFiles (c.pick, c.handleLayer), c.several);
        EXPECT_EQ (layers::describe (c.pick, c.handleLayer, false), c.english);
    }
    EXPECT_EQ (layers::describe ({-99, 0, 1, false}, 4, true), juce::String::fromUTF8 ("le chœur, le centre seulement"));
    // Out-of-range numbers give the nearest name instead of reading past the table: layer 40 is
    // named like layer 11, part -3 like part 0. muteParam differs, answering layer -1 with an
    // empty id.
    EXPECT_EQ (layers::layerName (40, false), "every layer and every effect") << "names clamp";
    EXPECT_EQ (layers::partName (-3, true), juce::String::fromUTF8 ("ta voix, sans réverbe ni écho"));
    EXPECT_EQ (layers::muteParam (9), "vb_mute");
    EXPECT_EQ (layers::muteParam (-1), "");
}

// Flattens a menu to one string per line, so that a single comparison covers wording, order,
// headers and separators. Ticks, enabled flags and picks are dropped here and are checked in the
// tests below.
juce::StringArray choices (const std::vector<MenuLine>& lines)
{
    juce::StringArray out;
    for (const auto& l : lines)
        out.add (l.type == MenuLine::header ? "# " + l.text : l.type == MenuLine::separator ? "--" : l.text);
    return out;
}

// The menu of each kind of handle, in order, with headers and separators.
TEST (LayerPick, EachHandleOffersItsOwnMenu)
{
    // The same five lines close the menu of every handle in the table, so each case lists only
    // what comes before them.
    const juce::StringArray stereo{"# Stereo", "Stereo (as you hear it)", "Centre only (mid)", "Sides only (side)",
                                   "Centre + sides, 2 WAV (together = the stereo)"};
    struct Case
    {
        const char* name;
        int layer, part;
        juce::StringArray head;
    };
    const Case cases[]{
        {"lead",
         0,
         -1,
         {"# What this handle exports", "The lead (with its effects), in one WAV", "Your voice, without reverb or echo", "--",
          "Your original take, without Tavine"}},
        {"delay page",
         0,
         15,
         {"# What this handle exports", "The lead (with its effects), in one WAV", "Your voice, without reverb or echo",
          "The delay alone", "--", "Your original take, without Tavine"}},
        {"-12 voice",
         2,
         -1,
         {"# What this handle exports", "The -12 voice, in one WAV", "--", "Your original take, without Tavine"}},
        {"reverb",
         7,
         -1,
         {"# What this handle exports", "Each part of the module, each in its own WAV", "The whole module, mixed in one WAV",
          "# One part only", "The main reverb", "The short reverb", "The plate", "The hall", "The lush", "--",
          "Your voice with all its effects, in one WAV", "--", "Your original take, without Tavine"}},
        {"choir",
         8,
         -1,
         {"# What this handle exports", "Each part of the module, each in its own WAV", "The whole module, mixed in one WAV",
          "# One part only", "The choir", "The choir's reverb", "--", "Your original take, without Tavine"}},
        {"mix",
         -1,
         -1,
         {"# What this handle exports", "Everything you hear, in one WAV", "Every layer and every effect, each in its own WAV",
          "# One layer only", "The lead (with its effects)", "The +12 voice", "The -12 voice", "The space reverb",
          "The choir", "The vox bass", "--", "Your original take, without Tavine"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto expected = c.head;
        expected.addArray (stereo);
        EXPECT_EQ (choices (layers::menuLines (c.layer, c.part, {}, false)), expected);
    }
    // Index 1 is the first choice, as index 0 holds the header.
    const auto french = layers::menuLines (7, -1, {}, true);
    EXPECT_EQ (french[1].text, juce::String::fromUTF8 ("Chaque partie du module, chacune son WAV"));
    EXPECT_EQ (french.back().text, juce::String::fromUTF8 ("Centre + côtés, 2 WAV (ensemble = la stéréo)"));
}

// Ticks follow the current pick; a choice keeps the stereo variant, a variant keeps the rest;
// with the unprocessed take chosen, the stereo block is off.
TEST (LayerPick, MenuTicksAndResults)
{
    const Pick side{-99, 1, 2, false};
    // Results count choices only, from 1; headers and separators take no number. Result 2 is
    // therefore the mixed module, the very pick the menu was opened with.
    const auto lines = layers::menuLines (7, -1, side, false);
    Pick p;
    ASSERT_TRUE (layers::pickOfResult (lines, 1, p));
    EXPECT_EQ (p, (Pick{-99, 0, 2, false})) << "each part, keeping the sides";
    ASSERT_TRUE (layers::pickOfResult (lines, 2, p));
    EXPECT_EQ (p, side);
    // One tick belongs to what is exported and one to the stereo variant, so a pick that isn't dry
    // shows two.
    int ticked = 0;
    for (const auto& l : lines)
        ticked += l.ticked ? 1 : 0;
    EXPECT_EQ (ticked, 2) << "the mixed module and the sides";
    // The stereo variants are the last four choices, so count - 3 is the first of them. The reverb
    // menu has 13 choices, which makes it number 10, and 14 is already out of range.
    const auto count = (int)std::count_if (lines.begin(), lines.end(), [] (const auto& l) { return l.type == MenuLine::choice; });
    ASSERT_TRUE (layers::pickOfResult (lines, count - 3, p));
    EXPECT_EQ (p, (Pick{-99, 1, 0, false})) << "the stereo item keeps layer and kind";
    // 0 is what a dismissed menu returns, so it must not yield a pick.
    EXPECT_FALSE (layers::pickOfResult (lines, 0, p));
    EXPECT_FALSE (layers::pickOfResult (lines, count + 1, p));

    const auto dry = layers::menuLines (0, -1, {-99, 0, 2, true}, false);
    for (const auto& l : dry)
    {
        SCOPED_TRACE (l.text);
        if (l.type != MenuLine::choice) continue;
        // The stereo entries are recognised by their English labels, which is why this menu is
        // built in English. "2 WAV" doesn't match the "in one WAV" entries.
        const auto isStereo = l.text.contains ("(mid)") || l.text.contains ("(side)") || l.text.contains ("Stereo (")
                              || l.text.contains ("2 WAV");
        EXPECT_EQ (l.enabled, !isStereo);
        // The test on isStereo covers stereo entries that carry dry over from the current pick:
        // they must stay unticked even so.
        EXPECT_EQ (l.ticked, l.pick.dry && !isStereo) << "only the unprocessed take is ticked";
    }

    // The mix handle's "everything you hear" is the layer -1 itself, not the default pick.
    ASSERT_TRUE (layers::pickOfResult (layers::menuLines (-1, -1, {}, false), 1, p));
    // The default pick follows its handle, giving key 11 on handle 11, so the mix has to be named
    // outright by layer -1.
    EXPECT_EQ (p, (Pick{-1, 0, 0, false}));
    EXPECT_FALSE (p.isDefault());
}
// What a menu entry makes the bounce write: the file's name word and whether it is a folder of
// files, through the entry's job key.
TEST (LayerPick, MenuEntriesNameTheFilesTheBounceWrites)
{
    struct Case
    {
        const char* name;
        int handleLayer, part;
        // The pick the menu is opened with. It matters where an entry changes only the stereo
        // variant: "Sides only (side)" on kind 13 keeps the plate and gives Reverb_Plate_Side.
        Pick current;
        const char* entry;
        const char* fileWord;
        bool folder;
    };
    const Case cases[]{
        {"lead in one WAV", 0, -1, {}, "The lead (with its effects), in one WAV", "Lead", false},
        {"the voice without effects", 0, -1, {}, "Your voice, without reverb or echo", "Lead", false},
        {"the delay alone", 0, 15, {}, "The delay alone", "Delay", false},
        {"lead as mid", 0, -1, {}, "Centre only (mid)", "Lead_Mid", false},
        {"lead as mid and side", 0, -1, {}, "Centre + sides, 2 WAV (together = the stereo)", "Lead_MidSide", true},
        {"reverb parts", 7, -1, {}, "Each part of the module, each in its own WAV", "Reverb", true},
        {"reverb mixed", 7, -1, {}, "The whole module, mixed in one WAV", "Reverb_Mixed", false},
        {"the plate alone", 7, -1, {}, "The plate", "Reverb_Plate", false},
        {"the plate as sides", 7, -1, {-99, 13, 0, false}, "Sides only (side)", "Reverb_Plate_Side", false},
        {"vox bass sub", 9, -1, {}, "The sub", "VoxBass_Sub", false},
        {"everything you hear", -1, -1, {}, "Everything you hear, in one WAV", "Mix", false},
        {"every layer", -1, -1, {}, "Every layer and every effect, each in its own WAV", "Stems", true},
        {"one layer from the mix handle", 11, -1, {}, "The choir", "Choir", false},
        {"the unprocessed take", 8, -1, {}, "Your original take, without Tavine", "Dry", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto lines = layers::menuLines (c.handleLayer, c.part, c.current, false);
        int id = 0, found = 0;
        // The && keeps headers and separators from advancing id, so it matches the numbering
        // pickOfResult expects. For "The plate" the header "One part only" is passed over and
        // found becomes 5.
        for (const auto& l : lines)
            if (l.type == MenuLine::choice && (++id, l.text == c.entry)) found = id;
        // found stays 0 when no label matches. A failed ASSERT leaves the whole test, so the cases
        // after it don't run.
        ASSERT_GT (found, 0) << "the menu offers it";
        Pick p;
        ASSERT_TRUE (layers::pickOfResult (lines, found, p));
        // The key is the only thing handed to LayerBounce, so the file word and the folder flag
        // must both be recoverable from it. severalFiles has to agree with the folder flag, or the
        // handle would announce one file where a folder is written.
        const auto key = layers::jobKey (p, c.handleLayer);
        EXPECT_EQ (LayerBounce::layerName (key), c.fileWord);
        EXPECT_EQ (LayerBounce::isFolderOutput (key), c.folder);
        EXPECT_EQ (layers::severalFiles (p, c.handleLayer), c.folder);
    }
}
} // namespace layer_pick_test
