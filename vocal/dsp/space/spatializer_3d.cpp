/*
 * Renders a stereo signal at a moving point around the listener by treating its mono sum as two
 * mirror images, one on each side of the head. Every 16 samples moveTo turns the settings and
 * motion phase into targets for ear delays, gains, filters and reflection weights, and the
 * per-sample steps glide towards those targets so moves do not click. process sums the images,
 * side signal, reflections, optional beat shift and reverb into a wet pair, then crossfades it
 * with the input. prepare has to come first because it sizes the delay lines, then syncToTimeline
 * goes before process in each block.
 */
#include "vocal/dsp/space/spatializer_3d.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace trobe
{
namespace
{
constexpr double pi = std::numbers::pi;
constexpr float degToRad = (float)(pi / 180.0);
constexpr float radToDeg = (float)(180.0 / pi);
// About 0.255 ms, or 12.2 samples at 48 kHz. setPosition multiplies it by a path length given in
// head radii.
constexpr double headSeconds = 0.0875 / 343.0; // head radius over the speed of sound

// Early reflections: left wall, right wall, front, back, ceiling, floor (ms), and the offsets of
// their left and right taps (ms).
constexpr float reflSpacing[6] = {7.3f, 9.1f, 5.3f, 13.7f, 11.3f, 4.1f};
// Even entries belong to the left ear and odd ones to the right, so the left wall reaches the
// right ear 0.62 ms late. setRoom scales the spacings with room size but not these offsets, since
// they stand for the width of the head.
constexpr float reflOffset[12] = {0.0f, 0.62f, 0.62f, 0.0f, 0.0f, 0.09f, 0.11f, 0.0f, 0.05f, 0.0f, 0.0f, 0.07f};

// Niemitalo's eight-stage 90-degree phase-difference network (squared coefficients).
constexpr float chainCoefficients[2][4] = {{0.4794009f, 0.8762185f, 0.9765975f, 0.9974992f},
                                           {0.1617585f, 0.7330289f, 0.9453496f, 0.9905992f}};

// The image groups' delay wobbles: rates (Hz) and phases at the timeline's start (radians).
constexpr double slowHz[2] = {0.37, 0.29}, slowStart[2] = {0.0, 0.8 * pi};
constexpr double fastHz[2] = {1.13, 0.83}, fastStart[2] = {0.4 * pi, 1.4 * pi};

float finiteOr (float v, float fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}
} // namespace

// fmod first brings the angle inside -360..360, so one correction by a full turn is enough: 550
// becomes 190, then -170. Both -180 and 180 are left as they are.
float wrapDegrees (float a) noexcept
{
    if (!std::isfinite (a)) return 0.0f;
    a = std::fmod (a, 360.0f);
    if (a > 180.0f) a -= 360.0f;
    if (a < -180.0f) a += 360.0f;
    return a;
}

// Shapes 1 and 2 work on a plane with x to the right and y to the front, where distance 0..1 maps
// to radius 0.25..1 so that the source keeps off the centre of the head. The other shapes change
// only the azimuth.
MotionPoint motionPosition (int shape, float motion, float az, float d, double phase, int phrase) noexcept
{
    // Written as a negated comparison so that a NaN motion also returns the resting place.
    if (!(motion > 0.0005f)) return {az, d};
    const double u = 2.0 * pi * (phase - std::floor (phase));
    switch (shape)
    {
    case 1:
    case 2:
    {
        const double r = 0.75 * d + 0.25, th = az * degToRad;
        double x, y;
        // The orbit is a blend of the resting point and a full circle. With motion 0.5, azimuth 0,
        // distance 0.25 and a quarter cycle, r is 0.4375 and the point is (0.219, 0.219): azimuth
        // 45 and distance about 0.08. The figure 8 instead adds a sideways sine and a front-back
        // sine at twice its rate.
        if (shape == 1)
        {
            x = motion * r * std::sin (th + u) + (1.0 - motion) * r * std::sin (th);
            y = motion * r * std::cos (th + u) + (1.0 - motion) * r * std::cos (th);
        }
        else
        {
            x = 0.9 * motion * std::sin (u) + r * std::sin (th);
            y = 0.5 * motion * std::sin (2.0 * u) + r * std::cos (th);
        }
        const float dist = (float)std::clamp ((std::sqrt (x * x + y * y) - 0.25) / 0.75, 0.0, 1.0);
        return {(float)(std::atan2 (x, y) * radToDeg), dist};
    }
    case 3:
    {
        static constexpr float steps[8] = {0.5f, -0.5f, 0.25f, -0.75f, 0.75f, -0.25f, 1.0f, 0.0f};
        // The double modulo keeps the index in 0..7 even for a negative count. With full motion
        // from azimuth 0, phrases 0, 1 and 2 land at 90, -90 and 45 degrees.
        return {wrapDegrees (az + motion * 180.0f * steps[(phrase % 8 + 8) % 8]), d};
    }
    default:
        return {wrapDegrees (az + motion * 180.0f * (float)std::sin (u)), d};
    }
}

// Within 40 degrees of the front or back the angle stays at 40 or 140 and pan shares the sound
// between the two images; further out pan is at its limit and the angle itself moves. Azimuth 30
// at factor 1 gives lateral 40 and pan 0.5 / 0.643 = 0.78, while azimuth 90 gives lateral 90 and
// pan 1.
LateralPoint lateralAngle (float az, float f) noexcept
{
    static const float sin40 = (float)std::sin (40.0 * pi / 180.0);
    const float s = std::sin (az * degToRad) * f;
    const float h = std::max (sin40, std::abs (s));
    const float c = std::sqrt (std::max (0.0f, 1.0f - h * h));
    // Sign of front or back, blended linearly while the scaled cosine is within 0.1 of zero, so
    // the angle does not snap from 40 to 140. At factor 0 it is 0 and the lateral angle becomes
    // 90.
    const float q = std::clamp (std::cos (az * degToRad) * f / 0.1f, -1.0f, 1.0f);
    return {std::atan2 (h, q * c) * radToDeg, std::clamp (s / sin40, -1.0f, 1.0f)};
}

void Spatializer3D::Ramp::setTarget (float t) noexcept
{
    // Callers set the target every block; without this return each call would restart the
    // countdown and the ramp would keep stretching. A new target in mid-ramp starts from the
    // current value and takes the full length again.
    if (t == target) return;
    target = t;
    countdown = length;
    step = (target - current) / (float)length;
}

float Spatializer3D::Ramp::next() noexcept
{
    if (countdown > 0)
    {
        current += step;
        // Landing exactly on the target removes the rounding gathered by the repeated steps.
        if (--countdown == 0) current = target;
    }
    return current;
}

// Second-order section in steps of two samples: y[n] = a * (x[n] + y[n-2]) - x[n-2]. It changes
// phase only, and the older history has to shift before the newer value overwrites it.
float Spatializer3D::Allpass::process (float x) noexcept
{
    const float y = a * (x + y2) - x2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

void Spatializer3D::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    // The longest ear path is 1 + pi/2 head radii, about 0.66 ms, so 4 ms leaves ample room for
    // the two extra samples and the cubic read. Likewise the decorrelation read reaches at most 16
    // + 1.5 + 0.4 = 17.9 ms of its 30, and the last reflection about 34.4 ms of its 90.
    for (auto& g : groups)
        for (auto& e : g.ears)
            e.ring.prepare ((int)(0.004 * sampleRate));
    decorrelation.prepare ((int)(0.03 * sampleRate));
    reflections.prepare ((int)(0.09 * sampleRate));
    groups[0].base = (float)(0.0094 * sampleRate);
    groups[1].base = (float)(0.016 * sampleRate);
    groups[0].depth = (float)(0.0013 * sampleRate);
    groups[1].depth = (float)(0.0015 * sampleRate);
    fastDepth = (float)(0.0004 * sampleRate);
    const double w = 2.0 * pi / sampleRate;
    for (int k = 0; k < 2; ++k)
    {
        groups[k].slow.set (w * slowHz[k], slowStart[k]);
        groups[k].fast.set (w * fastHz[k], fastStart[k]);
    }
    timeline.reset();
    reverb.prepare (sampleRate);
    const double cross = std::min (0.49 * sampleRate, 400.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 2; ++k)
        {
            crossLow[ch][k].design (BiquadType::lowPass, sampleRate, cross, 0.7071, 0.0);
            crossHigh[ch][k].design (BiquadType::highPass, sampleRate, cross, 0.7071, 0.0);
        }
    reflCoeff = (float)std::exp (-2.0 * pi * 5200.0 / sampleRate);
    // This coefficient is applied once per moveTo, hence the 16 samples in the exponent: a 45 ms
    // time constant gives about 0.0074 per step at 48 kHz. paramCoeff is applied on every sample.
    motionCoeff = (float)(1.0 - std::exp (-16.0 / (0.045 * sampleRate)));
    paramCoeff = (float)(1.0 - std::exp (-1.0 / (0.03 * sampleRate)));
    envAttack = (float)std::exp (-1.0 / (0.004 * sampleRate));
    envRelease = (float)std::exp (-1.0 / (0.07 * sampleRate));
    peakDecay = (float)std::exp (-1.0 / (3.0 * sampleRate));
    // Clearing the ramp also puts its length back to 1, so the length has to be set afterwards.
    // The minimum of 1 protects the division in setTarget.
    mixRamp = {};
    mixRamp.length = std::max (1, (int)(0.06 * sampleRate));
    beatRamp = {};
    beatRamp.length = std::max (1, (int)(0.2 * sampleRate));
    reset();
    idle = true;
    running.store (false, std::memory_order_relaxed);
}

void Spatializer3D::syncToTimeline (std::int64_t hostPosition, int blockSize, bool playing) noexcept
{
    // The reverb follows the timeline itself, so it has to be told about each block before the
    // early return below.
    reverb.syncToTimeline (hostPosition, blockSize, playing);
    if (!timeline.jumped (hostPosition, blockSize, playing)) return;
    const double w = 2.0 * pi / sampleRate;
    for (int k = 0; k < 2; ++k)
    {
        groups[k].slow.set (w * slowHz[k], 2.0 * pi * turnsAt (slowHz[k], hostPosition, sampleRate) + slowStart[k]);
        groups[k].fast.set (w * fastHz[k], 2.0 * pi * turnsAt (fastHz[k], hostPosition, sampleRate) + fastStart[k]);
    }
    // Ties the 16-sample control grid to the host position. A jump to 1000 gives 8, so the next
    // move falls eight samples later, at 1008.
    counter = (int)(hostPosition & 15);
}

// Clears the audio history and makes the cached designs stale, but keeps the phrase count, so
// shape 3 carries on through its places after a rest.
void Spatializer3D::reset() noexcept
{
    for (auto& g : groups)
        for (auto& e : g.ears)
        {
            e.ring.clear();
            e.x1 = e.y1 = 0.0f;
            for (auto& b : e.colour)
                b.reset();
        }
    decorrelation.clear();
    reflections.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < 2; ++k)
        {
            crossLow[ch][k].reset();
            crossHigh[ch][k].reset();
            // Assigning a whole stage loads its coefficient and zeroes its four history values
            // together.
            for (int st = 0; st < 4; ++st)
                chains[ch][k][st] = {chainCoefficients[k][st]};
        }
        chainDelayed[ch] = 0.0f;
    }
    reflLowL = reflLowR = 0.0f;
    beatPhase = 0.0;
    counter = 0;
    // Impossible values, so the next setPosition and setRoom see a change and recompute instead of
    // returning early.
    designedAz = designedLat = designedEl = designedDist = -1000.0f;
    lastSize = reverbDistance = -1.0f;
    env = peak = 0.0f;
    gapCount = 0;
    inPhrase = false;
}

