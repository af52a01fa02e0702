#include <gtest/gtest.h>

#include "foundation/user_presets.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/support/alloc_counter.h"
#include "ui/overlay_images.h"
#include "ui/palette.h"
#include "foundation/voice_profile.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/voix_editor.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace
{
using trobe::ui::Controls;
using trobe::ui::KeyStrip;
using trobe::ui::Panel;
namespace zoom = trobe::ui::zoom;

class EditorShell : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        trobe::ui::applyTheme (0);
        installVoixEditor();
    }

    void TearDown() override
    {
        trobe::ui::applyTheme (0);
        TempDataDir::TearDown();
    }

    static std::unique_ptr<VoixEditor> open (VoixProcessor& p)
    {
        return std::unique_ptr<VoixEditor> (dynamic_cast<VoixEditor*> (p.createEditor()));
    }

    // Button clicks are delivered through the message loop.
    static void click (juce::Button& b)
    {
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    static float param (VoixProcessor& p, const char* id)
    {
        return p.tree()->getParameter (id)->getValue();
    }

    static void setParam (VoixProcessor& p, const char* id, float normalised)
    {
        p.tree()->getParameter (id)->setValueNotifyingHost (normalised);
    }
};

TEST (ScaledEditorZoom, StepsCycleAndOddZoomsGoToHundred)
{
    struct Case
    {
        float from, to;
    };
    const Case cases[] { { 0.85f, 1.0f }, { 1.0f, 1.2f }, { 1.03f, 1.2f },  { 1.2f, 1.45f },
                         { 1.45f, 0.85f }, { 1.25f, 1.0f }, { 0.7f, 1.0f }, { 1.8f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (zoom::nextStep (c.from), c.to) << "from " << c.from;
    EXPECT_EQ (zoom::buttonText (1.2f), "120%");
    EXPECT_EQ (zoom::buttonText (0.845f), "85%");
}

TEST (ScaledEditorZoom, LimitsWithAndWithoutTheSide)
{
    EXPECT_EQ (zoom::minimumSize (1000, 780), juce::Rectangle<int> (0, 0, 560, 436));
    EXPECT_EQ (zoom::maximumSize (1000, 780), juce::Rectangle<int> (0, 0, 1440, 1123));
    EXPECT_EQ (zoom::minimumSize (1290, 780), juce::Rectangle<int> (0, 0, 722, 436));
    EXPECT_EQ (zoom::maximumSize (1290, 780), juce::Rectangle<int> (0, 0, 1857, 1123));
}

TEST (ScaledEditorZoom, SizeMenuTicksTheNearestSizeOnly)
{
    struct Case
    {
        float z;
        int tickedId; // 0: none
    };
    const Case cases[] { { 0.99f, 3 }, { 0.97f, 0 }, { 0.7f, 1 }, { 1.45f, 5 }, { 1.69f, 6 }, { 1.8f, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.z);
        const auto menu = zoom::sizeMenu (c.z, false);
        int ticked = 0, items = 0;
        juce::String header;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto& item = it.getItem();
            if (item.isSectionHeader)
                header = item.text;
            else if (item.itemID > 0)
            {
                ++items;
                EXPECT_EQ (item.text, juce::String (zoom::menuPercents[item.itemID - 1]) + " %");
                if (item.isTicked)
                    ticked = item.itemID;
            }
        }
        EXPECT_EQ (header, "Window size");
        EXPECT_EQ (items, 6);
        EXPECT_EQ (ticked, c.tickedId);
    }
    const auto french = zoom::sizeMenu (1.0f, true);
    juce::PopupMenu::MenuItemIterator it (french);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, juce::String::fromUTF8 ("Taille de la fen\xc3\xaatre"));
}

TEST (ScaledEditorZoom, OnlyARightPressInTheCornerSquareOpensTheMenu)
{
    EXPECT_TRUE (zoom::inResizeCorner ({ 800 - 27, 624 - 27 }, 800, 624, true));
    EXPECT_FALSE (zoom::inResizeCorner ({ 800 - 28, 624 - 27 }, 800, 624, true));
    EXPECT_FALSE (zoom::inResizeCorner ({ 800 - 27, 624 - 28 }, 800, 624, true));
    EXPECT_FALSE (zoom::inResizeCorner ({ 800 - 2, 624 - 2 }, 800, 624, false));
}

TEST_F (EditorShell, ZoomButtonCyclesTheWindowAndShowsItsPercentage)
{
    VoixProcessor p;
    auto ed = open (p);
    ASSERT_NE (ed, nullptr);
    auto* button = ed->panel().zoomButton();
    EXPECT_EQ (button->getButtonText(), "100%");
    const std::pair<int, int> sizes[] { { 960, 749 }, { 1160, 905 }, { 680, 530 }, { 800, 624 } };
    for (auto [w, h] : sizes)
    {
        button->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (ed->getWidth(), w);
        EXPECT_EQ (ed->getHeight(), h);
    }
    ed->applyZoom (1.2f);
    EXPECT_EQ (button->getButtonText(), "120%");
}

