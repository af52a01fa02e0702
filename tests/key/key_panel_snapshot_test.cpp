// Kavro Key's window drawn for published states, in both languages and two themes: PNGs in
// build/snapshots/editors/, with checks on the colours the readouts must carry.

#include "../foundation/temp_data_dir.h"

#include "key/key_editor.h"
#include "key/key_processor.h"
#include "ui/palette.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The largest difference in any one channel, with alpha ignored: (10, 20, 30) against (12, 20, 25)
// is 5. The channels widen to int before the subtraction, so a negative difference is kept for
// abs.
int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// Pixels of `area` within `tolerance` of `colour`.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 10)
{
    int n = 0;
    // getBottom and getRight lie one past the area, so the loops stop before them.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (distance (image.getPixelAt (x, y), colour) <= tolerance)
                ++n;
    return n;
}

class KeyPanelSnapshot : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        // Set before a test builds its editor, so the window is drawn with the suite's look.
        trobe::ui::suiteLook = true;
    }

    void TearDown() override
    {
        trobe::ui::applyTheme (0);
        TempDataDir::TearDown();
    }
};
} // namespace

TEST_F (KeyPanelSnapshot, ReadoutsCarryTheirColours)
{
    struct Case
    {
        const char* name;
        int key, chord;
        float cents, confidence, level;
        bool active;
    };
    // A code of -1 means none. The confidences lie on both sides of one half, 0.45 against 0.8 and
    // 0.9, so both bar colours are drawn.
    const Case cases[] {
        { "no_key", -1, -1, 0.0f, 0.0f, 0.0f, false },
        { "major", 9, -1, 0.04f, 0.9f, 0.5f, false },
        { "minor_chord", 14, 10, 0.0f, 0.45f, 0.5f, false },   // diatonic VI
        { "borrowed_chord", 0, 10, -12.34f, 0.8f, 0.5f, true }, // bVII, a live controller
    };
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS);
    out.createDirectory();

    // Two themes, two languages and four states make 16 pictures, each with its own file name,
    // such as kavro_key_major_theme0_fr.png.
    for (int theme : { 0, 4 })
        for (bool french : { false, true })
            for (const auto& c : cases)
            {
                const auto name = juce::String ("kavro_key_") + c.name + "_theme" + juce::String (theme) + (french ? "_fr" : "_en");
                SCOPED_TRACE (name);
                trobe::writeSetting ("lang", french ? "fr" : "en");
                // The language is cached, so the new setting counts once the cache has been
                // dropped. Language and theme are both set before the editor is built.
                trobe::LanguageCache::instance().forget();
                trobe::ui::chooseTheme (theme);

                KeyProcessor p;
                p.setUserLinkName ("Beat");
                // The values go straight into the processor's published fields. No audio block
                // runs here, so the drawing sees exactly these numbers.
                p.keyCode = c.key;
                p.chordCode = c.chord;
                p.tuningCents = c.cents;
                p.keyConfidence = c.confidence;
                p.beatLevel = c.level;
                p.beatModuleActive = c.active;
                p.highPassHz = 120.0f;
                p.lowPassHz = 8500.0f;
                p.tree()->state.setProperty ("uiZoom", 1.25, nullptr); // one window pixel per design pixel
                std::unique_ptr<juce::AudioProcessorEditor> ed (p.createEditor());
                // The base scale is 0.8, and 0.8 x 1.25 = 1, so the window is as wide as the
                // design. The pixel positions below hold at this size alone, hence the assertion.
                ASSERT_EQ (ed->getWidth(), 760);
                const auto image = ed->createComponentSnapshot (ed->getLocalBounds(), true, 1.0f);
                {
                    const auto png = out.getChildFile (name + ".png");
                    // A FileOutputStream on an existing file writes at its end, so an old picture
                    // has to go first. The surrounding block closes the stream before the test
                    // moves on.
                    png.deleteFile();
                    juce::FileOutputStream stream (png);
                    ASSERT_TRUE (stream.openedOk());
                    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
                }

                // Read after the theme is chosen, since both colours change with it.
                const auto accent = trobe::ui::accentColour(), warm = trobe::ui::warmColour();
                const juce::Rectangle<int> keyName (40, 208, 300, 96), degree (586, 208, 120, 48);
                if (c.key >= 0)
                    EXPECT_GT (pixelsNear (image, keyName, accent), 150) << "the key's name in the accent colour";
                else
                    EXPECT_EQ (pixelsNear (image, keyName, accent), 0) << "no key, no accent";

                // A degree needs both a key and a chord, which leaves the minor_chord and
                // borrowed_chord cases.
                if (c.key >= 0 && c.chord >= 0)
                {
                    const auto borrowed = c.chord == 10 && c.key == 0;
                    // The tolerance is tighter than the default 10, and the expected colour must
                    // lead by more than 40 pixels, so a few blended edge pixels cannot decide the
                    // result.
                    const auto inAccent = pixelsNear (image, degree, accent, 6), inWarm = pixelsNear (image, degree, warm, 6);
                    if (borrowed)
                        EXPECT_GT (inWarm, inAccent + 40) << "a borrowed degree is warm";
                    else
                        EXPECT_GT (inAccent, inWarm + 40) << "a diatonic degree takes the accent";
                }

                // Confidence bar (card at 542, 290, 178 x 92): warm below one half, else accent.
                const auto bar = image.getPixelAt (565, 364);
                // The sampled pixel is 23 in from the card's left edge, near the bar's start, so
                // it is filled even at 0.45. Without a key the bar is not checked.
                if (c.key >= 0)
                    EXPECT_LE (distance (bar, c.confidence < 0.5f ? warm : accent), 12) << bar.toDisplayString (true);

                // The beat-module LED lights only under a live controller.
                const auto led = image.getPixelAt (38, 432);
                // Brightness is compared instead of a colour, so one threshold serves both themes.
                EXPECT_EQ (led.getBrightness() > 0.55f, c.active) << led.toDisplayString (true);

                // The level bar starts at x 42 on row 143 when the beat plays.
                const auto level = image.getPixelAt (46, 143);
                // Sampled four pixels into the bar, which a level of 0.5 covers: about -6 dB on a
                // 54 dB scale fills 89 % of it.
                EXPECT_EQ (level.getBrightness() > 0.25f, c.level > 0.0f) << level.toDisplayString (true);
            }
}
