#include "tests/vocal/processor/voix_test_rig.h"

#include "test_signals.h"
#include "vocal/take/take_files.h"
#include "vocal/ui/voix_editor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace audio_thread_pages_test
{
// Minor page faults on the audio thread: a block that writes or reads memory no thread touched
// before waits for the kernel to map it, a fraction of a millisecond per page. A live instance
// with every layer, voice and effect on and its editor open plays the first seconds after a
// project naming a saved take is set, stops while the take loads, and plays the take: every
// buffer the chain, the layers, the take's playback and the editor's meters write must have been
// touched where it was allocated. The editor opens after prepareToPlay, as in a host: the first
// desktop JUCE makes forks a child, after which every page of the process is copy-on-write until
// written again. Run in a freshly started copy of this program, where no earlier test left the
// heap's pages in memory and no desktop exists yet.
namespace
{
namespace ts = trobe::testsig;
constexpr double kFs = 48000.0;
constexpr int kBlock = 512;
constexpr double kPlaySeconds = 10.0;
const juce::String kTakeId = "4f1c2a7be0d94c6a8e35b7d2a0c91e64";

long threadMinorFaults()
{
    rusage u{};
    getrusage (RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// A host's audio thread has run a while: its stack is in memory down to where a deep call
// reaches.
[[gnu::noinline]] void warmStack()
{
    constexpr size_t bytes = 1 << 20;
    volatile char deep[bytes];
    for (size_t i = 0; i < bytes; i += 1024)
        deep[i] = 0;
}

// 24 s of singing over a room floor 60 dB down, with breaths and "s" sounds.
std::vector<float> sungTake()
{
    ts::VoiceOptions o;
    o.sampleRate = kFs;
    for (double offset = 0.0; offset + 5.0 < 24.0; offset += 5.2)
        for (auto n : ts::defaultPhrase())
        {
            n.startSec += offset;
            o.notes.push_back (n);
        }
    auto audio = ts::sungVoice (o).audio;
    audio.resize ((size_t)(24.0 * kFs), 0.0f);
    const auto floor = ts::pinkNoise (kFs, 24.0, -60.0f, 3);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] += floor[i];
    return audio;
}

// Every switch that turns a layer, a voice, an effect or a meter on.
void everythingOn (VoixProcessor& p)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            ranged != nullptr && ranged->getParameterID().endsWith ("_on"))
            ranged->setValueNotifyingHost (1.0f);
    trobe::test::setPlain (p, "role", 1.0f); // Backs: the 3D placer acts
    trobe::test::setPlain (p, "s3_beat", 1.0f);
    trobe::test::setPlain (p, "vb_form", 2.0f); // the following bass and the dropped voice
    trobe::test::setPlain (p, "dbl_voices", 1.0f);
    trobe::test::setPlain (p, "duck", 1.0f);
}

// The processor's own state with the saved take named in it, set as a host sets a project.
void setProjectWithTake (VoixProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
    if (xml == nullptr) std::exit (10);
    auto state = juce::ValueTree::fromXml (*xml);
    state.setProperty ("take_id", kTakeId, nullptr);
    juce::MemoryBlock withTake;
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), withTake);
    p.setStateInformation (withTake.getData(), (int)withTake.getSize());
}

struct Span
{
    const char* name;
    long faults = 0;
    int blocks = 0, faultingBlocks = 0;
    std::string where; // the first blocks that faulted: block (seconds): faults
};

// The host's audio thread in this test: blocks from the input at the play head at the pace of
// real time, the message loop run between them (the editor's timers read what the blocks wrote,
// the worker faults the capture buffer in ahead of a play position that moves as a host's does).
struct Host
{
    VoixProcessor& p;
    trobe::test::PlayingHead head;
    const std::vector<float>& input;
    juce::AudioBuffer<float> buffer{2, kBlock};
    juce::MidiBuffer midi;
    int blocksRun = 0;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();

