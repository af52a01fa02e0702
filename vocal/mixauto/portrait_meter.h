#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/mixauto/mix_records.h"

#include <array>
#include <vector>

// The mix-learning pass's analysis of a rendered voice: 11-band spectrum, level, stereo share,
// phrase levels and the sibilance balances of mid and side, over the 10-ms blocks in which the
// dry take is active. One meter per pass, on the pass's worker thread.
namespace trobe::mixmap
{
struct PortraitMeter
{
    // floor: the take's sungFloor, 0 when its hiss is unknown.
    void prepare (double sampleRate, double floor = 0.0);
    // Rendered left and right, and the dry take the activity is judged on.
    void process (const float* left, const float* right, const float* dry, int n) noexcept;
    Portrait portrait (float voicePitch) const;

    // Spread (dB) of phrase levels: 90th minus 10th percentile after dropping those more than
    // 20 dB under the median; -1 with fewer than 6. Also the live pass's rule.
    static float phraseSpread (std::vector<float> levels);

    double rate = 44100.0;
    int blockLength = 441;
    double activeBlocks = 0.0;
    std::vector<float> phraseLevels; // dB, one per 100 active blocks

private:
    struct Path // mid or side
    {
        std::array<Biquad, 2> sibHigh, sibLow; // 4 kHz high-pass, 14 kHz low-pass (4th order)
        Biquad bodyHigh, bodyLow;              // 300 Hz .. 1 kHz (2nd order)
        std::array<Biquad, 2> envelope;        // 300 Hz low-pass of the squared sibilance
        std::array<Biquad, 2> flucHigh, flucLow; // 20 Hz .. 150 Hz at a tenth of the rate
        double sib = 0.0, body = 0.0, env = 0.0, fluc = 0.0;      // block sums
        double sibT = 0.0, bodyT = 0.0, envT = 0.0, flucT = 0.0;  // long-term sums
        float lastEnv = 0.0f;
    };
    void closeBlock() noexcept;
    void runPath (Path& p, float x, bool decimate) noexcept;

    std::array<Biquad, numBands> bands;
    std::array<double, numBands> bandBlock {}, bandTotal {};
    double midBlock = 0.0, sideBlock = 0.0, dryBlock = 0.0, midTotal = 0.0, sideTotal = 0.0;
    SungGate gate;
    double levelSum = 0.0, phraseSum = 0.0;
    int phraseBlocks = 0, counter = 0, decimation = 0;
    std::array<Path, 2> paths;
};

// The pitch a take is sung at. The take's tracked pitch can sit on a common subharmonic of a
// stack of singers, under every one of them: in each sung voiced frame the partials of the tracked
// pitch that the take holds are found, the lowest of them is the lowest voice, and a frame where a
// held partial is no multiple of it holds more than one pitch. `hz`: the median lowest voice, 0
// when no frame was heard; `onePitch`: most frames hold one pitch.
struct SungPitch
{
    float hz = 0.0f;
    bool onePitch = true;
};
// samples: the mono take; f0: its tracked pitch, Hz per 10-ms frame (0 unvoiced); floor: its
// sungFloor. Worker threads.
SungPitch sungPitch (const std::vector<float>& samples, double sampleRate, const std::vector<float>& f0, double floor);

// Passages amount (lvl_ride, 0..0.85) of a role from the spread of its phrase levels (dB);
// a negative spread gives the role's default.
float passagesAmount (int role, float spread) noexcept;
} // namespace trobe::mixmap
