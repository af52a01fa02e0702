/*
 * Turns the take's edit lists into ";"-joined text properties and back. On the way out, write
 * formats each item through TextOut and joined. On the way in, the list readers split with
 * splitCapped, which counts items before allocating, then parse with leadingInteger or
 * finiteNumber and clamp to the editor's limits. readLists fills a local copy and hands it over
 * only once every list has passed, so a damaged state cannot leave half an edit behind. Effect
 * blocks take their own path: blockText and readBlocks must agree on field order.
 */
#include "vocal/take/edit_state_text.h"

#include "foundation/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace trobe::editstate
{
namespace
{
// Types a saved list never has: such a value means the state was written by something else.
bool foreignType (const juce::var& v)
{
    // A void value is let through on purpose: that is what a missing property yields, and it must
    // read as an empty list. Plain numbers pass too, since the readers go through toString.
    return v.isArray() || v.isObject() || v.isBinaryData() || v.isMethod() || v.isUndefined();
}

// Splits at `sep`; false, with nothing split, when there would be more than `cap` pieces.
bool splitCapped (const juce::String& text, juce::juce_wchar sep, int cap, juce::StringArray& out)
{
    out.clear();
    if (text.isEmpty()) return true;
    // n separators make n + 1 pieces, so the count starts at 1. With a cap of 4096, 4095
    // separators pass and one more fails. Blank pieces count too.
    int count = 1;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p == sep && ++count > cap) return false;
    out.addTokens (text, juce::String::charToString (sep), "");
    return true;
}

std::int64_t position (const juce::String& text)
{
    // The limits are far inside 64 bits, so adding or subtracting two clamped positions cannot
    // overflow.
    return std::clamp (leadingInteger (text), -kMaxPosition, kMaxPosition);
}

int frame (const juce::String& text)
{
    // Clamped while still 64 bits wide. Casting first would wrap 4294967301 to a harmless-looking
    // 5 instead of stopping at kMaxFrame.
    return (int)std::clamp<std::int64_t> (leadingInteger (text), -kMaxFrame, kMaxFrame);
}

int int32 (const juce::String& text)
{
    // Saturates instead of wrapping. A kind of 4294967297 cut to 32 bits would become 1 and pick
    // the wrong range in modValue.
    return (int)std::clamp<std::int64_t> (leadingInteger (text), std::numeric_limits<int>::min(),
                                          std::numeric_limits<int>::max());
}

// A cleaning adjustment's value in its kind's range: an amount for repairs, else dB.
float modValue (int kind, double v)
{
    // Kinds 1 and 4 hold amounts; any other number, known or not, gets the dB range. A value of 3
    // becomes 1 for kind 1 but stays 3 for kind 2. The value must be finite, because std::clamp
    // passes NaN through.
    const bool amount = kind == 1 || kind == 4;
    return amount ? (float)std::clamp (v, 0.0, 1.0) : (float)std::clamp (v, (double)kLowestDb, (double)kHighestDb);
}

NoteEdit noteEdit (const double (&a)[5])
{
    // Clamps as double and narrows afterwards, so a finite but huge value such as 1e300 reaches
    // the limit before it has to fit a float.
    const auto in = [] (double v, float lo, float hi) { return (float)std::clamp (v, (double)lo, (double)hi); };
    return {in (a[0], 0.0f, kMaxCorrectionScale), in (a[1], 0.0f, kMaxGlideMs), in (a[2], 0.0f, kMaxVariationScale),
            in (a[3], -kMaxOffsetCents, kMaxOffsetCents), in (a[4], kLowestDb, kHighestDb)};
}

// "start-end", split at the first "-"; false without one.
bool span (const juce::String& item, TakeEdits::Span& s)
{
    // The two ends are not compared here; readMods drops empty and reversed ranges itself.
    const auto dash = item.indexOfChar ('-');
    if (dash < 0) return false;
    s.start = position (item.substring (0, dash));
    s.end = position (item.substring (dash + 1));
    return true;
}

// The text juce::String (v, decimals) gives, made without a stream: a save writes millions of
// these for a large edit state, on the message thread.
juce::String fixed (double v, int decimals)
{
    // The longest finite double has 309 digits before the point, so sign, point and the few
    // decimals used here still fit in 400 bytes.
    char buffer[400];
    // to_chars ignores the locale, so the decimal mark stays "." and cannot be mistaken for the
    // "," between fields.
    const auto r = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return juce::String (v, decimals);
    return juce::String (buffer, (size_t)(r.ptr - buffer));
}

// Text built piece by piece without a stream or a juce::String per number: a save writes
// millions of numbers for a large edit state, on the message thread.
struct TextOut
{
    std::string text;
    TextOut& operator<< (const char* t)
    {
        text += t;
        return *this;
    }
    TextOut& integer (std::int64_t v)
    {
        // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot
        // run out of room and its error code needs no check.
        char b[24];
        text.append (b, std::to_chars (b, b + sizeof (b), v).ptr);
        return *this;
    }
    TextOut& number (double v, int decimals)
    {
        char b[400];
        const auto r = std::to_chars (b, b + sizeof (b), v, std::chars_format::fixed, decimals);
        // Nothing is appended until the conversion has succeeded, so the fallback never follows a
        // partial number.
        if (r.ec == std::errc())
            text.append (b, r.ptr);
        else
            text += fixed (v, decimals).toStdString();
        return *this;
    }
};

// Items joined by ";"; `text` writes one item.
template <typename Items, typename Text> juce::String joined (const Items& items, Text&& text)
{
    TextOut out;
    bool first = true;
    for (const auto& item : items)
    {
        // The separator goes before each item except the first. An empty list therefore gives
        // empty text, and n items give n - 1 separators, which splitCapped counts back as n.
        if (!first) out << ";";
        first = false;
        text (out, item);
    }
    return juce::String::fromUTF8 (out.text.data(), (int)out.text.size());
}

bool readSpans (const juce::var& value, std::vector<TakeEdits::Span>& spans)
{
    // Only a list beyond the cap fails. Blank items and items without a dash are passed over, and
    // the rest still load.
    juce::StringArray items;
    if (!splitCapped (value.toString(), ';', kMaxItems, items)) return false;
    for (const auto& item : items)
        if (TakeEdits::Span s; item.isNotEmpty() && span (item, s)) spans.push_back (s);
    return true;
}

bool readMods (const juce::var& value, std::vector<TakeEdits::Mod>& mods)
{
    juce::StringArray items;
    if (!splitCapped (value.toString(), ';', kMaxItems, items)) return false;
    for (const auto& item : items)
    {
        juce::StringArray parts;
        // An item is kind:start-end:value. "1:100-200:0.5" gives kind 1 over 100 to 200 with value
        // 0.5; parts after the third are ignored.
        parts.addTokens (item, ":", "");
        TakeEdits::Span s;
        double v = 0.0;
        if (parts.size() < 3 || !span (parts[1], s) || !finiteNumber (parts[2], v)) continue;
        const int kind = int32 (parts[0]);
        // Only ranges with positive length are kept; the value is limited by its kind, so the kind
        // has to be parsed first.
        if (s.start < s.end) mods.push_back ({kind, s.start, s.end, modValue (kind, v)});
    }
    return true;
}

bool readNoteFx (const juce::var& value, std::vector<TakeEdits::NoteFx>& list)
{
    juce::StringArray items;
    if (!splitCapped (value.toString(), ';', kMaxItems, items)) return false;
    for (const auto& item : items)
    {
        // An item is the frame, a colon, then five comma-separated amounts in the order write puts
        // them out. Further amounts are ignored.
        const auto colon = item.indexOfChar (':');
        if (colon < 0) continue;
        juce::StringArray parts;
        parts.addTokens (item.substring (colon + 1), ",", "");
        if (parts.size() < 5) continue;
        double a[5]{};
        bool ok = true;
        // All five amounts are needed: the first unusable one ends the loop and drops the whole
        // item, never leaving a note with some amounts at zero by accident.
        for (int k = 0; k < 5 && ok; ++k)
            ok = finiteNumber (parts[k], a[k]);
        if (!ok) continue;
        TakeEdits::NoteFx fx;
        fx.frame = frame (item.substring (0, colon));
        fx.edit = noteEdit (a);
        list.push_back (fx);
    }
    return true;
}

// "frame:value" items; `add` gets each usable one.
template <typename Add> bool readFrameValues (const juce::var& value, Add&& add)
{
    juce::StringArray items;
    if (!splitCapped (value.toString(), ';', kMaxItems, items)) return false;
    for (const auto& item : items)
    {
        const auto colon = item.indexOfChar (':');
        double v = 0.0;
        // "300:61.5" passes on frame 300 and 61.5, while "300:200" is held to 136. Repeated frames
        // are passed on each time, leaving it to `add` to keep or replace them.
        if (colon >= 0 && finiteNumber (item.substring (colon + 1), v))
            add (frame (item.substring (0, colon)), std::clamp (v, kLowestNote, kHighestNote));
    }
    return true;
}
} // namespace

