/*
 * Checks the helpers behind the panels: tick positions, French capitals, the eye that follows the
 * mouse, the grain texture, spaced text and the sheen on plates. Numeric results are compared with
 * values worked out from the formula, and drawings are rendered into off-screen images whose
 * pixels are then read. Eye followers are stored in their component's properties under a key:
 * track creates or restarts one, and poll stops it once the component is not showing.
 */
#include "tests/ui/ui_fixture.h"
#include "ui/fonts.h"
#include "ui/plates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace trobe::ui;

namespace
{
using PlatesTest = trobe::test::UiTest;

// Hands tickValues a straight-line mapping from value to proportion and its inverse. When min
// equals max the first mapping would be 0 / 0, and the tests expect no ticks at all for such a
// range.
std::vector<double> linearTicks (double min, double max, std::optional<double> def)
{
    return tickValues (
        min, max, [=] (double v) { return (v - min) / (max - min); }, [=] (double q) { return min + q * (max - min); },
        def);
}

// Counts with a small tolerance, since ticks built from a step need not be bit-exact; a result of
// 1 also shows that a default lying on the grid was not added twice.
int countOf (const std::vector<double>& v, double x)
{
    return (int) std::count_if (v.begin(), v.end(), [x] (double y) { return std::abs (y - x) < 1e-9; });
}
} // namespace

TEST_F (PlatesTest, LinearTicksFollowTheStepRule)
{
    const auto plain = linearTicks (0.0, 100.0, std::nullopt);
    ASSERT_EQ (plain.size(), 21u); // step 5: 0, 5, ..., 100
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_NEAR (plain[i], 5.0 * (double) i, 1e-9);

    const auto withDefault = linearTicks (0.0, 100.0, 50.0);
    EXPECT_EQ (countOf (withDefault, 50.0), 1);
    EXPECT_EQ (withDefault.size(), 21u);

    const auto db = linearTicks (-24.0, 24.0, std::nullopt);
    ASSERT_EQ (db.size(), 25u); // every 2 dB
    EXPECT_EQ (db.front(), -24.0);
    EXPECT_NEAR (db[1] - db[0], 2.0, 1e-9);

    // The default pushes out grid ticks that would crowd it: 3.5 is 0.1 away, or 0.2 steps, and
    // goes, while 3.0 is 0.4 away, or 0.8 steps, and stays.
    const auto offGrid = linearTicks (0.0, 7.0, 3.4); // step 0.5; 3.5 is within 0.35 steps of the default
    EXPECT_EQ (countOf (offGrid, 3.5), 0);
    EXPECT_EQ (countOf (offGrid, 3.0), 1);
    EXPECT_EQ (countOf (offGrid, 3.4), 1);
    EXPECT_EQ (countOf (offGrid, 4.0), 1);
    EXPECT_TRUE (std::is_sorted (offGrid.begin(), offGrid.end()));

    // Empty and reversed ranges give no ticks.
    EXPECT_TRUE (linearTicks (5.0, 5.0, std::nullopt).empty());
    EXPECT_TRUE (linearTicks (5.0, 1.0, std::nullopt).empty());
    // a default at an end of the range is not used
    EXPECT_EQ (linearTicks (0.0, 100.0, 0.0), plain);
}

TEST_F (PlatesTest, SkewedTicksSitAtEvenProportionsRoundedToTwoDigits)
{
    juce::Slider s;
    s.setNormalisableRange (juce::NormalisableRange<double> (20.0, 20000.0, 0.0, 0.25));
    auto ticks = sliderTickValues (s);
    ASSERT_EQ (ticks.size(), 21u);
    EXPECT_EQ (ticks.front(), 20.0);
    EXPECT_EQ (ticks.back(), 20000.0);
    // The two ends are left out because they keep the exact limits of the range and are not
    // rounded.
    for (size_t i = 1; i + 1 < ticks.size(); ++i)
    {
        // For i = 10 the proportion is 0.5, and the skew of 0.25 gives 20 + 19980 x 0.5^4 =
        // 1268.75. The step is then 10^(3 - 1) = 100, so the tick belongs at 1300.
        const auto exact = s.proportionOfLengthToValue ((double) i / 20.0);
        const auto step = std::pow (10.0, std::floor (std::log10 (exact)) - 1.0);
        EXPECT_NEAR (ticks[i], std::round (exact / step) * step, 1e-6);
        EXPECT_NEAR (ticks[i] / step, std::round (ticks[i] / step), 1e-6); // two significant digits
    }

    s.setDoubleClickReturnValue (true, 1000.0);
    ticks = sliderTickValues (s);
    EXPECT_EQ (countOf (ticks, 1000.0), 1);
    // The 21 ticks plus the default, less at most one crowded neighbour on each side, leave no
    // fewer than 20.
    EXPECT_GE (ticks.size(), 20u);
}

