// What the host plays beside the voice: choir MIDI notes, the beat level and the chord reading,
// recorded per block on the audio thread, and their shapes for the renders (take worker).
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace trobe
{
namespace
{
// Loop repeats looked at by one query: a loop is whole bars, so this spans days of host time;
// a damaged loop length from a saved state cannot make a query run away.
constexpr std::int64_t maxRepeats = 65536;
// Choir MIDI notes kept at most.
constexpr size_t maxMidiNotes = 65536;

std::int64_t floorDiv (std::int64_t a, std::int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t cellLength (double sampleRate) noexcept
{
    return std::max<std::int64_t> (1, (std::int64_t) (sampleRate / 50.0));
}

// Calls f (shift) for every loop repeat j whose span may meet [a, b), in increasing j; without a
// loop once with shift 0.
template <typename F>
void forEachRepeat (std::int64_t loopStart, std::int64_t loopLength, std::int64_t a, std::int64_t b, F&& f)
{
    if (loopLength <= 0)
    {
        f (std::int64_t{0});
        return;
    }
    const auto first = floorDiv (a - loopStart, loopLength) - 1;
    const auto last = std::min (floorDiv (b - loopStart, loopLength) + 1, first + maxRepeats - 1);
    for (auto j = first; j <= last; ++j)
        f (j * loopLength);
}
} // namespace

std::unique_ptr<std::atomic<float>[]> TakeTuner::makeLevelTimeline()
{
    std::unique_ptr<std::atomic<float>[]> cells (new std::atomic<float>[(size_t)timelineCells]);
    for (int i = 0; i < timelineCells; ++i)
        cells[(size_t)i].store (-1000.0f, std::memory_order_relaxed);
    return cells;
}

std::unique_ptr<std::atomic<int>[]> TakeTuner::makeHarmonyTimeline()
{
    std::unique_ptr<std::atomic<int>[]> cells (new std::atomic<int>[(size_t)timelineCells]);
    for (int i = 0; i < timelineCells; ++i)
        cells[(size_t)i].store (-2, std::memory_order_relaxed);
    return cells;
}

// ---- Audio thread ----

void TakeTuner::recordMidi (const juce::MidiBuffer& midi, int n, bool isPlaying, std::int64_t position) noexcept
{
    auto& m = midiRec;
    if (!m.soundingReady)
    {
        m.soundingStart.fill (-1);
        m.soundingReady = true;
    }
    const auto halfSecond = (std::int64_t)std::floor (0.5 * sampleRate());
    const bool continuous = position >= m.expected - 64 && position <= m.expected + halfSecond;
    if (isPlaying && m.wasPlaying && !continuous)
    {
        flushSoundingNotes (m.expected);
        ++m.pass;
        m.passStart = position;
    }
    else if (isPlaying && !m.wasPlaying)
    {
        ++m.pass;
        m.passStart = position;
    }
    else if (!isPlaying)
    {
        if (m.wasPlaying) flushSoundingNotes (m.expected);
        m.wasPlaying = false;
        return;
    }
    m.wasPlaying = true;

    const auto endNote = [&] (int note, std::int64_t at) noexcept
    {
        auto& start = m.soundingStart[(size_t)note];
        if (start >= 0) pushRecordedNote ({start, at, note, m.pass, m.passStart});
        start = -1;
    };
    for (const auto meta : midi)
    {
        if (meta.numBytes < 1 || meta.data == nullptr) continue;
        const auto at = position + std::clamp (meta.samplePosition, 0, std::max (0, n - 1));
        const int status = meta.data[0] & 0xF0;
        const int data1 = meta.numBytes > 1 ? meta.data[1] & 0x7F : 0;
        const int data2 = meta.numBytes > 2 ? meta.data[2] & 0x7F : 0;
        if (status == 0x90 && data2 > 0)
        {
            endNote (data1, at);
            m.soundingStart[(size_t)data1] = at;
            lastMidiMs.store (platform::tickMs(), std::memory_order_relaxed);
        }
        else if (status == 0x80 || status == 0x90)
            endNote (data1, at);
        else if (status == 0xB0 && (data1 == 123 || data1 == 120))
            for (int k = 0; k < 128; ++k)
                endNote (k, at);
    }
    m.expected = position + n;
    midiHeardEnd.store (position + n, std::memory_order_release);
}

void TakeTuner::flushSoundingNotes (std::int64_t p) noexcept
{
    for (int k = 0; k < 128; ++k)
    {
        auto& start = midiRec.soundingStart[(size_t)k];
        if (start >= 0 && start < p) pushRecordedNote ({start, p, k, midiRec.pass, midiRec.passStart});
        start = -1;
    }
}

void TakeTuner::pushRecordedNote (const MidiNote& note) noexcept
{
    if (note.start >= note.end) return;
    noteFifo.push (note); // full: the note is dropped
}

int TakeTuner::midiNotesAt (std::int64_t position, int* notes, int capacity) noexcept
{
    auto& m = midiRec;
    if (midiLock.tryEnter())
    {
        m.cacheCount = collectMidiNotes (position, position + 1, m.cache.data());
        std::sort (m.cache.begin(), m.cache.begin() + m.cacheCount, std::greater<>());
        midiLock.exit();
    }
    // The count never exceeds 16, nor the caller's room.
    const int count = std::min ({m.cacheCount, 16, std::max (capacity, 0)});
    if (notes != nullptr) std::copy (m.cache.begin(), m.cache.begin() + count, notes);
    return notes != nullptr ? count : 0;
}

void TakeTuner::recordTrackLevel (std::int64_t position, const float* samples, int n, double fs) noexcept
{
    if (samples == nullptr) return;
    const auto c = cellLength (fs);
    for (int j = 0; j < n; ++j)
    {
        const auto cell = floorDiv (position + j, c);
        if (cell != levelCell)
        {
            // A cell is written when the next one starts, and only when more than half was heard.
            if (levelCell >= 0 && levelCell < timelineCells && levelCount > c / 2)
                trackLevel[(size_t)levelCell].store ((float)(10.0 * std::log10 (levelSum / levelCount + 1e-10)),
                                                     std::memory_order_relaxed);
            levelCell = cell;
            levelSum = 0.0;
            levelCount = 0;
        }
        levelSum += (double)samples[j] * samples[j];
        ++levelCount;
    }
}

void TakeTuner::recordTrackHarmony (std::int64_t position, int n, double fs, int code) noexcept
{
    if (n <= 0) return;
    const auto c = cellLength (fs);
    const auto last = std::min<std::int64_t> (floorDiv (position + n - 1, c), timelineCells - 1);
    for (auto cell = std::max<std::int64_t> (0, floorDiv (position, c)); cell <= last; ++cell)
        trackHarmony[(size_t)cell].store (code, std::memory_order_relaxed);
}

float TakeTuner::beatLevelAt (std::int64_t cell) const noexcept
{
    if (cell < 0 || cell >= timelineCells) return -1000.0f;
    return trackLevel[(size_t)cell].load (std::memory_order_relaxed);
}

int TakeTuner::collectMidiNotes (std::int64_t from, std::int64_t to, int* out) const noexcept
{
    int count = 0;
    forEachRepeat (midiLoopOffset.load (std::memory_order_relaxed), midiLoopPeriod.load (std::memory_order_relaxed),
                   from, to,
                   [&] (std::int64_t shift)
                   {
                       for (const auto& note : midiNotes)
                       {
                           if (count >= 16) return;
                           if (note.start + shift < to && from < note.end + shift &&
                               std::find (out, out + count, note.note) == out + count)
                               out[count++] = note.note;
                       }
                   });
    return count;
}

// ---- Take worker ----

void TakeTuner::drainRecordedMidi()
{
    std::vector<MidiNote> fresh;
    fresh.reserve ((size_t)noteFifo.size());
    noteFifo.drain ([&] (const MidiNote& note) { fresh.push_back (note); });
    if (!fresh.empty())
    {
        auto heard = midiHeardEnd.load (std::memory_order_acquire);
        for (const auto& note : fresh)
            heard = std::max (heard, note.end);

        const juce::ScopedLock sl (midiLock);
        // A recorded pass turns a looping MIDI file into plain notes.
        if (const auto loop = midiLoopPeriod.load (std::memory_order_relaxed); loop > 0)
        {
            std::vector<MidiNote> unrolled;
            midiNotesBefore (std::max (heard, midiLoopOffset.load (std::memory_order_relaxed) + loop),
                             [&] (std::int64_t s, std::int64_t t, int note)
                             {
                                 if (unrolled.size() < maxMidiNotes) unrolled.push_back ({s, t, note, -1, 0});
                             });
            midiNotes = std::move (unrolled);
            midiLoopPeriod.store (0, std::memory_order_relaxed);
        }
        // A new pass overwrites what older passes and files held in the span it played over.
        for (const auto& note : fresh)
        {
            midiNotes.erase (std::remove_if (midiNotes.begin(), midiNotes.end(),
                                             [&] (const MidiNote& o) {
                                                 return o.pass != note.pass && o.start >= note.passStart &&
                                                        o.start < heard;
                                             }),
                             midiNotes.end());
            if (midiNotes.size() < maxMidiNotes) midiNotes.push_back (note);
        }
        std::stable_sort (midiNotes.begin(), midiNotes.end(),
                          [] (const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
        noteCount.store ((int)midiNotes.size(), std::memory_order_release);
        midiChanged.store (true, std::memory_order_release);
    }

    const auto now = platform::tickMs();
    if (midiChanged.load (std::memory_order_acquire) &&
        (!playing.load (std::memory_order_acquire) || now - lastMidiRenderMs > 2000u))
    {
        midiChanged.store (false, std::memory_order_release);
        lastMidiRenderMs = now;
        requestRender();
    }
}

void TakeTuner::midiNotesBefore (std::int64_t position,
                                 const std::function<void (std::int64_t, std::int64_t, int)>& sink) const
{
    const auto loopStart = midiLoopOffset.load (std::memory_order_relaxed);
    size_t visited = 0;
    forEachRepeat (loopStart, midiLoopPeriod.load (std::memory_order_relaxed), 0, position,
                   [&] (std::int64_t shift)
                   {
                       for (const auto& note : midiNotes)
                       {
                           if (++visited > maxMidiNotes * 4) return; // a dense loop: the unrolled list is full long before
                           const auto s = note.start + shift, t = note.end + shift;
                           if (t <= 0 || s >= position) continue;
                           if (const auto clipped = std::max<std::int64_t> (s, 0); clipped < t)
                               sink (clipped, t, note.note);
                       }
                   });
}

void TakeTuner::collectChoirNotes (std::int64_t from, std::int64_t to, ChoirNoteSink& sink) const
{
    size_t visited = 0;
    forEachRepeat (midiLoopOffset.load (std::memory_order_relaxed), midiLoopPeriod.load (std::memory_order_relaxed),
                   from, to,
                   [&] (std::int64_t shift)
                   {
                       // Once the sink is full, later repeats add nothing: the render never walks
                       // every note of every repeat (the MIDI lock is held meanwhile).
                       for (const auto& note : midiNotes)
                       {
                           if (sink.notes.size() >= maxMidiNotes || ++visited > maxMidiNotes * 16) return;
                           if (from < note.end + shift && note.start + shift < to)
                               sink.add (note.start + shift, note.end + shift, note.note);
                       }
                   });
}

void TakeTuner::ChoirNoteSink::add (std::int64_t start, std::int64_t end, int note)
{
    const double t = (double)(end - takeStart) * framesPerSample;
    if (t <= 0.0) return;
    const double s = (double)(start - takeStart) * framesPerSample;
    if (s >= frameCount) return;
    notes.push_back ({s, t, note});
    for (const auto v : {(std::uint64_t)start, (std::uint64_t)end, (std::uint64_t) (std::int64_t)note})
        key = (key ^ v) * 0x100000001b3ull;
}

TakeTuner::HostLevel TakeTuner::hostLevel (std::int64_t takeStart, std::int64_t sampleCount, double fs) const
{
    HostLevel h;
    auto d = (std::int64_t) (fs / 50.0);
    if (d < 2) d = 1;
    h.cellsPerSecond = fs / (double)d;
    const auto count = std::clamp<std::int64_t> (sampleCount / d, 0, timelineCells);
    h.levels.assign ((size_t)count, -1000.0f);
    int covered = 0;
    const auto first = floorDiv (takeStart, d);
    for (std::int64_t i = 0; i < count; ++i)
    {
        const auto cell = first + i;
        if (cell < 0 || cell >= timelineCells) continue;
        // A beat that carried NaN leaves a cell without a usable level.
        const float db = trackLevel[(size_t)cell].load (std::memory_order_relaxed);
        h.levels[(size_t)i] = std::isfinite (db) ? db : -1000.0f;
        covered += h.levels[(size_t)i] > -900.0f ? 1 : 0;
    }
    h.coverage = count > 0 ? (float)covered / (float)count : 0.0f;
    return h;
}

std::vector<int> TakeTuner::chordTrack (std::int64_t takeStart, int frameCount, double fs, float* coverage) const
{
    frameCount = std::max (frameCount, 0);
    std::vector<int> codes ((size_t)frameCount, -1);
    const auto c = cellLength (fs);
    int heard = 0;
    for (int i = 0; i < frameCount; ++i)
    {
        const auto cell = floorDiv (takeStart + std::llround ((double)i * 0.01 * fs), c);
        if (cell < 0 || cell >= timelineCells) continue;
        const int v = trackHarmony[(size_t)cell].load (std::memory_order_relaxed);
        codes[(size_t)i] = v >= 0 ? v : -1;
        heard += v != -2 ? 1 : 0;
    }
    if (coverage != nullptr) *coverage = frameCount > 0 ? (float)heard / (float)frameCount : 0.0f;
    return codes;
}
} // namespace trobe
