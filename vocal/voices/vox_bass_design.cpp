/*
 * Does the vox bass's slow work: fills the waveform tables, clears the running state and turns
 * settings into shaper gains and filter coefficients. prepare() has to run first, because it sets
 * the sample rate that the filter designs use. It also leaves marker values in the remembered
 * settings, so the next updateVoice() and updateTone() do a full design. After that, both return
 * early unless a setting they depend on has moved. The tuning values set in the constructor, some
 * replaceable from the environment in prepare(), shape the fat filters in updateVoice().
 */
#include "vocal/voices/vox_bass.h"

#include "platform/env.h"
#include "vocal/voices/vox_bass_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

// The vox bass off its per-sample path: prepare(), its wavetables, and the shapers and filters
// worked out from the settings when they change.
namespace trobe
{
namespace
{
using voxbass::pair;
using voxbass::twoPi;

// NaN compares unequal to everything, itself included, so no real note can match a stored note
// that holds it.
const float nan = std::numeric_limits<float>::quiet_NaN();
// Band centres spaced by a factor of about 1.45; updateVoice() gives them strip sections 21 to 30.
constexpr double talkBandHz[10] = {200, 300, 450, 650, 950, 1400, 2000, 2900, 4200, 6000};
} // namespace

VoxBass::VoxBass()
{
    // Addressed by index: updateVoice() reads 5 to 9 and 11 to 14 for the fat filters and their
    // gain, so the order must stay.
    const float defaults[16] = {0.23f, 3.2f,  0.016f, 1.15f,  0.17f, 420.0f, 10.0f, -9.0f,
                                2.0f,  -3.0f, 0.6f,   220.0f, 1.4f,  900.0f, -5.0f, 2.2f};
    std::copy (std::begin (defaults), std::end (defaults), std::begin (tuning));
    note = lastBassNote = nan;
}

// Sets the gain into the curve and a norm that brings a 0.3 input back to about 0.3. With 20 dB of
// drive preGain is 10, e is 3 and tanh (3) is 0.995, so norm is about 0.3015. More drive therefore
// changes the colour more than the level.
void VoxBass::setDrive (VoxBassShaper& s, float driveDb, float bias, int type) noexcept
{
    s.type = type;
    s.preGain = std::pow (10.0f, driveDb / 20.0f);
    const float e = 0.3f * s.preGain;
    if (type == 0)
    {
        s.bias = bias;
        // The curve's output at rest, which is the constant level the bias adds.
        s.offset = fastTanh (bias);
        s.norm = 0.3f / std::tanh (e);
        return;
    }
    // Only type 3 keeps a bias, at half strength; the other shapes here run centred, with a bias
    // of 0.
    const float b = 0.5f * bias;
    s.bias = type == 3 ? b : 0.0f;
    s.offset = waveShape (type, s.bias);
    const float l = std::abs (waveShape (type, e + s.bias) - s.offset);
    // The floor keeps the division finite when the curve gives almost nothing at this input. Type
    // 3 is also set to half the level of the others.
    s.norm = 0.3f / std::max (l, 1e-4f) * (type == 3 ? 0.5f : 1.0f);
}

void VoxBass::buildWavetable() noexcept
{
    double peakSaw = 0.0, peakOdd = 0.0, peakOddSquare = 0.0;
    // Runs one past tableSize, so the last entry repeats the start of the cycle.
    for (int i = 0; i <= tableSize; ++i)
    {
        const double p = twoPi * i / tableSize;
        double a = 0.0, b = 0.0, c = 0.0;
        for (int k = 1; k <= 48; ++k)
        {
            // The phase offset grows with the square of the harmonic number, so the harmonics
            // don't all peak together and the normalised wave carries more energy.
            const double v = std::sin (k * p + 0.3 * k * k);
            a += v / k;
            if (k & 1)
            {
                // Odd harmonics falling as 1/k have a square wave's spectrum; falling as 1/k
                // squared, a triangle's.
                b += v / k;
                c += v / ((double)k * k);
            }
        }
        saw[i] = (float)a;
        odd[i] = (float)b;
        oddSquare[i] = (float)c;
        sine[i] = (float)std::sin (p);
        peakSaw = std::max (peakSaw, std::abs (a));
        peakOdd = std::max (peakOdd, std::abs (b));
        peakOddSquare = std::max (peakOddSquare, std::abs (c));
    }
    // A second pass is needed because the peaks are known only once the whole cycle is summed. The
    // sine already peaks at 1.
    for (int i = 0; i <= tableSize; ++i)
    {
        saw[i] = (float)(saw[i] / peakSaw);
        odd[i] = (float)(odd[i] / peakOdd);
        oddSquare[i] = (float)(oddSquare[i] / peakOddSquare);
    }
}

void VoxBass::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    buildWavetable();

