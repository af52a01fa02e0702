#pragma once

#include "foundation/texts.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace trobe::ui
{
// Tavine's pages: 0..16 the modules' main pages (page m is module m), 17..25 detail pages (22 the
// 3D page of the Choir role), 26 the big take editor, 27 the full-page effects director.
namespace page
{
constexpr int modules = 17, firstDetail = 17, choir3d = 22, bigTake = 26, director = 27, count = 28;
constexpr int choirModule = 11, space3dModule = 16, directorModule = 12;
} // namespace page

struct ModuleInfo
{
    Txt name;
    const char* power; // parameter that switches the module on
    const char* mix;   // the module's mix parameter (the title row's MIX knob)
    const char* icon;
    Txt help;
};

// By module index 0..16.
extern const std::array<ModuleInfo, page::modules> kModules;

struct DetailPage
{
    int module;
    Txt title;
};

// By page - 17 (pages 17..25).
extern const std::array<DetailPage, 9> kDetailPages;

// A section box that opens a detail page: its expand button and the box itself act as a tab.
struct ExpandTarget
{
    int section, page;
};
extern const std::array<ExpandTarget, 13> kExpandLinks;

extern const Txt kChoir3dTitle;

// The mix parameter of a module (the list in module order).
const char* moduleMixKey (int module);
// The module a page belongs to; page 26 has none of its own (-1).
int pageModule (int page);
bool isDetailPage (int page);
// The module's colour in the current theme (icons of the module strip).
juce::Colour moduleColour (int module);
} // namespace trobe::ui
