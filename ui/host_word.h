#pragma once

#include <juce_core/juce_core.h>

// How the texts name the host the user plays in: the host JUCE recognises ("FL Studio",
// "Ardour", ...), else a general word, so that no text sends a user to a host they don't have.
namespace trobe::ui
{
// The host's name, or "your DAW" / "ton logiciel" when JUCE does not know it.
juce::String hostWord (bool french);
// True inside FL Studio, where texts about its own menus apply.
bool hostIsFlStudio();
// The same for a host description as juce::PluginHostType gives it ("Unknown" for none).
juce::String hostWordFor (const juce::String& description, bool french);

// `text` with each "{host}" replaced by the host's name; in French "de {host}" becomes
// "d'Ardour" before a vowel, "que {host}" "qu'Ardour".
juce::String withHost (const juce::String& text, bool french);
juce::String withHostFor (const juce::String& text, const juce::String& description, bool french);

// `inFl` inside FL Studio, else `elsewhere` with its "{host}" filled: texts about FL's own menus,
// clips and script show only there.
juce::String flOrHost (const juce::String& inFl, const juce::String& elsewhere, bool french);

// Tests stand in for the host: while one lives, the functions above answer for `description`
// ("FL Studio", "Ardour", "Unknown") instead of the process's host. Message thread.
class ScopedHostForTests
{
public:
    explicit ScopedHostForTests (const juce::String& description);
    ~ScopedHostForTests();
    ScopedHostForTests (const ScopedHostForTests&) = delete;
    ScopedHostForTests& operator= (const ScopedHostForTests&) = delete;

private:
    const juce::String* previous;
    juce::String description;
};
} // namespace trobe::ui
