/*
 * Stores automation as one lane per ranged parameter, with points in beats and values in 0..1, and
 * keeps the lane's host copy beside its own points. Edits save an undo state first where they are
 * undoable, then change the lists under the write guard and publish peak, hasPoints and version
 * for readers. Big lists are built before the lock and freed after it, so the audio thread is kept
 * out only briefly. Undo states share unchanged lists through each lane's frozen copy.
 */
#include "vocal/automation/auto_rec.h"

#include "platform/clock.h"

#include <algorithm>
#include <cmath>

thread_local bool AutoRec::inPlayback = false;
thread_local bool AutoRec::inTimerSend = false;

namespace
{
bool byBeat (const AutoRec::Point& a, const AutoRec::Point& b) noexcept { return a.beat < b.beat; }

// NaN needs its own test because std::clamp would pass it through.
float clampUnit (float v) noexcept { return std::isnan (v) ? 0.0f : std::clamp (v, 0.0f, 1.0f); }
} // namespace

AutoRec::AutoRec (juce::AudioProcessor& processor, Filter recordable)
    : clock (&trobe::platform::hiResMs)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto index = (size_t) p->getParameterIndex();
        // Parameters that are not ranged get no lane and keep -1, so lane numbers can differ from
        // parameter indices.
        if (laneOfParam.size() < index + 1)
            laneOfParam.resize (index + 1, -1);
        laneOfParam[index] = (int) lanes.size();
        Lane lane;
        lane.param = ranged;
        lane.recordable = recordable == nullptr || recordable (ranged->getParameterID());
        lane.stepped = ranged->isDiscrete() || ranged->isBoolean();
        lanes.push_back (std::move (lane));
    }
    // Allocated once the lane count is known and before the first listener is added, so a callback
    // finds its entry.
    liveLanes = std::make_unique<LaneLive[]> (lanes.size());
    for (auto& lane : lanes)
        if (lane.recordable)
            lane.param->addListener (this);
    // JUCE timers need the message thread, so without a message manager none is started.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (33);
}

AutoRec::~AutoRec()
{
    stopTimer();
    for (auto& lane : lanes)
        if (lane.recordable)
            lane.param->removeListener (this);
}

void AutoRec::followTree (juce::AudioProcessorValueTreeState& tree)
{
    // The tree returns null for an ID it does not know, so plain can be null.
    for (auto& lane : lanes)
        lane.plain = tree.getRawParameterValue (lane.param->getParameterID());
}

int AutoRec::recordableCount() const noexcept
{
    return (int) std::count_if (lanes.begin(), lanes.end(), [] (const Lane& l) { return l.recordable; });
}

int AutoRec::laneOfParameter (int parameterIndex) const noexcept
{
    return parameterIndex >= 0 && parameterIndex < (int) laneOfParam.size() ? laneOfParam[(size_t) parameterIndex] : -1;
}

//==============================================================================
float AutoRec::shapeFraction (float c, float t) noexcept
{
    // Positive infinity holds the left value; NaN and negative infinity fall back to a straight
    // line.
    if (! std::isfinite (c))
        return std::isinf (c) && c > 0.0f ? 0.0f : t;
    if (c < 1.5f)
    {
        const auto k = std::clamp (c, -1.0f, 1.0f);
        if (std::abs (k) < 0.0001f)
            return t;
        // Positive k starts slowly, negative k starts fast: at t = 0.5, k = 0.5 gives 0.5^3 =
        // 0.125 and k = -0.5 gives 0.875.
        return k > 0.0f ? std::pow (t, 4.0f * k + 1.0f) : 1.0f - std::pow (1.0f - t, 1.0f - 4.0f * k);
    }
    if (c < 4.5f)
    {
        // An S-curve from two mirrored halves that meet at 0.5. The exponent is 2 at c = 3, so t =
        // 0.25 gives 0.5 * 0.5^2 = 0.125; it runs from 0.5 at c = 2 to 8 at c = 4.
        const auto e = std::exp2 (2.0f * std::clamp (c - 3.0f, -1.0f, 1.0f) + 1.0f);
        return t < 0.5f ? 0.5f * std::pow (2.0f * t, e) : 1.0f - 0.5f * std::pow (2.0f * (1.0f - t), e);
    }
    return 0.0f; // hold
}

