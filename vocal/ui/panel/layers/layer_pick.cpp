/*
 * Turns an export choice into its stored text, job key, description and menu lines, and back. A
 * pick can name a layer or say "the handle's own"; effectiveLayer settles which at the moment of
 * use, so the functions take the handle's layer beside the pick. parse checks a stored pick
 * against what the handle offers. menuLines lists the choices, and pickOfResult finds the chosen
 * one by counting the same lines in the same order.
 */
#include "vocal/ui/panel/layers/layer_pick.h"

#include "foundation/number_text.h"
#include "vocal/render/layer_bounce.h"
#include "vocal/ui/panel/layers/layer_texts.h"

#include <algorithm>
#include <limits>

namespace trobe::ui::layers
{
namespace
{
juce::String tr (bool french, const char* en, const char* fr)
{
    return Txt{en, fr}.text (french);
}

// Layers 6 to 11 are groups that can be exported part by part; -1 to 5 come out as one sound.
// parse and severalFiles both rest on this split.
bool isModule (int layer)
{
    return layer >= 6 && layer <= 11;
}

// Decides whether a handle may export part p alone: its own part, part 0 on the lead handle, or a
// part that layersOf lists for a module. The range check comes first, so a part of -1, meaning
// none, matches nothing.
bool offers (int handleLayer, int part, int p)
{
    if (p < 0 || p >= partCount) return false;
    if (p == part || (handleLayer == 0 && p == 0)) return true;
    const auto parts = LayerBounce::layersOf (handleLayer);
    return isModule (handleLayer) && std::find (parts.begin(), parts.end(), p) != parts.end();
}
} // namespace

juce::String layerName (int layer, bool french)
{
    // Layers start at -1, so the index is one higher: -1 reads entry 0 and 11 reads entry 12.
    return kLayerNames[std::clamp (layer + 1, 0, 12)].text (french);
}

juce::String partName (int part, bool french)
{
    return kPartNames[std::clamp (part, 0, partCount - 1)].text (french);
}

juce::String stepName (int step, bool french)
{
    return kStepNames[std::clamp (step, 1, 3) - 1].text (french);
}

juce::String stereoName (int variant, bool french)
{
    return kStereoNames[std::clamp (variant, 0, 3)].text (french);
}

juce::String capitalised (const juce::String& text)
{
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

juce::String muteParam (int layer)
{
    if (layer < 0) return {};
    return kMuteParams[std::min (layer, 5)];
}

juce::String stateKey (const juce::String& pickKey)
{
    return "wav_pick_" + pickKey;
}

juce::String format (const Pick& pick)
{
    // An unresolved own layer is written as its raw number, so the default pick is "-99 0 0 0".
    // Changing ownLayer would therefore change what stored texts mean.
    return juce::String (pick.layer) + " " + juce::String (pick.kind) + " " + juce::String (pick.stereo) + " "
           + (pick.dry ? "1" : "0");
}

Pick parse (const juce::String& text, int handleLayer, int part)
{
    Pick pick;
    // Written by other versions and kept in projects: anything malformed is the default.
    const auto tokens = juce::StringArray::fromTokens (text, " ", {});
    // Fewer than four fields is malformed; extra ones after the fourth are ignored.
    if (tokens.size() < 4) return {};
    constexpr std::int64_t intMin = std::numeric_limits<int>::min(), intMax = std::numeric_limits<int>::max();
    const auto layer = readInteger (tokens[0], intMin, intMax), kind = readInteger (tokens[1], intMin, intMax),
               stereo = readInteger (tokens[2], intMin, intMax), dry = readInteger (tokens[3], intMin, intMax);
    if (!layer || !kind || !stereo || !dry) return {};
    pick.layer = (int)*layer;
    // Out-of-range kind and stereo are pulled to the nearest limit, not rejected: a stereo of 5
    // becomes 3. The layer is kept as read.
    pick.kind = (int)std::clamp<std::int64_t> (*kind, 0, 255);
    pick.stereo = (int)std::clamp<std::int64_t> (*stereo, 0, 3);
    pick.dry = *dry != 0;
    // Just the kind is reset; layer, stereo and dry survive. "-99 2 1 0" asks for part 0, centre
    // only: a layer 0 handle keeps it, while a layer 3 handle with no part falls back to its whole
    // layer, still centre only.
    if (pick.kind >= 2 && !offers (handleLayer, part, pick.kind - 2)) pick.kind = 0;
    // The test uses the resolved layer, so a whole-module mix is judged by the layer it would
    // export: kind 1 with layer 3 on a layer 7 handle becomes kind 0.
    if (pick.kind == 1 && !isModule (pick.effectiveLayer (handleLayer))) pick.kind = 0;
    return pick;
}

int jobKey (const Pick& pick, int handleLayer)
{
    // Resolving the layer first means a pick of "own layer" and one naming that layer outright ask
    // for the same job.
    return LayerBounce::jobKey (pick.effectiveLayer (handleLayer), pick.kind, pick.stereo, pick.dry);
}

bool severalFiles (const Pick& pick, int handleLayer)
{
    // A dry pick counts as one file even if its stereo field says 3, so it is tested before the
    // rest.
    if (pick.dry) return false;
    return (isModule (pick.effectiveLayer (handleLayer)) && pick.kind == 0) || pick.stereo == 3;
}

juce::String describe (const Pick& pick, int handleLayer, bool f)
{
    // Dry ends the description here, since the kind and stereo wording would not apply.
    if (pick.dry) return tr (f, "your original take, without Tavine", "ta prise d'origine, sans Tavine");
    const auto layer = pick.effectiveLayer (handleLayer);
    juce::String text;
    if (pick.kind == 0)
        text = layerName (layer, f);
    else if (pick.kind == 1)
        text = tr (f, "the whole module mixed in one WAV (", "tout le module mélangé dans un seul WAV (") + layerName (layer, f)
               + ")";
    else
        text = partName (pick.kind - 2, f);
    // The stereo wording is added at the end: layer 1, kind 0, stereo 2 reads "the +12 voice,
    // sides only".
    switch (pick.stereo)
    {
    case 1:
        return text + tr (f, ", centre only", ", le centre seulement");
    case 2:
        return text + tr (f, ", sides only", ", les côtés seulement");
    case 3:
        return text + tr (f, ", as centre + sides", ", en centre + côtés");
    default:
        return text;
    }
}

// Builds one of three lists by handle: everything (-1 and 11), a module (6 to 10), or a single
// layer. The dry choice and the four stereo choices then close every list. The order matters, as a
// choice's id is its rank.
std::vector<MenuLine> menuLines (int handleLayer, int part, const Pick& current, bool f)
{
    std::vector<MenuLine> lines;
    const auto currentLayer = current.effectiveLayer (handleLayer);
    const auto header = [&lines] (const juce::String& text) { lines.push_back ({MenuLine::header, text, {}, true, false}); };
    const auto separator = [&lines] { lines.push_back ({MenuLine::separator, {}, {}, true, false}); };
    const auto choice = [&] (const juce::String& text, Pick pick)
    {
        // Choosing another layer or part keeps the current stereo setting; the dry choice stays at
        // 0.
        if (!pick.dry) pick.stereo = current.stereo;
        // Layers are compared once resolved, so a stored 7 on a layer 7 handle ticks the "own
        // layer" line. Stereo is left out because it has its own ticks below.
        const auto ticked = (pick.dry && current.dry)
                            || (!pick.dry && !current.dry && pick.effectiveLayer (handleLayer) == currentLayer
                                && pick.kind == current.kind);
        lines.push_back ({MenuLine::choice, text, pick, true, ticked});
    };

    header (tr (f, "What this handle exports", "Ce que la poignée exporte"));
    if (handleLayer == -1 || handleLayer == 11)
    {
        choice (tr (f, "Everything you hear, in one WAV", "Tout ce que tu entends, dans un seul WAV"), {-1, 0});
        choice (tr (f, "Every layer and every effect, each in its own WAV", "Chaque couche et chaque effet, chacun son WAV"),
                {11, 0});
        header (tr (f, "One layer only", "Une seule couche"));
        for (int layer = 0; layer <= 5; ++layer)
            choice (capitalised (layerName (layer, f)), {layer, 0});
    }
    else if (handleLayer >= 6 && handleLayer <= 10)
    {
        choice (tr (f, "Each part of the module, each in its own WAV", "Chaque partie du module, chacune son WAV"),
                {ownLayer, 0});
        choice (tr (f, "The whole module, mixed in one WAV", "Tout le module, mélangé dans un seul WAV"), {ownLayer, 1});
        header (tr (f, "One part only", "Une seule partie"));
        // Part p is stored as kind p + 2, since 0 and 1 mean the layer itself and the module mix:
        // part 12 becomes kind 14.
        for (auto p : LayerBounce::layersOf (handleLayer))
            choice (capitalised (partName (p, f)), {ownLayer, p + 2});
        if (handleLayer == 6 || handleLayer == 7 || handleLayer == 10)
        {
            separator();
            choice (tr (f, "Your voice with all its effects, in one WAV", "Ta voix avec tous ses effets, dans un seul WAV"),
                    {0, 0});
        }
    }
    else
    {
        choice (capitalised (layerName (handleLayer, f)) + tr (f, ", in one WAV", ", dans un seul WAV"), {ownLayer, 0});
        if (handleLayer == 0) choice (capitalised (partName (0, f)), {ownLayer, 2});
        if (part >= 0) choice (capitalised (partName (part, f)) + tr (f, " alone", " seul"), {ownLayer, part + 2});
    }
    separator();
    choice (tr (f, "Your original take, without Tavine", "Ta prise d'origine, sans Tavine"), {ownLayer, 0, 0, true});

    header (tr (f, "Stereo", "Stéréo"));
    for (int v = 0; v < 4; ++v)
    {
        // Starts from the current pick so that the line changes nothing but stereo. When dry, the
        // line is disabled yet still takes an id.
        auto pick = current;
        pick.stereo = v;
        lines.push_back ({MenuLine::choice, stereoName (v, f), pick, !current.dry, !current.dry && current.stereo == v});
    }
    return lines;
}

// Separators and headers are skipped without counting, disabled choices are counted, and out is
// untouched on failure. On a layer 1 handle without a part, id 1 is the layer, 2 the original take
// and 3 to 6 the stereo variants, so 4 means centre only.
bool pickOfResult (const std::vector<MenuLine>& lines, int id, Pick& out)
{
    int n = 0;
    for (const auto& line : lines)
        if (line.type == MenuLine::choice && ++n == id)
        {
            out = line.pick;
            return true;
        }
    return false;
}
} // namespace trobe::ui::layers
