/*
 * Turns a mono block into stereo through one of seven modulation effects, after an optional fuzz
 * stage. process() clears what the previous effect left, works out the block's constants in
 * planBlock(), then goes through the block in runs of up to 8 samples: planRun() sets targets from
 * the phase at the run's end, and one sample function per effect does the audio. The effects share
 * two delay rings, one write position and the delays array, whose entries are delay times for
 * chorus, ensemble and flanger but all-pass coefficients for the phaser. advance() moves the
 * clocks on without audio, so its arithmetic has to stay in step with process(). prepare() sizes
 * the rings; until then process() copies its input to both sides.
 */
#include "vocal/voices/mod_fx.h"

#include "vocal/dsp/pitch/ring_lanes.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <iterator>
#include <numbers>

namespace trobe
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr float sqrt2 = 1.41421356f;

// Coefficient of a one-pole follower: fed a step, it covers 1 - 1/e, about 63 %, of the distance
// after the given seconds. For 0.3 s at 44100 Hz it is about 0.0000756 per sample.
float follower (double seconds, double fs) noexcept
{
    return (float)(1.0 - std::exp (-1.0 / (seconds * fs)));
}

// Fractional part by floor, so negative input wraps upwards: -0.25 gives 0.75.
float frac (double x) noexcept
{
    return (float)(x - std::floor (x));
}

// Topology-preserving state-variable filter, one sample: returns {band, low}.
struct SvfOut
{
    float band, low;
};

// ic holds the two integrator states and belongs to one filter and one channel. The states are
// updated from the solved outputs (2v - ic, the trapezoidal rule), which lets the coefficients
// change between runs without the states being rescaled.
SvfOut svf (float* ic, float a1, float a2, float a3, float x) noexcept
{
    const float v3 = x - ic[1];
    const float v1 = a1 * ic[0] + a2 * v3;
    const float v2 = ic[1] + a2 * ic[0] + a3 * v3;
    ic[0] = 2.0f * v1 - ic[0];
    ic[1] = 2.0f * v2 - ic[1];
    return {v1, v2};
}

// The tangent prewarps the cutoff so that it lands on hz after discretisation; hz must stay below
// fs / 2, where the tangent runs off. k is the damping, 1 / Q: 1.6666666 means a Q of 0.6, and
// 1.4144272 is close to Butterworth.
void svfCoefficients (double hz, double k, double fs, float& a1, float& a2, float& a3) noexcept
{
    const double g = std::tan (std::numbers::pi * hz / fs);
    const double b1 = 1.0 / (1.0 + g * (g + k));
    a1 = (float)b1;
    a2 = (float)(g * b1);
    a3 = (float)(g * g * b1);
}
// Four chorus voices' reads side by side: ModFx::hermite lane by lane in its order of operations
// (the same floats), after each delay's glide step.
FloatLanes hermite4 (const std::vector<float>& ring, int mask, int write, float* delay, const float* step) noexcept
{
    using namespace ringlanes;
    // The glided delays are stored back before the clamp below, so the clamp limits where the ring
    // is read and leaves the glide itself alone.
    V d = load4 (delay) + load4 (step);
    std::memcpy (delay, &d, sizeof d);
    // The four points lie from one before to two after the whole read index. A delay of at least 2
    // keeps the newest of them at or behind the write position; mask - 4 keeps the oldest from
    // running round into new samples.
    const float top = (float)(mask - 4);
    d = d < 2.0f ? V{2.0f, 2.0f, 2.0f, 2.0f} : d; // std::clamp's order
    d = top < d ? V{top, top, top, top} : d;
    V t;
    const VI i = floorLanes ((float)write - d, t);
    // b is each lane's first point. If no lane's four points cross the ring's end, each lane is
    // one straight load and the transpose sorts them by position; otherwise every index is masked
    // on its own.
    const VI b = (i - 1) & mask;
    const float* x = ring.data();
    V xm, x0, x1, x2;
    if (noWrap (b, mask))
        transpose (load4 (x + b[0]), load4 (x + b[1]), load4 (x + b[2]), load4 (x + b[3]), xm, x0, x1, x2);
    else
    {
        const VI i0 = i & mask, i1 = (i + 1) & mask, i2 = (i + 2) & mask;
        xm = V{x[b[0]], x[b[1]], x[b[2]], x[b[3]]};
        x0 = V{x[i0[0]], x[i0[1]], x[i0[2]], x[i0[3]]};
        x1 = V{x[i1[0]], x[i1[1]], x[i1[2]], x[i1[3]]};
        x2 = V{x[i2[0]], x[i2[1]], x[i2[2]], x[i2[3]]};
    }
    // Cubic through the two middle points: t = 0 gives x0 and t = 1 gives x1, with the slopes
    // taken from the outer neighbours, so the curve stays smooth as the delay glides across
    // samples.
    const V c1 = 0.5f * (x1 - xm);
    const V c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const V c3 = 0.5f * (x2 - xm) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
}

// The rotary's horn and drum speeds over a block: where they start (the targets on the first
// block) and where they have glided to by its end.
struct RotorRamp
{
    float hornFrom = 0.0f, drumFrom = 0.0f, hornTo = 0.0f, drumTo = 0.0f;
};

