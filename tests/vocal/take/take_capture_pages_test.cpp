#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"

namespace take_capture_pages_test
{
namespace
{
using trobe::TakeTuner;

class TakeCapturePages : public trobe::test::TempDataDir
{
};

// A value of its own for every host position, never 0 (what an untouched page reads).
float valueAt (std::int64_t pos)
{
    return (float)(1 + pos % 9973) * 1.0e-4f;
}

// A kernel before 5.14 whose memory-lock limit is too small: no way to fault a page in without
// writing it.
bool refuseFaultIn (void*, std::size_t) { return false; }

// Pages that `length` floats take, and how many of them are in memory.
std::int64_t pagesOf (std::int64_t length)
{
    const auto page = (std::int64_t)sysconf (_SC_PAGESIZE);
    return (length * (std::int64_t)sizeof (float) + page - 1) / page;
}

std::int64_t residentPages (const float* data, std::int64_t length)
{
    std::vector<unsigned char> in ((size_t)pagesOf (length));
    if (mincore (const_cast<float*> (data), (size_t)(length * (std::int64_t)sizeof (float)), in.data()) != 0) return -1;
    return std::count_if (in.begin(), in.end(), [] (unsigned char v) { return (v & 1) != 0; });
}

// The worker faults the capture buffer in ahead of the play position while the audio thread
// writes captured samples into it. Blocks far faster than real time, each pass a jump forward
// into the pages being faulted in: the capture overtakes the worker's lead over and over, and
// every sample it wrote (each page's first one with them) is still there afterwards. Where no
// page can be faulted in without writing it, the whole buffer is in memory before the audio
// thread sees it, and the worker's pass writes nothing.
TEST_F (TakeCapturePages, EverySampleIsKeptWhenTheCaptureOutrunsTheWorker)
{
    struct Case
    {
        const char* name;
        bool (*faultIn) (void*, std::size_t); // null: this kernel's way
    };
    const Case cases[] = {{"faulted in ahead", nullptr}, {"no way to fault pages in ahead", &refuseFaultIn}};
    // Each round a fresh buffer: the race is narrow, so each case is run several times.
    constexpr int rounds = 6;
    for (int round = 0; round < 2 * rounds; ++round)
    {
        const auto& k = cases[round / rounds];
        SCOPED_TRACE (k.name);
        SCOPED_TRACE (round % rounds);
        VoixProcessor p; // a live instance: it keeps a capture buffer
        auto& t = *p.takeTuner();
        t.renderAdopted = true; // its own worker idle: the thread below faults the pages without a pause
        if (k.faultIn != nullptr) t.faultInPages = k.faultIn;
        t.prepare (48000);
        ASSERT_TRUE (t.ensureCaptureBuffer());
        const auto* c = t.captureBuffer();
        ASSERT_NE (c, nullptr);
        if (k.faultIn != nullptr)
            EXPECT_EQ (residentPages (c->data.get(), c->length), pagesOf (c->length))
                << "the whole buffer is in memory before the audio thread sees it";
        t.captureArmed.store (true);

        std::atomic<bool> done{false};
        std::thread worker (
            [&]
            {
                while (!done.load())
                    t.touchCapturePages();
            });

        const int n = 2048;
        std::vector<float> l (n), r (n);
        trobe::fx::State fx;
        // Passes of 0.1 s, each starting 0.6 s on from the last one's start: into the pages the
        // worker faults in from 0.4 s ahead of where it last saw the position.
        std::vector<std::pair<std::int64_t, std::int64_t>> written;
        const auto pass = (std::int64_t) (0.1 * 48000), step = (std::int64_t) (0.6 * 48000);
        for (std::int64_t start = 0; start + pass + n < c->length; start += step)
        {
            for (std::int64_t pos = start; pos < start + pass; pos += n)
            {
                for (int i = 0; i < n; ++i)
                    l[(size_t)i] = r[(size_t)i] = valueAt (pos + i);
                t.playBlock (l.data(), r.data(), n, true, pos, nullptr, nullptr, nullptr, nullptr, fx, nullptr, nullptr,
                             nullptr, nullptr, 0, nullptr, nullptr, nullptr);
            }
            written.emplace_back (start, start + pass + (n - pass % n) % n);
        }
        done.store (true);
        worker.join();

        const float* data = c->data.get();
        std::int64_t lost = 0, lostPageStarts = 0, first = -1;
        for (const auto& [from, to] : written)
            for (auto pos = from; pos < to; ++pos)
                if (data[pos] != valueAt (pos))
                {
                    ++lost;
                    lostPageStarts += pos % 1024 == 0 ? 1 : 0;
                    if (first < 0) first = pos;
                }
        EXPECT_EQ (lost, 0) << lostPageStarts << " of them at a page start, the first at " << first;
    }
}
} // namespace
} // namespace take_capture_pages_test
