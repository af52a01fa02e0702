#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "import/import_files.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/engine/talk_box.h"
#include "vocal/take/import/voice_file_reader.h"
#include "vocal/take/render_spares.h"

// Every destructor of a thread_local is registered here as its thread first reaches it; such a
// destructor writes as the thread exits, which the thread checker cannot order, and keeps the
// plug-in's library loaded until the thread ends. Counted on the calling thread, then passed on.
namespace thread_exit_test
{
thread_local int registered = 0; // plain: no destructor of its own
}

extern "C" int __cxa_thread_atexit (void (*dtor) (void*), void* obj, void* dso) noexcept
{
    using Fn = int (*) (void (*) (void*), void*, void*);
    static const auto real = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, "__cxa_thread_atexit"));
    if (real == nullptr) std::abort();
    ++thread_exit_test::registered;
    return real (dtor, obj, dso);
}

namespace thread_exit_test
{
namespace
{
// What the take worker does that once kept a thread_local with a destructor: reading a voice file,
// the talk box's transforms, keeping render buffers.
TEST (ThreadExit, TheTakeWorkersJobsLeaveNothingToDestroyAtThreadExit)
{
    const auto dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("thread_exit_test", "");
    ASSERT_TRUE (dir.createDirectory().wasOk());
    const auto wav = dir.getChildFile ("voice.wav");
    ASSERT_TRUE (trobe::test::writeAudio (wav, 48000.0, {std::vector<float> (48000, 0.25f)}));

    int count = -1;
    std::thread worker (
        [&]
        {
            std::atomic<bool> abort{false};
            trobe::tune::setAbortSlot (&abort);
            const auto decoded = trobe::audioimport::readVoiceFile (wav, 48000.0);
            EXPECT_EQ (decoded.refusal, trobe::audioimport::Refusal::none);
            for (const size_t n : {2048u, 8192u, 16384u})
            {
                std::vector<std::array<double, 2>> d (n, {0.0, 0.0});
                d[1] = {1.0, 0.0};
                trobe::choir::fft (d, false);
                trobe::choir::fft (d, true);
                EXPECT_NEAR (d[1][0], (double)n, 1e-6 * (double)n);
            }
            trobe::keepSpareBuffer (std::vector<float> (1 << 17));
            EXPECT_GE (trobe::spareBuffer (1 << 16).capacity(), (size_t)1 << 17);
            trobe::keepSpareBuffer (std::vector<float> (1 << 17));
            trobe::releaseSpareBuffers();
            trobe::tune::setAbortSlot (nullptr);
            count = registered;
        });
    worker.join();
    dir.deleteRecursively();
    EXPECT_EQ (count, 0);
}
} // namespace
} // namespace thread_exit_test