// Splits constant power between the images: the squares of all four targets add up to 1. Pan 1
// puts everything in group 0's direct signal, pan 0 gives each image 0.707 of decorrelated signal,
// and pan 0.5 gives group 0 about 0.61 of both and group 1 0.5 decorrelated. Two equal direct
// copies would merge and comb at the ears.
void Spatializer3D::setSourceWeights (float p) noexcept
{
    const float halfPi = (float)pi * 0.5f;
    const float w0 = std::sqrt (std::max (0.0f, (p + 1.0f) * 0.5f));
    const float t0 = std::clamp (1.0f - p, 0.0f, 1.0f) * halfPi;
    groups[0].directTarget = w0 * std::cos (t0);
    groups[0].decorrelatedTarget = w0 * std::sin (t0);
    const float w1 = std::sqrt (std::max (0.0f, (1.0f - p) * 0.5f));
    const float t1 = std::clamp (1.0f + p, 0.0f, 1.0f) * halfPi;
    groups[1].directTarget = w1 * std::cos (t1);
    groups[1].decorrelatedTarget = w1 * std::sin (t1);
}

// Computes filters and targets for group 0; group 1 is its mirror image. Changes are measured from
// the last designed position, not the last call, so a slow drift still adds up to a redesign.
void Spatializer3D::setPosition (float az, float lat, float el, float d) noexcept
{
    if (std::abs (az - designedAz) < 0.15f && std::abs (lat - designedLat) < 0.15f &&
        std::abs (el - designedEl) < 0.15f && std::abs (d - designedDist) < 0.002f)
        return;
    designedAz = az;
    designedLat = lat;
    designedEl = el;
    designedDist = d;

    const double fs = sampleRate;
    const double elr = el * degToRad, lambda = lat * degToRad;
    const double front = std::cos (lambda) * std::cos (elr);
    // Zero for sources in front. Directly behind, lateral 140 at elevation 0 gives 0.77, which
    // sets how strongly the two rear filters act.
    const double rear = std::max (0.0, -front);
    const double up = std::max (0.0f, el) / 60.0, down = std::max (0.0f, -el) / 60.0;
    const double near = std::pow (std::max (0.0, 1.0 - d / 0.35), 2.0);

    // The colouring is the same at both ears; only delay, shadow and level differ.
    Biquad colour[5];
    colour[0].design (BiquadType::lowPass, fs, 19000.0 * std::pow (0.22, (double)d), 0.7071, 0.0);
    // The notch rises with elevation and deepens until 40 degrees: at 35 degrees it sits at 7500 *
    // sqrt(2), about 10.6 kHz, with -7.9 dB. At elevation 0 its gain is 0 dB.
    colour[1].design (BiquadType::peak, fs, 7500.0 * std::exp2 (el / 70.0), 3.0,
                      -9.0 * std::min (1.0, std::abs (el) / 40.0));
    colour[2].design (BiquadType::highShelf, fs, up > 0.0 ? 9000.0 : 6000.0, 0.7071, 4.0 * up - 5.0 * down);
    colour[3].design (BiquadType::highShelf, fs, std::min (4500.0, 0.49 * fs), 0.7071, -6.5 * rear);
    colour[4].design (BiquadType::peak, fs, std::min (1100.0, 0.49 * fs), 1.2, 3.0 * rear);

    for (int e = 0; e < 2; ++e)
    {
        double x = std::sin (lambda) * std::cos (elr);
        if (e == 0) x = -x;
        const double theta = std::acos (std::clamp (x, -1.0, 1.0));
        // Path in head radii from a spherical head: straight to an ear facing the source, then
        // round the surface for a shaded one. Both branches give 1 at 90 degrees, so the delay has
        // no step there. At lateral 90 the near ear gets 0 and the far ear 2.57, about 31.5
        // samples at 48 kHz.
        const double path = theta < pi / 2 ? 1.0 - std::cos (theta) : theta - pi / 2 + 1.0;
        earDelayTarget[e] = (float)(path * headSeconds * fs);

        const double alpha = 1.05 + 0.95 * std::cos (1.2 * theta);
        // Gain of the highs: 1.6 facing the ear, 1 at 90 degrees where alpha is 0.7564, and about
        // 0.13 at its lowest near 150. The filter below passes DC at gain 1 and reaches this value
        // at Nyquist.
        const double warped = alpha <= 0.7564 ? alpha / 0.7564 : 1.0 + (alpha - 0.7564) * 0.6 / 1.2436;
        const double K = 2.0 * fs, w = 7840.0;
        // Group 0 ear e and group 1 ear 1 - e share this ear's design.
        Ear* targets[2] = {&groups[0].ears[e], &groups[1].ears[1 - e]};
        for (auto* ear : targets)
        {
            ear->b0 = (float)((K * warped + w) / (K + w));
            ear->b1 = (float)((w - K * warped) / (K + w));
            ear->a1 = (float)((w - K) / (K + w));
            for (int k = 0; k < 5; ++k)
            {
                // Only coefficients are copied; taking the whole filter would also overwrite its
                // running state and click.
                auto& b = ear->colour[k];
                b.b0 = colour[k].b0;
                b.b1 = colour[k].b1;
                b.b2 = colour[k].b2;
                b.a1 = colour[k].a1;
                b.a2 = colour[k].a2;
            }
        }
        // Level falls with distance, and within 0.35 the ear turned away loses up to 9 dB more. At
        // distance 0.25 the ear facing the source gets 1.05 / 1.25 = 0.84.
        earGainTarget[e] = (float)(std::pow (10.0, std::min (0.0, x) * near * 9.0 / 20.0) * 1.05 / (1.0 + d));
    }

    const double a = az, ce = std::cos (elr), se = std::sin (elr);
    // Strength of a wall by how directly the source faces it, from 0.1 to 1. This uses the true
    // azimuth, since the lateral angle has lost the side. At azimuth 90 and elevation 0 the right
    // wall gets 1 and the left 0.1.
    auto facing = [ce] (double deg) { return 0.55 + 0.45 * ce * std::cos (deg * degToRad); };
    const double leftWall = facing (a + 90.0), rightWall = facing (a - 90.0);
    const double frontWall = 0.8 * facing (a), backWall = -0.62 * facing (a - 180.0);
    const double ceiling = -0.72 * (0.6 + 0.4 * se), floorRefl = 0.6 * (0.6 - 0.3 * se);
    const double w[12] = {leftWall, 0.38 * leftWall, 0.38 * rightWall, rightWall, frontWall, frontWall,
                          backWall, backWall,        ceiling,          ceiling,   floorRefl, floorRefl};
    for (int k = 0; k < 12; ++k)
        reflTarget[k] = (float)w[k];
}

