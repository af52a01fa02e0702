/*
 * Pins the shared-memory layout that separate processes have to agree on. Field distances are
 * measured on real objects and compared with literal numbers, control records go through their
 * word form and back, new blocks are compared byte by byte, and the link operations are run to see
 * where their values land. The offsets are written out rather than derived from the structs, so a
 * changed struct cannot change the expectation along with it.
 */
#include "link_test_blocks.h"

#include <bit>
#include <cmath>
#include <vector>

using namespace trobe;
using trobe::linktest::LinkTest;

namespace
{
struct Offset
{
    const char* name;
    std::ptrdiff_t actual;
    std::ptrdiff_t expected;
};

// Distance in bytes from base to field, taken from their addresses. Both are references because a
// copy of either would have an unrelated address.
template <typename B, typename F>
std::ptrdiff_t at (const B& base, const F& field)
{
    return reinterpret_cast<const char*> (&field) - reinterpret_cast<const char*> (&base);
}
} // namespace

// Offsets measured on real objects, for the first and last slot: the blocks are read
// by other builds of both plug-ins, byte for byte.
TEST (LinkLayout, LinkBlockOffsets)
{
    auto b = std::make_unique<link::LinkBlock>();
    const auto& s0 = b->slots[0];
    const auto& s23 = b->slots[23];
    // A slot is 92 bytes up to the peaks, 16,384 * 4 bytes of peaks and 12 bytes for the last
    // three fields, 65,640 in all. After the 8-byte header the block ends at 8 + 24 * 65,640 =
    // 1,575,368.
    const std::ptrdiff_t last = 8 + 23 * 65640;
    const Offset cases[] = {
        { "magic", at (*b, b->magic), 0 },
        { "version", at (*b, b->version), 4 },
        { "slot 0", at (*b, s0), 8 },
        { "slot 1", at (*b, b->slots[1]), 8 + 65640 },
        { "heartbeat", at (*b, s0.heartbeat), 8 },
        { "owner", at (*b, s0.owner), 16 },
        { "peakPos", at (*b, s0.peakPos), 24 },
        { "role", at (*b, s0.role), 32 },
        { "name", at (*b, s0.name), 36 },
        { "peaks", at (*b, s0.peaks), 100 },
        { "peaks[16383]", at (*b, s0.peaks[16383]), 8 + 92 + 16383 * 4 },
        { "keyCode", at (*b, s0.keyCode), 8 + 65628 },
        { "confidence", at (*b, s0.confidence), 8 + 65632 },
        { "auxValue", at (*b, s0.auxValue), 8 + 65636 },
        { "slot 23", at (*b, s23), last },
        { "slot 23 name", at (*b, s23.name), last + 28 },
        { "slot 23 auxValue", at (*b, s23.auxValue), last + 65636 },
        { "block end", at (*b, s23) + (std::ptrdiff_t) sizeof (s23), 1575368 },
        { "sizeof block", (std::ptrdiff_t) sizeof (link::LinkBlock), 1575368 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.actual, c.expected);
    }
}

TEST (LinkLayout, ProdBlockOffsets)
{
    auto b = std::make_unique<link::ProdBlock>();
    const auto& s0 = b->slots[0];
    const auto& s23 = b->slots[23];
    const auto& e1 = s0.entries[1];
    // A prod slot is 88 bytes followed by 8,192 entries of 80 bytes, 655,448 in all.
    const std::ptrdiff_t last = 8 + 23 * 655448;
    // Entry 1 is measured rather than entry 0 so that the 80-byte stride is checked as well: 8 +
    // 88 + 80 = 176.
    const std::ptrdiff_t e1at = 8 + 88 + 80;
    const Offset cases[] = {
        { "magic", at (*b, b->magic), 0 },
        { "version", at (*b, b->version), 4 },
        { "owner", at (*b, s0.owner), 8 },
        { "heartbeat", at (*b, s0.heartbeat), 16 },
        { "controller", at (*b, s0.controller), 24 },
        { "controllerHeartbeat", at (*b, s0.controllerHeartbeat), 32 },
        { "sequence", at (*b, s0.sequence), 40 },
        { "current", at (*b, s0.current), 48 },
        { "current[10]", at (*b, s0.current[10]), 48 + 40 },
        { "reserved", at (*b, s0.reserved), 8 + 84 },
        { "entries", at (*b, s0.entries), 8 + 88 },
        { "entry 1 levelTag", at (*b, e1.levelTag), e1at },
        { "entry 1 chordTag", at (*b, e1.chordTag), e1at + 8 },
        { "entry 1 controlTag", at (*b, e1.controlTag), e1at + 16 },
        { "entry 1 beatLevel", at (*b, e1.beatLevel), e1at + 24 },
        { "entry 1 chordCode", at (*b, e1.chordCode), e1at + 28 },
        { "entry 1 control", at (*b, e1.control), e1at + 32 },
        { "entry 1 reserved", at (*b, e1.reserved), e1at + 76 },
        { "slot 1", at (*b, b->slots[1]), 8 + 655448 },
        { "slot 23", at (*b, s23), last },
        { "slot 23 last entry", at (*b, s23.entries[8191]), last + 88 + 8191 * 80 },
        { "block end", at (*b, s23) + (std::ptrdiff_t) sizeof (s23), 15730760 },
        { "sizeof block", (std::ptrdiff_t) sizeof (link::ProdBlock), 15730760 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.actual, c.expected);
    }
}

