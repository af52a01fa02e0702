/*
 * Exercises the operations on the link and prod blocks, planting slots directly through lb and pb
 * when a state such as a silent owner or a bad value is needed. Link slots carry a name, a role,
 * peaks and a key or lead value; prod slots carry beat values and control records, found by index.
 * Most readings depend on liveness: a slot counts while it has an owner and its heartbeat is less
 * than 3,000 ms from now. As other processes write to the same memory, readers have to turn torn,
 * stale or out-of-range data into neutral results.
 */
#include "link_test_blocks.h"
#include "alloc_counter.h"

#include <cmath>
#include <limits>
#include <thread>

using namespace trobe;
using trobe::linktest::LinkTest;

namespace
{
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

// ---- claiming ------------------------------------------------------------------------

TEST_F (LinkTest, ClaimGivesDistinctSlotsAndKeepsAHeldOne)
{
    EXPECT_EQ (link::claimSlot (101), 0);
    EXPECT_EQ (link::claimSlot (103), 1);

    // A held slot is returned as it is: peaks and name untouched.
    plantSlot (5, 105, 0, 0, "Vox");
    // State that a new claim would wipe. Finding it intact shows that the slot was recognised by
    // its owner, although slots 2 to 4 were free.
    lb->slots[5].peakPos = 7;
    lb->slots[5].peaks[7] = 0.5f;
    EXPECT_EQ (link::claimSlot (105), 5);
    EXPECT_EQ (lb->slots[5].peakPos, 7);
    EXPECT_EQ (lb->slots[5].peaks[7], 0.5f);
    EXPECT_STREQ (lb->slots[5].name, "Vox");

    // Even with a free slot before it: one instance never holds two slots.
    link::releaseSlot (0, 101);
    EXPECT_EQ (lb->slots[0].owner, 0);
    // The search for a slot already held has to come before the search for a free one, or this
    // call would return 0.
    EXPECT_EQ (link::claimSlot (105), 5);
    EXPECT_EQ (lb->slots[0].owner, 0);
}

TEST_F (LinkTest, ClaimResetsATakenSlot)
{
    // At 5,000 ms the slot is stale, so another identifier may take it. The fields get values
    // unlike their reset ones, so a field that was not reset shows up.
    plantSlot (0, 77, 5000, link::roleLead, "old");
    lb->slots[0].peakPos = 99;
    lb->slots[0].keyCode = 4;
    lb->slots[0].confidence = 0.9f;
    lb->slots[0].auxValue = 300.0f;

    ASSERT_EQ (link::claimSlot (79), 0);
    const auto& s = lb->slots[0];
    EXPECT_EQ (s.owner, 79);
    EXPECT_TRUE (link::isAlive (s.heartbeat, s.owner));
    // For peakPos and keyCode -1 means none, because 0 is a valid step and a valid key.
    EXPECT_EQ (s.peakPos, -1);
    EXPECT_EQ (s.role, 0);
    EXPECT_EQ (s.keyCode, -1);
    EXPECT_EQ (s.confidence, 0.0f);
    EXPECT_EQ (s.auxValue, 0.0f);
    EXPECT_EQ (s.name[0], 0);
}

// Heartbeat ages against the 3,000 ms limit; a heartbeat from the future (a clock stepped
// back, or garbage) must not pin a slot forever.
TEST_F (LinkTest, StaleSlotsAreTakenOver)
{
    struct Case
    {
        const char* name;
        std::int64_t ageMs;
        bool takenOver;
    };
    const Case cases[] = {
        { "fresh", 0, false },
        { "2,900 ms old", 2900, false },
        { "exactly 3,000 ms old", 3000, true },
        { "an hour old", 3600000, true },
        { "2 s in the future", -2000, false },
        { "an hour in the future", -3600000, true },
        { "garbage minimum", std::numeric_limits<std::int64_t>::min(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Called again so that each case starts from empty blocks rather than from the slots left
        // by the one before.
        SetUp();
        plantSlot (0, 11, 0);
        // Time passing before the claim makes the age larger, so 3,000 is reached while 2,900
        // leaves 100 ms of room. The minimum is stored as it is, because subtracting it from the
        // clock would overflow.
        lb->slots[0].heartbeat = c.ageMs == std::numeric_limits<std::int64_t>::min() ? c.ageMs : link::nowMs() - c.ageMs;
        // Slot 0 if its owner counted as gone, otherwise the next free one.
        EXPECT_EQ (link::claimSlot (13), c.takenOver ? 0 : 1);
    }
}

TEST (LinkAlive, BoundariesAtAFixedClock)
{
    // Passing the clock in makes exact edges testable: 2,999 ms away in either direction is alive,
    // 3,000 is not. Owner 0 is dead even with a fresh heartbeat, and the largest 64-bit heartbeat
    // must count as far away instead of wrapping round to near.
    const std::int64_t now = 1'700'000'000'000;
    struct Case
    {
        std::int64_t heartbeat;
        std::int64_t owner;
        bool alive;
    };
    const Case cases[] = {
        { now, 7, true },           { now - 2999, 7, true },  { now - 3000, 7, false },
        { now, 0, false },          { now + 2999, 7, true },  { now + 3000, 7, false },
        { 0, 7, false },            { std::numeric_limits<std::int64_t>::max(), 7, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.heartbeat - now);
        EXPECT_EQ (link::isAlive (c.heartbeat, c.owner, now), c.alive);
    }
}

TEST_F (LinkTest, FullTableRefusesAndReleaseFreesASlot)
{
    for (int i = 0; i < link::numSlots; ++i)
        ASSERT_EQ (link::claimSlot (1001 + 2 * i), i);
    // Each slot has a live owner, so there is nothing to take over and the claim fails with -1.
    EXPECT_EQ (link::claimSlot (9999), -1);

    link::releaseSlot (7, 4242); // not the owner: nothing happens
    EXPECT_EQ (link::claimSlot (9999), -1);
    // Slot 7 went to 1001 + 2 * 7 = 1015. Release asks for the owner so that an instance that has
    // lost its slot cannot free its successor's.
    EXPECT_TRUE (link::holdsSlot (7, 1001 + 14));

    link::releaseSlot (7, 1001 + 14);
    EXPECT_FALSE (link::holdsSlot (7, 1001 + 14));
    EXPECT_EQ (link::claimSlot (9999), 7);
    EXPECT_EQ (link::claimSlot (0), -1); // 0 marks a free slot and is never an identifier
}

TEST_F (LinkTest, OutOfRangeSlotsAreIgnored)
{
    const float mono[4] = { 1, 1, 1, 1 };
    // Slots run from 0 to 23, so 24 is the first index past the end. The operations check the
    // index themselves: writers do nothing, and readers and claims answer with zero or false.
    for (int slot : { -1, 24, 1000, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (slot);
        link::publishPeaks (slot, 0, mono, 4);
        link::writeSlotName (slot, "x", 1);
        link::writeRole (slot, 2);
        link::publishLeadValue (slot, 1.0f);
        link::releaseSlot (slot, 1);
        link::writeKey (slot, 3, 1, 0);
        EXPECT_EQ (link::readPeak (slot, -1, 0), 0.0f);
        EXPECT_FALSE (link::holdsSlot (slot, 1));
        EXPECT_FALSE (link::isProdAlive (slot));
        EXPECT_FALSE (link::claimProdSlot (slot, 1));
        int code = 0;
        float level = 0;
        link::ProdControl c;
        EXPECT_FALSE (link::writeControl (slot, 1, -1, c));
        EXPECT_FALSE (link::readBeatCode (slot, 5, code));
        EXPECT_FALSE (link::readBeatLevel (slot, 5, level));
        EXPECT_FALSE (link::readControl (slot, 5, c));
    }
    // No call above may have reached a valid slot, for example by wrapping the index.
    for (int i = 0; i < link::numSlots; ++i)
        EXPECT_EQ (lb->slots[i].owner, 0);
}

// ---- names -------------------------------------------------------------------------------

TEST_F (LinkTest, SlotNamesAreCutToFortyCharactersAndSixtyThreeBytes)
{
    const juce::String dot = juce::String::fromUTF8 ("\xc2\xb7");
    const juce::String euro = juce::String::fromUTF8 ("\xe2\x82\xac"); // 3 bytes
    struct Case
    {
        const char* name;
        juce::String in;
        std::string expected;
    };
    // Two limits apply and the stricter one wins. The 50 letters hit the 40-character limit. The
    // euro string has only 31 characters but 91 bytes, so the byte limit cuts it to 1 + 20 * 3 =
    // 61 bytes. Byte 64 of the field is kept for the terminator.
    const Case cases[] = {
        { "plain", "Vox 1 " + dot + " Tavine", "Vox 1 \xc2\xb7 Tavine" },
        { "50 ASCII chars keep 40", juce::String::repeatedString ("a", 50), std::string (40, 'a') },
        // "a" + 30 euros = 91 bytes: the 21st euro spans bytes 61..63, so it stays out whole
        { "multi-byte cut on a character", "a" + juce::String::repeatedString (euro, 30), [] {
              std::string s = "a";
              for (int i = 0; i < 20; ++i)
                  s += "\xe2\x82\xac";
              return s;
          }() },
        { "empty", "", "" },
    };
    plantSlot (2, 5, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::memset (lb->slots[2].name, 'z', 64); // stale bytes must not survive
        link::writeSlotName (2, c.in, 1);
        EXPECT_EQ (std::string (lb->slots[2].name), c.expected);
        for (auto i = c.expected.size(); i < 64; ++i)
            ASSERT_EQ (lb->slots[2].name[i], 0) << i;
        EXPECT_EQ (lb->slots[2].role, 1);
    }
}

TEST_F (LinkTest, FindSlotByNameSkipsOwnAndDeadSlots)
{
    plantSlot (0, 11, 0, 0, "Beat \xc2\xb7 Key");
    plantSlot (1, 13, 4000, 0, "Gone");
    plantSlot (2, 15, 0, 0, "Beat \xc2\xb7 Key");

    // The second argument is the caller's own slot, or -1 for none. Slots 0 and 2 share the name,
    // so the lower one wins until it is the one excluded.
    EXPECT_EQ (link::findSlotByName (juce::String::fromUTF8 ("Beat \xc2\xb7 Key"), -1), 0);
    EXPECT_EQ (link::findSlotByName (juce::String::fromUTF8 ("Beat \xc2\xb7 Key"), 0), 2);
    EXPECT_EQ (link::findSlotByName ("Gone", -1), -1);
    EXPECT_EQ (link::findSlotByName ("", -1), -1);
    EXPECT_EQ (link::findSlotByName (static_cast<const char*> (nullptr), -1), -1);
    // The whole name has to match, not just its beginning.
    EXPECT_EQ (link::findSlotByName ("Beat", -1), -1);
}

// Names planted by other processes: no terminator, broken UTF-8.
TEST_F (LinkTest, HostileNamesAreReadSafely)
{
    plantSlot (0, 11, 0);
    std::memset (lb->slots[0].name, 'q', 64); // no terminator at all
    plantSlot (1, 13, 0);
    // Seven bytes: two letters, the first two bytes of a three-byte character, two more letters
    // and the terminator. The reader keeps what comes before the broken character.
    std::memcpy (lb->slots[1].name, "ab\xe2\x82zz", 7); // truncated 3-byte sequence
    plantSlot (2, 15, 0, 0, "ok");

    const auto list = link::listSlots (-1);
    ASSERT_EQ (list.size(), 3u);
    // At most 63 bytes are read, so the name ends inside its 64-byte field even without a
    // terminator. The lookup below agrees with the listing: 63 letters match, 64 do not.
    EXPECT_EQ (list[0].name, juce::String (std::string (63, 'q')));
    EXPECT_EQ (list[1].name, "ab");
    EXPECT_EQ (list[2].name, "ok");
    EXPECT_EQ (link::findSlotByName (std::string (63, 'q').c_str(), -1), 0);
    EXPECT_EQ (link::findSlotByName (std::string (64, 'q').c_str(), -1), -1);
}

TEST_F (LinkTest, ListSlotsShowsLiveNamedOthers)
{
    plantSlot (0, 11, 0, link::roleKey, "Beat");
    lb->slots[0].peakPos = 3;
    lb->slots[0].peaks[3] = 0.75f;
    plantSlot (1, 13, 0, 0, "");          // unnamed
    plantSlot (2, 15, 0, 0, "Me");
    plantSlot (3, 17, 3500, 0, "Dead");
    plantSlot (4, 19, 0, link::roleLead, "Lead");
    lb->slots[4].peakPos = 2;
    lb->slots[4].peaks[2] = qnan;          // garbage peak reads as none

    // Slot 2 is the caller, 1 has no name and 3 is dead, which leaves 0 and 4. Asked with -1 at
    // the end, slot 2 is listed too and the count is 3.
    const auto list = link::listSlots (2);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].index, 0);
    EXPECT_EQ (list[0].name, "Beat");
    EXPECT_EQ (list[0].peak, 0.75f);
    EXPECT_TRUE (list[0].isKey);
    EXPECT_EQ (list[1].index, 4);
    EXPECT_EQ (list[1].peak, 0.0f);
    EXPECT_FALSE (list[1].isKey);
    EXPECT_EQ (link::listSlots (-1).size(), 3u);
}

// ---- peaks -------------------------------------------------------------------------------

TEST_F (LinkTest, PublishPeaksSplitsIntoSteps)
{
    plantSlot (0, 11, 0);
    float mono[100];
    for (int i = 0; i < 100; ++i)
        mono[i] = (i % 2 ? -1.0f : 1.0f) * 0.001f * float (i); // |x| grows: max at each step's end

    // Position 1,000: steps 31 (1000..1023), 32 (..1055), 33 (..1087), 34 (..1099).
    lb->slots[0].peakPos = 31;
    lb->slots[0].peaks[31] = 0.9f; // that step began in the last block
    lb->slots[0].peaks[35] = 0.6f;
    // A step is 32 samples, and position 1,000 lies 8 samples into step 31. Samples 0 to 23 finish
    // that step with a maximum of 0.023, but peakPos is already 31, so the stored 0.9 belongs to
    // the same step and stays as the larger. Samples 24 to 55 make step 32 and give 0.055. Step 35
    // lies past the block and keeps its 0.6.
    link::publishPeaks (0, 1000, mono, 100);
    const auto& s = lb->slots[0];
    EXPECT_EQ (s.peakPos, 34);
    EXPECT_FLOAT_EQ (s.peaks[31], 0.9f);
    EXPECT_FLOAT_EQ (s.peaks[32], 0.055f);
    EXPECT_FLOAT_EQ (s.peaks[33], 0.087f);
    EXPECT_FLOAT_EQ (s.peaks[34], 0.099f);
    EXPECT_FLOAT_EQ (s.peaks[35], 0.6f);

    // Without a merge the stored value of step 31 is replaced.
    plantSlot (1, 13, 0);
    lb->slots[1].peaks[31] = 0.9f;
    // The newest step of this slot is not 31, so the 0.9 counts as left over and the block's own
    // 0.023 takes its place.
    link::publishPeaks (1, 1000, mono, 100);
    EXPECT_FLOAT_EQ (lb->slots[1].peaks[31], 0.023f);

    // Not playing: continue after the newest step.
    lb->slots[0].peakPos = 40;
    float two[64] = {};
    two[0] = 0.5f;
    two[40] = -0.25f;
    // Position -1 means not playing, so the 64 samples go to the two steps after 40. The first 32
    // give 0.5; sample 40 falls in the second 32, and its absolute value 0.25 is stored.
    link::publishPeaks (0, -1, two, 64);
    EXPECT_EQ (s.peakPos, 42);
    EXPECT_EQ (s.peaks[41], 0.5f);
    EXPECT_EQ (s.peaks[42], 0.25f);

    // First block ever, not playing: from step 0.
    plantSlot (2, 15, 0);
    // 33 samples need two steps, the second with a single sample, so the newest step is 1.
    link::publishPeaks (2, -1, two, 33);
    EXPECT_EQ (lb->slots[2].peakPos, 1);
    EXPECT_EQ (lb->slots[2].peaks[0], 0.5f);
}

TEST_F (LinkTest, PublishPeaksWrapsAndRejectsGarbage)
{
    plantSlot (0, 11, 4000); // stale heartbeat: publishing refreshes it
    float mono[32];
    std::fill (mono, mono + 32, 0.1f);
    mono[3] = qnan;
    mono[4] = inf;
    mono[5] = -0.3f;
    // The ring holds 16,384 steps, so step 16,386 lands at index 2 while peakPos keeps the
    // unwrapped number. NaN and infinity are left out of the maximum, which is then the absolute
    // value of -0.3.
    link::publishPeaks (0, std::int64_t (16384 + 2) * 32, mono, 32);
    const auto& s = lb->slots[0];
    EXPECT_TRUE (link::isAlive (s.heartbeat, s.owner));
    EXPECT_EQ (s.peakPos, 16386);
    EXPECT_FLOAT_EQ (s.peaks[2], 0.3f);

    // A planted peakPos near the top of the range must not overflow the continuation.
    lb->slots[0].peakPos = std::numeric_limits<std::int64_t>::max();
    // One more than the largest value would overflow, so the count starts again at step 0.
    link::publishPeaks (0, -1, mono, 32);
    EXPECT_EQ (s.peakPos, 0);
    // A null buffer or a length of zero must leave the newest step as it is.
    link::publishPeaks (0, 0, nullptr, 32);
    link::publishPeaks (0, 0, mono, 0);
    EXPECT_EQ (s.peakPos, 0);
}

// The reader picks the step under a position, one look-back earlier when the source has
// not got there yet, and the newest step otherwise.
TEST_F (LinkTest, ReadPeakChoosesTheStep)
{
    plantSlot (0, 11, 0);
    auto& s = lb->slots[0];
    const std::int64_t d = 20000;
    // Fills the whole ring, so a wrong choice of step reads a plausible value. Neighbouring steps
    // hold different values, which makes an error of one step visible.
    for (std::int64_t step = d - 16383; step <= d; ++step)
        s.peaks[step & 16383] = float (step % 1000) / 1000.0f;
    s.peakPos = d;
    auto peakOf = [] (std::int64_t step) { return float (step % 1000) / 1000.0f; };
    const std::int64_t bar = 88200; // samples: 2,756 steps

    struct Case
    {
        const char* name;
        std::int64_t position;
        std::int64_t lookBack;
        std::int64_t step;
    };
    // A step may lie at most 16,320 behind the newest, 64 short of the full ring. The bar is
    // turned into whole steps before it is subtracted: 88,200 / 32 gives 2,756 and 20,010 - 2,756
    // = 17,254, whereas subtracting samples first would end in step 17,253. From 20,010, a
    // look-back of 16,329 steps gives d - 16,319, still inside the window; 16,331 gives d -
    // 16,321, outside it, so the newest is read.
    const Case cases[] = {
        { "newest when not playing", -1, bar, d },
        { "at the newest step", d * 32 + 5, bar, d },
        { "a past step", (d - 100) * 32, 0, d - 100 },
        { "oldest step of the window", (d - 16320) * 32, 0, d - 16320 },
        { "beyond the window: newest", (d - 16321) * 32, 0, d },
        { "10 steps ahead, one bar back", (d + 10) * 32, bar, d + 10 - bar / 32 },
        { "10 steps ahead, no look-back", (d + 10) * 32, 0, d },
        { "ahead, look-back too short", (d + 10) * 32, 32 * 5, d },
        { "ahead, look-back past the window", (d + 10) * 32, 32 * 16331, d },
        { "ahead, look-back at the window edge", (d + 10) * 32, 32 * 16329, d - 16319 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (link::readPeak (0, c.position, c.lookBack), peakOf (c.step));
    }
}

TEST_F (LinkTest, ReadPeakNeutralCases)
{
    plantSlot (0, 11, 0);
    lb->slots[0].peakPos = 10;
    lb->slots[0].peaks[10] = 0.4f;
    // Masked to the ring size, -60 becomes 16,324. A reader that did not reject negative steps
    // would return this 0.9.
    lb->slots[0].peaks[16384 - 60] = 0.9f; // where "step -60" would be
    EXPECT_FLOAT_EQ (link::readPeak (0, -1, 0), 0.4f);

    // Look-back before the start of the timeline: there is no step -60, read the newest.
    EXPECT_FLOAT_EQ (link::readPeak (0, 20 * 32, 80 * 32), 0.4f);

    // Each reading from here to the end lacks one condition: a published step, a finite value, a
    // recent heartbeat, an owner. The earlier one is put back each time, so a single cause is
    // tested.
    lb->slots[0].peakPos = -1;
    EXPECT_EQ (link::readPeak (0, -1, 0), 0.0f);
    lb->slots[0].peakPos = 10;
    lb->slots[0].peaks[10] = inf;
    EXPECT_EQ (link::readPeak (0, -1, 0), 0.0f);
    lb->slots[0].peaks[10] = 0.4f;
    lb->slots[0].heartbeat -= 3000;
    EXPECT_EQ (link::readPeak (0, -1, 0), 0.0f);
    lb->slots[0].heartbeat += 3000;
    lb->slots[0].owner = 0;
    EXPECT_EQ (link::readPeak (0, -1, 0), 0.0f);
}

// ---- key, lead and lead value ----------------------------------------------------------

TEST_F (LinkTest, FindKeyPrefersTheNamedThenTheMostConfident)
{
    // Codes 0 to 11 are major and 12 to 23 minor, with the tonic as the code modulo 12. So 9 is
    // major on 9, and 14 is minor on 14 - 12 = 2.
    plantKeySlot (1, 11, "Beat A", 9, 0.4f, 12.0f);  // A major
    plantKeySlot (3, 13, "Beat B", 14, 0.7f, -8.0f); // D minor

    auto r = link::findKey ("");
    ASSERT_TRUE (r.found);
    EXPECT_EQ (r.name, "Beat B");
    EXPECT_EQ (r.tonic, 2);
    EXPECT_TRUE (r.minor);
    EXPECT_FLOAT_EQ (r.confidence, 0.7f);
    EXPECT_FLOAT_EQ (r.auxValue, -8.0f);

    r = link::findKey ("Beat A");
    EXPECT_EQ (r.name, "Beat A");
    EXPECT_EQ (r.tonic, 9);
    EXPECT_FALSE (r.minor);
    EXPECT_FLOAT_EQ (r.auxValue, 12.0f);

    r = link::findKey ("Nobody"); // falls back to the most confident
    EXPECT_EQ (r.name, "Beat B");

    plantKeySlot (0, 15, "Beat C", 14, 0.7f); // a tie: the first slot wins
    EXPECT_EQ (link::findKey ("").name, "Beat C");
}

// Two live key plug-ins under the name a Tavine linked to (a host that runs one instance per
// channel, or two tracks named alike): the key and the slot the link reads are the most confident
// one's, whichever slot it sits in, never a less sure reading credited to the same name.
TEST_F (LinkTest, KeyOfANameTwoPlugInsCarryIsTheMostConfident)
{
    const auto beat = juce::String::fromUTF8 ("Beat \xc2\xb7 Key");
    struct Case
    {
        const char* name;
        int firstCode;
        float firstConfidence;
        int secondCode;
        float secondConfidence;
        int slot, tonic;
        bool minor;
    };
    // The expected slot changes sides while the planted ones stay at 2 and 5, which rules out
    // simply taking the first or the last match. Code 21 is minor on tonic 9. In the last case
    // slot 2 has no key, so 0.35 is enough for slot 5.
    const Case cases[]{
        {"the less sure one first", 21, 0.35f, 0, 1.0f, 5, 0, false},
        {"the less sure one second", 0, 1.0f, 21, 0.35f, 2, 0, false},
        {"one has no key yet", -1, 0.0f, 21, 0.35f, 5, 9, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetUp();
        plantKeySlot (2, 11, beat.toRawUTF8(), c.firstCode, c.firstConfidence);
        plantKeySlot (5, 13, beat.toRawUTF8(), c.secondCode, c.secondConfidence);
        plantKeySlot (7, 15, "Bass \xc2\xb7 Key", 7, 1.0f); // surer, but not the one chosen
        const auto r = link::findKey (beat);
        ASSERT_TRUE (r.found);
        EXPECT_EQ (r.name, beat);
        EXPECT_EQ (r.tonic, c.tonic);
        EXPECT_EQ (r.minor, c.minor);
        EXPECT_EQ (link::findKeySlot (beat, -1), c.slot);
        // With the best slot excluded as the caller's own, the other one of that name is returned,
        // even where it has no key yet.
        EXPECT_EQ (link::findKeySlot (beat, c.slot), c.slot == 2 ? 5 : 2) << "never its own slot";
    }
    SetUp();
    plantSlot (3, 11, 0, 0, beat.toRawUTF8());
    EXPECT_EQ (link::findKeySlot (beat, -1), 3) << "no key plug-in of that name: the named slot";
    EXPECT_EQ (link::findKeySlot ("", -1), -1);
}

TEST_F (LinkTest, FindKeySkipsAbsentKeys)
{
    struct Case
    {
        const char* name;
        std::int32_t role;
        std::int32_t keyCode;
        float confidence;
        std::int64_t ageMs;
        bool found;
    };
    // 23 is the highest valid code. The rows that are not found have a confidence of 0.9, so a low
    // confidence cannot be the reason. An unusable confidence does not hide a valid key; it only
    // ranks it as 0.
    const Case cases[] = {
        { "valid", link::roleKey, 23, 0.5f, 0, true },
        { "no key", link::roleKey, -1, 0.9f, 0, false },
        { "code 24", link::roleKey, 24, 0.9f, 0, false },
        { "negative code", link::roleKey, -7, 0.9f, 0, false },
        { "not a key slot", link::roleLead, 3, 0.9f, 0, false },
        { "dead", link::roleKey, 3, 0.9f, 3000, false },
        { "NaN confidence counts as 0", link::roleKey, 3, qnan, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetUp();
        plantSlot (4, 11, c.ageMs, c.role, "K");
        lb->slots[4].keyCode = c.keyCode;
        lb->slots[4].confidence = c.confidence;
        // NaN in each row, so a key that is found has to report it as 0.
        lb->slots[4].auxValue = qnan;
        const auto r = link::findKey ("K");
        EXPECT_EQ (r.found, c.found);
        if (r.found)
        {
            EXPECT_TRUE (std::isfinite (r.confidence));
            EXPECT_EQ (r.auxValue, 0.0f);
        }
        else
        {
            EXPECT_TRUE (r.name.isEmpty());
        }
    }
}

TEST_F (LinkTest, FindLeadSlotSkipsOwnAndDead)
{
    plantSlot (0, 11, 4000, link::roleLead, "dead lead");
    plantSlot (1, 13, 0, link::roleLead, "me");
    plantSlot (2, 15, 0, 0, "backs");
    // Slot 0 is dead, 1 is the caller and 2 has another role, so no lead is left.
    EXPECT_EQ (link::findLeadSlot (1), -1);
    plantSlot (5, 17, 0, link::roleLead, "lead");
    EXPECT_EQ (link::findLeadSlot (1), 5);
    EXPECT_EQ (link::findLeadSlot (-1), 1);
    // Giving up the role is enough for the search to move on to slot 5; slot 1 keeps its owner.
    link::writeRole (1, 0);
    EXPECT_EQ (link::findLeadSlot (-1), 5);
}

TEST_F (LinkTest, LeadValueIsClampedAndOnlyForLeads)
{
    struct Case
    {
        const char* name;
        float in;
        float stored;
    };
    // Finite values are clamped to 0..2,000. Infinity becomes 0 rather than 2,000, so it has to be
    // rejected before the clamp.
    const Case cases[] = {
        { "in range", 220.5f, 220.5f }, { "above 2,000", 2500.0f, 2000.0f }, { "NaN", qnan, 0.0f },
        { "infinity", inf, 0.0f },      { "negative", -5.0f, 0.0f },          { "zero", 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        plantSlot (0, 11, 0, link::roleLead);
        lb->slots[0].keyCode = 5;
        lb->slots[0].auxValue = 123.0f;
        link::publishLeadValue (0, c.in);
        // Key slots use auxValue too, so publishing a lead value also clears the key code beside
        // it.
        EXPECT_EQ (lb->slots[0].keyCode, -1);
        EXPECT_EQ (lb->slots[0].auxValue, c.stored);
    }

    plantSlot (1, 13, 0, 0);
    lb->slots[1].keyCode = 5;
    lb->slots[1].auxValue = 7.0f;
    // Role 0 is not a lead, so the call must leave both fields alone.
    link::publishLeadValue (1, 300.0f);
    EXPECT_EQ (lb->slots[1].keyCode, 5);
    EXPECT_EQ (lb->slots[1].auxValue, 7.0f);
}

// ---- prod block --------------------------------------------------------------------------

TEST_F (LinkTest, ControlLeaseBelongsToOneTavineAtATime)
{
    link::ProdControl c;
    plantProdOwner (2, 501);
    EXPECT_TRUE (link::isProdAlive (2));
    // The first controller takes the lease simply by writing. 603 is refused while 601 is recent,
    // and learns it from the return value.
    EXPECT_TRUE (link::writeControl (2, 601, -1, c));
    EXPECT_FALSE (link::writeControl (2, 603, -1, c));
    EXPECT_TRUE (link::writeControl (2, 601, 10, c));
    EXPECT_EQ (pb->slots[2].controller, 601);

    struct Case
    {
        const char* name;
        std::int64_t silentMs;
        bool secondWins;
    };
    // The lease runs out after 1,000 ms without a write, sooner than the 3,000 ms of a slot. A
    // heartbeat 100 s ahead counts as expired; otherwise it would block other controllers until
    // the clock caught up.
    const Case cases[] = {
        { "950 ms", 950, false },
        { "1,000 ms", 1000, true },
        { "far future heartbeat", -100000, true },
    };
    for (const auto& c2 : cases)
    {
        SCOPED_TRACE (c2.name);
        // Put back for each row, because the row before may have handed the lease to 603.
        pb->slots[2].controller = 601;
        pb->slots[2].controllerHeartbeat = link::nowMs() - c2.silentMs;
        EXPECT_EQ (link::writeControl (2, 603, -1, c), c2.secondWins);
        EXPECT_EQ (pb->slots[2].controller, c2.secondWins ? 603 : 601);
    }

    // No owner, or an owner silent for 3 s: nobody drives the beat.
    plantProdOwner (4, 503, 3000);
    EXPECT_FALSE (link::isProdAlive (4));
    EXPECT_FALSE (link::writeControl (4, 601, -1, c));
    // Slot 5 has no owner at all. A refused write must not register its controller either, as the
    // next check shows.
    EXPECT_FALSE (link::writeControl (5, 601, -1, c));
    EXPECT_EQ (pb->slots[5].controller, 0);
}

TEST_F (LinkTest, ControlsReachTheKeySide)
{
    plantProdOwner (0, 501);
    link::ProdControl out;
    EXPECT_FALSE (link::readControl (0, 100, out)); // no controller yet

    link::ProdControl now;
    now.hpHz = 90.0f;
    now.on = true;
    // Index -1 writes the current record, any other index the ring entry of that number. The two
    // stay separate: after both writes the current record still has 90 and entry 100 has 150.
    ASSERT_TRUE (link::writeControl (0, 601, -1, now));
    link::ProdControl at100 = now;
    at100.hpHz = 150.0f;
    at100.midDb = -4.5f;
    ASSERT_TRUE (link::writeControl (0, 601, 100, at100));
    // An odd sequence marks the current record as being written, so a finished write leaves an
    // even one.
    EXPECT_EQ (pb->slots[0].sequence % 2, 0);

    struct Case
    {
        const char* name;
        std::int64_t index;
        float hpHz;
    };
    // An entry is valid from its own index up to 16 later. Outside that range the reader falls
    // back to the current record, so the answer is 90 and not a failure.
    const Case cases[] = {
        { "the index itself", 100, 150.0f },
        { "16 later", 116, 150.0f },
        { "17 later: current", 117, 90.0f },
        { "earlier: current", 99, 90.0f },
        { "no index: current", -1, 90.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (link::readControl (0, c.index, out));
        EXPECT_EQ (out.hpHz, c.hpHz);
        EXPECT_TRUE (out.on);
    }

    // A write in progress (tag -1) is skipped; an odd sequence blocks the current record.
    pb->slots[0].entries[100].controlTag = -1;
    pb->slots[0].sequence = 7;
    EXPECT_FALSE (link::readControl (0, 100, out));
    // ...until the next write, which repairs a sequence left odd by a controller that died.
    ASSERT_TRUE (link::writeControl (0, 601, -1, now));
    EXPECT_EQ (pb->slots[0].sequence % 2, 0);
    // Entry 100 is still tagged -1, so this reading comes from the repaired current record.
    EXPECT_TRUE (link::readControl (0, 100, out));

    // Readers drop a controller after 1,500 ms of silence, later than the 1,000 ms after which
    // another may take over.
    pb->slots[0].controllerHeartbeat = link::nowMs() - 1501;
    EXPECT_FALSE (link::readControl (0, -1, out));
    pb->slots[0].controllerHeartbeat = link::nowMs() - 1400;
    EXPECT_TRUE (link::readControl (0, -1, out));
    pb->slots[0].current[0] = 0x7fc00000u; // NaN hpHz
    EXPECT_FALSE (link::readControl (0, -1, out));
}

TEST_F (LinkTest, BeatValuesAreFoundSixteenIndicesLater)
{
    plantProdOwner (1, 501);
    link::writeBeatCode (1, 100, 16);
    link::writeBeatLevel (1, 100, 0.02f);

    struct Case
    {
        const char* name;
        std::int64_t index;
        bool found;
    };
    // Index 8,292 shares its ring position with 100, as the ring has 8,192 entries. The stored tag
    // is 100, so it does not match and nothing is found.
    const Case cases[] = {
        { "same", 100, true }, { "116", 116, true }, { "117", 117, false },
        { "99", 99, false },   { "negative", -1, false },
        { "ring alias 100 + 8192", 100 + 8192, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int code = -99;
        float level = -1.0f;
        EXPECT_EQ (link::readBeatCode (1, c.index, code), c.found);
        EXPECT_EQ (link::readBeatLevel (1, c.index, level), c.found);
        if (c.found)
        {
            EXPECT_EQ (code, 16);
            EXPECT_FLOAT_EQ (level, 0.02f);
        }
    }

    // The newest matching index wins; a torn or garbage value falls back to an older one.
    link::writeBeatCode (1, 105, 3);
    int code = 0;
    ASSERT_TRUE (link::readBeatCode (1, 110, code));
    EXPECT_EQ (code, 3);
    // Tag -1 marks an entry as being written. It is passed over, and the search goes on down to
    // index 100, still within 16 of 110.
    pb->slots[1].entries[105].chordTag = -1;
    ASSERT_TRUE (link::readBeatCode (1, 110, code));
    EXPECT_EQ (code, 16);
    pb->slots[1].entries[105].chordTag = 105;
    // The tag matches again, but 40 is out of range for a code, so the value itself has to be
    // checked as well.
    pb->slots[1].entries[105].chordCode = 40;
    ASSERT_TRUE (link::readBeatCode (1, 110, code));
    EXPECT_EQ (code, 16);
    link::writeBeatLevel (1, 106, qnan);
    float level = 0;
    ASSERT_TRUE (link::readBeatLevel (1, 106, level));
    // The NaN was stored as 0. Reading 0 instead of the 0.02 from index 100 shows that entry 106
    // was written and not skipped.
    EXPECT_EQ (level, 0.0f);

    pb->slots[1].heartbeat -= 3000; // owner gone
    EXPECT_FALSE (link::readBeatCode (1, 100, code));
}

TEST_F (LinkTest, ClaimingAProdSlotClearsAnotherOwnersData)
{
    plantProdOwner (0, 501);
    link::writeBeatCode (0, 7, 2);
    link::ProdControl c;
    ASSERT_TRUE (link::writeControl (0, 601, 7, c));
    // Left odd as if a controller had stopped in the middle of a write; the next owner must not
    // inherit that.
    pb->slots[0].sequence = 3;
    const auto age = link::controllerAge (0);
    EXPECT_GE (age, 0);
    EXPECT_LT (age, 1000);

    ASSERT_TRUE (link::claimProdSlot (0, 501)); // same owner: data kept
    int code = 0;
    EXPECT_TRUE (link::readBeatCode (0, 7, code));

    EXPECT_FALSE (link::claimProdSlot (0, 503)); // a live owner keeps its slot
    EXPECT_EQ (pb->slots[0].owner, 501);
    EXPECT_TRUE (link::readBeatCode (0, 7, code));

    pb->slots[0].heartbeat -= 3000; // the owner fell silent
    ASSERT_TRUE (link::claimProdSlot (0, 503));
    // An age of 0 or more belongs to a controller; -1 means there is none.
    EXPECT_EQ (link::controllerAge (0), -1);
    EXPECT_FALSE (link::readBeatCode (0, 7, code));
    EXPECT_EQ (pb->slots[0].controller, 0);
    EXPECT_EQ (pb->slots[0].entries[7].controlTag, -1);
    EXPECT_EQ (pb->slots[0].sequence % 2, 0);
    EXPECT_TRUE (link::isProdAlive (0));

    link::releaseProdSlot (0, 501); // not the owner any more
    EXPECT_EQ (pb->slots[0].owner, 503);
    link::releaseProdSlot (0, 503);
    EXPECT_FALSE (link::isProdAlive (0));
}

TEST_F (LinkTest, WriteKeySanitisesItsValues)
{
    plantSlot (0, 11, 0, link::roleKey);
    // Each argument is wrong in its own way: 30 is above the last code and becomes -1, 1.5 is cut
    // to 1, and NaN becomes 0.
    link::writeKey (0, 30, 1.5f, qnan);
    EXPECT_EQ (lb->slots[0].keyCode, -1);
    EXPECT_EQ (lb->slots[0].confidence, 1.0f);
    EXPECT_EQ (lb->slots[0].auxValue, 0.0f);
    link::writeKey (0, 12, 0.25f, 30.0f);
    EXPECT_EQ (lb->slots[0].keyCode, 12);
    EXPECT_EQ (lb->slots[0].auxValue, 30.0f);
}

// What the audio threads call never touches the heap (a juce::String name included).
TEST_F (LinkTest, AudioThreadOperationsDoNotAllocate)
{
    plantSlot (0, 11, 0, link::roleKey, "Beat");
    plantSlot (1, 13, 0, link::roleLead, "Lead");
    plantProdOwner (0, 11);
    const juce::String source ("Beat");
    float mono[512] = { 0.5f };
    link::ProdControl c;
    int code = 0;
    float level = 0.0f;

    // Counting starts here, after the String, the buffers and the planted slots have been set up,
    // so their allocations are left out.
    trobe::test::AllocCounter counter;
    for (int block = 0; block < 4; ++block)
    {
        link::publishPeaks (1, block * 512, mono, 512);
        for (int i = 0; i < 512; ++i)
            mono[i] = link::readPeak (0, block * 512 + i, 88200) * 0.5f;
        link::writeRole (1, link::roleLead);
        link::publishLeadValue (1, 220.0f);
        EXPECT_EQ (link::findLeadSlot (0), 1);
        EXPECT_EQ (link::findSlotByName (source, 1), 0);
        EXPECT_TRUE (link::holdsSlot (1, 13));
        EXPECT_TRUE (link::isProdAlive (0));
        // The block number, starting at 0, serves as the index. What is written is read back in
        // the same round, so the calls run their full path and not just an early exit.
        EXPECT_TRUE (link::writeControl (0, 601, block, c));
        link::writeBeatCode (0, block, 3);
        link::writeBeatLevel (0, block, 0.1f);
        EXPECT_TRUE (link::readBeatCode (0, block, code));
        EXPECT_TRUE (link::readBeatLevel (0, block, level));
        EXPECT_TRUE (link::readControl (0, block, c));
    }
    EXPECT_EQ (counter.allocations(), 0);
}

// A reader that sees a new key code must see that key's confidence (or a newer one), never the
// previous key's. The writer runs 23 key changes per round with confidence rising inside each
// key's band [key/24, (key+1)/24); the reader reads as readers do, key code first. Each round
// starts from an empty slot, so a key code names one band only.
TEST_F (LinkTest, NewKeyIsNeverSeenWithThePreviousConfidence)
{
    plantSlot (2, 99, 0, link::roleKey, "Beat");
    int early = 0, seen = 0;
    for (int round = 0; round < 50; ++round)
    {
        link::writeKey (2, -1, 0.0f, 0.0f);
        std::atomic<bool> done { false };
        std::thread writer ([&]
                            {
                                // The confidence is (key + 0.25 + step / 16) / 24. The largest
                                // addition is 0.25 + 7 / 16 = 0.6875, less than 1, so multiplying
                                // by 24 and rounding down gives back the key.
                                for (int key = 0; key < 23; ++key)
                                    for (int step = 0; step < 8; ++step)
                                        link::writeKey (2, key, ((float) key + 0.25f + (float) step / 16.0f) / 24.0f, 0.0f);
                                done = true;
                            });
        while (! done.load())
        {
            const auto r = link::findKey ("Beat");
            if (! r.found)
                continue;
            ++seen;
            // Code 14 reads as tonic 2 and minor, so its band is 2 + 12 = 14. A confidence from
            // band 13 would be the previous key's and is counted; a higher band is a newer write
            // that arrived between the two reads, which is allowed.
            if ((int) std::floor (r.confidence * 24.0f) < r.tonic + (r.minor ? 12 : 0))
                ++early;
        }
        writer.join();
    }
    // Without a single reading the check below would pass without having tested anything.
    EXPECT_GT (seen, 0);
    EXPECT_EQ (early, 0) << "of " << seen << " readings";
}
