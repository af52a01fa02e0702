#pragma once

#include <array>
#include <atomic>

namespace trobe
{
// Subtracts from every band the power mean of bands 7, 8 and 9 (about 800 Hz to 1 kHz).
void normaliseBandsDb (float* bandsDb) noexcept;

// Learns the voice's long-term balance in 21 third-octave bands (160 Hz..16 kHz) while someone
// sings, solves for the corrections that move it towards a target balance, adds the tone moves
// and applies the result with 21 band filters in series; on top, fast mud and tame cuts follow
// bands that currently stick out of their learned balance.
// prepare(): message thread (reads the environment, builds a 21 x 21 matrix).
// setAmounts()/process(): the owner's processing thread, never allocates.
// The published* values and progress() may be read from any thread.
struct EqLearner
{
    static constexpr int kBands = 21;
    static constexpr int kCurvePoints = 24;
    static constexpr int kStep = 32; // samples per learn step

    // Trapezoidal state-variable band filter; k * bp has unity gain at the centre.
    struct BandFilter
    {
        float a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, k = 0.5f, ic1 = 0.0f, ic2 = 0.0f;

        void design (double sampleRate, double centreHz) noexcept;

        float bandPass (float u) noexcept
        {
            const float t = u - ic2;
            const float bp = a1 * ic1 + a2 * t;
            const float lp = ic2 + a2 * ic1 + a3 * t;
            ic1 = 2.0f * bp - ic1;
            ic2 = 2.0f * lp - ic2;
            return bp;
        }
    };

    // The banks run all bands side by side: one lane per band, padded to a multiple of the
    // vector width with inert lanes (a1 = 1, the rest 0: they output 0 for ever).
    static constexpr int kLanes = 24;
    struct BankLanes
    {
        alignas (16) std::array<float, kLanes> a1, a2, a3, k, ic1, ic2;
        void design (double sampleRate, const std::array<float, kBands>& centres) noexcept;
        void clear() noexcept;
    };

    EqLearner();

    static void initBands (BankLanes& bank) noexcept;

    // useBuiltInReference: the harmony-layer cores learn towards the built-in alternative curve.
    void prepare (double sampleRate, bool useBuiltInReference);

    // The analysis of the bands up to 2 kHz runs at a quarter of the rate and of those up to
    // 5.1 kHz at half of it (from 40 kHz up; the narrow bands measure the same power there for a
    // third of the work). false: every band at the full rate. Read by prepare().
    bool decimatedAnalysis = true;

    // Amounts: match and tame 0..1, tone moves in dB, mud 0..1, keep-warm 0..1.
    void setAmounts (float match, float tame, float warmth, float presence, float air, float mud,
                     float keepWarmAmount) noexcept;

    void process (float* x, int n) noexcept;
    void learnStep() noexcept;

    // Back to flat and unlearned with silent filters, as after prepare; no allocation.
    void reset() noexcept;

    // Learned band levels in dB, normalised to bands 7..9.
    void bandLevelsDb (float* out) const noexcept;

    float progress() const noexcept { return publishedProgress.load (std::memory_order_relaxed); }
    // 0 for a band outside 0..20.
    float publishedCorrection (int band) const noexcept
    {
        return band >= 0 && band < kBands ? publishedCorrectionDb[(size_t)band].load (std::memory_order_relaxed) : 0.0f;
    }
    float publishedHeldCut (int band) const noexcept
    {
        return band >= 0 && band < kBands ? publishedHeldCutDb[(size_t)band].load (std::memory_order_relaxed) : 0.0f;
    }
    // Short-term mean-square level of a band (the live picture of the EQ view); 0 outside 0..20.
    float publishedPower (int band) const noexcept
    {
        return band >= 0 && band < kBands ? publishedShortPower[(size_t)band].load (std::memory_order_relaxed) : 0.0f;
    }

    // Curves in dB at the ISO points 80 Hz..16 kHz.
    static const std::array<float, kCurvePoints>& defaultCoreCurve() noexcept;
    static const std::array<float, kCurvePoints>& defaultReferenceCurve() noexcept;
    static const std::array<float, kCurvePoints>& builtInReferenceCurve() noexcept;
    static const std::array<float, kCurvePoints>& isoPointsHz() noexcept;

