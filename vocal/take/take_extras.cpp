#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <limits>

namespace trobe
{
namespace
{
// Optional blanks and sign, then the leading digits; no digits read 0. Saturates instead of
// overflowing, since saved texts are outside input.
std::int64_t leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    while (p.isDigit())
    {
        const auto digit = (std::int64_t) (p.getAndAdvance() - '0');
        v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
    }
    return negative ? -v : v;
}
} // namespace

juce::String TakeTuner::writeChoirMidi (const std::vector<MidiNote>& notes)
{
    juce::String text;
    for (const auto& n : notes)
    {
        if (text.isNotEmpty())
            text << ";";
        text << juce::String (n.start) << ":" << juce::String (n.end) << ":" << juce::String (n.note);
    }
    return text;
}

std::vector<TakeTuner::MidiNote> TakeTuner::readChoirMidi (const juce::String& text)
{
    std::vector<MidiNote> notes;
    juce::StringArray items;
    items.addTokens (text, ";", "");
    for (const auto& item : items)
    {
        juce::StringArray fields;
        fields.addTokens (item, ":", "");
        if (fields.size() != 3)
            continue;
        MidiNote n;
        n.start = leadingInteger (fields[0]);
        n.end = leadingInteger (fields[1]);
        n.note = (int) std::clamp<std::int64_t> (leadingInteger (fields[2]), 0, 127);
        if (n.start < n.end)
            notes.push_back (n);
    }
    return notes;
}

void TakeTuner::storeExtras (juce::ValueTree& state) const
{
    storeState (state);
    state.setProperty ("auto_scan", autoListen.load (std::memory_order_acquire), nullptr);
    {
        const juce::ScopedLock sl (midiLock);
        state.setProperty ("choir_midi", writeChoirMidi (midiNotes), nullptr);
        state.setProperty ("choir_midi_loop",
                           juce::String (midiLoopOffset.load (std::memory_order_relaxed)) + ":"
                               + juce::String (midiLoopPeriod.load (std::memory_order_relaxed)),
                           nullptr);
    }
    {
        const juce::ScopedLock sl (historyLock);
        state.setProperty ("take_back", writeHistory (undoStack), nullptr);
        state.setProperty ("take_fwd", writeHistory (redoStack), nullptr);
    }
}

void TakeTuner::restoreExtras (const juce::ValueTree& state)
{
    if (state.hasProperty ("auto_scan") && ! offline.load (std::memory_order_acquire))
        autoListen.exchange ((bool) state.getProperty ("auto_scan"), std::memory_order_acq_rel);

    auto notes = readChoirMidi (state.getProperty ("choir_midi").toString());
    juce::StringArray loop;
    loop.addTokens (state.getProperty ("choir_midi_loop", "0:0").toString(), ":", "");
    std::int64_t offset = 0, period = 0;
    if (loop.size() == 2)
    {
        offset = leadingInteger (loop[0]);
        const auto length = leadingInteger (loop[1]);
        period = ! notes.empty() && length >= 1 ? length : 0;
    }
    {
        const juce::ScopedLock sl (midiLock);
        midiNotes = std::move (notes);
        noteCount.exchange ((int) std::min<size_t> (midiNotes.size(), (size_t) std::numeric_limits<int>::max()),
                            std::memory_order_acq_rel);
        midiLoopOffset.store (offset, std::memory_order_relaxed);
        midiLoopPeriod.store (period, std::memory_order_relaxed);
    }

    auto back = readHistory (state.getProperty ("take_back").toString());
    auto forward = readHistory (state.getProperty ("take_fwd").toString());
    if (back.size() > maxUndo)
        back.removeRange (0, back.size() - maxUndo);
    {
        const juce::ScopedLock sl (historyLock);
        undoStack = std::move (back);
        redoStack = std::move (forward);
    }

    restoreState (state);
}
} // namespace trobe
