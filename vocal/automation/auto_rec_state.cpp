/*
 * Saves the automation lanes into an AUTOREC child of a state tree and loads them back. Point
 * lists travel as base64 text of fixed 16-byte records, so a list's length follows from its byte
 * count. Loading decodes, cleans and scans for extremes on private copies first, then swaps the
 * results in under one write lock, so readers holding the lock never meet half-loaded lists.
 * Saving takes the read lock afresh for each lane, so one save may hold lanes from different
 * moments.
 */
#include "vocal/automation/auto_rec.h"

#include "foundation/base64_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr size_t kPointBytes = 16;
// The record holds beat in bytes 0 to 7, value in 8 to 11 and shape in 12 to 15. A field added to
// Point trips this check, since saved states depend on the size.
static_assert (sizeof (AutoRec::Point) == kPointBytes);

// Moves raw bits through integers, so byte order can be fixed and each number comes back bit for
// bit, NaN included.
void putPoint (std::uint8_t* d, const AutoRec::Point& p)
{
    std::uint64_t beat;
    std::uint32_t value, shape;
    std::memcpy (&beat, &p.beat, 8);
    std::memcpy (&value, &p.value, 4);
    std::memcpy (&shape, &p.shape, 4);
    beat = juce::ByteOrder::swapIfBigEndian (beat);
    value = juce::ByteOrder::swapIfBigEndian (value);
    shape = juce::ByteOrder::swapIfBigEndian (shape);
    std::memcpy (d, &beat, 8);
    std::memcpy (d + 8, &value, 4);
    std::memcpy (d + 12, &shape, 4);
}

AutoRec::Point getPoint (const std::uint8_t* d)
{
    AutoRec::Point p;
    const auto beat = juce::ByteOrder::littleEndianInt64 (d);
    const auto value = juce::ByteOrder::littleEndianInt (d + 8);
    const auto shape = juce::ByteOrder::littleEndianInt (d + 12);
    std::memcpy (&p.beat, &beat, 8);
    std::memcpy (&p.value, &value, 4);
    std::memcpy (&p.shape, &shape, 4);
    return p;
}

// Loaded points are outside input: a format before version 2 had no shapes; a shape that is no
// number is a straight segment; a point without a finite beat or value is dropped; values are
// clamped to 0..1 and the list ordered by beat (equal beats in saved order), as playback and the
// editor's searches expect.
void cleanLoaded (std::vector<AutoRec::Point>& points, int version)
{
    // Goes first: NaN would pass through the clamp unchanged and break the ordering the sort
    // relies on. An infinite value is dropped here too, not clamped to 1.
    points.erase (std::remove_if (points.begin(), points.end(),
                                  [] (const AutoRec::Point& p)
                                  { return ! std::isfinite (p.beat) || ! std::isfinite (p.value); }),
                  points.end());
    for (auto& p : points)
    {
        if (version < 2 || ! std::isfinite (p.shape))
            p.shape = 0.0f;
        p.value = std::clamp (p.value, 0.0f, 1.0f);
    }
    std::stable_sort (points.begin(), points.end(),
                      [] (const AutoRec::Point& a, const AutoRec::Point& b) { return a.beat < b.beat; });
}
} // namespace

juce::String AutoRec::encodePoints (const std::vector<Point>& points)
{
    juce::MemoryBlock block (points.size() * kPointBytes, false);
    auto* d = static_cast<std::uint8_t*> (block.getData());
    for (size_t i = 0; i < points.size(); ++i)
        putPoint (d + i * kPointBytes, points[i]);
    return block.toBase64Encoding();
}

// On failure out keeps its old contents. A count of 40 is refused, since 40 % 16 leaves 8 bytes of
// a broken record.
bool AutoRec::decodePoints (const juce::String& text, std::vector<Point>& out)
{
    // The count is checked against the text's length and the cap before JUCE's decoder, which
    // sizes its block from the count alone, sees it.
    std::size_t count = 0;
    if (! trobe::base64TextFits (text, maxStatePoints * kPointBytes, count) || count % kPointBytes != 0)
        return false;

    juce::MemoryBlock block;
    // The block must be exactly as long as announced, or the loop below would read past its end or
    // miss points.
    if (! block.fromBase64Encoding (text) || block.getSize() != count)
        return false;
    const auto* d = static_cast<const std::uint8_t*> (block.getData());
    std::vector<Point> points (count / kPointBytes);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = getPoint (d + i * kPointBytes);
    out = std::move (points);
    return true;
}