// Glides a point in the plane rather than an angle, so passing behind the listener from 179 to
// -179 degrees is a short move and not a full turn. With jump set, the point goes straight to its
// target.
void Spatializer3D::moveTo (const SpatialSettings& s, double phase, bool jump) noexcept
{
    const auto target = motionPosition (s.shape, s.motion, s.azimuth, s.distance, phase, phrases);
    const float rt = 0.75f * target.distance + 0.25f;
    const float tx = std::sin (target.azimuth * degToRad) * rt, ty = std::cos (target.azimuth * degToRad) * rt;
    if (jump)
    {
        pointX = tx;
        pointY = ty;
        elevation = s.elevation;
    }
    else
    {
        pointX += (tx - pointX) * motionCoeff;
        pointY += (ty - pointY) * motionCoeff;
        elevation += (s.elevation - elevation) * motionCoeff;
    }
    const float rho = std::sqrt (pointX * pointX + pointY * pointY);
    // Close to the centre the direction is undefined, so the last azimuth is kept.
    if (rho > 0.0001f) azimuth = std::atan2 (pointX, pointY) * radToDeg;
    distance = std::clamp ((rho - 0.25f) / 0.75f, 0.0f, 1.0f);
    // Targets lie at radius 0.25 or more, so the factor drops below 1 only while the point glides
    // across the head, where it draws the pan smoothly through the middle.
    const auto lat = lateralAngle (azimuth, std::clamp (4.0f * rho, 0.0f, 1.0f));
    setPosition (azimuth, lat.lateral, elevation, distance);
    setSourceWeights (lat.pan);
    roomTarget = (0.25f + 0.5f * distance) * s.room;
    reverbTarget = (0.1f + 0.5f * distance) * s.room * 1.6f;
    shownAzimuth.store (azimuth, std::memory_order_relaxed);
    shownDistance.store (distance, std::memory_order_relaxed);
    shownLateral.store (lat.lateral, std::memory_order_relaxed);
    shownPan.store (lat.pan, std::memory_order_relaxed);
}

