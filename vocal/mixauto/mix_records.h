#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

// MIX AUTO's records: what each instance learned about its voice, what it heard of the beat,
// the voices the finish step gathers and the plans built from them, and the lists of changes
// a run keeps. Plain data and pure functions: any thread.
namespace trobe::mixmap
{
// The 11 analysis bands: centres 100 .. 10000 Hz. `bandHz` clamps the index to 0..10.
constexpr int numBands = 11;
float bandHz (int band) noexcept;
constexpr double bandQ = 2.15; // each band's band-pass, as the portrait meter measures it

// One flag per 100 ms of host time from position 0 (1 = the voice sings).
using ActivityMask = std::vector<std::uint8_t>;

// Share of A's active frames during which B is active too (B's missing frames are off); 0 when
// A has none.
float overlap (const ActivityMask& a, const ActivityMask& b) noexcept;

// Where the take's pitch track holds a note, on a grid of `count` steps of `step` samples of host
// time from position 0: 1 where a voiced frame (f0 > 0, Hz per 10 ms of the take from its first
// sample) falls in the step. `start`: host sample of the take's first sample.
std::vector<std::uint8_t> noteSteps (const std::vector<float>& f0, std::int64_t start, double sampleRate,
                                     std::int64_t step, size_t count);

// The activity mask of a take of n mono samples starting at `start` samples on the host
// timeline: mean square per 100-ms frame, on where it is sung (`isSung`) against the take's loud
// frames (those over the floor) and its floor (sungFloor of its background, 0 when unknown); a
// frame that holds a note of the take's pitch track (`f0`, Hz per 10 ms; none when empty) is sung
// over the floor or not.
ActivityMask activityMask (const float* samples, std::int64_t n, std::int64_t start, double sampleRate,
                           double floor = 0.0, const std::vector<float>& f0 = {});

// A take on a grid of 10 ms steps of host time from position 0: the mean square of each step
// and the ducking depth (0..1) that a follower of the take's peaks reaches in it.
struct TakeSteps
{
    std::vector<float> power, depth;
    double floor = 0.0;              // sungFloor of the take's background
    std::vector<std::uint8_t> notes; // noteSteps of the take's pitch track; empty: none known
    bool inNote (size_t k) const noexcept { return k < notes.size() && notes[k] != 0; }
    bool empty() const noexcept { return power.empty(); }
};

// The beat's tone as one instance heard it: 11 band levels (dB) and the audio blocks heard.
struct ProdTone
{
    bool valid = false;
    int frames = 0;
    std::array<float, numBands> bandsDb{};
};

// What the mix-learning pass measured of a voice. `values` keeps the fields in their record
// order: 0..10 band levels (dB), then the scalars at the indices below.
struct Portrait
{
    enum : int
    {
        sideShareAt = 11,   // side / (side + mid) energy, 0 for a centred mono voice
        spreadAt = 12,      // phrase-level spread, 90th - 10th percentile (dB); < 0 not measured
        pitchAt = 13,       // typical sung pitch (Hz), 0 = none
        meanLevelAt = 14,   // dB
        phraseCountAt = 15, // integer
        sibilanceAt = 16,   // four balances (dB): mid, side, mid fluctuation, side fluctuation
    };

    bool valid = false;
    std::array<float, 20> values{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, -100, 0, -100, -100, -100, -100};
    // The take holds one pitch at a time (its partials are those of the pitch); false for a
    // stack of singers. Measured by the listening pass; not saved: a portrait read back holds one.
    bool onePitch = true;

    float band (int i) const noexcept { return values[(size_t)i]; }
    float sideShare() const noexcept { return values[sideShareAt]; }
    float voicePitch() const noexcept { return values[pitchAt]; }

