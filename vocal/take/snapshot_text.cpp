/*
 * Turns a stack of undo snapshots into one text and back. Writing passes each tree through JUCE's
 * stream form and base-64 and joins the pieces; reading splits the text, checks a piece's byte
 * count before JUCE decodes it, then walks the bytes with a recursive reader. The readers share
 * one stream position, so each has to consume exactly what was counted or refuse. A refusal
 * travels up as an invalid tree, which costs that snapshot alone.
 */
#include "vocal/take/snapshot_text.h"

#include "foundation/number_text.h"
#include "platform/utf8_text.h"

#include <cstring>
#include <limits>

namespace trobe::snapshottext
{
namespace
{
// Markers of juce::var's stream form.
enum Marker
{
    intMarker = 1,
    trueMarker = 2,
    falseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
};

// A count as JUCE writes it, refused when it is negative, above `limit`, or larger than the
// bytes that remain (every counted item takes at least one byte).
bool readCount (juce::MemoryInputStream& in, int limit, int& count)
{
    count = in.readCompressedInt();
    return count >= 0 && count <= limit && (juce::int64)count <= in.getNumBytesRemaining();
}

// A name or type: JUCE's zero-terminated text, which must end inside the data.
bool readName (juce::MemoryInputStream& in, juce::String& name)
{
    const auto* start = static_cast<const char*> (in.getData()) + in.getPosition();
    const auto left = (std::size_t)in.getNumBytesRemaining();
    const auto* end = static_cast<const char*> (std::memchr (start, 0, left));
    // No zero in the remaining bytes means a cut-off name; an empty one is refused too, so no
    // Identifier is made from it.
    if (end == nullptr || end == start) return false;
    name = platform::utf8Text (start, (std::size_t) (end - start));
    in.skipNextBytes ((juce::int64) (end - start) + 1);
    return true;
}

bool readVar (juce::MemoryInputStream& in, juce::var& out)
{
    // The count includes the marker byte: an int takes 1 + 4 = 5 bytes, a double 1 + 8 = 9. Other
    // sizes are refused, which keeps the stream in step with the next item. A count of 0 is a void
    // value without a marker.
    int bytes = 0;
    if (!readCount (in, std::numeric_limits<int>::max(), bytes)) return false;
    if (bytes == 0)
    {
        out = juce::var();
        return true;
    }
    const auto marker = in.readByte();
    switch (marker)
    {
    case intMarker:
        if (bytes != 5) return false;
        out = in.readInt();
        return true;
    case trueMarker:
    case falseMarker:
        if (bytes != 1) return false;
        out = marker == trueMarker;
        return true;
    case doubleMarker:
        if (bytes != 9) return false;
        out = in.readDouble();
        return true;
    case int64Marker:
        if (bytes != 9) return false;
        out = (juce::int64)in.readInt64();
        return true;
    case stringMarker:
    {
        // The text's bytes with their terminating zero.
        const auto length = (std::size_t)bytes - 1;
        const auto* start = static_cast<const char*> (in.getData()) + in.getPosition();
        const auto* zero = static_cast<const char*> (std::memchr (start, 0, length));
        out = platform::utf8Text (start, zero != nullptr ? (std::size_t) (zero - start) : length);
        // Skips the full counted length even when a zero came earlier, so the next item starts in
        // the right place. For "ab" the count is 4 and the length 3.
        in.skipNextBytes ((juce::int64)length);
        return true;
    }
    default:
        return false; // arrays, binary data, undefined: never in a snapshot
    }
}

juce::ValueTree readTree (juce::MemoryInputStream& in, int depth)
{
    juce::String type;
    int properties = 0, children = 0;
    // The depth test comes first and bounds the recursion: the root is at 0, so a kMaxDepth of 4
    // allows five levels.
    if (depth > kMaxDepth || !readName (in, type) || !readCount (in, kMaxProperties, properties)) return {};
    juce::ValueTree tree{juce::Identifier (type)};
    for (int i = 0; i < properties; ++i)
    {
        juce::String name;
        juce::var value;
        if (!readName (in, name) || !readVar (in, value)) return {};
        tree.setProperty (juce::Identifier (name), value, nullptr);
    }
    if (!readCount (in, std::numeric_limits<int>::max(), children)) return {};
    for (int i = 0; i < children; ++i)
    {
        auto child = readTree (in, depth + 1);
        // A bad child fails its parent, and so on up to the root: no half-read snapshot is
        // returned.
        if (!child.isValid()) return {};
        tree.appendChild (child, nullptr);
    }
    return tree;
}
} // namespace

juce::ValueTree readTree (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > kMaxBytes) return {};
    juce::MemoryInputStream in (data, size, false);
    return readTree (in, 0);
}

juce::String encode (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock().toBase64Encoding();
}

juce::ValueTree decode (const juce::String& piece)
{
    // JUCE's decoder sizes its block from the count alone: the count must be plain digits,
    // within the cap, and carried by the characters that follow.
    const auto dot = piece.indexOfChar ('.');
    // JUCE's base-64 alphabet contains the dot as well, so only the first one ends the count.
    if (dot <= 0 || dot > 9) return {};
    const auto countText = piece.substring (0, dot);
    if (!countText.containsOnly ("0123456789")) return {};
    const auto count = (std::size_t)readInteger (countText, 0, (std::int64_t)kMaxBytes).value_or (0);
    const auto chars = (std::size_t) (piece.length() - dot - 1);
    // A character carries 6 bits: a count of 10 needs at least 14 characters (84 bits for 80) and
    // passes with at most 80 / 6 + 4 = 17.
    if (count == 0 || count > kMaxBytes || count * 8 > chars * 6 || chars > count * 8 / 6 + 4) return {};
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding (piece) || block.getSize() != count) return {};
    return readTree (block.getData(), block.getSize());
}

juce::String write (const std::vector<juce::ValueTree>& stack)
{
    juce::StringArray pieces;
    for (const auto& tree : stack)
        pieces.add (encode (tree));
    // The bar is not in JUCE's base-64 alphabet, so it cannot occur inside a piece.
    return pieces.joinIntoString ("|");
}

std::vector<juce::ValueTree> read (const juce::String& text, std::size_t keepNewest)
{
    juce::StringArray pieces;
    pieces.addTokens (text, "|", "");
    std::vector<juce::ValueTree> newestFirst;
    // Goes back from the newest piece until enough have decoded, so a damaged one uses up no
    // place. With A, B, a damaged piece and D, a keepNewest of 2 takes D, then B, and returns B,
    // D.
    for (int i = pieces.size(); --i >= 0 && newestFirst.size() < keepNewest;)
        if (pieces[i].isNotEmpty())
            if (auto tree = decode (pieces[i]); tree.isValid()) newestFirst.push_back (std::move (tree));
    return {newestFirst.rbegin(), newestFirst.rend()};
}
} // namespace trobe::snapshottext
