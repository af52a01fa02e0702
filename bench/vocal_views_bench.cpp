// The module views' repaints: the parametric EQ page with the live voice behind it, as its 50 ms
// timer draws it (goal: under 4 ms a frame at zoom 1, so 30 frames a second cost under 12 %),
// and the reverb page's graph in both layouts.

#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/eq/param_eq_view.h"
#include "vocal/ui/views/fx/fx_view.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>

namespace
{
void setPlain (VoixProcessor& p, const char* id, float v)
{
    auto* param = p.tree()->getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

// One timer tick with a moving voice picture and a full repaint, at zoom range(0) / 10 of the
// page's size in the panel at zoom 1 (936 x 556).
void ParamEqFrame (benchmark::State& state)
{
    trobe::ui::suiteLook = true;
    trobe::ui::applyTheme (0);
    const float zoom = (float) state.range (0) / 10.0f;
    VoixProcessor p;
    setPlain (p, "pq3_g", 6.0f);
    setPlain (p, "pq1_t", 3.0f);
    setPlain (p, "pq1_s", 5.0f);
    trobe::ui::LookAndFeel laf;
    ParamEqView view (p);
    view.setLookAndFeel (&laf);
    view.setBounds (0, 0, 936, 556);
    view.bubblePin = 2;
    view.hintAlpha = 1.0f;
    juce::Image image (juce::Image::ARGB, (int) std::ceil (936 * zoom), (int) std::ceil (556 * zoom), true);
    std::array<float, 21> powers {};
    int frame = 0;
    for (auto _ : state)
    {
        for (int k = 0; k < 21; ++k)
            powers[(size_t) k] = (float) std::pow (10.0, (-40.0 + 12.0 * std::sin (0.3 * k + 0.2 * frame)) / 10.0);
        view.tick (powers.data(), 0.0, false);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        view.paintEntireComponent (g, false);
        ++frame;
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    view.setLookAndFeel (nullptr);
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (ParamEqFrame)->Arg (10)->Arg (18)->Unit (benchmark::kMillisecond);

// The reverb page's whole card at zoom 1: range(0) 0 normal, 1 advanced.
void ReverbFrame (benchmark::State& state)
{
    trobe::ui::suiteLook = true;
    trobe::ui::applyTheme (0);
    VoixProcessor p;
    trobe::ui::LookAndFeel laf;
    FxView view (p, 4, false);
    view.setLookAndFeel (&laf);
    view.expanded = state.range (0) != 0;
    view.setBounds (0, 0, 936, 420);
    juce::Image image (juce::Image::ARGB, 936, 420, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    view.setLookAndFeel (nullptr);
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (ReverbFrame)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
