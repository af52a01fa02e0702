/*
 * Draws single pages of the editor and fails on text that does not fit its box. Each test gives
 * shoot a page number and a prepare function; shoot opens a new editor for each language and zoom,
 * and prepare looks up its view with findView, puts it into a known state and returns it. The
 * whole window is then drawn through a recorder that keeps the glyphs for the text check, and the
 * view's area is written as a PNG. No picture is compared with a stored one, so the files are
 * there to be looked at.
 */
#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/view_fixture.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/eq/eq_view.h"
#include "vocal/ui/views/eq/param_eq_view.h"
#include "vocal/ui/views/fx/fx_view.h"
#include "vocal/ui/voix_editor.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace views_snapshot_test
{
using trobe::test::GlyphRecorder;
using trobe::test::textFaults;

// Depth-first search below `root`, which is not tested itself. The first view of the type that
// `wanted` accepts is returned, an empty `wanted` accepts any, and nullptr means none was found.
template <typename View>
View* findView (juce::Component& root, std::function<bool (View&)> wanted = {})
{
    for (auto* c : root.getChildren())
    {
        if (auto* v = dynamic_cast<View*> (c); v != nullptr && (! wanted || wanted (*v))) return v;
        if (auto* v = findView<View> (*c, wanted)) return v;
    }
    return nullptr;
}

class ViewSnapshots : public trobe::test::ViewTest
{
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // Has to run before shoot calls createEditor, whose result is cast to VoixEditor there.
        installVoixEditor();
    }

    // The host side of a parameter takes 0..1, so the plain value is converted first. The id must
    // exist, as the pointer is used unchecked.
    void setPlain (VoixProcessor& p, const char* id, float v)
    {
        auto* param = p.tree()->getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    }

    // Opens the editor on `page` in each language and zoom, lets `prepare` set the view up,
    // checks every text of the window against its box and writes the view's part as a PNG.
    void shoot (const juce::String& name, int page, const std::function<juce::Component* (VoixProcessor&, VoixEditor&)>& prepare)
    {
        const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS).getChildFile ("views");
        out.createDirectory();
        for (const auto french : {false, true})
            for (const auto zoom : {0.7, 1.0, 1.8})
            {
                const auto file = juce::String::formatted ("%s_%s_zoom%.1f", name.toRawUTF8(), french ? "fr" : "en", zoom);
                SCOPED_TRACE (file);
                // The language is set anew in each round, before the processor and the editor are
                // built, so it does not depend on what an earlier round left.
                trobe::writeSetting ("lang", french ? "fr" : "en");
                trobe::LanguageCache::instance().storeLanguage (french);
                VoixProcessor p;
                // Zoom and page go into the state before createEditor, because the editor takes
                // its zoom from there when it opens.
                p.tree()->state.setProperty ("uiZoom", zoom, nullptr);
                p.tree()->state.setProperty ("ui_page5", page, nullptr);
                p.tree()->state.setProperty ("setup_done", true, nullptr);
                std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
                ASSERT_NE (ed, nullptr);
                auto* view = prepare (p, dynamic_cast<VoixEditor&> (*ed));
                ASSERT_NE (view, nullptr);
                // Climbs from the view to the editor: findView also finds views on hidden pages,
                // and one hidden parent is enough to fail here.
                for (auto* c = view; c != nullptr && c != ed.get(); c = c->getParentComponent())
                    ASSERT_TRUE (c->isVisible()) << "the page shows the view";

                juce::Image image (juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
                GlyphRecorder recorder (image);
                {
                    juce::Graphics g (recorder);
                    ed->paintEntireComponent (g, true);
                }
                const auto area = ed->getLocalArea (view, view->getLocalBounds()).getIntersection (image.getBounds());
                // The glyphs of the whole window are checked, not only those of the view. At most
                // six faults are reported for a picture.
                const auto faults = textFaults (recorder.glyphs, 1.0f);
                for (size_t i = 0; i < faults.size() && i < 6; ++i)
                    ADD_FAILURE() << faults[i] << " (the view at " << area.toString() << ")";
                ASSERT_FALSE (area.isEmpty());
                juce::FileOutputStream png (out.getChildFile (file + ".png"));
                // A FileOutputStream starts at the end of an existing file, so without these two
                // calls a second run would append to the old picture.
                png.setPosition (0);
                png.truncate();
                EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image.getClippedImage (area), png));
            }
    }
};

