#pragma once

#include "vocal/engine/clean_fix.h"
#include "vocal/take/take_edits.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace trobe
{
// The cleaning parameters as the render reads them; a missing parameter reads 0 ("clean_mix"
// reads 1) and a missing "bg_level" skips the noise floor.
struct CleanSettings
{
    float cleanOn = 0.0f;         // clean_on
    float clicks = 0.0f;          // clicks, dB (below -0.5 repairs crackles)
    float ckMute = 0.0f;          // ck_mute
    float breaths = 0.0f;         // breaths, dB
    float brMute = 0.0f;          // br_mute
    std::optional<float> bgLevel; // bg_level, dB
    float bgMute = 0.0f;          // bg_mute
    float cleanMix = 1.0f;        // clean_mix
};

// What the first stage of a render reads: the take's layers and analysis, the user's edits
// (copies taken under the edit lock) and the parameters.
struct CleanInput
{
    const std::vector<float>* samples = nullptr; // the take
    const std::vector<float>* voice = nullptr;   // separated layers; empty or null without cleaning
    const std::vector<float>* breath = nullptr;
    const clean::BreathMask* breaths = nullptr;
    const std::vector<clean::Fix>* fixes = nullptr;
    const std::vector<float>* f0 = nullptr; // Hz per 10 ms
    std::int64_t takeStart = 0;             // host sample of take sample 0
    double sampleRate = 44100.0;
    bool cleaning = false;                               // the tuner's cleaning flag
    const std::vector<std::uint8_t>* keepMask = nullptr; // one byte per take sample, null when no keep
    std::vector<TakeEdits::Mod> mods;
    std::vector<TakeEdits::ZoneInfo> zones;
    CleanSettings settings;
};

// TakeTuner::backgroundDb when the take has no stretch of room alone to measure, and when
// those stretches are digital silence (a take with nothing under its singing).
constexpr float backgroundNone = -100.0f, backgroundSilent = -200.0f;

struct CleanResult
{
    std::vector<float> work;           // the cleaned take every later layer is made from
    std::vector<float> removedBreath;  // what the breath lowering took away (n samples, or empty)
    std::vector<float> removedCrackle; // the crackle repairs at full amount (empty without fixes)
    std::vector<float> noise;          // what the noise-floor reduction takes away
    bool hasNoise = false;
    float backgroundDb = backgroundNone; // mean power (dB) of the take where only the room is left
    float breathSeconds = 0.0f;
    int clicksRepaired = 0;
};

// One byte per take sample, 1 inside a keep (host spans, both ends included); empty when no
// keep touches the take.
std::vector<std::uint8_t> keepMaskOf (const std::vector<TakeEdits::Span>& keeps, std::int64_t takeStart, int n);

// The render's cleaning stage. Take worker thread; checks the abort slot between its passes
// and throws tune::Cancelled.
CleanResult runCleaningStage (const CleanInput& in);
// A cleaning result as renders share it: the removed sounds go to every render that uses it.
struct SharedClean
{
    std::vector<float> work;
    std::shared_ptr<const std::vector<float>> removedBreath, removedCrackle, noise; // null when empty
    bool hasNoise = false;
    float backgroundDb = backgroundNone;
    int clicksRepaired = 0;
};

// The last cleaning result, reused while its inputs stay the same: a render that changes only
// pitch, notes or effects (a note drag) then skips the cleaning, its slowest stage by far. Take
// worker only (under the render lock).
class CleanCache
{
public:
    // The result for `in` on the take `owner` whose keeps are `keeps` (the mask in `in` comes
    // from them): the kept one when every input matches, else a new run (it may throw
    // tune::Cancelled, and then nothing is kept).
    std::shared_ptr<const SharedClean> get (const CleanInput& in, const std::shared_ptr<const void>& owner,
                                            const std::vector<TakeEdits::Span>& keeps);
    void clear();
    int runs() const noexcept { return runCount; }

private:
    bool matches (const CleanInput& in, const std::shared_ptr<const void>& owner,
                  const std::vector<TakeEdits::Span>& keeps) const;

    std::weak_ptr<const void> owner;
    bool cleaning = false;
    std::int64_t takeStart = 0;
    double sampleRate = 0.0;
    std::vector<TakeEdits::Span> keeps;
    std::vector<TakeEdits::Mod> mods;
    std::vector<TakeEdits::ZoneInfo> zones;
    CleanSettings settings;
    std::shared_ptr<const SharedClean> kept;
    int runCount = 0;
};
} // namespace trobe
