#include <benchmark/benchmark.h>

#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/automation/lane_editor.h"

#include <algorithm>
#include <vector>

// The automation lane editor over a heavy song: one frame painted with 300 lanes of 10,000
// points each at zoom 1 and 1.8 (goal: under 16 ms a frame on one core; a playing song repaints
// the same view every 33 ms), frames after a change, and the 33 ms store sync tick when nothing changed and when the store moved (the copy of every lane is retaken).

namespace
{
struct Heavy
{
    VoixProcessor p { true };
    kavro::autodraw::LaneEditor ed { *p.autoRec() };

    Heavy()
    {
        trobe::ui::suiteLook = true;
        auto& rec = *p.autoRec();
        juce::Random rng (7);
        for (int lane = 0, filled = 0; lane < rec.laneCount() && filled < 300; ++lane, ++filled)
        {
            std::vector<AutoRec::Point> pts (10000);
            float v = rng.nextFloat();
            for (int i = 0; i < 10000; ++i)
            {
                v = std::clamp (v + (rng.nextFloat() - 0.5f) * 0.2f, 0.0f, 1.0f);
                pts[(size_t) i] = { 0.25 * i, v, (float) (i % 3) };
            }
            rec.setLanePoints (lane, std::move (pts), false);
        }
        rec.beat = 130.0;
        ed.model.french = [] { return false; };
        ed.setSize (1000, 780);
        ed.openAt (0, 128.0, 144.0);
        ed.stopTimer();
        ed.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 500.0f, 300.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                        0.0f, &ed, &ed, juce::Time(), { 500.0f, 300.0f }, juce::Time(), 1, false));
    }
};

void paintFrame (benchmark::State& state)
{
    static Heavy heavy;
    const auto zoom = (float) state.range (0) / 10.0f;
    juce::Image image (juce::Image::ARGB, (int) (1000 * zoom), (int) (780 * zoom), true);
    state.counters["lanes"] = (double) heavy.ed.model.lanes.size();
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        heavy.ed.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (paintFrame)->Arg (10)->Arg (18)->Unit (benchmark::kMillisecond);

// Frames that can't reuse what the last one kept: 1 = the copy of the lanes was retaken (as
// while recording: every tick), 2 = the view moved (every row's curves drawn anew), 3 = another
// lane became the current one (the overview and two rows drawn anew).
void paintChangedFrame (benchmark::State& state)
{
    static Heavy heavy;
    const auto zoom = (float) state.range (0) / 10.0f;
    juce::Image image (juce::Image::ARGB, (int) (1000 * zoom), (int) (780 * zoom), true);
    int frame = 0;
    for (auto _ : state)
    {
        if (state.range (1) == 1)
            ++heavy.ed.model.seenVersion;
        else if (state.range (1) == 3)
            heavy.ed.view.currentLane = ++frame % 2;
        else
            heavy.ed.model.scrollBeats (++frame % 2 == 0 ? 0.25 : -0.25);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        heavy.ed.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (paintChangedFrame)->Args ({ 18, 1 })->Args ({ 18, 2 })->Args ({ 18, 3 })->Unit (benchmark::kMillisecond);

void syncTick (benchmark::State& state)
{
    static Heavy heavy;
    const bool changed = state.range (0) != 0;
    for (auto _ : state)
    {
        if (changed)
            heavy.p.autoRec()->version.fetch_add (1);
        heavy.ed.model.syncFromStore (false);
        benchmark::DoNotOptimize (heavy.ed.model.lanes.data());
    }
}
BENCHMARK (syncTick)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
