// The EQ learner's audio passes, a chunk of up to 256 samples at a time: the analysis banks
// measure every band (the learning steps run between their samples) and leave the gains along
// the diagonals, then the 21 correction filters run in series as a wavefront. Both passes have a
// four- and an eight-float form that give the same bits. The owner's processing thread.
#include "vocal/dsp/filters/eq_learner.h"

#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trobe
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Half-band low-pass (Blackman-windowed, 15 taps, every other one zero but the centre):
// flat to 0.1 dB up to a tenth of the rate, 48 dB down from 0.375 of it.
constexpr float kHalfBandCentre = 0.49997940f;
constexpr float kHalfBandTaps[4] = {0.30274157f, -0.066842322f, 0.016424145f, -0.0023130914f}; // at 1, 3, 5, 7
} // namespace

float EqLearner::HalfBand::output() const noexcept
{
    const float* h = ring.data() + pos + 1; // the last 15 inputs, oldest first
    return kHalfBandCentre * h[7] + kHalfBandTaps[0] * (h[6] + h[8]) + kHalfBandTaps[1] * (h[4] + h[10]) +
           kHalfBandTaps[2] * (h[2] + h[12]) + kHalfBandTaps[3] * (h[0] + h[14]);
}

double EqLearner::HalfBand::response (double freqHz, double sampleRate) noexcept
{
    double sum = kHalfBandCentre;
    for (int t = 0; t < 4; ++t)
        sum += 2.0 * kHalfBandTaps[t] * std::cos (2.0 * kPi * freqHz * (2 * t + 1) / sampleRate);
    return std::abs (sum);
}

void EqLearner::process (float* x, int n) noexcept
{
    for (int start = 0; start < n; start += kChunk)
        processChunk (x + start, std::min (kChunk, n - start));
}

namespace
{
// Both analysis filters of a group of lanes, states in registers.
template <typename V> struct AnalysisLanes
{
    V aA1, aA2, aA3, kA, iA1, iA2;
    V aB1, aB2, aB3, kB, iB1, iB2;
    V energy;

    void loadCoefficients (const EqLearner::BankLanes& a, const EqLearner::BankLanes& b, int from) noexcept
    {
        std::memcpy (&aA1, a.a1.data() + from, sizeof (V));
        std::memcpy (&aA2, a.a2.data() + from, sizeof (V));
        std::memcpy (&aA3, a.a3.data() + from, sizeof (V));
        std::memcpy (&kA, a.k.data() + from, sizeof (V));
        std::memcpy (&aB1, b.a1.data() + from, sizeof (V));
        std::memcpy (&aB2, b.a2.data() + from, sizeof (V));
        std::memcpy (&aB3, b.a3.data() + from, sizeof (V));
        std::memcpy (&kB, b.k.data() + from, sizeof (V));
    }
    void load (const EqLearner::BankLanes& a, const EqLearner::BankLanes& b, const float* e, int from) noexcept
    {
        std::memcpy (&iA1, a.ic1.data() + from, sizeof (V));
        std::memcpy (&iA2, a.ic2.data() + from, sizeof (V));
        std::memcpy (&iB1, b.ic1.data() + from, sizeof (V));
        std::memcpy (&iB2, b.ic2.data() + from, sizeof (V));
        std::memcpy (&energy, e + from, sizeof (V));
    }
    void store (EqLearner::BankLanes& a, EqLearner::BankLanes& b, float* e, int from) const noexcept
    {
        std::memcpy (a.ic1.data() + from, &iA1, sizeof (V));
        std::memcpy (a.ic2.data() + from, &iA2, sizeof (V));
        std::memcpy (b.ic1.data() + from, &iB1, sizeof (V));
        std::memcpy (b.ic2.data() + from, &iB2, sizeof (V));
        std::memcpy (e + from, &energy, sizeof (V));
    }
    // Input `in` through both analysis filters of every lane; the energy sums the second's output.
    [[gnu::always_inline]] void analyse (float in) noexcept
    {
        const V u = V{} + in;
        const V tA = u - iA2;
        const V bpA = aA1 * iA1 + aA2 * tA;
        const V lpA = iA2 + aA2 * iA1 + aA3 * tA;
        iA1 = 2.0f * bpA - iA1;
        iA2 = 2.0f * lpA - iA2;
        const V a = kA * bpA;

        const V tB = a - iB2;
        const V bpB = aB1 * iB1 + aB2 * tB;
        const V lpB = iB2 + aB2 * iB1 + aB3 * tB;
        iB1 = 2.0f * bpB - iB1;
        iB2 = 2.0f * lpB - iB2;
        const V b = kB * bpB;
        energy += b * b;
    }
};

} // namespace