// Horn and drum close in on their targets with time constants of 0.8 s and 3 s, so the drum lags
// when the rate changes. At rate 6 the targets are 6 and 5.22 Hz; a block of 512 at 44100 Hz
// covers about 1.4 % of the horn's gap and 0.4 % of the drum's. The exponential makes the end
// speed independent of how the time is cut into blocks. For other effects the end speeds stay 0
// and the callers must not store them.
RotorRamp rotorRamp (bool rotary, float horn, float drum, float rate, int n, double fs) noexcept
{
    RotorRamp r { horn, drum };
    if (! rotary) return r;
    const float hornTarget = std::max (rate, 0.05f), drumTarget = 0.87f * hornTarget;
    // Negative means no speed yet (set by reset()): start at the target instead of spinning up
    // from rest.
    if (r.hornFrom < 0.0f) r.hornFrom = hornTarget;
    if (r.drumFrom < 0.0f) r.drumFrom = drumTarget;
    r.hornTo = r.hornFrom + (hornTarget - r.hornFrom) * (float)(1.0 - std::exp (-n / (0.8 * fs)));
    r.drumTo = r.drumFrom + (drumTarget - r.drumFrom) * (float)(1.0 - std::exp (-n / (3.0 * fs)));
    return r;
}

} // namespace

void ModFx::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    int size = 1;
    // A power of two, so that & mask wraps an index, negative ones included. At 44100 Hz 0.12 s is
    // 5292 samples and the ring gets 8192. The longest reach is a chorus voice at full depth,
    // under 7 + 16 + 6 = 29 ms.
    while (size < (int)(0.12 * sampleRate))
        size <<= 1;
    ring1.assign ((size_t)size, 0.0f);
    ring2.assign ((size_t)size, 0.0f);
    mask = size - 1;
    svfCoefficients (8000.0, 1.6666666, sampleRate, ensA1, ensA2, ensA3);
    // One-pole low-pass coefficients: 150 Hz splits the fuzz's bass off, 800 Hz divides rotary
    // horn from drum, 6500 Hz dulls the horn.
    c150 = (float)(1.0 - std::exp (-twoPi * 150.0 / sampleRate));
    c800 = (float)(1.0 - std::exp (-twoPi * 800.0 / sampleRate));
    c6500 = (float)(1.0 - std::exp (-twoPi * std::min (6500.0, 0.45 * sampleRate) / sampleRate));
    c1s = follower (1.0, sampleRate);
    c300ms = follower (0.3, sampleRate);
    c50ms = follower (0.05, sampleRate);
    c12ms = follower (0.012, sampleRate);
    cAttack3 = follower (0.003, sampleRate);
    cWahAverage = follower (1.5, sampleRate);
    // Share of the gap a delay closes in one full run, with a 4 ms time constant: about 4.4 % at
    // 44100 Hz. The 8 is the run length of process() and has to change with it.
    delaySmooth = (float)(1.0 - std::exp (-8.0 / (0.004 * sampleRate)));
    reset();
}

// Values of -1 mark what has no history yet: delays, rotor speeds, mix and fuzz then start at
// their first target instead of gliding there from zero.
void ModFx::reset() noexcept
{
    std::fill (ring1.begin(), ring1.end(), 0.0f);
    std::fill (ring2.begin(), ring2.end(), 0.0f);
    write = 0;
    phase = slowPhase = 0.0;
    std::fill (std::begin (delays), std::end (delays), -1.0f);
    std::fill (std::begin (delaySteps), std::end (delaySteps), 0.0f);
    lastL = lastR = 0.0f;
    std::fill (std::begin (apL), std::end (apL), 0.0f);
    std::fill (std::begin (apR), std::end (apR), 0.0f);
    phaserOutL = phaserOutR = 0.0f;
    hornPhase = drumPhase = 0.0;
    hornSpeed = drumSpeed = -1.0f;
    crossover = hornSmoothL = hornSmoothR = 0.0f;
    wahEnv = 0.0f;
    // The averages that are later divided by start above zero. A highPower of 0.01 is an rms of
    // 0.1, which gives the fuzz a starting input gain of 1.
    wahAverage = 0.001f;
    wahL[0] = wahL[1] = wahR[0] = wahR[1] = 0.0f;
    ensL[0] = ensL[1] = ensR[0] = ensR[1] = 0.0f;
    ringPhaseL = ringPhaseR = 0.0;
    split = 0.0f;
    shaper = {};
    tone[0] = tone[1] = 0.0f;
    inPower = outPower = gate = gatePower = 0.0f;
    makeup = 1.0f;
    highPower = 0.01f;
    holdCounter = 0;
    held = 0.0f;
    currentMix = currentFuzz = -1.0f;
    firstBlock = true;
}