// The points must be sorted by beat. Before the first and after the last one the end values hold;
// between them the left point's shape bends the line. Points (0, 0.2) and (4, 0.6) with shape 0
// give 0.3 at beat 1.
float AutoRec::curveValue (const Point* pts, size_t n, bool stepped, double at) noexcept
{
    if (n == 0)
        return 0.0f;
    if (at <= pts[0].beat)
        return pts[0].value;
    if (at >= pts[n - 1].beat)
        return pts[n - 1].value;
    // First point after `at`: among equal beats the last one is the left point, so a vertical
    // jump takes the later value from that beat on.
    const auto* right = std::upper_bound (pts, pts + n, at, [] (double b, const Point& p) { return b < p.beat; });
    const auto& l = *(right - 1);
    const auto& r = *right;
    if (stepped)
        return l.value;
    const auto span = r.beat - l.beat;
    // Avoids dividing by a span of almost zero.
    if (span < 1.0e-9)
        return l.value;
    const auto t = (float) std::clamp ((at - l.beat) / span, 0.0, 1.0);
    return l.value + (r.value - l.value) * shapeFraction (l.shape, t);
}

float AutoRec::curveValue (const std::vector<Point>& points, bool stepped, double at) noexcept
{
    return curveValue (points.data(), points.size(), stepped, at);
}

float AutoRec::Lane::valueAt (double at) const noexcept { return curveValue (points, stepped, at); }

//==============================================================================
float AutoRec::maxValue (const std::vector<Point>& points) noexcept
{
    // An empty list yields -1, below every clamped value, so publishPeak's maximum ignores it.
    auto v = -1.0f;
    for (const auto& p : points)
        v = std::max (v, p.value);
    return v;
}

float AutoRec::minValue (const std::vector<Point>& points) noexcept
{
    auto v = 2.0f;
    for (const auto& p : points)
        v = std::min (v, p.value);
    return v;
}

void AutoRec::clearHostStats (int index) noexcept
{
    auto& lane = lanes[(size_t) index];
    // An inverted range stands for no host values: anything in 0..1 is below 2 and above -1.
    lane.hostMin = 2.0f;
    lane.hostMax = -1.0f;
    publishPeak (index);
}

void AutoRec::publishPeak (int index) noexcept
{
    const auto& lane = lanes[(size_t) index];
    // With own points peaking at 0.4 and no host copy this publishes 0.4; with neither it
    // publishes -1.
    live (index).peak.store (std::max (lane.ownMax, lane.hostMax), std::memory_order_release);
}

void AutoRec::refreshHasPoints() noexcept
{
    // Only a lane's own points count here, not its host copy. The version rises on every call,
    // even when the flag keeps its value. It reads all lanes, so call it with the lock held.
    hasPoints.store (std::any_of (lanes.begin(), lanes.end(), [] (const Lane& l) { return ! l.points.empty(); }),
                     std::memory_order_release);
    version.fetch_add (1, std::memory_order_acq_rel);
}

void AutoRec::emptyLane (int index, std::vector<std::vector<Point>>& retired) noexcept
{
    auto& lane = lanes[(size_t) index];
    // The lists move to the caller, who must declare `retired` before the guard: locals are
    // destroyed in reverse order, so the memory is freed after the unlock.
    retired.push_back (std::move (lane.points));
    retired.push_back (std::move (lane.hostPoints));
    lane.points.clear();
    lane.hostPoints.clear();
    lane.frozenValid = false;
    lane.edited = lane.hostActive = false;
    live (index).capturing.store (0);
    live (index).flmute.store (0);
    lane.ownMax = -1.0f;
    clearHostStats (index);
}

std::vector<AutoRec::LaneCopy> AutoRec::snapshot() const
{
    std::vector<LaneCopy> rows;
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& lane = lanes[i];
        // Lane by lane, so a long copy never keeps the audio thread out for long.
        LaneLock::ReadGuard g (lock);
        // An edited lane is listed even when it has no points left.
        if (lane.points.empty() && lane.hostPoints.empty() && ! lane.edited)
            continue;
        rows.push_back ({ (int) i, lane.param->getName (40), lane.points, lane.hostPoints, lane.hostActive,
                          lane.stepped });
    }
    return rows;
}

