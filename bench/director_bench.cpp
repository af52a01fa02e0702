// The effect director: painting the full editor with 500 blocks over a three-minute take at zoom
// 1 and 1.8, the window showing the whole take (every block and decoration drawn), a focused
// block in the control panel and the play position moving (goal: under 16 ms a frame).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "tests/vocal/ui/views/director/generated_plan.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/characters/module_characters.h"
#include "vocal/ui/views/director/director_view.h"

namespace
{
void useTempDataDir()
{
    const auto dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro_bench").getChildFile ("Kavro");
    dir.createDirectory();
    setenv ("KAVRO_DATA_DIR", dir.getFullPathName().toRawUTF8(), 1);
}

// Arg: zoom x 10.
void BM_DirectorPaint (benchmark::State& state)
{
    useTempDataDir();
    trobe::ui::suiteLook = true;
    VoixProcessor proc (true);
    auto& tuner = *proc.takeTuner();
    if (auto* p = proc.tree()->getParameter ("fx_on")) p->setValueNotifyingHost (1.0f);
    auto v = trobe::test::syntheticTakeView (180.0);
    v->plan = trobe::test::generatedPlan (*v, 500);
    tuner.publishRender (nullptr, v);
    trobe::ui::LookAndFeel laf;
    DirectorView view (proc, trobe::ui::characterNames (12));
    view.setLookAndFeel (&laf);
    view.setSize (928, 526);
    view.setOpen (true);
    view.stopPolling();
    view.model.zoomStart = view.model.zoomEnd = 0.0;
    view.model.selectBlock (9);
    const float zoom = (float)state.range (0) / 10.0f;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (928 * zoom), juce::roundToInt (526 * zoom), true);
    std::int64_t play = v->takeStart;
    for (auto _ : state)
    {
        play += 1600; // one 33-ms poll at 48 kHz
        tuner.playPosition.store (play);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        view.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    tuner.playPosition.store (-1);
    view.setLookAndFeel (nullptr);
}
BENCHMARK (BM_DirectorPaint)->Arg (10)->Arg (18)->Unit (benchmark::kMillisecond);
} // namespace
