/*
 * Looks up a module's built-in characters and works out the parameter values they stand for. The
 * catalogue is built on the first lookup and shared from then on. A value leaves characterValue in
 * the parameter's own unit, and snappedNormalised turns it into the 0..1 form a host parameter
 * takes.
 */
#include "vocal/ui/panel/characters/module_characters.h"

#include <algorithm>
#include <array>

namespace trobe::ui
{
std::array<ModuleCharacters, 17> buildCharacterCatalogue();

const ModuleCharacters& moduleCharacters (int module)
{
    // Built once, under the static's thread-safe initialisation.
    static const std::array<ModuleCharacters, 17> catalogue = buildCharacterCatalogue();
    return catalogue[(size_t) std::clamp (module, 0, 16)];
}

float snappedNormalised (const juce::RangedAudioParameter& param, float v)
{
    const auto& range = param.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (v));
}

float characterValue (const Character& character, const juce::RangedAudioParameter& param, const juce::String& id)
{
    // A listed value is returned as written, unsnapped; only the default below is snapped here.
    for (const auto& v : character.values)
        if (id == v.id) return v.value;
    const auto& range = param.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (std::clamp (param.getDefaultValue(), 0.0f, 1.0f)));
}

juce::String charParamId (int module)
{
    // Module 7 maps to "char_100" and module 9 to "char_7": reordering the codes would detach the
    // keys in saved projects.
    static constexpr int codes[17] { 0, 1, 2, 3, 4, 5, 6, 100, 101, 7, 8, 9, 10, 11, 103, 102, 12 };
    return "char_" + juce::String (codes[std::clamp (module, 0, 16)]);
}

std::vector<Txt> characterNames (int module)
{
    std::vector<Txt> names;
    for (const auto& c : moduleCharacters (module).characters)
        names.push_back (c.name);
    return names;
}
} // namespace trobe::ui
