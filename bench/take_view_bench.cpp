// The take view: painting the big editor over a three-minute take at zoom 1 and 1.8 (goal: under
// 8 ms a frame on one core), and the time from the capture's stop to a playable corrected take,
// reported per minute of audio (the worker's build, analysis and render, its poll included).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_signals.h"
#include "tests/vocal/ui/take_view/synthetic_take.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/take_view/take_view.h"

namespace
{
namespace ts = trobe::testsig;
constexpr double kRate = 48000.0;

void useTempDataDir()
{
    const auto dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro_bench").getChildFile ("Kavro");
    dir.createDirectory();
    setenv ("KAVRO_DATA_DIR", dir.getFullPathName().toRawUTF8(), 1);
}

std::vector<float> sungTake (double seconds)
{
    ts::VoiceOptions o;
    o.sampleRate = kRate;
    const auto phrase = ts::defaultPhrase();
    for (double base = 0.0; base + 5.2 <= seconds; base += 5.2)
        for (auto n : phrase)
        {
            n.startSec += base;
            o.notes.push_back (n);
        }
    o.tailSec = 0.1;
    auto s = ts::sungVoice (o);
    s.audio.resize ((size_t)(seconds * kRate), 0.0f);
    return std::move (s.audio);
}

// Arg: zoom x 10. The whole take in the big editor, the mouse over the plot.
void BM_TakeViewPaint (benchmark::State& state)
{
    useTempDataDir();
    trobe::ui::suiteLook = true;
    VoixProcessor proc (true);
    auto& tuner = *proc.takeTuner();
    tuner.publishRender (nullptr, trobe::test::syntheticTakeView (180.0));
    trobe::ui::LookAndFeel laf;
    trobe::ui::TakeView view (tuner, *proc.tree());
    view.setLookAndFeel (&laf);
    view.setSize (1000, 560);
    view.setBigEditor (true);
    view.mousePos = {600.0f, 300.0f};
    const float zoom = (float)state.range (0) / 10.0f;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (1000 * zoom), juce::roundToInt (560 * zoom), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        view.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.counters["frames"] = view.frames;
    view.setLookAndFeel (nullptr);
}

// Arg: seconds of audio. A pass in the capture buffer, then the stop's request to the worker;
// timed until the corrected render of the new take is published.
void BM_StopToPlayableTake (benchmark::State& state)
{
    useTempDataDir();
    VoixProcessor proc;
    auto& t = *proc.takeTuner();
    t.prepare (kRate);
    while (t.captureBuffer() == nullptr)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const double seconds = (double)state.range (0);
    const auto audio = sungTake (seconds);
    std::copy (audio.begin(), audio.end(), t.captureBuffer()->data.get() + 48000);
    double ms = 0.0;
    for (auto _ : state)
    {
        const int builds = t.builds.load(), renders = t.rendersDone.load();
        t.capturedFirst = 48000;
        t.capturedEnd = 48000 + (std::int64_t)audio.size();
        t.captureReplacesTake = false;
        const auto a = std::chrono::steady_clock::now();
        t.punchRequest = true;
        while (t.builds.load() == builds || t.rendersDone.load() == renders || !t.renderReady.load() ||
               t.status.load() != 4)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        ms += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - a).count();
    }
    state.counters["ms_per_minute"] = ms / (double)state.iterations() / (seconds / 60.0);
}
} // namespace

BENCHMARK (BM_TakeViewPaint)->Arg (10)->Arg (18)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StopToPlayableTake)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
