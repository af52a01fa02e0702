#pragma once

namespace trobe::fx
{
// The effect blocks' state at one playback position (Plan::stateAt), handed by the take playback
// to the processor's creative effects every block. Fifteen 4-byte values; switches are on above
// 0.5. The defaults are the neutral state: every amount 0.
struct State
{
    float echo = 0.0f;         // echo amount 0..
    float echoTime = 0.35f;    // delay time of the current ECHO block, seconds
    float echoSide = 0.0f;     // -1 left .. 1 right
    float echoRepeats = 0.4f;  // feedback amount 0..1.6
    float echoPingPong = 0.0f; // switch
    float echoNoDuck = 0.0f;   // switch: the echo is not ducked under the voice
    float lush = 0.0f;         // lush amount
    float lushTime = 0.0f;     // reverb time in seconds, 0.05 or less = automatic
    float lushUpFront = 0.0f;  // switch: the lush reverb ducks under the voice
    float filter = 0.0f;       // filter amount 0..1
    float filterLow = 20.0f;   // lower cutoff, Hz
    float filterHigh = 20000.0f; // upper cutoff, Hz
    float octDown = 0.0f;      // level of the octave-down layer
    float octUp = 0.0f;        // level of the octave-up layer
    float room = 0.0f;         // room amount
};
static_assert (sizeof (State) == 60, "fifteen 4-byte values");
} // namespace trobe::fx
