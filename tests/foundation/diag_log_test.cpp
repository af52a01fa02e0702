/*
 * Exercises the diagnostic log from recording to the text on disk. Most tests build a Log without
 * its writer thread, record entries, call writePending() to move them from the ring to the file,
 * then close the log and read the file back through eventLines(). The others cover line formatting
 * alone, a missing marker, paths that must be refused, and the real writer thread. Closing the log
 * before reading matters, because destruction also writes what is still pending.
 */
#include "foundation/diag_log.h"

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "temp_data_dir.h"

namespace kavro::diag
{
namespace
{
// A log in a fresh folder, marker present, writer thread not started: the test drains it.
class DiagLogTest : public trobe::test::TempDataDir
{
protected:
    // The base SetUp has to run first, since the paths below are built from its data folder.
    void SetUp() override
    {
        TempDataDir::SetUp();
        ASSERT_TRUE (data.createDirectory().wasOk());
        marker = data.getChildFile ("kavro_diag.on");
        logPath = data.getChildFile ("kavro_diag.log");
        ASSERT_TRUE (marker.replaceWithText (""));
    }

    // Lines after the header, without their clock field.
    juce::StringArray eventLines() const
    {
        juce::StringArray lines;
        lines.addTokens (logPath.loadFileAsString(), "\n", "");
        juce::StringArray events;
        for (auto l : lines)
        {
            // Splitting on the line feed leaves the carriage return in place, so a line ended by a
            // bare line feed fails here.
            EXPECT_TRUE (l.isEmpty() || l.endsWithChar ('\r')) << l;
            l = l.trimCharactersAtEnd ("\r");
            if (l.isEmpty() || l.startsWith ("====")) continue;
            // The time of day differs on each run, so only its shape is checked: eight characters,
            // digits around two colons. What is kept starts at the two spaces before "t=".
            EXPECT_TRUE (l.substring (0, 8).matchesWildcard ("??:??:??", false) &&
                         l.substring (0, 8).removeCharacters (":").containsOnly ("0123456789"))
                << l;
            events.add (l.substring (8));
        }
        return events;
    }

