/*
 * Writes one good take file and one good fix file, damages their bytes at random, and checks that
 * the readers either refuse the result or return values inside the limits of trobe::takefile. The
 * edit state is tested with random text properties, first against readLists alone and then through
 * a restore and render of a built take. The generators have fixed seeds, so a case number in a
 * failure trace names the same input on the next run, as long as the order of random draws stays
 * the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/edit_state_text.h"
#include "vocal/take/take_files.h"

namespace take_input_fuzz_test
{
// Seeded damage to what the take system reads from outside (take files, fix files, the edit
// state's texts): each case is read or refused, never a crash or a hang, and whatever is read
// holds only finite values within what the rest of the system can take. A few cases go through
// a whole restore and render, whose output must stay finite.
namespace
{
namespace ts = trobe::testsig;
namespace tf = trobe::takefile;
namespace es = trobe::editstate;
using Bytes = std::vector<std::uint8_t>;

const juce::String kId = "fedcba9876543210fedcba9876543210";

// Values a damaged number may take.
float oddFloat (std::mt19937& rng)
{
    // 3.4e38 lies just below the largest float, and 1e-40 is below the smallest normal one, so it
    // is stored as a subnormal.
    const float odd[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 3.4e38f, -2.77e38f, 1e-40f, 0.0f,
                          -1.0f, 1e6f };
    return odd[rng() % std::size (odd)];
}

// Takes its bytes by value, so the seed stays whole and damage does not add up from case to case.
// Some results equal the seed, for example when a byte is replaced by itself, so the caller must
// accept a successful read too.
Bytes mutate (Bytes b, std::mt19937& rng)
{
    // A modulo by zero is undefined, so an empty range answers index 0; the code that uses the
    // index still has to check that something is there.
    const auto pick = [&] (size_t n) { return n == 0 ? size_t (0) : (size_t) (rng() % n); };
    switch (rng() % 5)
    {
        case 0:
            // The new length runs from 0 to the full size inclusive, so both an empty file and an
            // untouched one can come out.
            b.resize (pick (b.size() + 1));
            break;
        case 1: // a header byte
            if (! b.empty())
                b[pick (std::min<size_t> (b.size(), 32))] = (std::uint8_t) rng();
            break;
        case 2: // odd floats anywhere (aligned to the body's words)
            for (int i = 0, n = 1 + (int) pick (4); i < n && b.size() > 40; ++i)
            {
                const float v = oddFloat (rng);
                // Words start at 31, 35, 39 and so on. With 100 bytes there are (100 - 35) / 4 =
                // 16 choices, the last at 31 + 60 = 91, so the write ends inside the buffer. The
                // size test in the loop keeps the unsigned subtraction from wrapping.
                std::memcpy (b.data() + 31 + 4 * pick ((b.size() - 35) / 4), &v, 4);
            }
            break;
        case 3: // a header integer made extreme
        {
            const std::int64_t extreme[] = { 0, -1, 1, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, (std::int64_t) 1 << 62 };
            const auto v = extreme[pick (std::size (extreme))];
            const size_t at = 5 + pick (24);
            // Room for eight bytes is required even when four are written. A four-byte write takes
            // the first half of the value, which on a little-endian machine turns INT64_MAX into
            // -1 and 1 << 62 into 0.
            if (at + 8 <= b.size())
                std::memcpy (b.data() + at, &v, rng() % 2 == 0 ? 4 : 8);
            break;
        }
        default:
            for (int i = 0, n = 1 + (int) pick (8); i < n && ! b.empty(); ++i)
                b[pick (b.size())] = (std::uint8_t) rng();
    }
    return b;
}

Bytes bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    const auto* p = static_cast<const std::uint8_t*> (mb.getData());
    return Bytes (p, p + mb.getSize());
}

// One comparison covers everything: a NaN makes it false and an infinity exceeds any finite limit.
// An empty vector passes, so the take test checks separately that there are samples.
bool finiteWithin (const std::vector<float>& v, float limit)
{
    return std::all_of (v.begin(), v.end(), [limit] (float x) { return std::abs (x) <= limit; });
}

class TakeInputFuzz : public trobe::test::TempDataDir
{
};

TEST_F (TakeInputFuzz, DamagedTakeAndFixFilesAreReadOrRefused)
{
    trobe::TakeRecord take;
    take.sampleRate = 48000.0;
    take.start = 96000;
    take.samples.resize (4800);
    for (size_t i = 0; i < take.samples.size(); ++i)
        take.samples[i] = 0.3f * std::sin (0.05f * (float) i);
    take.f0.assign (12, 220.0f);
    take.voice = take.samples;
    take.breath.assign (take.samples.size(), 0.01f);
    const auto path = tf::takePath (kId);
    ASSERT_TRUE (tf::writeTake (path, take));
    const auto seed = bytesOf (path);
    // Both fixes lie inside the 4800 samples; the second covers 400 to 463.
    ASSERT_TRUE (tf::writeFixes (tf::fixPath (kId), 4800, { { 10, { 0.1f, 0.2f } }, { 400, std::vector<float> (64, 0.05f) } }));
    const auto fixSeed = bytesOf (tf::fixPath (kId));

    std::mt19937 rng (20261215);
    int refused = 0;
    for (int i = 0; i < 2000; ++i)
    {
        SCOPED_TRACE (i);
        const auto b = mutate (seed, rng);
        ASSERT_TRUE (path.replaceWithData (b.data(), b.size()));
        trobe::TakeRecord t;
        tf::Header h;
        // Read before the outcome is known, because the rule runs one way: a take that reads must
        // have a readable header, but a readable header promises nothing about the body.
        const bool header = tf::peekHeader (path, h);
        if (! tf::readTake (path, t))
        {
            ++refused;
            ASSERT_TRUE (t.samples.empty());
            continue;
        }
        ASSERT_TRUE (header) << "a readable take has a readable header";
        ASSERT_FALSE (t.samples.empty());
        ASSERT_LE (std::abs (t.start), tf::kMaxStart);
        ASSERT_TRUE (finiteWithin (t.samples, tf::kMaxSample) && finiteWithin (t.voice, tf::kMaxSample)
                     && finiteWithin (t.breath, tf::kMaxSample));
        ASSERT_TRUE (std::all_of (t.f0.begin(), t.f0.end(), [&] (float hz) { return hz >= 0.0f && hz <= t.sampleRate; }));
    }
    // Guards the test itself: damage too mild to matter, or a reader that lets nearly everything
    // through, would otherwise pass unnoticed.
    EXPECT_GT (refused, 1000);

    refused = 0;
    for (int i = 0; i < 2000; ++i)
    {
        SCOPED_TRACE (i);
        // The generator carries on from the take loop, so a change in the draws made there changes
        // the cases here.
        auto b = mutate (fixSeed, rng);
        ASSERT_TRUE (tf::fixPath (kId).replaceWithData (b.data(), b.size()));
        std::vector<trobe::clean::Fix> fixes;
        if (! tf::readFixes (tf::fixPath (kId), 4800, fixes))
        {
            ++refused;
            continue;
        }
        for (const auto& f : fixes)
        {
            ASSERT_GE (f.start, 0);
            // Added in 64 bits, so a start near the top of the 32-bit range cannot wrap the sum to
            // a small number.
            ASSERT_LE ((std::int64_t) f.start + (std::int64_t) f.delta.size(), 4800);
            ASSERT_TRUE (finiteWithin (f.delta, tf::kMaxSample));
        }
    }
    EXPECT_GT (refused, 500);
}

// A random edit-state text: lists of items with odd numbers, separators and lengths.
juce::String oddText (std::mt19937& rng, int fields)
{
    const char* numbers[] = { "1e30", "-1e30", "nan", "inf", "-inf", "1e308", "9223372036854775807",
                              "-9223372036854775808", "0", "64.5", "-3", "120", "abc", "", "1e-30", "127.99" };
    juce::String text;
    const int items = (int) (rng() % 6);
    for (int i = 0; i < items; ++i)
    {
        if (i > 0)
            text << ";";
        // With two fields an item may read 64.5:120,abc. With none it ends at its separator.
        text << numbers[rng() % std::size (numbers)] << (rng() % 4 == 0 ? "-" : ":");
        for (int k = 0; k < fields; ++k)
            text << (k > 0 ? (rng() % 5 == 0 ? ":" : ",") : "") << numbers[rng() % std::size (numbers)];
    }
    return text;
}

juce::ValueTree oddState (std::mt19937& rng)
{
    // The properties draw from the generator in this order, so adding or moving one shifts the
    // texts of those after it and of later cases.
    juce::ValueTree t ("KavroOrvan");
    t.setProperty ("note_edits", oddText (rng, 1), nullptr);
    t.setProperty ("drawn", oddText (rng, 1), nullptr);
    t.setProperty ("note_fx", oddText (rng, 5), nullptr);
    t.setProperty ("mod_adj", oddText (rng, 2), nullptr);
    t.setProperty ("zones", oddText (rng, 1), nullptr);
    t.setProperty ("keeps", oddText (rng, 1), nullptr);
    t.setProperty ("edits_base", oddText (rng, 0), nullptr);
    t.setProperty ("fx_manual", rng() % 2 == 0, nullptr);
    t.setProperty ("fx_events", oddText (rng, 12), nullptr);
    return t;
}

TEST_F (TakeInputFuzz, DamagedEditStatesReadWithinRange)
{
    std::mt19937 rng (151226);
    for (int i = 0; i < 3000; ++i)
    {
        SCOPED_TRACE (i);
        trobe::TakeEdits::Lists l;
        // A refused state ends the case; nothing is required of the lists then.
        if (! es::readLists (oddState (rng), l))
            continue;
        for (const auto& p : l.pitchEdits)
            ASSERT_TRUE (p.target >= es::kLowestNote && p.target <= es::kHighestNote);
        for (const auto& [frame, pitch] : l.drawn)
            ASSERT_TRUE (pitch >= es::kLowestNote && pitch <= es::kHighestNote && std::abs (frame) <= es::kMaxFrame);
        for (const auto& n : l.noteFx)
            for (const float a : { n.edit.amount1, n.edit.amount2, n.edit.amount3, n.edit.amount4, n.edit.amount5 })
                ASSERT_TRUE (std::abs (a) <= es::kMaxGlideMs);
        // One symmetric bound serves here, the larger of the two dB limits by size. A span must
        // also hold something: start equal to end fails.
        for (const auto& m : l.mods)
            ASSERT_TRUE (std::abs (m.value) <= std::max (std::abs (es::kLowestDb), es::kHighestDb) && m.start < m.end);
        for (const auto& z : l.zones)
            ASSERT_TRUE (std::abs (z.start) <= es::kMaxPosition && std::abs (z.end) <= es::kMaxPosition);
    }
}

TEST_F (TakeInputFuzz, DamagedStatesRenderFinite)
{
    VoixProcessor proc (true);
    auto& tuner = *proc.takeTuner();
    tuner.prepare (48000.0);
    // 1.0 is the top of JUCE's normalised parameter range, which turns a switch on. It is set
    // before the take is built, so the switches are on for that render and those in the loop.
    for (const char* id : { "high_on", "low_on", "vb_on", "clean_on" })
        if (auto* p = proc.tree()->getParameter (id))
            p->setValueNotifyingHost (1.0f);
    const auto phrase = ts::sungPhrase (48000.0);
    ASSERT_TRUE (tuner.buildTake (phrase.audio, 0));
    std::mt19937 rng (7);
    // One tuner takes all the states in turn, so a failing case may depend on the states restored
    // before it.
    for (int i = 0; i < 24; ++i)
    {
        SCOPED_TRACE (i);
        tuner.restoreState (oddState (rng));
        tuner.renderTake();
        const auto r = tuner.publishedRender();
        ASSERT_NE (r, nullptr);
        for (const auto* layer : { &r->lead, &r->high, &r->low })
            ASSERT_TRUE (finiteWithin (*layer, 64.0f));
    }
}
} // namespace
} // namespace take_input_fuzz_test
