#include "tests/vocal/processor/voix_test_rig.h"

#include "alloc_counter.h"
#include "lock_counter.h"
#include "syscall_counter.h"
#include "tests/foundation/link_test_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace audio_thread_calls_test
{
// What the audio thread does over a playing, linked session: a Kavro Key publishing key, beat
// levels and chords in its slots, a singing Lead, and a Backs instance with linked ducking, the
// beat module driving the key's filter, chord following and peer notches. Counted on the
// processing thread: heap allocations, blocking locks, system calls, clock and maths calls.
namespace
{
using trobe::test::setPlain;
using Head = trobe::test::PlayingHead;
namespace tl = trobe::link;
constexpr double kFs = 48000.0;
constexpr int kBlock = 480;
constexpr int kKeySlot = 5, kLeadSlot = 6;
constexpr std::int64_t kKeyId = 500, kLeadId = 600;

// The other processes' side, written between blocks as they would: the key plug-in's slots
// (heartbeats, beat level and chord of every 512-sample index) and the singing Lead's peaks.
struct OtherInstances
{
    std::vector<float> leadVoice = std::vector<float> (kBlock);

    void advance (std::int64_t position)
    {
        tl::touchProdSlot (kKeySlot);
        if (auto* lb = tl::linkView())
            std::atomic_ref<std::int64_t> (lb->slots[kKeySlot].heartbeat).store (tl::nowMs());
        for (auto k = position / 512; k <= (position + kBlock) / 512 + 2; ++k)
        {
            tl::writeBeatLevel (kKeySlot, k, 0.02f);
            tl::writeBeatCode (kKeySlot, k, (int) (k / 32) % 24);
        }
        for (int i = 0; i < kBlock; ++i)
            leadVoice[(size_t) i] = 0.3f * (float) std::sin (2.0 * M_PI * 220.0 * (double) (position + i) / kFs);
        tl::publishPeaks (kLeadSlot, position, leadVoice.data(), kBlock);
    }
};

// A Backs instance set up to run every linked path.
struct LinkedBacks
{
    Head head;
    VoixProcessor p;
    juce::AudioBuffer<float> buf { 2, kBlock };
    juce::MidiBuffer midi;

    LinkedBacks()
    {
        p.setPlayHead (&head);
        for (const auto& [id, value] : { std::pair { "role", 1.0f }, { "link_amt", 1.0f }, { "duck", 1.0f },
                                         { "duck_depth", 0.5f }, { "prod_on", 1.0f }, { "prod_hp", 250.0f },
                                         { "prod_trem", 12.0f }, { "prod_mix", 1.0f }, { "ch_chords", 1.0f } })
            setPlain (p, id, value);
        p.prepareToPlay (kFs, kBlock);
        p.setKeySource ("Beat");
        auto& notch = p.mixState().notches[0];
        notch.slot = kLeadSlot;
        notch.hz = 2500.0f;
        notch.gainDb = 4.0f;
        notch.depthDb = 3.0f;
    }

    ~LinkedBacks() { p.setPlayHead (nullptr); }

    void fill()
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = 0.1f * (float) std::sin (2.0 * M_PI * 330.0 * (double) (head.samples + i) / kFs);
            buf.setSample (0, i, x);
            buf.setSample (1, i, x);
        }
    }

    void process()
    {
        p.processBlock (buf, midi);
        head.samples += kBlock;
    }
};

struct Counts
{
    long allocations = 0, locks = 0, systemCalls = 0, mostClockReads = 0, mostWallClockReads = 0, mostMathCalls = 0;
    const char* lastCall = "";
};

class AudioThreadCalls : public trobe::linktest::LinkTest
{
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        plantKeySlot (kKeySlot, kKeyId, "Beat", 2, 0.9f);
        plantProdOwner (kKeySlot, kKeyId);
        plantSlot (kLeadSlot, kLeadId, 0, tl::roleLead, "Lead");
    }
};
} // namespace

