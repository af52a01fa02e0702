/*
 * Loads the embedded fonts, hands out juce::Font objects at a wanted height and lets characters a
 * face lacks fall through to a fallback family. Fonts::shared builds one Fonts on first use; its
 * constructor runs build for each slot, which reads the file's character map with cmapRanges and
 * wraps the system typeface in a CoveredTypeface. The named helpers pass through make, which picks
 * the slot's face or a system family. releaseShared lowers the user count and at zero drops the
 * faces, and a later shared call builds them again.
 */
#include "ui/fonts.h"

#include "ui/palette.h"
#include "ui/plates.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace trobe::resources
{
// The sizes are declared beside the arrays because sizeof cannot measure an array declared without
// its length.
extern const char fontCinzel[], fontDoto[], fontNunitoBold[], fontNunitoRegular[], fontInterBold[], fontInterRegular[];
extern const std::size_t fontCinzelSize, fontDotoSize, fontNunitoBoldSize, fontNunitoRegularSize, fontInterBoldSize,
    fontInterRegularSize;
} // namespace trobe::resources

namespace trobe::ui
{
int lookAndFeelUsers = 0;

namespace
{
std::unique_ptr<Fonts> sharedFonts;

// TrueType stores numbers with the high byte first, so the bytes 0x01 0x02 read as 258 on any
// processor.
std::uint32_t be16 (const unsigned char* p) { return (std::uint32_t) (p[0] << 8 | p[1]); }
std::uint32_t be32 (const unsigned char* p) { return (std::uint32_t) p[0] << 24 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 8 | p[3]; }

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The characters a TrueType file maps to a real glyph, from its cmap (formats 4 and 12).
// Every offset is checked against the size: the data is ours, but a bad file must not crash.
Ranges cmapRanges (const unsigned char* data, std::size_t size)
{
    Ranges out;
    if (size < 12)
        return out;
    const auto numTables = be16 (data + 4);
    std::size_t cmap = 0;
    for (std::uint32_t i = 0; i < numTables; ++i)
    {
        // The table directory follows a 12-byte header with 16 bytes per record: the tag is at 0
        // and the offset at 8, so the second record starts at byte 28.
        const auto rec = 12 + 16 * (std::size_t) i;
        if (rec + 16 > size)
            return out;
        if (std::equal (data + rec, data + rec + 4, "cmap"))
            cmap = be32 (data + rec + 8);
    }
    if (cmap == 0 || cmap + 4 > size)
        return out;

    std::size_t best = 0;
    int bestFormat = 0;
    const auto count = be16 (data + cmap + 2);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto rec = cmap + 4 + 8 * (std::size_t) i;
        if (rec + 8 > size)
            return out;
        const auto sub = cmap + be32 (data + rec + 4);
        if (sub + 2 > size)
            continue;
        const auto format = (int) be16 (data + sub);
        // Format 12 wins wherever it stands in the list, because format 4 reaches no further than
        // 0xFFFF. Format 4 is taken only while nothing else has been found.
        if ((format == 12 && bestFormat != 12) || (format == 4 && bestFormat == 0))
        {
            best = sub;
            bestFormat = format;
        }
    }

    if (bestFormat == 12)
    {
        if (best + 16 > size)
            return out;
        const auto groups = be32 (data + best + 12);
        for (std::uint32_t g = 0; g < groups; ++g)
        {
            const auto p = best + 16 + 12 * (std::size_t) g;
            if (p + 12 > size)
                break;
            out.emplace_back (be32 (data + p), be32 (data + p + 4));
        }
    }
    else if (bestFormat == 4)
    {
        if (best + 14 > size)
            return out;
        const auto segs = be16 (data + best + 6) / 2;
        // Four parallel arrays of 2-byte values, with 2 bytes of padding after the first. With two
        // segments they start at best + 14, + 20, + 24 and + 28. Checking the end of the last
        // array covers all four.
        const auto ends = best + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, offsets = deltas + 2 * segs;
        if (offsets + 2 * segs > size)
            return out;
        for (std::size_t s = 0; s < segs; ++s)
        {
            const auto end = be16 (data + ends + 2 * s), start = be16 (data + starts + 2 * s);
            const auto delta = be16 (data + deltas + 2 * s), rangeOffset = be16 (data + offsets + 2 * s);
            // 0xFFFF is left out because format 4 closes its list with a segment for that value,
            // which is no real character.
            for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c)
            {
                std::uint32_t glyph = 0;
                if (rangeOffset == 0)
                    glyph = (c + delta) & 0xFFFF;
                else
                {
                    // A non-zero rangeOffset counts bytes from its own entry in the offsets array,
                    // not from the table's start. The third character of a segment lies 4 bytes
                    // further on.
                    const auto at = offsets + 2 * s + rangeOffset + 2 * (std::size_t) (c - start);
                    glyph = at + 2 <= size ? be16 (data + at) : 0;
                    // A stored zero means "missing" and must stay zero; adding the delta would
                    // turn it into some other glyph.
                    if (glyph != 0)
                        glyph = (glyph + delta) & 0xFFFF;
                }
                if (glyph == 0)
                    continue;
                // Neighbouring characters grow the last pair, so A, B, C and E give A-C and E-E.
                // This keeps the list short for the linear search in covers.
                if (! out.empty() && out.back().second + 1 == c)
                    out.back().second = c;
                else
                    out.emplace_back (c, c);
            }
        }
    }
    return out;
}

