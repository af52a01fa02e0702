#pragma once

#include "foundation/texts.h"

#include <juce_core/juce_core.h>

#include <vector>

// What a drag-out handle exports, its stored form, its texts and the export menu's choices.
// Pure functions; message thread.
namespace trobe::ui::layers
{
constexpr int ownLayer = -99; // a pick's layer meaning "the handle's own layer"
constexpr int partCount = 29;

struct Pick
{
    int layer = ownLayer;
    int kind = 0;   // 0 the layer as such, 1 the whole module mixed, 2 + p part p alone
    int stereo = 0; // 0 stereo, 1 mid, 2 side, 3 mid and side as two files
    bool dry = false;

    bool operator== (const Pick&) const = default;
    bool isDefault() const { return *this == Pick{}; }
    int effectiveLayer (int handleLayer) const { return layer == ownLayer ? handleLayer : layer; }
};

// Names of a layer (-1..11, clamped) and of a part (0..28, clamped), and the export steps 1..3.
juce::String layerName (int layer, bool french);
juce::String partName (int part, bool french);
juce::String stepName (int step, bool french);
juce::String stereoName (int variant, bool french);
// First character upper-cased.
juce::String capitalised (const juce::String& text);

// The mute parameter of a layer (layers from 5 up share the vox bass's), empty below 0.
juce::String muteParam (int layer);

// "wav_pick_<key>": the state property of a handle's choice.
juce::String stateKey (const juce::String& pickKey);
// The stored text "layer kind stereo dry".
juce::String format (const Pick& pick);
// Reads a stored text back for a handle of `handleLayer` offering `part`: malformed text gives
// the default pick, a part or module mix the handle does not offer falls back to kind 0.
Pick parse (const juce::String& text, int handleLayer, int part);

// The bounce job of a pick on a handle of `handleLayer`.
int jobKey (const Pick& pick, int handleLayer);
// Whether the pick gives several WAV files.
bool severalFiles (const Pick& pick, int handleLayer);
juce::String describe (const Pick& pick, int handleLayer, bool french);

// One line of the export menu: a header, a separator or a choice (ids 1, 2, ... in order).
struct MenuLine
{
    enum Type
    {
        header,
        separator,
        choice
    } type = choice;
    juce::String text;
    Pick pick;
    bool enabled = true, ticked = false;
};
std::vector<MenuLine> menuLines (int handleLayer, int part, const Pick& current, bool french);
// The pick of menu result `id` (1-based among the choices); false for 0 or an unknown id.
bool pickOfResult (const std::vector<MenuLine>& lines, int id, Pick& out);
} // namespace trobe::ui::layers