// One cubic read, delay samples behind the write position. The current sample must already be in
// the ring, since a delay of exactly 2 touches it.
float ModFx::hermite (const std::vector<float>& ring, float delay) const noexcept
{
    const float d = std::clamp (delay, 2.0f, (float)(mask - 4));
    const float p = (float)write - d;
    int i = (int)p;
    // The cast truncates towards zero, so a negative position needs one step down to be a floor.
    // With write 3 and delay 5.25, p is -2.25, the cast gives -2, and the step makes it -3 with t
    // = 0.75.
    if ((float)i > p) --i;
    const float t = p - (float)i;
    const float xm = ring[(size_t)((i - 1) & mask)], x0 = ring[(size_t)(i & mask)];
    const float x1 = ring[(size_t)((i + 1) & mask)], x2 = ring[(size_t)((i + 2) & mask)];
    const float c1 = 0.5f * (x1 - xm);
    const float c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm) + 1.5f * (x0 - x1);
    return ((c3 * t + c2) * t + c1) * t + x0;
}

// The band below 150 Hz goes round the shaper and is added back clean; the rest is levelled,
// shaped, low-passed and matched to its level before shaping. h is the gliding fuzz amount.
float ModFx::fuzzSample (float x, float h, int fuzzType) noexcept
{
    split += (x - split) * c150;
    const float low = split, high = x - split;
    // The one-second level is learnt only while the gate, as the previous sample left it, is more
    // than half open. Pauses would otherwise drag it down and drive the next entry too hard.
    if (gate > 0.5f) highPower += (high * high - highPower) * c1s;
    const float rms = std::sqrt (std::max (highPower, 1e-9f));
    // Brings the high band to an rms of about 0.1, so the drive depends little on input level: an
    // rms of 0.2 is halved. The cap of 30 takes over below an rms of about 0.0033.
    const float u = std::min (0.1f / rms, 30.0f) * high;
    float y;
    if (fuzzType == 3)
    {
        // Sample and hold: a new value is taken every holdLength samples. With 3 the counter is
        // set to 2 and passes 1 and 0 before going negative. The tanh bounds the value to +-1
        // before it is rounded to steps of 1 / levels.
        if (--holdCounter < 0)
        {
            const float t = std::tanh ((3.0f * h + 1.0f) * u);
            held = std::round (levels * t) / levels; // std::round: halves away from zero
            holdCounter = holdLength - 1;
        }
        y = held;
    }
    else
    {
        // For h from 0 to 1 the drive grows from 1 to 8 in type 2, and from 6 to 36 dB in types 0
        // and 1.
        const float gain = fuzzType == 2 ? 7.0f * h + 1.0f : dbToGain (30.0f * h + 6.0f);
        y = fuzzAntiderivative (shaper, gain * u, fuzzType);
    }
    const float v = svf (tone, toneA1, toneA2, toneA3, y).low;
    inPower += (high * high - inPower) * c300ms;
    outPower += (v * v - outPower) * c300ms;
    // Level match as a power ratio: 0.01 in and 0.04 out gives a gain of 0.5. It holds still when
    // either side is near silence, where the ratio would mean nothing or divide by zero.
    if (inPower > 1e-7f && outPower > 1e-12f)
        makeup += (std::clamp (std::sqrt (inPower / outPower), 0.05f, 4.0f) - makeup) * c50ms;
    gatePower += (x * x - gatePower) * c12ms;
    // The gate is shut at -58 dB and below, half open at -51 and fully open from -44. A second 12
    // ms smoothing keeps its edges from clicking.
    const float level = std::clamp ((powerToDb (gatePower) + 58.0f) / 14.0f, 0.0f, 1.0f);
    gate += (level - gate) * c12ms;
    // The blend reaches full fuzz at h = 0.5; above that only the drive grows. With the gate shut,
    // x passes unchanged, so amplified noise is not heard in pauses.
    return x + (v * makeup + low - x) * std::min (2.0f * h, 1.0f) * gate;
}

// Moves phases, rotor speeds and the write position on by n samples as process() would. Rings,
// filters and delay glides stay as they are. It does nothing when the type differs from the last
// processed one, since process() will start that effect afresh.
void ModFx::advance (int n, const ModFxSettings& s) noexcept
{
    const int type = std::clamp (s.type, 0, 6);
    if (n <= 0 || ring1.empty() || type != previousType) return;
    if (s.phaseLocked) phase = s.phase - std::floor (s.phase);
    const double step = std::max ((double)s.rate, 0.0) / sampleRate;
    const auto rotor = rotorRamp (type == 4, hornSpeed, drumSpeed, s.rate, n, sampleRate);
    const float hornFrom = rotor.hornFrom, drumFrom = rotor.drumFrom, hornTo = rotor.hornTo, drumTo = rotor.drumTo;
    const float w = std::clamp (s.width, 0.0f, 1.0f);
    const float carrier = 40.0f * std::exp2 (5.5f * std::clamp (s.depth, 0.0f, 1.0f));
    // The same runs of 8 as process(): the ring's wobble is taken once per run from the phase at
    // its end, so another run length would give other carrier phases.
    for (int start = 0; start < n; start += 8)
    {
        const int len = std::min (8, n - start);
        const double P = phase + step * len;
        const double pEnd = P - std::floor (P);
        if (type == 1)
        {
            slowPhase += 6.0 * len / sampleRate;
            slowPhase -= std::floor (slowPhase);
        }
        if (type != 4 && type != 6)
        {
            // Only the rotary's and the ring's phases move per sample.
            write = (write + len) & mask;
            phase = pEnd;
            continue;
        }
        const float ringWobble = type == 6 ? 1.0f + 0.06f * (float)std::sin (twoPi * pEnd) : 1.0f;
        for (int j = start; j < start + len; ++j)
        {
            if (type == 4)
            {
                // Counting from j + 1 makes the last sample of the block reach the end speed.
                const float t = (float)(j + 1) / (float)n;
                hornSpeed = hornFrom + (hornTo - hornFrom) * t;
                drumSpeed = drumFrom + (drumTo - drumFrom) * t;
                hornPhase += hornSpeed / sampleRate;
                hornPhase -= std::floor (hornPhase);
                drumPhase += drumSpeed / sampleRate;
                drumPhase -= std::floor (drumPhase);
            }
            else if (type == 6)
            {
                const double f = carrier * ringWobble / sampleRate;
                ringPhaseL += f;
                ringPhaseL -= std::floor (ringPhaseL);
                ringPhaseR += f * (1.0 + 0.07 * w);
                ringPhaseR -= std::floor (ringPhaseR);
            }
            write = (write + 1) & mask;
        }
        phase = pEnd;
    }
    if (type == 4)
    {
        // The exact end speed, free of the ramp's rounding, is where the next block starts.
        hornSpeed = hornTo;
        drumSpeed = drumTo;
    }
}