TEST_F (EditorShell, SpaceIsSwallowedWhileHeldAndOtherKeysPassThrough)
{
    VoixProcessor p;
    auto ed = open (p);
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    EXPECT_TRUE (ed->keyPressed (space));
    for (int i = 0; i < 20; ++i) // keyboard auto-repeat
        EXPECT_TRUE (ed->keyPressed (space));
    EXPECT_EQ (ed->spaceForwards(), 1);
    ed->keyStateChanged (false); // released (no key is down without a display)
    EXPECT_TRUE (ed->keyPressed (space));
    EXPECT_EQ (ed->spaceForwards(), 2);
    EXPECT_FALSE (ed->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (ed->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (ed->spaceForwards(), 2);
}

TEST_F (EditorShell, ThemeChosenInOneWindowReachesEveryOpenEditor)
{
    VoixProcessor p1, p2;
    auto a = open (p1), b = open (p2);
    a->checkTheme();
    b->checkTheme();
    const auto generation = trobe::ui::themeGeneration;

    // Another instance (another process, even) rewrites the settings: only the file changes here.
    trobe::writeSetting ("theme", 3);
    a->checkTheme();
    b->checkTheme();
    EXPECT_EQ (trobe::ui::cachedTheme, 3);
    EXPECT_EQ (trobe::ui::themeGeneration, generation + 1) << "read once for the whole process";
    EXPECT_EQ (a->appliedThemeGeneration(), trobe::ui::themeGeneration);
    EXPECT_EQ (b->appliedThemeGeneration(), trobe::ui::themeGeneration);

    // Deleting the settings counts as a change and goes back to the default theme.
    trobe::settingsFile().deleteFile();
    a->checkTheme();
    EXPECT_EQ (trobe::ui::cachedTheme, 0);
    EXPECT_EQ (b->appliedThemeGeneration(), generation + 1);
    b->checkTheme();
    EXPECT_EQ (b->appliedThemeGeneration(), generation + 2);
}

TEST_F (EditorShell, LayoutAtTheDesignSize)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 1000, 780));
    EXPECT_TRUE (panel.outputColumn.isEmpty()) << "the main panel has no output column";
    auto& c = panel.controls;
    const std::pair<juce::Component*, juce::Rectangle<int>> places[] {
        { &c.langButton, { 924, 69, 52, 34 } },  { &c.themeButton, { 872, 69, 44, 34 } },
        { &c.bypassButton, { 738, 69, 124, 34 } }, { &c.prevButton, { 279, 69, 36, 34 } },
        { &c.presetBox, { 321, 69, 250, 34 } },   { &c.nextButton, { 577, 69, 36, 34 } },
        { &c.undoButton, { 619, 69, 34, 34 } },   { &c.abButtons[0], { 667, 69, 34, 34 } },
        { &c.abButtons[1], { 705, 69, 34, 34 } }, { &c.pitchLabel, { 66, 651, 130, 36 } },
        { &panel.keyStrip, { 24, 10, 952, 32 } },
    };
    for (auto& [component, bounds] : places)
        EXPECT_EQ (component->getBounds(), bounds) << component->getComponentID() << " at " << bounds.toString();
    EXPECT_FALSE (c.zoomButton.isVisible());
    EXPECT_FALSE (c.scanButton.isVisible());
    EXPECT_FALSE (panel.pageTabs[0].isVisible()) << "the module strip replaces the tabs";
    ASSERT_NE (panel.mixKnob, nullptr);
    EXPECT_FALSE (panel.mixKnob->isVisible()) << "the bottom row's pill takes the mix";
}

// A frame with sections on two pages, to check the grid itself.
class GridPanel : public Panel
{
public:
    GridPanel (trobe::ProcessorBase& p, std::vector<trobe::ui::SectionSpec> s) : Panel (p, { "Grid", nullptr }, std::move (s)) {}
    using Panel::layoutSections;
};

TEST_F (EditorShell, SectionGridShareAndPages)
{
    using trobe::ui::KnobSpec;
    using trobe::ui::ChoiceSpec;
    VoixProcessor p;
    std::vector<trobe::ui::SectionSpec> specs (4);
    specs[0].knobs = { KnobSpec { "eq_warmth" }, KnobSpec { "eq_air" } };
    specs[0].choices = { ChoiceSpec { "scale" } };             // 3 units, band 0
    specs[1].knobs = { KnobSpec { "sat" }, KnobSpec { "mix" } }; // mix goes to the output column: 1 unit
    specs[2].knobs = { KnobSpec { "fet_thr" } };
    specs[2].row = 1;
    specs[2].weight = 3.0f;
    specs[3].knobs = { KnobSpec { "tune" } };
    specs[3].page = 1;
    GridPanel panel (p, specs);

    EXPECT_FALSE (panel.singlePage);
    EXPECT_TRUE (panel.pageTabs[1].isVisible());
    EXPECT_EQ (panel.sections[1].knobs.size(), 1u);
    EXPECT_EQ (panel.sections[0].unitCount(), 3);

    // Area 752 x 546 from (24, 190): two bands of weights 1 and 3 over 546 - 16 px.
    const auto& w = panel.sectionWidgets;
    EXPECT_EQ (w[0].bounds, juce::Rectangle<int> (24, 190, (752 - 16) * 3 / 4, 132));
    EXPECT_EQ (w[1].bounds, juce::Rectangle<int> (24 + 552 + 16, 190, 752 - 552 - 16, 132));
    EXPECT_EQ (w[2].bounds, juce::Rectangle<int> (24, 190 + 132 + 16, 752, 397));
    EXPECT_TRUE (w[3].bounds.isEmpty()) << "other page";
    EXPECT_FALSE (w[3].knobs[0]->isVisible());
    for (auto& knob : w[0].knobs)
        EXPECT_TRUE (w[0].bounds.contains (knob->getBounds()));
    EXPECT_TRUE (w[0].bounds.contains (w[0].choices[0]->getBounds()));

    panel.setPage (1);
    EXPECT_TRUE (w[0].bounds.isEmpty());
    EXPECT_TRUE (w[3].knobs[0]->isVisible());
    EXPECT_EQ (w[3].bounds, juce::Rectangle<int> (24, 190, 752, 546));
}

