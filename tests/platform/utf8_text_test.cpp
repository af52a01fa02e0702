/*
 * Feeds raw byte strings, valid and malformed, through the UTF-8 decoder and checks the text that
 * comes out. One table of inputs and expected results drives two tests: the first decodes from
 * memory, the second writes the same bytes to a file and reads them back. Each result is checked
 * first for form, sequence by sequence, then against the expected text.
 */
#include "platform/regular_file.h"
#include "platform/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using trobe::platform::utf8Text;

// Steps from one sequence to the next by its length, where 0 marks a malformed one. An empty
// string passes.
bool wellFormed (const juce::String& s)
{
    const auto* raw = s.toRawUTF8();
    const auto bytes = std::char_traits<char>::length (raw);
    for (std::size_t i = 0; i < bytes;)
    {
        const int k = trobe::platform::utf8SequenceLength (reinterpret_cast<const unsigned char*> (raw + i), bytes - i);
        if (k == 0)
            return false;
        i += (std::size_t) k;
    }
    return true;
}

// Stands above kCases because statics in one file are initialised in order, and the table joins
// this string into its results.
const juce::String kBad = juce::String::fromUTF8 ("\xef\xbf\xbd");

struct Case
{
    const char* name;
    std::string bytes;
    juce::String want;
};

// Each malformed byte costs one replacement character, so a bad three-byte form gives three. The
// zero-byte case passes its length, since the literal alone would end at the zero.
const Case kCases[] = {
    { "plain", "take 1", "take 1" },
    { "accents", "voix \xc3\xa9t\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xa4", juce::String::fromUTF8 ("voix \xc3\xa9t\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xa4") },
    { "stops at a zero byte", std::string ("ab\0\xff", 4), "ab" },
    { "lead byte cut off at the end", "abc\xf0", "abc" + kBad },
    { "two-byte form cut off", "x\xc3", "x" + kBad },
    { "lone continuation bytes", "\x80\x80z", kBad + kBad + "z" },
    { "overlong slash", "a\xc0\xafz", "a" + kBad + kBad + "z" },
    { "overlong three-byte", "\xe0\x80\xafz", kBad + kBad + kBad + "z" },
    { "surrogate", "\xed\xa0\x80z", kBad + kBad + kBad + "z" },
    { "above U+10FFFF", "\xf4\x90\x80\x80", kBad + kBad + kBad + kBad },
    { "bytes never used", "\xfe\xff", kBad + kBad },
    { "lead byte before ASCII", "\xe2" "ab", kBad + "ab" },
};
} // namespace

TEST (Utf8Text, MalformedBytesBecomeReplacementCharactersAndValidTextIsKept)
{
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto s = utf8Text (c.bytes.data(), c.bytes.size());
        EXPECT_TRUE (wellFormed (s));
        EXPECT_EQ (s, c.want);
    }
    EXPECT_TRUE (utf8Text (nullptr, 4).isEmpty());
    EXPECT_TRUE (utf8Text ("abc", 0).isEmpty());
}

TEST (Utf8Text, TextFilesAreReadAsWellFormedText)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("utf8_text", "");
    ASSERT_TRUE (dir.createDirectory().wasOk());
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto f = dir.getChildFile ("t.txt");
        ASSERT_TRUE (f.replaceWithData (c.bytes.data(), c.bytes.size()));
        const auto s = trobe::platform::readRegularText (f, 1024);
        EXPECT_TRUE (wellFormed (s));
        EXPECT_EQ (s, c.want);
    }
    dir.deleteRecursively();
}
