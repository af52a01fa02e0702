// The take view: painting the big editor over a three-minute take at zoom 1 and 1.8 (goal: under
// 8 ms a frame on one core), and the time from the capture's stop to a playable corrected take,
// reported per minute of audio (the worker's build, analysis and render, its poll included); and
// a note drag of two scale steps, from the mouse's release to the published render of the take
// (goal: under 300 ms on a three-minute take, the worker's poll included).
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
#include "vocal/ui/take_view/take_view_model.h"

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

// Arg: seconds of audio. A real take built and rendered once; each iteration drags a held note
// two scale steps (alternately up and down) through the view's handlers and waits for the
// render that follows.
void BM_NoteDragToRender (benchmark::State& state)
{
    useTempDataDir();
    trobe::ui::suiteLook = true;
    VoixProcessor proc;
    auto& t = *proc.takeTuner();
    t.prepare (kRate);
    while (t.captureBuffer() == nullptr)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto audio = sungTake ((double)state.range (0));
    std::copy (audio.begin(), audio.end(), t.captureBuffer()->data.get() + 48000);
    t.capturedFirst = 48000;
    t.capturedEnd = 48000 + (std::int64_t)audio.size();
    t.punchRequest = true;
    while (!t.renderReady.load() || t.status.load() != 4 || t.view() == nullptr || t.view()->notes.empty())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    trobe::ui::TakeViewModel model (t, *proc.tree());
    model.bigEditor = true;
    model.prepareFrame ({0.0f, 0.0f, 1000.0f, 600.0f});
    int note = -1;
    const auto& notes = model.snapshot->notes;
    for (int i = (int)notes.size() / 2; i < (int)notes.size() && note < 0; ++i)
        if (notes[(size_t)i].held && notes[(size_t)i].last - notes[(size_t)i].first > 20) note = i;
    if (note < 0)
    {
        state.SkipWithError ("no held note");
        return;
    }
    const auto n = notes[(size_t)note];
    model.showAround ((n.first + n.last) / 2.0, 400.0);
    model.manualPitchRange = true;
    model.manualPitchLo = (float)n.centre - 12.0f;
    model.manualPitchHi = (float)n.centre + 12.0f;
    double ms = 0.0;
    int direction = 1;
    for (auto _ : state)
    {
        model.prepareFrame ({0.0f, 0.0f, 1000.0f, 600.0f});
        const int i =
            model.noteAt ({model.frameToX ((n.first + n.last) / 2), model.pitchToY (model.shownNotePitch (note))});
        if (i < 0)
        {
            state.SkipWithError ("the note moved out of reach");
            break;
        }
        const float from = model.shownNotePitch (i);
        const float step = model.plotBounds.getHeight() / (model.pitchHi - model.pitchLo);
        const juce::Point<float> press (model.frameToX ((n.first + n.last) / 2), model.pitchToY (from));
        trobe::ui::TakeViewModel::Pointer p;
        p.pos = press;
        model.pointerDown (p);
        p.pos = press.translated (0.0f, -2.6f * step * (float)direction);
        model.pointerDrag (p);
        const auto before = t.view();
        const auto a = std::chrono::steady_clock::now();
        model.pointerUp (p);
        while (t.view() == before)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ms += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - a).count();
        direction = -direction;
    }
    state.counters["ms_per_drag"] = ms / (double)std::max<benchmark::IterationCount> (state.iterations(), 1);
}
} // namespace

BENCHMARK (BM_TakeViewPaint)->Arg (10)->Arg (18)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StopToPlayableTake)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
BENCHMARK (BM_NoteDragToRender)->Arg (180)->Unit (benchmark::kMillisecond)->Iterations (6)->UseRealTime();