// The shared word order differs from the record order; `on` is 1 or 0 whatever byte the
// bool holds.
TEST (LinkLayout, ControlWordOrder)
{
    // Each value is its word's index plus one, so after toWords word i must hold i + 1. For
    // instance, resonance belongs in word 8 and gets 9. Word 7 is the flag and is checked on its
    // own.
    link::ProdControl c;
    c.hpHz = 1.0f;
    c.lpHz = 2.0f;
    c.dip = 3.0f;
    c.resonance = 9.0f;
    c.midHz = 10.0f;
    c.midDb = 11.0f;
    c.tremDepthDb = 4.0f;
    c.tremPeriodBeats = 5.0f;
    c.tremShape = 6.0f;
    c.tremStereo = 7.0f;

    for (unsigned char onByte : { 0, 1, 2, 255 })
    {
        SCOPED_TRACE (int (onByte));
        // Copied as a raw byte, because assigning 2 or 255 to a bool would store true and the odd
        // byte would never reach toWords.
        std::memcpy (&c.on, &onByte, 1);
        std::uint32_t w[link::controlWords] {};
        link::toWords (c, w);
        for (int i = 0; i < link::controlWords; ++i)
            if (i != 7)
                EXPECT_EQ (std::bit_cast<float> (w[i]), float (i + 1)) << "word " << i;
        EXPECT_EQ (w[7], onByte != 0 ? 1u : 0u);

        link::ProdControl back;
        ASSERT_TRUE (link::fromWords (w, back));
        EXPECT_EQ (back.hpHz, 1.0f);
        EXPECT_EQ (back.midDb, 11.0f);
        EXPECT_EQ (back.tremStereo, 7.0f);
        EXPECT_EQ (back.on, onByte != 0);
    }

    std::uint32_t w[link::controlWords] {};
    link::toWords (c, w);
    // Word 9 is midHz. One NaN makes fromWords refuse the record, and the field keeps its default
    // instead of taking the bad value.
    w[9] = std::bit_cast<std::uint32_t> (std::nanf (""));
    link::ProdControl untouched;
    EXPECT_FALSE (link::fromWords (w, untouched));
    EXPECT_EQ (untouched.midHz, link::ProdControl {}.midHz);
}

// A new block is all zero but for the header (and the prod tags, all -1); the magic
// reads R, V, A, K (resp. P, P, A, K) in memory.
TEST (LinkLayout, FreshBlocksAsCreated)
{
    struct Case
    {
        const char* base;
        platform::SharedMemory::Format format;
        const char* magicBytes;
    };
    const Case cases[] = {
        { "fresh_link", { sizeof (link::LinkBlock), link::linkMagic, link::linkVersion, &link::initialiseLinkBlock }, "RVAK" },
        { "fresh_prod", { sizeof (link::ProdBlock), link::prodMagic, link::prodVersion, &link::initialiseProdBlock }, "PPAK" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.base);
        const auto name = platform::sharedObjectName (c.base);
        // A block left under this name by an earlier run would be opened instead of created, and
        // the status check would fail.
        platform::SharedMemory::unlink (name);
        platform::SharedMemory m;
        ASSERT_EQ (m.open (name, c.format), platform::SharedMemory::Status::created);
        // The name is dropped as soon as the block is open: the mapping stays readable below, and
        // a later failure leaves no name behind.
        platform::SharedMemory::unlink (name);

        const auto* bytes = static_cast<const unsigned char*> (m.view());
        EXPECT_EQ (std::memcmp (bytes, c.magicBytes, 4), 0);
        std::uint32_t version = 0;
        std::memcpy (&version, bytes + 4, 4);
        EXPECT_EQ (version, c.format.version);

        // Expected content, byte for byte.
        std::vector<unsigned char> expected (c.format.size, 0);
        // Magic and version were checked above, so they are copied over and the comparison is
        // about the rest.
        std::memcpy (expected.data(), bytes, 8);
        // The 24 bytes of 0xFF at the start of each entry are its three 64-bit tags at -1. Zero
        // could not mark an empty entry, because 0 is a valid index.
        if (c.format.magic == link::prodMagic)
            for (int s = 0; s < link::numSlots; ++s)
                for (int e = 0; e < link::prodEntryCount; ++e)
                    std::memset (expected.data() + 8 + s * 655448 + 88 + e * 80, 0xFF, 24);
        EXPECT_EQ (std::memcmp (bytes, expected.data(), expected.size()), 0);
    }
}

