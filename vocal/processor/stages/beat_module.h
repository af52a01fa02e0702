#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/link.h"
#include "vocal/dsp/filters/beat_filter.h"
#include "vocal/dsp/dynamics/loudness_meter.h"

namespace trobe
{
// What the beat module reads in one block: parameter plain values and the processor's context.
struct BeatModuleInput
{
    // prod_* parameters
    float on = 0.0f, mix = 1.0f, highPass = 20.0f, lowPass = 20000.0f, voice = 0.0f, dip = 0.5f, resonance = 1.0f;
    float midHz = 400.0f, midDb = 0.0f, tremDb = 0.0f, tremRate = 1.0f, tremLink = 0.0f;
    // the vocal tremolo's rhythm, used when the beat tremolo is linked to it
    float vocalTremRate = 5.0f, vocalTremHz = 18.0f, vocalTremShape = 0.7f, vocalTremStereo = 0.28f;

    double sampleRate = 44100.0;
    bool offline = false;
    bool nonRealtime = false;
    std::int64_t ownId = 0;
    int keySlot = -1;          // key-source link slot, -1 none
    int sidechainState = 0;    // 0 none, 1 own sidechain audio, 2 key-source slot resolved
    bool hasKeyReference = false;
    bool playing = false;
    std::int64_t position = 0; // host samples at the block start
    double tempo = 120.0;      // BPM
    float placementGainDb = 0.0f; // for the diagnostics line
    std::int64_t linkMs = -1;  // the block's link clock (link::nowMs), -1: read it here
};

// The beat module: how the beat should be filtered around the voice, sent every block to the
// prod slot of the key source, and the same corners optionally applied to the vocal.
// prepare(): message thread. process(): audio thread (no allocation, no lock).
struct BeatModule
{
    enum Status
    {
        noLink = 0,       // no beat link
        sidechainOnly = 1,// beat heard on the sidechain, no key plug-in link
        delivered = 2,    // settings written
        leased = 3,       // another Tavine instance drives this beat
    };

    // Beats (quarter notes) per tremolo cycle, by rhythm index.
    static constexpr std::array<float, 6> prodPeriods { 1.0f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f };
    static constexpr std::array<float, 8> vocalPeriods { 1.0f,        0.5f,   1.0f / 3.0f, 0.25f,
                                                         1.0f / 6.0f, 0.125f, 1.0f / 12.0f, 0.0625f };

    // Corners in Hz moved geometrically from the open beat (20 Hz, 20 kHz) by mix 0..1.
    static float effectiveHighPass (float highPass, float mix) noexcept;
    static float effectiveLowPass (float lowPass, float mix) noexcept;
    static float tremPeriodBeats (const BeatModuleInput& in) noexcept;
    // The record sent for this block, with the vocal's activity 0..1.
    static link::ProdControl makeControl (const BeatModuleInput& in, float activity) noexcept;

    void prepare (double sampleRate) noexcept;

    // Measures the block, sends the settings and, when wanted, filters the vocal in place with
    // `vocalFilter` (null: measure and send only). right may be null (mono).
    void process (float* left, float* right, int n, const BeatModuleInput& in, BeatFilter* vocalFilter) noexcept;

    float activity = 0.0f;      // 0..1
    float heldDb = -100.0f;     // falls 3 dB per second
    std::int64_t offSamples = 0;
    double activeSum = 0.0, diagSamples = 0.0;
    link::ProdControl lastControl;
    int lastWrites = 0;         // writes attempted in the last block (0 when nothing was sent)