// An embedded face that admits the characters it lacks, so the framework draws those from its
// fallback family instead of the face's empty "missing" glyph. Glyphs, advances and kerning come
// from the system's typeface of the same data.
class CoveredTypeface : public juce::CustomTypeface
{
public:
    CoveredTypeface (juce::Typeface::Ptr source, Ranges coverage) : inner (std::move (source)), ranges (std::move (coverage))
    {
        setCharacteristics (inner->getName(), inner->getStyle(), inner->getAscent(), L' ');
    }

    bool covers (juce::juce_wchar c) const
    {
        for (const auto& r : ranges)
            if ((std::uint32_t) c >= r.first && (std::uint32_t) c <= r.second)
                return true;
        return false;
    }

    // JUCE calls this the first time it needs a character. Returning false marks the character as
    // absent, which sends it to the fallback font; a covered one is copied in once and then served
    // from this typeface.
    bool loadGlyphIfPossible (juce::juce_wchar c) override
    {
        if (! covers (c))
            return false;
        juce::Path shape;
        inner->getOutlineForGlyph ((int) c, shape);
        const auto single = juce::String::charToString (c);
        const auto width = inner->getStringWidth (single);
        addGlyph (c, shape, width);
        // Kerning is the width of the pair minus both single widths: 1.05 for a pair of 0.60 and
        // 0.50 gives -0.05. Both orders are measured against the characters loaded so far, and
        // addGlyph comes first because a kerning pair belongs to a glyph that already exists.
        for (auto other : loaded)
        {
            const auto otherText = juce::String::charToString (other);
            const auto otherWidth = inner->getStringWidth (otherText);
            if (auto k = inner->getStringWidth (single + otherText) - width - otherWidth; std::abs (k) > 1.0e-6f)
                addKerningPair (c, other, k);
            if (auto k = inner->getStringWidth (otherText + single) - width - otherWidth; std::abs (k) > 1.0e-6f)
                addKerningPair (other, c, k);
        }
        loaded.push_back (c);
        return true;
    }

private:
    juce::Typeface::Ptr inner;
    Ranges ranges;
    std::vector<juce::juce_wchar> loaded;
};

juce::Typeface::Ptr build (const char* data, std::size_t size)
{
    auto source = juce::Typeface::createSystemTypefaceFor (data, size);
    if (source == nullptr)
        return nullptr;
    auto ranges = cmapRanges (reinterpret_cast<const unsigned char*> (data), size);
    if (ranges.empty())
        return source;
    return juce::Typeface::Ptr (new CoveredTypeface (source, std::move (ranges)));
}
} // namespace

Fonts::Fonts()
{
    using namespace trobe::resources;
    // JUCE 7 has no per-glyph fallback of its own: missing characters of the faces come from here.
    juce::Font::setFallbackFontName ("DejaVu Sans");
    faces[brandFace] = build (fontCinzel, fontCinzelSize);
    faces[displayFace] = build (fontDoto, fontDotoSize);
    faces[boldFace] = build (fontNunitoBold, fontNunitoBoldSize);
    faces[regularFace] = build (fontNunitoRegular, fontNunitoRegularSize);
    faces[narrowBoldFace] = build (fontInterBold, fontInterBoldSize);
    faces[narrowRegularFace] = build (fontInterRegular, fontInterRegularSize);
}

Fonts& Fonts::shared()
{
    if (sharedFonts == nullptr)
        sharedFonts = std::make_unique<Fonts>();
    return *sharedFonts;
}

bool Fonts::sharedExists() noexcept { return sharedFonts != nullptr; }

void Fonts::releaseShared()
{
    // The count is held at zero so that a surplus call cannot leave it negative and make later
    // users count short. A juce::Font still in use keeps its own reference to its typeface.
    --lookAndFeelUsers;
    if (lookAndFeelUsers <= 0)
    {
        lookAndFeelUsers = 0;
        sharedFonts.reset();
        releaseGrainImage();
    }
}

juce::Font Fonts::make (Slot slot, float height, const juce::String& fallbackFamily)
{
    if (auto f = shared().face (slot))
        return juce::Font (f).withHeight (height);
    return juce::Font (fallbackFamily, height, juce::Font::bold);
}

// 12 px gains 7 * 0.42 = 2.94 and becomes 14.94; 10 px would gain 3.78 but is held at 3 and
// becomes 13.
float Fonts::suiteSize (float height) noexcept { return height + std::clamp ((19.0f - height) * 0.42f, 0.0f, 3.0f); }

juce::Font Fonts::brand (float height) { return make (brandFace, height, "Georgia"); }
juce::Font Fonts::bold (float height) { return make (boldFace, suiteSize (height), "Segoe UI"); }
juce::Font Fonts::regular (float height) { return make (regularFace, suiteSize (height), "Segoe UI"); }
juce::Font Fonts::display (float height) { return make (displayFace, height, "Consolas"); }

juce::Font Fonts::suiteDisplay (float height)
{
    if (suiteLook)
        return make (boldFace, suiteSize (height), "Segoe UI");
    return display (height);
}

bool Fonts::covers (Slot slot, const juce::String& text)
{
    // The cast fails for an empty slot and for a face whose character map could not be read, so
    // both answer false even for an empty text.
    auto* covered = dynamic_cast<CoveredTypeface*> (shared().face (slot).get());
    if (covered == nullptr)
        return false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (! covered->covers (p.getAndAdvance()))
            return false;
    return true;
}
} // namespace trobe::ui
