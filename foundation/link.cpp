/*
 * Exchanges names, peaks, keys, beats and control values between plug-in instances through two
 * fixed tables in shared memory. An instance claims a slot under its own id and keeps it with a
 * heartbeat; readers skip slots whose heartbeat is stale. The link table carries one reading per
 * slot and a ring of peaks, while the prod table carries entries by beat index plus one current
 * control record. Data that could be caught half written is guarded by a tag written around it or
 * by a sequence number. Ownership changes hands by compare-and-swap, since no lock spans the
 * processes.
 */
#include "foundation/link.h"

#include "platform/clock.h"
#include "platform/shared_memory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace trobe::link
{
// ---- layout: a cross-process format, pinned byte for byte ------------------------------

static_assert (sizeof (LinkSlot) == 65640);
static_assert (offsetof (LinkSlot, heartbeat) == 0);
static_assert (offsetof (LinkSlot, owner) == 8);
static_assert (offsetof (LinkSlot, peakPos) == 16);
static_assert (offsetof (LinkSlot, role) == 24);
static_assert (offsetof (LinkSlot, name) == 28);
static_assert (offsetof (LinkSlot, peaks) == 92);
static_assert (offsetof (LinkSlot, keyCode) == 65628);
static_assert (offsetof (LinkSlot, confidence) == 65632);
static_assert (offsetof (LinkSlot, auxValue) == 65636);
static_assert (offsetof (LinkBlock, magic) == 0);
static_assert (offsetof (LinkBlock, version) == 4);
static_assert (offsetof (LinkBlock, slots) == 8);
// Eight header bytes and 24 slots of 65640 bytes make 1575368. A changed field or slot count
// breaks this sum, and with it every process built with the old layout.
static_assert (sizeof (LinkBlock) == 1575368);

static_assert (sizeof (ProdEntry) == 80);
static_assert (offsetof (ProdEntry, levelTag) == 0);
static_assert (offsetof (ProdEntry, chordTag) == 8);
static_assert (offsetof (ProdEntry, controlTag) == 16);
static_assert (offsetof (ProdEntry, beatLevel) == 24);
static_assert (offsetof (ProdEntry, chordCode) == 28);
static_assert (offsetof (ProdEntry, control) == 32);
static_assert (offsetof (ProdEntry, reserved) == 76);
static_assert (sizeof (ProdSlot) == 655448);
static_assert (offsetof (ProdSlot, owner) == 0);
static_assert (offsetof (ProdSlot, heartbeat) == 8);
static_assert (offsetof (ProdSlot, controller) == 16);
static_assert (offsetof (ProdSlot, controllerHeartbeat) == 24);
static_assert (offsetof (ProdSlot, sequence) == 32);
static_assert (offsetof (ProdSlot, current) == 40);
static_assert (offsetof (ProdSlot, reserved) == 84);
static_assert (offsetof (ProdSlot, entries) == 88);
static_assert (offsetof (ProdBlock, magic) == 0);
static_assert (offsetof (ProdBlock, version) == 4);
static_assert (offsetof (ProdBlock, slots) == 8);
// 8 + 24 x 655448 = 15730760. Within a slot, the 655360 bytes after offset 88 hold 8192 entries of
// 80 bytes.
static_assert (sizeof (ProdBlock) == 15730760);

static_assert (std::endian::native == std::endian::little, "the blocks are little-endian");
// Lock-free is a must here: a lock used to emulate an atomic would live in one process and not
// hold off another that maps the same memory.
static_assert (std::atomic_ref<std::int64_t>::is_always_lock_free);
static_assert (std::atomic_ref<std::int32_t>::is_always_lock_free);
static_assert (std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert (std::atomic_ref<float>::is_always_lock_free);
static_assert (std::atomic_ref<char>::is_always_lock_free);
static_assert (alignof (LinkSlot) >= std::atomic_ref<std::int64_t>::required_alignment);
static_assert (alignof (ProdEntry) >= std::atomic_ref<std::int64_t>::required_alignment);

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr auto acquire = std::memory_order_acquire;
// Masking stands in for a modulo, so both ring sizes have to be powers of two.
constexpr int peakMask = peakRingSize - 1;
constexpr int entryMask = prodEntryCount - 1;
// Positions beyond this would overflow step arithmetic; no host timeline gets there.
constexpr std::int64_t maxPosition = std::int64_t (1) << 60;

// Header fields: interlocked, sequentially consistent.
template <typename T>
T load (T& x) noexcept
{
    return std::atomic_ref<T> (x).load();
}

template <typename T>
void put (T& x, T v) noexcept
{
    std::atomic_ref<T> (x).exchange (v);
}

template <typename T>
bool swap (T& x, T expected, T desired) noexcept
{
    // expected is a copy, so a failed swap tells the caller nothing about the value found; callers
    // give up or move on instead of retrying with it.
    return std::atomic_ref<T> (x).compare_exchange_strong (expected, desired);
}

// Untagged bytes and values between tags: relaxed, so a concurrent writer in another
// process cannot make the read undefined.
template <typename T>
T peek (T& x) noexcept
{
    return std::atomic_ref<T> (x).load (relaxed);
}

template <typename T>
void poke (T& x, T v) noexcept
{
    std::atomic_ref<T> (x).store (v, relaxed);
}

float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

// Signed age with wrap-around arithmetic: a garbage heartbeat cannot overflow.
std::int64_t ageOf (std::int64_t then, std::int64_t now) noexcept
{
    return (std::int64_t) ((std::uint64_t) now - (std::uint64_t) then);
}

// Fresh within `window` ms; a time more than `window` ms in the future (a wall clock
// stepped back, or garbage) is not fresh, or it would pin the slot forever.
bool fresh (std::int64_t then, std::int64_t now, std::int64_t window) noexcept
{
    // With a window of 100 ms, ages from -99 to 99 are fresh, and exactly 100 is not.
    const auto age = ageOf (then, now);
    return age < window && age > -window;
}

LinkSlot* slotAt (int slot) noexcept
{
    // Callers get null both for a slot out of range and for a table that could not be opened, so
    // one test covers the two.
    if (slot < 0 || slot >= numSlots)
        return nullptr;
    auto* b = linkView();
    return b != nullptr ? &b->slots[slot] : nullptr;
}

ProdSlot* prodSlotAt (int slot) noexcept
{
    if (slot < 0 || slot >= numSlots)
        return nullptr;
    auto* b = prodView();
    return b != nullptr ? &b->slots[slot] : nullptr;
}

bool slotAlive (LinkSlot& s, std::int64_t now) noexcept { return isAlive (load (s.heartbeat), load (s.owner), now); }

bool prodAlive (ProdSlot& p, std::int64_t now) noexcept
{
    return load (p.owner) != 0 && fresh (load (p.heartbeat), now, aliveMs);
}

// Length of the longest valid UTF-8 prefix (structure only), so a torn or planted name
// never reaches juce::String as invalid text.
int validUtf8Prefix (const unsigned char* s, int n) noexcept
{
    int i = 0;
    while (i < n)
    {
        const unsigned c = s[i];
        // Length of the character by its first byte. 0 marks bytes that cannot start one:
        // continuation bytes, C0 and C1, and anything above F4.
        int len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (len == 0 || i + len > n)
            return i;
        // For C3 A9 the second byte gives A9 & C0 = 80 and passes. If the text stops after C3, the
        // length test above has already returned the index of C3, so half a character is dropped.
        for (int k = 1; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return i;
        i += len;
    }
    return i;
}

// Copies the slot's name into out (zero-terminated, at most 63 bytes, valid UTF-8).
int readName (LinkSlot& s, char (&out)[nameBytes]) noexcept
{
    int n = 0;
    for (; n < nameBytes - 1; ++n)
    {
        out[n] = peek (s.name[n]);
        if (out[n] == 0)
            break;
    }
    // The name may be changing while it is copied, so it is checked in the local buffer, which no
    // writer can touch, and not in the slot.
    n = validUtf8Prefix (reinterpret_cast<const unsigned char*> (out), n);
    out[n] = 0;
    return n;
}

juce::String nameOf (LinkSlot& s)
{
    char buf[nameBytes];
    const int n = readName (s, buf);
    return juce::String::fromUTF8 (buf, n);
}

float newestPeak (LinkSlot& s) noexcept
{
    // A negative position means that nothing has been published since the slot was claimed.
    const auto d = load (s.peakPos);
    return d < 0 ? 0.0f : finiteOrZero (peek (s.peaks[d & peakMask]));
}

// Reads value with the double tag check; false when the tag is not `index` before and after.
template <typename T>
bool readTagged (std::int64_t& tag, T& value, std::int64_t index, T& out) noexcept
{
    // The acquire load keeps the value read after the first tag check, and the fence below keeps
    // the second check after the value read. If a writer stepped in between, the tag no longer
    // equals index and the value is refused.
    if (std::atomic_ref<std::int64_t> (tag).load (acquire) != index)
        return false;
    out = peek (value);
    std::atomic_thread_fence (acquire);
    return peek (tag) == index;
}

template <typename T>
void writeTagged (std::int64_t& tag, T& value, std::int64_t index, T v) noexcept
{
    // The tag is taken away before the value changes and set after it, so a reader sees a matching
    // tag only around a finished value. -1 matches nothing, because beat indices are not negative.
    put (tag, std::int64_t (-1));
    poke (value, v);
    put (tag, index);
}

// The same double check as readTagged, for the whole set of words under one tag. On false, w may
// hold a mix of old and new words and must not be used.
bool readWordsTagged (ProdEntry& e, std::int64_t index, std::uint32_t (&w)[controlWords]) noexcept
{
    if (std::atomic_ref<std::int64_t> (e.controlTag).load (acquire) != index)
        return false;
    for (int i = 0; i < controlWords; ++i)
        w[i] = peek (e.control[i]);
    std::atomic_thread_fence (acquire);
    return peek (e.controlTag) == index;
}

void clearProdSlot (ProdSlot& p) noexcept
{
    // Only the tags are reset. The values stay, but no reader accepts them without a matching tag.
    for (auto& e : p.entries)
    {
        poke (e.levelTag, std::int64_t (-1));
        poke (e.chordTag, std::int64_t (-1));
        poke (e.controlTag, std::int64_t (-1));
    }
}

// An odd sequence left by a controller that died mid-write would block the record forever.
void evenSequence (ProdSlot& p) noexcept
{
    const auto s = load (p.sequence);
    // An odd 7 becomes 8. The swap leaves the number alone if another writer has moved it since it
    // was read.
    if ((s & 1) != 0)
        swap (p.sequence, s, s + 1);
}

// The base constructor creates the mapping before this body opens it. view stays null if the
// mapping has none, which the slot lookups test for. The destructor clears view before the base
// class lets the mapping go.
struct OpenedBlock : SharedBlock
{
    OpenedBlock (const char* base, const platform::SharedMemory::Format& format)
    {
        mapping->open (platform::sharedObjectName (base), format);
        view = mapping->view();
    }

    ~OpenedBlock() { view = nullptr; }
};
} // namespace

// ---- control words ----------------------------------------------------------------------

void toWords (const ProdControl& c, std::uint32_t (&w)[controlWords]) noexcept
{
    // The in-process bool may hold any byte value: read the byte, not the bool.
    unsigned char onByte = 0;
    std::memcpy (&onByte, &c.on, 1);
    w[0] = std::bit_cast<std::uint32_t> (c.hpHz);
    w[1] = std::bit_cast<std::uint32_t> (c.lpHz);
    w[2] = std::bit_cast<std::uint32_t> (c.dip);
    w[3] = std::bit_cast<std::uint32_t> (c.tremDepthDb);
    w[4] = std::bit_cast<std::uint32_t> (c.tremPeriodBeats);
    w[5] = std::bit_cast<std::uint32_t> (c.tremShape);
    w[6] = std::bit_cast<std::uint32_t> (c.tremStereo);
    w[7] = onByte != 0 ? 1u : 0u;
    w[8] = std::bit_cast<std::uint32_t> (c.resonance);
    w[9] = std::bit_cast<std::uint32_t> (c.midHz);
    w[10] = std::bit_cast<std::uint32_t> (c.midDb);
}

// Rebuilds the record from its words, or refuses it when a float is NaN or infinite. Everything is
// checked before c is first written, so on false the caller keeps its previous values.
bool fromWords (const std::uint32_t (&w)[controlWords], ProdControl& c) noexcept
{
    float f[controlWords] {};
    for (int i = 0; i < controlWords; ++i)
    {
        // Word 7 is the on flag, stored as 0 or 1 and not as float bits, so the float check does
        // not apply to it.
        if (i == 7)
            continue;
        f[i] = std::bit_cast<float> (w[i]);
        if (! std::isfinite (f[i]))
            return false;
    }
    c.hpHz = f[0];
    c.lpHz = f[1];
    c.dip = f[2];
    c.tremDepthDb = f[3];
    c.tremPeriodBeats = f[4];
    c.tremShape = f[5];
    c.tremStereo = f[6];
    c.on = w[7] != 0;
    c.resonance = f[8];
    c.midHz = f[9];
    c.midDb = f[10];
    return true;
}

// ---- mappings ---------------------------------------------------------------------------

SharedBlock::SharedBlock() : mapping (std::make_unique<platform::SharedMemory>()) {}
SharedBlock::~SharedBlock() = default;

// Nothing to prepare: claimSlot resets the position, role, key and name when a slot is taken.
void initialiseLinkBlock (void*, std::size_t) noexcept {}

void initialiseProdBlock (void* view, std::size_t size) noexcept
{
    if (view == nullptr || size < sizeof (ProdBlock))
        return;
    // Tag 0 would pass for a written beat 0, so the tags have to start at -1.
    for (auto& p : static_cast<ProdBlock*> (view)->slots)
        clearProdSlot (p);
}

const SharedBlock& linkBlock()
{
    // A function-local static: the first call opens the block, later calls return the same one,
    // and C++ makes threads that arrive together wait for the first.
    static OpenedBlock block ("KavroLink_v2", { sizeof (LinkBlock), linkMagic, linkVersion, &initialiseLinkBlock });
    return block;
}

const SharedBlock& prodBlock()
{
    static OpenedBlock block ("KavroProd_v4", { sizeof (ProdBlock), prodMagic, prodVersion, &initialiseProdBlock });
    return block;
}

LinkBlock* linkView() { return static_cast<LinkBlock*> (linkBlock().view); }
ProdBlock* prodView() { return static_cast<ProdBlock*> (prodBlock().view); }

void prepareBlocks()
{
    // Reads one byte in every 4096 of both blocks, once per process, so the page faults of first
    // use are taken here and not in a later, time-critical call. volatile keeps the compiler from
    // dropping reads whose result is unused.
    static const bool touched = [] {
        for (const auto* block : { &linkBlock(), &prodBlock() })
        {
            const auto* bytes = static_cast<const volatile unsigned char*> (block->view);
            const auto size = block->mapping->size();
            unsigned char sink = 0;
            for (std::size_t i = 0; bytes != nullptr && i < size; i += 4096)
                sink ^= bytes[i];
            (void) sink;
        }
        return true;
    }();
    (void) touched;
}

std::int64_t nowMs() noexcept { return platform::wallClockMs(); }

// ---- link operations --------------------------------------------------------------------

bool isAlive (std::int64_t heartbeat, std::int64_t owner, std::int64_t now) noexcept
{
    // Owner 0 means free, so such a slot is dead even when its heartbeat is recent, as it is just
    // after a release.
    return owner != 0 && fresh (heartbeat, now, aliveMs);
}

bool isAlive (std::int64_t heartbeat, std::int64_t owner) noexcept { return isAlive (heartbeat, owner, nowMs()); }

// Returns the slot now held by ownId, or -1 when the table is not open, the id is 0 or no slot
// could be taken. Id 0 is refused because it is the mark of a free slot.
int claimSlot (std::int64_t ownId)
{
    auto* b = linkView();
    if (b == nullptr || ownId == 0)
        return -1;

    // A slot we already hold wins over a free one earlier in the table.
    for (int i = 0; i < numSlots; ++i)
        if (load (b->slots[i].owner) == ownId)
            return i;

    const auto now = nowMs();
    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = b->slots[i];
        const auto owner = load (s.owner);
        // This same value is the expected one in the swap below. The new value must differ from
        // it: if the heartbeat and the clock both say 5000, 5001 is written, and a rival still
        // expecting 5000 fails.
        const auto heartbeat = load (s.heartbeat);
        if (owner != 0 && isAlive (heartbeat, owner, now))
            continue;
        // Two processes that both read this slot as free or stale race for it through its
        // heartbeat first: only one moves it on from the value both read, so a claimer that has
        // just taken the slot can't then lose it to one that read the heartbeat before it landed.
        if (! swap (s.heartbeat, heartbeat, std::max (nowMs(), heartbeat + 1)))
            continue;
        // Fails if the owner changed after it was read, for instance through a release. The slot
        // is then passed over and the search goes on.
        if (! swap (s.owner, owner, ownId))
            continue;

        // Wipes what the last owner left, so its name and key do not stay under the new id.
        // Position -1 makes peak readers return 0 until the first publish.
        put (s.peakPos, std::int64_t (-1));
        put (s.role, std::int32_t (roleNone));
        put (s.keyCode, std::int32_t (-1));
        put (s.confidence, 0.0f);
        put (s.auxValue, 0.0f);
        for (auto& c : s.name)
            poke (c, char (0));
        return i;
    }
    return -1;
}

void releaseSlot (int slot, std::int64_t ownId) noexcept
{
    // The swap frees the slot only while ownId still holds it. An instance that went stale and
    // lost its slot cannot free it from under the new owner.
    if (auto* s = slotAt (slot); s != nullptr && ownId != 0)
        swap (s->owner, ownId, std::int64_t (0));
}

bool holdsSlot (int slot, std::int64_t ownId) noexcept
{
    auto* s = slotAt (slot);
    // Without the test for 0, an id of 0 would match a free slot and count as holding it.
    return s != nullptr && ownId != 0 && load (s->owner) == ownId;
}

bool touchSlot (int slot, std::int64_t ownId) noexcept
{
    auto* s = slotAt (slot);
    // False tells the caller that the slot is gone, and the heartbeat is then left alone so it
    // does not prolong someone else's claim.
    if (s == nullptr || ownId == 0 || load (s->owner) != ownId)
        return false;
    put (s->heartbeat, nowMs());
    return true;
}

void writeSlotName (int slot, const juce::String& name, std::int32_t role)
{
    auto* s = slotAt (slot);
    if (s == nullptr)
        return;

    // Kept in a named variable, because utf8 points into it for the rest of the function.
    const auto cut = name.substring (0, maxNameChars);
    const char* utf8 = cut.toRawUTF8();
    auto n = std::strlen (utf8);
    if (n > nameBytes - 1)
    {
        n = nameBytes - 1;
        // Steps back while the first byte left out is a continuation byte. If byte 63 is the A9 of
        // C3 A9, n goes from 63 to 62, byte 62 is a lead byte, and the copy ends just before the
        // character.
        while (n > 0 && (static_cast<unsigned char> (utf8[n]) & 0xC0) == 0x80)
            --n; // never leave half a character
    }
    // Clearing the field first means a zero follows the text at any moment of the copy. A reader
    // may catch a shortened name, but not the tail of the old one.
    for (auto& c : s->name)
        poke (c, char (0));
    for (std::size_t i = 0; i < n; ++i)
        poke (s->name[i], utf8[i]);
    put (s->role, role);
}

void writeRole (int slot, std::int32_t role) noexcept
{
    if (auto* s = slotAt (slot))
        put (s->role, role);
}

void publishPeaks (int slot, std::int64_t positionSamples, const float* mono, int count) noexcept
{
    publishPeaks (slot, positionSamples, mono, count, nowMs());
}

void publishPeaks (int slot, std::int64_t positionSamples, const float* mono, int count, std::int64_t now) noexcept
{
    auto* s = slotAt (slot);
    if (s == nullptr)
        return;
    // Refreshed before the audio is looked at, so an empty block still keeps the slot alive.
    put (s->heartbeat, now);
    if (mono == nullptr || count <= 0)
        return;

    const auto stored = load (s->peakPos);
    auto pos = positionSamples;
    // A negative position means the caller has none. Writing goes on at the step after the newest:
    // with stored = 10 it starts at sample 11 * peakStep, or at 0 when nothing is stored.
    if (pos < 0)
        pos = (stored >= 0 && stored < maxPosition / peakStep) ? stored * peakStep + peakStep : 0;
    pos = std::min (pos, maxPosition);

    int e = 0;
    while (e < count)
    {
        // Cuts the block at step borders. If a step were 100 samples, a block of 200 at position
        // 250 would give step 2 for samples 0 to 49, step 3 for 50 to 149 and step 4 for 150 to
        // 199.
        const auto f = (pos + e) / peakStep;
        const int end = (int) std::min<std::int64_t> (f * peakStep - pos + peakStep, count);
        // NaN and infinity never reach the ring. The largest of the rest, four lanes at a time
        // (a largest value is the same in any order).
        using Lanes = float __attribute__ ((vector_size (16)));
        Lanes lanes {};
        int i = e;
        for (; i + 4 <= end; i += 4)
        {
            Lanes a;
            // Copied with memcpy because the caller's samples need not be aligned to 16 bytes.
            std::memcpy (&a, mono + i, sizeof (a));
            a = a < 0.0f ? -a : a;
            // A NaN fails the comparison and turns into 0, as do infinity and values above the
            // limit.
            a = a <= 3.0e38f ? a : Lanes {};
            lanes = a > lanes ? a : lanes;
        }
        float h = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
        // The last samples of the step, fewer than four, under the same rules: a NaN or infinity
        // fails one of the two comparisons.
        for (; i < end; ++i)
        {
            const float a = std::abs (mono[i]);
            if (a > h && a <= 3.0e38f)
                h = a;
        }
        auto& cell = s->peaks[f & peakMask];
        if (e == 0 && f == stored)
            h = std::max (h, finiteOrZero (peek (cell))); // the step began in the last block
        poke (cell, h);
        // Stored after the cell, so a reader that sees step f as the newest also finds its peak.
        put (s->peakPos, f);
        // Moves on by at least one sample, so the loop ends whatever end came out as.
        e = std::max (end, e + 1);
    }
}

bool publishPeaks (int slot, std::int64_t ownId, std::int64_t positionSamples, const float* mono, int count) noexcept
{
    return publishPeaks (slot, ownId, positionSamples, mono, count, nowMs());
}

bool publishPeaks (int slot, std::int64_t ownId, std::int64_t positionSamples, const float* mono, int count,
                   std::int64_t now) noexcept
{
    // Checked before the call, since the overload without an id writes the heartbeat and peaks
    // without asking who owns the slot.
    auto* s = slotAt (slot);
    if (s == nullptr || ownId == 0 || load (s->owner) != ownId)
        return false;
    publishPeaks (slot, positionSamples, mono, count, now); // refreshes the heartbeat too
    return true;
}

// Returns the peak at a timeline position, or 0 when the slot is dead or has published nothing. A
// step that is not available is replaced by the newest one, so a live source does not drop to
// silence because the positions differ.
float readPeak (int slot, std::int64_t positionSamples, std::int64_t lookBackSamples, std::int64_t now) noexcept
{
    auto* s = slotAt (slot);
    if (s == nullptr || ! slotAlive (*s, now))
        return 0.0f;
    const auto d = load (s->peakPos);
    if (d < 0)
        return 0.0f;

    auto b = positionSamples < 0 ? d : positionSamples / peakStep;
    // The fallback is the newest step; the branches below replace it only when the wanted step
    // lies within the window.
    auto step = d;
    if (b > d)
    {
        // The source has not reached this step yet: read the same place one look-back earlier.
        if (lookBackSamples > 0)
        {
            // With the newest step at 100, a wanted step of 103 and a look-back of 8 steps, step
            // 95 is read, provided it is inside peakWindow. Otherwise the newest step stands.
            b -= lookBackSamples / peakStep;
            if (b >= 0 && b > d - peakWindow && b <= d)
                step = b;
        }
    }
    else if (b >= d - peakWindow)
    {
        step = b;
    }
    return finiteOrZero (peek (s->peaks[step & peakMask]));
}

float readPeak (int slot, std::int64_t positionSamples, std::int64_t lookBackSamples) noexcept
{
    return readPeak (slot, positionSamples, lookBackSamples, nowMs());
}

// Picks one live key slot: a slot with the wanted name if there is one, otherwise the most
// confident of the others. The result carries the name found, so the caller can tell which case it
// was.
KeyReading findKey (const juce::String& wantedName)
{
    KeyReading r;
    auto* b = linkView();
    if (b == nullptr)
        return r;

    const char* wanted = wantedName.toRawUTF8();
    const bool hasWanted = wantedName.isNotEmpty();
    const auto now = nowMs();
    int taken = -1;
    bool takenNamed = false;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = b->slots[i];
        if (! slotAlive (s, now) || load (s.role) != roleKey)
            continue;
        const auto code = load (s.keyCode);
        // A key slot without a reading holds -1 and is no candidate, even if its name matches.
        if (code < 0 || code > 23)
            continue;

        char name[nameBytes];
        readName (s, name);
        const float confidence = finiteOrZero (load (s.confidence));
        const bool named = hasWanted && std::strcmp (name, wanted) == 0;
        // A named slot beats every other; between slots of the same standing the most confident
        // wins. Two live key plug-ins can carry one name (two tracks named alike, or a host that
        // runs one instance per channel): the first of them in slot order is no better a reading.
        if (taken >= 0 && (takenNamed && ! named))
            continue;
        // The negated test keeps the earlier slot on a tie. With an unnamed slot at 0.9, then
        // named ones at 0.4 and 0.6, the choice moves from the first to the second to the third.
        if (taken >= 0 && takenNamed == named && ! (confidence > r.confidence))
            continue;

        taken = i;
        takenNamed = named;
        r.found = true;
        // Codes 0 to 11 are major and 12 to 23 minor, so 14 gives tonic 2, minor.
        r.tonic = code % 12;
        r.minor = code > 11;
        r.confidence = confidence;
        r.auxValue = finiteOrZero (load (s.auxValue));
        r.name = juce::String::fromUTF8 (name);
    }
    return r;
}