    // Overwrites tuning from a comma-separated list, position by position. Empty items keep their
    // value: "400,,-8" read from index 5 sets 5 and 7 and leaves 6 alone. Surplus items are
    // ignored.
    auto readList = [this] (const char* name, int first, int count)
    {
        const auto text = platform::envString (name);
        if (text.isEmpty()) return;
        juce::StringArray items;
        items.addTokens (text, ",", "");
        for (int i = 0; i < std::min (count, items.size()); ++i)
            if (items[i].trim().isNotEmpty()) tuning[first + i] = items[i].trim().getFloatValue();
    };
    readList ("KAVRO_VB_K", 0, 5);
    readList ("KAVRO_VB_FAT", 5, 10);

    for (auto& st : strip)
    {
        for (auto& b : st.s)
            b.reset();
        std::fill (std::begin (st.talkGain), std::end (st.talkGain), 0.0f);
    }
    for (auto& t : tone)
        for (int side = 0; side < 2; ++side)
        {
            t.lowShelf[side].reset();
            t.highShelf[side].reset();
            t.highPass[side].reset();
            t.lowPass[side].reset();
        }
    for (auto& d : duck)
        for (int side = 0; side < 2; ++side)
        {
            d.low[side].reset();
            d.high[side].reset();
            d.mid[side].reset();
        }
    // These markers differ from ordinary settings, so the next updateTone() can't take its early
    // return.
    lastTone = -9.0f;
    lastLowCut = lastHighCut = -1.0f;
    leadDesigned = layerDesigned = -1.0f;
    leadSmooth = layerSmooth = 0.0f;
    outGate[0] = outGate[1] = 0.0f;
    punchEnv = 0.0f;
    // Per-sample factor of a decay with a 45 ms time constant.
    punchDecay = (float)std::exp (-1.0 / (0.045 * sampleRate));

    room.prepare (sampleRate);
    // The cap keeps the corner below half the sample rate, even at very low rates.
    roomHighPass.design (BiquadType::highPass, sampleRate, std::min (120.0, 0.49 * sampleRate), 0.7071, 0.0);
    roomHighPass.reset();

    last = VoxBassSettings{};
    // Makes the comparison in updateVoice() fail the first time, even if the settings equal the
    // defaults.
    last.grain = -1.0f;

    note = nan;
    mainEnv = dropEnv = 0.0f;
    roomTail = 0;
    phaseA = phaseB = phaseSub = phaseDrop1 = phaseDrop2 = 0.0;
    // xorshift never leaves zero, so the seeds must be nonzero; two different ones give two
    // unrelated noises.
    breathSeed[0] = 0x1234567u;
    breathSeed[1] = 0x89abcdefu;
    for (auto& b : subLowPass)
        b.reset();
    dropSideHigh.reset();
    dropSideLow.reset();

    // The filler needs its sample rate before the exhale is applied, since that call computes
    // coefficients from it. Text that isn't a number reads as 0, which selects the default exhale.
    gap.prepare (sampleRate);
    const auto wind = platform::envString ("KAVRO_VB_WIND");
    applyExhale ((int)std::atol (wind.isEmpty() ? "9" : wind.toRawUTF8()));

    gateOpen = false;
    lastBassNote = nan;
    storedThreshold = 0.126f;
    holdCounter = 0;
    smoothGate = 0.0f;
}

void VoxBass::applyExhale (int preset) noexcept
{
    gap.applyExhale (preset);
}

