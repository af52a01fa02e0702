// Tavine's main panel: opening the editor, switching pages, and one full repaint at the opening
// zoom and the largest (all well under a 60 Hz frame, 16.7 ms, is the goal).

#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/voix_editor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
void OpenEditor (benchmark::State& state)
{
    trobe::ui::suiteLook = true;
    installVoixEditor();
    VoixProcessor p;
    p.tree()->state.setProperty ("setup_done", true, nullptr);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        benchmark::DoNotOptimize (editor.get());
    }
    state.SetItemsProcessed (state.iterations());
}

// Every page in turn, as clicks on the module strip and the expand links do.
void SwitchPage (benchmark::State& state)
{
    trobe::ui::suiteLook = true;
    installVoixEditor();
    VoixProcessor p;
    p.tree()->state.setProperty ("setup_done", true, nullptr);
    std::unique_ptr<VoixEditor> editor (dynamic_cast<VoixEditor*> (p.createEditor()));
    auto& panel = editor->panel();
    int page = 0;
    for (auto _ : state)
    {
        panel.showPage (page);
        page = (page + 1) % 28;
        benchmark::DoNotOptimize (panel.currentPage);
    }
    state.SetItemsProcessed (state.iterations());
}

// The whole window drawn once at zoom range(0) / 10 on page range(1).
void PaintPanel (benchmark::State& state)
{
    trobe::ui::suiteLook = true;
    trobe::ui::applyTheme (0);
    installVoixEditor();
    VoixProcessor p;
    p.tree()->state.setProperty ("setup_done", true, nullptr);
    p.tree()->state.setProperty ("uiZoom", (double)state.range (0) / 10.0, nullptr);
    p.tree()->state.setProperty ("ui_page5", (int)state.range (1), nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.SetItemsProcessed (state.iterations()); // frames per second
}
} // namespace

BENCHMARK (OpenEditor)->Unit (benchmark::kMillisecond);
BENCHMARK (SwitchPage)->Unit (benchmark::kMillisecond);
// zoom x 10, page (3 Core with five cards, 23 the detail page with the most cards)
BENCHMARK (PaintPanel)
    ->Args ({10, 3})
    ->Args ({18, 3})
    ->Args ({10, 23})
    ->Args ({18, 23})
    ->Unit (benchmark::kMillisecond);