void AutoRec::snapshotInto (std::vector<LaneCopy>& rows) const
{
    size_t k = 0;
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& lane = lanes[i];
        LaneLock::ReadGuard g (lock);
        if (lane.points.empty() && lane.hostPoints.empty() && ! lane.edited)
            continue;
        if (k == rows.size())
            rows.emplace_back();
        // Rows from the previous call are reused, and assign keeps their capacity, so repeated
        // calls rarely allocate under the lock. The name is fetched again only when the row now
        // stands for another lane.
        auto& row = rows[k++];
        if (row.lane != (int) i)
            row.name = lane.param->getName (40);
        row.lane = (int) i;
        row.points.assign (lane.points.begin(), lane.points.end());
        row.hostPoints.assign (lane.hostPoints.begin(), lane.hostPoints.end());
        row.hostActive = lane.hostActive;
        row.stepped = lane.stepped;
    }
    // Drops rows left from a call that listed more lanes.
    rows.resize (k);
}

void AutoRec::setLanePoints (int index, std::vector<Point> points, bool undoable)
{
    if (! validLane (index))
        return;
    // Must come before the swap, while the lane still holds the old list.
    if (undoable)
        pushUndo();
    // A NaN beat would break the ordering the sort relies on. An infinite value is kept and
    // clamped to 0 or 1 below.
    points.erase (std::remove_if (points.begin(), points.end(),
                                  [] (const Point& p) { return ! std::isfinite (p.beat) || std::isnan (p.value); }),
                  points.end());
    // Stable, because the order of points on the same beat decides which value a vertical jump
    // ends on.
    std::stable_sort (points.begin(), points.end(), byBeat);
    for (auto& p : points)
        p.value = clampUnit (p.value);
    const auto top = maxValue (points); // worked out before the lock, which only swaps
    {
        LaneLock::WriteGuard g (lock);
        auto& lane = lanes[(size_t) index];
        lane.points.swap (points);
        lane.frozenValid = false;
        lane.edited = true;
        lane.ownMax = top;
        publishPeak (index);
        refreshHasPoints();
    }
    // `points` now holds the old list and is freed here, outside the lock.
}

void AutoRec::clearLane (int index)
{
    if (! validLane (index))
        return;
    // The undo state holds only the lane's own points; undoing does not bring the host copy back.
    pushUndo();
    std::vector<std::vector<Point>> retired;
    LaneLock::WriteGuard g (lock);
    emptyLane (index, retired);
    refreshHasPoints();
}

void AutoRec::clearAll()
{
    pushUndo();
    std::vector<std::vector<Point>> retired;
    // Two lists per lane, reserved here so that emptyLane's push_back does not allocate under the
    // lock.
    retired.reserve (lanes.size() * 2);
    LaneLock::WriteGuard g (lock);
    for (int i = 0; i < laneCount(); ++i)
        emptyLane (i, retired);
    refreshHasPoints();
}

// Removes only the host copy: the lane's own points stay and no undo state is saved. Unlike
// emptyLane, it leaves flmute set to 1.
void AutoRec::dropHostCopy (int index)
{
    if (! validLane (index))
        return;
    std::vector<Point> old;
    LaneLock::WriteGuard g (lock);
    auto& lane = lanes[(size_t) index];
    auto& l = live (index);
    old.swap (lane.hostPoints);
    lane.hostActive = false;
    lane.settleMs = 0.0;
    l.capturing.store (0);
    l.lastApplied.store (-1.0f);
    l.hostChangeMs.store (-1.0e12);
    l.flmute.store (1);
    clearHostStats (index);
    refreshHasPoints();
}

std::vector<AutoRec::HereRow> AutoRec::listHere() const
{
    std::vector<HereRow> rows;
    const bool recording = armed.load() && playing.load();
    LaneLock::ReadGuard g (lock);
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& lane = lanes[i];
        if (lane.points.empty() && lane.hostPoints.empty())
            continue;
        // Touched counts only while armed and playing, and only on a lane with points of its own.
        const bool touching = recording && ! lane.points.empty() && liveLanes[i].touched.load() != 0;
        rows.push_back ({ (int) i, touching });
    }
    return rows;
}

bool AutoRec::anyTouched() const noexcept
{
    for (size_t i = 0; i < lanes.size(); ++i)
        if (liveLanes[i].touched.load (std::memory_order_relaxed) != 0)
            return true;
    return false;
}

std::vector<AutoRec::LaneName> AutoRec::recordableLanes() const
{
    std::vector<LaneName> rows;
    for (size_t i = 0; i < lanes.size(); ++i)
        if (lanes[i].recordable)
            rows.push_back ({ (int) i, lanes[i].param->getName (40) });
    return rows;
}

