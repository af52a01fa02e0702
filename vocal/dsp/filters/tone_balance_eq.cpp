/*
 * Compares the voice's balance between six bands with the effect layer's and shapes the layer
 * towards it. processMono() and processStereo() feed their signal through the shared measure(),
 * which keeps smoothed band energies, and either one calls adapt() after a block above its gate.
 * adapt() waits until both signals have been measured, then redesigns the sections that
 * ReverbTone::process() runs over the layer in place. prepare() has to come first, since it
 * designs the analysis bands. splitBandDesign() is independent of all this and only fills
 * coefficients for a two-channel crossover.
 */
#include "vocal/dsp/filters/tone_balance_eq.h"

#include "vocal/dsp/filters/biquad_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace trobe
{
namespace
{
// Read once per process, at the first preparation (never on the audio thread).
bool revNoTone() noexcept
{
    // The initialiser runs once, so a later change of the environment has no effect. An empty
    // value counts as not set.
    static const bool off = []
    {
        const char* v = std::getenv ("KAVRO_REV_NOTONE");
        return v != nullptr && v[0] != '\0';
    }();
    return off;
}

// As levels these are -50 dB for the voice and -80 dB for the layer, so a quiet effect tail still
// counts as signal.
constexpr double voiceGate = 0.00001, layerGate = 0.00000001; // mean square per block
constexpr double voiceSeconds = 2.0, layerSeconds = 0.6;

// Shared measurement: one block through the six analysis bands.
bool measure (Biquad* bands, const float* left, const float* right, int count, double gate, double seconds,
              double sampleRate, double* energy, bool& measured) noexcept
{
    if (left == nullptr || count <= 0) return false;
    // Zeros into bands at rest (the effect layer while no take plays) give zeros and leave the
    // bands at rest: a block under any gate, nothing to run.
    bool rest = true;
    for (int b = 0; b < ToneBalanceEq::numBands; ++b)
        rest = rest && bands[b].s1 == 0.0f && bands[b].s2 == 0.0f;
    for (int i = 0; i < count && rest; ++i)
        rest = left[i] == 0.0f && (right == nullptr || right[i] == 0.0f);
    if (rest && gate > 0.0) return false;
    static_assert (ToneBalanceEq::numBands == 6);
    double total = 0.0, bandSum[ToneBalanceEq::numBands]{};
    // The six bands side by side in two four-lane records, each lane the band's own floats.
    Biquad spare[2];
    BiquadLanes low{bands[0], bands[1], bands[2], bands[3]}, high{bands[4], bands[5], spare[0], spare[1]};
    for (int i = 0; i < count; ++i)
    {
        float x = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        // A NaN or infinity would otherwise stay in the recursive filter states and in the
        // energies.
        if (!std::isfinite (x)) x = 0.0f;
        total += (double)x * x;
        const FloatLanes in{x, x, x, x};
        const FloatLanes a = low.process (in), b = high.process (in);
        const float y[ToneBalanceEq::numBands] = {a[0], a[1], a[2], a[3], b[0], b[1]};
        for (int k = 0; k < ToneBalanceEq::numBands; ++k)
            bandSum[k] += (double)y[k] * y[k];
    }
    low.store();
    high.store();
    // The gate is tested after the bands have run, so their states follow the signal through quiet
    // passages while the energies hold their last values.
    if (total / count < gate) return false;

    // The first block that counts sets the energies outright. Later ones move them by a share that
    // depends on block length: 480 samples at 48 kHz with 2 s give 1 - exp(-0.005), about 0.5 %.
    const double d = measured ? 1.0 - std::exp (-count / (seconds * sampleRate)) : 1.0;
    for (int b = 0; b < ToneBalanceEq::numBands; ++b)
        energy[b] += (bandSum[b] / count - energy[b]) * d;
    measured = true;
    return true;
}
} // namespace

void ToneBalanceEq::prepare (double fs) noexcept
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    toneOff = revNoTone();
    for (int b = 0; b < numBands; ++b)
    {
        layerBands[b].design (BiquadType::bandPass, sampleRate, bandHz[b], 1.1, 0.0);
        voiceBands[b] = layerBands[b];
        layerBands[b].reset();
        voiceBands[b].reset();
        leftEq[b].reset();
        rightEq[b].reset();
        voiceEnergy[b] = layerEnergy[b] = 0.0;
        // A 0 dB design also zeroes gainsDb, the value adapt() compares new gains with.
        designBand (b, 0.0f);
    }
    designed = voiceMeasured = layerMeasured = false;
}

void ToneBalanceEq::designBand (int band, float gainDb) noexcept
{
    if (band < 0 || band >= numBands) return;
    auto& s = leftEq[band]; // design() keeps the states: no click on a gain change
    if (band == 0)
        s.design (BiquadType::lowShelf, sampleRate, 220.0, 0.7071, gainDb);
    else if (band == numBands - 1)
        s.design (BiquadType::highShelf, sampleRate, 7500.0, 0.7071, gainDb);
    else
        s.design (BiquadType::peak, sampleRate, bandHz[band], 1.0, gainDb);

    // Only the coefficients are copied, because the right channel has its own running state.
    auto& r = rightEq[band];
    r.b0 = s.b0;
    r.b1 = s.b1;
    r.b2 = s.b2;
    r.a1 = s.a1;
    r.a2 = s.a2;
    gainsDb[band] = gainDb;
}

