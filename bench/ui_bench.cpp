// Painting a full editor frame of the kit: backdrop, section plates with cards and screws, and
// 24 knobs with captions and value lines, at zoom 1 and 1.8 (a 60 Hz frame is 16 ms).

#include <benchmark/benchmark.h>

#include "foundation/finite_parameter.h"
#include "ui/knob.h"
#include "ui/look_and_feel.h"
#include "ui/paint_cache.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "stub_processor.h"

#include <memory>
#include <vector>

namespace
{
using trobe::ui::Knob;

// The layout relies on 24 knobs being four sections of six. Another count also needs changes to
// the section arithmetic and the plate loop in Frame.
constexpr int designWidth = 1000, designHeight = 780, knobCount = 24;

struct Processor : trobe::test::StubProcessor
{
    // layout() is static because it runs while the tree member is still being constructed.
    Processor() : trobe::test::StubProcessor ("Bench"), tree (*this, nullptr, "Bench", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        // Even parameters run from -24 to 24 dB around 0, odd ones from 0 to 1 around 0.5. The IDs
        // p0 to p23 are the ones Frame looks up.
        for (int i = 0; i < knobCount; ++i)
            l.add (std::make_unique<trobe::FloatParameter> (
                "p" + juce::String (i), "Param " + juce::String (i),
                i % 2 == 0 ? juce::NormalisableRange<float> (-24.0f, 24.0f)
                           : juce::NormalisableRange<float> (0.0f, 1.0f),
                i % 2 == 0 ? 0.0f : 0.5f, juce::AudioParameterFloatAttributes().withLabel (i % 2 == 0 ? "dB" : "")));
        return l;
    }


    juce::AudioProcessorValueTreeState tree;
};

// Four section plates of six knobs each on the editor backdrop.
struct Frame : juce::Component
{
    // The knobs are built on the processor's tree, so the processor must outlive the frame;
    // PaintFrame declares it first for that reason.
    explicit Frame (Processor& p)
    {
        setLookAndFeel (&look);
        setSize (designWidth, designHeight);
        for (int i = 0; i < knobCount; ++i)
        {
            auto& k = *knobs.emplace_back (std::make_unique<Knob> (p.tree, "p" + juce::String (i)));
            k.setTexts ("Knob " + juce::String (i), {}, false);
            const auto section = i / 6, slot = i % 6;
            // Sections fill downwards, then across. Knob 14 is slot 2 of section 2: x is 40 + 300
            // = 340 and y is 170, then the next line adds 480 for the right-hand column, giving
            // 820.
            k.setBounds (40 + (slot % 3) * 150, 170 + section % 2 * 290 + (slot / 3) * 140, 140, 140);
            k.setTopLeftPosition (k.getX() + (section / 2) * 480, k.getY());
            addAndMakeVisible (k);
            auto& param = *p.tree.getParameter ("p" + juce::String (i));
            // Spreads the normalised values over 0 to 6/7, so neighbouring knobs are drawn in
            // different positions.
            param.setValueNotifyingHost ((float) (i % 7) / 7.0f);
        }
    }

    ~Frame() override
    {
        // Knobs go first, while the look they inherit from this component still exists. The look
        // is then detached before it is destroyed as a member.
        knobs.clear();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        trobe::ui::paintPanelBackdrop (g, getWidth(), getHeight());
        for (int s = 0; s < 4; ++s)
        {
            // Same order as the knob sections: plate 3 lies at x 500, y 420, in the right column
            // and lower row.
            const juce::Rectangle<float> plate (20.0f + (float) (s / 2) * 480.0f, 130.0f + (float) (s % 2) * 290.0f,
                                                470.0f, 280.0f);
            trobe::ui::paintMetalPlate (g, plate, 8.0f, trobe::ui::palette (trobe::ui::Colour::plateTop),
                                        trobe::ui::palette (trobe::ui::Colour::plateBottom), 1.0f);
            trobe::ui::drawPlateBevel (g, plate, 8.0f, true);
            trobe::ui::drawCard (g, plate.reduced (6.0f), "Section " + juce::String (s));
            trobe::ui::drawScrew (g, plate.getTopRight().translated (-12.0f, 12.0f), 10.0f);
        }
    }

    trobe::ui::LookAndFeel look;
    std::vector<std::unique_ptr<Knob>> knobs;
};

void PaintFrame (benchmark::State& state)
{
    // Look and theme are global, so they are set before the frame is built and painted.
    trobe::ui::suiteLook = true;
    trobe::ui::applyTheme ((int) state.range (1));
    Processor p;
    Frame frame (p);
    const auto zoom = (float) state.range (0) / 10.0f;
    // The image is sized in scaled pixels: zoom 1.8 gives 1800 x 1404.
    juce::Image image (juce::Image::ARGB, (int) std::lround (designWidth * zoom), (int) std::lround (designHeight * zoom),
                       true);
    // Taken after the frame is built, so the counter shows only cache builds made while painting,
    // not those of earlier runs.
    const auto buildsBefore = trobe::ui::paintCacheBuilds();
    for (auto _ : state)
    {
        // A new context for each frame keeps the scale from accumulating; reusing one would turn
        // 1.8 into 3.24 on the second frame.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        // Paints the backdrop and plates, then the child knobs over them, without needing a
        // window.
        frame.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.SetItemsProcessed (state.iterations()); // frames per second
    state.counters["cache_builds"] = trobe::ui::paintCacheBuilds() - buildsBefore;
    // Puts the base theme back, so a run with theme 4 does not colour whatever is painted next.
    trobe::ui::applyTheme (0);
}
} // namespace

// zoom x 10, theme (0 base, 4 Prestige: the gold caps and sheens)
BENCHMARK (PaintFrame)->Args ({ 10, 0 })->Args ({ 18, 0 })->Args ({ 10, 4 })->Args ({ 18, 4 })->Unit (benchmark::kMillisecond);