void AutoRec::writeState (juce::ValueTree& state) const
{
    for (auto old = state.getChildWithName ("AUTOREC"); old.isValid(); old = state.getChildWithName ("AUTOREC"))
        state.removeChild (old, nullptr);

    juce::ValueTree rec ("AUTOREC");
    rec.setProperty ("read", playback.load(), nullptr);
    rec.setProperty ("pv", pointsVersion, nullptr);
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& lane = lanes[i];
        std::vector<Point> own, host;
        bool active = false;
        const bool mute = liveLanes[i].flmute.load() != 0;
        {
            // Copied lane by lane and encoded outside the lock, so playback is kept out for one
            // lane's copy at most.
            LaneLock::ReadGuard g (lock);
            // A lane with nothing to keep gets no LANE child; readState runs emptyLane on every
            // lane first, so a missing child needs no marker.
            if (lane.points.empty() && lane.hostPoints.empty() && ! mute)
                continue;
            own = lane.points;
            host = lane.hostPoints;
            active = lane.hostActive;
        }
        juce::ValueTree l ("LANE");
        l.setProperty ("id", lane.param->getParameterID(), nullptr);
        l.setProperty ("pts", encodePoints (own), nullptr);
        if (! host.empty())
        {
            l.setProperty ("flpts", encodePoints (host), nullptr);
            l.setProperty ("fl", active, nullptr);
        }
        if (mute)
            l.setProperty ("flmute", true, nullptr);
        rec.appendChild (l, nullptr);
    }
    state.appendChild (rec, nullptr);
}

// Replaces the contents of all lanes. Without an AUTOREC child the lanes are still emptied, but
// the playback flag keeps its value.
void AutoRec::readState (const juce::ValueTree& state)
{
    const auto rec = state.getChildWithName ("AUTOREC");

    // Decode outside the lock; the audio thread only ever try-locks it.
    struct Loaded
    {
        int lane = -1;
        bool mute = false, hostActive = false, hasOwn = false, hasHost = false;
        std::vector<Point> own, host;
        float ownMax = -1.0f, hostMin = 2.0f, hostMax = -1.0f;
    };
    std::vector<Loaded> loaded;
    if (rec.isValid())
    {
        const int version = (int) rec.getProperty ("pv", 1);
        for (const auto& child : rec)
        {
            const auto id = child.getProperty ("id").toString();
            int index = -1;
            // Ids that match no recordable lane are skipped. If two children name the same lane,
            // both are applied in order and the later one wins for each list it carries.
            for (size_t i = 0; i < lanes.size() && index < 0; ++i)
                if (lanes[i].recordable && lanes[i].param->getParameterID() == id)
                    index = (int) i;
            if (index < 0)
                continue;
            Loaded l;
            l.lane = index;
            l.mute = (bool) child.getProperty ("flmute", false);
            l.hasOwn = decodePoints (child.getProperty ("pts").toString(), l.own);
            std::vector<Point> host;
            if (decodePoints (child.getProperty ("flpts").toString(), host) && ! host.empty())
            {
                l.hasHost = true;
                l.host = std::move (host);
                l.hostActive = (bool) child.getProperty ("fl", true);
            }
            cleanLoaded (l.own, version);
            cleanLoaded (l.host, version);
            // Must follow cleanLoaded, so the extremes describe clamped values: a saved 1.3 counts
            // as 1.0.
            l.ownMax = maxValue (l.own);
            l.hostMin = minValue (l.host);
            l.hostMax = maxValue (l.host);
            loaded.push_back (std::move (l));
        }
    }

    std::vector<std::vector<Point>> retired; // freed after the lock is released
    // Room for two lists a lane, own and host, so that handing them over need not allocate under
    // the write lock.
    retired.reserve (lanes.size() * 2);
    {
        LaneLock::WriteGuard g (lock);
        for (int i = 0; i < laneCount(); ++i)
            emptyLane (i, retired);
        if (rec.isValid())
            playback.store ((bool) rec.getProperty ("read", true));
        for (auto& l : loaded)
        {
            auto& lane = lanes[(size_t) l.lane];
            live (l.lane).flmute.store (l.mute ? 1 : 0);
            if (l.hasOwn)
            {
                // The swap leaves the lane's former buffer in loaded, which outlives the guard, so
                // nothing is freed here while the lock is held.
                lane.points.swap (l.own);
                lane.ownMax = l.ownMax;
            }
            if (l.hasHost)
            {
                lane.hostPoints.swap (l.host);
                lane.hostActive = l.hostActive;
                lane.hostMin = l.hostMin;
                lane.hostMax = l.hostMax;
                live (l.lane).capturing.store (l.hostActive ? 1 : 0);
            }
            publishPeak (l.lane);
        }
        // Runs after the last lane is filled and before the lock opens, so it works on the final
        // lists.
        refreshHasPoints();
    }
}