TEST_F (EditorShell, StatusLineJoinsTheProcessorsLinesOrShowsTheTip)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    auto expected = p.statusText (panel.french());
    expected.removeEmptyStrings();
    EXPECT_EQ (panel.statusLineText(), expected.joinIntoString (juce::String::fromUTF8 ("   \xc2\xb7   ")));
    panel.hoverTip = "Ducking depth.";
    EXPECT_EQ (panel.statusLineText(), "Ducking depth.") << "the info mark is an icon, not a glyph";
    EXPECT_EQ (Panel::statusLineArea (1000, 780), juce::Rectangle<int> (24, 752, 952, 28));
    EXPECT_EQ (Panel::statusLineArea (1000, 20), juce::Rectangle<int> (24, 0, 952, 20));
    EXPECT_TRUE (Panel::statusLineArea (1000, 0).isEmpty());
}

TEST_F (EditorShell, BypassOverlayFollowsTheParameterAndFades)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    double t = 100.0;
    panel.clock = [&t] { return t; };
    EXPECT_FALSE (panel.overlayShown());

    // Host automation: the next tick starts the fade in, at the fast frame rate.
    setParam (p, "bypass", 1.0f);
    panel.tick();
    EXPECT_TRUE (panel.overlayShown());
    EXPECT_EQ (panel.timerPeriod(), 16);
    t += 0.11;
    panel.tick();
    EXPECT_NEAR (panel.overlayLevel(), 0.875f, 1e-3f) << "half-way through the ease-out";
    t += 0.2;
    panel.tick();
    panel.tick();
    EXPECT_FLOAT_EQ (panel.overlayLevel(), 1.0f);
    EXPECT_EQ (panel.timerPeriod(), 33);
    const auto covered = ed->createComponentSnapshot (ed->getLocalBounds(), true, 1.0f);

    panel.controls.bypassButton.triggerClick(); // off again, through the button
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_LT (param (p, "bypass"), 0.5f);
    EXPECT_FALSE (panel.overlayShown());
    t += 0.09;
    panel.tick();
    EXPECT_NEAR (panel.overlayLevel(), 0.5f, 1e-3f) << "half-way through the smoothstep";
    t += 0.2;
    panel.tick();
    panel.tick();
    EXPECT_FLOAT_EQ (panel.overlayLevel(), 0.0f);
    const auto clear = ed->createComponentSnapshot (ed->getLocalBounds(), true, 1.0f);
    const auto centre = ed->getLocalBounds().getCentre();
    EXPECT_NE (covered.getPixelAt (centre.x, centre.y), clear.getPixelAt (centre.x, centre.y));

    // A window opened on a bypassed instance starts covered, without a fade.
    setParam (p, "bypass", 1.0f);
    auto again = open (p);
    EXPECT_FLOAT_EQ (again->panel().overlayLevel(), 1.0f);
}

TEST (PanelAnimation, EaseFadeEnds)
{
    using trobe::ui::easeFade;
    EXPECT_FLOAT_EQ (easeFade (10.0, 0.3f, true, 10.0), 0.3f);
    EXPECT_FLOAT_EQ (easeFade (10.0, 0.3f, true, 10.22), 1.0f);
    EXPECT_FLOAT_EQ (easeFade (10.0, 0.3f, true, 11.0), 1.0f);
    EXPECT_FLOAT_EQ (easeFade (10.0, 0.6f, false, 10.18), 0.0f);
    EXPECT_NEAR (easeFade (10.0, 0.2f, true, 10.11), 0.2f + 0.875f * 0.8f, 1e-5f);
    EXPECT_NEAR (easeFade (10.0, 0.8f, false, 10.09), 0.4f, 1e-5f);
}

TEST (PanelAnimation, BoxBlurMeansAndEdges)
{
    using trobe::ui::boxBlur;
    // One white column in black: radius 1 spreads it over three columns at a third each.
    juce::Image img (juce::Image::ARGB, 9, 4, true);
    for (int y = 0; y < 4; ++y)
        img.setPixelAt (4, y, juce::Colours::white);
    const auto once = boxBlur (img, 1, 1);
    EXPECT_EQ (once.getPixelAt (3, 1).getAlpha(), 255 / 3);
    EXPECT_EQ (once.getPixelAt (4, 1).getAlpha(), 255 / 3);
    EXPECT_EQ (once.getPixelAt (2, 1).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (3, 1).getAlpha(), 0) << "the source is left alone";
    // Edges repeat: a flat image stays flat.
    juce::Image flat (juce::Image::RGB, 6, 6, false);
    flat.clear (flat.getBounds(), juce::Colour (0xff406080));
    const auto blurred = boxBlur (flat, 3, 2);
    EXPECT_EQ (blurred.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (blurred.getPixelAt (0, 0), juce::Colour (0xff406080));
    EXPECT_EQ (blurred.getPixelAt (5, 5), juce::Colour (0xff406080));
    // Radius 0 and one-pixel-wide images come back unblurred.
    EXPECT_EQ (boxBlur (img, 0, 3).getPixelAt (4, 1), juce::Colours::white);
    juce::Image line (juce::Image::ARGB, 1, 5, true);
    line.setPixelAt (0, 2, juce::Colours::white);
    EXPECT_EQ (boxBlur (line, 2, 2).getPixelAt (0, 2), juce::Colours::white);
}

TEST_F (EditorShell, BlurredSnapshotSizes)
{
    struct Filled : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
    } c;
    c.setSize (300, 300);
    juce::Image light, heavy;
    trobe::ui::makeBlurredSnapshot (c, { 10, 10, 100, 100 }, light, heavy);
    EXPECT_EQ (light.getBounds(), juce::Rectangle<int> (0, 0, 40, 40));
    EXPECT_EQ (heavy.getBounds(), juce::Rectangle<int> (0, 0, 20, 20));
    trobe::ui::makeBlurredSnapshot (c, { 0, 0, 20, 20 }, light, heavy);
    EXPECT_EQ (light.getBounds(), juce::Rectangle<int> (0, 0, 8, 8));
    EXPECT_EQ (heavy.getBounds(), juce::Rectangle<int> (0, 0, 8, 8));
    trobe::ui::makeBlurredSnapshot (c, { 400, 400, 20, 20 }, light, heavy);
    EXPECT_EQ (light.getWidth(), 8) << "nothing drawn: both kept";
}

