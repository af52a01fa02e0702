#pragma once

#include "vocal/ui/panel/characters/module_characters.h"

#include <vector>

namespace trobe::ui
{
// The five quick-profile lists of the detail pages (0 tuning, 1 dynamics, 2 tube and tone,
// 3 reverb, 4 vox bass); the index is clamped. Built once on first use from any thread.
const ModuleCharacters& quickProfiles (int list);
std::vector<Txt> quickProfileNames (int list);

// Sets every parameter the list governs to profile `index` (each in its own gesture); an index
// out of range does nothing, unknown parameters are skipped. Message thread.
void applyQuickProfile (juce::AudioProcessorValueTreeState& tree, int list, int index);
// The first profile whose values every known governed parameter holds (within 0.004 of the
// normalised range), else -1.
int currentQuickProfile (juce::AudioProcessorValueTreeState& tree, int list);
} // namespace trobe::ui
