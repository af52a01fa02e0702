/*
 * Runs the snapshot tool as a child process and judges it by its exit code, its text and the PNG
 * it leaves. A test picks a fixed file name, deletes any earlier picture of that name, runs the
 * tool, then loads the image and measures it: size, number of distinct colours, pixels that differ
 * between two pictures, or mean colour. The deletion has to come first, because the folder
 * survives from run to run and an old picture would otherwise pass for a new one.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/scoped_env.h"

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace
{
struct Run
{
    // Keeps -1 if the tool did not start, which matches none of the expected codes.
    int code = -1;
    juce::String output;
};

// Runs the snapshot tool as a user would; its PNGs land in the build tree.
Run snapshot (const juce::StringArray& args)
{
    juce::StringArray cmd { TROBE_SNAPSHOT };
    cmd.addArray (args);
    juce::ChildProcess child;
    Run r;
    if (! child.start (cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // Read to the end before waiting, so a child with much to print cannot stall on a full pipe.
    r.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    r.code = (int) child.getExitCode();
    return r;
}

// A fixed folder rather than a temporary one, so the pictures can be looked at after the tests.
juce::File outDir() { return juce::File (TROBE_EDITOR_SNAPSHOTS); }

// Distinct colours on a coarse grid: a blank or single-colour image has one.
int colours (const juce::Image& image)
{
    std::set<juce::uint32> seen;
    // One pixel in 25 is enough to tell a drawn window from a blank one: an 800 x 624 image takes
    // 160 * 125 = 20000 lookups instead of 499200.
    for (int y = 0; y < image.getHeight(); y += 5)
        for (int x = 0; x < image.getWidth(); x += 5)
            seen.insert (image.getPixelAt (x, y).getARGB());
    return (int) seen.size();
}
} // namespace

TEST (SnapshotTool, DrawsEachEditorAtItsZoom)
{
    const struct
    {
        const char* name;
        const char* bundle;
        const char* zoom;
        const char* theme;
        const char* lang;
        // The sizes are the zoom 1 size times the zoom, rounded: 624 * 1.2 = 748.8 gives 749, and
        // 608 x 384 at 0.7 is 425.6 x 268.8, giving 426 x 269.
        int width, height; // 0: whatever the editor's own size is
    } cases[] {
        { "tavine_100_base_en", TAVINE_VST3, "1", "0", "en", 800, 624 },
        { "tavine_120_alu_fr", TAVINE_VST3, "1.2", "2", "fr", 960, 749 },
        { "tavine_180_prestige_fr", TAVINE_VST3, "1.8", "4", "fr", 1440, 1123 },
        { "kavro_key_100_phosphor_en", KAVRO_KEY_VST3, "1", "1", "en", 608, 384 },
        { "kavro_key_70_ember_fr", KAVRO_KEY_VST3, "0.7", "3", "fr", 426, 269 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto png = outDir().getChildFile (juce::String (c.name) + ".png");
        png.deleteFile();
        const auto r = snapshot ({ "--plugin", c.bundle, "--out", png.getFullPathName(), "--zoom", c.zoom, "--theme",
                                   c.theme, "--lang", c.lang });
        ASSERT_EQ (r.code, 0) << r.output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        // The size the tool prints must be that of the file it wrote, whatever size the case
        // expects.
        EXPECT_TRUE (r.output.contains (juce::String (image.getWidth()) + " x " + juce::String (image.getHeight())))
            << r.output;
        if (c.width > 0)
        {
            EXPECT_EQ (image.getWidth(), c.width);
            EXPECT_EQ (image.getHeight(), c.height);
        }
        EXPECT_GT (colours (image), 8);
    }
}

TEST (SnapshotTool, RefusesWhatItCannotDraw)
{
    const auto png = outDir().getChildFile ("refused.png");
    const struct
    {
        const char* name;
        juce::StringArray args;
        // 1 when the given library cannot serve, 2 when the command line itself is wrong; in the
        // latter cases the message must name the option at fault.
        int code;
        const char* says;
    } cases[] {
        { "no bundle there", { "--plugin", "/nonexistent/None.vst3", "--out", png.getFullPathName() }, 1, "no plug-in library" },
        { "a library that is no plug-in of ours", { "--plugin", "/lib/x86_64-linux-gnu/libm.so.6", "--out", png.getFullPathName() },
          1, "no editor snapshot entry" },
        { "theme out of range", { "--plugin", TAVINE_VST3, "--out", png.getFullPathName(), "--theme", "7" }, 2, "--theme" },
        { "zoom that is no number", { "--plugin", TAVINE_VST3, "--out", png.getFullPathName(), "--zoom", "big" }, 2, "--zoom" },
        { "language not offered", { "--plugin", TAVINE_VST3, "--out", png.getFullPathName(), "--lang", "de" }, 2, "--lang" },
        { "no output named", { "--plugin", TAVINE_VST3 }, 2, "--out" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one path, so it is cleared each time; a picture found afterwards can
        // only come from this run.
        png.deleteFile();
        const auto r = snapshot (c.args);
        EXPECT_EQ (r.code, c.code) << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_FALSE (png.exists());
    }
}

// Tavine's whole window in every theme and both languages, at the smallest, the default and the
// largest zoom; its status line must carry text in each.
TEST (SnapshotTool, TavineWindowInEveryThemeAndLanguage)
{
    // 5 themes, 2 languages and 3 zooms make 30 runs of the tool, each with its own file name,
    // such as tavine_theme0_en_0.7.png.
    for (int theme = 0; theme < 5; ++theme)
        for (const char* lang : { "en", "fr" })
            for (const char* zoom : { "0.7", "1", "1.8" })
            {
                const auto name = juce::String ("tavine_theme") + juce::String (theme) + "_" + lang + "_" + zoom;
                SCOPED_TRACE (name);
                const auto png = outDir().getChildFile (name + ".png");
                png.deleteFile();
                const auto r = snapshot ({ "--plugin", TAVINE_VST3, "--out", png.getFullPathName(), "--zoom", zoom,
                                           "--theme", juce::String (theme), "--lang", lang });
                ASSERT_EQ (r.code, 0) << r.output;
                const auto image = juce::ImageFileFormat::loadFrom (png);
                ASSERT_TRUE (image.isValid());
                // Image pixels per design pixel, for a design of 1000 x 780. At zoom 1 the window
                // is 800 wide, so s is 0.8 and the height must be 624. Taking s from the real
                // width makes the height check one of proportion.
                const auto s = image.getWidth() / 1000.0f;
                EXPECT_EQ (image.getHeight(), (int) std::lround (780.0 * s));

                // The status line (its first 300 design pixels) holds glyphs: several colours, not a plain bar.
                std::set<juce::uint32> seen;
                // At s = 0.8 this covers rows 604 to 621 and columns 19 to 258. Every pixel is
                // visited, since thin glyph strokes could slip through a coarse grid.
                const auto y0 = (int) (755 * s), y1 = (int) (778 * s);
                for (int y = y0; y < y1; ++y)
                    for (int x = (int) (24 * s); x < (int) (324 * s); ++x)
                        seen.insert (image.getPixelAt (x, y).getARGB());
                // Smoothed glyph edges bring many in-between shades, where an empty bar would show
                // few.
                EXPECT_GT ((int) seen.size(), 12);
            }
}

// Kavro Key's window in every theme and both languages, at one window pixel per design pixel:
// its texts are there, the language changes the captions, and each theme colours it its own way.
TEST (SnapshotTool, KavroKeyWindowInEveryThemeAndLanguage)
{
    // Counts colours over every pixel of one area, so small text is not missed.
    auto distinct = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::set<juce::uint32> seen;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                seen.insert (image.getPixelAt (x, y).getARGB());
        return (int) seen.size();
    };
    // Both images must cover the area at the same scale; the size assertions further down make
    // sure of that before this is called.
    auto differing = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    // Average red, green and blue over the whole image, each from 0 to 255. The channels stay
    // apart so that two themes of equal brightness but different hue can still be told from each
    // other.
    auto mean = [] (const juce::Image& image)
    {
        double sum[3] {};
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum[0] += c.getRed();
                sum[1] += c.getGreen();
                sum[2] += c.getBlue();
            }
        const auto n = (double) image.getWidth() * image.getHeight();
        return std::array<double, 3> { sum[0] / n, sum[1] / n, sum[2] / n };
    };

    // Given as x, y, width, height in a 760 x 480 image; right and bottom edges are exclusive, so
    // the footer ends at 454 + 26 = 480, the last row of the window.
    const juce::Rectangle<int> caption (0, 74, 760, 18), footer (0, 454, 760, 26), listening (40, 306, 300, 28),
        untouched (16, 166, 8, 230); // the card's left edge: no text in either language
    std::vector<std::array<double, 3>> themeMeans;
    for (int theme = 0; theme < 5; ++theme)
    {
        // Index 0 holds the English picture, 1 the French one of the same theme.
        juce::Image images[2];
        for (int l = 0; l < 2; ++l)
        {
            const auto lang = l == 0 ? "en" : "fr";
            const auto name = juce::String ("kavro_key_theme") + juce::String (theme) + "_" + lang;
            SCOPED_TRACE (name);
            const auto png = outDir().getChildFile (name + ".png");
            png.deleteFile();
            // The window is 608 x 384 at zoom 1, so 1.25 gives exactly 760 x 480 and the
            // rectangles above need no scaling.
            const auto r = snapshot ({ "--plugin", KAVRO_KEY_VST3, "--out", png.getFullPathName(), "--zoom", "1.25",
                                       "--theme", juce::String (theme), "--lang", lang });
            ASSERT_EQ (r.code, 0) << r.output;
            images[l] = juce::ImageFileFormat::loadFrom (png);
            ASSERT_TRUE (images[l].isValid());
            // Fatal, because the pixel checks that follow use fixed coordinates and would look in
            // the wrong place at another size.
            ASSERT_EQ (images[l].getWidth(), 760);
            ASSERT_EQ (images[l].getHeight(), 480);
            EXPECT_GT (distinct (images[l], footer), 12) << "the footer's route line";
            EXPECT_GT (distinct (images[l], listening), 12) << "the listening line";
        }
        SCOPED_TRACE (theme);
        EXPECT_GT (differing (images[0], images[1], caption), 200) << "captions follow the language";
        // The counterpart of the caption check: with no pixel changed here, the difference comes
        // from the text and not from drawing that varies between runs. It needs rendering to be
        // repeatable to the pixel.
        EXPECT_EQ (differing (images[0], images[1], untouched), 0);
        // Only the English picture is used, so that language plays no part in comparing themes.
        themeMeans.push_back (mean (images[0]));
    }
    // b starts after a, so each pair is compared once: 10 pairs for 5 themes.
    for (size_t a = 0; a < themeMeans.size(); ++a)
        for (size_t b = a + 1; b < themeMeans.size(); ++b)
        {
            double d = 0.0;
            // The distance is the largest gap in any one channel: means of (20, 20, 20) and (20,
            // 20, 21) are 1 apart and count as different.
            for (int k = 0; k < 3; ++k)
                d = std::max (d, std::abs (themeMeans[a][(size_t) k] - themeMeans[b][(size_t) k]));
            EXPECT_GT (d, 0.5) << "themes " << a << " and " << b << " look the same";
        }
}

// KAVRO_KEY_LOGO_WORD turns Kavro Key's logo into its word for good; the rest of the window stays.
TEST (SnapshotTool, KavroKeyLogoWordFromTheEnvironment)
{
    juce::Image images[2];
    for (int forced = 0; forced < 2; ++forced)
    {
        // The child inherits the variable, so this guard must live until snapshot() has returned;
        // it ends with the loop pass.
        trobe::test::ScopedEnv word ("KAVRO_KEY_LOGO_WORD", forced ? "1" : nullptr);
        const auto png = outDir().getChildFile (forced ? "kavro_key_logo_word.png" : "kavro_key_logo_bars.png");
        png.deleteFile();
        const auto r = snapshot ({ "--plugin", KAVRO_KEY_VST3, "--out", png.getFullPathName(), "--zoom", "1.25" });
        ASSERT_EQ (r.code, 0) << r.output;
        images[forced] = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (images[forced].isValid());
    }
    // Works on both pictures, so it is usable only after the loop has filled them.
    auto differing = [&] (juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += images[0].getPixelAt (x, y) != images[1].getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    // The logo's box has 96 * 58 = 5568 pixels, of which more than 300 must change.
    EXPECT_GT (differing ({ 332, 3, 96, 58 }), 300);
    // Everything from row 66 to the bottom edge must match exactly; the strip beside the logo
    // above that row is not compared.
    EXPECT_EQ (differing ({ 0, 66, 760, 414 }), 0);
}
