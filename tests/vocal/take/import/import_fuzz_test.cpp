/*
 * Damages well-formed WAV and MIDI files in repeatable ways and checks that the readers either
 * refuse them or return a bounded, valid result. Each fuzz round loads a seed file as bytes,
 * applies one mutation to a copy, saves it and hands it to the reader. The chunk helpers find the
 * headers, so that damage can land on lengths and not only on random bytes. Two further tests use
 * handmade damage: MIDI shapes that are costly to pair or too large, and WAV headers that the take
 * tuner must refuse without losing its current take.
 */
#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "import_files.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/import/choir_midi_file.h"
#include "vocal/take/import/voice_file_reader.h"

namespace import_fuzz_test
{
// Damaged files fed to the import paths: every one is read or refused, never a crash, a hang or
// an unbounded result; a refused file leaves the take as it was.
namespace
{
namespace ai = trobe::audioimport;
namespace mi = trobe::midiimport;

using Bytes = std::vector<std::uint8_t>;

// The read's result is not reported: a missing file comes back as an empty vector.
Bytes load (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    const auto* p = static_cast<const std::uint8_t*> (mb.getData());
    return Bytes (p, p + mb.getSize());
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not the
// test that called it.
void save (const juce::File& f, const Bytes& b)
{
    ASSERT_TRUE (f.replaceWithData (b.data(), b.size()));
}

// Stores the low byte first, as RIFF does. Bytes that would fall past the end are skipped, so any
// offset is accepted and the buffer never grows.
void put32le (Bytes& b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4 && at + (size_t)i < b.size(); ++i)
        b[at + (size_t)i] = (std::uint8_t) (v >> (8 * i));
}

// Stores the high byte first, as MIDI files do: 480 becomes 00 00 01 e0. It has the same limit at
// the end of the buffer.
void put32be (Bytes& b, size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4 && at + (size_t)i < b.size(); ++i)
        b[at + (size_t)i] = (std::uint8_t) (v >> (24 - 8 * i));
}

// Offsets of the chunk headers of a RIFF (little-endian) or MIDI (big-endian) file.
std::vector<size_t> chunkHeaders (const Bytes& b, size_t first, bool bigEndian)
{
    std::vector<size_t> at;
    // Each step moves at least 8 bytes, so a length of 0 can't stall the walk, and a length
    // running past the end stops it. The cap of 64 bounds the list.
    for (size_t pos = first; pos + 8 <= b.size() && at.size() < 64;)
    {
        at.push_back (pos);
        const std::uint32_t len = bigEndian ? (std::uint32_t)b[pos + 4] << 24 | (std::uint32_t)b[pos + 5] << 16 |
                                                  (std::uint32_t)b[pos + 6] << 8 | b[pos + 7]
                                            : (std::uint32_t)b[pos + 4] | (std::uint32_t)b[pos + 5] << 8 |
                                                  (std::uint32_t)b[pos + 6] << 16 | (std::uint32_t)b[pos + 7] << 24;
        // RIFF pads an odd chunk to an even length and MIDI does not: a length of 5 moves 14 bytes
        // in a WAV but 13 in a MIDI file.
        pos += 8 + (size_t)len + (bigEndian ? 0 : (len & 1));
    }
    return at;
}

// Offset of the first RIFF chunk header with this id (the writer may put a JUNK chunk first).
size_t riffChunk (const Bytes& b, const char* id)
{
    // The walk starts at 12, past "RIFF", the size and "WAVE".
    for (auto at : chunkHeaders (b, 12, false))
        if (std::memcmp (b.data() + at, id, 4) == 0) return at;
    // ADD_FAILURE is used because a fatal assertion can't be placed in a function that returns a
    // value; the caller goes on with offset 0.
    ADD_FAILURE() << "no " << id << " chunk";
    return 0;
}

// One seeded mutation of a well-formed file.
Bytes mutate (Bytes b, std::mt19937& rng, bool midi)
{
    // An index below n, or 0 when n is 0, which avoids a division by zero.
    const auto pick = [&] (size_t n) { return n == 0 ? size_t (0) : (size_t)(rng() % n); };
    // The ends of the 32-bit range, signed and unsigned, where adding a header size or a position
    // can wrap, plus the tiny lengths 1 and 0.
    const std::uint32_t huge[] = {0xffffffffu, 0x7fffffffu, 0x80000000u, 0x10000000u, 0xfffffff0u, 1u, 0u};
    // MIDI starts at 0 because MThd is itself a chunk. The offsets belong to the bytes before any
    // damage, and only one kind of damage is applied.
    const auto headers = chunkHeaders (b, midi ? 0 : 12, midi);
    switch (rng() % 7)
    {
    case 0:
        // The new size is always below the old one and may be 0, an empty file.
        b.resize (pick (b.size()));
        break; // truncated anywhere
    case 1:    // a chunk length made huge or tiny
        if (!headers.empty())
        {
            // The length field follows the four bytes of the chunk id.
            const auto at = headers[pick (headers.size())] + 4;
            midi ? put32be (b, at, huge[pick (std::size (huge))]) : put32le (b, at, huge[pick (std::size (huge))]);
        }
        break;
    case 2: // header counts: channels, rate, bits, block align (WAV); tracks, format, ticks (MIDI)
        for (int i = 0; i < 3; ++i)
        {
            // In a MIDI file, bytes 8 to 13 are the body of MThd: format, track count and time
            // division.
            const auto at = midi ? 8 + pick (6) : 20 + pick (16);
            if (at < b.size()) b[at] = (std::uint8_t)rng();
        }
        break;
    case 3: // random bytes anywhere
        for (int i = 0, n = 1 + (int)pick (16); i < n && !b.empty(); ++i)
            b[pick (b.size())] = (std::uint8_t)rng();
        break;
    case 4: // an extra chunk with a lying length
    {
        // Only a header is inserted, so a reader that believes its length takes the chunks behind
        // it for its body.
        Bytes extra = {'s', 'm', 'p', 'l', 0, 0, 0, 0};
        if (midi) extra = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
        midi ? put32be (extra, 4, huge[pick (std::size (huge))]) : put32le (extra, 4, huge[pick (std::size (huge))]);
        // The new header goes in front of an existing chunk; in a MIDI file that can even be MThd.
        const auto at = headers.empty() ? b.size() : headers[pick (headers.size())];
        b.insert (b.begin() + (std::ptrdiff_t)at, extra.begin(), extra.end());
        break;
    }
    case 5: // a run of 0xff: huge variable-length deltas, lengths and counts
    {
        const auto at = pick (b.size());
        // The bound is drawn again at each step, so the run is 1 to 12 bytes long and short runs
        // are likelier. Drawing it once would change all later mutations of the same seed.
        for (size_t i = at; i < std::min (b.size(), at + 1 + pick (12)); ++i)
            b[i] = 0xff;
        break;
    }
    default: // bytes cut from the middle
    {
        const auto at = pick (b.size());
        // Removes 1 to 64 bytes, fewer at the end of the file. Everything after the cut moves, so
        // lengths before it no longer match.
        b.erase (b.begin() + (std::ptrdiff_t)at, b.begin() + (std::ptrdiff_t)std::min (b.size(), at + 1 + pick (64)));
        break;
    }
    }
    return b;
}

class ImportFuzz : public trobe::test::TempDataDir
{
protected:
    juce::File wavSeed()
    {
        // One second at 24 kHz, so reading it at 48 kHz also exercises the resampler.
        std::vector<float> x (24000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.4f * (float)std::sin (0.03 * (double)i);
        auto f = root.getChildFile ("seed.wav");
        EXPECT_TRUE (trobe::test::writeAudio (f, 24000, {x, x}));
        return f;
    }

    juce::File midiSeed()
    {
        juce::MidiFile mf;
        mf.setTicksPerQuarterNote (480);
        // Two tracks on channels 1 and 2 with 12 notes each, 200 ticks long and 240 apart, so
        // undamaged notes never overlap.
        for (int t = 0; t < 2; ++t)
        {
            juce::MidiMessageSequence seq;
            for (int k = 0; k < 12; ++k)
            {
                seq.addEvent (juce::MidiMessage::noteOn (1 + t, 60 + k, (juce::uint8)90), 240.0 * k);
                seq.addEvent (juce::MidiMessage::noteOff (1 + t, 60 + k), 240.0 * k + 200);
            }
            mf.addTrack (seq);
        }
        auto f = root.getChildFile ("seed.mid");
        juce::FileOutputStream out (f);
        EXPECT_TRUE (mf.writeTo (out));
        return f;
    }
};

TEST_F (ImportFuzz, DamagedWavFilesAreReadOrRefused)
{
    const auto seed = load (wavSeed());
    ASSERT_GT (seed.size(), 1000u);
    // A fixed seed gives the same damage on each run, so the traced index is enough to find a
    // failing file again.
    std::mt19937 rng (20261214);
    const auto f = root.getChildFile ("fuzz.wav");
    int refused = 0;
    for (int i = 0; i < 400; ++i)
    {
        // Each round starts from the intact seed, so damage does not add up and the rounds stay
        // independent in content.
        save (f, mutate (seed, rng, false));
        const auto d = ai::readVoiceFile (f, 48000);
        SCOPED_TRACE (i);
        if (d.refusal == ai::Refusal::none)
        {
            // A readable file is at most eight minutes of the processor's rate, every value finite.
            ASSERT_LE (d.samples.size(), (size_t)(48000 * 480));
            ASSERT_TRUE (std::all_of (d.samples.begin(), d.samples.end(), [] (float v) { return std::isfinite (v); }));
        }
        else
        {
            ++refused;
            ASSERT_TRUE (d.samples.empty());
        }
    }
    // Guards the test itself: if the mutations stopped doing real damage, the checks above would
    // pass without reaching the refusals.
    EXPECT_GT (refused, 100);
}

TEST_F (ImportFuzz, DamagedMidiFilesAreReadOrRefused)
{
    const auto seed = load (midiSeed());
    std::mt19937 rng (1214);
    const auto f = root.getChildFile ("fuzz.mid");
    int refused = 0;
    for (int i = 0; i < 600; ++i)
    {
        save (f, mutate (seed, rng, true));
        SCOPED_TRACE (i);
        const auto r = mi::readChoirMidi (f, 48000, 120.0, 48000.0, 96000.0);
        const auto fr = mi::message (r, true), en = mi::message (r, false);
        // A text is required for both languages whatever the outcome, but the two must differ only
        // for a refusal.
        ASSERT_TRUE (fr.isNotEmpty() && en.isNotEmpty());
        if (r.outcome != mi::Outcome::ok)
        {
            ++refused;
            ASSERT_TRUE (r.notes.empty());
            ASSERT_NE (fr, en);
            continue;
        }
        ASSERT_GT (r.loopLength, 0);
        for (const auto& n : r.notes)
        {
            // A note that survives must last at least one sample and may not start before the drop
            // position of 48,000.
            ASSERT_LT (n.start, n.end);
            ASSERT_GE (n.start, 48000);
            ASSERT_GE (n.note, 0);
            ASSERT_LE (n.note, 127);
        }
    }
    EXPECT_GT (refused, 100);
}

TEST_F (ImportFuzz, HostileMidiShapesStayFast)
{
    // Many note-ons that are never released, then a long run of other events: JUCE's own pairing
    // would rescan the track per note-on.
    Bytes track;
    // 2,048 is 16 channels times 128 keys, so each note-on opens a different note and none ends
    // another by striking it again.
    for (int i = 0; i < 2048; ++i)
        track.insert (track.end(), {0x00, (std::uint8_t) (0x90 | (i / 128)), (std::uint8_t) (i % 128), 0x40});
    // Controller events, which release nothing. Searching them for each held note would take about
    // 2,048 × 200,000, some 410 million steps.
    for (int i = 0; i < 200000; ++i)
        track.insert (track.end(), {0x00, 0xb0, 0x07, 0x40});
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
    // The header chunk takes 14 bytes and the id "MTrk" 4 more, so the track length sits at 18.
    put32be (file, 18, (std::uint32_t)track.size());
    file.insert (file.end(), track.begin(), track.end());
    const auto f = root.getChildFile ("hostile.mid");
    save (f, file);
    const auto r = mi::readChoirMidi (f, 0, 120.0, 48000.0, 0.0);
    EXPECT_EQ (r.outcome, mi::Outcome::noNotes);

    // Above the size limit: refused before it is read.
    Bytes big (mi::maxFileBytes + 1, 0);
    // The first 22 bytes carry both chunk headers, so the file still begins like a MIDI file
    // although it is one byte over the limit.
    std::copy (file.begin(), file.begin() + 22, big.begin());
    save (f, big);
    EXPECT_EQ (mi::readChoirMidi (f, 0, 120.0, 48000.0, 0.0).outcome, mi::Outcome::unreadable);
}

TEST_F (ImportFuzz, RefusedFilesLeaveTheTakeAsItWas)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    std::vector<float> voice (48000);
    for (size_t i = 0; i < voice.size(); ++i)
        voice[i] = 0.3f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double)i / 48000.0);
    // A real take has to exist first; otherwise there would be nothing for a refused file to
    // replace.
    ASSERT_TRUE (t.buildTake (voice, 4800));
    const auto before = t.analysedTake();

    const auto seed = load (wavSeed());
    struct Case
    {
        const char* name;
        std::function<void (Bytes&)> damage;
    };
    // Offsets in the undamaged seed. They hold for each case because every damage function gets
    // its own copy.
    const auto fmt = riffChunk (seed, "fmt "), data = riffChunk (seed, "data");
    const Case cases[] = {
        {"truncated data", [] (Bytes& b) { b.resize (b.size() / 2); }},
        {"data chunk longer than the file", [&] (Bytes& b) { put32le (b, data + 4, 0x7fffffff); }},
        {"fmt chunk length past the end", [&] (Bytes& b) { put32le (b, fmt + 4, 0xfffffff0u); }},
        {"no channels",
         [&] (Bytes& b)
         {
             // A chunk's body starts 8 bytes after its header, and the channel count is the second
             // 16-bit field of fmt, so it sits at 10; the sample rate follows at 12.
             b[fmt + 10] = 0;
             b[fmt + 11] = 0;
         }},
        {"65,535 channels",
         [&] (Bytes& b)
         {
             b[fmt + 10] = 0xff;
             b[fmt + 11] = 0xff;
         }},
        {"sample rate 0", [&] (Bytes& b) { put32le (b, fmt + 12, 0); }},
        {"smpl chunk of 4 GB",
         [] (Bytes& b)
         {
             // Claims 0xfffffff0 bytes but brings four. Placed right after "WAVE", it seems to
             // swallow the fmt and data chunks.
             const Bytes smpl = {'s', 'm', 'p', 'l', 0xf0, 0xff, 0xff, 0xff, 1, 2, 3, 4};
             b.insert (b.begin() + 12, smpl.begin(), smpl.end());
         }},
    };
    const auto f = root.getChildFile ("bad.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = seed;
        c.damage (bytes);
        save (f, bytes);
        EXPECT_FALSE (t.loadAudioFile (f.getFullPathName()));
        // Checked after each case against the take built at the start, so one damaged file can't
        // hide the effect of another.
        EXPECT_EQ (t.analysedTake(), before);
        EXPECT_EQ (t.status.load(), 4);
        EXPECT_EQ (t.statusText (false), "Could not read this audio file");
        EXPECT_EQ (t.statusText (true), "Impossible de lire ce fichier audio");
    }
}
} // namespace
} // namespace import_fuzz_test