// A sung voice's short-term band powers: a body around 250 Hz, a presence bump at 2.5 kHz.
std::array<float, 21> voicePowers()
{
    std::array<float, 21> p {};
    for (int k = 0; k < 21; ++k)
    {
        // Third-octave steps from 160 Hz: k = 3 is 320 Hz, k = 12 is 2560 Hz and k = 20 about 16.3
        // kHz.
        const double f = 160.0 * std::pow (2.0, k / 3.0);
        // The level falls by 6 dB per octave on both sides of 250 Hz. At k = 2 (254 Hz) it is
        // about -30.1 dB; at k = 12 the slope alone gives -50.1 and the bump lifts it to about
        // -41.2.
        const double db = -30.0 - 6.0 * std::abs (std::log2 (f / 250.0)) + 9.0 * std::exp (-std::pow (std::log2 (f / 2500.0) / 0.5, 2));
        p[(size_t) k] = (float) std::pow (10.0, db / 10.0);
    }
    return p;
}

TEST_F (ViewSnapshots, ParametricEqWithABellOnTheLiveVoice)
{
    shoot ("param_eq_bell", 21,
           [this] (VoixProcessor& p, VoixEditor& ed) -> juce::Component*
           {
               setPlain (p, "pq3_f", 1000.0f);
               setPlain (p, "pq3_g", 6.0f);
               setPlain (p, "pq3_q", 1.2f);
               auto* v = findView<ParamEqView> (ed);
               if (v == nullptr) return nullptr;
               const auto powers = voicePowers();
               // The view is fed by hand with the same powers each time, so the picture does not
               // depend on audio or a timer.
               for (int i = 0; i < 4; ++i)
                   v->tick (powers.data(), 0.0, false);
               v->select (2);
               v->bubblePin = 2;
               v->hintAlpha = 1.0f;
               return v;
           });
}

TEST_F (ViewSnapshots, VoiceEqCurveWhileListening)
{
    shoot ("voice_eq", 2,
           [] (VoixProcessor&, VoixEditor& ed) -> juce::Component*
           {
               auto* v = findView<EqView> (ed);
               if (v == nullptr) return nullptr;
               std::array<float, 21> tone {}, tame {};
               for (int k = 0; k < 21; ++k)
               {
                   // One and a half waves over the 21 bands, from about 2.9 at k = 3 to -2.9 at k
                   // = 10.
                   tone[(size_t) k] = 3.0f * (float) std::sin (k * 0.45);
                   tame[(size_t) k] = k >= 12 && k <= 15 ? -4.0f : 0.0f;
               }
               for (int i = 0; i < 20; ++i)
                   v->tick (tone.data(), tame.data(), 0.4f);
               return v;
           });
}

TEST_F (ViewSnapshots, ReverbGraphWithItsHandles)
{
    for (const bool advanced : {false, true})
        shoot (advanced ? "reverb_advanced" : "reverb", 4,
               [advanced] (VoixProcessor&, VoixEditor& ed) -> juce::Component*
               {
                   // Reverb and delay share the FxView class, so the type alone does not tell them
                   // apart.
                   auto* v = findView<FxView> (ed, [] (FxView& f) { return ! f.isDelay; });
                   if (v == nullptr) return nullptr;
                   if (advanced)
                   {
                       // The advanced picture is reached by a press on the toggle itself. Each
                       // round has a new editor, so one press is enough every time.
                       auto source = juce::Desktop::getInstance().getMainMouseSource();
                       const auto at = v->currentModel().toggleArea().getCentre();
                       const auto now = juce::Time::getCurrentTime();
                       v->mouseDown (juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 0, 0, 0, 0, 0,
                                                       v, v, now, at, now, 1, false));
                   }
                   v->hoverHandle = advanced ? 9 : -1;
                   return v;
               });
}

TEST_F (ViewSnapshots, DelayRepeatsInNoteValues)
{
    shoot ("delay_quarter", 5,
           [this] (VoixProcessor& p, VoixEditor& ed) -> juce::Component*
           {
               setPlain (p, "dly_time", 3.0f); // 1/4 at the default 120 BPM: 500 ms
               setPlain (p, "dly_fb", 0.55f);
               return findView<FxView> (ed, [] (FxView& f) { return f.isDelay; });
           });
}
} // namespace views_snapshot_test
