/*
 * Feeds awkward texts to trobe::cleanName and compares each result with the expected text, then
 * checks that it is valid UTF-8 and within 40 characters and 63 bytes. The last two calls pass
 * smaller limits of their own.
 */
#include <gtest/gtest.h>

#include "foundation/name_text.h"

#include <cstring>

namespace
{
juce::String raw (const char* bytes) { return juce::String::fromUTF8 (bytes, (int) std::strlen (bytes)); }

juce::String repeat (const char* utf8, int n)
{
    juce::String s;
    for (int i = 0; i < n; ++i)
        s += juce::String::fromUTF8 (utf8);
    return s;
}
} // namespace

TEST (CleanName, ShowableBoundedAndValid)
{
    struct Case
    {
        const char* name;
        juce::String in, out;
    };
    // The byte limit can bite before the character limit: 31 two-byte characters take 62 bytes and
    // a 32nd would make 64, and 15 four-byte ones take 60 where a 16th would make 64.
    const Case cases[] {
        { "plain", "Beat bus", "Beat bus" },
        { "white space trimmed", "  Beat \t", "Beat" },
        { "controls become spaces", "Beat\nbus\r\x01" "2", "Beat bus  2" },
        { "accents kept", raw ("R\xc3\xa9p\xc3\xa9t\xc3\xa9"), raw ("R\xc3\xa9p\xc3\xa9t\xc3\xa9") },
        { "stray bytes dropped", raw ("Be\xff" "at\xfe"), "Beat" },
        { "a cut-off character dropped", raw ("Beat\xc3"), "Beat" },
        { "41 characters cut to 40", repeat ("a", 41), repeat ("a", 40) },
        { "two-byte characters cut whole at 63 bytes", repeat ("\xc3\xa9", 40), repeat ("\xc3\xa9", 31) },
        { "four-byte characters cut whole", repeat ("\xf0\x9f\x8e\xb5", 20), repeat ("\xf0\x9f\x8e\xb5", 15) },
        { "blank", " \n\t ", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto got = trobe::cleanName (c.in);
        EXPECT_EQ (got, c.out);
        const auto bytes = std::strlen (got.toRawUTF8());
        EXPECT_LE (bytes, 63u);
        EXPECT_LE (got.length(), 40);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (got.toRawUTF8(), (int) bytes));
    }
    EXPECT_EQ (trobe::cleanName ("abcdef", 3, 63), "abc");
    // The first three characters are "ab ", so trimming has to happen after the cut as well.
    EXPECT_EQ (trobe::cleanName ("ab cdef", 3, 63), "ab") << "no trailing space after a cut";
}
