/*
 * Exercises the reading, writing and tidying of take and fix files on a real temporary folder,
 * checking results down to exact file sizes and byte offsets. Most tests write a file through the
 * library, load its raw bytes, change a few of them, put them back and check that the reader
 * refuses the result without altering the caller's data. The offsets are therefore a second
 * statement of the on-disk layout: a change of format in the library has to be matched here by
 * hand. The remaining tests cover which ids may become paths, what a failed write leaves behind,
 * and which leftovers a clean-up removes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/foundation/temp_data_dir.h"
#include "platform/locked_temp_file.h"
#include "vocal/take/take_files.h"

namespace take_files_test
{
namespace
{
namespace tf = trobe::takefile;
using trobe::TakeRecord;

// Has the one accepted shape of an id, 32 lowercase hex digits, so takePath and fixPath both give
// a real path for it.
const juce::String kId = "0123456789abcdef0123456789abcdef";

// Builds the same record on each call, so a test can write one copy and compare what it reads with
// a fresh one.
TakeRecord sampleTake (bool layers)
{
    TakeRecord t;
    t.sampleRate = 48000.0;
    // Negative and too large for 32 bits, so a lost sign or a narrowed field would show up in the
    // round trip.
    t.start = -123456789012LL;
    t.samples.resize (4800);
    for (size_t i = 0; i < t.samples.size(); ++i)
        t.samples[i] = std::sin (0.01f * (float)i) * 0.5f;
    // 12 frames is 4800 / 480 + 2, the same ratio of frames to samples as in the long take below.
    // Only frames 3 and 4 carry a pitch; the rest stay at 0, which the reader must accept.
    t.f0.assign (12, 0.0f);
    t.f0[3] = 220.5f;
    t.f0[4] = 221.25f;
    if (layers)
    {
        // Both layers have exactly one value per sample. Their constants differ, so swapped layers
        // would fail the comparison.
        t.voice.assign (t.samples.size(), 0.25f);
        t.breath.assign (t.samples.size(), -0.125f);
    }
    return t;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

// Creates the parent folder first, because a test may place bytes before any library call has made
// the takes folder. A failed ASSERT here leaves only this helper; the calling test records the
// failure and runs on.
void putBytes (const juce::File& f, const juce::MemoryBlock& mb)
{
    ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (f.replaceWithData (mb.getData(), mb.getSize()));
}

// Overwrites sizeof (T) bytes in place, in the machine's own byte order and with no bounds check,
// so the offset must lie inside the block. memcpy is needed since fields such as the rate at
// offset 5 are not aligned. T fixes the width written: name it explicitly when a literal has
// another type, as with poke<int64_t> (m, 17, -1).
template <typename T> void poke (juce::MemoryBlock& mb, size_t offset, T value)
{
    std::memcpy (static_cast<char*> (mb.getData()) + offset, &value, sizeof (T));
}

// Adds nothing to its base, whose data member is the folder the tests work under. The exact file
// counts below rely on each test starting with no takes.
class TakeFiles : public trobe::test::TempDataDir
{
};

TEST_F (TakeFiles, TakeRoundTripsByteForByte)
{
    // The second pass overwrites the same two files, so the folder still holds two entries and
    // replacing an existing take is covered as well.
    for (bool layers : {false, true})
    {
        SCOPED_TRACE (layers ? "with layers" : "without layers");
        const auto a = tf::takePath (kId);
        ASSERT_TRUE (tf::writeTake (a, sampleTake (layers)));
        const auto bytes = bytesOf (a);
        // 31 header bytes, then 4 bytes per sample and per pitch frame, then 4 + 4 bytes per
        // sample for the two layers: 19279 bytes without layers, 57679 with them.
        ASSERT_EQ ((int64_t)bytes.getSize(), 31 + 4 * (4800 + 12) + (layers ? 8 * 4800 : 0));
        EXPECT_EQ (std::memcmp (bytes.getData(), "FTK2\0", 5), 0);
        // Offset 30 is the last header byte and tells whether the two layers follow the pitch
        // frames.
        EXPECT_EQ ((uint8_t)bytes[30], layers ? 1 : 0);

        TakeRecord back;
        ASSERT_TRUE (tf::readTake (a, back));
        const auto orig = sampleTake (layers);
        EXPECT_EQ (back.sampleRate, orig.sampleRate);
        EXPECT_EQ (back.start, orig.start);
        EXPECT_EQ (back.samples, orig.samples);
        EXPECT_EQ (back.f0, orig.f0);
        EXPECT_EQ (back.voice, orig.voice);
        EXPECT_EQ (back.breath, orig.breath);
        EXPECT_EQ (back.flag, 0);

        // Written again from what was read: the same bytes.
        const auto b = tf::takePath ("fedcba9876543210fedcba9876543210");
        ASSERT_TRUE (tf::writeTake (b, back));
        EXPECT_EQ (bytesOf (b), bytes);
        // No temporary file is left beside the takes.
        EXPECT_EQ (tf::takesFolder().getNumberOfChildFiles (
                       juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
                   2);
        // Hidden files were left out of the count above, so names starting with a dot are looked
        // for separately.
        EXPECT_EQ (tf::takesFolder().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
    }
}

TEST_F (TakeFiles, OldVersionHasNoLayersByte)
{
    // FTK1: the samples start at offset 30.
    juce::MemoryOutputStream out;
    // Length 5 takes in the literal's terminating zero, which is part of the magic.
    out.write ("FTK1", 5);
    out.writeDouble (44100.0);
    out.writeInt64 (1000);
    // Three samples, then two pitch frames; the five floats written below are split by these
    // counts. The header adds up to 5 + 8 + 8 + 4 + 4 + 1 = 30 bytes.
    out.writeInt (3);
    out.writeInt (2);
    out.writeByte (7);
    for (float v : {0.5f, -0.5f, 0.25f, 110.0f, 0.0f})
        out.writeFloat (v);
    const auto f = tf::takePath (kId);
    putBytes (f, out.getMemoryBlock());
    TakeRecord t;
    ASSERT_TRUE (tf::readTake (f, t));
    EXPECT_EQ (t.samples, (std::vector<float>{0.5f, -0.5f, 0.25f}));
    EXPECT_EQ (t.f0, (std::vector<float>{110.0f, 0.0f}));
    EXPECT_EQ (t.flag, 1) << "a non-zero flag byte reads as set";
    EXPECT_FALSE (t.hasLayers());
    EXPECT_EQ (t.start, 1000);
}

TEST_F (TakeFiles, DamagedAndHostileTakesAreRefused)
{
    const auto f = tf::takePath (kId);
    ASSERT_TRUE (tf::writeTake (f, sampleTake (true)));
    const auto good = bytesOf (f);

    // Each damage function works on its own copy of the good bytes, so cases don't build on each
    // other.
    struct Case
    {
        const char* name;
        std::function<void (juce::MemoryBlock&)> damage;
    };
    // Offsets used: magic 0, rate 5, start 13, sample count 21, frame count 25, layers byte 30.
    // Some cases keep the counts and change the length, others the reverse. For example, 19279
    // bytes is the right size for a take without layers, but byte 30 still says 1. A count of
    // 2000000000 needs 8000000000 bytes, more than 32-bit arithmetic can hold.
    const Case cases[] = {
        {"empty file", [] (juce::MemoryBlock& m) { m.setSize (0); }},
        {"cut inside the header", [] (juce::MemoryBlock& m) { m.setSize (20); }},
        {"cut inside the samples", [] (juce::MemoryBlock& m) { m.setSize (m.getSize() / 2); }},
        {"one byte short", [] (juce::MemoryBlock& m) { m.setSize (m.getSize() - 1); }},
        {"trailing bytes", [] (juce::MemoryBlock& m) { m.append ("xxxx", 4); }},
        {"foreign magic", [] (juce::MemoryBlock& m) { std::memcpy (m.getData(), "RIFF", 4); }},
        {"magic without its zero", [] (juce::MemoryBlock& m) { poke<char> (m, 4, 'x'); }},
        {"NaN rate", [] (juce::MemoryBlock& m) { poke (m, 5, std::numeric_limits<double>::quiet_NaN()); }},
        {"zero rate", [] (juce::MemoryBlock& m) { poke (m, 5, 0.0); }},
        {"absurd rate", [] (juce::MemoryBlock& m) { poke (m, 5, 1.0e12); }},
        {"negative sample count", [] (juce::MemoryBlock& m) { poke<int32_t> (m, 21, -5); }},
        {"sample count beyond the file", [] (juce::MemoryBlock& m) { poke<int32_t> (m, 21, 2000000000); }},
        {"hours of samples", [] (juce::MemoryBlock& m) { poke<int32_t> (m, 21, 48000 * 3600); }},
        {"negative frame count", [] (juce::MemoryBlock& m) { poke<int32_t> (m, 25, -1); }},
        {"more frames than the samples allow", [] (juce::MemoryBlock& m) { poke<int32_t> (m, 25, 100000); }},
        {"layers claimed by a file without them", [] (juce::MemoryBlock& m) { m.setSize (31 + 4 * (4800 + 12)); }},
        {"no samples at all",
         [] (juce::MemoryBlock& m)
         {
             // Counts, layers byte and length all agree here, so the file is refused for being
             // empty and not for a size mismatch.
             m.setSize (31);
             poke<int32_t> (m, 21, 0);
             poke<int32_t> (m, 25, 0);
             poke<char> (m, 30, 0);
         }},
        {"a start near 2^62", [] (juce::MemoryBlock& m) { poke<int64_t> (m, 13, (int64_t)1 << 62); }},
        {"a start near -2^62", [] (juce::MemoryBlock& m) { poke<int64_t> (m, 13, -((int64_t)1 << 62)); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = good;
        c.damage (bytes);
        putBytes (f, bytes);
        TakeRecord t;
        // Starting from a non-empty list tells "untouched" apart from "cleared", which an empty
        // record could not.
        t.samples = {1.0f};
        EXPECT_FALSE (tf::readTake (f, t));
        EXPECT_EQ (t.samples, std::vector<float>{1.0f}) << "a refused file leaves the take untouched";
        tf::Header h;
        // The header check alone must catch all of these, including the wrong lengths, so it has
        // to compare the counts with the size of the file.
        EXPECT_FALSE (tf::peekHeader (f, h));
    }
}

// A sound header with damaged values behind it: the header may be shown, the take never loads.
TEST_F (TakeFiles, TakesWithDamagedValuesAreRefused)
{
    const auto f = tf::takePath (kId);
    ASSERT_TRUE (tf::writeTake (f, sampleTake (true)));
    const auto good = bytesOf (f);
    // Blocks follow each other as samples, pitch, voice, breath: they start at 31, 19231, 19279
    // and 38479, and the last ends at 57679, the full size.
    constexpr size_t samples = 31, pitch = samples + 4 * 4800, voice = pitch + 4 * 12, breath = voice + 4 * 4800;
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        size_t offset;
        float value;
    };
    // Finite values can be refused too: 4.6e29 as a sample, and a pitch of 30000 where half the
    // rate is 24000. Index 4799 is the last sample, so the check has to reach the end of the
    // block.
    const Case cases[] = {
        {"NaN sample", samples + 4 * 100, nan},
        {"infinite sample", samples, -inf},
        {"absurd sample", samples + 4 * 4799, 4.6e29f},
        {"NaN in the voice layer", voice + 4 * 10, nan},
        {"infinite breath", breath + 4 * 2000, inf},
        {"negative pitch", pitch + 4 * 3, -220.0f},
        {"pitch above half the rate", pitch + 4 * 4, 30000.0f},
        {"NaN pitch", pitch, nan},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = good;
        poke (bytes, c.offset, c.value);
        putBytes (f, bytes);
        TakeRecord t;
        EXPECT_FALSE (tf::readTake (f, t));
        EXPECT_TRUE (t.samples.empty());
    }
    // Shows that the refusals came from the poked values and not from rewriting the file through
    // putBytes.
    putBytes (f, good);
    TakeRecord t;
    EXPECT_TRUE (tf::readTake (f, t)) << "the undamaged file still loads";
}

// A take is read in pieces: one longer than several of them comes back whole, and a damaged
// value is found in whichever piece holds it (first, middle, the short last one).
TEST_F (TakeFiles, LongTakesReadWholeAndCheckedInEveryPiece)
{
    TakeRecord long_;
    long_.sampleRate = 48000.0;
    long_.start = 96000;
    // Three full pieces of 65536 values and a short one of 1234, 197842 samples in all.
    const size_t n = 3 * 65536 + 1234;
    long_.samples.resize (n);
    for (size_t i = 0; i < n; ++i)
        long_.samples[i] = std::sin (0.003f * (float)i) * 0.5f;
    long_.f0.assign (n / 480 + 2, 0.0f);
    long_.f0.back() = 330.0f;
    long_.voice.assign (n, 0.25f);
    // A varying signal, unlike the constant voice layer, so pieces stored in the wrong place would
    // be noticed.
    long_.breath = long_.samples;
    const auto f = tf::takePath (kId);
    ASSERT_TRUE (tf::writeTake (f, long_));
    TakeRecord back;
    ASSERT_TRUE (tf::readTake (f, back));
    EXPECT_EQ (back.samples, long_.samples);
    EXPECT_EQ (back.f0, long_.f0);
    EXPECT_EQ (back.voice, long_.voice);
    EXPECT_EQ (back.breath, long_.breath);

    const auto good = bytesOf (f);
    // The same block order as in the short take, with the pitch block sized from the record:
    // 197842 / 480 + 2 = 414 frames.
    const size_t samples = 31, pitch = samples + 4 * n, voice = pitch + 4 * long_.f0.size(), breath = voice + 4 * n;
    // Index 65536 is the first value of a second piece and n - 1 the very last value, the places
    // where an off-by-one in the piece loop would skip a check.
    const struct
    {
        const char* name;
        size_t offset;
    } cases[] = {
        {"first piece", samples + 4 * 17},
        {"middle piece", samples + 4 * (65536 + 9)},
        {"last short piece", samples + 4 * (n - 1)},
        {"last pitch frame", pitch + 4 * (long_.f0.size() - 1)},
        {"voice layer, last piece", voice + 4 * (3 * 65536 + 5)},
        {"breath layer, second piece", breath + 4 * 65536},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = good;
        poke (bytes, c.offset, std::numeric_limits<float>::quiet_NaN());
        putBytes (f, bytes);
        TakeRecord t;
        EXPECT_FALSE (tf::readTake (f, t));
        EXPECT_TRUE (t.samples.empty());
    }
}

TEST_F (TakeFiles, OnlyPlainIdentifiersBuildPaths)
{
    struct Case
    {
        const char* id;
        bool valid;
    };
    // The ids with path separators are exactly 32 characters long, so length alone can't reject
    // them; the character test must. Uppercase digits are refused as well, and the last entry
    // differs from a valid id only by its final g.
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"../../../../etc/passwd0123456789", false},
        {"0123456789abcdef/123456789abcdef", false},
        {"0123456789abcdef\\123456789abcdef", false},
        {"", false},
        {"__clear__", false},
        {"0123456789abcdef0123456789abcdeg", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (tf::isValidId (c.id), c.valid);
        // An id that is refused yields an empty juce::File, so callers can detect it before
        // touching the disk.
        const auto p = tf::takePath (c.id);
        if (c.valid)
            EXPECT_EQ (p.getParentDirectory(), tf::takesFolder());
        else
            EXPECT_EQ (p, juce::File());
        EXPECT_EQ (tf::fixPath (c.id) == juce::File(), !c.valid);
    }
    EXPECT_TRUE (tf::isValidId (tf::newId()));
    EXPECT_NE (tf::newId(), tf::newId());
}

TEST_F (TakeFiles, FailedWriteLeavesTheOldFile)
{
    const auto f = tf::takePath (kId);
    ASSERT_TRUE (tf::writeTake (f, sampleTake (false)));
    const auto before = bytesOf (f);
    // The target cannot be replaced while a folder stands in its place; the old take next to it stays.
    const auto other = tf::takePath ("fedcba9876543210fedcba9876543210");
    ASSERT_TRUE (other.createDirectory().wasOk());
    // A file inside makes the folder non-empty, so it can't simply be removed to make room for the
    // take.
    ASSERT_TRUE (other.getChildFile ("keep").replaceWithText ("x"));
    EXPECT_FALSE (tf::writeTake (other, sampleTake (true)));
    EXPECT_EQ (bytesOf (f), before);
    EXPECT_EQ (tf::takesFolder().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file left";
    // No folder can be made where a file stands.
    const auto blocked = data.getChildFile ("takes");
    ASSERT_TRUE (blocked.deleteRecursively());
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    EXPECT_FALSE (tf::writeTake (f, sampleTake (false)));
    EXPECT_FALSE (tf::writeFixes (tf::fixPath (kId), 10, {}));
}

TEST_F (TakeFiles, FixesRoundTripAndBoundsAreChecked)
{
    // The third repair starts at 95 and has 5 values, so it ends at 100, exactly the sample count
    // passed in. One more would be out of range.
    const std::vector<trobe::clean::Fix> fixes{{0, {0.5f, -0.25f}}, {90, {0.125f}}, {95, {1, 2, 3, 4, 5}}};
    const auto f = tf::fixPath (kId);
    ASSERT_TRUE (tf::writeFixes (f, 100, fixes));
    const auto bytes = bytesOf (f);
    // 17 header bytes, 12 for each repair's start and length, and 4 for each of the 2 + 1 + 5 = 8
    // values: 85 bytes.
    ASSERT_EQ (bytes.getSize(), 17u + 3 * 12 + 4 * 8);
    EXPECT_EQ (std::memcmp (bytes.getData(), "FIX2\0", 5), 0);

    std::vector<trobe::clean::Fix> back;
    ASSERT_TRUE (tf::readFixes (f, 100, back)) << "a repair ending exactly at N is accepted";
    ASSERT_EQ (back.size(), 3u);
    EXPECT_EQ (back[2].start, 95);
    EXPECT_EQ (back[2].delta, fixes[2].delta);
    ASSERT_TRUE (tf::writeFixes (f, 100, back));
    EXPECT_EQ (bytesOf (f), bytes);

    // Differs from all the stored repairs, so a partly filled or cleared result would be seen.
    const std::vector<trobe::clean::Fix> sentinel{{7, {9.0f}}};
    struct Case
    {
        const char* name;
        int64_t n;
        std::function<void (juce::MemoryBlock&)> damage;
    };
    // The repairs begin at offsets 17, 37 and 53, each an 8-byte start, a 4-byte length and its
    // values. Moving the third start to 96 makes it end at 101, past 100. With the largest start,
    // adding the length would overflow, so the bound has to hold without relying on that sum. The
    // first case leaves the bytes alone and asks for 101 samples: the count given at writing is
    // stored and must match.
    const Case cases[] = {
        {"other sample count", 101, [] (juce::MemoryBlock&) {}},
        {"repair past the end", 100, [] (juce::MemoryBlock& m) { poke<int64_t> (m, 17 + 12 + 8 + 12 + 4, 96); }},
        {"negative start", 100, [] (juce::MemoryBlock& m) { poke<int64_t> (m, 17, -1); }},
        {"largest start", 100,
         [] (juce::MemoryBlock& m) { poke<int64_t> (m, 17, std::numeric_limits<int64_t>::max()); }},
        {"too many repairs", 100, [] (juce::MemoryBlock& m) { poke<int32_t> (m, 13, 2000001); }},
        {"count beyond the file", 100, [] (juce::MemoryBlock& m) { poke<int32_t> (m, 13, 1000); }},
        {"repair too long", 100, [] (juce::MemoryBlock& m) { poke<int32_t> (m, 17 + 8, (1 << 20) + 1); }},
        {"cut short", 100, [] (juce::MemoryBlock& m) { m.setSize (m.getSize() - 2); }},
        {"foreign magic", 100, [] (juce::MemoryBlock& m) { std::memcpy (m.getData(), "FTK2", 4); }},
        {"NaN delta", 100,
         [] (juce::MemoryBlock& m) { poke (m, 17 + 12, std::numeric_limits<float>::quiet_NaN()); }},
        {"infinite delta", 100,
         [] (juce::MemoryBlock& m) { poke (m, 17 + 12 + 8 + 12 + 4 + 12 + 8, -std::numeric_limits<float>::infinity()); }},
        {"absurd delta", 100, [] (juce::MemoryBlock& m) { poke (m, 17 + 12 + 4, 1.0e30f); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto b = bytes;
        c.damage (b);
        putBytes (f, b);
        auto got = sentinel;
        EXPECT_FALSE (tf::readFixes (f, c.n, got));
        ASSERT_EQ (got.size(), 1u) << "the caller's list is untouched";
        EXPECT_EQ (got[0].start, 7);
    }

    // Zero repairs are a valid answer: the search need not run again.
    ASSERT_TRUE (tf::writeFixes (f, 100, {}));
    auto got = sentinel;
    EXPECT_TRUE (tf::readFixes (f, 100, got));
    EXPECT_TRUE (got.empty());
    // A missing file returns false, which keeps "not searched yet" distinct from the empty but
    // valid list above.
    EXPECT_FALSE (tf::readFixes (data.getChildFile ("nothing.fix"), 100, got));
}
} // namespace

// A take write killed half-way leaves its temporary (several MB) in the takes folder, or a fix
// file without its take; the next start clears such leftovers, old unlocked ones of earlier
// versions included, and keeps the takes, their fix files and any temporary a live writer holds.
TEST_F (TakeFiles, LeftoversOfKilledWritersAreClearedAtStart)
{
    const auto folder = tf::takesFolder();
    ASSERT_TRUE (tf::writeTake (tf::takePath (kId), sampleTake (false)));
    // An empty fix file whose take exists; it must survive, unlike the fix file in the table that
    // has no take beside it.
    ASSERT_TRUE (tf::writeFixes (tf::fixPath (kId), 4800, {}));
    // The offset is two hours, well in the past for files that are judged by age.
    const auto hourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2.0);
    struct Leftover
    {
        const char* name;
        bool old, removed;
    };
    // Names with _temp go only when old, since their age is the only hint that the writer is gone.
    // The .part file goes even when fresh, because no one holds its lock. Names that merely
    // resemble these, with a further suffix or without a proper id in front, stay whatever their
    // age.
    const Leftover leftovers[] = {
        { ".0123456789abcdef0123456789abcdef_temp1f2e3d4c.ftk", true, true },
        { ".0123456789abcdef0123456789abcdef_temp5a6b.fix", true, true },
        { ".0123456789abcdef0123456789abcdef_temp1f2e3d4c.ftk.keep", true, false },
        { ".0123456789abcdef0123456789abcdef_tempa1.ftk", false, false }, // may still be written
        { ".0123456789abcdef0123456789abcdef.ftk.00ff00ff00ff00ff.part", false, true }, // nobody holds it
        { ".notes_temp1f2e.ftk", true, false },
        { "00112233445566778899aabbccddeeff.fix", false, true }, // its take was never written
        { "notes.fix", false, false },
    };
    for (const auto& l : leftovers)
    {
        const auto f = folder.getChildFile (l.name);
        ASSERT_TRUE (f.replaceWithData (std::string (4096, 'x').data(), 4096));
        // Set after the content is written, as writing would bring the modification time back to
        // now.
        if (l.old)
            ASSERT_TRUE (f.setLastModificationTime (hourAgo));
    }
    // Stays in scope until the end of the test, so its temporary is still held while the clean-up
    // runs.
    trobe::platform::LockedTempFile live (tf::takePath ("fedcba9876543210fedcba9876543210"));
    ASSERT_TRUE (live.isOk());

    // Four entries in the table are marked as removed: the two old _temp files, the unheld .part
    // file and the fix file without a take.
    EXPECT_EQ (tf::clearAbandonedFiles (folder), 4);
    // NE on two booleans means exactly one is true: the file is either still there or was meant to
    // go.
    for (const auto& l : leftovers)
        EXPECT_NE (folder.getChildFile (l.name).existsAsFile(), l.removed) << l.name;
    EXPECT_TRUE (live.file().existsAsFile()) << "a live writer's temporary stays";
    EXPECT_TRUE (tf::takePath (kId).existsAsFile());
    EXPECT_TRUE (tf::fixPath (kId).existsAsFile());
}
} // namespace take_files_test
