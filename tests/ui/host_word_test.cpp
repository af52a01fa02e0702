/*
 * Checks how the {host} placeholder is filled with the host's name in English and French, and how
 * a text written for FL Studio gives way to a general one elsewhere. The first test passes the
 * host description in directly. The second overrides the host for a scope, because the functions
 * it calls look the host up themselves.
 */
#include <gtest/gtest.h>

#include "ui/host_word.h"

namespace
{
using trobe::ui::hostWordFor;
using trobe::ui::withHostFor;

// juce::String's plain const char* constructor expects ASCII, so texts that may hold accents go
// through fromUTF8.
juce::String utf8 (const char* s)
{
    return juce::String::fromUTF8 (s);
}

// Texts name the host JUCE recognises; an unknown host reads as a general word in either
// language, and French "de" elides before a vowel.
TEST (HostWord, NamesTheKnownHostElseAGeneralWord)
{
    struct Case
    {
        const char* description;
        bool french;
        const char* text;
        const char* expected;
    };
    // French "que" elides like "de": "que {host}" becomes "qu'Ardour". Before the consonant of
    // REAPER or "ton logiciel" the full word stays. An empty description reads the same as
    // "Unknown".
    const Case cases[]{
        {"Ardour", false, "Press play in {host}.", "Press play in Ardour."},
        {"FL Studio", false, "In {host}'s mixer", "In FL Studio's mixer"},
        {"Unknown", false, "Press play in {host}.", "Press play in your DAW."},
        {"", false, "In {host}'s mixer", "In your DAW's mixer"},
        {"Unknown", true, "Lance la lecture dans {host}.", "Lance la lecture dans ton logiciel."},
        {"Unknown", true, "le mixeur de {host}", "le mixeur de ton logiciel"},
        {"Ableton Live", true, "le mixeur de {host}", "le mixeur d'Ableton Live"},
        {"REAPER", true, "le mixeur de {host}", "le mixeur de REAPER"},
        {"Ardour", true, "l'automation que {host} joue", "l'automation qu'Ardour joue"},
        {"Ardour", false, "No host named here", "No host named here"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (withHostFor (utf8 (c.text), c.description, c.french), utf8 (c.expected));
    }
    EXPECT_EQ (hostWordFor ("Unknown", false), "your DAW");
    // Spaces around a reported name are trimmed; the one inside it stays.
    EXPECT_EQ (hostWordFor (" Bitwig Studio ", true), "Bitwig Studio");
}

// FL Studio's own texts only inside it; elsewhere the general text, which may start with the host.
TEST (HostWord, FlTextsOnlyInsideFlStudio)
{
    struct Case
    {
        const char* host;
        bool french;
        const char* expected;
    };
    // Here {host} opens the text, so the general word gets a capital: "Your DAW", where the first
    // table has "your DAW" in mid-sentence.
    const Case cases[]{
        {"FL Studio", false, "FL is recording"},
        {"Ardour", false, "Ardour is recording"},
        {"Unknown", false, "Your DAW is recording"},
        {"Unknown", true, "Ton logiciel enregistre"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        // Lives for one pass of the loop and must exist before the calls below, which take no host
        // argument.
        const trobe::ui::ScopedHostForTests host (c.host);
        EXPECT_EQ (trobe::ui::hostIsFlStudio(), juce::String (c.host) == "FL Studio");
        const auto general = c.french ? utf8 ("{host} enregistre") : utf8 ("{host} is recording");
        EXPECT_EQ (trobe::ui::flOrHost ("FL is recording", general, c.french), utf8 (c.expected));
        EXPECT_EQ (trobe::ui::withHost ("in {host}", false), juce::String ("in ") + hostWordFor (c.host, false));
    }
}
} // namespace
