/*
 * Each block publishes the transport position, stamps waiting host changes with the block's beat
 * for the timer to record, then writes the lanes' own points into their parameters. Stamping comes
 * before the early returns, so host moves are still captured with playback off or no points.
 * Written values are only flagged here, and sendPlayed() announces them later. Between blocks,
 * currentBeat() extrapolates from the published fields, and the recording code places touches with
 * it.
 */
#include "vocal/automation/auto_rec.h"


#include <algorithm>
#include <cmath>

void AutoRec::processBlock (double a, bool isPlaying, double tempo, bool recording) noexcept
{
    const auto t = now(); // one clock read per block
    const auto e = beat.load (std::memory_order_relaxed);
    const bool wasPlaying = playing.load (std::memory_order_relaxed);

    if (isPlaying)
    {
        const auto step = blockBeats.load (std::memory_order_relaxed);
        // With a usual step of 0.02 beats, a forward move of more than 0.05 counts as a jump, as
        // does any step back beyond rounding.
        if (! wasPlaying || a < e - 1.0e-6 || a - e > 2.0 * std::max (step, 0.01) + 0.01)
            jumpBeat.store (a, std::memory_order_relaxed);
        if (! wasPlaying)
            playStartMs.store (t, std::memory_order_relaxed);
        if (wasPlaying && a > e && a - e < 4.0)
            blockBeats.store (a - e, std::memory_order_relaxed);
    }
    beat.store (a, std::memory_order_relaxed);
    bpm.store (tempo, std::memory_order_relaxed);
    playing.store (isPlaying, std::memory_order_release);
    hostRecording.store (recording && isPlaying, std::memory_order_relaxed);

    // Host changes get the block's beat; while stopped they are dropped.
    HostChange change;
    // The queue is emptied even while stopped, otherwise old changes would be stamped with the
    // beat of a later start.
    while (hostQueue.pop (change))
        if (isPlaying)
        {
            change.beat = a;
            stampedQueue.push (change); // a full queue drops the change
        }

    blockMs.store (t, std::memory_order_relaxed);

    if (! isPlaying || ! playback.load (std::memory_order_relaxed) || ! hasPoints.load (std::memory_order_acquire))
        return;
    if (! lock.tryRead())
    {
        // An edit holds the lanes: this block plays nothing, the next one catches up.
        skippedBlocks.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    inPlayback = true;
    for (int i = 0; i < laneCount(); ++i)
    {
        const auto& lane = lanes[(size_t) i];
        if (lane.points.empty() || lane.hostActive)
            continue;
        auto& l = liveLanes[(size_t) i];
        // A touch or a recent host change wins over playback; after the host's last change the
        // lane waits 400 ms before its points drive it again.
        if (l.touched.load (std::memory_order_relaxed) != 0
            || t - l.hostChangeMs.load (std::memory_order_relaxed) < hostQuietMs)
            continue;
        const auto u = curveValue (lane.points, lane.stepped, a);
        const bool moved = std::abs (u - lane.param->getValue()) > 1.0e-5f;
        bool tell = moved;
        if (moved)
        {
            // valueChanged() compares incoming host values with this one to tell a real host move
            // from playback's own result.
            l.lastApplied.store (u, std::memory_order_relaxed);
            noteEcho (i, u, t);
            lane.param->setValue (u); // calls no listener
        }
        if (lane.plain != nullptr)
        {
            // Also when the timer's send left the tree's copy a step behind the parameter.
            const auto plain = lane.param->convertFrom0to1 (lane.param->getValue());
            if (lane.plain->load (std::memory_order_relaxed) != plain)
            {
                lane.plain->store (plain, std::memory_order_relaxed);
                tell = true;
            }
        }
        // The flag carries no value: sendPlayed() reads the parameter when it runs, so several
        // blocks between two ticks become one notification.
        if (tell)
            l.unsent.store (1, std::memory_order_release);
    }
    inPlayback = false;
    lock.endRead();
}

double AutoRec::currentBeat() const noexcept
{
    const auto b = beat.load (std::memory_order_relaxed);
    if (! playing.load (std::memory_order_acquire))
        return b;
    // The cap stops the estimate from running on when blocks cease to arrive. At 120 bpm, 10 ms
    // elapsed with a 0.02 s delay gives b - 0.02 beats.
    const auto elapsed = std::clamp (now() - blockMs.load (std::memory_order_relaxed), 0.0, 200.0);
    // What is heard now started outputDelay earlier than the block's start.
    const auto estimate = b + (elapsed - outputDelay.load (std::memory_order_relaxed) * 1000.0) / 60000.0
                                  * bpm.load (std::memory_order_relaxed);
    // Right after a start or jump the delay would put the estimate before the place playback
    // began, so that beat is the lower bound.
    return std::max (estimate, jumpBeat.load (std::memory_order_relaxed));
}

int AutoRec::laneExceeds (int parameterIndex, float threshold) const noexcept
{
    const int index = laneOfParameter (parameterIndex);
    if (index < 0)
        return 0;
    // The comparison is strict, so a peak equal to the threshold gives 0, and an empty lane's -1
    // stays below any threshold in 0..1.
    return live (index).peak.load (std::memory_order_acquire) > threshold ? 1 : 0;
}