void VoxBass::updateVoice (const VoxBassSettings& s) noexcept
{
    const bool same = s.form == last.form && s.grain == last.grain && s.soft == last.soft && s.talk == last.talk &&
                      s.drive == last.drive && s.sat == last.sat && s.breathTone == last.breathTone &&
                      s.subHz == last.subHz && s.fat == last.fat;
    // Stored before the early return, so fields left out of the comparison are also up to date in
    // last.
    last = s;
    if (same) return;
    const double fs = sampleRate;
    // Drive is centred on 0.5: 0 takes 12 dB off the shapers, 1 adds 12 dB.
    const float g = s.grain, d = (s.drive - 0.5f) * 24.0f;
    const int type = std::clamp (s.sat, 0, 3);
    // The two shapers get opposite biases, so their curves mirror each other and their even
    // harmonics have opposite signs.
    setDrive (voiceShaper[0], 20.0f * g + 10.0f + d, -0.2f, type);
    setDrive (voiceShaper[1], 20.0f * g + 10.0f + d, 0.2f, type);
    gritBase = 0.3f * g + 0.3f;
    // Grain 0.5 gives -30 dB, a gain of 0.0316, so breathBase is about 1; grain 0 gives about 0.32
    // and grain 1 about 3.2.
    breathBase = std::pow (10.0f, (20.0f * g - 40.0f) / 20.0f) / 0.0316f;
    // breathTone shifts the corner an octave either way: with grain 0.5 it is 6500 Hz at the
    // centre, 3250 at 0 and 13000 at 1, capped at 0.45 of the sample rate.
    breathLowPassHz = (float)std::min ((3000.0 * g + 5000.0) * std::exp2 (2.0 * (s.breathTone - 0.5)), 0.45 * fs);
    setDrive (dropShaper[0], 12.0f * g + 8.0f + d, -0.15f, type);
    setDrive (dropShaper[1], 12.0f * g + 8.0f + d, 0.15f, type);
    pair (subLowPass, BiquadType::lowPass, fs, s.subHz);

    const double fat = std::clamp (s.fat, 0.0f, 1.0f);
    for (auto& st : strip)
    {
        // Sections are addressed by fixed index and pair() fills two, so b + 0 takes 0 and 1.
        // Moving one means moving its user in the per-sample path too.
        auto* b = st.s;
        pair (b + 0, BiquadType::highPass, fs, 150.0);
        pair (b + 2, BiquadType::lowPass, fs, 2500.0 + 3000.0 * g);
        b[4].design (BiquadType::lowPass, fs, 450.0, 0.7071, 0.0);
        b[5].design (BiquadType::highPass, fs, 450.0, 0.7071, 0.0);
        b[6].design (BiquadType::lowPass, fs, 1500.0, 0.7071, 0.0);
        b[7].design (BiquadType::highPass, fs, 1500.0, 0.7071, 0.0);
        b[8].design (BiquadType::highPass, fs, 1500.0, 0.7071, 0.0);
        pair (b + 9, BiquadType::lowPass, fs, breathLowPassHz);
        b[11].design (BiquadType::peak, fs, 90.0, 0.7, 3.0);
        b[12].design (BiquadType::highShelf, fs, 2500.0, 0.7071, 4.0 * s.talk);
        b[13].design (BiquadType::lowPass, fs, 4500.0 + 11500.0 * s.talk, 0.7071, 0.0);
        b[14].design (BiquadType::highPass, fs, 28.0, 0.7071, 0.0);
        pair (b + 15, BiquadType::lowPass, fs, 700.0);
        // At fat 0 these four peaks have 0 dB and change nothing. At fat 1 the default tuning
        // lifts 420 Hz by 10 dB and cuts 220 Hz by 9 dB.
        b[17].design (BiquadType::peak, fs, tuning[5], tuning[12], fat * tuning[6]);
        b[18].design (BiquadType::peak, fs, tuning[11], 0.9, fat * tuning[7]);
        b[19].design (BiquadType::peak, fs, tuning[5], 1.3, fat * tuning[8]);
        b[20].design (BiquadType::peak, fs, tuning[13], 1.2, fat * tuning[14]);
        for (int k = 0; k < 10; ++k)
            b[21 + k].design (BiquadType::bandPass, fs, talkBandHz[k], 1.4, 0.0);
    }
    // Follows fat as the peaks do: with the default tuning, full fat lowers the level by 3 dB, a
    // gain of about 0.71.
    fatGain = (float)std::pow (10.0, fat * tuning[9] / 20.0);
    dropSideHigh.design (BiquadType::highPass, fs, std::min (400.0, 0.49 * fs), 0.7071, 0.0);
    dropSideLow.design (BiquadType::lowPass, fs, std::min (1500.0, 0.49 * fs), 0.7071, 0.0);
    room.setParams (2.5f + 2.0f * s.soft, 1.2f, 5000.0f, 20.0f, 120.0f, 0.5f);
}

void VoxBass::updateTone (const VoxBassSettings& s) noexcept
{
    if (s.tone == lastTone && s.lowCut == lastLowCut && s.highCut == lastHighCut) return;
    lastTone = s.tone;
    lastLowCut = s.lowCut;
    lastHighCut = s.highCut;
    // Lowers the output on both sides of neutral, by 4.5 dB at tone -1 and 1 dB at tone 1, against
    // the shelf boosted below.
    outputGain = std::pow (10.0f, s.tone * (s.tone < 0.0f ? 4.5f : -1.0f) / 20.0f);
    // False only when tone is near zero and both cuts sit at the ends of their range.
    toneActive = std::abs (s.tone) > 0.001f || s.lowCut > 20.5f || s.highCut < 15990.0f;
    const double fs = sampleRate;
    // Holds the corner at 500 Hz or above, and under 0.45 of the sample rate: 16000 Hz at a 22050
    // Hz rate becomes about 9922 Hz.
    const double lowPassHz = s.highCut < 500.0f ? 500.0 : std::max (10.0, std::min ((double)s.highCut, 0.45 * fs));
    auto& t = tone[6];
    for (int side = 0; side < 2; ++side)
    {
        // The shelves tilt in opposite directions: tone 1 cuts the lows by 5 dB and lifts the
        // highs by 8 dB, and tone -1 does the reverse.
        t.lowShelf[side].design (BiquadType::lowShelf, fs, 220.0, 0.7071, -5.0 * s.tone);
        t.highShelf[side].design (BiquadType::highShelf, fs, 1200.0, 0.7071, 8.0 * s.tone);
        t.highPass[side].design (BiquadType::highPass, fs, std::clamp ((double)s.lowCut, 10.0, 400.0), 0.7071, 0.0);
        t.lowPass[side].design (BiquadType::lowPass, fs, lowPassHz, 0.7071, 0.0);
    }
}

} // namespace trobe