    juce::File marker, logPath;
};

Entry makeEntry (double time, std::uint64_t id, const char* name, const char* tag, float v1, float v2)
{
    Entry e;
    e.time = time;
    e.id = id;
    e.value1 = v1;
    e.value2 = v2;
    // Both copies stop one byte short of the array, so the last byte keeps the value Entry was
    // built with; it must be zero for a full-length string to be terminated.
    std::strncpy (e.tag, tag, sizeof (e.tag) - 1);
    std::strncpy (e.name, name, sizeof (e.name) - 1);
    return e;
}

TEST (DiagFormat, LineFields)
{
    struct Case
    {
        const char* name;
        Entry entry;
        const char* expected;
    };
    // The number after # is the low 16 bits of the id in hex without padding: 0x7a2c00003f1b gives
    // 3f1b, 0x12345600ab gives ab, and 0x30000 gives 0. Times round to three decimals (12.3456 to
    // 12.346) and values to two (-23.456 to -23.46).
    const Case cases[] = {
        {"bypass", makeEntry (81234.567, 0x7a2c00003f1bULL, "Lead / Tavine", "BYPASS", 1.0f, 0.0f),
         "23:05:41  t=81234.567s  Lead / Tavine #3f1b  BYPASS  1.00  0.00\r\n"},
        {"no leading zeros", makeEntry (1.0, 0x12345600abULL, "Tavine", "LECTURE", 0.0f, 0.0f),
         "23:05:41  t=1.000s  Tavine #ab  LECTURE  0.00  0.00\r\n"},
        {"low bits zero", makeEntry (0.0004, 0x30000ULL, "Kavro Key", "STOP", 0.0f, 0.0f),
         "23:05:41  t=0.000s  Kavro Key #0  STOP  0.00  0.00\r\n"},
        {"controller", makeEntry (12.3456, 0xffffULL, "Vox / Tavine", "MIDI_CC", 7.0f, 100.0f),
         "23:05:41  t=12.346s  Vox / Tavine #ffff  MIDI_CC  7.00  100.00\r\n"},
        {"sound with negative dB", makeEntry (5.5, 1, "x", "SON", -23.456f, 12.5f),
         "23:05:41  t=5.500s  x #1  SON  -23.46  12.50\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The prefix must survive, which shows that formatEntry appends to the string instead of
        // replacing it.
        std::string out = "prefix|";
        Log::formatEntry (c.entry, "23:05:41", out);
        EXPECT_EQ (out, std::string ("prefix|") + c.expected);
    }
}

TEST_F (DiagLogTest, MarkerAndLogLiveInTheUserDataFolder)
{
    EXPECT_EQ (Log::markerFile(), data.getChildFile ("kavro_diag.on"));
    EXPECT_EQ (Log::logFile(), data.getChildFile ("kavro_diag.log"));
}

TEST_F (DiagLogTest, HeaderThenEventsWithMidiTags)
{
    {
        Log log (marker, logPath, false);
        ASSERT_TRUE (log.isEnabled());
        EXPECT_FALSE (log.isWriterRunning());

        juce::MidiBuffer midi;
        int t = 0;
        for (int n : {60, 64, 67})
            midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8)100), t++);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), t++);
        midi.addEvent (juce::MidiMessage::noteOn (2, 72, (juce::uint8)0), t++); // counts as a note-off
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), t++);
        midi.addEvent (juce::MidiMessage::noteOff (16, 64), t++);
        midi.addEvent (juce::MidiMessage::allSoundOff (1), t++); // 120
        midi.addEvent (juce::MidiMessage::controllerEvent (3, 121, 0), t++);
        midi.addEvent (juce::MidiMessage::allNotesOff (1), t++);      // 123
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), t++); // not recorded
        midi.addEvent (juce::MidiMessage::createSysExMessage ("\x01\x02", 2), t++);
        // Notes are summed up per buffer while controllers get an entry each. Three note-ons
        // become one NOTE_ON with 3, and the zero-velocity note-on plus two note-offs become one
        // NOTE_OFF with 3. With four controller entries and BYPASS that makes 7. The controllers
        // come first in the log although the note-ons lead the buffer.
        logMidi (log, "Vox / Tavine", 0x1234abcdULL, midi);
        log.record (0x1234abcdULL, "Vox / Tavine", "BYPASS", 1.0f, 0.0f);
        EXPECT_EQ (log.writePending(), 7);
    }
    const auto text = logPath.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("\r\n==== "));
    EXPECT_TRUE (text.contains (juce::CharPointer_UTF8 (" : mouchard Kavro allum\xc3\xa9\r\n")));

    const auto lines = eventLines();
    const char* expected[] = {
        "MIDI_CC  7.00  100.00", "MIDI_120  0.00  0.00", "MIDI_121  0.00  0.00", "MIDI_123  0.00  0.00",
        "NOTE_ON  3.00  0.00",   "NOTE_OFF  3.00  0.00", "BYPASS  1.00  0.00",
    };
    // A wrong count must stop the test here, as the loop indexes expected by line number.
    ASSERT_EQ (lines.size(), (int)std::size (expected));
    for (int i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (lines[i].startsWith ("  t=")) << lines[i];
        EXPECT_TRUE (lines[i].contains ("s  Vox / Tavine #abcd  ")) << lines[i];
        EXPECT_TRUE (lines[i].endsWith (expected[i])) << lines[i];
    }
}