namespace
{
// The settings clamped to their ranges, a non-finite value replaced by its default.
SpatialSettings sanitised (const SpatialSettings& raw, double sampleRate) noexcept
{
    SpatialSettings s = raw;
    s.azimuth = wrapDegrees (s.azimuth);
    // The finite check comes first because clamp would let a NaN through. The rate and mix are not
    // handled here; process and wake check them where they are used.
    s.elevation = std::clamp (finiteOr (s.elevation, 0.0f), -90.0f, 90.0f);
    s.distance = std::clamp (finiteOr (s.distance, 0.25f), 0.0f, 1.0f);
    s.width = std::clamp (finiteOr (s.width, 0.0f), 0.0f, 1.0f);
    s.room = std::clamp (finiteOr (s.room, 0.0f), 0.0f, 1.0f);
    s.size = std::clamp (finiteOr (s.size, 0.4f), 0.0f, 1.0f);
    s.motion = std::clamp (finiteOr (s.motion, 0.0f), 0.0f, 1.0f);
    s.beatRate = std::clamp (finiteOr (s.beatRate, 0.0f), 0.0f, 0.2f * (float)sampleRate);
    return s;
}
} // namespace

__attribute__ ((always_inline)) inline bool Spatializer3D::wake (const SpatialSettings& s, bool active,
                                                                 double phase) noexcept
{
    mixRamp.setTarget (active ? std::clamp (finiteOr (s.mix, 1.0f), 0.0f, 1.0f) : 0.0f);
    // Both conditions are needed: after the target goes to 0, processing continues until the fade
    // has run out.
    if (mixRamp.target <= 0.0f && mixRamp.finished())
    {
        if (!idle)
        {
            idle = true;
            running.store (false, std::memory_order_relaxed);
        }
        return false;
    }
    if (idle)
    {
        // The order matters: reset voids the cached designs, moveTo then computes fresh targets,
        // and the smoothed values below copy them. Otherwise the effect would fade in while still
        // gliding from its old place.
        reset();
        moveTo (s, phase, true);
        for (auto& g : groups)
        {
            g.direct = g.directTarget;
            g.decorrelated = g.decorrelatedTarget;
            for (int e = 0; e < 2; ++e)
            {
                const int from = &g == &groups[0] ? e : 1 - e;
                g.ears[e].delay = earDelayTarget[from];
                g.ears[e].gain = earGainTarget[from];
            }
        }
        std::copy (std::begin (reflTarget), std::end (reflTarget), std::begin (reflWeight));
        width = widthTarget = s.width;
        roomAmount = roomTarget;
        reverbAmount = reverbTarget;
        idle = false;
    }
    running.store (true, std::memory_order_relaxed);
    widthTarget = s.width;
    return true;
}