// What a block of process() works with: worked out once at its start.
struct ModFx::BlockPlan
{
    int type = 0;
    double step = 0.0; // modulation cycles per sample
    float mixStep = 0.0f, fuzzStep = 0.0f;
    float w = 0.0f, fb = 0.0f, d = 0.0f, msToSamples = 0.0f;
    bool fuzzOn = false;
    int fuzzType = 0;
    // chorus and ensemble voices
    int voices = 1;
    // Filled by planVoices() for chorus and ensemble alone, and only up to voices; the remaining
    // entries are uninitialised and must not be read.
    float panL[maxVoices], panR[maxVoices], base[maxVoices], rateFactor[maxVoices];
    float swing = 0.0f;
    // phaser, rotary, auto-wah, ring
    int stages = 2;
    // Top of the phaser's sweep divided by its bottom, 160 Hz.
    float phaserRatio = 1.0f;
    float hornFrom = 0.0f, drumFrom = 0.0f, hornTo = 0.0f, drumTo = 0.0f;
    float wahRelease = 0.0f;
    double wahK = 0.0;
    float carrier = 0.0f;
};

// What a run of up to 8 samples works with besides the glides: the auto-wah's filters and the
// ring's wobble.
struct ModFx::RunPlan
{
    // The filter coefficients stay 0 unless the effect is the auto-wah.
    float wahA1L = 0, wahA2L = 0, wahA3L = 0, wahA1R = 0, wahA2R = 0, wahA3R = 0;
    float ringWobble = 1.0f;
};

// The chorus's dry and wet gains, worked out again only when the mix moves.
struct ModFx::ChorusGains
{
    // The -1 lies outside the clamped mix range, so the first sample of each process() call works
    // the gains out.
    float mix = -1.0f, dry = 0.0f, wet = 0.0f, norm = 1.0f;
};

// A change of effect clears the state the previous one left.
void ModFx::startType (int type) noexcept
{
    if (type == previousType) return;
    // A negative previousType means no effect has run, so there is nothing to clear.
    if (previousType >= 0)
    {
        std::fill (ring2.begin(), ring2.end(), 0.0f);
        lastL = lastR = 0.0f;
        std::fill (std::begin (apL), std::end (apL), 0.0f);
        std::fill (std::begin (apR), std::end (apR), 0.0f);
        phaserOutL = phaserOutR = 0.0f;
    }
    // The entries change meaning between effects: a phaser coefficient read as a delay, or the
    // reverse, would start the glide from nonsense.
    std::fill (std::begin (delays), std::end (delays), -1.0f);
    firstBlock = true;
    previousType = type;
}