std::int64_t leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    // Either sign is consumed, but only "-" sets the flag.
    if (*p == '-' || *p == '+') negative = p.getAndAdvance() == '-';
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    while (p.isDigit())
    {
        const auto digit = (std::int64_t) (p.getAndAdvance() - '0');
        // The test comes before the multiplication, so v * 10 + digit cannot overflow. At
        // 922337203685477580, a next digit of 7 still fits exactly, and 8 saturates. Once at the
        // limit, further digits leave it there.
        v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
    }
    // v lies between 0 and the maximum, so negating it is always representable.
    return negative ? -v : v;
}

bool finiteNumber (const juce::String& text, double& value)
{
    // The bounds are the whole finite range, so no finite number is shifted here; narrower limits
    // are the caller's job. `value` is written only on success.
    const auto v = readDecimal (text, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    if (!v) return false;
    value = *v;
    return true;
}

juce::String blockText (const fx::Block& b)
{
    // readBlocks picks these fields by index, so their order is the format. It treats the last two
    // as optional, which lets shorter texts load; a new field has to go at the end.
    juce::StringArray f;
    f.add (juce::String (b.type));
    f.add (juce::String (b.start));
    f.add (juce::String (b.end));
    f.add (fixed (b.p1, 4));
    f.add (fixed (b.p2, 4));
    f.add (fixed (b.p3, 4));
    f.add (fixed (b.p4, 2));
    f.add (fixed (b.level, 4));
    f.add (fixed (b.beats, 4));
    f.add (juce::String (b.id));
    f.add (b.manual != 0 ? "1" : "0");
    f.add (fixed (b.noDuck, 2));
    f.add (fixed (b.formant, 2));
    return f.joinIntoString (",");
}

void write (const TakeEdits::Lists& l, const juce::String& takeId, juce::ValueTree& tree)
{
    const auto spanText = [] (TextOut& o, const TakeEdits::Span& s) { o.integer (s.start) << "-"; o.integer (s.end); };
    tree.setProperty ("take_id", takeId, nullptr);
    tree.setProperty ("zones", joined (l.zones, spanText), nullptr);
    tree.setProperty ("keeps", joined (l.keeps, spanText), nullptr);
    tree.setProperty ("mod_adj",
                      joined (l.mods,
                              [&] (TextOut& o, const TakeEdits::Mod& m)
                              {
                                  o.integer (m.kind) << ":";
                                  spanText (o, {m.start, m.end});
                                  o << ":";
                                  o.number (m.value, 3);
                              }),
                      nullptr);
    // Stored as a number, not text; readLists converts it with toString, so both forms read alike.
    tree.setProperty ("edits_base", (juce::int64)l.editsBase, nullptr);
    tree.setProperty ("note_fx",
                      joined (l.noteFx,
                              [] (TextOut& o, const TakeEdits::NoteFx& n)
                              {
                                  const auto& e = n.edit;
                                  o.integer (n.frame) << ":";
                                  // The decimals set what survives a save: a second amount of
                                  // 12.34 comes back as 12.3.
                                  o.number (e.amount1, 3) << ",";
                                  o.number (e.amount2, 1) << ",";
                                  o.number (e.amount3, 3) << ",";
                                  o.number (e.amount4, 1) << ",";
                                  o.number (e.amount5, 2);
                              }),
                      nullptr);
    tree.setProperty ("note_edits",
                      joined (l.pitchEdits, [] (TextOut& o, const tune::PitchEdit& p)
                              { o.integer (p.frame) << ":"; o.number (p.target, 2); }),
                      nullptr);
    const auto drawn = joined (l.drawn, [] (TextOut& o, const auto& point)
                               { o.integer (point.first) << ":"; o.number (point.second, 2); });
    tree.setProperty ("drawn", drawn, nullptr);
    tree.setProperty ("fx_manual", l.fxHandEdited, nullptr);
    tree.setProperty ("fx_sig", l.fxSignature, nullptr);
    // Without hand edits the property is still set, to empty text, so events from an earlier write
    // into the same tree do not linger.
    tree.setProperty ("fx_events",
                      l.fxHandEdited ? joined (l.fxEvents, [] (TextOut& o, const fx::Block& b)
                                               { o << blockText (b).toRawUTF8(); })
                                     : juce::String(),
                      nullptr);
}

bool readLists (const juce::ValueTree& tree, TakeEdits::Lists& l)
{
    // Cleared before the first check, so each early return below leaves the lists empty.
    l.clearEdits();

    for (const auto* key : {"edits_base", "zones", "keeps", "mod_adj", "note_fx", "note_edits", "drawn"})
        if (foreignType (tree.getProperty (key))) return false;

    TakeEdits::Lists read;
    // The lower bound equals the value for a missing property, so any negative number, such as -7,
    // also reads as -1.
    read.editsBase =
        tree.hasProperty ("edits_base")
            ? std::clamp<std::int64_t> (leadingInteger (tree.getProperty ("edits_base").toString()), -1, kMaxPosition)
            : -1;
    const bool ok =
        readSpans (tree.getProperty ("zones"), read.zones) && readSpans (tree.getProperty ("keeps"), read.keeps) &&
        readMods (tree.getProperty ("mod_adj"), read.mods) && readNoteFx (tree.getProperty ("note_fx"), read.noteFx) &&
        readFrameValues (tree.getProperty ("note_edits"),
                         [&] (int f, double v) {
                             read.pitchEdits.push_back ({f, v});
                         }) &&
        readFrameValues (tree.getProperty ("drawn"), [&] (int f, double v) { read.drawn[f] = (float)v; });
    if (!ok) return false;
    // Moved member by member rather than as a whole, because assigning `read` would overwrite the
    // effect blocks and flags that must stay as they are.
    l.zones = std::move (read.zones);
    l.keeps = std::move (read.keeps);
    l.mods = std::move (read.mods);
    l.pitchEdits = std::move (read.pitchEdits);
    l.drawn = std::move (read.drawn);
    l.noteFx = std::move (read.noteFx);
    l.editsBase = read.editsBase;
    return true;
}

bool readBlocks (const juce::var& value, std::vector<fx::Block>& blocks)
{
    blocks.clear();
    juce::StringArray items;
    if (foreignType (value) || !splitCapped (value.toString(), ';', kMaxBlocks, items)) return false;
    const auto int32Field = [] (const juce::String& t)
    {
        return (std::int32_t)std::clamp<std::int64_t> (leadingInteger (t), std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max());
    };
    for (const auto& item : items)
    {
        juce::StringArray f;
        f.addTokens (item, ",", "");
        if (f.size() < 11) continue;
        fx::Block b;
        b.type = int32Field (f[0]);
        // A range test, so a block type numbered outside Echo to Pitch is dropped on load until
        // this line admits it.
        if (b.type < fx::Echo || b.type > fx::Pitch) continue; // a block type this version does not know
        b.start = int32Field (f[1]);
        b.end = int32Field (f[2]);
        double v[8]{};
        // v[0] to v[5] come from fields 3 to 8, v[6] and v[7] from 11 and 12. Fields 9 and 10 are
        // the integers id and manual, read separately.
        const int fields[8]{3, 4, 5, 6, 7, 8, 11, 12};
        bool ok = true;
        // A field past the end keeps its 0, so an 11-field item loads with noDuck and formant at
        // 0. The float test catches values such as 1e39, which fit a double only.
        for (int k = 0; k < 8 && ok; ++k)
            ok = fields[k] >= f.size() || (finiteNumber (f[fields[k]], v[k]) && std::isfinite ((float)v[k]));
        if (!ok) continue;
        b.p1 = (float)v[0];
        b.p2 = (float)v[1];
        b.p3 = (float)v[2];
        b.p4 = (float)v[3];
        b.level = (float)v[4];
        b.beats = (float)v[5];
        b.id = int32Field (f[9]);
        b.manual = leadingInteger (f[10]) != 0 ? 1 : 0;
        b.noDuck = (float)v[6];
        b.formant = (float)v[7];
        blocks.push_back (b);
    }
    return true;
}
} // namespace trobe::editstate