void ToneBalanceEq::processMono (const float* voice, int count) noexcept
{
    if (measure (voiceBands, voice, nullptr, count, voiceGate, voiceSeconds, sampleRate, voiceEnergy, voiceMeasured))
        adapt();
}

void ToneBalanceEq::processStereo (const float* left, const float* right, int count) noexcept
{
    if (right == nullptr) right = left;
    if (measure (layerBands, left, right, count, layerGate, layerSeconds, sampleRate, layerEnergy, layerMeasured))
        adapt();
}

void ToneBalanceEq::adapt() noexcept
{
    // With one side still at zero energy the ratios below would be meaningless and drive the gains
    // to their limits.
    if (!voiceMeasured || !layerMeasured) return;
    designed = true;

    double r[numBands], weighted = 0.0, layerTotal = 0.0;
    for (int b = 0; b < numBands; ++b)
    {
        // The gain in dB that would bring this layer band to the voice's energy. The small
        // constant keeps the logarithm finite, and two empty bands give 0 dB.
        r[b] = 10.0 * std::log10 ((voiceEnergy[b] + 1e-14) / (layerEnergy[b] + 1e-14));
        weighted += std::pow (10.0, r[b] / 10.0) * layerEnergy[b];
        layerTotal += layerEnergy[b];
    }
    // The level change the layer would undergo if every band got its full gain. Subtracting it
    // leaves only the difference in shape: a voice 20 dB above the layer in all bands gives r = 20
    // and overall = 20, so no EQ at all.
    const double overall = 10.0 * std::log10 ((weighted + 1e-14) / (layerTotal + 1e-14));

    for (int b = 0; b < numBands; ++b)
    {
        // The low shelf may boost less than the others. A difference of 12 dB asks for 10.2 dB,
        // which becomes 4 in band 0 and 9 elsewhere.
        const double limitUp = b == 0 ? 4.0 : 9.0;
        const auto g = (float)std::clamp (0.85 * (r[b] - overall), -9.0, limitUp);
        // Compared with the gain last designed, so small changes cost no redesign while a slow
        // drift still gets through once it adds up to more than 0.25 dB.
        if (std::abs (g - gainsDb[b]) > 0.25f) designBand (b, g);
    }
}

void ReverbTone::process (ToneBalanceEq& eq, float* left, float* right, int count) noexcept
{
    // Until adapt() has had both measurements the layer passes through unchanged.
    if (!eq.designed || eq.toneOff || left == nullptr || right == nullptr) return;
    // Left and right side by side, each lane the channel's own floats.
    Biquad spare[2];
    BiquadLanes bands[ToneBalanceEq::numBands] = {
        {eq.leftEq[0], eq.rightEq[0], spare[0], spare[1]}, {eq.leftEq[1], eq.rightEq[1], spare[0], spare[1]},
        {eq.leftEq[2], eq.rightEq[2], spare[0], spare[1]}, {eq.leftEq[3], eq.rightEq[3], spare[0], spare[1]},
        {eq.leftEq[4], eq.rightEq[4], spare[0], spare[1]}, {eq.leftEq[5], eq.rightEq[5], spare[0], spare[1]}};
    for (int i = 0; i < count; ++i)
    {
        FloatLanes lr{left[i], right[i], 0.0f, 0.0f};
        for (auto& band : bands)
            lr = band.process (lr);
        left[i] = lr[0];
        right[i] = lr[1];
    }
    // The running states live in the lanes during the loop and must be back in the sections before
    // the check below and the next block.
    for (auto& band : bands)
        band.store();
    for (int b = 0; b < ToneBalanceEq::numBands; ++b) // a non-finite sample must not stick
        for (auto* s : {&eq.leftEq[b], &eq.rightEq[b]})
            if (!std::isfinite (s->s1) || !std::isfinite (s->s2)) s->reset();
}

void splitBandDesign (double sampleRate, float frequency, Biquad* out) noexcept
{
    if (out == nullptr) return;
    const double fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    // std::clamp would let a NaN through, so a non-finite frequency becomes 10 Hz first. The upper
    // limit stays below half the sample rate.
    const double f = std::clamp (std::isfinite (frequency) ? (double)frequency : 10.0, 10.0, 0.49 * fs);
    const int types[8] = {BiquadType::lowPass, BiquadType::lowPass, BiquadType::highPass, BiquadType::highPass,
                          BiquadType::lowPass, BiquadType::lowPass, BiquadType::highPass, BiquadType::highPass};
    // Two second-order sections at 0.7071 in series make one fourth-order half, hence the pairs.
    // The caller provides room for eight sections.
    for (int i = 0; i < 8; ++i)
        out[i].design (types[i], fs, f, 0.7071, 0.0);
}
} // namespace trobe
