/*
 * Checks how recorded automation lanes are saved and loaded: the text form of a point list, the
 * AUTOREC child written into a state tree, and the rules applied on reading it back. The plain
 * tests call encodePoints and decodePoints directly, while the fixture tests go through writeState
 * and readState. The fixture holds two processors, so a state written by one can be read by the
 * other and the lanes compared by index. A lane keeps its own points and a host copy as lists,
 * while its mute and capture flags sit apart in live().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vocal/automation/auto_rec.h"
#include "vocal/processor/voix_processor.h"

namespace auto_rec_state_test
{
namespace
{
using Point = AutoRec::Point;
// NaN is unequal even to itself, so samePoints can never match a list that still holds one; the
// expected lists therefore hold finite numbers.
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();

// Throws when no lane has the id, so a mistyped id fails the test there instead of handing back an
// index outside lanes.
int indexOf (const AutoRec& rec, const juce::String& id)
{
    for (int i = 0; i < rec.laneCount(); ++i)
        if (rec.lanes[(size_t) i].param->getParameterID() == id)
            return i;
    throw std::runtime_error ("no lane");
}

// Gives a reference into lanes, so a test can change the recorder through it; LanesRoundTrip does
// so with the write lock held.
AutoRec::Lane& laneOf (AutoRec& rec, const juce::String& id) { return rec.lanes[(size_t) indexOf (rec, id)]; }

bool muted (const AutoRec& rec, int lane) { return rec.live (lane).flmute.load() != 0; }

// Compares order and exact numbers, with no tolerance: the encoding carries the raw bytes of each
// number, so a round trip has to give back equal ones.
bool samePoints (const std::vector<Point>& a, const std::vector<Point>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].beat != b[i].beat || a[i].value != b[i].value || a[i].shape != b[i].shape)
            return false;
    return true;
}

// An AUTOREC child with one lane, as another version or a damaged file could hold it.
juce::ValueTree stateWithLane (std::initializer_list<std::pair<const char*, juce::var>> lane,
                               juce::var version = juce::var (2))
{
    juce::ValueTree state ("KavroOrvan"), rec ("AUTOREC"), l ("LANE");
    // A void version leaves pv out altogether, which is how the missing-version case is built.
    // With the default of 2, saved shapes are kept.
    if (! version.isVoid())
        rec.setProperty ("pv", version, nullptr);
    for (const auto& [key, value] : lane)
        l.setProperty (key, value, nullptr);
    rec.appendChild (l, nullptr);
    state.appendChild (rec, nullptr);
    return state;
}

class AutoRecState : public ::testing::Test
{
protected:
    // The references below are bound to these processors during construction, so the processors
    // have to stay declared first. GoogleTest builds a new fixture for each TEST_F, so no lane
    // state passes from one test to the next.
    VoixProcessor source { true }, target { true };
    AutoRec& from = *source.autoRec();
    AutoRec& to = *target.autoRec();
};
} // namespace

TEST (AutoRecPoints, EncodingIsLittleEndianRecordsInJuceBase64)
{
    const std::vector<Point> points { { 1.0, 0.5f, 2.0f }, { -3.25, 1.5f, 4.75f } };
    const auto text = AutoRec::encodePoints (points);
    // The number before the dot counts bytes, not points or characters: two points of 16 bytes
    // give 32.
    EXPECT_TRUE (text.startsWith ("32."));

    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (text));
    ASSERT_EQ (block.getSize(), 32u);
    // One record is the beat in eight bytes, then value and shape in four each, lowest byte first.
    // Comparing raw bytes pins the layout itself; a round trip alone would also pass if both
    // directions changed together.
    const std::uint8_t first[16] { 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0, 0, 0, 0x3f, 0, 0, 0, 0x40 };
    EXPECT_EQ (std::memcmp (block.getData(), first, 16), 0);

    std::vector<Point> back;
    ASSERT_TRUE (AutoRec::decodePoints (text, back));
    EXPECT_TRUE (samePoints (back, points));

    // An empty list has a text of its own that decodes successfully, whereas a wholly empty text
    // is refused in the next test. back still holds two points here, so decoding also has to clear
    // it.
    EXPECT_EQ (AutoRec::encodePoints ({}), "0.");
    ASSERT_TRUE (AutoRec::decodePoints ("0.", back));
    EXPECT_TRUE (back.empty());
}

TEST (AutoRecPoints, MalformedTextsAreRefused)
{
    // Two points give 32 bytes, so putting other counts before the same data tests the count by
    // itself: 24 is no multiple of 16, 4096 is one but asks for more than is there, and 999999984
    // would be 62499999 whole points.
    const auto good = AutoRec::encodePoints ({ { 1.0, 0.5f, 0.0f }, { 2.0, 0.25f, 0.0f } });
    // Cut at the first dot, because JUCE's alphabet contains the dot too and the data may hold
    // more of them.
    const auto data = good.fromFirstOccurrenceOf (".", false, false);
    struct Case
    {
        const char* name;
        juce::String text;
    };
    const Case cases[] {
        { "24 bytes are no whole points", "24." + data },
        { "count larger than the data", "4096." + data },
        { "absurd count", "999999984." + data },
        { "negative count", "-16." + data },
        { "count with a sign", "+32." + data },
        { "no count", "." + data },
        { "no dot", "32" },
        { "empty", "" },
        { "count that is no number", "x2." + data },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts with one point, so that a decoder which clears or partly fills the list before
        // refusing is noticed.
        std::vector<Point> out { { 9.0, 0.9f, 0.0f } };
        EXPECT_FALSE (AutoRec::decodePoints (c.text, out));
        ASSERT_EQ (out.size(), 1u) << "a refused text leaves the list alone";
    }
}

TEST_F (AutoRecState, LanesRoundTrip)
{
    {
        // The lock covers the direct changes to the lanes and is released at the end of this
        // block, before writeState runs. The three lanes each keep something different: own
        // points, an inactive host copy, and a mute alone.
        LaneLock::WriteGuard g (from.lock);
        from.playback = false;
        laneOf (from, "tune").points = { { 0.0, 0.2f, 0.0f }, { 4.0, 0.8f, 2.0f }, { 8.0, 0.4f, 5.0f } };
        auto& host = laneOf (from, "rev_mix");
        host.hostPoints = { { 1.0, 0.1f, 0.0f } };
        host.hostActive = false;
        from.live (indexOf (from, "held")).flmute = 1;
    }

    juce::ValueTree state ("KavroOrvan");
    state.appendChild (juce::ValueTree ("OTHER"), nullptr);
    from.writeState (state);
    from.writeState (state); // twice: still one child, at the end
    ASSERT_EQ (state.getNumChildren(), 2);
    const auto rec = state.getChild (1);
    ASSERT_TRUE (rec.hasType ("AUTOREC"));
    EXPECT_FALSE ((bool) rec.getProperty ("read"));
    EXPECT_EQ ((int) rec.getProperty ("pv"), 2);
    ASSERT_EQ (rec.getNumChildren(), 3) << "lanes without anything to keep are left out";

    // Lanes come in parameter order; a lane with only a muted host copy writes empty points.
    int lastLane = -1;
    for (const auto& lane : rec)
    {
        int index = 0;
        // Relies on the saved id belonging to a lane of the source, as the loop has no other end.
        // lastLane starts at -1 so that index 0 can pass the check for rising order.
        while (from.lanes[(size_t) index].param->getParameterID() != lane.getProperty ("id").toString())
            ++index;
        EXPECT_GT (index, lastLane);
        lastLane = index;
    }
    const auto held = rec.getChildWithProperty ("id", "held");
    EXPECT_EQ (held.getProperty ("pts").toString(), "0.");
    EXPECT_TRUE ((bool) held.getProperty ("flmute"));
    EXPECT_FALSE (held.hasProperty ("flpts"));
    const auto rev = rec.getChildWithProperty ("id", "rev_mix");
    EXPECT_TRUE (rev.hasProperty ("flpts"));
    // The default of true makes a missing fl fail here. An inactive host copy has to be saved with
    // an explicit false, since loading takes a missing fl as active.
    EXPECT_FALSE ((bool) rev.getProperty ("fl", true));
    EXPECT_FALSE (rev.hasProperty ("flmute"));

    // Through XML text, as the blob carries it.
    const auto versionBefore = to.version.load();
    // Properties parsed from XML arrive as text, so readState has to accept the version and the
    // flags as strings too. The version counter goes up once for the whole load, not once per
    // lane.
    to.readState (juce::ValueTree::fromXml (state.toXmlString()));
    EXPECT_EQ (to.version.load(), versionBefore + 1);
    EXPECT_FALSE (to.playback);
    EXPECT_TRUE (to.hasPoints);
    // Covers the lanes that were not saved as well: they must match the source's empty ones.
    // edited has to be false because loading does not count as an edit.
    for (size_t i = 0; i < from.lanes.size(); ++i)
    {
        const auto& a = from.lanes[i];
        const auto& b = to.lanes[i];
        SCOPED_TRACE (a.param->getParameterID());
        EXPECT_TRUE (samePoints (a.points, b.points));
        EXPECT_TRUE (samePoints (a.hostPoints, b.hostPoints));
        EXPECT_EQ (muted (from, (int) i), muted (to, (int) i));
        EXPECT_EQ (a.hostActive, b.hostActive);
        EXPECT_FALSE (b.edited);
    }
}

TEST_F (AutoRecState, LoadingRules)
{
    const auto one = AutoRec::encodePoints ({ { 2.0, 0.5f, 3.0f } });
    const auto withNanShape = AutoRec::encodePoints ({ { 2.0, 1.5f, fnan } });
    // Two points share beat 3.0, with 0.4 saved before 0.6. That order has to survive sorting,
    // because at a vertical jump the later point gives the value at the beat.
    const auto unsorted = AutoRec::encodePoints (
        { { 5.0, 0.2f, 0.0f }, { 3.0, 0.4f, 0.0f }, { 1.0, 0.0f, 0.0f }, { 3.0, 0.6f, 0.0f } });
    const auto negative = AutoRec::encodePoints ({ { 1.0, -0.5f, 0.0f } });
    // One point more than the cap, claimed by the count; the data characters are not needed,
    // since the count alone must refuse it.
    const auto overCap = juce::String ((juce::int64) ((AutoRec::maxStatePoints + 1) * 16)) + "."
                         + juce::String::repeatedString ("A", 8);
    // Three of the five points have a beat or value that is not finite and are dropped; the
    // others, saved at 4.0 and 2.0, must come out as 2.0, then 4.0. A NaN shape is treated more
    // mildly and just becomes 0.
    const auto damaged = AutoRec::encodePoints ({ { 4.0, 0.7f, 0.0f },
                                                  { std::numeric_limits<double>::quiet_NaN(), 0.5f, 0.0f },
                                                  { 1.0, fnan, 0.0f },
                                                  { 2.0, 0.3f, 0.0f },
                                                  { std::numeric_limits<double>::infinity(), 0.5f, 0.0f } });
    struct Case
    {
        const char* name;
        juce::ValueTree state;
        const char* id;
        std::vector<Point> points, host;
        // hostActive also serves as the expected capturing flag, because loading sets both alike.
        bool hostActive, mute;
    };
    const std::vector<Case> cases {
        { "version 1 loses its shapes", stateWithLane ({ { "id", "tune" }, { "pts", one } }, juce::var (1)), "tune",
          { { 2.0, 0.5f, 0.0f } }, {}, false, false },
        { "missing version reads as 1", stateWithLane ({ { "id", "tune" }, { "pts", one } }, juce::var()), "tune",
          { { 2.0, 0.5f, 0.0f } }, {}, false, false },
        { "version 2 keeps shapes; a NaN shape is straight; values are clamped",
          stateWithLane ({ { "id", "tune" }, { "pts", withNanShape } }), "tune", { { 2.0, 1.0f, 0.0f } }, {}, false,
          false },
        { "unsorted points are ordered by beat, ties in saved order",
          stateWithLane ({ { "id", "tune" }, { "pts", unsorted } }), "tune",
          { { 1.0, 0.0f, 0.0f }, { 3.0, 0.4f, 0.0f }, { 3.0, 0.6f, 0.0f }, { 5.0, 0.2f, 0.0f } }, {}, false, false },
        { "a negative value is clamped to 0 in the host copy too",
          stateWithLane ({ { "id", "tune" }, { "pts", "0." }, { "flpts", negative } }), "tune", {},
          { { 1.0, 0.0f, 0.0f } }, true, false },
        { "a huge count is refused before decoding",
          stateWithLane ({ { "id", "tune" }, { "pts", "99999999999." + one.fromFirstOccurrenceOf (".", false, false) } }),
          "tune", {}, {}, false, false },
        { "a count above the cap is refused even with the data",
          stateWithLane ({ { "id", "tune" }, { "pts", overCap } }), "tune", {}, {}, false, false },
        { "points without a finite beat or value are dropped, the rest ordered",
          stateWithLane ({ { "id", "tune" }, { "pts", damaged } }), "tune",
          { { 2.0, 0.3f, 0.0f }, { 4.0, 0.7f, 0.0f } }, {}, false, false },
        { "24-byte points rejected", stateWithLane ({ { "id", "tune" }, { "pts", "24.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" } }),
          "tune", {}, {}, false, false },
        { "host copy without fl is active", stateWithLane ({ { "id", "tune" }, { "pts", "0." }, { "flpts", one } }),
          "tune", {}, { { 2.0, 0.5f, 3.0f } }, true, false },
        { "empty host copy is no host copy",
          stateWithLane ({ { "id", "tune" }, { "pts", "0." }, { "flpts", "0." }, { "fl", true } }), "tune", {}, {},
          false, false },
        { "mute only", stateWithLane ({ { "id", "tune" }, { "pts", "0." }, { "flmute", true } }), "tune", {}, {},
          false, true },
        { "unrecorded parameter ignored", stateWithLane ({ { "id", "bypass" }, { "pts", one } }), "bypass", {}, {},
          false, false },
        { "id compared exactly", stateWithLane ({ { "id", "Tune" }, { "pts", one } }), "tune", {}, {}, false, false },
        { "no AUTOREC empties the lanes", juce::ValueTree ("KavroOrvan"), "tune", {}, {}, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            // Each lane first gets own points, a host copy and all its flags, so a case passes
            // only if readState clears what the state does not mention. Without this, the cases
            // that expect empty lists would pass even if loading did nothing.
            LaneLock::WriteGuard g (to.lock);
            for (auto& lane : to.lanes)
            {
                lane.points = { { 0.0, 1.0f, 0.0f } };
                lane.hostPoints = { { 0.0, 1.0f, 0.0f } };
                lane.hostActive = lane.edited = true;
            }
            for (int i = 0; i < to.laneCount(); ++i)
                to.live (i).flmute = to.live (i).capturing = 1;
        }
        to.readState (c.state);
        const auto& lane = laneOf (to, c.id);
        EXPECT_TRUE (samePoints (lane.points, c.points));
        EXPECT_TRUE (samePoints (lane.hostPoints, c.host));
        EXPECT_EQ (lane.hostActive, c.hostActive);
        EXPECT_EQ (to.live (indexOf (to, c.id)).capturing.load() != 0, c.hostActive);
        EXPECT_EQ (muted (to, indexOf (to, c.id)), c.mute);
        EXPECT_FALSE (lane.edited);
        // Own points alone set hasPoints: the cases that load just a host copy expect false here.
        EXPECT_EQ (to.hasPoints, ! c.points.empty());
        for (int i = 0; i < to.laneCount(); ++i)
        {
            const auto& other = to.lanes[(size_t) i];
            if (other.param->getParameterID() != c.id)
                ASSERT_TRUE (other.points.empty() && other.hostPoints.empty() && ! muted (to, i));
        }
    }
}

TEST_F (AutoRecState, PlaybackSwitch)
{
    struct Case
    {
        const char* name;
        bool before;
        juce::ValueTree state;
        bool after;
    };
    juce::ValueTree readOff ("KavroOrvan"), noRead ("KavroOrvan");
    readOff.appendChild (juce::ValueTree ("AUTOREC", { { "read", false } }), nullptr);
    noRead.appendChild (juce::ValueTree ("AUTOREC"), nullptr);
    // The first two cases start from the opposite of the expected result, so a switch left
    // untouched fails. In the third, falling back to on would show. A state without AUTOREC
    // empties the lanes, as LoadingRules checks, yet leaves this switch alone.
    const Case cases[] {
        { "saved off", true, readOff, false },
        { "missing reads on", false, noRead, true },
        { "no AUTOREC keeps the switch", false, juce::ValueTree ("KavroOrvan"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        to.playback = c.before;
        to.readState (c.state);
        EXPECT_EQ (to.playback.load(), c.after);
    }
}

// Texts whose count fits but whose characters are not JUCE's alphabet, or that decode to
// arbitrary bytes: whatever is taken must be playable (finite, 0..1, ordered by beat).
TEST_F (AutoRecState, GarbageDataLoadsAsPlayablePoints)
{
    // The fixed seed gives the same printable characters, codes 33 to 126, on each run, so a
    // failure can be repeated.
    juce::Random rng (5);
    juce::String noise;
    for (int i = 0; i < 2200; ++i)
        noise << juce::String::charToString ((juce::juce_wchar) (33 + rng.nextInt (94)));
    // Base64 carries six bits a character, so 16 bytes need 22 characters, 32 need 43, 48 need 64
    // and 1600 need 2134, which the 2200 of noise cover. No text can be turned away merely for
    // being too short.
    const juce::String cases[] {
        "32." + juce::String::repeatedString ("!", 43),
        "48." + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xbf"), 64),
        "1600." + noise,
        "1600." + noise.toUpperCase(),
        "16." + juce::String::repeatedString ("+", 22),
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substring (0, 20));
        to.readState (stateWithLane ({ { "id", "tune" }, { "pts", text }, { "flpts", text } }));
        const auto& lane = laneOf (to, "tune");
        // An empty list passes as well: refusing the text is allowed, keeping unplayable points is
        // not. Equal neighbouring beats are fine.
        for (const auto* list : { &lane.points, &lane.hostPoints })
            for (size_t i = 0; i < list->size(); ++i)
            {
                const auto& p = (*list)[i];
                ASSERT_TRUE (std::isfinite (p.beat));
                ASSERT_TRUE (p.value >= 0.0f && p.value <= 1.0f);
                ASSERT_TRUE (std::isfinite (p.shape));
                if (i > 0)
                    ASSERT_LE ((*list)[i - 1].beat, p.beat);
            }
        const int index = indexOf (to, "tune");
        // laneExceeds takes the parameter index, not the lane index, and answers 1 or 0. The whole
        // || expression is the condition of the ?:, so a value above 0.5 in either list makes the
        // expected answer 1.
        EXPECT_EQ (to.laneExceeds (to.lanes[(size_t) index].param->getParameterIndex(), 0.5f),
                   AutoRec::maxValue (lane.points) > 0.5f || AutoRec::maxValue (lane.hostPoints) > 0.5f ? 1 : 0);
    }
}
} // namespace auto_rec_state_test