TEST_F (EditorShell, TitleGlowPageFadeAndTheSwitchThatStopsThem)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    double t = 50.0;
    panel.clock = [&t] { return t; };

    // Resting on the title turns it into the logo, 10 % of the way per tick.
    panel.logoHover = true;
    panel.hoverStart = t;
    panel.tick();
    EXPECT_NEAR (panel.logoGlow, 0.1f, 1e-5f);
    for (int i = 0; i < 80; ++i)
        panel.tick();
    EXPECT_FLOAT_EQ (panel.logoGlow, 1.0f);
    EXPECT_FLOAT_EQ (panel.titleFade, 1.0f) << "the title text is not drawn under the logo";
    panel.logoHover = false;
    for (int i = 0; i < 80; ++i)
        panel.tick();
    EXPECT_FLOAT_EQ (panel.titleFade, 0.0f);

    // Switched off: the bypass parameter no longer moves the panel.
    panel.animated = false;
    setParam (p, "bypass", 1.0f);
    panel.tick();
    EXPECT_FALSE (panel.overlayShown());
    panel.setOverlay (true);
    EXPECT_FALSE (panel.overlayShown());
}

TEST_F (EditorShell, VoiceScanOfASineKeepsItsPitch)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        p.scan.prepare (rate);
        c.scanButton.setToggleState (true, juce::dontSendNotification);
        c.toggleScan();
        ASSERT_TRUE (c.isScanning());
        ASSERT_TRUE (p.scan.isEnabled());

        // Two seconds of a 220 Hz voice in blocks, drained every 66 ms as the timer does.
        std::vector<float> block (512);
        double phase = 0.0;
        const auto start = juce::Time::getMillisecondCounter();
        for (int done = 0; done < (int) (2.0 * rate); done += 512)
        {
            for (auto& x : block)
            {
                x = 0.3f * (float) std::sin (phase);
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate;
            }
            p.scan.push (block.data(), 512);
            if ((done / 512) % 6 == 0)
                c.scanStep (start);
        }
        c.scanStep (start);
        EXPECT_GE ((int) p.scan.scanEstimates.size(), Controls::minEstimates);
        EXPECT_NEAR (c.livePitch(), 220.0f, 0.5f);
        EXPECT_EQ (c.pitchLabel.findColour (juce::Label::textColourId), trobe::ui::palette (trobe::ui::Colour::hot));

        // Stopping keeps the median and stops the capture.
        c.scanButton.setToggleState (false, juce::dontSendNotification);
        c.toggleScan();
        EXPECT_FALSE (c.isScanning());
        EXPECT_FALSE (p.scan.isEnabled());
        EXPECT_NEAR (p.voiceHz(), 220.0f, 0.5f);
        EXPECT_EQ (c.pitchLabel.findColour (juce::Label::textColourId), trobe::ui::palette (trobe::ui::Colour::text));
    }
}

TEST_F (EditorShell, VoiceScanWithoutAVoiceChangesNothingAndStopsAfterThirtySeconds)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    p.scan.prepare (44100.0);
    trobe::setVoicePitch (p, 180.0f);
    c.scanButton.setToggleState (true, juce::dontSendNotification);
    c.toggleScan();
    std::vector<float> quiet (44100);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = 0.005f * (float) std::sin ((double) i * 0.03); // under the 0.01 level
    p.scan.push (quiet.data(), (int) quiet.size());
    const auto start = juce::Time::getMillisecondCounter();
    c.scanStep (start + 1000);
    EXPECT_TRUE (c.isScanning());
    EXPECT_TRUE (p.scan.scanEstimates.empty());
    c.scanStep (start + Controls::scanLimitMs + 1000);
    EXPECT_FALSE (c.isScanning()) << "a scan left running stops by itself";
    EXPECT_FALSE (c.scanButton.getToggleState());
    EXPECT_NEAR (p.voiceHz(), 180.0f, 0.1f);
}

TEST (VoicePitchField, FramePitchFindsTheVoiceAndRefusesNoise)
{
    const auto rate = 11025.0;
    const int n = (int) (rate * 0.05) + (int) (rate / 65.0) + 2;
    for (const auto hz : { 82.0, 110.0, 196.6, 440.0, 587.0 })
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        const auto f = Controls::framePitch (x.data(), rate);
        ASSERT_TRUE (f.has_value()) << hz;
        EXPECT_NEAR (*f, hz, hz * 0.003) << hz;
    }
    juce::Random rng (7);
    std::vector<float> noise ((size_t) n);
    for (auto& v : noise)
        v = rng.nextFloat() - 0.5f;
    EXPECT_FALSE (Controls::framePitch (noise.data(), rate).has_value());
}

TEST_F (EditorShell, PresetMenuEntriesAndSteps)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    const auto order = p.factoryPresetOrder();
    ASSERT_GE (order.size(), 2u);
    EXPECT_EQ (c.presetBox.indexOfItemId (Controls::saveId) >= 0, true);
    EXPECT_GE (c.presetBox.indexOfItemId (Controls::exportId), 0);
    EXPECT_GE (c.presetBox.indexOfItemId (Controls::importId), 0);

    // Next from the last preset wraps to the first; previous from the first to the last.
    p.applyPreset (order.back());
    c.nextButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (p.currentPresetIndex(), order.front());
    EXPECT_EQ (c.presetBox.getSelectedId(), order.front() + 1);
    c.prevButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (p.currentPresetIndex(), order.back());

    // Undo goes back to the preset left, then the button turns into redo.
    ASSERT_TRUE (c.undoButton.isEnabled());
    while (p.canUndo())
        c.undoOrRedo();
    EXPECT_EQ (c.undoButton.getProperties()["icon"].toString(), "redo");
    c.undoOrRedo();
    EXPECT_TRUE (p.canUndo());
    EXPECT_EQ (c.undoButton.getProperties()["icon"].toString(), "undo");

    // Choosing export leaves the box on the current preset.
    c.presetBox.setSelectedId (Controls::exportId, juce::dontSendNotification);
    c.rebuildPresetMenu (false);
    EXPECT_EQ (c.presetBox.getSelectedId(), c.currentPresetId());
}