__attribute__ ((always_inline)) inline void Spatializer3D::setRoom (const SpatialSettings& s) noexcept
{
    if (std::abs (s.size - lastSize) > 0.004f)
    {
        lastSize = s.size;
        // Scale runs from 0.7 to 2.5. Size 0.4 gives 1.42, so the left wall's taps at 48 kHz are
        // 498 samples on the left and 527 on the right.
        const float scale = 1.8f * s.size + 0.7f;
        const int longest = reflections.size() - 4;
        for (int k = 0; k < 6; ++k)
            for (int side = 0; side < 2; ++side)
                reflDelay[2 * k + side] = std::clamp (
                    (int)std::lround ((scale * reflSpacing[k] + reflOffset[2 * k + side]) * 0.001 * sampleRate), 2,
                    longest);
        // Forces the reverb update below, which depends on size as well as distance; distance is
        // at least 0, so the difference exceeds the threshold.
        reverbDistance = -1.0f;
    }
    if (std::abs (distance - reverbDistance) > 0.03f)
    {
        reverbDistance = distance;
        reverb.setParams (0.45f + 2.4f * s.size, 0.4f + 0.9f * s.size, 7500.0f - 3000.0f * distance,
                          6.0f + 26.0f * s.size, 230.0f, 0.35f);
    }
}