TEST_F (DiagLogTest, LongNamesAndTagsAreCut)
{
    // Names keep at most 47 bytes and tags 15. The second name has 46 letters and then a two-byte
    // character that would end at byte 48, so the whole character is dropped and 46 bytes remain.
    const std::string longAscii (60, 'a');
    std::string utf8 (46, 'b'); // é would straddle byte 47
    utf8 += "\xc3\xa9"; // appended: GCC 12 misreads a string built by operator+
    utf8 += "cc";
    {
        Log log (marker, logPath, false);
        log.record (1, longAscii.c_str(), "A_VERY_LONG_TAG_NAME", 0, 0);
        log.record (1, utf8.c_str(), "T", 0, 0);
        log.record (1, nullptr, nullptr, 0, 0);
        EXPECT_EQ (log.writePending(), 3);
    }
    const auto lines = eventLines();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[0].contains ("s  " + juce::String (std::string (47, 'a')) + " #1  A_VERY_LONG_TAG  "));
    EXPECT_TRUE (lines[1].contains ("s  " + juce::String (std::string (46, 'b')) + " #1  T  "));
    // Null name and tag are written as empty fields, and the separators around them stay, hence
    // the runs of three and four spaces.
    EXPECT_TRUE (lines[2].contains ("s   #1    0.00  0.00"));
}

TEST_F (DiagLogTest, WithoutMarkerNothingRunsOrIsWritten)
{
    // Two ways to be off: the marker does not exist, or a folder has its name.
    const juce::File markers[] = {data.getChildFile ("absent.on"), data.getChildFile ("folder.on")};
    ASSERT_TRUE (markers[1].createDirectory().wasOk());
    for (const auto& m : markers)
    {
        SCOPED_TRACE (m.getFileName());
        Log log (m, logPath); // would start the writer if it were on
        EXPECT_FALSE (log.isEnabled());
        EXPECT_FALSE (log.isWriterRunning());
        log.record (1, "x", "BYPASS", 1, 0);
        EXPECT_EQ (log.writePending(), 0);
    }
    EXPECT_FALSE (logPath.exists());
}

TEST_F (DiagLogTest, FullRingDropsAndKeepsTheFirstEvents)
{
    {
        Log log (marker, logPath, false);
        for (int i = 0; i < 5000; ++i)
            log.record (7, "Lead", "EV", (float)i, 0.0f);
        // The ring holds 4095 undrained entries. Of 5000 records the first 4095 stay and the 905
        // newest are counted as dropped.
        EXPECT_EQ (log.droppedCount(), 5000u - 4095u);
        EXPECT_EQ (log.writePending(), 4095);
        log.record (7, "Lead", "EV", 9999.0f, 0.0f); // room again once drained
        EXPECT_EQ (log.writePending(), 1);
    }
    const auto lines = eventLines();
    ASSERT_EQ (lines.size(), 4096);
    EXPECT_TRUE (lines[0].endsWith ("EV  0.00  0.00"));
    // Index 4094 is the last entry of the first drain; the one recorded after it follows directly
    // at 4095.
    EXPECT_TRUE (lines[4094].endsWith ("EV  4094.00  0.00"));
    EXPECT_TRUE (lines[4095].endsWith ("EV  9999.00  0.00"));
}

TEST_F (DiagLogTest, ManyProducersStayApartAndInOrder)
{
    constexpr int producers = 4, perProducer = 20000;
    std::uint64_t dropped = 0;
    int taken = 0;
    {
        Log log (marker, logPath, false);
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back (
                [&, p]
                {
                    for (int i = 0; i < perProducer; ++i)
                        log.record ((std::uint64_t)p, "P", "SEQ", (float)p, (float)i);
                    // Counted after the thread's last record, so once done reaches producers
                    // nothing more will be added.
                    done.fetch_add (1);
                });
        // Draining while the producers run makes them compete with the reader. The ring may still
        // fill up, so the test does not expect zero drops, only that taken and dropped add up to
        // 80000.
        while (done.load() < producers)
            taken += log.writePending();
        for (auto& t : threads)
            t.join();
        // Picks up entries recorded after the loop's last drain.
        taken += log.writePending();
        dropped = log.droppedCount();
    }
    EXPECT_EQ ((std::uint64_t)taken + dropped, (std::uint64_t)producers * perProducer);

    const auto lines = eventLines();
    ASSERT_EQ (lines.size(), taken);
    // Starting at -1 lets sequence number 0 pass the strict comparison below. Gaps left by drops
    // are accepted, while a repeated or reordered entry fails.
    std::vector<int> last (producers, -1);
    for (const auto& l : lines)
    {
        juce::StringArray f;
        f.addTokens (l, " ", "");
        f.removeEmptyStrings();
        ASSERT_EQ (f.size(), 6) << l; // t=, name, #id, tag, value 1, value 2
        const int p = f[4].getIntValue(), seq = f[5].getIntValue();
        ASSERT_TRUE (p >= 0 && p < producers) << l;
        EXPECT_EQ (f[2], "#" + juce::String (p));
        EXPECT_GT (seq, last[(size_t)p]) << l; // each producer's events keep their order
        last[(size_t)p] = seq;
    }
}

