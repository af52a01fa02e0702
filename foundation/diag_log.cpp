/*
 * Carries diagnostic events from audio threads to a text file without making those threads wait.
 * record() copies an event into a ring cell; the writer thread, and at the end the destructor,
 * drain the ring through writePending(), which formats one batch into a reused string and hands it
 * to appendToFile(). The marker file is looked for once, at construction: without it no thread
 * starts and record() returns at once. logMidi() turns a block's MIDI into such events.
 */
#include "foundation/diag_log.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/data_folder.h"

namespace kavro::diag
{
namespace
{
// Copies at most `max` bytes of UTF-8 and a zero, never splitting a character.
template <size_t N> void copyCut (char (&dst)[N], const char* src) noexcept
{
    constexpr size_t max = N - 1;
    // Looks one byte past the limit, which is enough to tell a text that just fits from one that
    // is too long. A null source becomes an empty string.
    size_t n = src != nullptr ? ::strnlen (src, max + 1) : 0;
    if (n > max)
    {
        n = max;
        // With max 15 and a two-byte character at bytes 14 and 15, src[15] is a continuation byte,
        // so n drops to 14 and the character's first byte is left out too.
        while (n > 0 && ((unsigned char)src[n] & 0xc0) == 0x80)
            --n; // src[n] continues a character that would be cut: drop the whole character
    }
    if (n > 0) std::memcpy (dst, src, n);
    dst[n] = 0;
}

void appendFixed (std::string& out, double v, int decimals)
{
    // A double has up to 309 digits before the point, so 512 leaves ample room for the few
    // decimals asked for here. If to_chars fails, nothing is appended.
    char buf[512];
    const auto r = std::to_chars (buf, buf + sizeof (buf), v, std::chars_format::fixed, decimals);
    out.append (buf, r.ec == std::errc() ? r.ptr : buf);
}

std::string clockNow()
{
    const std::time_t now = std::time (nullptr);
    std::tm local{};
    localtime_r (&now, &local);
    char buf[16]{};
    std::strftime (buf, sizeof (buf), "%H:%M:%S", &local);
    return buf;
}
} // namespace

Log& Log::instance()
{
    static Log log (markerFile(), logFile());
    return log;
}

juce::File Log::markerFile()
{
    return trobe::platform::dataFolder().getChildFile ("kavro_diag.on");
}
juce::File Log::logFile()
{
    return trobe::platform::dataFolder().getChildFile ("kavro_diag.log");
}

Log::Log (const juce::File& marker, const juce::File& log, bool startWriter)
    : juce::Thread ("Kavro diag"), file (log), enabled (marker.existsAsFile())
{
    if (!enabled) return;
    text.reserve (1 << 16);
    const auto header = "\r\n==== " + juce::Time::getCurrentTime().toString (true, true, true, true) +
                        " : mouchard Kavro allum\xc3\xa9\r\n";
    // Written before the writer thread starts, so the header comes ahead of this session's events.
    appendToFile (file, header.toStdString());
    if (startWriter) startThread (juce::Thread::Priority::low);
}

Log::~Log()
{
    // The writer wakes on the signal and never blocks on the file (opened non-blocking, regular
    // files only): it is waited for, never killed.
    signalThreadShouldExit();
    notify();
    stopThread (-1);
    // The ring allows one consumer and `text` has no lock, so this last drain must come after the
    // writer thread has ended.
    if (enabled) writePending();
}

void Log::record (std::uint64_t id, const char* name, const char* tag, float value1, float value2) noexcept
{
    if (!enabled) return;
    const bool ok = ring.push (
        [&] (Entry& e) noexcept
        {
            e.time = trobe::platform::hiResSeconds(); // read only once a cell is ours: a full ring costs no clock
            e.id = id;
            e.value1 = value1;
            e.value2 = value2;
            copyCut (e.tag, tag);
            copyCut (e.name, name);
        });
    if (!ok) dropped.fetch_add (1, std::memory_order_relaxed);
}

void Log::run()
{
    while (!threadShouldExit())
    {
        wait (200); // stopThread's notify wakes it at once
        if (!threadShouldExit()) writePending();
    }
}

int Log::writePending()
{
    text.clear();
    // One wall-clock time serves the whole batch and tells when it was written; the entry's own
    // `t=` tells when the event happened.
    const auto clock = clockNow();
    const int n = ring.drain ([&] (const Entry& e) { formatEntry (e, clock.c_str(), text); });
    if (n > 0) appendToFile (file, text);
    return n;
}

void Log::formatEntry (const Entry& e, const char* clock, std::string& out)
{
    out += clock;
    out += "  t=";
    appendFixed (out, e.time, 3);
    out += "s  ";
    out.append (e.name, ::strnlen (e.name, sizeof (e.name) - 1));
    out += " #";
    char hex[8];
    // Sixteen bits make at most four hex digits, so the conversion fits. There are no leading
    // zeros: id 0x1000a prints as "a".
    const auto r = std::to_chars (hex, hex + sizeof (hex), (unsigned)(e.id & 0xffffu), 16);
    out.append (hex, r.ptr);
    out += "  ";
    out.append (e.tag, ::strnlen (e.tag, sizeof (e.tag) - 1));
    out += "  ";
    appendFixed (out, e.value1, 2);
    out += "  ";
    appendFixed (out, e.value2, 2);
    out += "\r\n";
}

bool Log::appendToFile (const juce::File& target, const std::string& data)
{
    if (target.getFullPathName().isEmpty()) return false;
    // O_NOFOLLOW: a link planted at the log's name is refused rather than written through.
    // O_NONBLOCK: a FIFO at that name fails at once instead of hanging the writer.
    const int fd = ::open (target.getFullPathName().toRawUTF8(),
                           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    struct stat st
    {
    };
    // Checks the opened descriptor, not the path, so the file tested is the one written to.
    bool ok = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode);
    size_t done = 0;
    // write() may take only part of the data, so each turn goes on from `done`. After an error,
    // what was already written stays in the file.
    while (ok && done < data.size())
    {
        const auto w = ::write (fd, data.data() + done, data.size() - done);
        if (w > 0)
            done += (size_t)w;
        else if (w < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    ::close (fd);
    return ok;
}

void logMidi (Log& log, const char* name, std::uint64_t id, const juce::MidiBuffer& midi) noexcept
{
    if (!log.isEnabled()) return;
    int ons = 0, offs = 0;
    for (const auto meta : midi)
    {
        if (meta.numBytes < 1 || meta.data == nullptr) continue;
        const int s = meta.data[0];
        const int d1 = meta.numBytes > 1 ? meta.data[1] : 0;
        const int d2 = meta.numBytes > 2 ? meta.data[2] : 0;
        // MIDI lets a note-on with velocity 0 stand for a note-off: 0x90 60 0 fails this test and
        // is counted in offs below.
        if (s >= 0x90 && s <= 0x9f && d2 > 0)
            ++ons;
        else if ((s >= 0x80 && s <= 0x8f) || (s >= 0x90 && s <= 0x9f))
            ++offs;
        else if (s >= 0xb0 && s <= 0xbf)
        {
            // MIDI's channel mode messages 120 (all sound off), 121 (reset all controllers) and
            // 123 (all notes off) get tags of their own.
            if (d1 == 123)
                log.record (id, name, "MIDI_123", 0.0f, 0.0f);
            else if (d1 == 120)
                log.record (id, name, "MIDI_120", 0.0f, 0.0f);
            else if (d1 == 121)
                log.record (id, name, "MIDI_121", 0.0f, 0.0f);
            else
                log.record (id, name, "MIDI_CC", (float)d1, (float)d2);
        }
    }
    // Notes take at most two ring cells per block however many there are, and are logged after the
    // controllers, whatever their order in the block.
    if (ons > 0) log.record (id, name, "NOTE_ON", (float)ons, 0.0f);
    if (offs > 0) log.record (id, name, "NOTE_OFF", (float)offs, 0.0f);
}

void logMidi (const char* name, std::uint64_t id, const juce::MidiBuffer& midi) noexcept
{
    logMidi (Log::instance(), name, id, midi);
}
} // namespace kavro::diag