// Phrases: a pause of more than 160 ms (gapLimit samples) after sound counts one.
__attribute__ ((always_inline)) inline void Spatializer3D::countPhrases (float mono, int gapLimit) noexcept
{
    const float a = std::abs (mono);
    env = a + (env - a) * (a > env ? envAttack : envRelease);
    peak = std::max (env, peak * peakDecay);
    // Quiet means under a fixed floor or under 5 percent of a peak that decays over about 3 s, so
    // soft and loud passages are split alike.
    if (env <= 0.0001f || env <= 0.05f * peak)
    {
        // Clearing inPhrase lets one pause count once, and silence before the first sound counts
        // nothing.
        if (inPhrase && ++gapCount > gapLimit)
        {
            ++phrases;
            shownPhrases.store (phrases, std::memory_order_relaxed);
            inPhrase = false;
        }
    }
    else
    {
        gapCount = 0;
        inPhrase = true;
    }
}

// The two images (direct and decorrelated), each through both ears' delay, head shadow and
// colour, added to the wet pair.
__attribute__ ((always_inline)) inline void Spatializer3D::placeImages (float mono, float& wetL, float& wetR) noexcept
{
    for (int gi = 0; gi < 2; ++gi)
    {
        auto& g = groups[gi];
        g.direct += (g.directTarget - g.direct) * paramCoeff;
        g.decorrelated += (g.decorrelatedTarget - g.decorrelated) * paramCoeff;
        // The wobbles advance before the silent image is skipped, so they keep their place on the
        // timeline.
        const float slow = g.slow.advance(), fast = g.fast.advance();
        if (std::abs (g.direct) + std::abs (g.decorrelated) < 1e-6f && g.directTarget == 0.0f &&
            g.decorrelatedTarget == 0.0f)
            continue; // a silent image costs nothing
        const float x =
            decorrelation.readHermite (g.base + g.depth * slow + fastDepth * fast) * g.decorrelated + mono * g.direct;
        for (int e = 0; e < 2; ++e)
        {
            auto& ear = g.ears[e];
            // Targets are stored for group 0, so group 1 reads them with its ears swapped.
            const int from = gi == 0 ? e : 1 - e;
            ear.ring.push (x);
            // A time constant of about 500 samples; the read position slides instead of jumping,
            // which would click.
            ear.delay += (earDelayTarget[from] - ear.delay) * 0.002f;
            ear.gain += (earGainTarget[from] - ear.gain) * 0.002f;
            // Two samples of base delay at both ears keep the cubic read inside the written ring.
            const float r = ear.ring.readHermite (ear.delay + 2.0f);
            float y = ear.b0 * r + ear.b1 * ear.x1 - ear.a1 * ear.y1;
            ear.x1 = r;
            ear.y1 = y;
            for (auto& b : ear.colour)
                y = b.process (y);
            (e == 0 ? wetL : wetR) += y * ear.gain;
        }
    }
}