TEST_F (AudioThreadCalls, APlayingLinkedBacksMakesNoAllocationLockOrSystemCall)
{
    OtherInstances others;
    LinkedBacks backs;
    ASSERT_EQ (backs.p.keySourceSlot(), kKeySlot);

    for (int b = 0; b < 20; ++b) // settle: first blocks may size what preparation left
    {
        others.advance (backs.head.samples);
        backs.fill();
        backs.process();
    }

    Counts counts;
    for (int b = 0; b < 300; ++b)
    {
        others.advance (backs.head.samples);
        backs.fill();
        trobe::test::AllocCounter allocations;
        trobe::test::LockCounter locks;
        trobe::test::SyscallCounter calls;
        backs.process();
        counts.allocations += allocations.allocations();
        counts.locks += locks.waits();
        counts.systemCalls += calls.systemCalls();
        if (calls.systemCalls() > 0)
            counts.lastCall = calls.lastCall();
        counts.mostClockReads = std::max (counts.mostClockReads, calls.clockReads());
        counts.mostWallClockReads = std::max (counts.mostWallClockReads, calls.wallClockReads());
        counts.mostMathCalls = std::max (counts.mostMathCalls, calls.mathCalls());
    }

    // Every linked path ran.
    EXPECT_EQ (backs.p.beatModule().status.load(), trobe::BeatModule::delivered);
    EXPECT_EQ (pb->slots[kKeySlot].controller, (std::int64_t) backs.p.instanceId());
    EXPECT_GT (backs.p.peerNotchingAmount(), 0.5f);
    EXPECT_EQ (backs.p.sidechainSourceKind(), 2);

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counts.systemCalls, 0) << "last: " << counts.lastCall;
    EXPECT_LE (counts.mostWallClockReads, 1) << "the link's clock, once a block";
    EXPECT_LT (counts.mostClockReads, 16) << "a few stage timers a block, never one per sample";
    EXPECT_LT (counts.mostMathCalls, kBlock / 4) << "no maths library call per sample";
}

// A process where no Kavro Key ran and nothing mapped the link yet: the Key and the Lead live in
// other processes (here: mappings of our own, apart from the link's). The first blocks of a
// Tavine with a resolved key source must find both blocks mapped by its preparation. Run in a
// freshly started copy of this program, so no earlier test has mapped them.
namespace
{
// Runs in the fresh copy; exits 0 when no block made a system call.
[[noreturn]] void playFirstBlocksOfAFreshProcess()
{
    {
        {
            using trobe::platform::SharedMemory;
            SharedMemory linkMap, prodMap;
            linkMap.open (trobe::platform::sharedObjectName ("KavroLink_v2"),
                          { sizeof (tl::LinkBlock), tl::linkMagic, tl::linkVersion, &tl::initialiseLinkBlock });
            prodMap.open (trobe::platform::sharedObjectName ("KavroProd_v4"),
                          { sizeof (tl::ProdBlock), tl::prodMagic, tl::prodVersion, &tl::initialiseProdBlock });
            auto* lb = static_cast<tl::LinkBlock*> (linkMap.view());
            auto* pb = static_cast<tl::ProdBlock*> (prodMap.view());
            if (lb == nullptr || pb == nullptr)
                std::exit (2);
            auto& key = lb->slots[kKeySlot];
            std::strcpy (key.name, "Beat");
            key.role = tl::roleKey;
            key.keyCode = 2;
            key.confidence = 0.9f;
            key.peakPos = -1;
            key.owner = kKeyId;
            pb->slots[kKeySlot].owner = kKeyId;
            const auto beat = [&] {
                const auto now = tl::nowMs();
                std::atomic_ref<std::int64_t> (key.heartbeat).store (now);
                std::atomic_ref<std::int64_t> (pb->slots[kKeySlot].heartbeat).store (now);
            };
            beat();

            LinkedBacks backs;
            if (backs.p.keySourceSlot() != kKeySlot)
                std::exit (3);
            long systemCalls = 0;
            for (int b = 0; b < 20; ++b)
            {
                beat();
                backs.fill();
                trobe::test::SyscallCounter calls;
                backs.process();
                systemCalls += calls.systemCalls();
            }
            std::exit (systemCalls == 0 ? 0 : 1);
        }
    }
}
} // namespace

TEST (AudioThreadFreshProcess, PreparationMapsBothLinkBlocks)
{
    if (! trobe::test::SyscallCounter::counts)
        GTEST_SKIP() << "the sanitizers' interceptors stand in for the counter";
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (playFirstBlocksOfAFreshProcess(), ::testing::ExitedWithCode (0), "");
}
} // namespace audio_thread_calls_test
