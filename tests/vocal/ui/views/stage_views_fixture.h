#pragma once

// What the stage views' tests share: a processor with the kit's look, parameter access by plain
// value, a count of the host gestures, pointer events at float positions and a snapshot that
// fails on any text outside its box.

#include "tests/vocal/ui/view_fixture.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/snapshot_check.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace trobe::test
{
// Host gestures seen per parameter index.
struct GestureCount : juce::AudioProcessorListener
{
    std::map<int, int> begins, ends;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }
    int total() const
    {
        int n = 0;
        for (const auto& [i, c] : begins)
            n += c;
        return n;
    }
};

class StageViewFixture : public trobe::test::ViewTest
{
protected:
    void set (const char* id, float plainValue)
    {
        auto* p = proc.tree()->getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }
    float get (const char* id) const { return proc.tree()->getRawParameterValue (id)->load(); }
    int indexOf (const char* id) const
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (proc.tree()->getParameter (id));
        return p != nullptr ? p->getParameterIndex() : -1;
    }

    static juce::MouseEvent at (juce::Component& c, juce::Point<float> pos, int clicks = 1,
                                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, now, pos, now, clicks, false);
    }

    // The pages sit on the panel's metal plate.
    static void snapshot (juce::Component& c, float zoom, const juce::String& folder, const juce::String& name)
    {
        checkSnapshot (c, zoom, folder, name, 10, [&c] (juce::Graphics& g)
                       {
                           trobe::ui::paintMetalPlate (g, c.getLocalBounds().toFloat(), 0.0f,
                                                       trobe::ui::palette (trobe::ui::Colour::plateTop),
                                                       trobe::ui::palette (trobe::ui::Colour::plateBottom), 1.0f);
                       });
    }

    VoixProcessor proc;
    trobe::ui::LookAndFeel look;
};
} // namespace trobe::test