int findKeySlot (const juce::String& name, int ownSlot) noexcept
{
    // JUCE keeps strings as UTF-8: toRawUTF8 returns the text itself, no allocation.
    return findKeySlot (name.toRawUTF8(), ownSlot);
}

// Unlike findKey, this accepts only slots with the wanted name, skips the caller's own, and
// returns an index. Names are compared in a stack buffer, so nothing is allocated.
int findKeySlot (const char* wanted, int ownSlot) noexcept
{
    auto* b = linkView();
    if (b == nullptr || wanted == nullptr || wanted[0] == 0)
        return -1;
    const auto now = nowMs();
    int best = -1;
    // Starts below 0 so that a reading with confidence 0 can still be chosen.
    float bestConfidence = -1.0f;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = b->slots[i];
        if (i == ownSlot || ! slotAlive (s, now) || load (s.role) != roleKey)
            continue;
        const auto code = load (s.keyCode);
        if (code < 0 || code > 23)
            continue;
        char slotName[nameBytes];
        readName (s, slotName);
        const float confidence = finiteOrZero (load (s.confidence));
        if (std::strcmp (slotName, wanted) == 0 && confidence > bestConfidence)
        {
            best = i;
            bestConfidence = confidence;
        }
    }
    // No named key plug-in with a reading yet: the first live slot of that name, as before.
    return best >= 0 ? best : findSlotByName (wanted, ownSlot);
}

