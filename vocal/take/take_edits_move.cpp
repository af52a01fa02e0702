#include "vocal/take/take_edits.h"

namespace trobe
{
void TakeEdits::moveRegionEdits (std::int64_t delta, std::int64_t base)
{
    // Worker; the relocation renders the take afterwards, so no render is asked for here. The
    // frame edits need no move: they count from the take's start.
    const juce::ScopedLock sl (editLock);
    for (auto* list : {&l.zones, &l.keeps})
        for (auto& s : *list)
        {
            s.start += delta;
            s.end += delta;
        }
    for (auto& m : l.mods)
    {
        m.start += delta;
        m.end += delta;
    }
    l.editsBase = base;
}
} // namespace trobe
