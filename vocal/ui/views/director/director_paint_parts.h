#pragma once

#include "vocal/ui/views/director/director_model.h"

#include "ui/palette.h"

#include <juce_graphics/juce_graphics.h>

// What the effect director's painting files share: one paint's context and the colours they use.
// Message thread.
namespace trobe::director
{
inline juce::Colour pal (ui::Colour c)
{
    return ui::palette (c);
}
inline const juce::Colour kWhite (0xffffffff), kBlack (0xff000000);

// One paint: the model, its layout and the take's settings the painters read.
struct Ctx
{
    juce::Graphics& g;
    DirectorModel& m;
    const View* v;
    Layout L;
    bool open, french, fxOn;
    double sr, tempo, takeStart, len;
};

// One block on its lane, with its tag and, while the editor is open, its selection.
void paintBlock (Ctx& c, const Block& b, bool selected, int selectedCount);
} // namespace trobe::director
