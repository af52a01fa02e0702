/*
 * Applies a quick profile to the parameter tree and finds out which one the tree holds. Both
 * directions compute their target through characterValue and snappedNormalised, so they agree on
 * every value, and a parameter the profile doesn't list counts at its default. No chosen index is
 * stored: the answer is worked out from the parameters at each call.
 */
#include "vocal/ui/panel/characters/quick_profiles.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace trobe::ui
{
std::array<ModuleCharacters, 4> buildQuickProfileTable();

const ModuleCharacters& quickProfiles (int list)
{
    // Built once, under the static's thread-safe initialisation; list 0 is the tuning catalogue.
    static const std::array<ModuleCharacters, 5> lists = []
    {
        // The table's entry 0 becomes list 1, and so on up to entry 3 as list 4.
        const auto own = buildQuickProfileTable();
        return std::array<ModuleCharacters, 5>{moduleCharacters (1), own[0], own[1], own[2], own[3]};
    }();
    return lists[(size_t)std::clamp (list, 0, 4)];
}

std::vector<Txt> quickProfileNames (int list)
{
    std::vector<Txt> names;
    for (const auto& c : quickProfiles (list).characters)
        names.push_back (c.name);
    return names;
}

void applyQuickProfile (juce::AudioProcessorValueTreeState& tree, int list, int index)
{
    const auto& L = quickProfiles (list);
    if (index < 0 || index >= (int)L.characters.size()) return;
    for (const auto* id : L.paramIds)
        if (auto* param = tree.getParameter (id))
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (snappedNormalised (*param, characterValue (L.characters[(size_t)index], *param, id)));
            param->endChangeGesture();
        }
}

int currentQuickProfile (juce::AudioProcessorValueTreeState& tree, int list)
{
    const auto& L = quickProfiles (list);
    if (L.paramIds.empty()) return L.characters.empty() ? -1 : 0;
    for (size_t i = 0; i < L.characters.size(); ++i)
    {
        const auto matches = std::all_of (L.paramIds.begin(), L.paramIds.end(),
                                          [&] (const char* id)
                                          {
                                              auto* param = tree.getParameter (id);
                                              // An unknown id can't rule a profile out, as
                                              // applyQuickProfile skips it too.
                                              if (param == nullptr) return true;
                                              const auto target = snappedNormalised (
                                                  *param, characterValue (L.characters[i], *param, id));
                                              // A target of 0.500 accepts 0.503 but not 0.505,
                                              // which absorbs small rounding in the stored value.
                                              return std::abs (target - param->getValue()) < 0.004f;
                                          });
        if (matches) return (int)i;
    }
    return -1;
}
} // namespace trobe::ui