TEST_F (EditorShell, AbSwitchKeepsBothSlotsAndLeavesBypassAlone)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    setParam (p, "eq_air", 0.2f);
    click (c.abButtons[1]);
    EXPECT_EQ (p.currentABSlot(), 1);
    EXPECT_NEAR (param (p, "eq_air"), 0.2f, 1e-4f) << "an empty B starts as a copy of A";
    setParam (p, "eq_air", 0.9f);
    setParam (p, "bypass", 1.0f);
    click (c.abButtons[0]);
    EXPECT_EQ (p.currentABSlot(), 0);
    EXPECT_NEAR (param (p, "eq_air"), 0.2f, 1e-4f);
    EXPECT_GT (param (p, "bypass"), 0.5f);
    click (c.abButtons[1]);
    EXPECT_NEAR (param (p, "eq_air"), 0.9f, 1e-4f);
}

TEST_F (EditorShell, SavedPresetNamesAreLegalAndStayInTheFolder)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    const auto folder = trobe::UserPresets (p).folder();

    struct Case
    {
        const char* typed;
        bool saved;
    };
    const Case cases[] { { "My lead", true }, { "  ", false }, { ".", false }, { "..", false },
                         { "../../escape", true }, { "a/b\\c:d", true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.typed);
        EXPECT_EQ (c.savePresetNamed (k.typed), k.saved);
    }
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_TRUE (f.isAChildOf (folder)) << f.getFullPathName();
    EXPECT_FALSE (root.getChildFile ("escape.json").exists());
    EXPECT_FALSE (data.getChildFile ("escape.json").exists());

    // The saved preset is current and listed.
    c.savePresetNamed ("Verse");
    EXPECT_EQ (p.currentPresetName(), "Verse");
    EXPECT_GE (c.currentPresetId(), Controls::userBase);
    EXPECT_EQ (c.presetBox.getText(), "Verse");
}

TEST_F (EditorShell, ExportThenImportBringsTheSettingsBack)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& c = ed->panel().controls;
    setParam (p, "eq_air", 0.75f);
    const auto file = root.getChildFile ("out").getChildFile ("shared preset");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (c.exportTo (file));
    const auto written = file.withFileExtension ("json");
    ASSERT_TRUE (written.existsAsFile());

    setParam (p, "eq_air", 0.1f);
    juce::String message;
    const auto name = c.importFrom (written, message);
    EXPECT_EQ (name, "shared preset");
    EXPECT_NEAR (param (p, "eq_air"), 0.75f, 0.01f);
    EXPECT_EQ (p.currentPresetName(), name);

    const auto junk = root.getChildFile ("junk.json");
    junk.replaceWithText ("not json");
    EXPECT_TRUE (c.importFrom (junk, message).isEmpty());
    EXPECT_EQ (message, "This file is not a Kavro preset.");

    // Another product's preset names that product.
    const auto other = root.getChildFile ("other.json");
    other.replaceWithText ("{ \"_plugin\": \"Key\", \"pm_on\": 1 }");
    EXPECT_TRUE (c.importFrom (other, message).isEmpty());
    EXPECT_EQ (message, "This preset is made for Key, not for this plugin.");

    // The export dialog proposes "<product> - <preset>.json", "Preset" when none is current.
    p.setCurrentPresetName ("My lead");
    EXPECT_EQ (c.exportFileName(), "Tavine - My lead.json");
    p.setCurrentPresetName ({});
    p.applyPreset (p.factoryPresetOrder().front());
    EXPECT_TRUE (c.exportFileName().startsWith ("Tavine - ")) << c.exportFileName();
}

TEST_F (EditorShell, DrawerOpensAtStartWhenThePreferenceIsSet)
{
    VoixProcessor p;
    {
        auto ed = open (p);
        EXPECT_EQ (ed->getWidth(), 800) << "no preference: closed";
        EXPECT_FALSE (ed->panel().drawer.isVisible());
    }
    p.tree()->state.setProperty ("auto_drawer", true, nullptr);
    auto ed = open (p);
    EXPECT_EQ (ed->getWidth(), 1032);
    EXPECT_EQ (ed->getHeight(), 624);
    EXPECT_TRUE (ed->panel().drawer.isVisible());
    ASSERT_TRUE (ed->panel().onDrawerToggle);
    ed->panel().onDrawerToggle (false);
    EXPECT_EQ (ed->getWidth(), 800);
    ed->panel().onDrawerToggle (true);
    EXPECT_EQ (ed->getWidth(), 1032);
}

// The drawer widens the window at its zoom and keeps its height, also at the smallest zoom,
// where the limits of the wider window must not reshape it first; closing gives the size back.
TEST_F (EditorShell, DrawerKeepsTheZoomAtEverySize)
{
    for (const auto zoom : { 0.7f, 0.85f, 1.0f, 1.45f, 1.8f })
    {
        SCOPED_TRACE (zoom);
        VoixProcessor p;
        p.tree()->state.setProperty ("uiZoom", zoom, nullptr);
        auto ed = open (p);
        const auto closed = ed->getBounds();
        ed->panel().drawerHandle.onClick();
        ASSERT_TRUE (ed->isSideOpen());
        EXPECT_EQ (ed->getHeight(), closed.getHeight());
        EXPECT_NEAR (ed->getWidth(), closed.getHeight() * 1290.0 / 780.0, 1.0);
        EXPECT_NEAR (ed->zoom(), zoom, 0.01f);
        EXPECT_NEAR (ed->panel().getTransform().mat00 * 780.0f, (float) ed->getHeight(), 1.0f) << "the panel fills the height";
        ed->panel().drawerHandle.onClick();
        EXPECT_EQ (ed->getBounds(), closed);
        EXPECT_NEAR (ed->zoom(), zoom, 0.01f);
    }
}