__attribute__ ((always_inline)) inline void ModFx::planBlock (BlockPlan& b, int type, int n,
                                                              const ModFxSettings& s) noexcept
{
    // Mix and fuzz are spread over the block in equal steps from where the last one ended. After
    // reset() they are negative and take the settings at once.
    b.type = type;
    b.step = std::max ((double)s.rate, 0.0) / sampleRate;
    if (currentMix < 0.0f) currentMix = s.mix;
    if (currentFuzz < 0.0f) currentFuzz = s.fuzz;
    b.mixStep = (s.mix - currentMix) / (float)n;
    b.fuzzStep = (s.fuzz - currentFuzz) / (float)n;
    b.w = std::clamp (s.width, 0.0f, 1.0f);
    b.fb = std::clamp (s.feedback, 0.0f, 1.0f);
    b.d = std::clamp (s.depth, 0.0f, 1.0f);
    b.msToSamples = (float)(0.001 * sampleRate);

    // The old amount counts too: when fuzz drops from 0.5 to 0, this block still has to fade it
    // out.
    b.fuzzOn = s.fuzz > 0.0001f || currentFuzz > 0.0001f;
    b.fuzzType = std::clamp (s.fuzzType, 0, 3);
    if (b.fuzzOn)
    {
        const double cutoff = std::clamp ((double)s.fuzzTone, 800.0, 0.45 * sampleRate);
        svfCoefficients (cutoff, 1.4144272, sampleRate, toneA1, toneA2, toneA3);
        const float f = std::clamp (s.fuzz, 0.0f, 1.0f);
        // From 1 held sample at f = 0 to 10 at f = 1, scaled by the sample rate so that the held
        // time stays the same (20 at 88200 Hz). The steps per unit fall from 2048 to 32 alongside.
        holdLength = std::max ((int)std::lround ((9.0 * f + 1.0) * sampleRate / 44100.0), 1);
        levels = std::exp2 (11.0f - 6.0f * f);
    }

    b.voices = std::clamp (s.taps, 1, maxVoices);
    if (type <= 1) planVoices (b);
    if (type == 3)
    {
        // Rounded up to an even count (3 taps give 4 stages), because each pair of first-order
        // all-passes makes one notch against the dry signal.
        b.stages = std::clamp ((s.taps + 1) / 2 * 2, 2, maxVoices);
        // The top runs from about 453 Hz at depth 0 to about 7241 Hz at depth 1, held below 0.4 of
        // the sample rate.
        b.phaserRatio = (float)(std::min (160.0 * std::exp2 (4.0 * b.d + 1.5), 0.4 * sampleRate) / 160.0);
    }
    const auto rotor = rotorRamp (type == 4, hornSpeed, drumSpeed, s.rate, n, sampleRate);
    b.hornFrom = rotor.hornFrom;
    b.drumFrom = rotor.drumFrom;
    b.hornTo = rotor.hornTo;
    b.drumTo = rotor.drumTo;
    // A higher rate shortens the envelope's release: 0.4 s at rate 0, 0.08 s at rate 2.
    b.wahRelease = follower (0.4 / (2.0 * std::max (s.rate, 0.0f) + 1.0), sampleRate);
    // Feedback sets the resonance: Q runs from 1.2 to 10.2.
    b.wahK = 1.0 / (9.0 * b.fb + 1.2);
    b.carrier = 40.0f * std::exp2 (5.5f * b.d);
}

// The chorus's and ensemble's voices: their base delays, rates and places.
__attribute__ ((always_inline)) inline void ModFx::planVoices (BlockPlan& b) noexcept
{
    const int voices = b.voices, type = b.type;
    // Keeps the summed power of the voice gains at 2 whatever the count; a single centred voice
    // has gain 1 on each side.
    const float voiceGain = std::sqrt (2.0f / (float)voices);
    for (int i = 0; i < voices; ++i)
    {
        // Golden-ratio steps scatter the delays without bunching them, whatever the count: voice 0
        // gets 0.5 and voice 1 about 0.118, which in the chorus are 15 and 8.9 ms.
        const float g = frac (0.6180339 * i + 0.5);
        b.base[i] = (type == 0 ? g * 16.0f + 7.0f : g * 6.0f + 4.0f) * b.msToSamples;
        b.rateFactor[i] = 1.0f + 0.13f * (frac (0.381966 * (i + 1)) - 0.5f);
        // Voices alternate sides: i and voices - 1 - i sit mirrored, so both sides carry
        // the same level whatever the count.
        const float spread =
            voices == 1 ? 0.0f : std::abs (2.0f * i / (float)(voices - 1) - 1.0f) * b.w * ((i & 1) ? -1.0f : 1.0f);
        // Equal-power pan: spread -1 gives angle 0, all left; 0 gives a quarter of pi, the middle;
        // 1 gives half of pi, all right.
        const float a = (1.0f + spread) * (float)std::numbers::pi / 4.0f;
        b.panL[i] = voiceGain * std::cos (a);
        b.panR[i] = voiceGain * std::sin (a);
    }
    b.swing = (type == 0 ? 3.0f : 1.1f) * b.d * b.msToSamples;
}

// Sets the per-sample step that closes the delaySmooth share of the gap within this run. It fits
// targets above zero only, since a negative entry counts as unset and jumps; the phaser's
// coefficients therefore have their own glide.
__attribute__ ((always_inline)) inline void ModFx::glideTo (int k, float target, int len) noexcept
{
    if (delays[k] < 0.0f)
    {
        delays[k] = target;
        delaySteps[k] = 0.0f;
    }
    else
        delaySteps[k] = (target - delays[k]) * delaySmooth / (float)len;
}