TEST_F (PlatesTest, UpperFrKeepsFrenchCapitals)
{
    // The capital of \xc3\xbf lies outside Latin-1, so the fixed offset of 0x20 that links most
    // accented pairs there would give a wrong letter for it.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] {
        { "Ch\xc5\x93ur", "CH\xc5\x92UR" },                 { "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89" },
        { "gar\xc3\xa7on", "GAR\xc3\x87ON" },               { "\xc3\xa0 l'\xc3\xaele", "\xc3\x80 L'\xc3\x8ELE" },
        { "L'Ha\xc3\xbf", "L'HA\xc5\xb8" },                 { "mix auto", "MIX AUTO" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (upperFr (juce::String::fromUTF8 (c.in)), juce::String::fromUTF8 (c.out)) << c.in;
}

TEST_F (PlatesTest, PupilOffsetGrowsTowardItsLimit)
{
    // At the centre there is no direction to look in, and a zero size leaves no scale for the
    // distance; both give a zero offset.
    EXPECT_EQ (EyeFollow::pupilOffset ({ 50.0f, 50.0f }, 50.0f, 50.0f, 10.0f), juce::Point<float>());
    EXPECT_EQ (EyeFollow::pupilOffset ({ 90.0f, 50.0f }, 50.0f, 50.0f, 0.0f), juce::Point<float>());
    // 9 px away with a size of 10 gives an exponent of -1, so the offset is 0.165 x 0.632 = 0.104.
    // It is a fraction and not pixels: the far case below tends to 0.165 although the size is 10.
    const auto near = EyeFollow::pupilOffset ({ 59.0f, 50.0f }, 50.0f, 50.0f, 10.0f);
    EXPECT_NEAR (near.x, 0.165f * (1.0f - std::exp (-1.0f)), 1e-5f);
    EXPECT_NEAR (near.y, 0.0f, 1e-7f);
    const auto far = EyeFollow::pupilOffset ({ 50.0f, -5000.0f }, 50.0f, 50.0f, 10.0f);
    EXPECT_NEAR (far.getDistanceFromOrigin(), 0.165f, 1e-4f);
    EXPECT_LT (far.y, 0.0f);
}

TEST_F (PlatesTest, EyeFollowersAreKeptPerKey)
{
    juce::Component c;
    c.setSize (100, 100);
    EyeFollow::track (c, "a", 20.0f, 20.0f, 5.0f);
    EyeFollow::track (c, "b", 70.0f, 20.0f, 10.0f);
    // A borrowed pointer: the component's property holds the follower, so it is valid only while c
    // and that property exist.
    auto* a = dynamic_cast<EyeFollow*> (c.getProperties()["a"].getObject());
    auto* b = dynamic_cast<EyeFollow*> (c.getProperties()["b"].getObject());
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a, b);
    // The area reaches 3 px beyond the size on every side: 5 + 3 = 8 gives 20 - 8 = 12 and a width
    // of 16, and 10 + 3 = 13 gives the 26 below.
    EXPECT_EQ (a->area(), juce::Rectangle<int> (12, 12, 16, 16));
    EXPECT_EQ (b->area(), juce::Rectangle<int> (57, 7, 26, 26));
    EXPECT_TRUE (a->running());
    EyeFollow::track (c, "a", 20.0f, 20.0f, 5.0f);
    EXPECT_EQ (dynamic_cast<EyeFollow*> (c.getProperties()["a"].getObject()), a); // found again, not made anew
}