int findLeadSlot (int ownSlot) noexcept { return findLeadSlot (ownSlot, nowMs()); }

// With several live leads the one in the lowest slot wins, so the choice is stable while that one
// lives.
int findLeadSlot (int ownSlot, std::int64_t now) noexcept
{
    auto* b = linkView();
    if (b == nullptr)
        return -1;
    for (int i = 0; i < numSlots; ++i)
        if (i != ownSlot && slotAlive (b->slots[i], now) && load (b->slots[i].role) == roleLead)
            return i;
    return -1;
}

std::vector<SlotInfo> listSlots (int ownSlot)
{
    std::vector<SlotInfo> out;
    auto* b = linkView();
    if (b == nullptr)
        return out;
    const auto now = nowMs();
    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = b->slots[i];
        if (i == ownSlot || ! slotAlive (s, now))
            continue;
        auto name = nameOf (s);
        // A slot that is claimed but not yet named is left out of the list.
        if (name.isEmpty())
            continue;
        out.push_back ({ i, std::move (name), newestPeak (s), load (s.role) == roleKey });
    }
    return out;
}

int findSlotByName (const char* utf8Name, int ownSlot) noexcept
{
    auto* b = linkView();
    if (b == nullptr || utf8Name == nullptr || utf8Name[0] == 0)
        return -1;
    if (std::strlen (utf8Name) >= (std::size_t) nameBytes)
        return -1; // a stored name has at most 63 bytes
    const auto now = nowMs();
    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = b->slots[i];
        if (i == ownSlot || ! slotAlive (s, now))
            continue;
        char name[nameBytes];
        readName (s, name);
        if (std::strcmp (name, utf8Name) == 0)
            return i;
    }
    return -1;
}

