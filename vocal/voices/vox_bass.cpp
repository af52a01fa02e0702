/*
 * Turns the lead's per-sample analysis into a stereo bass. A block is either rested, when the bass
 * has died away and the input is silent, or processed: its settings become a BlockPlan, then a
 * sample passes the gate, moves the note and envelopes, feeds the synthesised and dropped voices,
 * and goes through gap filler, tone stage, ducking EQ and room in that order. Phases, envelopes
 * and filter states persist between blocks. Some filters run four at a time in Lanes, which must
 * be loaded after the block's designs and stored after its last sample.
 */
#include "vocal/voices/vox_bass.h"

#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/filters/biquad_lanes.h"
#include "vocal/dsp/lane_width.h"
#include "vocal/voices/vox_bass_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trobe
{
namespace
{
using voxbass::fastPow;
using voxbass::noise;
using voxbass::run2;
using voxbass::wrapPhase;

// Stands for "no note". NaN compares unequal even to itself, so the code tests notes with
// isfinite() or isnan().
const float nan = std::numeric_limits<float>::quiet_NaN();
} // namespace

float VoxBass::waveShape (int type, float x) noexcept
{
    // Types 1 and 2 stay within -1 to 1; type 1 bends gently, so 3 gives 0.75, where type 2 cuts
    // off at 1. Type 3 folds: its sine's argument approaches 3.04, just short of pi, so the output
    // rises to 1 and then falls back towards 0 as x grows. Type 0 and unknown types take the tanh
    // curve.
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

bool VoxBass::isRinging() const noexcept
{
    // An invalid block is still processed while this holds, so that releases and tails can finish.
    // 1e-5 is -100 dB, and processSample() tests the main envelope against the same value.
    return mainEnv > 1e-5f || dropEnv > 1e-5f || roomTail > 0 || gap.ringing();
}

__attribute__ ((always_inline)) inline float VoxBass::table (const float* t, double phase) const noexcept
{
    // Expects a phase from 0 to 1. Phase 0.25 reads entry 512. The tables hold one entry more than
    // tableSize, so i + 1 stays in range at the last index; a phase of exactly 1 gives i = 2047
    // and f = 1, which reads that extra entry.
    const double x = phase * tableSize;
    const int i = std::clamp ((int)x, 0, tableSize - 1);
    const float f = (float)(x - i);
    return t[i] + (t[i + 1] - t[i]) * f;
}

__attribute__ ((always_inline)) inline float VoxBass::noteToHz (float n) const noexcept
{
    // Twelve notes double the frequency: 69 gives 440 Hz and 57 about 220 Hz.
    return 440.0f * fastExp2 ((n - 69.0f) / 12.0f);
}

namespace
{
// One block of the ducking EQ's glide towards on or off.
float duckGlide (float smooth, bool on, int n, double fs) noexcept
{
    // The share of the remaining distance covered in this block. 480 samples at 48 kHz cover a
    // sixth of it; a block of 60 ms or more lands on the target at once, and the limit of 1
    // prevents overshoot.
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
    // Redesigning seven stereo sets is costly, so small movements wait until they add up to 0.002.
    // The designed values start at -1, which forces a design on the first call.
    if (std::abs (leadSmooth - leadDesigned) > 0.002f || std::abs (layerSmooth - layerDesigned) > 0.002f)
    {
        leadDesigned = leadSmooth;
        layerDesigned = layerSmooth;
        for (auto& d : duck)
            for (int side = 0; side < 2; ++side)
            {
                // The glide scales the depth in dB, so a half-way lead cuts 1.75 dB here. The
                // stems' sets get the same design as the main output's, which keeps the stems in
                // step with it.
                d.low[side].design (BiquadType::peak, fs, 230.0, 1.0, -3.5 * leadSmooth);
                d.high[side].design (BiquadType::peak, fs, 2800.0, 0.9, -3.0 * leadSmooth);
                d.mid[side].design (BiquadType::peak, fs, 700.0, 0.8, -2.5 * layerSmooth);
            }
    }
    // Judged by the glide and not by the switches, so the EQ keeps running while a cut fades out.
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
    if (s.gap > 0.001f || gap.ringsOn() || s.room * 0.9f > 0.001f || roomTail > 0) return false;
    // A finite note and an audible main envelope are what processSample() needs to synthesise, so
    // either one missing is enough here.
    if (gateOpen || (std::isfinite (note) && mainEnv > 1e-5f) || dropEnv > 1e-5f) return false;
    // The tone stage and the ducking EQ run on zeros only from empty states (or states circling
    // just above the smallest float, as filters on silence may: -600 dB).
    updateTone (s);
    // Set 6 is the one the main output uses; rest() writes no stems, so their sets need no check.
    if (toneActive)
    {
        const auto& t = tone[6];
        if (!(empty (t.lowShelf, 2) && empty (t.highShelf, 2) && empty (t.highPass, 2) && empty (t.lowPass, 2)))
            return false;
    }
    // Works out where the glide would land without storing it, so that a refusal further down
    // leaves the glide unmoved for process() to advance.
    const bool ducks = duckGlide (leadSmooth, s.leadAudible, n, fs) > 0.002f ||
                       duckGlide (layerSmooth, s.lowLayerSounding, n, fs) > 0.002f;
    const auto& d = duck[0];
    if (ducks && !(empty (d.low, 2) && empty (d.high, 2) && empty (d.mid, 2))) return false;

    // What moves on silence: the envelopes fall sample by sample as in process() until they stand.
    const float attack = coef ((146.0f * s.soft + 4.0f) * 0.001);
    const float release = coef ((s.release >= 1.0f ? s.release : 90.0f + 710.0f * s.soft) * 0.001);
    const float gateCoef = 1.0f - coef (0.012), outCoef = 1.0f - coef (0.003);
    // The envelope formula of followNote() with a target of zero. It must stay in step with that
    // formula, or a rested stretch would end at other values than a processed one.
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
    // A step depends on these six values and on constants alone. If one step changes none of them,
    // further steps cannot either, and the loop below is skipped.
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
        // Silence lies below any manual threshold, so passGate() would take one off the hold per
        // sample; here the whole block goes at once, stopping at zero.
        holdCounter = std::max (0, holdCounter - n);
    }
    glideDucking (s, n);
    std::fill (left, left + n, 0.0f);
    std::fill (right, right + n, 0.0f);
    // The cap keeps the sum from overflowing an int during very long silences.
    restRun = std::min (restRun + n, 1 << 30);
    return true;
}

namespace
{
void copyCoefficients (Biquad& to, const Biquad& from) noexcept
{
    // The filter memory is left alone: each stem has its own history, and overwriting it would
    // click.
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

// The stems of a frame, in the lanes' order.
enum Stem
{
    // The caller's lane is stem + 6 * side, and writeStems() filters the stems before roomStem, so
    // the order is part of the interface and the room has to stay last.
    subStem,
    gritStem,
    breathStem,
    dropStem,
    tailStem,
    roomStem
};
} // namespace

// The block's values worked out from the settings, read by every sample.
struct VoxBass::BlockPlan
{
    // Filled before the first sample and passed as const to the sample steps, so a setting takes
    // effect at a block's start.
    int form = 0, hold = 0;
    bool dropped = false, manual = false, gapActive = false, duckActive = false, talkOn = false, fatOn = false;
    // Glide, attack and release are the share of the distance that remains after a sample, so
    // values near 1 are slow.
    float thresholdGain = 1.0f, blend = 0.0f, glide = 0.0f, attack = 0.0f, release = 0.0f, levelExponent = 0.0f;
    // These three are the opposite kind: the share of the distance covered in a sample, so values
    // near 0 are slow.
    float gateCoef = 0.0f, outCoef = 0.0f, talkCoef = 0.0f;
    float punch = 0.0f, sub = 0.0f, talk = 0.0f, room = 0.0f;
    // The synthesised voice: detune ratio, the sub's harmonics, the breath's pulse, the spread.
    float ratio = 1.0f, w2 = 0.0f, w3 = 0.0f, w4 = 0.0f, subNorm = 1.0f, pulseDepth = 0.0f;
    float width = 0.0f, sideFactor = 0.0f, directFactor = 1.0f, gritGain = 0.0f, breathGain = 0.0f, waveMix = 0.0f;
    const float* wave1 = nullptr;
    const float* wave2 = nullptr;
    // Band gains less one, because the bands are added to the dry voice; 0 leaves a band as it is.
    float talkTarget[10]{};
};

// The strips' filters, the tone stage's and the ducking EQ's left and right side by side (see
// BiquadLanes): the same samples as one section after the other. Held over a block.
struct VoxBass::Lanes
{
    // Fills the unused places of groups that need only two filters. It must be declared before the
    // lanes, since members are initialised in this order and the lanes are built from it.
    Biquad spare[2];
    BiquadLanes stripIn[3], stripLast, stripSplit, stripBands, tone[4], duck[3];

    // Strip sections 0 to 10 run here; sections 11 to 30 run directly on their Biquads. A section
    // must not be run both ways within a block, or its two histories would part. The order of the
    // four places matters to synthesise(): stripBands has section 7 first, then section 6.
    __attribute__ ((always_inline)) explicit Lanes (VoxBass& v) noexcept
        : stripIn{{v.strip[0].s[0], v.strip[1].s[0], v.strip[0].s[8], v.strip[1].s[8]},
                  {v.strip[0].s[1], v.strip[1].s[1], v.strip[0].s[9], v.strip[1].s[9]},
                  {v.strip[0].s[2], v.strip[1].s[2], v.strip[0].s[10], v.strip[1].s[10]}},
          stripLast{v.strip[0].s[3], v.strip[1].s[3], spare[0], spare[1]}, stripSplit{v.strip[0].s[4], v.strip[1].s[4],
                                                                                      v.strip[0].s[5], v.strip[1].s[5]},
          stripBands{v.strip[0].s[7], v.strip[1].s[7], v.strip[0].s[6], v.strip[1].s[6]},
          tone{{v.tone[6].lowShelf[0], v.tone[6].lowShelf[1], spare[0], spare[1]},
               {v.tone[6].highShelf[0], v.tone[6].highShelf[1], spare[0], spare[1]},
               {v.tone[6].highPass[0], v.tone[6].highPass[1], spare[0], spare[1]},
               {v.tone[6].lowPass[0], v.tone[6].lowPass[1], spare[0], spare[1]}},
          duck{{v.duck[0].low[0], v.duck[0].low[1], spare[0], spare[1]},
               {v.duck[0].high[0], v.duck[0].high[1], spare[0], spare[1]},
               {v.duck[0].mid[0], v.duck[0].mid[1], spare[0], spare[1]}}
    {
    }

    // Writes the filter histories back for the next block. A group added to Lanes must be added
    // here too, or it would restart from old state at each block.
    void store() noexcept
    {
        for (auto* lanes : {&stripIn[0], &stripIn[1], &stripIn[2], &stripLast, &stripSplit, &stripBands, &tone[0],
                            &tone[1], &tone[2], &tone[3], &duck[0], &duck[1], &duck[2]})
            lanes->store();
    }
};

// One sample of the lead's analysis: its note and the bass note (MIDI, NaN none), its level and
// voicing confidence, and the dropped voice's lanes.
struct VoxBass::LeadSample
{
    // note must come before bassNote: without a second pitch track bassNote copies it, and members
    // are initialised in declaration order. A missing level or confidence lane reads as 0, which
    // gives the gate nothing to open on.
    float note, bassNote, level, confidence, droppedL, droppedR;

    __attribute__ ((always_inline)) LeadSample (const VoiceBlock& block, int i) noexcept
        : note (block.pitch != nullptr ? block.pitch[i] : nan),
          bassNote (block.pitch2 != nullptr ? block.pitch2[i] : note),
          level (block.lanes[0] != nullptr ? block.lanes[0][i] : 0.0f),
          confidence (block.lanes[1] != nullptr ? block.lanes[1][i] : 0.0f),
          droppedL (block.lanes[2] != nullptr ? block.lanes[2][i] : 0.0f),
          droppedR (block.lanes[3] != nullptr ? block.lanes[3][i] : 0.0f)
    {
    }
};

// One sample's output and its stems (see Stem), left and right.
struct VoxBass::Frame
{
    // A new frame starts at zero, so a source that is skipped for a sample leaves its stem silent.
    float left = 0.0f, right = 0.0f;
    float stem[6][2]{};
};

__attribute__ ((always_inline)) inline void VoxBass::planSynthesis (BlockPlan& b, const VoiceBlock& block,
                                                                    const VoxBassSettings& s) noexcept
{
    const double fs = sampleRate;
    auto coef = [fs] (double seconds) { return (float)std::exp (-1.0 / (seconds * fs)); };
    // With both voices on, the grit and breath drop to 0.7; the sub has no such scaling.
    const float formScale = b.form == 2 ? 0.7f : 1.0f;
    const float fat = std::clamp (s.fat, 0.0f, 1.0f);
    b.fatOn = fat > 0.001f;
    const float grainOver = std::max (s.grain - 0.5f, 0.0f);
    // Detune 0.5 with grain up to 0.5 gives 7 cents. One voice divides by the ratio and the other
    // multiplies, so they lie 14 cents apart around the note.
    b.ratio = std::exp2 ((14.0f * s.detune + 14.0f * grainOver) / 1200.0f);
    // A small exponent evens out the singer's dynamics: at 0.25 a level of 0.0625 becomes 0.5.
    // More grain or fat flattens it further.
    b.levelExponent = (1.0f - tuning[10] * fat) * (0.25f - 0.2f * grainOver);
    const float B = std::clamp (s.subBody, 0.0f, 1.0f), F = std::max (2.0f * B - 1.0f, 0.0f);
    // The lower half of the body range raises the second harmonic, with a little of the third in
    // between; the upper half brings in the third and fourth. At 0.5 both branches give 0.5 for
    // the second and 0 for the third, so there is no jump.
    b.w2 = B <= 0.5f ? B : 0.5f + 0.3f * F;
    b.w3 = B <= 0.5f ? 0.5f * B * (1.0f - 2.0f * B) : 0.35f * F;
    b.w4 = 0.2f * F;
    // Holds the summed squares of the harmonics at 1.25. Body 0.5 gives a factor of 1, body 0
    // about 1.12 and body 1 about 0.83.
    b.subNorm = std::sqrt (1.25f / (b.w2 * b.w2 + 1.0f + b.w3 * b.w3 + b.w4 * b.w4));
    b.pulseDepth = std::clamp (s.breathPulse, 0.0f, 1.0f);
    b.width = std::clamp (s.width, 0.0f, 1.0f);
    b.sideFactor = 0.65f * b.width;
    // Makes the two factors' squares add up to 1. At full width they are 0.65 and about 0.76, so
    // the root's argument stays positive.
    b.directFactor = std::sqrt (1.0f - b.sideFactor * b.sideFactor);
    b.talkOn = s.talk > 0.01f;
    // With talk at 1, a band of 10 dB becomes 10^0.45, about 2.82, and is stored as 1.82. The
    // limits keep the stored value from -0.9 to 3.
    for (int k = 0; k < 10; ++k)
        b.talkTarget[k] = std::clamp (std::pow (10.0f, 0.9f * s.talk * block.bands[k] / 20.0f), 0.1f, 4.0f) - 1.0f;
    b.talkCoef = 1.0f - coef (0.015);
    b.gritGain = gritBase * tuning[1] * formScale * s.gritLevel * 2.0f;
    b.breathGain = breathBase * tuning[2] * formScale * s.breath * 2.0f;
    // Two crossfades that meet at 0.5, where the result is purely odd: 0.25 is half saw and half
    // odd, 0.75 half odd and half oddSquare.
    b.wave1 = s.wave <= 0.001f ? saw : (s.wave < 0.5f ? saw : odd);
    b.wave2 = s.wave < 0.5f ? odd : oddSquare;
    b.waveMix = s.wave <= 0.001f ? 0.0f : (s.wave < 0.5f ? 2.0f * s.wave : 2.0f * (s.wave - 0.5f));
}

__attribute__ ((always_inline)) inline void VoxBass::planBlock (BlockPlan& b, const VoiceBlock& block, int n,
                                                                const VoxBassSettings& s, bool withStems) noexcept
{
    const double fs = sampleRate;
    auto coef = [fs] (double seconds) { return (float)std::exp (-1.0 / (seconds * fs)); };
    updateVoice (s);
    // Has to come before planSynthesis(), which reads the form from the plan.
    b.form = std::clamp (s.form, 0, 2);
    b.dropped = b.form != 0 && block.mode != 0;
    // The upper half of follow pulls the target towards the sung note, while the lower half
    // lengthens the glide from 15 to 120 ms. Follow 0.75 gives a blend of 0.5 and the full 120 ms.
    b.blend = std::clamp (2.0f * (s.follow - 0.5f), 0.0f, 1.0f);
    b.glide = coef ((std::min (2.0f * s.follow, 1.0f) * 105.0f + 15.0f) * 0.001);
    // 4 to 150 ms. The attack and release formulas are repeated in rest() and must be changed
    // together.
    b.attack = coef ((146.0f * s.soft + 4.0f) * 0.001);
    b.release = coef ((s.release >= 1.0f ? s.release : 90.0f + 710.0f * s.soft) * 0.001);
    b.punch = s.punch;
    b.sub = s.sub;
    b.talk = s.talk;
    b.room = s.room;
    planSynthesis (b, block, s);

    // synthHz still holds the pitch of the last sounding sample before this block.
    b.gapActive = gap.startBlock (s.gap, s.gapSpeed, s.gapAir, tuning[15], synthHz, n);
    gapFlag = b.gapActive ? 1.0f : 0.0f;

    b.thresholdGain = std::pow (10.0f, std::clamp (s.thresh, -60.0f, 0.0f) / 20.0f);
    b.manual = s.thresh <= -0.5f;
    // Kept when the setting leaves the manual range, so a gate that is already open can go on
    // being measured against it.
    if (b.manual) storedThreshold = b.thresholdGain;
    b.hold = (int)(0.06 * fs);
    b.gateCoef = 1.0f - coef (0.012);
    b.outCoef = 1.0f - coef (0.003);

    updateTone (s);
    b.duckActive = glideDucking (s, n);
    // With the main output's coefficients, the filtered stems add up to the filtered output.
    if (withStems)
        for (int k = 0; k < 6; ++k)
            for (int side = 0; side < 2; ++side)
            {
                copyCoefficients (tone[k].lowShelf[side], tone[6].lowShelf[side]);
                copyCoefficients (tone[k].highShelf[side], tone[6].highShelf[side]);
                copyCoefficients (tone[k].highPass[side], tone[6].highPass[side]);
                copyCoefficients (tone[k].lowPass[side], tone[6].lowPass[side]);
            }
    // Refilled while the room is on, to between 3 and 7 seconds, and counted down by blocks once
    // it is off. The room runs on until then, so its reverb dies away instead of being cut.
    if (s.room * 0.9f > 0.001f)
        roomTail = (int)((4.0f * s.soft + 3.0f) * fs);
    else
        roomTail = std::max (0, roomTail - n);
}

// The gate on the lead's level: a manual threshold with a hold, or (opened by one) held on the
// same bass note. Returns the confidence it lets through.
__attribute__ ((always_inline)) inline float VoxBass::passGate (const BlockPlan& b, const LeadSample& x) noexcept
{
    const float L = x.level, C = x.confidence, Bn = x.bassNote;
    if (b.manual)
    {
        // With a threshold of 0.126 the gate opens there, then stays open for 60 ms after the last
        // sample that reached it, and afterwards closes below about 0.089. Between those two
        // levels it keeps its state, which stops it from chattering.
        if (L >= b.thresholdGain && C > 0.0f)
        {
            gateOpen = true;
            holdCounter = b.hold;
        }
        else if (holdCounter > 0)
            --holdCounter;
        else if (L < 0.708f * b.thresholdGain || C <= 0.0f)
            gateOpen = false;
    }
    else if (gateOpen)
    {
        // Open only from a manual threshold: it stays open on the same bass note, with the
        // manual gate's hold and release against the stored threshold.
        const bool sameNote =
            C > 0.0f && std::isfinite (Bn) && (std::isnan (lastBassNote) || std::abs (Bn - lastBassNote) <= 0.5f);
        // A bass note within half a semitone of the last counts as the same: after 40, 40.4 holds
        // the gate and 41 shuts it. So does a lost note or zero confidence, without waiting for
        // the hold.
        if (!sameNote)
        {
            gateOpen = false;
            holdCounter = 0;
        }
        else if (L >= storedThreshold)
            holdCounter = b.hold;
        else if (holdCounter > 0)
            --holdCounter;
        else if (L < 0.708f * storedThreshold)
        {
            gateOpen = false;
            holdCounter = 0;
        }
    }
    // An open gate can still return 0 when confidence drops out during the hold.
    const float v = gateOpen ? C : 0.0f;
    smoothGate += ((gateOpen ? 1.0f : 0.0f) - smoothGate) * b.gateCoef;
    return v;
}

// The note glides to the bass note (blended towards the sung one); the envelopes follow the
// level the gate lets through. Returns the punch before this sample's decay.
__attribute__ ((always_inline)) inline float VoxBass::followNote (const BlockPlan& b, const LeadSample& x,
                                                                  float v) noexcept
{
    const float N = x.note, Bn = x.bassNote, L = x.level;
    // Without a note or confidence the target stays 0 and the note is left untouched, so the
    // release fades at the last pitch.
    float ampTarget = 0.0f;
    if (std::isfinite (Bn) && v > 0.0f)
    {
        // Below the threshold, as during the hold, the pitch estimate is not followed and the last
        // accepted bass note is used.
        const bool strong = L >= b.thresholdGain;
        float target;
        if (strong || std::isnan (lastBassNote))
        {
            // Stores the unblended note, because passGate() compares it with later bass notes.
            // With 40 in the bass, 52 sung and a blend of 0.5, the target is 46.
            lastBassNote = Bn;
            target = Bn;
            if (strong && b.blend > 0.0f && std::isfinite (N)) target = Bn + b.blend * (N - Bn);
        }
        else
            target = lastBassNote;
        // From near silence the note jumps instead of sliding from an old pitch, and the punch
        // restarts. A NaN note has to jump as well, since the glide formula would keep it NaN.
        if (std::isnan (note) || mainEnv < 0.03f)
        {
            note = target;
            if (mainEnv < 0.03f) punchEnv = 1.0f;
        }
        else
            note = target + (note - target) * b.glide;
        ampTarget = L > 1e-6f ? v * fastPow (std::min (L, 1.0f), b.levelExponent) : 0.0f;
    }
    mainEnv = ampTarget + (mainEnv - ampTarget) * (mainEnv < ampTarget ? b.attack : b.release);
    // Two 3 ms smoothers in a row open and close the output without clicks. The factor of 8 has
    // the gate heading for fully open from an envelope of 0.125.
    outGate[0] += (std::min (8.0f * mainEnv, 1.0f) - outGate[0]) * b.outCoef;
    outGate[1] += (outGate[0] - outGate[1]) * b.outCoef;
    const float dropTarget =
        b.dropped && v > 0.0f && L > 1e-6f ? std::min (fastPow (std::min (L, 1.0f), 0.35f), 1.0f) : 0.0f;
    dropEnv = dropTarget + (dropEnv - dropTarget) * (dropEnv < dropTarget ? b.attack : b.release);
    const float p = punchEnv;
    punchEnv *= punchDecay;
    return p;
}

// The sub: a sine on the note with its body's harmonics, low-passed. d: the punch's boost.
__attribute__ ((always_inline)) inline float VoxBass::subSample (const BlockPlan& b, float E, float d) noexcept
{
    // The harmonics are read from multiples of one phase, so they stay locked to the fundamental.
    // At phase 0.9 the third is read at 2.7 - 2 = 0.7.
    const double ph = phaseSub;
    float o = table (sine, ph) + b.w2 * table (sine, wrapPhase (2.0 * ph));
    if (b.w3 > 0.0f) o += b.w3 * table (sine, 3.0 * ph - std::floor (3.0 * ph));
    if (b.w4 > 0.0f) o += b.w4 * table (sine, 4.0 * ph - std::floor (4.0 * ph));
    // The division makes the default sub level of 0.6 a gain of 1 before tuning.
    return run2 (subLowPass, E * b.subNorm * o) * b.sub * tuning[0] / 0.6f * d;
}

// One side's wavetable voice through the talk bands, the fat peak and the shaper; its breath
// pulse (1 when the pulse is off).
__attribute__ ((always_inline)) inline void VoxBass::shapeVoice (const BlockPlan& b, int k, float E, float d,
                                                                 float& shaped, float& pulse) noexcept
{
    auto& st = strip[k];
    const double phi = k == 0 ? phaseA : phaseB;
    const float m = table (b.wave1, phi) + b.waveMix * (table (b.wave2, phi) - table (b.wave1, phi));
    float x = (0.6f * table (sine, phi) + m) * E * d;
    if (b.talkOn)
    {
        float add = 0.0f;
        for (int j = 0; j < 10; ++j)
        {
            // Gains glide over 15 ms, so changing band levels don't step. The bands all filter the
            // same x, and their sum is added after the loop; adding inside it would chain them.
            st.talkGain[j] += (b.talkTarget[j] - st.talkGain[j]) * b.talkCoef;
            add += st.s[21 + j].process (x) * st.talkGain[j];
        }
        x += add;
    }
    if (b.fatOn) x = st.s[17].process (x);
    const auto& sh = voiceShaper[k];
    shaped = (waveShape (sh.type, 0.6f * x * sh.preGain + sh.bias) - sh.offset) * sh.norm;
    // A quarter cycle ahead turns the sine into a cosine, so the pulse peaks at the start of the
    // voice's cycle. With a depth of 0.35 it swings between 0.65 and 1.
    const double bp = wrapPhase (phi + 0.25);
    pulse = (0.5f + 0.5f * table (sine, bp)) * b.pulseDepth + 1.0f - b.pulseDepth;
}

// The synthesised bass: the sub, and the two voices and their breath through the strips, split
// into low, mid and high and spread by the width.
__attribute__ ((always_inline)) inline void VoxBass::synthesise (const BlockPlan& b, Lanes& lanes, float p,
                                                                 Frame& f) noexcept
{
    using V = FloatLanes;
    const double fs = sampleRate;
    const float E = mainEnv;
    const float U = outGate[1];
    const float f0 = synthHz;
    // At full punch a new note starts at 2.2 times its level and decays back to 1.
    const float d = 1.0f + 1.2f * b.punch * p;
    phaseA = wrapPhase (phaseA + f0 / fs / b.ratio);
    phaseB = wrapPhase (phaseB + f0 / fs * b.ratio);
    phaseSub = wrapPhase (phaseSub + f0 / fs);
    const float sub = subSample (b, E, d);

    float shaped[2], noiseIn[2], pulse[2];
    for (int k = 0; k < 2; ++k)
    {
        shapeVoice (b, k, E, d, shaped[k], pulse[k]);
        noiseIn[k] = noise (breathSeed[k]);
    }
    // Sections 0-3 of each strip on the shaped voice, 8-10 on its breath noise.
    V in = {shaped[0], shaped[1], noiseIn[0], noiseIn[1]};
    in = lanes.stripIn[2].process (lanes.stripIn[1].process (lanes.stripIn[0].process (in)));
    const V voiced = lanes.stripLast.process (in);
    float y[2] = {voiced[0], voiced[1]}, breath[2];
    for (int k = 0; k < 2; ++k)
    {
        auto& st = strip[k];
        if (b.fatOn) y[k] = st.s[20].process (st.s[19].process (st.s[18].process (y[k]))) * fatGain;
        // Takes the noise after three sections; the fourth group's places for it hold spare
        // filters.
        breath[k] = in[2 + k] * pulse[k] * E;
    }
    // Sections 4 and 5 on the voice, then 7 on it and 6 after 5.
    const V split = lanes.stripSplit.process (V{y[0], y[1], y[0], y[1]});
    const V bands = lanes.stripBands.process (V{y[0], y[1], split[2], split[3]});
    const float low[2] = {split[0], split[1]}, mid[2] = {bands[2], bands[3]}, high[2] = {bands[0], bands[1]};
    const float w = b.width;
    const float gritL = low[0] + mid[0] + high[0];
    // The left side is voice 0 alone. At width 0 the right side equals it; at width 1 each band is
    // mostly voice 1 with some of voice 0 added or subtracted, with weights whose squares sum to
    // about 1, so the level barely changes.
    const float wmix = (mid[0] + w * (b.directFactor * mid[1] - b.sideFactor * mid[0] - mid[0])) +
                       (low[0] + w * (0.2f * low[0] + 0.98f * low[1] - low[0])) +
                       (high[0] + w * (0.97f * high[1] - 0.25f * high[0] - high[0]));
    f.left = (sub + gritL * b.gritGain + breath[0] * b.breathGain) * U;
    f.right = (sub + wmix * b.gritGain + breath[1] * b.breathGain) * U;
    f.stem[subStem][0] = f.stem[subStem][1] = U * sub;
    f.stem[gritStem][0] = U * gritL * b.gritGain;
    f.stem[gritStem][1] = U * wmix * b.gritGain;
    f.stem[breathStem][0] = U * breath[0] * b.breathGain;
    f.stem[breathStem][1] = U * breath[1] * b.breathGain;
}

// The lead dropped by octaves through each side's strip, widened, with a sine on the note under it.
__attribute__ ((always_inline)) inline void VoxBass::dropVoice (const BlockPlan& b, const LeadSample& x,
                                                                Frame& f) noexcept
{
    const double fs = sampleRate;
    float dq[2];
    // A NaN or infinity entering a recursive filter would stay in its memory, so such samples
    // become silence.
    const float lanes[2] = {std::isfinite (x.droppedL) ? x.droppedL : 0.0f,
                            std::isfinite (x.droppedR) ? x.droppedR : 0.0f};
    for (int k = 0; k < 2; ++k)
    {
        auto* s = strip[k].s;
        float q = s[16].process (s[15].process (lanes[k]));
        // Fades from the filtered lane at talk 0 to the lane as it came at talk 1.
        q = q + b.talk * (lanes[k] - q);
        q = s[11].process (q);
        q = shape (dropShaper[k], q);
        dq[k] = s[14].process (s[13].process (s[12].process (q)));
    }
    // Widening touches the side part alone, so the left and right of this voice still add up to
    // twice the mid.
    const float mid = 0.5f * (dq[0] + dq[1]);
    const float side = 0.5f * (dq[0] - dq[1]);
    const float wide = side + 0.26f * dropSideLow.process (dropSideHigh.process (side));
    const float G = (0.25f * smoothGate + 0.75f * dropEnv) * tuning[3];
    auto& drop = f.stem[dropStem];
    drop[0] = (mid + wide) * G;
    drop[1] = (mid - wide) * G;
    f.left += drop[0];
    f.right += drop[1];
    if (b.sub > 0.01f && std::isfinite (note))
    {
        const float fd = noteToHz (note);
        // The second sine runs 0.35% higher, 100.35 Hz against 100, so the two sides drift slowly
        // apart. They are added to the sub stem, where the synthesised sub may already be.
        phaseDrop1 += fd / fs;
        phaseDrop1 -= std::floor (phaseDrop1);
        phaseDrop2 += 1.0035 * fd / fs;
        phaseDrop2 -= std::floor (phaseDrop2);
        const float a = b.sub * tuning[4] / 0.6f * dropEnv;
        const float sl = table (sine, phaseDrop1) * a, sr = table (sine, phaseDrop2) * a;
        f.left += sl;
        f.right += sr;
        f.stem[subStem][0] += sl;
        f.stem[subStem][1] += sr;
    }
}

__attribute__ ((always_inline)) inline void VoxBass::toneAndDuck (const BlockPlan& b, Lanes& lanes, Frame& f) noexcept
{
    using V = FloatLanes;
    // The last two places carry zeros. Filter order and output gain must match writeStems(), or
    // the stems would no longer add up to the output.
    if (toneActive)
    {
        const V o = lanes.tone[3].process (
            lanes.tone[2].process (lanes.tone[1].process (lanes.tone[0].process (V{f.left, f.right, 0.0f, 0.0f}))));
        f.left = o[0] * outputGain;
        f.right = o[1] * outputGain;
    }
    if (b.duckActive)
    {
        const V o =
            lanes.duck[2].process (lanes.duck[1].process (lanes.duck[0].process (V{f.left, f.right, 0.0f, 0.0f})));
        f.left = o[0];
        f.right = o[1];
    }
}

// The stems before the room through the tone stage and the ducking EQ as the output went; then
// every stem into its lanes.
__attribute__ ((always_inline)) inline void VoxBass::writeStems (const BlockPlan& b, Frame& f, float* const* stems,
                                                                 int i) noexcept
{
    // The room stem is left out because the room is fed from the output after these filters. Duck
    // sets are shifted by one, since set 0 belongs to the main output.
    for (int k = 0; k < 5; ++k)
        for (int side = 0; side < 2; ++side)
        {
            float x = f.stem[k][side];
            if (toneActive)
            {
                auto& t = tone[k];
                x = t.lowPass[side].process (
                        t.highPass[side].process (t.highShelf[side].process (t.lowShelf[side].process (x)))) *
                    outputGain;
            }
            if (b.duckActive)
            {
                auto& d = duck[1 + k];
                x = d.mid[side].process (d.high[side].process (d.low[side].process (x)));
            }
            f.stem[k][side] = x;
        }
    for (int k = 0; k < 6; ++k)
        for (int side = 0; side < 2; ++side)
            if (auto* lane = stems[k + 6 * side]) lane[i] = f.stem[k][side];
}

__attribute__ ((always_inline)) inline void VoxBass::processSample (const BlockPlan& b, Lanes& lanes,
                                                                    const LeadSample& x, Frame& f) noexcept
{
    const float v = passGate (b, x);
    const float punch = followNote (b, x, v);
    // Updated before the synthesis that reads it, and kept while there is no note.
    if (std::isfinite (note)) synthHz = noteToHz (note);
    if (std::isfinite (note) && b.form != 1 && mainEnv > 1e-5f) synthesise (b, lanes, punch, f);
    // The test on the incoming lane lets the strip's filters start before the envelope has risen.
    if (b.dropped && (dropEnv > 1e-5f || std::abs (x.droppedL) > 1e-7f)) dropVoice (b, x, f);
    if (b.gapActive)
    {
        auto& tail = f.stem[tailStem];
        // Runs before the tone stage and ducking EQ, so the filler's tail is filtered with the
        // voices.
        gap.process (std::max (dropEnv, mainEnv), f.left, f.right, tail[0], tail[1]);
        f.left += tail[0];
        f.right += tail[1];
    }
    toneAndDuck (b, lanes, f);
    if (roomTail > 0)
    {
        auto& r = f.stem[roomStem];
        // The room gets a mono sum of the finished output, and its stereo return bypasses the tone
        // stage and ducking EQ.
        room.process (roomHighPass.process (0.5f * (f.left + f.right)) * b.room * 0.9f, r[0], r[1]);
        f.left += r[0];
        f.right += r[1];
    }
}

__attribute__ ((always_inline)) inline void VoxBass::processBlock (const VoiceBlock& block, int n,
                                                                   const VoxBassSettings& s, float* left, float* right,
                                                                   float* const* stems) noexcept
{
    if (n <= 0) return;
    // Cleared before the early return below, so a silent block leaves no old samples in the stems.
    if (stems != nullptr)
        for (int k = 0; k < numStems; ++k)
            if (stems[k] != nullptr) std::fill (stems[k], stems[k] + n, 0.0f);
    if (!block.valid && !isRinging())
    {
        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        return;
    }
    BlockPlan b;
    planBlock (b, block, n, s, stems != nullptr);
    // Must follow planBlock(), which may redesign the filters that are loaded here.
    Lanes lanes (*this);
    for (int i = 0; i < n; ++i)
    {
        Frame f;
        processSample (b, lanes, LeadSample (block, i), f);
        left[i] = f.left;
        right[i] = f.right;
        if (stems != nullptr) writeStems (b, f, stems, i);
    }
    lanes.store();
}

void VoxBass::process (const VoiceBlock& block, int n, const VoxBassSettings& s, float* left, float* right,
                       float* const* stems) noexcept
{
    restRun = 0;
#if defined(__x86_64__) || defined(__i386__)
    // The same block in the processor's three-operand AVX2 encoding where it has it: the same
    // operations in the same order, so the same floats (the target leaves out fused multiply-adds).
    if (wideLanes()) return [&]() __attribute__ ((target ("avx2")))
        {
            // processBlock() and its steps are forced inline, so their code is built for the
            // lambda's AVX2 target; an ordinary call would run the baseline build.
            processBlock (block, n, s, left, right, stems);
        }
    ();
#endif
    processBlock (block, n, s, left, right, stems);
}
} // namespace trobe