TEST (VoicePitchField, ParsesHertzAndNoteNamesInBothLanguages)
{
    struct Case
    {
        const char* text;
        float hz; // 0: refused
    };
    const Case cases[] {
        { "196.6", 196.6f }, { "196,6", 196.6f }, { "196.6 hz", 196.6f }, { "35", 0.0f },   { "1500", 0.0f },
        { "sol3", 196.0f },  { "g3", 196.0f },    { "G3", 196.0f },       { "la", 220.0f }, { "a4", 440.0f },
        { "do#4", 277.2f },  { "bb3", 233.1f },   { "r\xc3\xa9" "3", 146.8f }, { "fa3", 174.6f }, { "Fa3", 174.6f },
        { "f3", 174.6f },    { "c", 130.8f },     { "xyz", 0.0f },        { "", 0.0f },     { "si2", 123.5f },
        { "&\xc3\xa9\"", 123.0f }, // the unshifted AZERTY digit row
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto f = Controls::parsePitch (juce::String::fromUTF8 (c.text));
        if (c.hz == 0.0f)
            EXPECT_FALSE (f.has_value());
        else
        {
            ASSERT_TRUE (f.has_value());
            EXPECT_NEAR (*f, c.hz, 0.06f);
        }
    }
}

// Before anything was sung the voice box shows a dash, not the parameter's default; once a pitch is
// known (a take, a scan, a typed note, a saved profile) it shows it, the default value included.
TEST_F (EditorShell, VoiceBoxShowsADashUntilAVoiceIsKnown)
{
    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x94 Hz");
    {
        VoixProcessor p;
        auto ed = open (p);
        auto& c = ed->panel().controls;
        c.refreshPitchLabel();
        EXPECT_EQ (c.pitchLabel.getText(), dash);
        trobe::setVoicePitch (p, 220.0f);
        c.refreshPitchLabel();
        EXPECT_EQ (c.pitchLabel.getText(), "220.0 Hz");
        trobe::setVoicePitch (p, p.tree()->getParameter ("voix_hz")->convertFrom0to1 (
                                     p.tree()->getParameter ("voix_hz")->getDefaultValue()));
        c.refreshPitchLabel();
        EXPECT_NE (c.pitchLabel.getText(), dash) << "a voice once heard stays known";
    }
    ASSERT_TRUE (trobe::saveVoiceProfile (180.0f, 40));
    VoixProcessor p;
    auto ed = open (p);
    ed->panel().controls.refreshPitchLabel();
    EXPECT_EQ (ed->panel().controls.pitchLabel.getText(), "180.0 Hz") << "the saved profile";
}

TEST_F (EditorShell, TypedPitchSetsTheVoiceAndRefusedTextShowsTheOldValue)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& label = ed->panel().controls.pitchLabel;
    label.setText ("la3", juce::sendNotificationSync);
    EXPECT_NEAR (p.voiceHz(), 220.0f, 0.1f);
    EXPECT_EQ (label.getText(), "220.0 Hz");
    label.setText ("xyz", juce::sendNotificationSync);
    EXPECT_EQ (label.getText(), "220.0 Hz");
}

TEST (KeyStripNames, LinkSlotNamesAreBoundedLenientText)
{
    struct Case
    {
        std::string bytes;
        std::size_t capacity;
        juce::String expected;
    };
    const std::string longName (80, 'x');
    const Case cases[] {
        { "Lead vox", 64, "Lead vox" },
        { std::string ("Kick\0junk", 9), 64, "Kick" },
        { longName, 80, juce::String (std::string (64, 'x')) }, // no terminator inside 64 bytes
        { "Voix \xc3\xa9t\xc3\xa9", 64, juce::String::fromUTF8 ("Voix \xc3\xa9t\xc3\xa9") },
        { "bad \xff\xfe end", 64, juce::String::fromUTF8 ("bad \xef\xbf\xbd\xef\xbf\xbd end") },
        { "cut \xc3", 64, juce::String::fromUTF8 ("cut \xef\xbf\xbd") },
        { "overlong \xc0\xaf", 64, juce::String::fromUTF8 ("overlong \xef\xbf\xbd\xef\xbf\xbd") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        EXPECT_EQ (KeyStrip::slotName (c.bytes.data(), c.capacity), c.expected);
    }
    EXPECT_EQ (KeyStrip::slotName (nullptr, 64), juce::String());
}

// A link block seen from one instance: what listSlots gives, in slot order.
std::vector<trobe::link::SlotInfo> fakeLink()
{
    return { { 2, "Lead vox", 0.0f, false }, { 5, "Beat", 0.0f, true }, { 7, "", 0.0f, false },
             { 9, "Backs", 0.0f, false },    { 11, "Kick", 0.0f, true } };
}

TEST_F (EditorShell, KeyStripListsKeyInstancesFirstAndKeepsTheChosenOne)
{
    VoixProcessor p;
    KeyStrip strip (p);
    EXPECT_EQ (strip.sourceBox.getNumItems(), 0) << "the first unforced rebuild with nothing finds nothing new";
    strip.setSources ({}, false, true);
    ASSERT_EQ (strip.sourceBox.getNumItems(), 1);
    EXPECT_EQ (strip.sourceBox.getItemText (0), "None (sidechain auto)");
    EXPECT_EQ (strip.sourceBox.getSelectedId(), KeyStrip::noSourceId);

    strip.setSources (fakeLink(), false, false);
    const juce::StringArray expected { "Beat", "Kick", "Lead vox", "Backs" };
    ASSERT_EQ (strip.sourceBox.getNumItems(), 5);
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (strip.sourceBox.getItemId (i + 1), KeyStrip::firstSourceId + i);
        EXPECT_EQ (strip.sourceBox.getItemText (i + 1), juce::String::fromUTF8 ("\xe2\x96\xb6 ") + expected[i]);
    }

    // Choosing an item sets that source (without the arrow); the first item clears it.
    strip.sourceBox.setSelectedId (KeyStrip::firstSourceId + 2, juce::sendNotificationSync);
    EXPECT_EQ (p.keySourceName(), "Lead vox");

    // Two instances on one track carry one name: one entry, which says so (a source is chosen
    // by its name).
    auto twice = fakeLink();
    twice.push_back ({ 13, "Lead vox", 0.0f, false });
    strip.setSources (twice, false, false);
    ASSERT_EQ (strip.sourceBox.getNumItems(), 5);
    EXPECT_EQ (strip.sourceBox.getText(), juce::String::fromUTF8 ("\xe2\x96\xb6 Lead vox  (\xc3\x97") + "2)");

    // The chosen instance is deleted: it stays listed and chosen, but not as a live source, as
    // the key line no longer credits it.
    auto gone = fakeLink();
    gone.erase (gone.begin());
    strip.setSources (gone, false, false);
    EXPECT_EQ (strip.sourceBox.getText(), "Lead vox (not found)");
    strip.french = true;
    strip.setSources (gone, false, true);
    EXPECT_EQ (strip.sourceBox.getText(), "Lead vox (introuvable)");
    strip.french = false;

    // A sidechain heard turns the first item into the received one.
    strip.setSources (gone, true, false);
    EXPECT_EQ (strip.sourceBox.getItemText (0), juce::String::fromUTF8 ("Sidechain  \xe2\x9c\x93 received"));
    strip.french = true;
    strip.setSources (gone, true, true);
    EXPECT_EQ (strip.sourceBox.getItemText (0), juce::String::fromUTF8 ("Sidechain  \xe2\x9c\x93 re\xc3\xa7u"));

    strip.sourceBox.setSelectedId (KeyStrip::noSourceId, juce::sendNotificationSync);
    EXPECT_TRUE (p.keySourceName().isEmpty());
}