// The analysis pass: the banks, all bands at once, the learning steps and the gain ramps. It
// needs nothing of the correction, so it runs ahead and leaves the gains on the diagonals.
struct EqLearnerAnalysis
{
    static_assert (EqLearner::kLanes == 24 && EqLearner::kQuarterLanes == 12 && EqLearner::kHalfLanes == 4);
    using Four = float __attribute__ ((vector_size (16)));

    // Lanes in four-float registers, six groups side by side: each state an array over the groups.
    struct FourGroups
    {
        static constexpr int kVecs = EqLearner::kLanes / 4;
        Four aA1[kVecs], aA2[kVecs], aA3[kVecs], kA[kVecs], iA1[kVecs], iA2[kVecs];
        Four aB1[kVecs], aB2[kVecs], aB3[kVecs], kB[kVecs], iB1[kVecs], iB2[kVecs];
        Four energy[kVecs];

        void loadCoefficients (const EqLearner::BankLanes& a, const EqLearner::BankLanes& b) noexcept
        {
            std::memcpy (aA1, a.a1.data(), sizeof aA1);
            std::memcpy (aA2, a.a2.data(), sizeof aA2);
            std::memcpy (aA3, a.a3.data(), sizeof aA3);
            std::memcpy (kA, a.k.data(), sizeof kA);
            std::memcpy (aB1, b.a1.data(), sizeof aB1);
            std::memcpy (aB2, b.a2.data(), sizeof aB2);
            std::memcpy (aB3, b.a3.data(), sizeof aB3);
            std::memcpy (kB, b.k.data(), sizeof kB);
        }
        void load (const EqLearner::BankLanes& a, const EqLearner::BankLanes& b, const float* e) noexcept
        {
            std::memcpy (iA1, a.ic1.data(), sizeof iA1);
            std::memcpy (iA2, a.ic2.data(), sizeof iA2);
            std::memcpy (iB1, b.ic1.data(), sizeof iB1);
            std::memcpy (iB2, b.ic2.data(), sizeof iB2);
            std::memcpy (energy, e, sizeof energy);
        }
        void store (EqLearner::BankLanes& a, EqLearner::BankLanes& b, float* e) const noexcept
        {
            std::memcpy (a.ic1.data(), iA1, sizeof iA1);
            std::memcpy (a.ic2.data(), iA2, sizeof iA2);
            std::memcpy (b.ic1.data(), iB1, sizeof iB1);
            std::memcpy (b.ic2.data(), iB2, sizeof iB2);
            std::memcpy (e, energy, sizeof energy);
        }
        // Group q's lanes through both analysis filters, input `in`.
        [[gnu::always_inline]] void analyse (int q, float in) noexcept
        {
            const Four two = {2.0f, 2.0f, 2.0f, 2.0f};
            const Four u = {in, in, in, in};
            const Four tA = u - iA2[q];
            const Four bpA = aA1[q] * iA1[q] + aA2[q] * tA;
            const Four lpA = iA2[q] + aA2[q] * iA1[q] + aA3[q] * tA;
            iA1[q] = two * bpA - iA1[q];
            iA2[q] = two * lpA - iA2[q];
            const Four a = kA[q] * bpA;

            const Four tB = a - iB2[q];
            const Four bpB = aB1[q] * iB1[q] + aB2[q] * tB;
            const Four lpB = iB2[q] + aB2[q] * iB1[q] + aB3[q] * tB;
            iB1[q] = two * bpB - iB1[q];
            iB2[q] = two * lpB - iB2[q];
            const Four b = kB[q] * bpB;
            energy[q] += b * b;
        }
    };