// The targets of a run of up to 8 samples ending at phase pEnd: delays or all-pass
// coefficients to glide to, or the auto-wah's filters.
__attribute__ ((always_inline)) inline void ModFx::planRun (RunPlan& r, const BlockPlan& b, double pEnd, int start,
                                                            int len) noexcept
{
    const int type = b.type;
    const float d = b.d, w = b.w, msToSamples = b.msToSamples;
    if (type <= 1)
    {
        const int voices = b.voices;
        for (int i = 0; i < voices; ++i)
        {
            const double q = b.rateFactor[i] * pEnd + (double)i / voices;
            // The two sines together reach at most 1.25, and 0.8 times that is 1, so the bracket
            // stays within 0..2: a voice moves between its base delay and two swings above it. The
            // 2.71 factor keeps the second sine from simply repeating the first.
            float t = (float)((0.8 * (std::sin (twoPi * q) + 0.25 * std::sin (twoPi * (2.71 * q + 0.37 * i))) + 1.0) *
                              b.swing) +
                      b.base[i];
            // The ensemble's extra shimmer runs at a fixed 6 Hz, independent of the rate setting.
            // It is at most 0.35 ms, far less than the 4 ms minimum base delay.
            if (type == 1) t += 0.35f * d * msToSamples * (float)std::sin (twoPi * ((double)i / voices + slowPhase));
            glideTo (i, t, len);
        }
        if (type == 1)
        {
            slowPhase += 6.0 * len / sampleRate;
            slowPhase -= std::floor (slowPhase);
        }
    }
    else if (type == 2)
    {
        auto tri = [] (double p)
        {
            p -= std::floor (p);
            return (float)(p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p);
        };
        // At full depth the delay sweeps from 0.15 to 6.05 ms. The right side runs up to a quarter
        // cycle ahead as the width grows.
        const float sweep = (0.4f + 5.5f * d) * msToSamples, minimum = 0.15f * msToSamples;
        glideTo (0, tri (pEnd) * sweep + minimum, len);
        glideTo (1, tri (pEnd + 0.25 * w) * sweep + minimum, len);
    }
    else if (type == 3)
    {
        auto coefficient = [&] (double p)
        {
            // The exponent moves between 0 and 1, so the sweep is even in pitch rather than in Hz:
            // at full depth its middle is about 1076 Hz, the geometric mean of 160 and 7241.
            const double f = 160.0 * std::pow ((double)b.phaserRatio, 0.5 * std::sin (twoPi * p) + 0.5);
            const double t = std::tan (std::numbers::pi * std::min (f, 0.49 * sampleRate) / sampleRate);
            return (float)((t - 1.0) / (t + 1.0));
        };
        const float kl = coefficient (pEnd), kr = coefficient (pEnd + 0.25 * w);
        // The unset mark is compared exactly because real coefficients are negative for low
        // corners too; they stay above -1 since t is positive. Unlike a delay, a coefficient
        // reaches its target by the end of the run.
        if ((firstBlock && start == 0) || delays[0] == -1.0f)
        {
            delays[0] = kl;
            delays[1] = kr;
            delaySteps[0] = delaySteps[1] = 0.0f;
        }
        else
        {
            delaySteps[0] = (kl - delays[0]) / (float)len;
            delaySteps[1] = (kr - delays[1]) / (float)len;
        }
    }
    else if (type == 5)
    {
        // The envelope is measured against its own long average, so quiet and loud input sweep
        // alike. An envelope of 0.08 over an average of 0.1 gives 0.5, and at full depth a left
        // corner of about 1372 Hz.
        const float e = std::clamp (wahEnv / (1.6f * wahAverage + 1e-6f), 0.0f, 1.0f);
        const double fl = std::min (320.0 * std::exp2 (4.2 * d * e), 0.42 * sampleRate);
        const double fr = std::min (fl * std::exp2 (0.3 * w), 0.42 * sampleRate);
        svfCoefficients (fl, b.wahK, sampleRate, r.wahA1L, r.wahA2L, r.wahA3L);
        svfCoefficients (fr, b.wahK, sampleRate, r.wahA1R, r.wahA2R, r.wahA3R);
    }
    r.ringWobble = 1.0f + 0.06f * (float)std::sin (twoPi * pEnd);
}

// Chorus (type 0) and ensemble (1): the voices' taps, placed and mixed.
__attribute__ ((always_inline)) inline void ModFx::chorusSample (const BlockPlan& b, ChorusGains& gains, float x,
                                                                 float mc, float& outL, float& outR) noexcept
{
    const int voices = b.voices;
    // The write comes before the reads, which may reach up to this sample. The feedback is the
    // previous sample's voice average, at most 0.7 of it, so the loop dies away.
    ring1[(size_t)write] = 0.7f * b.fb * lastL + x;
    float l = 0.0f, r = 0.0f, sum = 0.0f;
    int i = 0;
    for (; i + 4 <= voices; i += 4) // four voices' reads side by side, added up in order
    {
        const auto tap = hermite4 (ring1, mask, write, delays + i, delaySteps + i);
        for (int k = 0; k < 4; ++k)
        {
            l += tap[k] * b.panL[i + k];
            r += tap[k] * b.panR[i + k];
            sum += tap[k];
        }
    }
    // The voices left over from the groups of four: with 6 voices, the last two. Each glides
    // before it is read, as in hermite4().
    for (; i < voices; ++i)
    {
        delays[i] += delaySteps[i];
        const float tap = hermite (ring1, delays[i]);
        l += tap * b.panL[i];
        r += tap * b.panR[i];
        sum += tap;
    }
    // Averaged before panning, so the width does not alter the feedback.
    lastL = sum / (float)voices;
    if (b.type == 1)
    {
        l = svf (ensL, ensA1, ensA2, ensA3, l).low;
        r = svf (ensR, ensA1, ensA2, ensA3, r).low;
    }
    if (mc != gains.mix) // the mix mostly holds still: its cos and sin only when it moves
    {
        gains.mix = mc;
        const float angle = mc * (float)std::numbers::pi * 0.5f;
        // Both gains are capped at 1: the dry signal stays whole up to half mix while the wet
        // rises, then the dry falls. At half mix both are 1 and the norm is about 1.36; at either
        // end the norm is 1.
        gains.dry = std::min (sqrt2 * std::cos (angle), 1.0f);
        gains.wet = std::min (sqrt2 * std::sin (angle), 1.0f);
        gains.norm = std::sqrt (std::max (0.85f * gains.wet * gains.wet + gains.dry * gains.dry, 1.0f));
    }
    const float dry = gains.dry, wet = gains.wet, norm = gains.norm;
    outL = (wet * l + dry * x) / norm;
    outR = (wet * r + dry * x) / norm;
}

