/*
 * Turns block types, modes and styles into English and French text pairs by position in small
 * tables, through one lookup that answers an empty Txt for an index out of range.
 */
#include "vocal/engine/fx_names.h"

#include "vocal/engine/fx_plan.h"

namespace trobe::fx
{
namespace
{
// N is deduced from the table, so a row added at its end is reachable with no bound to change;
// inserting one earlier renames the values after it.
template <int N> Txt pick (const Txt (&list)[N], int i) noexcept
{
    return i >= 0 && i < N ? list[i] : Txt{};
}
} // namespace

Txt typeName (int type) noexcept
{
    static const Txt names[] = {{"ECHO", "ÉCHO"},   {"LUSH", "AMPLE"},       {"FILTER", "FILTRE"}, {"OCTAVE", "OCTAVE"},
                                {"ROOM", "PIÈCE"}, {"REVERSE", "INVERSE"}, {"GLITCH", "GLITCH"}, {"PITCH", "HAUTEUR"}};
    return pick (names, type);
}

Txt modeName (int type, int mode) noexcept
{
    static const Txt filter[] = {{"Phone", "Téléphone"}, {"Close", "Fermeture"}, {"Open", "Ouverture"}};
    static const Txt reverse[] = {{"Classic", "Classique"}, {"Phone", "Téléphone"}, {"Chorus", "Chorus"},
                                  {"Tremolo", "Trémolo"}};
    static const Txt glitch[] = {{"Chop", "Hachage"}, {"Repeat", "Répétition"}, {"Skip", "Saut"}, {"Roll", "Roulement"}};
    // The same mode number means something else per type: 1 is "Close" for Filter, "Repeat" for
    // Glitch.
    switch (type)
    {
    case Filter: return pick (filter, mode);
    case Reverse: return pick (reverse, mode);
    case Glitch: return pick (glitch, mode);
    default: return {};
    }
}

Txt styleName (int style) noexcept
{
    static const Txt names[] = {{"Dream", "Rêve"}, {"Trap Space", "Espace trap"}, {"Cinema", "Cinéma"}, {"Chaos", "Chaos"}};
    return pick (names, style);
}
} // namespace trobe::fx
