#pragma once

namespace trobe
{
// Output safety net: 4:1 above -13 dB mean level with a 4 dB soft knee, on the mean square of
// the stereo sum (100 ms), evaluated every 16 samples; the gain falls in 30 ms, rises in 300 ms.
// prepare(): preparing thread. process*(): audio thread.
struct SafetyCompressor
{
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Returns the gain applied to this sample pair.
    float process (float& left, float& right) noexcept;

    // Reduction in positive dB for a mean level x (dB) relative to nothing: the static curve.
    static float reductionDb (float meanDb) noexcept;

    float meanSquare = 0.0f, target = 1.0f, gain = 1.0f;

private:
    float msCoeff = 0.0f, fallCoeff = 0.0f, riseCoeff = 0.0f;
    int counter = 0;
};
} // namespace trobe