    // Mean of bands first..last (dB).
    float bandMean (int first, int last) const noexcept;
    // Mean of bands 7..9 minus mean of bands 2..4.
    float tilt() const noexcept;
    // 0..1: how alike the two spectra (bands 2..9) and stereo shares are.
    float similarity (const Portrait& other) const noexcept;
    // The band of first..last where both voices are strong and alike, tilted up 3 dB per octave
    // above 1 kHz; the first of the highest scores (first when first > last).
    int brightestBand (const Portrait& other, int first, int last) const noexcept;
    // How much the beat outweighs this voice in 1..4 kHz (dB), and the band where most.
    float midDeviation (const ProdTone& tone, int& worstBand) const noexcept;
};

// "mix_portrait": 20 numbers joined by "," (side share, spread, pitch, mean level, phrase
// count, the 11 bands, the four balances). Reading takes 16 or 20 numbers; anything else, or a
// value that is not a finite number, gives the default (invalid) portrait.
Portrait parsePortrait (const juce::String& text);
juce::String writePortrait (const Portrait& portrait); // empty for an invalid portrait

// "mix_prod": the block count then the 11 band levels. Anything else gives an invalid tone.
ProdTone parseProdTone (const juce::String& text);
juce::String writeProdTone (const ProdTone& tone); // empty for an invalid tone

// One registered instance as the finish step sees it.
struct Voice
{
    int role = 0; // 0 Lead, 1 Backs, 2 Ad-libs, 3 Nappe, 4 Choir
    Portrait portrait;
    ActivityMask mask;
    juce::String name;
    ProdTone beatTone;
    float targetOffset = 0.0f;          // role target level + 17.5 dB
    float pan = 0.0f;                   // voice_pan
    std::array<float, 5> colourGains{}; // mix_col_lo, _mid, _pres, _air, _low (dB)
    float colourLowHz = 0.0f;           // mix_col_low_hz
    bool lowOn = false;
    float lowLevel = 0.0f; // low_level
    float warmth = 0.0f;   // eq_warmth
    TakeSteps steps;         // of the current take; empty without one
    float linkAmount = 0.0f; // link_amt: how deep the voice ducks under the Lead, 0..1
    float wetShare = -1.0f;     // PassLevel::wetShare: the sends' share of its output, < 0 unknown
    float panShare = -1.0f;     // PassLevel::panShare: the share of its output a pan narrows, < 0 unknown
    float wetShareHard = -1.0f; // PassLevel::wetShareHard: the sends' share panned hard, < 0 unknown
};

// Target offset of a role (Lead 0, Backs -6.1, Ad-libs -4.3, Nappe -7.2, Choir -6.1 dB).
float roleTargetOffset (int role) noexcept;
// Priority for partner choice: Lead 4, Ad-libs 3, Backs 2, Choir 1, Nappe 0.
int rolePriority (int role) noexcept;

// A partner a voice dips and ducks under.
struct PlanLink
{
    int voice = -1;            // index in the voice list
    float dipHz = 0.0f;        // Hz
    float dipDb = 0.0f;        // dB
    float duckDb = 0.0f;       // dB
    float overlapShare = 0.0f; // 0..1
    float similarity = 0.0f;   // 0..1
};

// One instance's mix plan (levels and frequencies in dB and Hz).
struct Plan
{
    float levelChange = 0.0f; // of sortie, with chainLoss made up on top
    float crowdFigure = 0.0f;
    float leadOverlap = -1.0f; // < 0 not measured
    float gapLift = 0.0f;
    float crowdCut = 0.0f;
    float leadCoverage = 0.0f;
    float roomHz = 0.0f; // 0 = none
    float beatMidExcess = -99.0f;
    float midLift = 0.0f;
    float beatBusyHz = 0.0f;
    std::vector<PlanLink> partners; // at most 2
    float ensembleLevel = -99.0f;
    float ensembleCut = 0.0f;
    float brightnessExcess = 0.0f;
    float presenceChange = 0.0f;
    float leadSpaceTime = -1.0f;
    float leadSpacePre = -1.0f;
    float leadReverbTime = -1.0f;
    float panTarget = -99.0f; // <= -9 none
    std::array<float, 5> colourGains{};
    bool colourValid = false;
    float lowHz = 0.0f; // 0 = the default low band
    float colourError = -1.0f;
    float colourResidual = -1.0f;
    float lowResidual = 0.0f;
    float lowLayerCeiling = -99.0f; // <= -90 none
    float warmthCeiling = 99.0f;    // >= 90 none
    float beatDipHz = 0.0f;         // 0 = keep the current one
    float beatDipDb = 0.0f;
    float bodyDeviation = 0.0f;
    float chainLoss = 0.0f; // dB the live chain's ducking and the colour take; the output makes it up
    float panLoss = 0.0f;   // dB the pan to panTarget takes from the voice's width; made up where the pan is set
    float crowdLoss = 0.0f; // dB the crowd trim of the shared reverb's sends takes; made up where fx_live is set
};

// Whether a step of a take is sung, judged against the take's own level: within 30 dB of its
// loud steps (`loud`) and above digital silence, so a take recorded 40 dB down is heard as well as
// a normal one; and louder than `floor`, where the take's own hiss is known (sungFloor), so a step
// of hiss is never heard as singing. A step inside a note of the take's pitch track (`inNote`)
// needs no floor: a note's soft end under the hiss's margin is heard as part of the note, and a
// sparse part is set on all of its notes, not on their loud halves. Powers are mean squares.
// Every measure MIX AUTO takes of when a voice sings asks this.
inline bool isSung (double power, double loud, double floor, bool inNote = false) noexcept
{
    return power > 1.0e-12 && power >= 0.001 * loud && (inNote || power > floor);
}

// isSung against the loudest step so far. Any thread; one per pass over a take.
struct SungGate
{
    bool sung (double power, bool inNote = false) noexcept
    {
        loudest = power > loudest ? power : loudest;
        return isSung (power, loudest, floor, inNote);
    }
    double loudest = 0.0;
    double floor = 0.0;
};

// The power a step must pass to be sung over a take whose room background is `backgroundDb`
// (TakeTuner::backgroundDb): 6 dB over it, so the hiss's own swings stay under; 0 when none is known.
inline double sungFloor (float backgroundDb) noexcept
{
    return backgroundDb > -99.0f ? std::pow (10.0, ((double)backgroundDb + 6.0) / 10.0) : 0.0;
}

// Where the listening pass left the voice's level when a limit kept it from its target: the
// output's range (-18..+6 dB) or the peak ceiling. Levels in dB.
struct PassLevel
{
    enum Limit
    {
        none = 0,
        floor = 1,   // the output at -18 dB and the voice still too loud
        ceiling = 2, // the output at +6 dB and the voice still too quiet
        peak = 3,    // raising it further would push its peaks over the ceiling
    };
    static constexpr int maxRounds = 4; // measures of a level correction, offline or live
    int limit = none;
    float targetDb = 0.0f; // the level the pass aimed at
    float reachDb = 0.0f;  // the level the voice reaches alone with the pass's output
    // The share (0..1) of the output's power the shared reverb's sends give, which the live chain
    // trims while other voices sing; < 0 not measured.
    float wetShare = -1.0f;
    // The share (0..1) of the output's power, at the voice's pan, that a pan narrows (the side of
    // what the pan acts on: the space and choir buses after it keep their width); < 0 not measured.
    float panShare = -1.0f;
    float panAt = 0.0f; // the voice_pan the shares were measured at
    // The sends' share of the output panned hard to its side, where what the pan narrows is gone
    // and what it leaves wide (the space bus after it) weighs more; < 0 not measured.
    float wetShareHard = -1.0f;
};

// One parameter move of a run, in recording order.
struct MixChange
{
    juce::String id;
    float before = 0.0f, after = 0.0f;
};

// Every parameter MIX AUTO moved since the last put back, with the value it had before the
// first move. Message thread.
struct MixLedger
{
    struct Entry
    {
        float before = 0.0f, after = 0.0f;
    };

    // The first note of an id keeps both values; later ones change only `after`.
    void note (const juce::String& id, float before, float after);
    const Entry* find (const juce::String& id) const;
    void clear() { entries.clear(); }
    bool empty() const { return entries.empty(); }

    std::map<juce::String, Entry> entries; // ordered by id
};

// True when the text's bytes are well-formed UTF-8. A binary state blob can carry any bytes in
// a property, and JUCE's text functions read past the end of a malformed sequence.
bool isWellFormed (const juce::String& text);

// Rounding to a multiple of 0.1 or 0.5, halves away from zero.
float roundTo (float value, float step) noexcept;
} // namespace trobe::mixmap
