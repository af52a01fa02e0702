// Kavro Key's panel repaints whole every 33 ms while its window is open: one frame's cost at
// the opening size and the largest, with a key, a chord and a live beat module shown.

#include "key/key_panel.h"
#include "key/key_processor.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void PaintKeyPanel (benchmark::State& state)
{
    trobe::ui::suiteLook = true;
    trobe::ui::applyTheme ((int) state.range (1));
    KeyProcessor p;
    p.keyCode = 14;
    p.chordCode = 10;
    p.tuningCents = -12.3f;
    p.keyConfidence = 0.8f;
    p.beatLevel = 0.5f;
    p.beatModuleActive = true;
    p.highPassHz = 120.0f;
    p.lowPassHz = 8500.0f;
    trobe::ui::LookAndFeel look;
    KeyPanel panel (p, KeyPanel::designWidth, KeyPanel::designHeight);
    panel.setLookAndFeel (&look);
    const auto scale = 0.8f * (float) state.range (0) / 10.0f; // window pixels per design pixel
    juce::Image image (juce::Image::ARGB, (int) std::lround (KeyPanel::designWidth * scale),
                       (int) std::lround (KeyPanel::designHeight * scale), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        panel.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.SetItemsProcessed (state.iterations()); // frames per second
    panel.setLookAndFeel (nullptr);
    trobe::ui::applyTheme (0);
}
} // namespace

// zoom x 10, theme (0 base, 4 Prestige: gold screws and sheens)
BENCHMARK (PaintKeyPanel)->Args ({ 10, 0 })->Args ({ 18, 0 })->Args ({ 18, 4 })->Unit (benchmark::kMillisecond);