int findSlotByName (const juce::String& name, int ownSlot) noexcept
{
    // JUCE keeps strings as UTF-8: toRawUTF8 returns the text itself, no allocation.
    return findSlotByName (name.toRawUTF8(), ownSlot);
}

// Puts the lead's value in the field that writeKey uses for tuning, so the role is checked first:
// on a key slot this would overwrite the tuning and erase the key code.
void publishLeadValue (int slot, float value) noexcept
{
    auto* s = slotAt (slot);
    if (s == nullptr || load (s->role) != roleLead)
        return;
    // NaN, infinity and negative values become 0, and 2500 would be stored as 2000.
    const float v = ! std::isfinite (value) || value < 0.0f ? 0.0f : std::min (value, 2000.0f);
    put (s->keyCode, std::int32_t (-1));
    put (s->auxValue, v);
}

// ---- prod operations --------------------------------------------------------------------

bool isProdAlive (int slot) noexcept { return isProdAlive (slot, nowMs()); }

bool isProdAlive (int slot, std::int64_t now) noexcept
{
    auto* p = prodSlotAt (slot);
    return p != nullptr && prodAlive (*p, now);
}

bool writeControl (int slot, std::int64_t ownId, std::int64_t index, const ProdControl& c) noexcept
{
    return writeControl (slot, ownId, index, c, nowMs());
}

