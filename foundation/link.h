#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace trobe::platform
{
class SharedMemory;
}

// Cross-instance link: two named shared-memory blocks that every instance of both
// plug-ins of this user maps. The byte layouts below are a cross-process format:
// never reorder or resize a field.
//
// Every byte read from a block is outside input (other processes, other versions):
// indices are masked or range-checked, names are cut at 63 bytes, key codes outside
// -1..23 and non-finite floats count as absent.
//
// Threads: the audio-thread operations (publishPeaks, readPeak, writeRole,
// publishLeadValue, findLeadSlot, findSlotByName, holdsSlot, isProdAlive,
// writeControl, readBeatCode, readBeatLevel, and the key side's writers and
// readControl) never allocate or lock. The blocks are mapped on the first call of
// linkBlock()/prodBlock(), which may wait briefly for another process: call both
// once from the message thread (preparation) before the audio thread uses them.
namespace trobe::link
{
constexpr int numSlots = 24;
constexpr int peakStep = 32;               // samples per peak step
constexpr int peakRingSize = 16384;        // steps in a slot's ring
constexpr int peakWindow = 16320;          // steps a reader may look back
constexpr int prodEntryCount = 8192;       // entries per prod slot
constexpr int prodIndexSamples = 512;      // samples per prod index
constexpr int beatSearchDepth = 16;        // indices searched back by the beat readers
constexpr int controlWords = 11;
constexpr std::int64_t aliveMs = 3000;     // a heartbeat younger than this is alive
constexpr std::int64_t leaseMs = 1000;     // a controller silent this long loses the prod slot
constexpr std::int64_t controlStaleMs = 1500; // the key side ignores older controls
constexpr int maxNameChars = 40;
constexpr int nameBytes = 64;

constexpr std::uint32_t linkMagic = 0x4B415652u; // 'KAVR'
constexpr std::uint32_t linkVersion = 2;
constexpr std::uint32_t prodMagic = 0x4B415050u; // 'KAPP'
constexpr std::uint32_t prodVersion = 4;

enum Role : std::int32_t
{
    roleNone = 0,
    roleKey = 1,  // Kavro Key
    roleLead = 2, // a Tavine instance whose role is Lead
};

// ---- link block "KavroLink_v2" ----------------------------------------------------

struct LinkSlot
{
    std::int64_t heartbeat;      // ms since 1970
    std::int64_t owner;          // instance identifier, 0 = free
    std::int64_t peakPos;        // newest 32-sample step written, -1 = none
    std::int32_t role;           // Role
    char name[nameBytes];        // UTF-8, zero-terminated
    float peaks[peakRingSize];   // |peak| per step, step s at s mod 16384
    std::int32_t keyCode;        // -1, or tonic 0..11 plus 12 when minor
    float confidence;            // 0..1
    float auxValue;              // key slot: tuning in cents; lead slot: median take pitch in Hz
};

struct LinkBlock
{
    std::uint32_t magic;
    std::uint32_t version;
    LinkSlot slots[numSlots];
};

// ---- prod block "KavroProd_v4" ----------------------------------------------------

struct ProdEntry
{
    std::int64_t levelTag;       // index whose beatLevel this holds, -1 = empty or being written
    std::int64_t chordTag;
    std::int64_t controlTag;
    float beatLevel;             // K-weighted power of the beat over the index
    std::int32_t chordCode;      // root 0..11 plus 12 when minor, -1 = none
    std::uint32_t control[controlWords];
    std::uint32_t reserved;
};

struct ProdSlot
{
    std::int64_t owner;          // Kavro Key instance, 0 = free
    std::int64_t heartbeat;      // ms since 1970
    std::int64_t controller;     // Tavine instance driving the beat module, 0 = none
    std::int64_t controllerHeartbeat;
    std::int64_t sequence;       // odd while current is being written
    std::uint32_t current[controlWords];
    std::uint32_t reserved;
    ProdEntry entries[prodEntryCount]; // index k at k mod 8192
};

struct ProdBlock
{
    std::uint32_t magic;
    std::uint32_t version;
    ProdSlot slots[numSlots];
};

// Beat-module settings as both plug-ins hold them in memory. In shared memory the
// words run in another order: see toWords/fromWords.
struct ProdControl
{
    float hpHz = 20.0f;
    float lpHz = 20000.0f;
    float dip = 0.0f;          // 0..1, scaled by the vocal's activity
    bool on = false;
    float resonance = 0.0f;    // 0..1, scaled by activity
    float midHz = 1000.0f;
    float midDb = 0.0f;        // scaled by activity
    float tremDepthDb = 0.0f;
    float tremPeriodBeats = 1.0f;
    float tremShape = 0.85f;
    float tremStereo = 0.0f;
};

void toWords (const ProdControl& c, std::uint32_t (&words)[controlWords]) noexcept;
// False (and c untouched) when a float word is not finite.
bool fromWords (const std::uint32_t (&words)[controlWords], ProdControl& c) noexcept;

// ---- readers' results --------------------------------------------------------------

struct KeyReading
{
    bool found = false;
    int tonic = 0;       // 0..11
    bool minor = false;
    float confidence = 0.0f;
    float auxValue = 0.0f; // the beat's tuning offset, cents
    juce::String name;
};

struct SlotInfo
{
    int index = -1;
    juce::String name;
    float peak = 0.0f;   // newest peak, linear
    bool isKey = false;
};

// ---- the mappings ------------------------------------------------------------------

// One mapping of this library; view is null when the block could not be mapped, and
// every operation then behaves as if no other instance existed.
struct SharedBlock
{
    SharedBlock();
    ~SharedBlock();
    std::unique_ptr<platform::SharedMemory> mapping;
    void* view = nullptr;
};

const SharedBlock& linkBlock();   // "/KavroLink_v2.<uid>", 1,575,368 bytes
const SharedBlock& prodBlock();   // "/KavroProd_v4.<uid>", 15,730,760 bytes

// Typed views; null when unmapped.
LinkBlock* linkView();
ProdBlock* prodView();

// Maps both blocks and reads one byte of every page of them, so that no later operation of
// the audio thread maps a block, allocates or takes a page fault. Message thread, at
// preparation; only the first call in a process does the work.
void prepareBlocks();

// Initialisers of a fresh (zeroed) block, used when a block is created or repaired.
void initialiseLinkBlock (void* view, std::size_t size) noexcept;
void initialiseProdBlock (void* view, std::size_t size) noexcept;

// Wall-clock ms since 1970: the time base of every heartbeat.
std::int64_t nowMs() noexcept;

// ---- link operations ---------------------------------------------------------------

bool isAlive (std::int64_t heartbeat, std::int64_t owner) noexcept;
bool isAlive (std::int64_t heartbeat, std::int64_t owner, std::int64_t now) noexcept;

int claimSlot (std::int64_t ownId);                 // message thread; -1 when none free
void releaseSlot (int slot, std::int64_t ownId) noexcept;
bool holdsSlot (int slot, std::int64_t ownId) noexcept; // still ours (not taken over while we were silent)
// Refreshes the heartbeat of a slot ownId still holds; false (and nothing written) otherwise.
bool touchSlot (int slot, std::int64_t ownId) noexcept;
void writeSlotName (int slot, const juce::String& name, std::int32_t role);
void writeRole (int slot, std::int32_t role) noexcept;

// positionSamples: host position of the block's first sample, -1 when not playing.
void publishPeaks (int slot, std::int64_t positionSamples, const float* mono, int count) noexcept;
void publishPeaks (int slot, std::int64_t positionSamples, const float* mono, int count, std::int64_t now) noexcept;
// The same for the slot's holder: false (and nothing written) when ownId no longer holds it.
bool publishPeaks (int slot, std::int64_t ownId, std::int64_t positionSamples, const float* mono, int count) noexcept;
bool publishPeaks (int slot, std::int64_t ownId, std::int64_t positionSamples, const float* mono, int count,
                   std::int64_t now) noexcept;

// positionSamples -1 = newest. The overload with `now` lets a per-sample caller read
// the clock once per block.
float readPeak (int slot, std::int64_t positionSamples, std::int64_t lookBackSamples) noexcept;
float readPeak (int slot, std::int64_t positionSamples, std::int64_t lookBackSamples, std::int64_t now) noexcept;

KeyReading findKey (const juce::String& wantedName);
int findLeadSlot (int ownSlot) noexcept;
int findLeadSlot (int ownSlot, std::int64_t now) noexcept;
std::vector<SlotInfo> listSlots (int ownSlot);
int findSlotByName (const juce::String& name, int ownSlot) noexcept;
// The slot a chosen key source names: of the live key plug-ins with that name and a key, the
// most confident (the one findKey reads); else the first live slot of that name; -1 for none.
int findKeySlot (const juce::String& name, int ownSlot) noexcept;
int findKeySlot (const char* utf8Name, int ownSlot) noexcept;
int findSlotByName (const char* utf8Name, int ownSlot) noexcept;
void publishLeadValue (int slot, float value) noexcept;

// ---- prod operations ---------------------------------------------------------------

// The overloads with `now` (nowMs() read once for the block) spare the audio thread a clock
// read per call.
bool isProdAlive (int slot) noexcept;
bool isProdAlive (int slot, std::int64_t now) noexcept;
// index < 0 writes the current record; true when written (lease held or taken).
bool writeControl (int slot, std::int64_t ownId, std::int64_t index, const ProdControl& c) noexcept;
bool writeControl (int slot, std::int64_t ownId, std::int64_t index, const ProdControl& c, std::int64_t now) noexcept;
bool readBeatCode (int slot, std::int64_t index, int& code) noexcept;
bool readBeatCode (int slot, std::int64_t index, int& code, std::int64_t now) noexcept;
bool readBeatLevel (int slot, std::int64_t index, float& level) noexcept;
bool readBeatLevel (int slot, std::int64_t index, float& level, std::int64_t now) noexcept;

// ---- the key plug-in's side (owner of prod slot i = owner of link slot i) ------------

// Takes prod slot `slot` for ownId when it is free, stale or already ours; a slot taken over
// is cleared first (every tag -1, no controller). Refreshes the heartbeat. False for a bad
// index, no block, or a live slot of another owner.
bool claimProdSlot (int slot, std::int64_t ownId) noexcept;
// Milliseconds since the controller's last write; -1 without block, slot or controller.
std::int64_t controllerAge (int slot) noexcept;
void releaseProdSlot (int slot, std::int64_t ownId) noexcept;
void touchProdSlot (int slot) noexcept; // heartbeat only
// Refreshes the heartbeat of a prod slot ownId holds, never claiming one: a stopped transport
// writes nothing, yet the beat it wrote stays. False when the slot is not ownId's.
bool keepProdSlot (int slot, std::int64_t ownId) noexcept;
void writeBeatLevel (int slot, std::int64_t index, float level) noexcept;
void writeBeatCode (int slot, std::int64_t index, int chordCode) noexcept;
// keyCode -1 when there is no confident key; tuning in cents.
// Written in the order confidence, tuning, key code: a reader that sees a new key code also
// sees its confidence (or a newer one).
void writeKey (int slot, int keyCode, float confidence, float tuningCents) noexcept;
// The same for the slot's holder: false (and nothing written) when ownId no longer holds it.
bool writeKey (int slot, std::int64_t ownId, int keyCode, float confidence, float tuningCents) noexcept;
// The control meant for `index`: entries index..index-16, else the current record.
// False when no controller has written within 1,500 ms or nothing valid was found.
bool readControl (int slot, std::int64_t index, ProdControl& c) noexcept;
} // namespace trobe::link