// The early reflections, low-passed, by the room amount.
__attribute__ ((always_inline)) inline void Spatializer3D::addReflections (float& wetL, float& wetR) noexcept
{
    float rl = 0.0f, rr = 0.0f;
    for (int k = 0; k < 12; k += 2)
    {
        reflWeight[k] += (reflTarget[k] - reflWeight[k]) * 0.002f;
        reflWeight[k + 1] += (reflTarget[k + 1] - reflWeight[k + 1]) * 0.002f;
        // Even taps feed the left ear and odd taps the right, matching the table order.
        rl += reflWeight[k] * reflections.read (reflDelay[k]);
        rr += reflWeight[k + 1] * reflections.read (reflDelay[k + 1]);
    }
    reflLowL = rl + (reflLowL - rl) * reflCoeff;
    reflLowR = rr + (reflLowR - rr) * reflCoeff;
    wetL += reflLowL * roomAmount;
    wetR += reflLowR * roomAmount;
}

// The beat shift: the wet pair's highs moved in frequency by the beat rate, by amount b.
__attribute__ ((always_inline)) inline void Spatializer3D::shiftOnTheBeat (float b, double beatStep, float& wetL,
                                                                           float& wetR) noexcept
{
    beatPhase += beatStep;
    // One subtraction is enough because sanitised limits the rate to a fifth of the sample rate,
    // so a step is at most 0.2 pi.
    if (beatPhase >= 2.0 * pi) beatPhase -= 2.0 * pi;
    const float c = (float)std::cos (beatPhase), sn = (float)std::sin (beatPhase);
    // Keeps power level while the plain and shifted highs, which are unrelated in phase,
    // crossfade: at b = 0.5 it is 1.41, at either end 1.
    const float norm = 1.0f / std::sqrt (b * b + (1.0f - b) * (1.0f - b));
    float* outs[2] = {&wetL, &wetR};
    for (int ch = 0; ch < 2; ++ch)
    {
        const float x = *outs[ch];
        const float low = crossLow[ch][1].process (crossLow[ch][0].process (x));
        const float high = crossHigh[ch][1].process (crossHigh[ch][0].process (x));
        float p = high, q = high;
        for (auto& st : chains[ch][0])
            p = st.process (p);
        for (auto& st : chains[ch][1])
            q = st.process (q);
        // The first chain's output is used one sample late, which the network needs for the two
        // chains to stand 90 degrees apart.
        const float I = chainDelayed[ch];
        chainDelayed[ch] = p;
        // Opposite signs move the two ears in opposite directions, each by half the rate, as
        // beatStep uses pi and not 2 pi. A beat of 4 Hz shifts one ear up 2 Hz and the other down
        // 2 Hz.
        const float shifted = ch == 0 ? I * c + q * sn : I * c - q * sn;
        *outs[ch] = low + (I + (shifted - I) * b) * norm;
    }
}