// Writes one control record, for a beat when index is 0 or more and as the current record when it
// is negative. The caller must hold the controller lease; it is taken here when free or expired
// and renewed by each successful call.
bool writeControl (int slot, std::int64_t ownId, std::int64_t index, const ProdControl& c, std::int64_t now) noexcept
{
    auto* p = prodSlotAt (slot);
    if (p == nullptr || ownId == 0)
        return false;
    // Without a live owner of the prod slot there is nobody to control, and the lease is not taken
    // either.
    if (! prodAlive (*p, now))
        return false;

    const auto holder = load (p->controller);
    if (holder != ownId)
    {
        if (holder != 0 && fresh (load (p->controllerHeartbeat), now, leaseMs))
            return false; // another instance holds the lease
        // Two instances may both find the lease free or expired. The swap lets one of them
        // through, and the other returns false without writing.
        if (! swap (p->controller, holder, ownId))
            return false;
    }
    put (p->controllerHeartbeat, now);

    std::uint32_t w[controlWords];
    toWords (c, w);
    if (index < 0)
    {
        // Must come before the increment. From a leftover 7, adding 1 would give an even 8 during
        // the write, and readers would take the half-written record as finished; from 8 it goes to
        // 9 while writing and to 10 when done.
        evenSequence (*p);
        std::atomic_ref<std::int64_t> seq (p->sequence);
        seq.fetch_add (1);
        for (int i = 0; i < controlWords; ++i)
            poke (p->current[i], w[i]);
        seq.fetch_add (1);
    }
    else
    {
        // The entry is shared with older beats that fall on the same cell. The tag, which holds
        // the full index, tells a reader which beat is stored.
        auto& e = p->entries[index & entryMask];
        put (e.controlTag, std::int64_t (-1));
        for (int i = 0; i < controlWords; ++i)
            poke (e.control[i], w[i]);
        put (e.controlTag, index);
    }
    return true;
}

