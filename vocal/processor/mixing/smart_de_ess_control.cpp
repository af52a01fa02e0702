/*
 * Turns the de-esser parameters and the learned offsets into depths within 0..1, and reads the
 * environment switch once per process, so a later change of the variable has no effect.
 */
#include "vocal/processor/mixing/smart_de_ess_control.h"

#include "platform/env.h"

#include <algorithm>
#include <cmath>

namespace trobe
{
namespace
{
float unit (float v) noexcept
{
    return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f;
}
float finite (float v) noexcept
{
    return std::isfinite (v) ? v : 0.0f;
}
} // namespace

bool SmartDeEssControl::switchedOffBy (const juce::String& value)
{
    const auto v = value.trim().toLowerCase();
    return v.isNotEmpty() && v != "0" && v != "false" && v != "off";
}

bool SmartDeEssControl::switchedOff()
{
    static const bool off = switchedOffBy (platform::envString ("KAVRO_NO_SMARTDS"));
    return off;
}

SmartDeEssControl::Depths SmartDeEssControl::depths (float harsh, float sibilance, bool live, float harshOffset,
                                                     float sibOffset, bool off) noexcept
{
    if (off) return {};
    // Each term is made finite before the sum, so a NaN offset counts as 0 and the parameter
    // survives; 0.9 + 0.3 clamps to 1.
    if (live) return {unit (finite (harsh) + finite (harshOffset)), unit (finite (sibilance) + finite (sibOffset))};
    return {unit (harsh), unit (sibilance)};
}
} // namespace trobe
