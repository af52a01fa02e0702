/*
 * Reads a MIDI file into notes placed in samples, sizes a loop around them and lists the loop's
 * repeats for a range. readChoirMidi converts ticks with one fixed factor from the caller's tempo,
 * so tempo changes in the file have no effect. It gathers the notes of all tracks, sorts them by
 * start and rounds the length to whole bars with loopLengthFor. repeatsIn works on the resulting
 * notes, and message words the outcome.
 */
#include "vocal/take/import/choir_midi_file.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/texts.h"
#include "platform/regular_file.h"

namespace trobe::midiimport
{
namespace
{
// Nearest integer, halves away from zero.
std::int64_t roundAway (double x)
{
    // Adding a half and flooring would take -2.5 to -2; the ceil branch gives -3, mirroring 2.5 to
    // 3.
    return (std::int64_t) (x < 0.0 ? std::ceil (x - 0.5) : std::floor (x + 0.5));
}

// Notes further than this from the drop point are damage, not music (a day at 192 kHz); the
// bound also keeps every sum of positions far from int64 overflow.
constexpr double maxOffsetSamples = 192000.0 * 86400.0;

// Pairs note-ons with note-offs in one time-sorted track, as JUCE's pairing does (a note-on
// meeting another note-on of its key and channel ends there), in linear time: JUCE's own pass
// rescans the rest of the track per note-on, which a hostile file turns into a hang.
void collectNotes (const juce::MidiMessageSequence& track, std::int64_t start, double h, std::vector<Note>& out)
{
    // One slot per channel and key holds the tick of the sounding note-on; -1 means none. A note
    // still held when the track ends is never added.
    std::array<double, 16 * 128> onTick;
    onTick.fill (-1.0);
    const auto add = [&] (int key, double offTick)
    {
        const double on = onTick[(size_t)key];
        onTick[(size_t)key] = -1.0;
        const double a = h * on, b = h * offTick;
        // Written as a negated condition so that NaN is rejected too.
        if (!(a >= 0.0 && b <= maxOffsetSamples)) return;
        const auto s = start + roundAway (a), e = start + roundAway (b);
        if (s < e) out.push_back ({s, e, key % 128});
    };
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        const double tick = m.getTimeStamp();
        if (!m.isNoteOnOrOff()) continue;
        const int key = (m.getChannel() - 1) * 128 + m.getNoteNumber();
        if (key < 0 || key >= 16 * 128) continue;
        if (m.isNoteOn())
        {
            // The old note is closed before the new tick is stored, because `add` reads the slot
            // and then resets it.
            if (onTick[(size_t)key] >= 0.0) add (key, tick);
            onTick[(size_t)key] = tick;
        }
        else if (onTick[(size_t)key] >= 0.0)
            add (key, tick);
    }
}
} // namespace

std::int64_t loopLengthFor (std::int64_t start, std::int64_t lastEnd, double bar)
{
    if (!(bar > 0.0)) return 0;
    bar = std::min (bar, maxOffsetSamples);
    const auto last = std::max (lastEnd, start);
    // An overhang of up to 4% of a bar adds no bar. With a bar of 96000, a length of 97000 gives 1
    // bar and 100000 gives 2. The result is at least one bar.
    const double bars = std::max (1.0, std::ceil (((double)(last - start) - 0.04 * bar) / bar));
    return roundAway (bars * bar);
}

Result readChoirMidi (const juce::File& file, std::int64_t start, double bpm, double sampleRate, double barLength)
{
    Result r;
    const auto in = platform::openRegularFile (file);
    if (in == nullptr || in->getTotalLength() <= 0 || in->getTotalLength() > maxFileBytes) return r;
    juce::MidiFile midi;
    if (!midi.readFrom (*in, false)) return r;

    const int format = midi.getTimeFormat();
    // JUCE reports SMPTE timing as a negative format; a positive one is ticks per quarter note,
    // which the division below needs to be non-zero.
    if (format <= 0)
    {
        r.outcome = Outcome::smpte;
        return r;
    }
    if (!std::isfinite (bpm)) bpm = 120.0;
    const double fs = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    // At 120 bpm, 480 ticks and 48 kHz, a tick is 50 samples.
    const double h = 60.0 / std::max (bpm, 20.0) / format * fs; // samples per tick
    for (int t = 0; t < midi.getNumTracks(); ++t)
        if (const auto* track = midi.getTrack (t)) collectNotes (*track, start, h, r.notes);
    if (r.notes.empty())
    {
        r.outcome = Outcome::noNotes;
        return r;
    }
    if (r.notes.size() > maxNotes)
    {
        r.outcome = Outcome::tooManyNotes;
        r.notes = {};
        return r;
    }
    // Stable, so notes starting together keep their track order.
    std::stable_sort (r.notes.begin(), r.notes.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });

    // Without a usable bar length, four quarter notes are assumed: 4 * 480 * 50 = 96000 samples.
    const double bar = barLength > 0.0 && std::isfinite (barLength) ? barLength : 4.0 * format * h;
    std::int64_t last = start;
    for (const auto& n : r.notes)
        last = std::max (last, n.end);
    r.loopStart = start;
    r.loopLength = loopLengthFor (start, last, bar);
    r.outcome = Outcome::ok;
    return r;
}

std::int64_t dropStart (std::int64_t position, double barLength)
{
    // Without a usable bar there is no grid, so the position is kept. Otherwise 150000 with a bar
    // of 96000 snaps to 192000.
    if (!(barLength > 0.0) || !std::isfinite (barLength)) return position;
    return roundAway ((double)roundAway ((double)position / barLength) * barLength);
}

std::vector<Note> repeatsIn (const std::vector<Note>& notes, std::int64_t loopLength, std::int64_t from,
                             std::int64_t to)
{
    std::vector<Note> out;
    for (const auto& n : notes)
    {
        // No loop means the note plays once; this also keeps zero out of the division below.
        if (loopLength <= 0)
        {
            if (n.end > from && n.start < to) out.push_back (n);
            continue;
        }
        // Copies r = 0, 1, ... of the note; only those that can overlap [from, to) are visited.
        const auto firstR = std::max<std::int64_t> (0, (from - n.end) / loopLength);
        // The first copy may end just before the range, hence the end test inside. A note at 0 to
        // 100 looped every 1000, asked for 2500 to 3100, starts at copy 2, skips it and keeps copy
        // 3.
        for (auto r = firstR; n.start + r * loopLength < to; ++r)
        {
            const Note copy{n.start + r * loopLength, n.end + r * loopLength, n.note};
            if (copy.end > from) out.push_back (copy);
        }
    }
    std::stable_sort (out.begin(), out.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
    return out;
}

juce::String message (const Result& result, bool french)
{
    switch (result.outcome)
    {
    case Outcome::ok:
        return juce::String ((int)result.notes.size()) + " notes";
    case Outcome::smpte:
        return Txt{"SMPTE-timed MIDI: not supported", "MIDI en temps SMPTE : non pris en charge"}.text (french);
    case Outcome::noNotes:
        return Txt{"no note in this MIDI file", "aucune note dans ce MIDI"}.text (french);
    case Outcome::tooManyNotes:
        return Txt{"MIDI file refused: more than 65,536 notes", "MIDI refusé : plus de 65 536 notes"}.text (french);
    case Outcome::unreadable:
        break;
    }
    return Txt{"MIDI file unreadable", "MIDI illisible"}.text (french);
}
} // namespace trobe::midiimport
