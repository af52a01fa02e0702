#pragma once

#include "foundation/processor_base.h"
#include "foundation/texts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace trobe::ui
{
// A named whole setting of one module: its names and the plain values it sets explicitly.
struct Character
{
    Txt name;
    std::vector<ParamValue> values;
};

// The built-in characters of one module and the parameters they govern (in apply order).
struct ModuleCharacters
{
    std::vector<const char*> paramIds;
    std::vector<Character> characters;
};

// The catalogue of module 0..16 (clamped), built once on first use from any thread; immutable.
const ModuleCharacters& moduleCharacters (int module);

// The plain value a character gives a governed parameter: its own entry when it lists one, else
// the parameter's default (snapped to a legal value).
float characterValue (const Character& character, const juce::RangedAudioParameter& param, const juce::String& id);

// "char_<code>": the state key remembering a module's last built-in character. The codes are
// part of saved projects.
juce::String charParamId (int module);

// Both names of a module's characters, in catalogue order (the page views' preset buttons).
std::vector<Txt> characterNames (int module);

// The parameter's normalised value of plain value v, snapped to a legal value first.
float snappedNormalised (const juce::RangedAudioParameter& param, float v);
} // namespace trobe::ui
