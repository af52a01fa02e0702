// Recorded choir MIDI notes on their way from the audio thread to the worker's note list.
#include "vocal/take/take_tuner.h"

#include <algorithm>

namespace trobe
{
namespace
{
std::int64_t floorDiv (std::int64_t a, std::int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

bool TakeTuner::pushRecordedNote (const MidiNote& note) noexcept
{
    if (note.start >= note.end)
        return false;
    const int w = noteFifoWrite.load (std::memory_order_relaxed);
    const int next = (w + 1) % noteFifoSize;
    if (next == noteFifoRead.load (std::memory_order_acquire))
        return false; // full: the note is dropped
    noteFifo[(size_t) w] = note;
    noteFifoWrite.store (next, std::memory_order_release);
    return true;
}

void TakeTuner::drainRecordedMidi()
{
    const int r = noteFifoRead.load (std::memory_order_relaxed);
    const int w = noteFifoWrite.load (std::memory_order_acquire);
    int waiting = w - r;
    if (waiting < 0)
        waiting += noteFifoSize;
    if (waiting == 0)
        return;
    std::vector<MidiNote> fresh;
    fresh.reserve ((size_t) waiting);
    for (int i = 0; i < waiting; ++i)
        fresh.push_back (noteFifo[(size_t) ((r + i) % noteFifoSize)]);
    noteFifoRead.store ((r + waiting) % noteFifoSize, std::memory_order_release);

    auto heard = midiHeardEnd.load (std::memory_order_acquire);
    for (const auto& n : fresh)
        heard = std::max (heard, n.end);

    const juce::ScopedLock sl (midiLock);
    // A recorded pass turns a looping MIDI file into plain notes up to what was heard.
    const auto loopLength = midiLoopPeriod.load (std::memory_order_relaxed);
    if (loopLength > 0)
    {
        const auto loopStart = midiLoopOffset.load (std::memory_order_relaxed);
        const auto until = std::max (heard, loopStart + loopLength);
        std::vector<MidiNote> unrolled;
        const auto jLast = floorDiv (until - loopStart, loopLength) + 1;
        for (const auto& n : midiNotes)
            for (auto j = floorDiv (-loopStart, loopLength) - 1; j <= jLast; ++j)
            {
                MidiNote m;
                m.start = std::max<std::int64_t> (0, n.start + j * loopLength);
                m.end = n.end + j * loopLength;
                m.note = n.note;
                if (m.end > 0 && n.start + j * loopLength < until && m.start < m.end)
                    unrolled.push_back (m);
            }
        midiNotes = std::move (unrolled);
        midiLoopPeriod.store (0, std::memory_order_relaxed);
    }
    // A new pass overwrites what older passes and files held over the span it played.
    for (const auto& n : fresh)
    {
        midiNotes.erase (std::remove_if (midiNotes.begin(), midiNotes.end(),
                                         [&] (const MidiNote& old)
                                         { return old.pass != n.pass && old.start >= n.passStart && old.start < heard; }),
                         midiNotes.end());
        midiNotes.push_back (n);
    }
    std::stable_sort (midiNotes.begin(), midiNotes.end(),
                      [] (const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
    noteCount.store ((int) std::min<size_t> (midiNotes.size(), 0x7fffffff), std::memory_order_relaxed);
    midiChanged.store (true, std::memory_order_release);
}
} // namespace trobe
