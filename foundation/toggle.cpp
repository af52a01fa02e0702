/*
 * Builds a heap-allocated boolean parameter and hands its sole ownership to the caller.
 */
#include "foundation/toggle.h"

#include "foundation/finite_parameter.h"

namespace trobe
{
std::unique_ptr<BoolParameter> toggle (const char* id, const char* name, bool def)
{
    return std::make_unique<trobe::BoolParameter> (juce::ParameterID { id, 1 }, name, def);
}
} // namespace trobe
