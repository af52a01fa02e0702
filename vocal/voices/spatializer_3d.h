#pragma once

#include "vocal/dsp/biquad.h"
#include "vocal/dsp/delay_line.h"

namespace trobe
{
// Where and how a 3D placer puts its source; filled every block by its owner.
struct SpatialSettings
{
    float azimuth = 0.0f;   // degrees, 0 in front, positive to the right
    float elevation = 0.0f; // degrees
    float distance = 0.25f; // 0..1 (0.05 nearest in use)
    float width = 0.25f;    // 0..1, side signal kept
    float room = 0.3f;      // 0..1, early reflections
    float size = 0.4f;      // 0..1, room size
    float motion = 0.0f;    // 0..1
    int shape = 0;          // 0 swing, 1 orbit, 2 figure 8, 3 steps per cycle
    float rate = 2.0f;      // motion cycle in bars
    float beatRate = 0.0f;  // Hz; 0 = off
    float mix = 1.0f;       // 0..1
};

// Places a stereo block around the listener: spherical-head interaural delay and head
// shadow per ear (Brown-Duda), pinna/elevation/rear colouring, distance low-pass and
// level, six early reflections for the room, optional motion in time with the bars.
// Fades in and out with the active flag (60 ms) and returns at once while idle.
// prepare(): preparing thread (allocates). process(): audio thread, never allocates.
struct Spatializer3D
{
    void prepare (double sampleRate);
    void reset() noexcept;

    // ppq: block start in quarter notes; qps: quarter notes per sample; bpb: quarter notes per bar.
    void process (float* left, float* right, int n, const SpatialSettings& s, bool active, double ppq, double qps,
                  double bpb) noexcept;

    bool isIdle() const noexcept { return idle; }
    float currentAzimuth() const noexcept { return azimuth; }
    float currentDistance() const noexcept { return distance; }

    // {azimuth, distance} of the moving source at cycle phase (pure).
    static void motionPosition (int shape, float motion, float azimuth, float distance, double phase, float& azOut,
                                float& distOut) noexcept;

private:
    struct Ear
    {
        DelayLine ring;
        float delay = 0.0f, delayTarget = 0.0f; // samples
        float gain = 1.0f, gainTarget = 1.0f;
        float hsB0 = 1.0f, hsB1 = 0.0f, hsA1 = 0.0f, hsX1 = 0.0f, hsY1 = 0.0f; // head shadow
        Biquad colour[4]; // distance low-pass, pinna notch, elevation shelf, rear shelf
    };

    void updatePosition (const SpatialSettings& s, double phase, bool jump) noexcept;
    void design (float az, float el, float d) noexcept;
    void designReflections (float size) noexcept;

    double sampleRate = 44100.0;
    Ear ears[2];
    DelayLine reflections;
    float reflDelay[12]{}, reflWeight[12]{}, reflTarget[12]{};
    float reflLowL = 0.0f, reflLowR = 0.0f, reflCoeff = 0.0f;

    float pointX = 0.0f, pointY = 0.5f, elevation = 0.0f, azimuth = 0.0f, distance = 0.25f;
    float designedAz = -1000.0f, designedEl = -1000.0f, designedDist = -1000.0f, designedSize = -1.0f;
    float motionCoeff = 0.0f, paramCoeff = 0.0f;
    float width = 0.0f, roomAmount = 0.0f;

    float mix = 0.0f, mixTarget = 0.0f, mixStep = 0.0f;
    int mixRampLength = 1;
    int counter = 0;
    bool idle = true;
};
} // namespace trobe