bool readBeatCode (int slot, std::int64_t index, int& code) noexcept
{
    return readBeatCode (slot, index, code, nowMs());
}

// Finds the code for a beat, or for the nearest earlier one within beatSearchDepth. If beat 20 is
// not written yet but 19 is, the code of 19 is returned. On false, code is left unchanged.
bool readBeatCode (int slot, std::int64_t index, int& code, std::int64_t now) noexcept
{
    auto* p = prodSlotAt (slot);
    if (p == nullptr || index < 0 || ! prodAlive (*p, now))
        return false;
    for (auto j = index; j >= std::max<std::int64_t> (0, index - beatSearchDepth); --j)
    {
        auto& e = p->entries[j & entryMask];
        std::int32_t v = 0;
        // An out-of-range value does not end the search; it moves on to the beat before. -1 is
        // accepted as a stored code.
        if (readTagged (e.chordTag, e.chordCode, j, v) && v >= -1 && v <= 23)
        {
            code = v;
            return true;
        }
    }
    return false;
}

bool readBeatLevel (int slot, std::int64_t index, float& level) noexcept
{
    return readBeatLevel (slot, index, level, nowMs());
}

// Searches backwards as readBeatCode does, and refuses levels that are negative or not finite.
// level is unchanged on false.
bool readBeatLevel (int slot, std::int64_t index, float& level, std::int64_t now) noexcept
{
    auto* p = prodSlotAt (slot);
    if (p == nullptr || index < 0 || ! prodAlive (*p, now))
        return false;
    for (auto j = index; j >= std::max<std::int64_t> (0, index - beatSearchDepth); --j)
    {
        auto& e = p->entries[j & entryMask];
        float v = 0.0f;
        if (readTagged (e.levelTag, e.beatLevel, j, v) && std::isfinite (v) && v >= 0.0f)
        {
            level = v;
            return true;
        }
    }
    return false;
}

