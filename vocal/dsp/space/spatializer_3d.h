#pragma once

#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/space/fdn_reverb.h"
#include "vocal/dsp/space/rotor.h"

#include <atomic>

namespace trobe
{
// Where and how a 3D placer puts its source; filled every block by its owner.
struct SpatialSettings
{
    float azimuth = 0.0f;   // degrees, 0 in front, positive to the right
    float elevation = 0.0f; // degrees, -60..60
    float distance = 0.25f; // 0..1
    float width = 0.25f;    // 0..1, side signal kept
    float room = 0.3f;      // 0..1, early reflections and room reverb
    float size = 0.4f;      // 0..1, room size
    float motion = 0.0f;    // 0..1
    int shape = 0;          // 0 swing, 1 orbit, 2 figure 8, 3 a new place per phrase
    float rate = 2.0f;      // motion cycle in bars
    float beatRate = 0.0f;  // binaural beat in Hz; 0 = off
    float mix = 1.0f;       // 0..1
};

struct MotionPoint
{
    float azimuth = 0.0f;  // degrees
    float distance = 0.0f; // 0..1
};

struct LateralPoint
{
    float lateral = 90.0f; // degrees from straight ahead on the interaural axis, 40..140
    float pan = 0.0f;      // -1..1
};

// Adds or subtracts 360 until the angle lies within -180..180 (non-finite gives 0).
float wrapDegrees (float degrees) noexcept;
// The moving source at a cycle phase; shape 3 steps through eight places by phrase count.
MotionPoint motionPosition (int shape, float motion, float azimuth, float distance, double phase, int phrase) noexcept;
// Lateral angle of a source at an azimuth (40 degrees in front, 140 behind) and its pan.
LateralPoint lateralAngle (float azimuth, float radiusFactor) noexcept;

// Places a stereo signal around the listener: spherical-head interaural delay and one-pole head
// shadow per ear, pinna, elevation and rear colouring, distance low-pass and level, a mirrored
// decorrelated image for sources near the front, six early reflections, a room reverb, an
// optional binaural beat and motion in time with the bars. Fades in and out with the active flag
// (60 ms) and passes blocks through untouched while idle.
// prepare(): preparing thread (allocates). process(): audio thread, never allocates.
// The published position is read by the 3D view on the message thread.
struct Spatializer3D
{
    void prepare (double sampleRate);
    void reset() noexcept;
    // Once per block before process(): where the host position jumps, the image wobbles and the
    // room's take the phases they have at that position, so a passage sounds the same on every
    // play. Free-running while stopped.
    void syncToTimeline (std::int64_t hostPosition, int blockSize, bool playing) noexcept;

    // ppq: block start in quarter notes; qps: quarter notes per sample; bpb: quarter notes per bar.
    void process (float* left, float* right, int n, const SpatialSettings& s, bool active, double ppq, double qps,
                  double bpb) noexcept;

    bool isIdle() const noexcept { return idle; }
    float currentAzimuth() const noexcept { return shownAzimuth.load (std::memory_order_relaxed); }
    float currentDistance() const noexcept { return shownDistance.load (std::memory_order_relaxed); }
    float currentLateral() const noexcept { return shownLateral.load (std::memory_order_relaxed); }
    float currentPan() const noexcept { return shownPan.load (std::memory_order_relaxed); }
    int phraseCount() const noexcept { return shownPhrases.load (std::memory_order_relaxed); }
    bool isRunning() const noexcept { return running.load (std::memory_order_relaxed); }

private:
    struct Ramp
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0, length = 1;
        void setTarget (float t) noexcept;
        float next() noexcept;
        bool finished() const noexcept { return countdown <= 0; }
    };
    struct Ear
    {
        DelayLine ring;
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f, x1 = 0.0f, y1 = 0.0f; // head shadow
        Biquad colour[5];                // distance low-pass, pinna notch, elevation shelf, rear shelf, rear peak
        float delay = 0.0f, gain = 1.0f; // smoothed
    };
    struct Group
    {
        Ear ears[2];
        Rotor slow, fast;
        float base = 0.0f, depth = 0.0f; // samples
        float direct = 0.0f, decorrelated = 0.0f, directTarget = 0.0f, decorrelatedTarget = 0.0f;
    };
    struct Allpass
    {
        float a = 0.0f, x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        float process (float x) noexcept;
    };

    void setPosition (float azimuth, float lateral, float elevation, float distance) noexcept;
    void setSourceWeights (float pan) noexcept;
    void moveTo (const SpatialSettings& s, double phase, bool jump) noexcept;
    // process()'s steps. wake(): false while the effect rests (mix at 0 and its fade done); on
    // waking it starts at its place rather than gliding there.
    bool wake (const SpatialSettings& s, bool active, double phase) noexcept;
    void setRoom (const SpatialSettings& s) noexcept;
    void countPhrases (float mono, int gapLimit) noexcept;
    void placeImages (float mono, float& wetL, float& wetR) noexcept;
    void addReflections (float& wetL, float& wetR) noexcept;
    void shiftOnTheBeat (float b, double beatStep, float& wetL, float& wetR) noexcept;

    std::atomic<float> shownAzimuth{0.0f}, shownDistance{0.25f}, shownLateral{40.0f}, shownPan{0.0f};
    std::atomic<int> shownPhrases{0};
    std::atomic<bool> running{false};

    double sampleRate = 44100.0;
    double beatPhase = 0.0; // radians
    Group groups[2];
    DelayLine decorrelation, reflections;
    float fastDepth = 0.0f;
    Biquad crossLow[2][2], crossHigh[2][2];
    Allpass chains[2][2][4]; // channel, chain, stage
    float chainDelayed[2]{};
    FdnReverb reverb;
    Ramp mixRamp, beatRamp;

    float earDelayTarget[2]{}, earGainTarget[2]{1.0f, 1.0f};
    float reflWeight[12]{}, reflTarget[12]{};
    int reflDelay[12]{};
    float reflLowL = 0.0f, reflLowR = 0.0f, reflCoeff = 0.0f;

    float pointX = 0.0f, pointY = 0.5f, elevation = 0.0f, azimuth = 0.0f, distance = 0.25f;
    float designedAz = -1000.0f, designedLat = -1000.0f, designedEl = -1000.0f, designedDist = -1000.0f;
    float lastSize = -1.0f, reverbDistance = -1.0f;
    float width = 0.0f, widthTarget = 0.0f, roomAmount = 0.0f, roomTarget = 0.0f, reverbAmount = 0.0f,
          reverbTarget = 0.0f;
    float motionCoeff = 0.0f, paramCoeff = 0.0f;
    float envAttack = 0.0f, envRelease = 0.0f, peakDecay = 0.0f;

    float env = 0.0f, peak = 0.0f;
    int gapCount = 0, phrases = 0;
    bool inPhrase = false;
    int counter = 0;
    bool idle = true;
    int reverbTail = 0;
    TimelineJump timeline;
};
} // namespace trobe
