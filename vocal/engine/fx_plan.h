#pragma once

#include "vocal/engine/fx_state.h"
#include "vocal/engine/note.h"

#include <cstdint>
#include <memory>
#include <vector>

// Timed effect blocks of the take's creative mode: the block record, the planner that places
// them from the take's phrases, notes and the beat, the finishing step that makes any list safe
// to render, and the merge that re-fits the user's blocks to a new plan. Take worker thread;
// a finished Plan is shared read-only.
namespace trobe::fx
{
enum BlockType : std::int32_t
{
    Echo = 0,
    Lush = 1,
    Filter = 2,
    Octave = 3,
    Room = 4,
    Reverse = 5,
    Glitch = 6,
    Pitch = 7,
};

// One effect block: thirteen 4-byte words, stored as they are in the plug-in state.
// Positions are take samples; `end` is the last sample (inclusive).
struct Block
{
    std::int32_t type = Echo;
    std::int32_t start = 0;
    std::int32_t end = 0;
    float p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;
    float p4 = 0.0f;     // a switch, on above 0.5
    float level = 1.0f;  // linear gain (depth for FILTER and GLITCH)
    float beats = 0.0f;  // ECHO: delay in beats, 0 = free time in p1
    std::int32_t id = 0; // 1-based, unique within a list
    std::uint8_t manual = 0;
    std::uint8_t pad[3]{};
    float noDuck = 0.0f;  // ECHO: on above 0.5
    float formant = 0.0f; // semitones: OCTAVE -8..8, PITCH -12..12
};
static_assert (sizeof (Block) == 52, "the block is stored as thirteen words");

// The creative settings of one render.
struct Settings
{
    bool on = false;
    std::int32_t style = 0; // 0 Dream, 1 Trap Space, 2 Cinema, 3 Chaos
    std::int32_t seed = 0;  // variation number
    float amount = 0.6f;
    double tempo = 120.0;   // beats per minute
    double takeStart = 0.0; // host time of the take's first sample, seconds
};

// Level of the host's beat track: dB per level frame (not above -900 = no reading).
struct HostLevel
{
    std::vector<float> levelDb;
    double rate = 50.0;    // level frames per second
    float coverage = 0.0f; // share of frames with a reading
};

// Stereo audio of one rendered reverse swell, one sample per take sample.
struct RevAudio
{
    std::vector<float> left, right;
};

struct Tail
{
    std::int32_t start = 0;
    float gain = 1.0f;
    std::shared_ptr<const RevAudio> audio;
};

struct Planner
{
    // curve: MIDI per 10-ms frame, NaN unvoiced; only each note's first and last frame are read.
    // hostLevel and voiceRms (linear RMS per 10-ms frame) may be null.
    Planner (const std::vector<double>& curve, const std::vector<tune::Note>& notes, double sampleRate,
             const Settings& settings, const HostLevel* hostLevel, const std::vector<float>* voiceRms);

    // Makes the block list safe to render: user glitches only, fields in range, positions inside
    // the take (when takeLength > 0), ids filled, sorted by start.
    void finish (double tempo, std::int32_t takeLength);

    std::vector<Block> blocks;
    std::vector<Tail> tails;
    double sampleRate = 48000.0;
    std::vector<float> beatLevel; // 0..1 per level frame, -1 no reading
    double beatRate = 50.0;
    float beatCoverage = 0.0f;
    std::int32_t stops = 0;
    std::int32_t rises = 0;
    std::int32_t editGeneration = 0;
    bool edited = false;
};

// The stored manual blocks in their order, then every planned block that does not overlap a
// manual block of its type, with fresh ids.
std::vector<Block> mergeManualEvents (const std::vector<Block>& stored, const Planner& planner);

struct Plan
{
    explicit Plan (Planner&& planner);
    Plan() = default;

    // The ECHO, LUSH, FILTER, OCTAVE and ROOM blocks at the middle of an audio block that starts at
    // take sample `position` and holds `blockLength` samples. Audio thread: no allocation, no lock.
    State stateAt (std::int32_t position, std::int32_t blockLength) const noexcept;

    std::vector<Block> blocks;
    std::vector<Tail> tails;
    double sampleRate = 48000.0;
    std::vector<float> beatLevel;
    double beatRate = 50.0;
    float beatCoverage = 0.0f;
    std::int32_t stops = 0;
    std::int32_t rises = 0;
    std::int32_t editGeneration = 0;
    bool edited = false;
};

// Render-time curves, one float per frame of `framePeriod` seconds, in semitones; empty when no
// block of that kind is present. Take worker.
// The formant curve of the octave-up (up) or octave-down harmony layer, from its OCTAVE blocks.
std::vector<float> harmonyFormantCurve (const Plan& plan, bool up, int frames, double sampleRate, double framePeriod);
// The lead's pitch-shift and formant curves from the PITCH blocks (both cleared first).
void leadCurves (const Plan& plan, int frames, double sampleRate, double framePeriod, std::vector<float>& shift,
                 std::vector<float>& formant);
// Hash of the blocks the render bakes into audio (PITCH, OCTAVE formants): an edit that changes
// it needs a full render, any other edit is applied live. A null plan gives the empty hash.
std::uint64_t eventsSignature (const Plan* plan) noexcept;
constexpr std::uint64_t kEmptySignature = 0x14650fb0739d0383ull;

// Which lead sample a GLITCH block plays at take sample `a`, and with which gain. False (outputs
// untouched) when the block does not touch that sample. Pure; audio thread, per sample.
// takeStart: host position of take sample 0 (samples).
bool glitchSource (const Block& block, std::int32_t a, double takeStart, double samplesPerBeat, double sampleRate,
                   std::int32_t& source, float& gain) noexcept;

// The reverse swell of one REVERSE block, rendered from the lead; empty when the block yields
// none. Depends only on its arguments. Take worker.
// referenceLevel: linear active level of the lead, 0 when unknown.
std::shared_ptr<const RevAudio> renderRevAudio (const Block& block, const std::vector<float>& lead, double sampleRate,
                                                double tempo, double takeStartSeconds, float referenceLevel);
// Take sample where sample 0 of a block's swell plays: the block's start (0 when negative), or
// later when the pre-roll before its end is longer than the longest one rendered.
std::int32_t swellStart (const Block& block, double sampleRate) noexcept;
} // namespace trobe::fx
