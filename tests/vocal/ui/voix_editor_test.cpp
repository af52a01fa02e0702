#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "vocal/ui/voix_editor.h"
#include "vocal/processor/voix_processor.h"

namespace
{
struct ZoomCase
{
    const char* name;
    juce::var stored; // void: no "uiZoom" in the state
    int width, height;
    float zoom;
};

// Editors never go on the desktop here: everything runs without a display.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (VoixProcessor& p)
{
    installVoixEditor();
    return std::unique_ptr<juce::AudioProcessorEditor> (p.createEditor());
}

// True when the image holds more than one colour.
bool hasDrawing (const juce::Image& image)
{
    const auto first = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            if (image.getPixelAt (x, y) != first)
                return true;
    return false;
}
} // namespace

TEST (VoixEditor, OpensAtTheStoredZoom)
{
    const ZoomCase cases[] {
        { "no stored zoom", juce::var(), 800, 624, 1.0f },
        { "100 %", juce::var (1.0), 800, 624, 1.0f },
        { "120 %", juce::var (1.2), 960, 749, 1.2f },
        { "145 % as text, as a state loaded from XML holds it", juce::var ("1.45"), 1160, 905, 1.45f },
        { "above the range", juce::var (2.5), 1440, 1123, 1.8f },
        { "below the range", juce::var (0.5), 560, 437, 0.7f },
        { "text that is no number", juce::var ("wide"), 560, 437, 0.7f },
        { "not a number", juce::var (std::numeric_limits<double>::quiet_NaN()), 800, 624, 1.0f },
        { "infinite", juce::var (std::numeric_limits<double>::infinity()), 800, 624, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p;
        if (! c.stored.isVoid())
            p.tree()->state.setProperty ("uiZoom", c.stored, nullptr);

        const auto before = VoixEditor::openCount();
        auto editor = openEditor (p);
        ASSERT_NE (dynamic_cast<VoixEditor*> (editor.get()), nullptr);
        EXPECT_EQ (VoixEditor::openCount(), before + 1);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);

        // The zoom the window shows is written back, so the next window opens the same way.
        const auto stored = (double) p.tree()->state.getProperty ("uiZoom");
        EXPECT_NEAR (stored, c.zoom, 0.002);
        auto again = openEditor (p);
        EXPECT_EQ (again->getWidth(), c.width);
        EXPECT_EQ (again->getHeight(), c.height);

        again = nullptr;
        editor = nullptr;
        EXPECT_EQ (VoixEditor::openCount(), before);
    }
}

TEST (VoixEditor, ContentScaledFromTheDesignSize)
{
    VoixProcessor p;
    p.tree()->state.setProperty ("uiZoom", 1.2, nullptr);
    auto editor = openEditor (p);
    auto& ed = dynamic_cast<VoixEditor&> (*editor);

    // The content keeps its design size; the transform maps it onto the whole window.
    auto& content = ed.content();
    EXPECT_EQ (content.getWidth(), VoixEditor::designWidth);
    EXPECT_EQ (content.getHeight(), VoixEditor::designHeight);
    const auto shown = content.getBoundsInParent().toFloat();
    EXPECT_NEAR (shown.getRight(), 960.0f, 0.5f);
    EXPECT_NEAR (shown.getBottom(), 748.8f, 0.5f);

    // Resize limits: 0.7 to 1.8 of the opening size per unit zoom, at the design's aspect ratio.
    auto* limits = ed.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 560);
    EXPECT_EQ (limits->getMinimumHeight(), 436);
    EXPECT_EQ (limits->getMaximumWidth(), 1440);
    EXPECT_EQ (limits->getMaximumHeight(), 1123);
    EXPECT_NEAR (limits->getFixedAspectRatio(), 1000.0 / 780.0, 1e-9);

    // Drawing works without a display.
    const auto image = ed.createComponentSnapshot (ed.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 960);
    EXPECT_EQ (image.getHeight(), 749);
    EXPECT_TRUE (hasDrawing (image));
}

TEST (VoixEditor, OwnSizeChangesAreKeptAndOutsideOnesUndone)
{
    VoixProcessor p;
    auto editor = openEditor (p);
    auto& ed = dynamic_cast<VoixEditor&> (*editor);

    // The editor's own resize (a zoom choice) becomes the new zoom in the state.
    ed.applySize (1160, 905);
    EXPECT_NEAR (ed.zoom(), 1.45f, 1e-4f);
    EXPECT_NEAR ((double) p.tree()->state.getProperty ("uiZoom"), 1.45, 1e-4);

    // A size forced from outside is put back once the message loop turns.
    ed.setSize (700, 500);
    EXPECT_NEAR ((double) p.tree()->state.getProperty ("uiZoom"), 1.45, 1e-4) << "the zoom follows the applied size";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (ed.getWidth(), 1160);
    EXPECT_EQ (ed.getHeight(), 905);
}

TEST (VoixEditor, ZoomReadingRules)
{
    struct Case
    {
        juce::var stored;
        float zoom;
    };
    const Case cases[] {
        { juce::var(), 1.0f },           { juce::var (0.7), 0.7f },     { juce::var (1.8), 1.8f },
        { juce::var (1.81), 1.8f },      { juce::var (0.69), 0.7f },    { juce::var ("0.85"), 0.85f },
        { juce::var (-3), 0.7f },        { juce::var (true), 1.0f },    { juce::var ("inf"), 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        EXPECT_FLOAT_EQ (VoixEditor::zoomFromState (c.stored), c.zoom);
    }
    EXPECT_EQ (VoixEditor::windowSize (1.0f), juce::Rectangle<int> (0, 0, 800, 624));
    EXPECT_EQ (VoixEditor::windowSize (1.8f), juce::Rectangle<int> (0, 0, 1440, 1123));
}

// The window carries the FL Studio bridge: while it is open the take tuner's seek requests start
// its pulse (outside FL Studio it installs no script and watches no hand-shake); closing it
// lets the hook go.
TEST (VoixEditor, ServesTheSeekHookWhileOpen)
{
    VoixProcessor p;
    auto& hook = p.takeTuner()->seekHook;
    EXPECT_FALSE (hook.request (48000.0)) << "nobody listens before the window opens";
    {
        auto editor = openEditor (p);
        auto* voix = dynamic_cast<VoixEditor*> (editor.get());
        ASSERT_NE (voix, nullptr);
        const auto* seek = voix->panel().hostSeek.get();
        ASSERT_NE (seek, nullptr);
        EXPECT_FALSE (seek->hostIsFl());
        EXPECT_TRUE (hook.request (48000.0));
        EXPECT_EQ (seek->pulseState(), 1);
    }
    EXPECT_FALSE (hook.isSet());
}