TEST_F (DiagLogTest, LogFileIsOwnerOnly)
{
    {
        Log log (marker, logPath, false);
        log.record (1, "x", "SON", -6.0f, 2.0f);
        log.writePending();
    }
    struct stat st
    {
    };
    ASSERT_EQ (::stat (logPath.getFullPathName().toRawUTF8(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for group or others.
    EXPECT_EQ (st.st_mode & 0777, 0600u);
}

TEST_F (DiagLogTest, RefusesLinksAndNonRegularFiles)
{
    const auto victim = data.getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("keep"));

    struct Case
    {
        const char* name;
        std::function<void()> plant;
    };
    // Each plant puts something other than a regular file at the log path. Writing through the
    // first link would change victim.txt, writing through the dangling one would create "nowhere",
    // and a plain blocking open of the fifo for writing would hang with no reader.
    const Case cases[] = {
        {"link to a file", [&]
         { ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), logPath.getFullPathName().toRawUTF8()), 0); }},
        {"dangling link",
         [&]
         {
             ASSERT_EQ (::symlink (data.getChildFile ("nowhere").getFullPathName().toRawUTF8(),
                                   logPath.getFullPathName().toRawUTF8()),
                        0);
         }},
        {"fifo", [&] { ASSERT_EQ (::mkfifo (logPath.getFullPathName().toRawUTF8(), 0600), 0); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ::unlink (logPath.getFullPathName().toRawUTF8());
        // symlink and mkfifo fail if the path exists, hence the unlink before. It removes the link
        // itself, not the file it points to.
        c.plant();
        {
            Log log (marker, logPath, false);
            log.record (1, "x", "BYPASS", 1, 0);
            EXPECT_EQ (log.writePending(), 1); // taken and lost, never written through
        }
        // Called directly because writePending() returns the number of entries taken, which does
        // not reveal that the write was refused.
        EXPECT_FALSE (Log::appendToFile (logPath, "x"));
        EXPECT_EQ (victim.loadFileAsString(), "keep");
        EXPECT_FALSE (data.getChildFile ("nowhere").exists());
    }
}

TEST_F (DiagLogTest, WriterThreadAppendsAndStopsOnRequest)
{
    // Held by pointer so that the test can destroy the log at a chosen moment and then read the
    // file.
    auto log = std::make_unique<Log> (marker, logPath);
    ASSERT_TRUE (log->isWriterRunning());
    log->record (0xbeef, "Lead", "LECTURE", 0, 0);
    bool seen = false;
    // Polls for at least 3 seconds in total (300 times 10 ms), about fifteen wake-ups of the
    // writer, and ends as soon as the line appears.
    for (int i = 0; i < 300 && !seen; ++i) // the writer wakes every 200 ms
    {
        juce::Thread::sleep (10);
        seen = logPath.loadFileAsString().contains ("Lead #beef  LECTURE  0.00  0.00\r\n");
    }
    EXPECT_TRUE (seen);
    log->record (0xbeef, "Lead", "STOP", 0, 0);
    log.reset(); // stops the writer, then writes what is left
    EXPECT_TRUE (logPath.loadFileAsString().contains ("Lead #beef  STOP  0.00  0.00\r\n"));
}
} // namespace
} // namespace kavro::diag