    static void narrow (EqLearner& e, const float* x, int n) noexcept
    {
        constexpr int kVecs = FourGroups::kVecs;
        FourGroups lanes;
        Four g[kVecs], step[kVecs];
        lanes.loadCoefficients (e.bankA, e.bankB);
        auto load = [&]
        {
            lanes.load (e.bankA, e.bankB, e.bandEnergy.data());
            std::memcpy (g, e.gain.data(), sizeof g);
            std::memcpy (step, e.gainStep.data(), sizeof step);
        };
        auto store = [&]
        {
            lanes.store (e.bankA, e.bankB, e.bandEnergy.data());
            std::memcpy (e.gain.data(), g, sizeof g);
        };
        load();

        constexpr int kQuarterVecs = EqLearner::kQuarterLanes / 4, kHalfVec = kQuarterVecs;
        constexpr int kFullFrom = (EqLearner::kQuarterLanes + EqLearner::kHalfLanes) / 4;
        const Four one = {1.0f, 1.0f, 1.0f, 1.0f};
        auto fp = e.fullPower;
        const auto pc = e.powerCoeff;
        for (int i = 0; i < n; ++i)
        {
            const float in = x[i];
            fp = (fp - in * in) * pc + in * in;

            if (e.decimating)
            {
                for (int q = kFullFrom; q < kVecs; ++q)
                    lanes.analyse (q, in);
                e.toHalf.push (in);
                e.decimatePhase = (e.decimatePhase + 1) & 3;
                if ((e.decimatePhase & 1) != 0)
                {
                    const float h = e.toHalf.output();
                    lanes.analyse (kHalfVec, h);
                    e.toQuarter.push (h);
                    if (e.decimatePhase == 3)
                    {
                        const float qs = e.toQuarter.output();
                        for (int q = 0; q < kQuarterVecs; ++q)
                            lanes.analyse (q, qs);
                    }
                }
            }
            else
            {
                for (int q = 0; q < kVecs; ++q)
                    lanes.analyse (q, in);
            }

            alignas (16) float g1[EqLearner::kLanes];
            for (int q = 0; q < kVecs; ++q)
            {
                g[q] += step[q];
                const Four gm1 = g[q] - one;
                std::memcpy (g1 + 4 * q, &gm1, sizeof gm1);
            }
            for (int j = 0; j < EqLearner::kLanes; ++j)
                e.gainDiagonal[(size_t)(i + j)][(size_t)j] = g1[j];

            if (++e.sampleCounter >= EqLearner::kStep)
            {
                e.sampleCounter = 0;
                e.fullPower = fp;
                store();
                e.learnStep();
                load();
            }
        }
        e.fullPower = fp;
        store();
    }

#if defined(__x86_64__) || defined(__i386__)
    // Lanes in eight-float registers where they share a rate (bands 0-7 and 16-23; 8-11 and
    // 12-15 stay four-float): every lane does the same float steps, so the learned gains are the
    // same bits.
    using Eight = float __attribute__ ((vector_size (32)));

