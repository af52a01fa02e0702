/*
 * Puts the host's name, or a general phrase, into interface texts. processHost supplies the
 * description, hostWordFor turns it into a word and withHostFor sets that word into the "{host}"
 * marks, while flOrHost chooses between two texts first. A live ScopedHostForTests overrides the
 * description for all of them through testHost.
 */
#include "ui/host_word.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace trobe::ui
{
namespace
{
const juce::String* testHost = nullptr;

// The host of a process never changes: asked once.
const juce::String& processHost()
{
    static const juce::String description = juce::PluginHostType().getHostDescription();
    return testHost != nullptr ? *testHost : description;
}
} // namespace

ScopedHostForTests::ScopedHostForTests (const juce::String& d) : previous (testHost), description (d)
{
    testHost = &description;
}

// Putting back the previous pointer lets scopes nest, provided they end in reverse order.
ScopedHostForTests::~ScopedHostForTests()
{
    testHost = previous;
}

juce::String hostWordFor (const juce::String& description, bool french)
{
    const auto name = description.trim();
    if (name.isEmpty() || name.equalsIgnoreCase ("Unknown"))
        return french ? juce::String ("ton logiciel") : juce::String ("your DAW");
    return name;
}

juce::String hostWord (bool french)
{
    return hostWordFor (processHost(), french);
}

bool hostIsFlStudio()
{
    static const bool fl = juce::PluginHostType().isFruityLoops();
    return testHost != nullptr ? testHost->startsWith ("FL Studio") : fl;
}

juce::String flOrHost (const juce::String& inFl, const juce::String& elsewhere, bool french)
{
    if (hostIsFlStudio()) return inFl;
    // A text may begin with the host's name: "your DAW" then starts the sentence.
    auto out = withHost (elsewhere, french);
    // Looks at the first letter only. "{host} shows it" becomes "Your DAW shows it", while in "In
    // {host}" the first letter is not the host's and nothing changes.
    for (int i = 0; i < out.length(); ++i)
        if (juce::CharacterFunctions::isLetter (out[i]))
        {
            if (elsewhere.indexOf ("{host}") == i)
                out = out.substring (0, i) +
                      juce::String::charToString (juce::CharacterFunctions::toUpperCase (out[i])) +
                      out.substring (i + 1);
            break;
        }
    return out;
}

juce::String withHostFor (const juce::String& text, const juce::String& description, bool french)
{
    if (!text.contains ("{host}")) return text;
    const auto name = hostWordFor (description, french);
    auto out = text;
    // The elisions must run while "{host}" is still in the text, since they match on it. name is
    // never empty here, so name[0] exists.
    if (french && juce::String::fromUTF8 ("AEIOUYaeiouyÉéÈèÂâ").containsChar (name[0]))
        out =
            out.replace ("de {host}", "d'{host}").replace ("De {host}", "D'{host}").replace ("que {host}", "qu'{host}");
    return out.replace ("{host}", name);
}

juce::String withHost (const juce::String& text, bool french)
{
    return withHostFor (text, processHost(), french);
}
} // namespace trobe::ui