TEST_F (EditorShell, KeyStripLayoutStatusAndDepth)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    auto& strip = panel.keyStrip;
    ASSERT_EQ (strip.getWidth(), 952);
    EXPECT_EQ (strip.sourceBox.getBounds(), juce::Rectangle<int> (128, 0, 232, 32));
    EXPECT_EQ (strip.helpButton.getBounds(), juce::Rectangle<int> (920, 0, 32, 32));
    EXPECT_EQ (strip.depthValueArea, juce::Rectangle<int> (854, 0, 48, 32));
    EXPECT_EQ (strip.depthSlider.getBounds(), juce::Rectangle<int> (714, 4, 140, 24));
    EXPECT_EQ (strip.duckButton.getBounds(), juce::Rectangle<int> (590, 0, 122, 32));
    EXPECT_EQ (strip.slotArea1, juce::Rectangle<int> (482, 0, 98, 32));
    // Tavine's panel reserves the second field (its MIX AUTO button); a strip without it shows its status there.
    EXPECT_EQ (strip.slotArea2, juce::Rectangle<int> (360, 0, 114, 32));
    KeyStrip plain (p);
    plain.setSize (952, 32);
    EXPECT_TRUE (plain.slotArea2.isEmpty());
    EXPECT_EQ (plain.statusArea, juce::Rectangle<int> (386, 0, 82, 32));
    EXPECT_EQ (strip.statusArea.getWidth(), 0) << "no room left for the status text";

    // A narrow strip puts the list at its right edge with no width.
    KeyStrip narrow (p);
    narrow.setSize (100, 32);
    EXPECT_EQ (narrow.sourceBox.getBounds(), juce::Rectangle<int> (100, 0, 0, 32));

    EXPECT_EQ (strip.statusText(), panel.french() ? "aucune source" : "no source");
    p.setKeySource ("Beat");
    EXPECT_EQ (strip.statusText(), juce::String::fromUTF8 ("Beat  \xe2\x86\x92  ") + (panel.french() ? "cette piste" : "this track"));

    // DUCK off: the depth slider dims but still works.
    setParam (p, "duck", 0.0f);
    strip.tick();
    EXPECT_FLOAT_EQ (strip.depthSlider.getAlpha(), 0.4f);
    EXPECT_TRUE (strip.depthSlider.isEnabled());
    setParam (p, "duck", 1.0f);
    strip.tick();
    EXPECT_FLOAT_EQ (strip.depthSlider.getAlpha(), 1.0f);
    EXPECT_EQ (strip.helpButton.getProperties()["icon"].toString(), "help");
    EXPECT_TRUE (strip.helpText().contains ("Sidechain with NO routing") || strip.helpText().contains ("SANS routage"));
    // Outside FL Studio the help names the host's own sidechain in general words, not FL's mixer.
    for (const auto french : {false, true})
    {
        strip.french = french;
        EXPECT_FALSE (strip.helpText().containsWholeWord ("FL")) << strip.helpText();
        EXPECT_TRUE (strip.helpText().contains (french ? "ton logiciel" : "Your DAW's own sidechain")) << strip.helpText();
    }
}

