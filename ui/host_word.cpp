#include "ui/host_word.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace trobe::ui
{
juce::String hostWordFor (const juce::String& description, bool french)
{
    const auto name = description.trim();
    if (name.isEmpty() || name.equalsIgnoreCase ("Unknown"))
        return french ? juce::String ("ton logiciel") : juce::String ("your DAW");
    return name;
}

juce::String hostWord (bool french)
{
    // The host of a process never changes: asked once.
    static const juce::String description = juce::PluginHostType().getHostDescription();
    return hostWordFor (description, french);
}

bool hostIsFlStudio()
{
    static const bool fl = juce::PluginHostType().isFruityLoops();
    return fl;
}

juce::String withHostFor (const juce::String& text, const juce::String& description, bool french)
{
    if (!text.contains ("{host}")) return text;
    const auto name = hostWordFor (description, french);
    auto out = text;
    if (french && juce::String::fromUTF8 ("AEIOUYaeiouyÉéÈèÂâ").containsChar (name[0]))
        out = out.replace ("de {host}", "d'{host}").replace ("De {host}", "D'{host}");
    return out.replace ("{host}", name);
}

juce::String withHost (const juce::String& text, bool french)
{
    static const juce::String description = juce::PluginHostType().getHostDescription();
    return withHostFor (text, description, french);
}
} // namespace trobe::ui