    // For the panel, any thread.
    std::atomic<int> status { noLink };
    std::atomic<float> highPassHz { 20.0f }, lowPassHz { 20000.0f };
};

// Beat loudness of one 512-sample index of the host timeline, as the sidechain ring keeps it.
struct IndexedLoudness
{
    std::int64_t index = -1;
    float power = 0.0f;
};

// What sit-on-the-beat reads in one block.
struct SitOnBeatInput
{
    double sampleRate = 44100.0;
    bool playing = false;
    std::int64_t position = 0;
    int sourceMode = 0;         // 0 none, 1 sidechain input, 2 key plug-in
    bool offline = false;
    float placeOn = 1.0f, bypass = 0.0f, solo = 0.0f;
    int role = 0;
    float sortieDb = 0.0f, flLink = 0.0f, flFaderDb = 0.0f;
    float targetDb = -2.5f;     // the role's wanted vocal-to-beat ratio
    int keySlot = -1;
    // Output gain ramp applied to this block: gain at sample i = (start + (i + 1) * increment) * scale.
    float rampStart = 1.0f, rampIncrement = 0.0f, rampScale = 1.0f;
    const IndexedLoudness* sidechainRing = nullptr; // 64 entries, index k at k & 63
    double nowMs = 0.0;         // audio time of the blocks (ms): the glide holds 1.5 s after a reading
    std::int64_t linkMs = -1;   // the block's link clock (link::nowMs), -1: read it here
};

// Sit-on-the-beat: measures along the song how loud the voice is against the beat, keeps it in a
// place map saved with the project, and moves a placement gain (at most +-9 dB) so that the voice
// sits at its role's level. allocate/mapText/parseMap: message thread. process: audio thread.
struct SitOnBeat
{
    static constexpr int numCells = 65536;
    static constexpr int cellSamples = 4096;
    static constexpr float maxGainDb = 9.0f;

    struct Result
    {
        bool publishLead = false; // this Lead instance's level for the other roles
        float leadLevelDb = 0.0f;
        bool debugDue = false;    // time for the once-a-second debug line
    };

    // The three map arrays (vocal power sum, beat power sum, count), zeroed. Normal instances only.
    void allocate();
    bool hasMap() const noexcept { return ! vocal.empty(); }
    void prepare (double sampleRate) noexcept;

    Result process (const float* left, const float* right, int n, const SitOnBeatInput& in) noexcept;
    // Its steps: the glide home when off, the voice's and the beat's readings, the placement.
    void publish (int state) noexcept;
    void glideHome (int n, double fs) noexcept;
    bool silentBlock (const float* left, const float* right, int n) const noexcept;
    void measure (const float* left, const float* right, int n, const SitOnBeatInput& in, double fs,
                  bool measuring) noexcept;
    // The beat's power of a 512-sample index; false when there is none to set against the voice
    // (the voice's reading `voice` reads 0 where the sidechain ring lost the index).
    bool readBeat (std::int64_t index, const SitOnBeatInput& in, std::int64_t linkNow, float& voice,
                   float& beatPower) const noexcept;
    void addReading (std::int64_t index, float voicePower, float beatPower, double nowMs) noexcept;
    void place (float ratio, int n, double fs, const SitOnBeatInput& in, Result& res) noexcept;

    // "PM1;<rate>;<base64 of (cell, vocal, beat, count) float records>", empty when nothing to save.
    juce::String mapText (double sampleRate) const;
    // Any text replaces the map at the next block (a malformed one empties it).
    void parseMap (const juce::String& text);
    // Takes a pending map over when the lock is free (audio thread, start of process).
    void applyPendingMap (double sampleRate) noexcept;

    std::vector<float> vocal, beat, count;
    double totalVocal = 0.0, totalBeat = 0.0, totalCount = 0.0;
    std::int64_t lastCell = -1;
    float vocalHold = 0.0f;            // power
    double lastAcceptedMs = -1.0e12;
    double accepted = 0.0;
    float gainDb = 0.0f;
    float lastWantedDb = 0.0f;
    LoudnessMeter meter;               // the voice, per 512-sample index

    std::vector<float> pendingList;
    double pendingRate = 0.0;
    bool pending = false;
    std::atomic<int> pendingLock { 0 };

    // The once-a-second debug line (KAVRO_PLACE_DEBUG), printed off the audio thread.
    struct DebugLine
    {
        std::atomic<double> seconds { 0.0 }, accepted { 0.0 }, total { 0.0 };
        std::atomic<float> gainDb { 0.0f }, ratioDb { 0.0f }, wantedDb { 0.0f };
        std::atomic<std::uint32_t> serial { 0 };
    } debug;

    // For the panel and the state save, any thread.
    std::atomic<float> publishedGainDb { 0.0f };
    std::atomic<float> ratioDb { 0.0f };
    std::atomic<int> placeState { 0 }; // 0 off, 1/2 source mode while measuring, 2 placing
};
} // namespace trobe