// The Kavro Link help and the DUCK switch's tooltip name the strip's controls by the words the
// strip shows in that language: the list's caption and the switch's own text.
TEST_F (EditorShell, LinkHelpNamesTheControlsAsTheyRead)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    auto& strip = panel.keyStrip;
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool french = panel.controls.french;
        SCOPED_TRACE (french ? "fr" : "en");
        strip.french = french;
        const auto help = strip.helpText(), duck = strip.duckButton.getButtonText();
        EXPECT_TRUE (help.contains ((french ? "Coche " : "Tick ") + duck)) << help;
        EXPECT_TRUE (help.contains ((french ? "dans " : "in ") + trobe::ui::KeyStrip::sourceLabel() + ",")) << help;
        EXPECT_TRUE (help.contains (trobe::ui::KeyStrip::sourceLabel() + " = KICK")) << help;
        EXPECT_FALSE (help.containsWholeWord ("KEY")) << "no control reads KEY";
        EXPECT_EQ (help.containsWholeWord ("DUCK"), duck == "DUCK") << help;
        EXPECT_TRUE (strip.duckButton.getTooltip().startsWith (duck)) << strip.duckButton.getTooltip();
        click (panel.controls.langButton);
    }
}

TEST_F (EditorShell, LanguageSwitchRelabelsAndIsSharedThroughTheSettings)
{
    VoixProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    const auto before = panel.controls.french;
    click (panel.controls.langButton);
    EXPECT_NE (panel.controls.french, before);
    EXPECT_EQ (trobe::readSettings()["lang"].toString(), panel.controls.french ? "fr" : "en");
    EXPECT_EQ (panel.controls.langButton.getButtonText(), panel.controls.french ? "FR" : "EN");
    EXPECT_EQ (panel.keyStrip.duckButton.getButtonText(), panel.controls.french ? "RETRAIT" : "DUCK");
    const auto saveText = panel.controls.presetBox.getItemText (
        panel.controls.presetBox.indexOfItemId (Controls::saveId));
    EXPECT_EQ (saveText, panel.controls.french ? juce::String::fromUTF8 ("Enregistrer mon preset\xe2\x80\xa6")
                                               : juce::String::fromUTF8 ("Save my preset\xe2\x80\xa6"));
}

TEST_F (EditorShell, ThemeMenuListsTheThemesInOrderWithTheCurrentTicked)
{
    VoixProcessor p;
    auto ed = open (p);
    trobe::writeSetting ("theme", 2);
    int ids[5] {}, n = 0, ticked = 0;
    const auto menu = ed->panel().controls.themeMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID > 0 && n < 5)
        {
            ids[n++] = it.getItem().itemID;
            if (it.getItem().isTicked)
                ticked = it.getItem().itemID;
        }
    EXPECT_EQ (n, 5);
    EXPECT_EQ (ids[0], 1);
    EXPECT_EQ (ids[1], 5);
    EXPECT_EQ (ids[4], 2);
    EXPECT_EQ (ticked, 3);
}

// Opening and closing over and over: once a first batch has made the shared fonts and caches,
// a second batch grows nothing. A leak of one heap block, thread, file or window per editor
// shows as twenty. The message loop runs after each batch, as a host's does: a queue left to
// fill with thousands of editors' messages costs its length at every message it delivers.
TEST_F (EditorShell, OpeningAndClosingOverAndOverLeavesNothingBehind)
{
    constexpr int perBatch = 20;
    VoixProcessor p;
    const auto editors = VoixEditor::openCount();
    auto runMessages = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };
    auto entries = [] (const char* folder)
    {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator (folder))
            ++n;
        return n;
    };
    struct Growth
    {
        long heapBlocks; // allocated and not freed on this thread
        int threads, files, windows;
    };
    auto batch = [&]
    {
        const int threads = entries ("/proc/self/task"), files = entries ("/proc/self/fd");
        const int windows = juce::Desktop::getInstance().getNumComponents();
        trobe::test::AllocCounter heap;
        for (int i = 0; i < perBatch; ++i)
            EXPECT_NE (open (p), nullptr);
        runMessages();
        return Growth { heap.allocations() - heap.frees(), entries ("/proc/self/task") - threads,
                        entries ("/proc/self/fd") - files, juce::Desktop::getInstance().getNumComponents() - windows };
    };

    batch(); // makes what editors share
    const auto second = batch();
    EXPECT_LT (second.heapBlocks, perBatch);
    EXPECT_LE (second.threads, 0) << "threads of earlier tests may end meanwhile";
    EXPECT_LE (second.files, 0);
    EXPECT_EQ (second.windows, 0);
    EXPECT_EQ (VoixEditor::openCount(), editors);
    EXPECT_EQ (p.getActiveEditor(), nullptr);
}
} // namespace

namespace
{
// The smallest content the template takes: a zoom button and nothing else.
struct PlainContent : juce::Component
{
    PlainContent (trobe::ProcessorBase&, int w, int h) { setSize (w, h); }
    juce::Button* zoomButton() { return &zoom; }
    juce::TextButton zoom;
};

TEST_F (EditorShell, SideDrawerWidensTheWindowToTheRightAndBack)
{
    VoixProcessor p;
    trobe::ui::ScaledEditor<PlainContent> ed (p, 1000, 780);
    juce::Component drawer;
    ed.setSideComponent (&drawer);
    EXPECT_EQ (ed.getWidth(), 800);

    ed.setSideOpen (true);
    EXPECT_EQ (ed.getWidth(), 1032);
    EXPECT_EQ (ed.getHeight(), 624);
    EXPECT_TRUE (drawer.isVisible());
    EXPECT_EQ (ed.getConstrainer()->getMinimumWidth(), 722);
    EXPECT_EQ (ed.getConstrainer()->getMaximumWidth(), 1857);
    EXPECT_NEAR (ed.zoom(), 1.0f, 1e-4f) << "opening the side keeps the scale";
    EXPECT_EQ (drawer.getBoundsInParent().getX(), 800);

    ed.setSideOpen (true); // no change
    EXPECT_EQ (ed.getWidth(), 1032);
    ed.setSideOpen (false);
    EXPECT_EQ (ed.getWidth(), 800);
    EXPECT_FALSE (drawer.isVisible());
    ed.setSideComponent (nullptr);
}
} // namespace