    [[gnu::target ("avx2")]] static void wide (EqLearner& e, const float* x, int n) noexcept
    {
        AnalysisLanes<Eight> quarterLow, full;
        AnalysisLanes<Four> quarterHigh, half;
        quarterLow.loadCoefficients (e.bankA, e.bankB, 0);
        quarterHigh.loadCoefficients (e.bankA, e.bankB, 8);
        half.loadCoefficients (e.bankA, e.bankB, 12);
        full.loadCoefficients (e.bankA, e.bankB, 16);
        Eight g[3], step[3];
        auto load = [&]
        {
            quarterLow.load (e.bankA, e.bankB, e.bandEnergy.data(), 0);
            quarterHigh.load (e.bankA, e.bankB, e.bandEnergy.data(), 8);
            half.load (e.bankA, e.bankB, e.bandEnergy.data(), 12);
            full.load (e.bankA, e.bankB, e.bandEnergy.data(), 16);
            std::memcpy (g, e.gain.data(), sizeof g);
            std::memcpy (step, e.gainStep.data(), sizeof step);
        };
        auto store = [&]
        {
            quarterLow.store (e.bankA, e.bankB, e.bandEnergy.data(), 0);
            quarterHigh.store (e.bankA, e.bankB, e.bandEnergy.data(), 8);
            half.store (e.bankA, e.bankB, e.bandEnergy.data(), 12);
            full.store (e.bankA, e.bankB, e.bandEnergy.data(), 16);
            std::memcpy (e.gain.data(), g, sizeof g);
        };
        load();

        auto fp = e.fullPower;
        const auto pc = e.powerCoeff;
        for (int i = 0; i < n; ++i)
        {
            const float in = x[i];
            fp = (fp - in * in) * pc + in * in;

            if (e.decimating)
            {
                full.analyse (in);
                e.toHalf.push (in);
                e.decimatePhase = (e.decimatePhase + 1) & 3;
                if ((e.decimatePhase & 1) != 0)
                {
                    const float h = e.toHalf.output();
                    half.analyse (h);
                    e.toQuarter.push (h);
                    if (e.decimatePhase == 3)
                    {
                        const float qs = e.toQuarter.output();
                        quarterLow.analyse (qs);
                        quarterHigh.analyse (qs);
                    }
                }
            }
            else
            {
                quarterLow.analyse (in);
                quarterHigh.analyse (in);
                half.analyse (in);
                full.analyse (in);
            }

            for (int q = 0; q < 3; ++q)
            {
                g[q] += step[q];
                const Eight gm1 = g[q] - 1.0f;
                for (int l = 0; l < 8; ++l)
                    e.gainDiagonal[(size_t)(i + 8 * q + l)][(size_t)(8 * q + l)] = gm1[l];
            }

            if (++e.sampleCounter >= EqLearner::kStep)
            {
                e.sampleCounter = 0;
                e.fullPower = fp;
                store();
                e.learnStep();
                load();
            }
        }
        e.fullPower = fp;
        store();
    }
#endif
};

void EqLearner::processChunk (float* x, int n) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        EqLearnerAnalysis::wide (*this, x, n);
    else
#endif
        EqLearnerAnalysis::narrow (*this, x, n);

    // The 21 correction filters in series, run as a wavefront: at step `it` stage j works on
    // sample it - j, so the stages of one step are independent and run side by side as vector
    // lanes. While the wavefront fills and drains, lanes without a sample keep their state.
    correctionRun (x, n);
}

