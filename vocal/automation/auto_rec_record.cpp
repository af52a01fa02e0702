#include "vocal/automation/auto_rec.h"


#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Point = AutoRec::Point;

bool beatBefore (double b, const Point& p) noexcept { return b < p.beat; }

// Index of the first point whose beat is greater than b.
size_t firstAfter (const std::vector<Point>& pts, double b) noexcept
{
    return (size_t) (std::upper_bound (pts.begin(), pts.end(), b, beatBefore) - pts.begin());
}

// Replaces the points with beat in (s, d] by `p` (or by nothing when `p` is null) and returns
// the place where `p` went. Over an older pass the range usually holds one point, which is
// overwritten in place: no shift of the lane's tail. `extreme` is set when a removed point
// reached `peak` or `floor`, so the lane's extremes must be worked out again.
size_t replacePassed (std::vector<Point>& pts, double s, double d, const Point* p, float peak, float floor,
                      bool& extreme) noexcept
{
    const auto from = firstAfter (pts, s);
    const auto to = std::max (from, firstAfter (pts, d));
    extreme = false;
    for (auto i = from; i < to; ++i)
        extreme = extreme || pts[i].value >= peak || pts[i].value <= floor;
    auto first = from;
    if (p != nullptr && to > from)
        pts[first++] = *p;
    pts.erase (pts.begin() + (std::ptrdiff_t) first, pts.begin() + (std::ptrdiff_t) to);
    if (p != nullptr && first == from)
        pts.insert (pts.begin() + (std::ptrdiff_t) from, *p);
    return from;
}
} // namespace

void AutoRec::noteEcho (int index, float value, double ms) noexcept
{
    auto& l = live (index);
    const auto slot = (unsigned) l.echoCount.fetch_add (1, std::memory_order_relaxed) % 32u;
    l.echoRing[slot].value.store (value, std::memory_order_relaxed);
    l.echoRing[slot].ms.store (ms, std::memory_order_relaxed);
}

bool AutoRec::isEcho (int index, float value, double at) const noexcept
{
    for (const auto& e : live (index).echoRing)
        if (at - e.ms.load (std::memory_order_relaxed) < 2000.0
            && std::abs (e.value.load (std::memory_order_relaxed) - value) < 2.0e-5f)
            return true;
    return false;
}

void AutoRec::startTimerIfNeeded()
{
    if (! isTimerRunning())
        startTimer (33);
}

//==============================================================================
void AutoRec::parameterValueChanged (int parameterIndex, float newValue)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    valueChanged (parameterIndex, newValue, mm != nullptr && mm->isThisTheMessageThread());
}

void AutoRec::parameterGestureChanged (int parameterIndex, bool starting)
{
    // The touch fields belong to the message thread; gestures from elsewhere are not the user's.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->isThisTheMessageThread())
        gestureChanged (parameterIndex, starting);
}

void AutoRec::valueChanged (int parameterIndex, float v, bool fromInterface)
{
    const int index = laneOfParameter (parameterIndex);
    if (inPlayback || inTimerSend || index < 0)
        return;
    auto& lane = lanes[(size_t) index];
    auto& l = live (index);
    const auto t = now();

    if (fromInterface)
    {
        noteEcho (index, v, t);
        if (! (armed.load() && playing.load() && lane.recordable))
            return;
        if (! lane.gesture)
        {
            // A click or a typed value: a short touch of its own.
            if (lane.touchUntilMs <= 0.0)
                lane.strokeBeat = -1.0;
            lane.touchUntilMs = t + touchHoldMs;
            l.touched.store (1);
        }
        recordTouch (index);
        startTimerIfNeeded();
        return;
    }

    // From the host: only atomics and the queue.
    if (! lane.recordable)
        return;
    if (isEcho (index, v, t))
    {
        l.lastHostValue.store (v);
        return;
    }
    const auto prev = l.lastHostValue.exchange (v);
    const bool realChange = prev >= 0.0f && std::abs (v - prev) > 1.0e-5f;
    if (l.flmute.load() != 0)
    {
        // An ended host copy comes back only on two real changes within 300 ms.
        if (! realChange)
            return;
        const auto e = l.flmuteMs.exchange (t);
        if (t - e >= 300.0)
            return;
        l.flmute.store (0);
    }
    const auto applied = l.lastApplied.load();
    const bool differs = applied >= 0.0f && std::abs (v - applied) > 1.0e-4f;
    if (realChange || differs)
        l.hostChangeMs.store (t);
    l.hostMessageMs.store (t);
    if (! playing.load())
        return;
    if (! realChange && ! differs && l.capturing.load() == 0 && t - l.hostChangeMs.load() >= hostQuietMs)
        return;
    hostQueue.push ({ index, v, 0.0 }); // a full queue drops the change
}

