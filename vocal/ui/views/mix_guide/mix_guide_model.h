#pragma once

#include "foundation/texts.h"
#include "vocal/processor/instance_registry.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

// Everything of the MIX AUTO guide but its drawing: the project census, the tiles and their
// states, the hint, the layout and what a click or a key does. Message thread; tests drive it.
namespace trobe::mixguide
{
struct Tile
{
    Txt label;
    const char* hintEn;
    const char* hintFr;
    bool optional;
};

// The guide's texts and tiles (mix_guide_texts.cpp).
const std::array<Tile, 5>& tiles();
extern const Txt title;
extern const std::array<Txt, 2> buttonTitles, buttonSubtitles;
extern const Txt bottomLine;

struct Layout
{
    juce::Rectangle<float> card, title, close, hint, bottom;
    std::array<juce::Rectangle<float>, 5> tiles;
    std::array<juce::Rectangle<float>, 2> buttons;
};

class MixGuideModel
{
public:
    enum class Click
    {
        nothing,
        close,          // closed without a choice
        setEverything,  // closed: run with keep-effects false
        keepMyEffects   // closed: run with keep-effects true
    };

    // Where the census comes from (the instance registry unless a test plants its own).
    std::function<InstanceOverview()> census = [] { return InstanceOverview {}; };

    void open (bool french);
    // The census again; true when any count changed.
    bool refresh();
    Layout layout (juce::Rectangle<float> bounds, juce::Rectangle<float> focus) const;

    bool met (int tile) const;
    juce::String valueText (int tile) const;
    // The hovered tile's hint, else the first unmet required tile's, else empty.
    juce::String hint() const;

    // Hover from a pointer position; true when it changed.
    bool hover (const Layout& l, juce::Point<float> p);
    bool clearHover();
    Click click (const Layout& l, juce::Point<float> p) const;

    bool french = true;
    InstanceOverview counts;
    int hoveredButton = 0; // 1 set everything, 2 keep my effects, 3 close
    int hoveredTile = -1;
};
} // namespace trobe::mixguide
