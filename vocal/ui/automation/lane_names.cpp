#include "vocal/ui/automation/lane_names.h"

#include "vocal/ui/panel/panel_sections.h"

#include <map>

namespace kavro::autodraw
{
namespace
{
// Parameter identifier -> French name, built once from the panel's sections.
const std::map<juce::String, juce::String>& frenchNames()
{
    static const auto table = []
    {
        struct Entry
        {
            juce::String caption, title;
        };
        std::map<juce::String, Entry> first; // a control shown on several pages keeps its first place
        std::map<juce::String, int> uses;    // controls per French caption
        for (const auto& s : trobe::ui::panelSections())
        {
            const auto add = [&] (const char* id, const trobe::Txt& caption)
            {
                const auto text = caption.text (true);
                if (id == nullptr || *id == 0 || text.isEmpty() || first.count (id) != 0)
                    return;
                first[id] = { text, s.title.text (true) };
                ++uses[text];
            };
            for (const auto& k : s.knobs)
                add (k.param, k.caption);
            for (const auto& c : s.choices)
                add (c.param, c.caption);
        }
        // The panel's fixed pills, which no section lists.
        std::map<juce::String, juce::String> names { { "in_trim", juce::String::fromUTF8 ("Entr\xc3\xa9" "e") },
                                                     { "sortie", "Sortie" } };
        for (const auto& [id, e] : first)
            names.emplace (id, uses[e.caption] > 1 && e.title.isNotEmpty() && e.title != e.caption
                            ? e.title + juce::String::fromUTF8 (" \xc2\xb7 ") + e.caption
                            : e.caption);
        return names;
    }();
    return table;
}
} // namespace

juce::String laneTitle (const juce::String& paramId, const juce::String& english, bool french)
{
    if (! french)
        return english;
    const auto& names = frenchNames();
    const auto it = names.find (paramId);
    return it != names.end() ? it->second : english;
}
} // namespace kavro::autodraw