// ---- the key plug-in's side -------------------------------------------------------------

bool claimProdSlot (int slot, std::int64_t ownId) noexcept
{
    auto* p = prodSlotAt (slot);
    if (p == nullptr || ownId == 0)
        return false;
    const auto now = nowMs();
    const auto owner = load (p->owner);
    if (owner != ownId)
    {
        // Taken only when free or stale, never from a live owner.
        if (owner != 0 && fresh (load (p->heartbeat), now, aliveMs))
            return false;
        if (! swap (p->owner, owner, ownId))
            return false;
        // The former owner's beats and its controller's lease must not carry over. With the tags
        // wiped and the controller at 0, readers find nothing until new data is written.
        clearProdSlot (*p);
        put (p->controller, std::int64_t (0));
        evenSequence (*p);
    }
    // Also reached when ownId already holds the slot, so claiming again simply renews it.
    put (p->heartbeat, now);
    return true;
}

std::int64_t controllerAge (int slot) noexcept
{
    auto* p = prodSlotAt (slot);
    if (p == nullptr || load (p->controller) == 0)
        return -1;
    // A heartbeat slightly in the future counts as age 0, which keeps -1 for the case of no
    // controller.
    return std::max<std::int64_t> (0, nowMs() - load (p->controllerHeartbeat));
}

