/*
 * Stores and reads a small on/off request with its time, kept as one line in a text file. writeOff
 * creates the folder and replaces the line, while readRequest filters out absent or oversized
 * files before parseRequest splits the text. Any failure on the reading side ends as time 0 and
 * off.
 */
#include "vocal/mixauto/premaster_request.h"

#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/regular_file.h"
#include "vocal/mixauto/mix_records.h"

#include <limits>

namespace trobe::premaster
{
namespace
{
// A request is one short line; anything much larger is not one and is not read into memory.
constexpr std::int64_t kMaxFileBytes = 64 * 1024;

// Leading white space, one minus sign, then digits; saturates instead of overflowing.
std::int64_t leadingInteger (const juce::String& token)
{
    auto p = token.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    const bool negative = *p == '-';
    if (negative) ++p;
    std::int64_t value = 0;
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = (int)(*p - '0');
        // The test runs before the multiplication, so the value cannot overflow; once at the limit
        // it stays there. Parsing stops at the first non-digit: "12ab" gives 12, "ab" gives 0.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}
} // namespace

juce::File folder()
{
    return platform::dataSubFolder ("premaster");
}

void writeOff()
{
    const auto dir = folder();
    dir.createDirectory();
    dir.getChildFile ("request.txt")
        .replaceWithText (juce::String (platform::wallClockMs()) + " off", false, false, "\r\n");
}

Request parseRequest (const juce::String& text)
{
    if (!mixmap::isWellFormed (text)) return {};
    juce::StringArray tokens;
    // Empty tokens are kept, so two spaces between the words make the second one empty, which
    // reads as off.
    tokens.addTokens (text.trim(), " ", "");
    if (tokens.size() < 2) return {};
    // Only the exact lower-case word "on" switches the request on.
    return {leadingInteger (tokens[0]), tokens[1] == "on"};
}

Request readRequest()
{
    const auto dir = folder();
    if (dir.getFullPathName().isEmpty()) return {};
    const auto file = dir.getChildFile ("request.txt");
    // The size is checked before the read so that a huge file is never loaded.
    if (!file.existsAsFile() || file.getSize() > kMaxFileBytes) return {};
    return parseRequest (platform::readRegularText (file, (std::size_t) kMaxFileBytes));
}
} // namespace trobe::premaster
