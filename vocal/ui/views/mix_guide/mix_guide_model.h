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
// A tile's hint says what to do while it is not met and what is there once it is.
struct Tile
{
    Txt label;
    Txt todo, done;
    bool optional;
};

// The guide's texts and tiles (mix_guide_texts.cpp).
const std::array<Tile, 5>& tiles();
// PROD's to-do outside FL Studio (an "insert" is FL's mixer word), and TAKES' while a vocal file
// waits for playback to line it up.
extern const Txt beatTrackTodo, lineUpTodo;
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
    // TAKES counts the takes every take view shows, a vocal file waiting for its line-up too.
    juce::String valueText (int tile) const;
    // The hovered tile's hint (what to do, or once met what is there), else the first unmet
    // required tile's, else empty.
    juce::String hint() const;
    juce::String hintOf (int tile) const;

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