void Spatializer3D::process (float* left, float* right, int n, const SpatialSettings& raw, bool active, double ppq,
                             double qps, double bpb) noexcept
{
    if (n <= 0 || left == nullptr || right == nullptr) return;
    const SpatialSettings s = sanitised (raw, sampleRate);
    if (!std::isfinite (ppq)) ppq = 0.0;
    if (!std::isfinite (qps)) qps = 0.0;
    // Motion cycle in quarter notes, kept at 0.25 or more so the divisions by it hold. Two bars of
    // four quarters give 8, so ppq 10 is phase 1.25, which motionPosition wraps to 0.25.
    const double cycle = std::max ((double)finiteOr (s.rate, 2.0f) * (std::isfinite (bpb) ? bpb : 4.0), 0.25);
    if (!wake (s, active, ppq / cycle)) return;
    setRoom (s);
    beatRamp.setTarget (s.beatRate > 0.0f ? 1.0f : 0.0f);
    // The reverb keeps running after the room is turned down until its tail has died away.
    const bool reverbOn = s.room > 0.001f || reverbTail > 0;
    float reverbPeak = 0.0f;
    const int gapLimit = (int)(0.16 * sampleRate);
    const double beatStep = pi * s.beatRate / sampleRate;

    for (int i = 0; i < n; ++i)
    {
        const float inL = finiteOr (left[i], 0.0f), inR = finiteOr (right[i], 0.0f);
        const float mono = 0.5f * (inL + inR), side = inL - inR;
        countPhrases (mono, gapLimit);
        if ((counter++ & 15) == 0) moveTo (s, (ppq + i * qps) / cycle, false);

        width += (widthTarget - width) * paramCoeff;
        roomAmount += (roomTarget - roomAmount) * paramCoeff;
        reverbAmount += (reverbTarget - reverbAmount) * paramCoeff;
        decorrelation.push (mono);

        float wetL = 0.0f, wetR = 0.0f;
        placeImages (mono, wetL, wetR);
        // The side signal skips the ear filters and goes in with opposite signs, so it cancels in
        // a mono sum. Gains of 0.84 and width 0.25 add 0.105 of it.
        const float w = (groups[0].ears[0].gain + groups[0].ears[1].gain) * side * 0.25f * width;
        wetL += w;
        wetR -= w;

        // Pushed even with the room off, so the taps find real history when it is turned up.
        reflections.push (mono);
        if (roomAmount > 0.00001f) addReflections (wetL, wetR);
        if (const float b = beatRamp.next(); b > 0.0001f) shiftOnTheBeat (b, beatStep, wetL, wetR);
        if (reverbOn)
        {
            float revL = 0.0f, revR = 0.0f;
            reverb.process (mono, revL, revR);
            reverbPeak = std::max ({reverbPeak, std::abs (revL), std::abs (revR)});
            wetL += revL * reverbAmount;
            wetR += revR * reverbAmount;
        }

        const float m = mixRamp.next();
        left[i] = inL + (wetL - inL) * m;
        right[i] = inR + (wetR - inR) * m;
    }

    if (reverbOn)
    {
        // The tail is held at half a second while the reverb sounds and runs down by whole blocks
        // once it is quiet: 24000 samples at 48 kHz last 47 blocks of 512.
        if (reverbPeak <= 0.00001f)
            reverbTail = std::max (0, reverbTail - n);
        else
            reverbTail = (int)(0.5 * sampleRate);
    }
}
} // namespace trobe
