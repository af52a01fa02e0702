#pragma once

namespace trobe::fx
{
// The effect director's state at the playback position, filled by the take playback every block.
// Defaults are the neutral state (all amounts 0).
struct State
{
    float echoLevel = 0.0f;
    float echoDelaySeconds = 0.35f;
    float echoPan = 0.0f; // -1..1
    float echoFeedback = 0.4f;
    bool pingPong = false;
    bool echoNoDuck = false;
    float lushLevel = 0.0f;
    float lushDecaySeconds = 0.0f;
    bool lushDuck = false;
    float filterAmount = 0.0f;
    float filterLowCutHz = 20.0f;
    float filterHighCutHz = 20000.0f;
    float lowOctave = 0.0f;
    float highOctave = 0.0f;
    float room = 0.0f;
};
} // namespace trobe::fx