    // |H_j(f)|^2 of one analysis band filter, unity at the centre.
    static double bandPowerResponse (double freqHz, double centreHz) noexcept;

    BankLanes bankA, bankB; // analysis: two band filters in series per band
    BankLanes bankC;        // correction: 21 filters in series
    std::array<float, kBands> centreHz{};
    std::array<float, kBands> targetDb{};
    alignas (16) std::array<float, kLanes> bandEnergy{};
    std::array<float, kBands> learnedPower{};
    std::array<float, kBands> fastPower{};
    std::array<float, kBands> correctionDb{};
    std::array<float, kBands> dynamicCutDb{};
    alignas (16) std::array<float, kLanes> gain{};
    alignas (16) std::array<float, kLanes> gainStep{};
    std::array<float, kBands> heldCutDb{};
    std::array<std::array<float, kBands>, kBands> influence{}; // influence[j][m]: band m's 1 dB in band j

    float matchAmount = 0.6f, tameAmount = 0.5f;
    float warmthDb = 0.0f, presenceDb = 0.0f, airDb = 0.0f;
    float mudAmount = 0.0f;

    std::array<float, kBands> lowPower{}; // bands 0..9 only
    float lowRiseCoeff = 0.0f, lowFallCoeff = 0.0f, mudAttackCoeff = 0.0f, mudReleaseCoeff = 0.0f;

    float keepWarm = 0.0f;
    float keepWarmLowDb = 2.5f, keepWarmHighDb = 4.0f;
    float deviationDb = 0.0f;
    float effectiveKeepWarm = 0.0f;
    bool keepWarmByDeviation = true;

    float fullPower = 0.0f;
    float peakDb = -100.0f;
    float learnedSeconds = 0.0f;

    int sampleCounter = 0; // 0..31
    int stepCounter = 0;   // 0..15
    int debugPeriod = 0;
    int debugCounter = 0;
    float elapsedSeconds = 0.0f;

    float fastRiseCoeff = 0.0f, fastFallCoeff = 0.0f, tameAttackCoeff = 0.0f, tameReleaseCoeff = 0.0f;
    float powerCoeff = 0.0f; // per sample
    float holdCoeff = 0.0f;
    float stepSeconds = 0.0f;

    std::array<float, kCurvePoints> coreCurve{};
    std::array<float, kCurvePoints> referenceCurve{};

    std::array<std::atomic<float>, kBands> publishedCorrectionDb{};
    std::array<std::atomic<float>, kBands> publishedHeldCutDb{};
    std::array<std::atomic<float>, kBands> publishedShortPower{};
    std::atomic<float> publishedProgress{0.0f};

private:
    static constexpr int kChunk = 256; // samples analysed before the correction pass catches up

    // Lanes 0..11 (up to 2 kHz) and 12..15 (up to 5.1 kHz) analysed at a quarter and a half of
    // the rate, the rest at the full rate, when `decimating`.
    static constexpr int kQuarterLanes = 12, kHalfLanes = 4;
    // Half-band low-pass and decimate by two: its last 15 inputs, written twice so a read never wraps.
    struct HalfBand
    {
        alignas (16) std::array<float, 32> ring{};
        int pos = 0;
        void push (float v) noexcept
        {
            ring[(size_t)pos] = v;
            ring[(size_t)pos + 16] = v;
            pos = (pos + 1) & 15;
        }
        float output() const noexcept;
        static double response (double freqHz, double sampleRate) noexcept;
    };
    HalfBand toHalf, toQuarter;
    bool decimating = false;
    int decimatePhase = 0; // 0..3: input samples since the last quarter-rate sample

    // gain - 1 of every band along the correction pass's diagonals: row r holds band j's value
    // for sample r - j of the current chunk.
    alignas (16) std::array<std::array<float, kLanes>, kChunk + kLanes> gainDiagonal{};
    alignas (16) std::array<float, kLanes> stageOut{}; // each correction stage's last output

    void designDecimatedBands (double sampleRate) noexcept;
    void setTimeConstants (double sampleRate) noexcept;
    void processChunk (float* x, int n) noexcept;
    void correctionRun (float* x, int n) noexcept;
    friend struct EqLearnerAnalysis; // the analysis pass in four- and eight-float registers
    void solveCorrection (const float* learnedDb) noexcept;
};
} // namespace trobe