TEST_F (PlatesTest, GrainIsTheFixedTextureOfTheGenerator)
{
    // The C library's drand48 family as an independent generator: state 4242, 32 bits per draw.
    unsigned short state[3] = { 4242, 0, 0 };
    // jrand48 returns a signed number, so it is cast to 32 unsigned bits before the division by
    // 2^32. The cap keeps the result below 1.
    auto draw = [&state] { return std::min ((double) (std::uint32_t) jrand48 (state) / 4294967296.0, 0.99999988); };

    const auto& image = grainImage();
    ASSERT_EQ (image.getWidth(), 1024);
    ASSERT_EQ (image.getHeight(), 128);
    juce::Image::BitmapData bits (const_cast<juce::Image&> (image), juce::Image::BitmapData::readOnly);
    int maxAlpha = 0;
    for (int y = 0; y < 128; ++y)
    {
        // One draw sets the tone of the whole row, then each pixel takes one more. The order
        // matters: an extra or missing draw would shift every value after it.
        const auto t = (draw() - 0.5) * 0.8;
        double n = 0.0;
        for (int x = 0; x < 1024; ++x)
        {
            // Each pixel keeps 94 % of its left neighbour's noise, which makes horizontal streaks.
            // The sum could approach 0.1 / 0.06 = 1.67, hence the clamp on the next line.
            n = (draw() - 0.5) * 0.2 + 0.94 * n;
            const auto v = std::clamp (t + n, -1.0, 1.0);
            const auto alpha = (int) std::lround (std::abs (v) * 0.16 * 255.0);
            // The raw pixel is read because its channels are premultiplied: a white grain stores
            // red close to its alpha, and a black one stores 0.
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (bits.getPixelPointer (x, y));
            ASSERT_EQ ((int) p->getAlpha(), alpha) << x << "," << y;
            ASSERT_EQ ((int) p->getRed(), v > 0.0 ? (255 * alpha + 127) >> 8 : 0) << x << "," << y;
            maxAlpha = std::max (maxAlpha, alpha);
        }
    }
    EXPECT_LE (maxAlpha, 41); // at most 16 % opacity
    EXPECT_GT (maxAlpha, 10);
}

TEST_F (PlatesTest, SpacedTextWithoutSpacingSitsLikeACentredLine)
{
    const auto font = Fonts::bold (17.0f);
    auto render = [&] (bool spaced)
    {
        juce::Image image (juce::Image::ARGB, 300, 60, true);
        juce::Graphics g (image);
        g.setFont (font);
        g.setColour (juce::Colours::white);
        if (spaced)
            drawSpacedText (g, "SORTIE", { 0.0f, 0.0f, 300.0f, 60.0f }, juce::Justification::centred, 0.0f);
        else
            g.drawText ("SORTIE", juce::Rectangle<float> (0.0f, 0.0f, 300.0f, 60.0f), juce::Justification::centred);
        // The high threshold leaves out faint antialiased edges, which may differ between the two
        // ways of drawing.
        return trobe::test::inkBounds (image, juce::Colours::transparentBlack, 60);
    };
    const auto a = render (true), b = render (false);
    ASSERT_FALSE (a.isEmpty());
    EXPECT_NEAR (a.getCentreX(), b.getCentreX(), 1);
    EXPECT_NEAR (a.getCentreY(), b.getCentreY(), 1);
    EXPECT_NEAR (a.getWidth(), b.getWidth(), 1);

    // spacing widens by (n - 1) x spacing, and the width measure matches what is drawn
    const auto plain = spacedTextWidth (font, "SORTIE", 0.0f), wide = spacedTextWidth (font, "SORTIE", 3.0f);
    // Six letters have five gaps, so 5 x 3 = 15.
    EXPECT_NEAR (wide - plain, 15.0f, 0.01f);
    EXPECT_NEAR (plain, (float) a.getWidth(), 2.0f);
}

TEST_F (PlatesTest, PrestigeSheenAlsoOnPlatesWithoutGrain)
{
    // Both plate colours are black, so any light in the pixel comes from the sheen. The pixel also
    // lies inside the 6 px plate, so black there means painted, not left transparent.
    auto centre = [] (int theme, float height)
    {
        applyTheme (theme);
        juce::Image image (juce::Image::ARGB, 60, 40, true);
        juce::Graphics g (image);
        paintMetalPlate (g, { 0.0f, 0.0f, 60.0f, height }, 0.0f, juce::Colours::black, juce::Colours::black, 0.0f);
        return image.getPixelAt (2, 1);
    };
    EXPECT_EQ (centre (0, 40.0f), juce::Colours::black);
    EXPECT_NE (centre (4, 40.0f), juce::Colours::black); // the white sheen at its brightest corner
    EXPECT_EQ (centre (4, 6.0f), juce::Colours::black);  // not on plates 6 px or lower
}

TEST_F (PlatesTest, AnEyeFollowerStopsWhenItsComponentIsHidden)
{
    juce::Component c;
    c.setSize (100, 100);
    EyeFollow::track (c, "eye", 50.0f, 50.0f, 10.0f);
    auto* eye = dynamic_cast<EyeFollow*> (c.getProperties()["eye"].getObject());
    ASSERT_NE (eye, nullptr);
    ASSERT_TRUE (eye->running());
    eye->poll (1000); // no screen here: the component is not showing
    EXPECT_FALSE (eye->running());
    // The same key finds the same follower, so the pointer taken earlier still applies and shows
    // the restart.
    EyeFollow::track (c, "eye", 50.0f, 50.0f, 10.0f); // the next paint starts it again
    EXPECT_TRUE (eye->running());
}