void AutoRec::gestureChanged (int parameterIndex, bool starting)
{
    const int index = laneOfParameter (parameterIndex);
    if (index < 0 || inTimerSend || ! lanes[(size_t) index].recordable)
        return;
    auto& lane = lanes[(size_t) index];
    auto& l = live (index);
    const bool recording = armed.load() && playing.load();
    if (starting)
    {
        lane.gesture = true;
        lane.strokeBeat = -1.0;
        if (recording)
        {
            l.touched.store (1);
            recordTouch (index);
        }
        startTimerIfNeeded();
        return;
    }
    if (l.touched.load() != 0 && recording)
        recordTouch (index); // the stroke's closing point
    lane.gesture = false;
    lane.strokeBeat = -1.0;
    l.touched.store (0);
}

void AutoRec::recordTouch (int index)
{
    if (! validLane (index))
        return;
    const auto b = currentBeat();
    auto& lane = lanes[(size_t) index];
    const auto v = lane.param->getValue();
    std::vector<Point> droppedHost;

    LaneLock::WriteGuard g (lock);
    if (lane.hostActive)
    {
        // A touch takes the lane back from the host copy.
        lane.hostActive = false;
        live (index).capturing.store (0);
        droppedHost.swap (lane.hostPoints);
        clearHostStats (index);
    }
    version.fetch_add (1, std::memory_order_acq_rel);

    auto s = lane.strokeBeat;
    if (s < 0.0 || s - 0.05 > b) // a new stroke, or the playhead went back
    {
        s = b;
        lane.strokeBeat = b;
    }
    const auto d = std::max (s, b);
    auto& pts = lane.points;
    // A control held still leaves the two ends of its plateau, not a point per tick: the
    // plateau's end moves instead of a point being added.
    const auto q = firstAfter (pts, s);
    const bool flatRun = q >= 2 && pts[q - 1].value == v && pts[q - 2].value == v
                         && pts[q - 1].beat >= lane.strokeBeat - 1.0e-9;
    const Point point { d, v, 0.0f };
    bool recount = false;
    replacePassed (pts, s, d, flatRun ? nullptr : &point, lane.ownMax, -1.0f, recount);
    if (flatRun)
        pts[q - 1].beat = d;

    lane.strokeBeat = d;
    lane.frozenValid = false;
    lane.ownMax = recount ? maxValue (pts) : std::max (lane.ownMax, v);
    publishPeak (index);
    hasPoints.store (true, std::memory_order_release);
}

void AutoRec::recordHostPoint (const HostChange& change, double t)
{
    const int index = change.lane;
    if (! validLane (index) || ! lanes[(size_t) index].recordable || live (index).touched.load() != 0)
        return; // the user's hand wins over the host
    auto& lane = lanes[(size_t) index];

    LaneLock::WriteGuard g (lock);
    lane.hostActive = true;
    live (index).capturing.store (1);
    lane.settleMs = 0.0;
    version.fetch_add (1, std::memory_order_acq_rel);

    auto s = lane.hostStrokeBeat;
    const auto cb = change.beat;
    if (s < 0.0 || s - 0.05 > cb || cb - s > 2.0 || t - lane.hostStrokeMs > 1000.0)
    {
        s = cb;
        lane.hostStrokeBeat = cb;
    }
    const auto d = std::max (s, cb);
    auto& pts = lane.hostPoints;
    const Point point { d, change.value, 0.0f };
    bool recount = false;
    replacePassed (pts, s, d, &point, lane.hostMax, lane.hostMin, recount);
    lane.hostStrokeBeat = d;
    lane.hostStrokeMs = t;
    lane.hostMin = recount ? minValue (pts) : std::min (lane.hostMin, change.value);
    lane.hostMax = recount ? maxValue (pts) : std::max (lane.hostMax, change.value);
    publishPeak (index);
}

//==============================================================================
void AutoRec::sendPlayed (double t)
{
    for (int i = 0; i < laneCount(); ++i)
    {
        auto& l = live (i);
        if (l.unsent.exchange (0, std::memory_order_acq_rel) == 0)
            continue;
        auto& lane = lanes[(size_t) i];
        const auto v = lane.param->getValue();
        if (lane.plain != nullptr)
        {
            // The tree passes a value on to its listeners and into the saved state only when it
            // differs from the one it holds, which playback already wrote: move its copy by one
            // step (unheard), unless playback moved it meanwhile, so the send below restores it.
            auto held = lane.param->convertFrom0to1 (v);
            lane.plain->compare_exchange_strong (held, std::nextafter (held, std::numeric_limits<float>::max()));
        }
        noteEcho (i, v, t);
        inTimerSend = true;
        lane.param->setValueNotifyingHost (v);
        inTimerSend = false;
    }
}

void AutoRec::timerCallback()
{
    const auto t = now();
    sendPlayed (t);
    HostChange change;
    while (stampedQueue.pop (change))
        recordHostPoint (change, t);

    const auto dt = lastTimerMs > 0.0 && t >= lastTimerMs ? std::min (t - lastTimerMs, 200.0) : 0.0;
    lastTimerMs = t;

    if (playing.load())
        endStaleHostCopies (t, dt);
    handOver (t);
    continueTouches (t);
}

