#pragma once

#include <juce_core/juce_core.h>

namespace trobe
{
// How the output stage drives the smart de-esser: the depths it is set to from the parameters,
// the live offsets learned while listening, and the process-wide switch that turns it off.
struct SmartDeEssControl
{
    struct Depths
    {
        float harsh = 0.0f, sibilance = 0.0f;
    };

    // KAVRO_NO_SMARTDS: set to anything but "", "0", "false" or "off" turns the de-esser off.
    static bool switchedOffBy (const juce::String& environmentValue);
    // The switch as this process read it the first time (call once off the audio thread first).
    static bool switchedOff();

    // mix_ds_h and mix_ds_s; with listening on (mix_ds_live > 0.5) the live offsets are added
    // and the sums clamped to 0..1; switched off gives 0 and 0.
    static Depths depths (float harsh, float sibilance, bool live, float harshOffset, float sibOffset,
                          bool off) noexcept;
};
} // namespace trobe