__attribute__ ((always_inline)) inline void ModFx::flangerSample (const BlockPlan& b, float x, float mc, float& outL,
                                                                  float& outR) noexcept
{
    const float fb = b.fb;
    // Each side has its own ring and its own feedback, since the two delays differ with the width.
    ring1[(size_t)write] = 0.92f * fb * lastL + x;
    ring2[(size_t)write] = 0.92f * fb * lastR + x;
    delays[0] += delaySteps[0];
    delays[1] += delaySteps[1];
    lastL = hermite (ring1, delays[0]);
    lastR = hermite (ring2, delays[1]);
    // Makes up the power a linear crossfade loses: about 1.41 at half mix, less 10 % there at full
    // feedback. The root is at least 0.707, so it cannot divide by zero.
    const float g = (1.0f - 0.2f * fb * mc) / std::sqrt (mc * mc + (1.0f - mc) * (1.0f - mc));
    outL = (mc * lastL + (1.0f - mc) * x) * g;
    outR = (mc * lastR + (1.0f - mc) * x) * g;
}

__attribute__ ((always_inline)) inline void ModFx::phaserSample (const BlockPlan& b, float x, float mc, float& outL,
                                                                 float& outR) noexcept
{
    const float fb = b.fb;
    delays[0] += delaySteps[0];
    delays[1] += delaySteps[1];
    const float kl = delays[0], kr = delays[1];
    float inL = x + 0.85f * fb * phaserOutL, inR = x + 0.85f * fb * phaserOutR;
    for (int st = 0; st < b.stages; ++st)
    {
        // First-order all-pass with one stored value per stage and side. It turns the phase and
        // leaves the level alone; the notches appear only when the dry signal is mixed in below.
        const float yl = kl * inL + apL[st];
        apL[st] = inL - kl * yl;
        inL = yl;
        const float yr = kr * inR + apR[st];
        apR[st] = inR - kr * yr;
        inR = yr;
    }
    phaserOutL = inL;
    phaserOutR = inR;
    const float g = (1.0f - 0.15f * fb * mc) / std::sqrt (mc * mc + (1.0f - mc) * (1.0f - mc));
    outL = (mc * inL + (1.0f - mc) * x) * g;
    outR = (mc * inR + (1.0f - mc) * x) * g;
}

// The rotary at sample j of n: horn and drum speeds glide over the block.
__attribute__ ((always_inline)) inline void ModFx::rotarySample (const BlockPlan& b, int j, int n, float x, float mc,
                                                                 float& outL, float& outR) noexcept
{
    const float w = b.w, d = b.d, msToSamples = b.msToSamples;
    const float t = (float)(j + 1) / (float)n;
    hornSpeed = b.hornFrom + (b.hornTo - b.hornFrom) * t;
    drumSpeed = b.drumFrom + (b.drumTo - b.drumFrom) * t;
    // The horn gets exactly what the low-pass leaves, so the two bands add up to x again.
    crossover += (x - crossover) * c800;
    ring1[(size_t)write] = x - crossover;
    ring2[(size_t)write] = crossover;
    hornPhase += hornSpeed / sampleRate;
    hornPhase -= std::floor (hornPhase);
    drumPhase += drumSpeed / sampleRate;
    drumPhase -= std::floor (drumPhase);
    // Angle between the two sides' listening points: an eighth of pi at width 0, so some stereo
    // remains, up to half of pi at width 1.
    const float o = (0.75f * w + 0.25f) * (float)std::numbers::pi * 0.5f;
    const float hA = (float)(twoPi * hornPhase), rA = (float)(twoPi * drumPhase);
    const float hornSwing = 0.38f * d * msToSamples, drumSwing = 0.1f * d * msToSamples;
    // The swaying delay bends the pitch and the cosine swings the level, loudest where the delay
    // shrinks fastest. At full depth the horn's delay stays between 0.52 and 1.28 ms.
    const float hl =
        hermite (ring1, 0.9f * msToSamples - std::sin (hA) * hornSwing) * (1.0f + 0.5f * d * std::cos (hA));
    const float hr =
        hermite (ring1, 0.9f * msToSamples - std::sin (hA + o) * hornSwing) * (1.0f + 0.5f * d * std::cos (hA + o));
    hornSmoothL += (hl - hornSmoothL) * c6500;
    hornSmoothR += (hr - hornSmoothR) * c6500;
    const float dl =
        hermite (ring2, 1.2f * msToSamples - std::sin (rA) * drumSwing) * (1.0f + 0.22f * d * std::cos (rA));
    const float dr =
        hermite (ring2, 1.2f * msToSamples - std::sin (rA + o) * drumSwing) * (1.0f + 0.22f * d * std::cos (rA + o));
    const float angle = mc * (float)std::numbers::pi * 0.5f;
    const float wet = 1.25f * std::sin (angle), dry = std::cos (angle);
    outL = (dl + hornSmoothL) * wet + x * dry;
    outR = (dr + hornSmoothR) * wet + x * dry;
}