void releaseProdSlot (int slot, std::int64_t ownId) noexcept
{
    // Does nothing if the slot has passed to another owner in the meantime.
    if (auto* p = prodSlotAt (slot); p != nullptr && ownId != 0)
        swap (p->owner, ownId, std::int64_t (0));
}

bool keepProdSlot (int slot, std::int64_t ownId) noexcept
{
    auto* p = prodSlotAt (slot);
    // False means that the slot was lost and has to be claimed again.
    if (p == nullptr || ownId == 0 || load (p->owner) != ownId)
        return false;
    put (p->heartbeat, nowMs());
    return true;
}

// Renews the heartbeat without asking who owns the slot; keepProdSlot is the form that checks.
void touchProdSlot (int slot) noexcept
{
    if (auto* p = prodSlotAt (slot))
        put (p->heartbeat, nowMs());
}

void writeBeatLevel (int slot, std::int64_t index, float level) noexcept
{
    auto* p = prodSlotAt (slot);
    if (p == nullptr || index < 0)
        return;
    // Writing a beat also keeps the slot alive, so an owner that publishes regularly needs no
    // separate renewal.
    put (p->heartbeat, nowMs());
    auto& e = p->entries[index & entryMask];
    writeTagged (e.levelTag, e.beatLevel, index, std::isfinite (level) ? std::max (level, 0.0f) : 0.0f);
}

void writeBeatCode (int slot, std::int64_t index, int chordCode) noexcept
{
    auto* p = prodSlotAt (slot);
    if (p == nullptr || index < 0)
        return;
    put (p->heartbeat, nowMs());
    auto& e = p->entries[index & entryMask];
    // Codes outside -1 to 23 are stored as -1, which keeps to the range that readBeatCode accepts.
    writeTagged (e.chordTag, e.chordCode, index, std::int32_t (chordCode >= -1 && chordCode <= 23 ? chordCode : -1));
}

void writeKey (int slot, int keyCode, float confidence, float tuningCents) noexcept
{
    auto* s = slotAt (slot);
    if (s == nullptr)
        return;
    put (s->confidence, std::isfinite (confidence) ? std::clamp (confidence, 0.0f, 1.0f) : 0.0f);
    put (s->auxValue, finiteOrZero (tuningCents));
    // Written last: when a slot goes from -1 to a valid code, a reader that accepts the code finds
    // the confidence and tuning already in place.
    put (s->keyCode, std::int32_t (keyCode >= 0 && keyCode <= 23 ? keyCode : -1));
}

bool writeKey (int slot, std::int64_t ownId, int keyCode, float confidence, float tuningCents) noexcept
{
    // A caller that has lost its slot writes nothing, so it cannot overwrite the new owner's key.
    if (! holdsSlot (slot, ownId))
        return false;
    writeKey (slot, keyCode, confidence, tuningCents);
    return true;
}

bool readControl (int slot, std::int64_t index, ProdControl& c) noexcept
{
    auto* p = prodSlotAt (slot);
    if (p == nullptr)
        return false;
    // fresh compares with a strict less-than, so the added 1 lets an age of exactly controlStaleMs
    // still count.
    if (load (p->controller) == 0 || ! fresh (load (p->controllerHeartbeat), nowMs(), controlStaleMs + 1))
        return false;

    std::uint32_t w[controlWords];
    // A record for this beat, or for one shortly before it, comes ahead of the current record. One
    // with a value that is not finite is skipped like a missing one.
    if (index >= 0)
        for (auto j = index; j >= std::max<std::int64_t> (0, index - beatSearchDepth); --j)
            if (readWordsTagged (p->entries[j & entryMask], j, w) && fromWords (w, c))
                return true;

    std::atomic_ref<std::int64_t> seq (p->sequence);
    // Bounded, so a reader is not held up by a writer that is busy or has died mid-write. After
    // four misses the caller gets false and c is unchanged.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = seq.load (acquire);
        if ((before & 1) != 0)
            continue;
        for (int i = 0; i < controlWords; ++i)
            w[i] = peek (p->current[i]);
        std::atomic_thread_fence (acquire);
        // An even number that is the same before and after means no write began in between, so the
        // words belong together. If 8 has become 9 or 10, the copy is thrown away and tried again.
        if (seq.load (relaxed) == before)
            return fromWords (w, c);
    }
    return false;
}
} // namespace trobe::link