    Host (VoixProcessor& processor, const std::vector<float>& in) : p (processor), input (in) { p.setPlayHead (&head); }
    ~Host() { p.setPlayHead (nullptr); }

    void block (Span& span)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
            {
                const auto at = (size_t)(head.samples + i) % input.size();
                buffer.setSample (ch, i, head.playing ? input[at] : 0.0f);
            }
        const long before = threadMinorFaults();
        p.processBlock (buffer, midi);
        const long faults = threadMinorFaults() - before;
        ++blocksRun;
        ++span.blocks;
        if (faults > 0)
        {
            span.faults += faults;
            if (++span.faultingBlocks <= 12)
                span.where += " " + std::to_string (blocksRun) + " (" +
                              std::to_string ((double)head.samples / kFs).substr (0, 5) +
                              " s): " + std::to_string (faults);
        }
        if (head.playing) head.samples += kBlock;
        using namespace std::chrono;
        next = std::max (next + duration_cast<steady_clock::duration> (duration<double> (kBlock / kFs)),
                         steady_clock::now());
        const auto ms = duration_cast<milliseconds> (next - steady_clock::now()).count();
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int)std::max<long long> (1, ms));
    }

    void play (Span& span, int blocks)
    {
        head.playing = true;
        for (int b = 0; b < blocks; ++b)
            block (span);
    }
};

// The first block runs machine code no block ran before: its pages of code and the C library's
// first calls (symbol binding) fault there once, a page or three. So does the first block that
// plays a take, which runs the playback's code for the first time (1-5 faults seen on two busy
// cores, none on an idle machine). Both are counted apart and printed.
constexpr int firstCallBlocks = 1;

[[noreturn]] void playAFreshInstance()
{
    {
        trobe::TakeRecord take;
        take.sampleRate = kFs;
        take.samples = sungTake();
        take.f0.assign (take.samples.size() / 480 + 2, 0.0f);
        if (!trobe::takefile::writeTake (trobe::takefile::takePath (kTakeId), take)) std::exit (11);

        installVoixEditor();
        VoixProcessor p;
        everythingOn (p);
        p.setRateAndBufferSizeDetails (kFs, kBlock);
        p.prepareToPlay (kFs, kBlock);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        if (editor == nullptr) std::exit (12);
        setProjectWithTake (p);
        warmStack();

        Host host (p, take.samples);
        Span first{"the first block"}, before{"before the take"}, loading{"stopped while it loads"},
            takeFirst{"the take's first block"}, after{"after it loaded"};
        const int playBlocks = (int)(kPlaySeconds * kFs / kBlock);
        host.play (first, firstCallBlocks);
        host.play (before, playBlocks - firstCallBlocks);
        auto& tuner = *p.takeTuner();
        host.head.playing = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes (3);
        while ((tuner.rendersDone.load() < 1 || !tuner.renderIdle() || tuner.status.load() != 4) &&
               std::chrono::steady_clock::now() < until)
            host.block (loading);
        if (tuner.publishedRender() == nullptr) std::exit (13);
        host.head.samples = 0; // played again from the top
        host.play (takeFirst, firstCallBlocks);
        host.play (after, playBlocks - firstCallBlocks);

        bool clean = true;
        for (const auto* s : {&before, &loading, &after})
        {
            std::fprintf (stderr, "%s: %ld faults in %d of %d blocks;%s\n", s->name, s->faults, s->faultingBlocks,
                          s->blocks, s->where.c_str());
            clean = clean && s->faults == 0;
        }
        for (const auto* s : {&first, &takeFirst})
            std::fprintf (stderr, "%s: %ld faults\n", s->name, s->faults);
        std::fflush (stderr);
        editor.reset();
        std::exit (clean ? 0 : 1);
    }
}
} // namespace

TEST (AudioThreadPages, NoBlockTouchesFreshMemoryWithEverythingOnAndTheEditorOpen)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (playAFreshInstance(), ::testing::ExitedWithCode (0), "");
}
} // namespace audio_thread_pages_test