juce::String AutoRec::valueText (int index, float value) const
{
    if (! validLane (index))
        return {};
    const auto* p = lanes[(size_t) index].param;
    const auto text = p->getText (clampUnit (value), 24);
    const auto unit = p->getLabel();
    // Some parameters already write their unit: "-6 dB" stays as it is, while "-6" with the label
    // dB becomes "-6 dB".
    if (unit.isEmpty() || text.endsWith (unit))
        return text;
    return text + " " + unit;
}

float AutoRec::quantize (int index, float value) const noexcept
{
    const auto v = clampUnit (value);
    if (! validLane (index))
        return v;
    const auto* p = lanes[(size_t) index].param;
    if (p->isBoolean())
        return v >= 0.5f ? 1.0f : 0.0f;
    const auto n = p->getNumSteps();
    // Five steps turn 0.3 into round (1.2) / 4 = 0.25. Fewer than two steps would divide by zero,
    // and counts above 4095 are treated as continuous.
    if (p->isDiscrete() && n >= 2 && n <= 4095)
        return (float) std::round ((double) (n - 1) * v) / (float) (n - 1);
    return v;
}

//==============================================================================
AutoRec::Snapshot AutoRec::takeSnapshot() const
{
    // Lanes unchanged since the last step share that step's copy; the others are copied lane
    // by lane under the lock, so the audio thread is kept out for one lane's copy at most.
    Snapshot snap (lanes.size());
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        auto& lane = const_cast<Lane&> (lanes[i]);
        LaneLock::ReadGuard g (lock);
        // Whoever changes a lane's points must clear frozenValid or set a matching frozen list;
        // otherwise the next undo state would store the old points. An empty lane is stored as
        // null, which undoStep reads as an empty list.
        if (! lane.frozenValid)
        {
            lane.frozen = lane.points.empty() ? nullptr : std::make_shared<const std::vector<Point>> (lane.points);
            lane.frozenValid = true;
        }
        snap[i] = lane.frozen;
    }
    return snap;
}

// Call it before the change and without holding the lock, which it takes itself.
void AutoRec::pushUndo()
{
    auto snap = takeSnapshot();
    Snapshot oldest;
    std::vector<Snapshot> redone; // both freed after the lock is released
    {
        LaneLock::WriteGuard g (lock);
        undoStack.push_back (std::move (snap));
        if (undoStack.size() > (size_t) undoLimit)
        {
            oldest = std::move (undoStack.front());
            undoStack.erase (undoStack.begin());
        }
        // A new edit ends the redo branch.
        redone.swap (redoStack);
    }
}

// Puts the newest state of `from` into the lanes and the present one onto `to`, so swapping the
// two stacks reverses the direction. Returns false when `from` is empty.
bool AutoRec::undoStep (std::vector<Snapshot>& from, std::vector<Snapshot>& to)
{
    Snapshot target;
    {
        LaneLock::ReadGuard g (lock);
        if (from.empty())
            return false;
        // Only copied here; it is popped under the write guard below, together with the swap. No
        // other call may change the stacks in between.
        target = from.back();
    }
    auto current = takeSnapshot();
    const auto count = std::min (lanes.size(), target.size());
    // The lists are built outside the lock; only swaps happen under it.
    std::vector<std::vector<Point>> lists (count);
    std::vector<float> tops (count, -1.0f);
    for (size_t i = 0; i < count; ++i)
        if (target[i] != nullptr)
        {
            lists[i] = *target[i];
            tops[i] = maxValue (lists[i]);
        }
    {
        LaneLock::WriteGuard g (lock);
        to.push_back (std::move (current));
        for (size_t i = 0; i < count; ++i)
        {
            auto& lane = lanes[i];
            lane.points.swap (lists[i]);
            // The points now equal the target, so it serves as the frozen copy and the next undo
            // state need not copy the lane. The frozen list it replaces is still held by the state
            // just pushed onto `to`.
            lane.frozen = target[i];
            lane.frozenValid = true;
            lane.ownMax = tops[i];
            publishPeak ((int) i);
        }
        from.pop_back();
        refreshHasPoints();
    }
    return true;
}

bool AutoRec::canUndo() const
{
    LaneLock::ReadGuard g (lock);
    return ! undoStack.empty();
}

bool AutoRec::canRedo() const
{
    LaneLock::ReadGuard g (lock);
    // Turns false after an undoable edit, since pushUndo empties this stack.
    return ! redoStack.empty();
}
