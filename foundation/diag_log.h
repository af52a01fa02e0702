#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "foundation/diag_ring.h"

namespace kavro::diag
{
// Field-diagnostics event log for support cases. On only when the marker file
// <data>/kavro_diag.on exists when the log is created; then every instance records short
// events from its audio thread into a lock-free ring, and the writer thread "Kavro diag"
// appends them as text lines to <data>/kavro_diag.log every 200 ms. Both plug-ins of a
// process write the same file. The log file is created owner-only and never through a link.
class Log : private juce::Thread
{
public:
    // The process-wide log, created on first use (the processor base's constructor).
    static Log& instance();

    static juce::File markerFile();
    static juce::File logFile();

    // On when `marker` exists and is not a folder; then writes the header and, with
    // `startWriter`, starts the writer thread. Tests build their own with startWriter false.
    Log (const juce::File& marker, const juce::File& log, bool startWriter = true);
    ~Log() override; // stops the writer (up to 1000 ms) and writes what is still waiting

    bool isEnabled() const noexcept { return enabled; }
    bool isWriterRunning() const { return isThreadRunning(); }

    // Any thread, audio thread included: never blocks, allocates or touches files. Drops the
    // event when the ring is full. Name is cut to 47 bytes (at a character boundary), tag to 15.
    void record (std::uint64_t id, const char* name, const char* tag, float value1, float value2) noexcept;

    // Events dropped because the ring was full.
    std::uint64_t droppedCount() const noexcept { return dropped.load (std::memory_order_relaxed); }

    // Writer side: formats every waiting entry and appends it to the log file; returns the
    // number of entries taken (their text is lost when the file cannot be opened).
    int writePending();

    // One line: "HH:MM:SS  t=12.345s  <name> #<id & 0xffff in hex>  <tag>  1.00  0.00" and CRLF.
    static void formatEntry (const Entry& e, const char* clock, std::string& out);

    // Appends `text` to `file`: created 0600, refused when it is a link or not a regular file.
    static bool appendToFile (const juce::File& file, const std::string& text);

private:
    void run() override;

    const juce::File file;
    const bool enabled;
    EventRing ring;
    std::atomic<std::uint64_t> dropped{0};
    std::string text; // writer thread only
};

// Records the MIDI tags of one block: NOTE_ON / NOTE_OFF counts, MIDI_CC per controller,
// MIDI_120 / MIDI_121 / MIDI_123. Audio thread; nothing when the log is off.
void logMidi (Log& log, const char* name, std::uint64_t id, const juce::MidiBuffer& midi) noexcept;
void logMidi (const char* name, std::uint64_t id, const juce::MidiBuffer& midi) noexcept;
} // namespace kavro::diag