__attribute__ ((always_inline)) inline void ModFx::wahSample (const BlockPlan& b, const RunPlan& r, float x, float mc,
                                                              float& outL, float& outR) noexcept
{
    const float a = std::abs (x);
    // Quick 3 ms attack, slow release. The new envelope is used by planRun() from the next run on,
    // so the filters stay fixed within a run.
    wahEnv += (a - wahEnv) * (a > wahEnv ? cAttack3 : b.wahRelease);
    // Near silence the average holds, so a pause does not make the next sound look loud by
    // comparison.
    if (wahEnv > 0.0001f) wahAverage += (wahEnv - wahAverage) * cWahAverage;
    const auto l = svf (wahL, r.wahA1L, r.wahA2L, r.wahA3L, x);
    const auto rr = svf (wahR, r.wahA1R, r.wahA2R, r.wahA3R, x);
    // The band output peaks at 1 / k, so multiplying by k keeps the peak level the same for every
    // resonance.
    const float k = (float)b.wahK, g = (1.4f * b.fb + 2.3f) * mc;
    outL = (k * l.band + 0.25f * l.low) * g + (1.0f - mc) * x;
    outR = (k * rr.band + 0.25f * rr.low) * g + (1.0f - mc) * x;
}

__attribute__ ((always_inline)) inline void ModFx::ringSample (const BlockPlan& b, const RunPlan& r, float x, float mc,
                                                               float& outL, float& outR) noexcept
{
    const double f = b.carrier * r.ringWobble / sampleRate;
    ringPhaseL += f;
    ringPhaseL -= std::floor (ringPhaseL);
    // The right carrier runs up to 7 % faster with width, so the sides drift apart instead of
    // holding a fixed offset.
    ringPhaseR += f * (1.0 + 0.07 * b.w);
    ringPhaseR -= std::floor (ringPhaseR);
    const float norm = 1.0f / std::sqrt (mc * mc + (1.0f - mc) * (1.0f - mc));
    // A sine scaled by the root of two has an rms of 1, so the modulated signal keeps about the
    // power of the input.
    outL = (sqrt2 * (float)std::sin (twoPi * ringPhaseL) * x * mc + (1.0f - mc) * x) * norm;
    outR = (sqrt2 * (float)std::sin (twoPi * ringPhaseR) * x * mc + (1.0f - mc) * x) * norm;
}

void ModFx::process (const float* input, float* left, float* right, int n, const ModFxSettings& s) noexcept
{
    if (n <= 0) return;
    if (ring1.empty())
    {
        std::copy (input, input + n, left);
        std::copy (input, input + n, right);
        return;
    }
    const int type = std::clamp (s.type, 0, 6);
    // Has to run before planRun(), which reads the unset marks and firstBlock that it sets.
    startType (type);
    if (s.phaseLocked) phase = s.phase - std::floor (s.phase);
    BlockPlan b;
    planBlock (b, type, n, s);

    float m = currentMix, h = currentFuzz;
    ChorusGains gains;
    for (int start = 0; start < n; start += 8)
    {
        const int len = std::min (8, n - start);
        const double P = phase + b.step * len;
        const double pEnd = P - std::floor (P);
        RunPlan r;
        planRun (r, b, pEnd, start, len);
        for (int j = start; j < start + len; ++j)
        {
            // Stepping before use lets the last sample of the block reach the new settings.
            m += b.mixStep;
            h += b.fuzzStep;
            const float mc = std::clamp (m, 0.0f, 1.0f);
            float x = input[j];
            if (b.fuzzOn) x = fuzzSample (x, std::max (h, 0.0f), b.fuzzType);
            float outL = x, outR = x;
            switch (type)
            {
            case 0:
            case 1:
                chorusSample (b, gains, x, mc, outL, outR);
                break;
            case 2:
                flangerSample (b, x, mc, outL, outR);
                break;
            case 3:
                phaserSample (b, x, mc, outL, outR);
                break;
            case 4:
                rotarySample (b, j, n, x, mc, outL, outR);
                break;
            case 5:
                wahSample (b, r, x, mc, outL, outR);
                break;
            default:
                ringSample (b, r, x, mc, outL, outR);
                break;
            }
            left[j] = outL;
            right[j] = outR;
            // Moved on only after the sample function has written and read at this position.
            write = (write + 1) & mask;
        }
        phase = pEnd;
    }
    if (type == 4)
    {
        hornSpeed = b.hornTo;
        drumSpeed = b.drumTo;
    }
    // Stores the settings themselves rather than the summed m and h, so rounding does not build up
    // from block to block.
    currentMix = s.mix;
    currentFuzz = s.fuzz;
    firstBlock = false;
}
} // namespace trobe