void AutoRec::endStaleHostCopies (double t, double dt)
{
    const auto b = currentBeat();
    const auto limit = 30000.0 / std::max (bpm.load(), 20.0) + 300.0; // half a beat plus 300 ms
    if (! lock.tryWrite())
        return; // the audio thread or an edit holds the lanes: look again next tick
    bool ended = false;
    const auto startMs = playStartMs.load();
    std::vector<std::vector<Point>> retired;
    for (int i = 0; i < laneCount(); ++i)
    {
        auto& lane = lanes[(size_t) i];
        auto& l = live (i);
        const auto& pts = lane.hostPoints;
        if (! lane.hostActive || pts.empty())
        {
            lane.settleMs = 0.0;
            continue;
        }
        const bool inside = b >= pts.front().beat && b <= pts.back().beat + 0.25;
        bool shouldMove = false;
        if (inside)
        {
            auto lo = AutoRec::curveValue (pts, lane.stepped, b - 0.5);
            auto hi = lo;
            const auto nowValue = AutoRec::curveValue (pts, lane.stepped, b);
            lo = std::min (lo, nowValue);
            hi = std::max (hi, nowValue);
            auto it = std::lower_bound (pts.begin(), pts.end(), b - 0.5,
                                        [] (const Point& p, double x) { return p.beat < x; });
            for (; it != pts.end() && it->beat <= b; ++it)
            {
                lo = std::min (lo, it->value);
                hi = std::max (hi, it->value);
            }
            shouldMove = hi - lo > 0.002f;
        }
        const bool silent = t - l.hostMessageMs.load() > limit;
        const auto first = pts.front().value;
        const bool flat = lane.hostMax - first <= 0.002f && first - lane.hostMin <= 0.002f;

        bool endNow = false;
        if (t - startMs > 3000.0 && startMs > l.hostMessageMs.load())
        {
            // Nothing from the host on this lane since playing started 3 s ago.
            const auto drift = std::abs (AutoRec::curveValue (pts, lane.stepped, b) - lane.param->getValue());
            endNow = flat || drift > 0.01f;
        }
        if (endNow)
            lane.settleMs = 1.0e9;
        else if (inside && shouldMove)
            lane.settleMs = silent ? lane.settleMs + dt : 0.0;
        else if (! silent)
            lane.settleMs = 0.0;

        if (lane.settleMs > settleLimitMs)
        {
            retired.push_back (std::move (lane.hostPoints));
            lane.hostPoints.clear();
            lane.hostActive = false;
            l.capturing.store (0);
            lane.settleMs = 0.0;
            l.lastApplied.store (-1.0f);
            l.flmute.store (1);
            clearHostStats (i);
            ended = true;
        }
    }
    if (ended)
    {
        version.fetch_add (1, std::memory_order_acq_rel);
        lastHostEndMs.store (t);
    }
    lock.endWrite();
}

void AutoRec::handOver (double t)
{
    const bool hold = hostRecording.load() && playing.load() && playback.load() && hasPoints.load();
    const auto b = currentBeat();
    int count = 0;
    for (int i = 0; i < laneCount(); ++i)
    {
        auto& lane = lanes[(size_t) i];
        auto& l = live (i);
        bool cover = false;
        if (hold && lane.recordable && l.touched.load() == 0 && t - l.hostChangeMs.load() >= hostQuietMs)
        {
            if (lock.tryRead())
            {
                const auto& pts = lane.points;
                cover = ! pts.empty() && pts.front().beat - 0.5 <= b && b <= pts.back().beat + 0.5;
                lock.endRead();
            }
            else
                cover = lane.hostGesture; // no change this tick
        }
        if (! cover && ! lane.hostGesture)
            continue;

        inTimerSend = true;
        if (cover)
        {
            if (! lane.hostGesture)
            {
                lane.param->beginChangeGesture();
                lane.hostGesture = true;
                lane.lastSent = -1.0f;
            }
            const auto v = lane.param->getValue();
            if (std::abs (v - lane.lastSent) > 1.0e-6f)
            {
                noteEcho (i, v, t);
                lane.param->setValueNotifyingHost (v);
                lane.lastSent = v;
            }
            ++count;
        }
        else
        {
            lane.param->endChangeGesture();
            lane.hostGesture = false;
        }
        inTimerSend = false;
    }
    heldCount.store (count);
}

void AutoRec::continueTouches (double t)
{
    const bool recording = armed.load() && playing.load();
    for (int i = 0; i < laneCount(); ++i)
    {
        auto& lane = lanes[(size_t) i];
        auto& l = live (i);
        if (! lane.recordable)
            continue;
        if (lane.gesture)
        {
            if (recording)
            {
                if (l.touched.load() == 0)
                {
                    l.touched.store (1);
                    lane.strokeBeat = -1.0;
                }
                recordTouch (i); // a control held without moving keeps writing
            }
            else if (l.touched.load() != 0)
            {
                l.touched.store (0);
                lane.strokeBeat = -1.0;
            }
        }
        else if (lane.touchUntilMs > 0.0)
        {
            if (lane.touchUntilMs > t && recording)
                recordTouch (i);
            else
            {
                lane.touchUntilMs = 0.0;
                lane.strokeBeat = -1.0;
                l.touched.store (0);
            }
        }
    }
}
