#include "vocal/ui/automation/lane_names.h"

#include "vocal/ui/panel/panel_pages.h"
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
            juce::String caption, title, module;
        };
        std::map<juce::String, Entry> first; // a control shown on several pages keeps its first place
        std::map<juce::String, int> uses;    // controls per French caption, then per module and caption
        const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
        for (const auto& s : trobe::ui::panelSections())
        {
            const auto module = trobe::ui::pageModule (s.page);
            const auto moduleName = module >= 0 ? trobe::ui::kModules[(size_t) module].name.text (true) : juce::String();
            const auto add = [&] (const char* id, const trobe::Txt& caption)
            {
                const auto text = caption.text (true);
                if (id == nullptr || *id == 0 || text.isEmpty() || first.count (id) != 0)
                    return;
                first[id] = { text, s.title.text (true), moduleName };
                ++uses[text];
            };
            for (const auto& k : s.knobs)
                add (k.param, k.caption);
            for (const auto& c : s.choices)
                add (c.param, c.caption);
        }
        // A shared caption says its effect first ("Réverbe · Mix"), and its section too when the effect
        // has it twice; a section title alone ("Dosage · Mix") would not say which effect it is.
        const auto withModule = [&dot] (const Entry& e)
        {
            return e.module.isNotEmpty() && e.module != e.caption ? e.module + dot + e.caption : e.caption;
        };
        for (const auto& [id, e] : first)
            if (uses[e.caption] > 1) ++uses["\n" + withModule (e)];
        // The panel's fixed pills, which no section lists.
        std::map<juce::String, juce::String> names { { "in_trim", juce::String::fromUTF8 ("Entr\xc3\xa9" "e") },
                                                     { "sortie", "Sortie" } };
        for (const auto& [id, e] : first)
        {
            if (uses[e.caption] <= 1)
                names.emplace (id, e.caption);
            else if (uses["\n" + withModule (e)] <= 1 || e.title.isEmpty() || e.title == e.caption || e.title == e.module)
                names.emplace (id, withModule (e));
            else
                names.emplace (id, (e.module.isNotEmpty() ? e.module + dot : juce::String()) + e.title + dot + e.caption);
        }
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
