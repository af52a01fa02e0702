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
// "d'Ardour" before a vowel.
juce::String withHost (const juce::String& text, bool french);
juce::String withHostFor (const juce::String& text, const juce::String& description, bool french);
} // namespace trobe::ui