// Values written through the operations land at the pinned byte offsets.
TEST_F (LinkTest, OperationsWriteAtPinnedOffsets)
{
    const int slot = link::claimSlot (0x1235);
    ASSERT_EQ (slot, 0);
    link::writeSlotName (slot, juce::String::fromUTF8 ("Beat \xc2\xb7 Key"), link::roleKey);
    link::writeKey (slot, 21, 0.5f, -12.0f);
    // Only the first sample is non-zero. Position 64 with 32 samples fills exactly step 2, hence
    // the peak at 8 + 92 + 2 * 4.
    const float mono[32] = { 0.25f };
    link::publishPeaks (slot, 64, mono, 32);

    const auto* bytes = reinterpret_cast<const unsigned char*> (lb);
    // These read by plain byte offset, not through the struct, so a field that moved is noticed.
    auto i64 = [&] (std::size_t off) { std::int64_t v; std::memcpy (&v, bytes + off, 8); return v; };
    auto i32 = [&] (std::size_t off) { std::int32_t v; std::memcpy (&v, bytes + off, 4); return v; };
    auto f32 = [&] (std::size_t off) { float v; std::memcpy (&v, bytes + off, 4); return v; };

    EXPECT_EQ (i64 (16), 0x1235);
    // The heartbeat was written a moment ago; one second of slack covers a slow machine.
    EXPECT_LE (std::llabs (i64 (8) - link::nowMs()), 1000);
    EXPECT_EQ (i64 (24), 2); // step 64 / 32
    EXPECT_EQ (i32 (32), link::roleKey);
    EXPECT_STREQ (reinterpret_cast<const char*> (bytes + 36), "Beat \xc2\xb7 Key");
    EXPECT_EQ (f32 (8 + 92 + 2 * 4), 0.25f);
    EXPECT_EQ (i32 (8 + 65628), 21);
    EXPECT_EQ (f32 (8 + 65632), 0.5f);
    EXPECT_EQ (f32 (8 + 65636), -12.0f);

    plantProdOwner (3, 0x77);
    link::ProdControl c;
    c.hpHz = 120.0f;
    c.on = true;
    ASSERT_TRUE (link::writeControl (3, 0x99, 5, c));
    link::writeBeatCode (3, 5, 14);
    // Start of prod slot 3; offsets from here on are relative to it. The controller is at 16 and
    // entry 5 at 88 + 5 * 80 = 488.
    const auto* p = reinterpret_cast<const unsigned char*> (pb) + 8 + 3 * 655448;
    std::int64_t v;
    std::memcpy (&v, p + 16, 8);
    EXPECT_EQ (v, 0x99);
    const auto* e5 = p + 88 + 5 * 80;
    std::memcpy (&v, e5 + 8, 8);
    EXPECT_EQ (v, 5); // chordTag
    std::memcpy (&v, e5 + 16, 8);
    EXPECT_EQ (v, 5); // controlTag
    std::memcpy (&v, e5, 8);
    EXPECT_EQ (v, -1); // levelTag untouched
    std::int32_t code;
    std::memcpy (&code, e5 + 28, 4);
    EXPECT_EQ (code, 14);
    float hp;
    std::memcpy (&hp, e5 + 32, 4);
    EXPECT_EQ (hp, 120.0f);
    std::uint32_t on;
    // The flag is word 7 of the control record, 7 * 4 = 28 bytes into it.
    std::memcpy (&on, e5 + 32 + 28, 4);
    EXPECT_EQ (on, 1u);
}