namespace
{
// The correction wavefront with W lanes a vector (4, or 8 where the processor has eight-float
// registers): every lane does the same float steps in either width, so both give the same bits.
template <int W> struct LaneTypes;
template <> struct LaneTypes<4>
{
    using V = float __attribute__ ((vector_size (16)));
    using M = int __attribute__ ((vector_size (16)));
};
template <> struct LaneTypes<8>
{
    using V = float __attribute__ ((vector_size (32)));
    using M = int __attribute__ ((vector_size (32)));
};

template <int W>
[[gnu::always_inline]] inline void correctionLanes (EqLearner::BankLanes& bank, float* stageOut,
                                                    const std::array<float, EqLearner::kLanes>* diagonal, float* x,
                                                    int n) noexcept
{
    constexpr int kLanes = EqLearner::kLanes, kBands = EqLearner::kBands;
    using V = typename LaneTypes<W>::V;
    using M = typename LaneTypes<W>::M;
    constexpr int kVecs = kLanes / W;
    V a1[kVecs], a2[kVecs], a3[kVecs], k[kVecs], ic1[kVecs], ic2[kVecs], out[kVecs];
    M lane[kVecs];
    std::memcpy (a1, bank.a1.data(), sizeof a1);
    std::memcpy (a2, bank.a2.data(), sizeof a2);
    std::memcpy (a3, bank.a3.data(), sizeof a3);
    std::memcpy (k, bank.k.data(), sizeof k);
    std::memcpy (ic1, bank.ic1.data(), sizeof ic1);
    std::memcpy (ic2, bank.ic2.data(), sizeof ic2);
    std::memcpy (out, stageOut, sizeof out);
    for (int q = 0; q < kVecs; ++q)
        for (int j = 0; j < W; ++j)
            lane[q][j] = W * q + j;

    const V two = V{} + 2.0f;
    const int steps = n + kBands - 1;
    for (int it = 0; it < steps; ++it)
    {
        // Stage j takes stage j - 1's previous output: the lanes move up by one, the sample enters lane 0.
        V in[kVecs];
        V sample{};
        sample[0] = it < n ? x[it] : 0.0f;
        if constexpr (W == 4)
        {
            in[0] = __builtin_shufflevector (sample, out[0], 0, 4, 5, 6);
            for (int q = 1; q < kVecs; ++q)
                in[q] = __builtin_shufflevector (out[q - 1], out[q], 3, 4, 5, 6);
        }
        else
        {
            in[0] = __builtin_shufflevector (sample, out[0], 0, 8, 9, 10, 11, 12, 13, 14);
            for (int q = 1; q < kVecs; ++q)
                in[q] = __builtin_shufflevector (out[q - 1], out[q], 7, 8, 9, 10, 11, 12, 13, 14);
        }

        // Stage j has a sample when 0 <= it - j < n.
        const bool full = it >= kBands - 1 && it < n;
        const M hi = M{} + it, lo = M{} + (it - n);
        const float* g1 = diagonal[(size_t)it].data();
        for (int q = 0; q < kVecs; ++q)
        {
            V g;
            std::memcpy (&g, g1 + W * q, sizeof g);
            const V t = in[q] - ic2[q];
            const V bp = a1[q] * ic1[q] + a2[q] * t;
            const V lp = ic2[q] + a2[q] * ic1[q] + a3[q] * t;
            const V n1 = two * bp - ic1[q];
            const V n2 = two * lp - ic2[q];
            const V o = in[q] + k[q] * bp * g;
            if (full)
            {
                ic1[q] = n1;
                ic2[q] = n2;
                out[q] = o;
            }
            else
            {
                const M live = (lane[q] <= hi) & (lane[q] > lo);
                ic1[q] = live ? n1 : ic1[q];
                ic2[q] = live ? n2 : ic2[q];
                out[q] = live ? o : out[q];
            }
        }
        const int m = it - (kBands - 1);
        if (m >= 0) x[m] = out[(kBands - 1) / W][(kBands - 1) % W];
    }

    std::memcpy (bank.ic1.data(), ic1, sizeof ic1);
    std::memcpy (bank.ic2.data(), ic2, sizeof ic2);
    std::memcpy (stageOut, out, sizeof out);
}

#if defined(__x86_64__) || defined(__i386__)
// No fused multiply-adds in this target: they would round once where the four-lane build rounds twice.
[[gnu::target ("avx2")]] void correctionWide (EqLearner::BankLanes& bank, float* stageOut,
                                              const std::array<float, EqLearner::kLanes>* diagonal, float* x,
                                              int n) noexcept
{
    correctionLanes<8> (bank, stageOut, diagonal, x, n);
}

#endif
} // namespace

void EqLearner::correctionRun (float* x, int n) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes()) return correctionWide (bankC, stageOut.data(), gainDiagonal.data(), x, n);
#endif
    correctionLanes<4> (bankC, stageOut.data(), gainDiagonal.data(), x, n);
}
} // namespace trobe
