#include "vocal/voices/vox_bass.h"

#include "platform/env.h"
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/filters/biquad_lanes.h"
#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <numbers>

namespace trobe
{
namespace
{
const float nan = std::numeric_limits<float>::quiet_NaN();
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double talkBandHz[10] = {200, 300, 450, 650, 950, 1400, 2000, 2900, 4200, 6000};

float smoothstep (float u) noexcept
{
    return u * u * (3.0f - 2.0f * u);
}

// a^x for 0 < a <= 1 by the fast log and exp.
float fastPow (float a, float x) noexcept
{
    return fastExp2 (x * fastLog2 (a));
}

std::uint32_t xorshift (std::uint32_t& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

float noise (std::uint32_t& s) noexcept
{
    return (float)(std::int32_t)xorshift (s) * 4.656612873e-10f;
}

// x - floor (x), the same value; a phase after one step lies in (0, 2) and needs no floor.
double wrapPhase (double x) noexcept
{
    if (x > 0.0 && x < 1.0) return x;
    if (x >= 1.0 && x < 2.0) return x - 1.0;
    return x - std::floor (x);
}

void pair (Biquad* b, int type, double fs, double hz, double q0 = 0.54, double q1 = 1.31) noexcept
{
    b[0].design (type, fs, hz, q0, 0.0);
    b[1].design (type, fs, hz, q1, 0.0);
}

float run2 (Biquad* b, float x) noexcept
{
    return b[1].process (b[0].process (x));
}

void copyCoefficients (Biquad& to, const Biquad& from) noexcept
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}

float shape (const VoxBassShaper& s, float x) noexcept
{
    return (VoxBass::waveShape (s.type, x * s.preGain + s.bias) - s.offset) * s.norm;
}

// Exhale presets 1..9, field by field (the defaults stand for any other number).
struct PresetColumn
{
    int bands;
    float ratio2, ratio3, q1, q2, gain2, gain3, pitchLow, pitchHigh, bandLowPass, wobbleRate, wobbleDepth, motionDepth,
        level;
    bool exhaleMode;
    float noiseMix, voicedMix, attack, sweepFrom, sweepTo, highPass, noiseTone, fadeRatio, duration, loudness;
    bool colourOn;
    float decayRatio;
    bool hold;
    float onsetDelay, colourHighPass, shelfHz, shelfDb, extraLowPass, peakHz, peakDb;
};
constexpr PresetColumn presets[9] = {
    {1,   2.5f, 0,  4, 5, 0.7f, 0, 130,   280, 700,   0.25f, 0.15f, 0.35f, 1.6f, false, 1,   0, 0.25f,
     250, 900,  70, 1, 1, 1,    1, false, 0,   false, 0,     110,   550,   4,    0,     315, -3},
    {2,   2,   0,  12, 10, 0.6f, 0, 200,   420, 1800,  0.5f, 0.3f, 0.3f, 1.8f, false, 1,   0, 0.25f,
     250, 900, 70, 1,  1,  1,    1, false, 0,   false, 0,    110,  550,  4,    0,     315, -3},
    {3,   2,   3,  5, 5, 0.6f, 0.4f, 110,   230, 1400,  0.2f, 0.2f, 0.45f, 0.9f, false, 1,   0, 0.25f,
     250, 900, 70, 1, 1, 1,    1,    false, 0,   false, 0,    110,  550,   4,    0,     315, -3},
    {2,   2.5f, 0,  6, 5, 0.7f, 0, 200,   420, 1500,  0.2f, 0.2f, 0.15f, 1, true, 1,   0, 0.25f,
     220, 850,  70, 1, 1, 1,    1, false, 0,   false, 0,    110,  550,   4, 0,    315, -3},
    {2,   2.5f, 0,  6, 5, 0.7f, 0, 200,   420, 1500,  0.2f, 0.2f, 0.1f, 1, true, 0,   1, 0.2f,
     200, 1100, 70, 1, 1, 1,    1, false, 0,   false, 0,    110,  550,  4, 0,    315, -3},
    {2,   2.5f, 0,  6, 5, 0.7f, 0, 200,   420, 1500,  0.2f, 0.2f, 0.15f, 1, true, 0.6f, 0.7f, 0.25f,
     220, 950,  70, 1, 1, 1,    1, false, 0,   false, 0,    110,  550,   4, 0,    315,  -3},
    {2,   2.5f, 0,  6, 5, 0.7f, 0, 200,   420, 1500,  0.12f, 0.2f, 0.35f, 1, true, 1,   0.3f, 0.45f,
     160, 600,  70, 1, 1, 1,    1, false, 0,   false, 0,     110,  550,   4, 0,    315, -3},
    {2,   2.5f, 0,   6,    5,    0.7f, 0, 200,   420, 1500,  0.2f, 0.2f, 0.15f, 1, true, 0.6f, 0.7f, 0.25f,
     300, 1250, 380, 2.4f, 0.4f, 1,    1, false, 0,   false, 0,    110,  550,   4, 0,    315,  -3},
    {2,   2.5f, 0,   6,    5, 0.7f, 0,    200,  420,  1500, 0.2f,  0.2f, 0.15f, 3.4f, true, 0.6f, 0.7f, 0.05f,
     300, 1250, 250, 2.4f, 1, 1.4f, 0.8f, true, 0.6f, true, 0.08f, 140,  600,   0,    2300, 620,  -3.5f},
};
} // namespace

VoxBass::VoxBass()
{
    const float defaults[16] = {0.23f, 3.2f,  0.016f, 1.15f,  0.17f, 420.0f, 10.0f, -9.0f,
                                2.0f,  -3.0f, 0.6f,   220.0f, 1.4f,  900.0f, -5.0f, 2.2f};
    std::copy (std::begin (defaults), std::end (defaults), std::begin (tuning));
    note = lastBassNote = nan;
}

float VoxBass::waveShape (int type, float x) noexcept
{
    switch (type)
    {
    case 1:
        return x / (std::abs (x) + 1.0f);
    case 2:
        return std::clamp (x, -1.0f, 1.0f);
    case 3:
        return std::sin (fastTanh (0.8f * x) * 1.6f * 1.9f);
    default:
        return fastTanh (x);
    }
}

void VoxBass::setDrive (VoxBassShaper& s, float driveDb, float bias, int type) noexcept
{
    s.type = type;
    s.preGain = std::pow (10.0f, driveDb / 20.0f);
    const float e = 0.3f * s.preGain;
    if (type == 0)
    {
        s.bias = bias;
        s.offset = fastTanh (bias);
        s.norm = 0.3f / std::tanh (e);
        return;
    }
    const float b = 0.5f * bias;
    s.bias = type == 3 ? b : 0.0f;
    s.offset = waveShape (type, s.bias);
    const float l = std::abs (waveShape (type, e + s.bias) - s.offset);
    s.norm = 0.3f / std::max (l, 1e-4f) * (type == 3 ? 0.5f : 1.0f);
}

void VoxBass::buildWavetable() noexcept
{
    double peakSaw = 0.0, peakOdd = 0.0, peakOddSquare = 0.0;
    for (int i = 0; i <= tableSize; ++i)
    {
        const double p = twoPi * i / tableSize;
        double a = 0.0, b = 0.0, c = 0.0;
        for (int k = 1; k <= 48; ++k)
        {
            const double v = std::sin (k * p + 0.3 * k * k);
            a += v / k;
            if (k & 1)
            {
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
    lastTone = -9.0f;
    lastLowCut = lastHighCut = -1.0f;
    leadDesigned = layerDesigned = -1.0f;
    leadSmooth = layerSmooth = 0.0f;
    outGate[0] = outGate[1] = 0.0f;
    punchEnv = 0.0f;
    punchDecay = (float)std::exp (-1.0 / (0.045 * sampleRate));

    room.prepare (sampleRate);
    roomHighPass.design (BiquadType::highPass, sampleRate, std::min (120.0, 0.49 * sampleRate), 0.7071, 0.0);
    roomHighPass.reset();

    last = VoxBassSettings{};
    last.grain = -1.0f;

    note = nan;
    mainEnv = dropEnv = 0.0f;
    roomTail = 0;
    phaseA = phaseB = phaseSub = phaseDrop1 = phaseDrop2 = 0.0;
    breathSeed[0] = 0x1234567u;
    breathSeed[1] = 0x89abcdefu;
    exhaleSeed[0] = 0x2468aceu;
    exhaleSeed[1] = 0x13579bdfu;
    for (auto& b : subLowPass)
        b.reset();
    dropSideHigh.reset();
    dropSideLow.reset();

    gapDecay = -1.0f;
    gapReverb.prepare (sampleRate);
    gapTail = 0;
    peakHold = gapAmount = airGate = gapLevel = 0.0f;
    for (int side = 0; side < 2; ++side)
    {
        gapPeakLow[side].design (BiquadType::peak, sampleRate, 250.0, 1.2, -7.0);
        gapPeakHigh[side].design (BiquadType::peak, sampleRate, 850.0, 0.5, 9.0);
        gapPeakLow[side].reset();
        gapPeakHigh[side].reset();
    }
    pair (gapHighPass, BiquadType::highPass, sampleRate, 40.0);
    gapHighPass[0].reset();
    gapHighPass[1].reset();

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
    VoxBassExhale e;
    if (preset >= 1 && preset <= 9)
    {
        const auto& p = presets[preset - 1];
        e.bands = p.bands;
        e.ratio[1] = p.ratio2;
        e.ratio[2] = p.ratio3;
        e.q[0] = p.q1;
        e.q[1] = p.q2;
        e.gain[1] = p.gain2;
        e.gain[2] = p.gain3;
        e.pitchLow = p.pitchLow;
        e.pitchHigh = p.pitchHigh;
        e.bandLowPass = p.bandLowPass;
        e.wobbleRate = p.wobbleRate;
        e.wobbleDepth = p.wobbleDepth;
        e.motionDepth = p.motionDepth;
        e.level = p.level;
        e.exhaleMode = p.exhaleMode;
        e.noiseMix = p.noiseMix;
        e.voicedMix = p.voicedMix;
        e.attack = p.attack;
        e.sweepFrom = p.sweepFrom;
        e.sweepTo = p.sweepTo;
        e.highPass = p.highPass;
        e.noiseTone = p.noiseTone;
        e.fadeRatio = p.fadeRatio;
        e.duration = p.duration;
        e.loudnessExponent = p.loudness;
        e.colourOn = p.colourOn;
        e.decayRatio = p.decayRatio;
        e.hold = p.hold;
        e.onsetDelay = p.onsetDelay;
        e.colourHighPass = p.colourHighPass;
        e.shelfHz = p.shelfHz;
        e.shelfDb = p.shelfDb;
        e.extraLowPass = p.extraLowPass;
        e.peakHz = p.peakHz;
        e.peakDb = p.peakDb;
    }
    exhale = e;
    const double fs = sampleRate;
    for (int side = 0; side < 2; ++side)
    {
        for (auto& b : formantBands[side])
            b.reset();
        formantLowPass[side].design (BiquadType::lowPass, fs, e.bandLowPass, 0.7071, 0.0);
        pair (exhaleNoiseHigh[side], BiquadType::highPass, fs, e.highPass);
        pair (exhaleVoiced[side], BiquadType::lowPass, fs, e.sweepFrom, 0.6, 0.6);
        exhaleNoiseLow[side][0].reset();
        exhaleNoiseLow[side][1].reset();
        exhaleNoiseLp[side][0] = exhaleNoiseLp[side][1] = 0.0f;
        pair (colourHigh[side], BiquadType::highPass, fs, e.colourHighPass);
        colourPeak[side].design (BiquadType::peak, fs, e.peakHz, 1.0, e.peakDb);
        colourShelf[side].design (BiquadType::highShelf, fs, e.shelfHz, 0.7071, e.shelfDb);
        if (e.extraLowPass > 0.0f) pair (colourLow[side], BiquadType::lowPass, fs, e.extraLowPass);
    }
    formantPitch = 0.0f;
    oscPhase[0] = oscPhase[1] = 0.0;
    exhaleAmp = 0.0f;
    exhaleActive = false;
    loudness = 1.0f;
}

bool VoxBass::isRinging() const noexcept
{
    return mainEnv > 1e-5f || dropEnv > 1e-5f || roomTail > 0 || gapTail > 0 || exhaleLevel * exhaleAmp > 1e-6f;
}

void VoxBass::updateVoice (const VoxBassSettings& s) noexcept
{
    const bool same = s.form == last.form && s.grain == last.grain && s.soft == last.soft && s.talk == last.talk &&
                      s.drive == last.drive && s.sat == last.sat && s.breathTone == last.breathTone &&
                      s.subHz == last.subHz && s.fat == last.fat;
    last = s;
    if (same) return;
    const double fs = sampleRate;
    const float g = s.grain, d = (s.drive - 0.5f) * 24.0f;
    const int type = std::clamp (s.sat, 0, 3);
    setDrive (voiceShaper[0], 20.0f * g + 10.0f + d, -0.2f, type);
    setDrive (voiceShaper[1], 20.0f * g + 10.0f + d, 0.2f, type);
    gritBase = 0.3f * g + 0.3f;
    breathBase = std::pow (10.0f, (20.0f * g - 40.0f) / 20.0f) / 0.0316f;
    breathLowPassHz = (float)std::min ((3000.0 * g + 5000.0) * std::exp2 (2.0 * (s.breathTone - 0.5)), 0.45 * fs);
    setDrive (dropShaper[0], 12.0f * g + 8.0f + d, -0.15f, type);
    setDrive (dropShaper[1], 12.0f * g + 8.0f + d, 0.15f, type);
    pair (subLowPass, BiquadType::lowPass, fs, s.subHz);

    const double fat = std::clamp (s.fat, 0.0f, 1.0f);
    for (auto& st : strip)
    {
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
        b[17].design (BiquadType::peak, fs, tuning[5], tuning[12], fat * tuning[6]);
        b[18].design (BiquadType::peak, fs, tuning[11], 0.9, fat * tuning[7]);
        b[19].design (BiquadType::peak, fs, tuning[5], 1.3, fat * tuning[8]);
        b[20].design (BiquadType::peak, fs, tuning[13], 1.2, fat * tuning[14]);
        for (int k = 0; k < 10; ++k)
            b[21 + k].design (BiquadType::bandPass, fs, talkBandHz[k], 1.4, 0.0);
    }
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
    outputGain = std::pow (10.0f, s.tone * (s.tone < 0.0f ? 4.5f : -1.0f) / 20.0f);
    toneActive = std::abs (s.tone) > 0.001f || s.lowCut > 20.5f || s.highCut < 15990.0f;
    const double fs = sampleRate;
    const double lowPassHz = s.highCut < 500.0f ? 500.0 : std::max (10.0, std::min ((double)s.highCut, 0.45 * fs));
    auto& t = tone[6];
    for (int side = 0; side < 2; ++side)
    {
        t.lowShelf[side].design (BiquadType::lowShelf, fs, 220.0, 0.7071, -5.0 * s.tone);
        t.highShelf[side].design (BiquadType::highShelf, fs, 1200.0, 0.7071, 8.0 * s.tone);
        t.highPass[side].design (BiquadType::highPass, fs, std::clamp ((double)s.lowCut, 10.0, 400.0), 0.7071, 0.0);
        t.lowPass[side].design (BiquadType::lowPass, fs, lowPassHz, 0.7071, 0.0);
    }
}

void VoxBass::updateFilters (int blockSize) noexcept
{
    const double fs = sampleRate;
    auto advance = [&] (int side)
    {
        oscPhase[side] += exhale.wobbleRate * blockSize / fs * (side == 0 ? 1.0 : 1.13);
        oscPhase[side] -= std::floor (oscPhase[side]);
    };
    if (exhale.exhaleMode)
    {
        const double f = exhale.sweepFrom + (exhale.sweepTo - exhale.sweepFrom) * std::clamp (exhaleAmp, 0.0f, 1.0f);
        for (int side = 0; side < 2; ++side)
        {
            const double m = side == 0 ? 1.0 : 1.07;
            exhaleVoiced[side][0].design (BiquadType::lowPass, fs, m * f, 0.6, 0.0);
            exhaleVoiced[side][1].design (BiquadType::lowPass, fs, m * f, 0.6, 0.0);
            const double nf = std::min (m * f * exhale.noiseTone, 0.45 * fs);
            exhaleNoiseLow[side][0].design (BiquadType::lowPass, fs, nf, 0.6, 0.0);
            exhaleNoiseLow[side][1].design (BiquadType::lowPass, fs, nf, 0.6, 0.0);
            advance (side);
            oscValue[side] = (float)(0.5 + 0.5 * std::sin (twoPi * oscPhase[side]));
        }
        return;
    }
    float c = synthHz;
    if (c > 0.0f)
    {
        for (int k = 0; k < 32 && c < exhale.pitchLow; ++k)
            c *= 2.0f;
        for (int k = 0; k < 32 && c > exhale.pitchHigh; ++k)
            c *= 0.5f;
        formantPitch = formantPitch <= 0.0f ? c : formantPitch + (c - formantPitch) * 0.2f;
    }
    if (formantPitch <= 0.0f) return;
    for (int side = 0; side < 2; ++side)
    {
        advance (side);
        oscValue[side] = (float)(0.5 + 0.5 * std::sin (twoPi * (0.7 * oscPhase[side] + 0.25)));
        wobble[side] = (float)std::sin (twoPi * oscPhase[side]);
        for (int j = 0; j < std::clamp (exhale.bands, 0, 3); ++j)
        {
            const double centre = std::clamp (exhale.ratio[j] * formantPitch *
                                                  (1.0 + wobble[side] * exhale.wobbleDepth * (j == 0 ? 1.0 : -0.8)),
                                              40.0, 0.45 * fs);
            formantBands[side][j].design (BiquadType::bandPass, fs, centre, exhale.q[j], 0.0);
        }
    }
}

float VoxBass::table (const float* t, double phase) const noexcept
{
    const double x = phase * tableSize;
    const int i = std::clamp ((int)x, 0, tableSize - 1);
    const float f = (float)(x - i);
    return t[i] + (t[i + 1] - t[i]) * f;
}

float VoxBass::noteToHz (float n) const noexcept
{
    return 440.0f * fastExp2 ((n - 69.0f) / 12.0f);
}

namespace
{
// One block of the ducking EQ's glide towards on or off.
float duckGlide (float smooth, bool on, int n, double fs) noexcept
{
    const float x06 = std::min ((float)n / (float)(0.06 * fs), 1.0f);
    return smooth + ((on ? 1.0f : 0.0f) - smooth) * x06;
}
} // namespace

// Moves the ducking EQ's glide on by a block and designs it where it moved; true while it cuts.
bool VoxBass::glideDucking (const VoxBassSettings& s, int n) noexcept
{
    const double fs = sampleRate;
    leadSmooth = duckGlide (leadSmooth, s.leadAudible, n, fs);
    layerSmooth = duckGlide (layerSmooth, s.lowLayerSounding, n, fs);
    if (std::abs (leadSmooth - leadDesigned) > 0.002f || std::abs (layerSmooth - layerDesigned) > 0.002f)
    {
        leadDesigned = leadSmooth;
        layerDesigned = layerSmooth;
        for (auto& d : duck)
            for (int side = 0; side < 2; ++side)
            {
                d.low[side].design (BiquadType::peak, fs, 230.0, 1.0, -3.5 * leadSmooth);
                d.high[side].design (BiquadType::peak, fs, 2800.0, 0.9, -3.0 * leadSmooth);
                d.mid[side].design (BiquadType::peak, fs, 700.0, 0.8, -2.5 * layerSmooth);
            }
    }
    return leadSmooth > 0.002f || layerSmooth > 0.002f;
}

bool VoxBass::rest (int n, const VoxBassSettings& s, float* left, float* right) noexcept
{
    if (n <= 0) return false;
    const double fs = sampleRate;
    auto coef = [fs] (double seconds) { return (float)std::exp (-1.0 / (seconds * fs)); };
    auto empty = [] (const Biquad* b, int count)
    {
        bool e = true;
        for (int k = 0; k < count; ++k)
            e = e && b[k].quiet();
        return e;
    };

    // Neither the gap filler nor the room runs, nor will this block; the gate is shut and the
    // synthesised and dropped voices have fallen silent (their envelopes only fall from here), so
    // the output is exact zeros.
    if (s.gap > 0.001f || gapTail > 0 || s.room * 0.9f > 0.001f || roomTail > 0) return false;
    if (gateOpen || (std::isfinite (note) && mainEnv > 1e-5f) || dropEnv > 1e-5f) return false;
    // The tone stage and the ducking EQ run on zeros only from empty states (or states circling
    // just above the smallest float, as filters on silence may: -600 dB).
    updateTone (s);
    if (toneActive)
    {
        const auto& t = tone[6];
        if (!(empty (t.lowShelf, 2) && empty (t.highShelf, 2) && empty (t.highPass, 2) && empty (t.lowPass, 2)))
            return false;
    }
    const bool ducks =
        duckGlide (leadSmooth, s.leadAudible, n, fs) > 0.002f || duckGlide (layerSmooth, s.lowLayerSounding, n, fs) > 0.002f;
    const auto& d = duck[0];
    if (ducks && !(empty (d.low, 2) && empty (d.high, 2) && empty (d.mid, 2))) return false;

    // What moves on silence: the envelopes fall sample by sample as in process() until they stand.
    const float attack = coef ((146.0f * s.soft + 4.0f) * 0.001);
    const float release = coef ((s.release >= 1.0f ? s.release : 90.0f + 710.0f * s.soft) * 0.001);
    const float gateCoef = 1.0f - coef (0.012), outCoef = 1.0f - coef (0.003);
    auto fall = [] (float x, float k) { return 0.0f + (x - 0.0f) * k; };
    auto step = [&]
    {
        smoothGate += (0.0f - smoothGate) * gateCoef;
        mainEnv = fall (mainEnv, mainEnv < 0.0f ? attack : release);
        outGate[0] += (std::min (8.0f * mainEnv, 1.0f) - outGate[0]) * outCoef;
        outGate[1] += (outGate[0] - outGate[1]) * outCoef;
        dropEnv = fall (dropEnv, dropEnv < 0.0f ? attack : release);
        punchEnv *= punchDecay;
    };
    const float before[6] = {smoothGate, mainEnv, outGate[0], outGate[1], dropEnv, punchEnv};
    step();
    const bool standing = before[0] == smoothGate && before[1] == mainEnv && before[2] == outGate[0] &&
                          before[3] == outGate[1] && before[4] == dropEnv && before[5] == punchEnv;
    for (int i = 1; i < n && !standing; ++i)
        step();
    updateVoice (s);
    gapFlag = 0.0f;
    const bool manual = s.thresh <= -0.5f;
    if (manual)
    {
        storedThreshold = std::pow (10.0f, std::clamp (s.thresh, -60.0f, 0.0f) / 20.0f);
        holdCounter = std::max (0, holdCounter - n);
    }
    glideDucking (s, n);
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);
    restRun = std::min (restRun + n, 1 << 30);
    return true;
}

void VoxBass::process (const VoiceBlock& block, int n, const VoxBassSettings& s, float* left, float* right,
                       float* const* stems) noexcept
{
    restRun = 0;
    // The whole body, built twice: the four-float code as it is, and the same code in the
    // processor's three-operand AVX2 encoding where it has it (the same operations in the same
    // order, so the same floats; the target leaves out fused multiply-adds).
    auto body = [&] () __attribute__ ((always_inline))
    {
        if (n <= 0) return;
        if (stems != nullptr)
            for (int k = 0; k < numStems; ++k)
                if (stems[k] != nullptr) std::fill (stems[k], stems[k] + n, 0.0f);
        if (!block.valid && !isRinging())
        {
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
            return;
        }
        const double fs = sampleRate;
        auto coef = [fs] (double seconds) { return (float)std::exp (-1.0 / (seconds * fs)); };

        // Block set-up.
        updateVoice (s);
        const int form = std::clamp (s.form, 0, 2);
        const bool dropped = form != 0 && block.mode != 0;
        const float formScale = form == 2 ? 0.7f : 1.0f;
        const float blend = std::clamp (2.0f * (s.follow - 0.5f), 0.0f, 1.0f);
        const float glide = coef ((std::min (2.0f * s.follow, 1.0f) * 105.0f + 15.0f) * 0.001);
        const float attack = coef ((146.0f * s.soft + 4.0f) * 0.001);
        const float release = coef ((s.release >= 1.0f ? s.release : 90.0f + 710.0f * s.soft) * 0.001);
        const float fat = std::clamp (s.fat, 0.0f, 1.0f);
        const bool fatOn = fat > 0.001f;
        const float grainOver = std::max (s.grain - 0.5f, 0.0f);
        const float r = std::exp2 ((14.0f * s.detune + 14.0f * grainOver) / 1200.0f);
        const float levelExponent = (1.0f - tuning[10] * fat) * (0.25f - 0.2f * grainOver);
        const float B = std::clamp (s.subBody, 0.0f, 1.0f), F = std::max (2.0f * B - 1.0f, 0.0f);
        const float w2 = B <= 0.5f ? B : 0.5f + 0.3f * F;
        const float w3 = B <= 0.5f ? 0.5f * B * (1.0f - 2.0f * B) : 0.35f * F;
        const float w4 = 0.2f * F;
        const float subNorm = std::sqrt (1.25f / (w2 * w2 + 1.0f + w3 * w3 + w4 * w4));
        const float P = std::clamp (s.breathPulse, 0.0f, 1.0f);

        if (s.gap > 0.001f)
        {
            const float decay = 1.5f + 6.0f * std::clamp (s.gapSpeed, 0.0f, 1.0f);
            if (std::abs (decay - gapDecay) > 0.005f)
            {
                gapReverb.setParams (decay, 0.55f, 6000.0f, 0.0f, 40.0f, 0.7f);
                gapDecay = decay;
            }
            gapTail = (int)((1.6f * gapDecay + 0.3f) * fs);
        }
        else
            gapTail = std::max (0, gapTail - n);
        const bool gapActive = s.gap > 0.001f || gapTail > 0;
        gapFlag = gapActive ? 1.0f : 0.0f;
        if (s.gapAir > 0.001f && gapActive) updateFilters (n);

        const float thresholdGain = std::pow (10.0f, std::clamp (s.thresh, -60.0f, 0.0f) / 20.0f);
        const bool manual = s.thresh <= -0.5f;
        if (manual) storedThreshold = thresholdGain;
        updateTone (s);

        const bool duckActive = glideDucking (s, n);
        if (stems != nullptr)
            for (int k = 0; k < 6; ++k)
                for (int side = 0; side < 2; ++side)
                {
                    copyCoefficients (tone[k].lowShelf[side], tone[6].lowShelf[side]);
                    copyCoefficients (tone[k].highShelf[side], tone[6].highShelf[side]);
                    copyCoefficients (tone[k].highPass[side], tone[6].highPass[side]);
                    copyCoefficients (tone[k].lowPass[side], tone[6].lowPass[side]);
                }
        const float w = std::clamp (s.width, 0.0f, 1.0f);
        const float sideFactor = 0.65f * w, directFactor = std::sqrt (1.0f - sideFactor * sideFactor);
        const bool talkOn = s.talk > 0.01f;
        float talkTarget[10];
        for (int k = 0; k < 10; ++k)
            talkTarget[k] = std::clamp (std::pow (10.0f, 0.9f * s.talk * block.bands[k] / 20.0f), 0.1f, 4.0f) - 1.0f;
        if (s.room * 0.9f > 0.001f)
            roomTail = (int)((4.0f * s.soft + 3.0f) * fs);
        else
            roomTail = std::max (0, roomTail - n);
        const int hold = (int)(0.06 * fs);

        const float gateCoef = 1.0f - coef (0.012), outCoef = 1.0f - coef (0.003), talkCoef = 1.0f - coef (0.015);
        const float peakCoef = coef (0.6), gapUp = 1.0f - coef (0.12), gapDown = 1.0f - coef (0.02);
        const float airUp = 1.0f - coef (0.06), airDown = 1.0f - coef (0.02);
        const float levelUp = coef (0.02), levelDown = coef (0.08), fade08 = coef (0.08);
        const float activeCoef = 1.0f - coef (0.03), exhaleAttack = 1.0f - coef (std::max (exhale.attack, 1e-4f));
        const float exhaleLp = (float)std::exp (-twoPi * std::min (500.0 * exhale.noiseTone, 0.4 * fs) / fs);
        const float gritGain = gritBase * tuning[1] * formScale * s.gritLevel * 2.0f;
        const float breathGain = breathBase * tuning[2] * formScale * s.breath * 2.0f;
        const float exhaleLength = exhale.duration * (0.5f + 1.5f * std::clamp (s.gapSpeed, 0.0f, 1.0f));
        const float* wave1 = s.wave <= 0.001f ? saw : (s.wave < 0.5f ? saw : odd);
        const float* wave2 = s.wave < 0.5f ? odd : oddSquare;
        const float waveMix = s.wave <= 0.001f ? 0.0f : (s.wave < 0.5f ? 2.0f * s.wave : 2.0f * (s.wave - 0.5f));

        // The strips' filters, the tone stage's and the ducking EQ's left and right side by side (see
        // BiquadLanes): the same samples as one section after the other.
        using V = FloatLanes;
        Biquad spare[2];
        Biquad* const sa = strip[0].s;
        Biquad* const sb = strip[1].s;
        BiquadLanes stripIn[3] = {
            {sa[0], sb[0], sa[8], sb[8]}, {sa[1], sb[1], sa[9], sb[9]}, {sa[2], sb[2], sa[10], sb[10]}};
        BiquadLanes stripLast{sa[3], sb[3], spare[0], spare[1]};
        BiquadLanes stripSplit{sa[4], sb[4], sa[5], sb[5]};
        BiquadLanes stripBands{sa[7], sb[7], sa[6], sb[6]};
        auto& t6 = tone[6];
        auto& d0 = duck[0];
        BiquadLanes toneLanes[4] = {{t6.lowShelf[0], t6.lowShelf[1], spare[0], spare[1]},
                                    {t6.highShelf[0], t6.highShelf[1], spare[0], spare[1]},
                                    {t6.highPass[0], t6.highPass[1], spare[0], spare[1]},
                                    {t6.lowPass[0], t6.lowPass[1], spare[0], spare[1]}};
        BiquadLanes duckLanes[3] = {{d0.low[0], d0.low[1], spare[0], spare[1]},
                                    {d0.high[0], d0.high[1], spare[0], spare[1]},
                                    {d0.mid[0], d0.mid[1], spare[0], spare[1]}};

        for (int i = 0; i < n; ++i)
        {
            const float N = block.pitch != nullptr ? block.pitch[i] : nan;
            const float Bn = block.pitch2 != nullptr ? block.pitch2[i] : N;
            const float L = block.lanes[0] != nullptr ? block.lanes[0][i] : 0.0f;
            const float C = block.lanes[1] != nullptr ? block.lanes[1][i] : 0.0f;

            // Gate.
            if (manual)
            {
                if (L >= thresholdGain && C > 0.0f)
                {
                    gateOpen = true;
                    holdCounter = hold;
                }
                else if (holdCounter > 0)
                    --holdCounter;
                else if (L < 0.708f * thresholdGain || C <= 0.0f)
                    gateOpen = false;
            }
            else if (gateOpen)
            {
                // Open only from a manual threshold: it stays open on the same bass note, with the
                // manual gate's hold and release against the stored threshold.
                const bool sameNote = C > 0.0f && std::isfinite (Bn) &&
                                      (std::isnan (lastBassNote) || std::abs (Bn - lastBassNote) <= 0.5f);
                if (!sameNote)
                {
                    gateOpen = false;
                    holdCounter = 0;
                }
                else if (L >= storedThreshold)
                    holdCounter = hold;
                else if (holdCounter > 0)
                    --holdCounter;
                else if (L < 0.708f * storedThreshold)
                {
                    gateOpen = false;
                    holdCounter = 0;
                }
            }
            const float v = gateOpen ? C : 0.0f;
            smoothGate += ((gateOpen ? 1.0f : 0.0f) - smoothGate) * gateCoef;

            // Target note and level.
            float ampTarget = 0.0f;
            if (std::isfinite (Bn) && v > 0.0f)
            {
                const bool strong = L >= thresholdGain;
                float target;
                if (strong || std::isnan (lastBassNote))
                {
                    lastBassNote = Bn;
                    target = Bn;
                    if (strong && blend > 0.0f && std::isfinite (N)) target = Bn + blend * (N - Bn);
                }
                else
                    target = lastBassNote;
                if (std::isnan (note) || mainEnv < 0.03f)
                {
                    note = target;
                    if (mainEnv < 0.03f) punchEnv = 1.0f;
                }
                else
                    note = target + (note - target) * glide;
                ampTarget = L > 1e-6f ? v * fastPow (std::min (L, 1.0f), levelExponent) : 0.0f;
            }
            mainEnv = ampTarget + (mainEnv - ampTarget) * (mainEnv < ampTarget ? attack : release);
            outGate[0] += (std::min (8.0f * mainEnv, 1.0f) - outGate[0]) * outCoef;
            outGate[1] += (outGate[0] - outGate[1]) * outCoef;
            const float U = outGate[1];
            const float dropTarget =
                dropped && v > 0.0f && L > 1e-6f ? std::min (fastPow (std::min (L, 1.0f), 0.35f), 1.0f) : 0.0f;
            dropEnv = dropTarget + (dropEnv - dropTarget) * (dropEnv < dropTarget ? attack : release);
            const float p = punchEnv;
            punchEnv *= punchDecay;

            // Synthesised bass.
            float outL = 0.0f, outR = 0.0f;
            float stemSubL = 0.0f, stemSubR = 0.0f, stemGritL = 0.0f, stemGritR = 0.0f, stemBreathL = 0.0f,
                  stemBreathR = 0.0f;
            const float E = mainEnv;
            if (std::isfinite (note)) synthHz = noteToHz (note);
            if (std::isfinite (note) && form != 1 && E > 1e-5f)
            {
                const float f0 = synthHz;
                const float d = 1.0f + 1.2f * s.punch * p;
                phaseA = wrapPhase (phaseA + f0 / fs / r);
                phaseB = wrapPhase (phaseB + f0 / fs * r);
                phaseSub = wrapPhase (phaseSub + f0 / fs);
                const double ph = phaseSub;
                float o = table (sine, ph) + w2 * table (sine, wrapPhase (2.0 * ph));
                if (w3 > 0.0f) o += w3 * table (sine, 3.0 * ph - std::floor (3.0 * ph));
                if (w4 > 0.0f) o += w4 * table (sine, 4.0 * ph - std::floor (4.0 * ph));
                const float sub = run2 (subLowPass, E * subNorm * o) * s.sub * tuning[0] / 0.6f * d;

                float low[2], mid[2], high[2], breath[2], shaped[2], noiseIn[2], pulse[2];
                for (int k = 0; k < 2; ++k)
                {
                    auto& st = strip[k];
                    const double phi = k == 0 ? phaseA : phaseB;
                    const float m = table (wave1, phi) + waveMix * (table (wave2, phi) - table (wave1, phi));
                    float x = (0.6f * table (sine, phi) + m) * E * d;
                    if (talkOn)
                    {
                        float add = 0.0f;
                        for (int b = 0; b < 10; ++b)
                        {
                            st.talkGain[b] += (talkTarget[b] - st.talkGain[b]) * talkCoef;
                            add += st.s[21 + b].process (x) * st.talkGain[b];
                        }
                        x += add;
                    }
                    if (fatOn) x = st.s[17].process (x);
                    const auto& sh = voiceShaper[k];
                    shaped[k] = (waveShape (sh.type, 0.6f * x * sh.preGain + sh.bias) - sh.offset) * sh.norm;
                    noiseIn[k] = noise (breathSeed[k]);
                    const double bp = wrapPhase (phi + 0.25);
                    pulse[k] = (0.5f + 0.5f * table (sine, bp)) * P + 1.0f - P;
                }
                // Sections 0-3 of each strip on the shaped voice, 8-10 on its breath noise.
                V lanes = {shaped[0], shaped[1], noiseIn[0], noiseIn[1]};
                lanes = stripIn[2].process (stripIn[1].process (stripIn[0].process (lanes)));
                const V last = stripLast.process (lanes);
                float y[2] = {last[0], last[1]};
                for (int k = 0; k < 2; ++k)
                {
                    auto& st = strip[k];
                    if (fatOn) y[k] = st.s[20].process (st.s[19].process (st.s[18].process (y[k]))) * fatGain;
                    breath[k] = lanes[2 + k] * pulse[k] * E;
                }
                // Sections 4 and 5 on the voice, then 7 on it and 6 after 5.
                const V split = stripSplit.process (V{y[0], y[1], y[0], y[1]});
                const V bands = stripBands.process (V{y[0], y[1], split[2], split[3]});
                for (int k = 0; k < 2; ++k)
                {
                    low[k] = split[k];
                    mid[k] = bands[2 + k];
                    high[k] = bands[k];
                }
                const float gritL = low[0] + mid[0] + high[0];
                const float wmix = (mid[0] + w * (directFactor * mid[1] - sideFactor * mid[0] - mid[0])) +
                                   (low[0] + w * (0.2f * low[0] + 0.98f * low[1] - low[0])) +
                                   (high[0] + w * (0.97f * high[1] - 0.25f * high[0] - high[0]));
                outL = (sub + gritL * gritGain + breath[0] * breathGain) * U;
                outR = (sub + wmix * gritGain + breath[1] * breathGain) * U;
                stemSubL = stemSubR = U * sub;
                stemGritL = U * gritL * gritGain;
                stemGritR = U * wmix * gritGain;
                stemBreathL = U * breath[0] * breathGain;
                stemBreathR = U * breath[1] * breathGain;
            }

            // Dropped voice.
            float stemDropL = 0.0f, stemDropR = 0.0f;
            const float laneL = block.lanes[2] != nullptr ? block.lanes[2][i] : 0.0f;
            const float laneR = block.lanes[3] != nullptr ? block.lanes[3][i] : 0.0f;
            if (dropped && (dropEnv > 1e-5f || std::abs (laneL) > 1e-7f))
            {
                float dq[2];
                const float lanes[2] = {std::isfinite (laneL) ? laneL : 0.0f, std::isfinite (laneR) ? laneR : 0.0f};
                for (int k = 0; k < 2; ++k)
                {
                    auto* b = strip[k].s;
                    float q = b[16].process (b[15].process (lanes[k]));
                    q = q + s.talk * (lanes[k] - q);
                    q = b[11].process (q);
                    q = shape (dropShaper[k], q);
                    dq[k] = b[14].process (b[13].process (b[12].process (q)));
                }
                const float mid = 0.5f * (dq[0] + dq[1]);
                const float side = 0.5f * (dq[0] - dq[1]);
                const float wide = side + 0.26f * dropSideLow.process (dropSideHigh.process (side));
                const float G = (0.25f * smoothGate + 0.75f * dropEnv) * tuning[3];
                stemDropL = (mid + wide) * G;
                stemDropR = (mid - wide) * G;
                outL += stemDropL;
                outR += stemDropR;
                if (s.sub > 0.01f && std::isfinite (note))
                {
                    const float fd = noteToHz (note);
                    phaseDrop1 += fd / fs;
                    phaseDrop1 -= std::floor (phaseDrop1);
                    phaseDrop2 += 1.0035 * fd / fs;
                    phaseDrop2 -= std::floor (phaseDrop2);
                    const float a = s.sub * tuning[4] / 0.6f * dropEnv;
                    const float sl = table (sine, phaseDrop1) * a, sr = table (sine, phaseDrop2) * a;
                    outL += sl;
                    outR += sr;
                    stemSubL += sl;
                    stemSubR += sr;
                }
            }

            // Gap filler.
            float tailL = 0.0f, tailR = 0.0f;
            if (gapActive)
            {
                const float u = std::max (dropEnv, mainEnv);
                peakHold = peakHold < u ? u : peakHold * peakCoef;
                float gapTarget = 0.0f, airTarget = 0.0f;
                if (peakHold > 1e-4f)
                {
                    const float rel = std::min (u / peakHold, 1.0f);
                    gapTarget =
                        (smoothstep (std::clamp ((0.75f - rel) / 0.55f, 0.0f, 1.0f)) * (1.0f - gapFloor) + gapFloor) *
                        s.gap;
                    airTarget = smoothstep (std::clamp ((0.5f - rel) / 0.35f, 0.0f, 1.0f));
                }
                gapAmount += (gapTarget - gapAmount) * (gapTarget > gapAmount ? gapUp : gapDown);
                airGate += (airTarget - airGate) * (airTarget > airGate ? airUp : airDown);
                float gl = 0.0f, gr = 0.0f;
                gapReverb.process (run2 (gapHighPass, 0.5f * (outL + outR)), gl, gr);
                gl = gapPeakHigh[0].process (gapPeakLow[0].process (gl));
                gr = gapPeakHigh[1].process (gapPeakLow[1].process (gr));
                const float lvl = std::abs (gl) + std::abs (gr);
                gapLevel = lvl + (gapLevel - lvl) * (lvl > gapLevel ? levelUp : levelDown);

                float exL = 0.0f, exR = 0.0f;
                if (exhale.exhaleMode && s.gapAir > 0.001f)
                {
                    if (airGate > 0.5f && !exhaleActive)
                    {
                        exhaleActive = true;
                        exhaleGate = 0.0f;
                        sustainLevel = releaseLevel = 1.0f;
                        exhaleTime = 0.0f;
                        exhaleLevel = peakHold;
                        loudness = exhale.loudnessExponent < 0.999f
                                       ? std::pow (std::max (peakHold, 0.02f), exhale.loudnessExponent - 1.0f)
                                       : 1.0f;
                    }
                    else if (airGate < 0.2f)
                    {
                        exhaleActive = false;
                        if (!exhale.hold)
                        {
                            sustainLevel *= fade08;
                            releaseLevel *= fade08;
                        }
                    }
                    exhaleActiveSmooth += ((exhaleActive ? 1.0f : 0.0f) - exhaleActiveSmooth) * activeCoef;
                    if (exhaleTime >= exhale.onsetDelay) exhaleGate += (1.0f - exhaleGate) * exhaleAttack;
                    const float t = exhaleTime;
                    exhaleTime += (float)(1.0 / fs);
                    float fadeA = 1.0f - smoothstep (std::min (t / exhaleLength, 1.0f));
                    float fadeB = 1.0f - smoothstep (std::min (t / (exhaleLength * exhale.fadeRatio), 1.0f));
                    if (exhale.decayRatio > 0.0f)
                    {
                        fadeA *= std::exp (-t / (exhaleLength * exhale.decayRatio));
                        fadeB *= std::exp (-t / (exhale.fadeRatio * exhaleLength * exhale.decayRatio));
                    }
                    exhaleAmp = exhaleGate * sustainLevel * fadeA;
                    if (exhaleLevel * exhaleAmp > 1e-6f)
                    {
                        const float h = exhale.hold ? exhaleActiveSmooth : 1.0f;
                        const float reverbOut[2] = {gl, gr};
                        float outs[2];
                        for (int k = 0; k < 2; ++k)
                        {
                            const float nz = noise (exhaleSeed[k]);
                            auto& lp = exhaleNoiseLp[k];
                            lp[0] = nz + (lp[0] - nz) * exhaleLp;
                            lp[1] = lp[0] + (lp[1] - lp[0]) * exhaleLp;
                            const float noisePart = run2 (exhaleNoiseLow[k], run2 (exhaleNoiseHigh[k], lp[1]));
                            const float voiced = run2 (exhaleVoiced[k], 8.0f * reverbOut[k]);
                            float o =
                                (0.4f * noisePart * exhaleLevel * exhaleGate * releaseLevel * fadeB * exhale.noiseMix +
                                 exhale.voicedMix * exhaleAmp * voiced * h) *
                                s.gapAir * (exhale.motionDepth * oscValue[k] + 1.0f - exhale.motionDepth) * loudness *
                                exhale.level;
                            if (exhale.colourOn)
                            {
                                o = colourShelf[k].process (colourPeak[k].process (run2 (colourHigh[k], o)));
                                if (exhale.extraLowPass > 0.0f) o = run2 (colourLow[k], o);
                            }
                            outs[k] = o;
                        }
                        exL = outs[0];
                        exR = outs[1];
                        if (exhale.width != 1.0f)
                        {
                            const float sd = 0.5f * (exL - exR) * exhale.width, md = 0.5f * (exL + exR);
                            exL = md + sd;
                            exR = md - sd;
                        }
                    }
                }
                else if (!exhale.exhaleMode && s.gapAir > 0.001f && gapLevel * gapAmount * airGate > 1e-7f)
                {
                    float outs[2];
                    for (int k = 0; k < 2; ++k)
                    {
                        const float nz = noise (exhaleSeed[k]);
                        float sum = 0.0f;
                        for (int j = 0; j < std::clamp (exhale.bands, 0, 3); ++j)
                            sum += formantBands[k][j].process (nz) * exhale.gain[j];
                        outs[k] = formantLowPass[k].process (sum) *
                                  (exhale.motionDepth * oscValue[k] + 1.0f - exhale.motionDepth) * gapLevel * s.gapAir *
                                  480.0f * exhale.level * airGate;
                    }
                    exL = outs[0];
                    exR = outs[1];
                }
                const float a = exhale.exhaleMode ? 1.0f : gapAmount;
                tailL = gl * tuning[15] * gapAmount + exL * a;
                tailR = gr * tuning[15] * gapAmount + exR * a;
                outL += tailL;
                outR += tailR;
            }

            // Tone and ducking.
            if (toneActive)
            {
                const V o = toneLanes[3].process (
                    toneLanes[2].process (toneLanes[1].process (toneLanes[0].process (V{outL, outR, 0.0f, 0.0f}))));
                outL = o[0] * outputGain;
                outR = o[1] * outputGain;
            }
            if (duckActive)
            {
                const V o =
                    duckLanes[2].process (duckLanes[1].process (duckLanes[0].process (V{outL, outR, 0.0f, 0.0f})));
                outL = o[0];
                outR = o[1];
            }

            // Room.
            float roomL = 0.0f, roomR = 0.0f;
            if (roomTail > 0)
            {
                room.process (roomHighPass.process (0.5f * (outL + outR)) * s.room * 0.9f, roomL, roomR);
                outL += roomL;
                outR += roomR;
            }
            left[i] = outL;
            right[i] = outR;

            if (stems != nullptr)
            {
                float values[6][2] = {{stemSubL, stemSubR},   {stemGritL, stemGritR}, {stemBreathL, stemBreathR},
                                      {stemDropL, stemDropR}, {tailL, tailR},         {roomL, roomR}};
                for (int k = 0; k < 5; ++k)
                    for (int side = 0; side < 2; ++side)
                    {
                        float x = values[k][side];
                        if (toneActive)
                        {
                            auto& t = tone[k];
                            x = t.lowPass[side].process (t.highPass[side].process (
                                    t.highShelf[side].process (t.lowShelf[side].process (x)))) *
                                outputGain;
                        }
                        if (duckActive)
                        {
                            auto& d = duck[1 + k];
                            x = d.mid[side].process (d.high[side].process (d.low[side].process (x)));
                        }
                        values[k][side] = x;
                    }
                for (int k = 0; k < 6; ++k)
                    for (int side = 0; side < 2; ++side)
                        if (auto* lane = stems[k + 6 * side]) lane[i] = values[k][side];
            }
        }
        for (auto* lanes : {&stripIn[0], &stripIn[1], &stripIn[2], &stripLast, &stripSplit, &stripBands, &toneLanes[0],
                            &toneLanes[1], &toneLanes[2], &toneLanes[3], &duckLanes[0], &duckLanes[1], &duckLanes[2]})
            lanes->store();
    };
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        return [&] () __attribute__ ((target ("avx2"))) { body(); }();
#endif
    body();
}
} // namespace trobe
