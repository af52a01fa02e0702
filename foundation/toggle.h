#pragma once

#include "foundation/finite_parameter.h"

namespace trobe
{
// On/off parameter with version hint 1 and JUCE's default attributes ("On"/"Off").
std::unique_ptr<BoolParameter> toggle (const char* id, const char* name, bool def);
} // namespace trobe
