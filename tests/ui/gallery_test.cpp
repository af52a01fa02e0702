// Draws every widget of the kit in every theme into PNG snapshots in the build tree
// (TROBE_SNAPSHOT_DIR/<widget>_<theme>.png) and checks what can be measured in them.

#include "tests/ui/ui_fixture.h"
#include "tests/ui/ui_processor.h"
#include "ui/choice.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/knob.h"
#include "ui/look_and_feel.h"
#include "ui/painters.h"
#include "ui/plates.h"
#include "ui/splash.h"

#include <gtest/gtest.h>

using namespace trobe::ui;
using trobe::test::channelDistance;
using trobe::test::inkIn;

namespace
{
// Indexed by theme number, so the order must match the themes' own and each number below
// themeCount needs an entry. The names also end up in the test names, where googletest takes only
// letters, digits and underscores.
const char* themeFile[] { "base", "phosphor", "alu", "ember", "prestige" };

// The old file is deleted first because a JUCE file stream opens an existing file at its end, and
// the new PNG would be appended to the old one. A failed ASSERT leaves only this function; the
// calling test goes on with its checks.
void save (const juce::Image& image, const juce::String& widget, int theme)
{
    const auto dir = juce::File (TROBE_SNAPSHOT_DIR);
    dir.createDirectory();
    const auto file = dir.getChildFile (widget + "_" + themeFile[theme] + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    ASSERT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
}

// Paints the component with its children, without a window. It must already have its size, which
// becomes the image's. The background goes in first, so that parts the component leaves bare show
// the theme's colour and not transparent pixels.
juce::Image snapshotOf (juce::Component& c, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, true);
    return image;
}

// With t at 0.5 this gives the colour halfway down a two-colour gradient, which is where the tests
// below sample.
juce::Colour mix (juce::Colour a, juce::Colour b, float t) { return a.interpolatedWith (b, t); }

// The light faceplate the panels put knobs and choices on.
struct Faceplate : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        paintMetalPlate (g, getLocalBounds().toFloat(), 0.0f, palette (Colour::plateTop), palette (Colour::plateBottom), 1.0f);
    }
};

// Text on a plate: pixels far from the plate's own colour around them.
int textInk (const juce::Image& image, juce::Rectangle<int> area)
{
    // The plate's colour is read at the left edge, halfway down the area. That pixel must be free
    // of text, or the comparison turns round and the plate counts as ink.
    return inkIn (image, area, image.getPixelAt (area.getX(), area.getCentreY()), 70);
}

// The test parameter is the theme number, so each test body runs once per theme and writes one
// snapshot for it. The order in SetUp matters: the theme is applied before the look is built, so
// any colour the look takes while being built belongs to that theme.
class GalleryTest : public trobe::test::UiTest, public testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        applyTheme (GetParam());
        look = std::make_unique<LookAndFeel>();
    }

    void TearDown() override
    {
        // The look goes before the base fixture is torn down, the reverse of SetUp. By now the
        // components that used it have been detached and destroyed at the end of the test body.
        look = nullptr;
        UiTest::TearDown();
    }

    int theme() const { return GetParam(); }
    juce::Colour bg() const { return palette (Colour::background); }

    // googletest builds a new fixture for each test, so parameter values set in one theme do not
    // carry over to the next.
    trobe::test::UiProcessor proc;
    std::unique_ptr<LookAndFeel> look;
};
} // namespace

TEST_P (GalleryTest, Knobs)
{
    // The states a knob shows: a bipolar value left of its centre default, full, a stepped choice, a long caption.
    struct Case
    {
        const char* id;
        float value;
        const char* caption;
    };
    // The order matters further down: the entry at index 1 is the bipolar knob whose ticks are
    // measured, and the last one is drawn a second time as lit. Values are in the parameter's own
    // units, so 2 for the mode is the last of its three items.
    const Case cases[] { { "mode", 2.0f, "Mode" }, { "gain", -12.0f, "Gain" }, { "mix", 1.0f, "Mix" },
                         { "freq", 1000.0f, "Saturation drive" }, { "on", 1.0f, "Lit" } };
    Faceplate row;
    row.setLookAndFeel (look.get());
    row.setSize ((int) std::size (cases) * 150, 200);
    // Declared after the row, so the knobs are destroyed first and take themselves out of a parent
    // that still exists.
    std::vector<std::unique_ptr<Knob>> knobs;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        auto& k = *knobs.emplace_back (std::make_unique<Knob> (proc.tree, cases[i].id));
        k.setTexts (cases[i].caption, {}, false);
        k.setBounds ((int) i * 150, 0, 150, 200);
        row.addAndMakeVisible (k);
        auto& p = proc.param (cases[i].id);
        // The host works with 0 to 1, so the value is converted first. It is set on the parameter
        // and not on the slider, which makes the knob show what it receives from the parameter.
        p.setValueNotifyingHost (p.convertTo0to1 (cases[i].value));
    }
    auto image = snapshotOf (row, bg());
    {
        // the last one as it looks under the mouse or while dragged: its cap is lit
        auto& lit = knobs.back()->slider();
        // The slider's bounds are relative to its knob. Adding the knob's x turns them into image
        // coordinates; its y is 0, so nothing is added there.
        const auto face = lit.getBounds().translated (knobs.back()->getX(), 0).toFloat();
        const auto& rotary = lit.getRotaryParameters();
        juce::Graphics g (image);
        drawKnobFace (g, face, (float) lit.valueToProportionOfLength (lit.getValue()), rotary.startAngleRadians,
                      rotary.endAngleRadians, lit, true);
    }
    save (image, "knobs", theme());

    for (auto& k : knobs)
    {
        SCOPED_TRACE (k->caption().toStdString());
        const bool lit = k == knobs.back();
        const auto s = k->slider().getBounds().translated (k->getX(), 0);
        // The dial's radius, with 2 px left free on each side of the slider. The sample points
        // below are fractions of it, so they follow the slider's size.
        const auto R = (float) (s.getWidth() - 4) / 2.0f;
        const auto cx = (float) s.getCentreX(), cy = (float) s.getCentreY();
        // the cap's middle: halfway down its gradient (gold in Prestige)
        const auto cap = image.getPixelAt ((int) (cx - 0.35f * 0.72f * R), (int) cy);
        // Theme 4 has a gold cap with fixed colours, while the others pass the neutral greys
        // through themed(). In both cases the expected colour is the middle of the gradient, and a
        // lit cap starts from a brighter top colour.
        const auto want = theme() == 4 ? juce::Colour (lit ? 0xffe8c06a : 0xffd8ac52).interpolatedWith (juce::Colour (0xffa87a30), 0.5f)
                          : lit        ? mix (themed (0xffffffff), themed (0xffa6a5a1), 0.5f)
                                       : mix (themed (0xfff3f2ee), themed (0xff8b8a86), 0.5f);
        EXPECT_LE (channelDistance (cap, want), theme() == 4 ? 40 : 14) << cap.toDisplayString (true);
        // the caption and the value line are not blank
        EXPECT_GT (textInk (image, k->captionStrip().translated (k->getX(), 0)), 30);
        EXPECT_GT (textInk (image, k->valueLabel().getBounds().translated (k->getX(), 0)), 30);
    }

    // Lit ticks: a bipolar knob at -12 dB lights the ticks between the default (0 dB) and its value.
    auto& bipolar = *knobs[1];
    const auto s = bipolar.slider().getBounds().translated (bipolar.getX(), 0);
    const auto R = (float) (s.getWidth() - 4) / 2.0f;
    auto tickPixel = [&] (double value)
    {
        // The angle runs clockwise from the top, hence sine for x and minus cosine for y. The dial
        // starts at 1.25 pi, lower left, and sweeps 1.5 pi: a proportion of 0.5 gives 2 pi,
        // straight up, and 1 gives 2.75 pi, lower right. The ticks are read on a ring at 0.93 of
        // the radius.
        const auto q = (float) bipolar.slider().valueToProportionOfLength (value);
        const auto angle = 1.25f * juce::MathConstants<float>::pi + q * 1.5f * juce::MathConstants<float>::pi;
        return image.getPixelAt ((int) std::lround (s.getCentreX() + 0.93f * R * std::sin (angle)),
                                 (int) std::lround (s.getCentreY() - 0.93f * R * std::cos (angle)));
    };
    const auto accent = palette (Colour::plateAccent), ink = palette (Colour::plateInk);
    // -6 lies between the value of -12 and the default of 0, so its tick is lit. 10 lies on the
    // other side of the default and stays unlit.
    const auto lit = tickPixel (-6.0), unlit = tickPixel (10.0);
    // A tick is thin and its pixel may be blended with the plate, so the test asks which colour is
    // nearer instead of expecting the exact accent.
    EXPECT_LT (channelDistance (lit, accent), channelDistance (lit, ink)) << lit.toDisplayString (true);
    EXPECT_GT (channelDistance (unlit, accent), 60) << unlit.toDisplayString (true);
    row.setLookAndFeel (nullptr);
}

TEST_P (GalleryTest, Buttons)
{
    juce::Component sheet;
    sheet.setLookAndFeel (look.get());
    sheet.setSize (560, 160);
    // The variants differ only by the properties set below, which the look reads while drawing.
    // The two power buttons share an icon and differ in toggle state alone, so a difference
    // between their rings comes from that state.
    juce::TextButton off ("Record"), on ("Tuned"), dim ("Idle"), link ("Help"), iconText ("Choir"), iconOnly, power, powerOff;
    juce::ToggleButton toggleOff ("Auto"), toggleOn ("Auto");
    on.setToggleState (true, juce::dontSendNotification);
    dim.getProperties().set ("dim", true);
    link.getProperties().set ("link", true);
    iconText.getProperties().set ("icon", "choir");
    iconOnly.getProperties().set ("icon", "mic");
    power.getProperties().set ("icon", "power");
    powerOff.getProperties().set ("icon", "power");
    power.setToggleState (true, juce::dontSendNotification);
    toggleOn.setToggleState (true, juce::dontSendNotification);
    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] {
        { &off, { 10, 10, 120, 40 } },      { &on, { 140, 10, 120, 40 } },    { &dim, { 270, 10, 120, 40 } },
        { &link, { 400, 10, 120, 40 } },    { &iconText, { 10, 60, 140, 40 } }, { &iconOnly, { 160, 60, 40, 40 } },
        { &power, { 210, 60, 40, 40 } },    { &powerOff, { 260, 60, 40, 40 } },    { &toggleOff, { 10, 110, 120, 36 } }, { &toggleOn, { 140, 110, 120, 36 } },
    };
    for (auto& [c, r] : layout)
    {
        c->setBounds (r);
        sheet.addAndMakeVisible (*c);
    }
    auto image = snapshotOf (sheet, bg());
    // hovered and pressed need a mouse: drawn through the look with those flags
    juce::TextButton hovered ("Hover"), pressed ("Pressed"), disabled ("Disabled");
    disabled.setEnabled (false);
    // Each entry holds the button, the hover flag, the pressed flag and the x position. The
    // disabled button is given the hover flag on purpose, to show that the look ignores it. It
    // shares x 320 with the hovered one but sits in the row at y 110.
    const std::tuple<juce::TextButton*, bool, bool, int> states[] { { &hovered, true, false, 320 },
                                                                     { &pressed, true, true, 440 },
                                                                     { &disabled, true, false, 320 } };
    {
        juce::Graphics g (image);
        for (auto [b, over, down, x] : states)
        {
            b->setBounds (x, b == &disabled ? 110 : 60, 110, 40);
            // Restores the origin after each button. Without it the shifts would add up, and the
            // second button would land at x 320 + 440 = 760, outside an image 560 wide.
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (b->getPosition());
            // The background colour passed in is empty, yet the plate colours checked below must
            // still appear, so the look cannot be taking them from this argument.
            look->drawButtonBackground (g, *b, {}, over, down);
            look->drawButtonText (g, *b, over, down);
        }
    }
    save (image, "buttons", theme());
    // Reads 6 px in from the left edge, clear of the centred text, and at half height, where the
    // plate's gradient is at its middle. That is why the expected colours are mixed at 0.5.
    auto plateAt = [&image] (juce::Button& b) { return image.getPixelAt (b.getX() + 6, b.getBounds().getCentreY()); };
    EXPECT_LE (channelDistance (plateAt (hovered), mix (themed (0xff6c6d74), themed (0xff3a3b41), 0.5f)), 40);
    EXPECT_LE (channelDistance (plateAt (pressed), mix (themed (0xff2a2b2f), themed (0xff3c3d42), 0.5f)), 40);
    // a disabled button never takes the hovered plate
    EXPECT_LE (channelDistance (plateAt (disabled), mix (themed (0xff5a5b61), themed (0xff303136), 0.5f)), 40);
    EXPECT_GT (inkIn (image, disabled.getBounds().reduced (20, 10), plateAt (disabled)), 15);

    // text on every text button, and no plate behind a link
    for (auto* b : { &off, &on, &dim, &link, &iconText })
        EXPECT_GT (inkIn (image, b->getBounds().reduced (b == &iconText ? 40 : 20, 10), b == &link ? bg() : image.getPixelAt (b->getX() + 4, b->getY() + 8)), 15)
            << b->getButtonText();
    // The match is exact, since even a faint plate behind the link would change this corner.
    EXPECT_EQ (image.getPixelAt (link.getX() + 4, link.getY() + 4), bg());

    // the gold plate of a button that is on, with its lamp in the top-right corner
    const auto gold = mix (themed (0xffffdf9a), themed (0xffe2a53c), 0.5f);
    EXPECT_LE (channelDistance (image.getPixelAt (on.getX() + 6, on.getBounds().getCentreY()), gold), 12);
    // The lamp's middle lies 11 px from the right and top edges. The button that is off is read at
    // the same spot and must be clearly different.
    EXPECT_LE (channelDistance (image.getPixelAt (on.getRight() - 11, on.getY() + 11), themed (0xff8a2414)), 20);
    EXPECT_GT (channelDistance (image.getPixelAt (off.getRight() - 11, off.getY() + 11), themed (0xff8a2414)), 40);

    // the icon-only button draws its icon in the middle; the power ring is red while on
    EXPECT_GT (inkIn (image, iconOnly.getBounds().reduced (12), image.getPixelAt (iconOnly.getX() + 3, iconOnly.getY() + 20)), 10);
    // The top of the ring, 2 px below the button's upper edge. Only the order of the two distances
    // is tested, so the red may be blended at the ring's edge.
    const auto ring = image.getPixelAt (power.getBounds().getCentreX(), power.getY() + 2);
    const auto ringOff = image.getPixelAt (powerOff.getBounds().getCentreX(), powerOff.getY() + 2);
    EXPECT_LT (channelDistance (ring, hotColour()), channelDistance (ringOff, hotColour())) << ring.toDisplayString (true);

    // toggles: the track is the accent while on
    EXPECT_LE (channelDistance (image.getPixelAt (toggleOn.getX() + 10, toggleOn.getBounds().getCentreY()), accentColour()), 8);
    // The track is read 28 px in here and 10 px in for the switch that is on, so each is sampled
    // towards the opposite end.
    EXPECT_LE (channelDistance (image.getPixelAt (toggleOff.getX() + 28, toggleOff.getBounds().getCentreY()), outlineColour()), 8);
    EXPECT_GT (inkIn (image, toggleOn.getBounds().withTrimmedLeft (40), bg()), 15);
    sheet.setLookAndFeel (nullptr);
}

TEST_P (GalleryTest, ComboSliderAndChoice)
{
    Faceplate sheet;
    sheet.setLookAndFeel (look.get());
    sheet.setSize (480, 150);
    Choice choice (proc.tree, "mode");
    choice.setTexts ("Mode", "How hard", { "Doux", "Dur", "Large" });
    choice.setBounds (10, 10, 200, 70);
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.6);
    // At 0.6 the bar covers about 138 of the 230 px and ends near x 368. The samples below at x
    // 270 and x 430 therefore fall clearly on either side of the thumb.
    slider.setBounds (230, 30, 230, 30);
    sheet.addAndMakeVisible (choice);
    sheet.addAndMakeVisible (slider);
    const auto image = snapshotOf (sheet, bg());
    save (image, "combo_slider", theme());
    const auto plate = image.getPixelAt (225, 5);

    EXPECT_EQ (choice.comboBox().getText(), "Dur");
    // The box's bounds are relative to the choice, so its position is added to get image
    // coordinates.
    const auto box = choice.comboBox().getBounds().translated (choice.getX(), choice.getY());
    EXPECT_EQ (box.getHeight(), 30);
    EXPECT_LE (channelDistance (image.getPixelAt (box.getX() + 30, box.getY() + 5), screenColour()), 10);
    // The 30 px on the right are left out so that the chevron cannot pass for item text; the next
    // check looks at the last 28 px alone.
    EXPECT_GT (inkIn (image, box.withTrimmedRight (30).reduced (4), screenColour()), 20);  // item text
    EXPECT_GT (inkIn (image, box.withTrimmedLeft (box.getWidth() - 28).reduced (4), screenColour()), 10);   // chevron
    EXPECT_GT (textInk (image, { choice.getX(), choice.getY(), choice.getWidth(), 36 }), 20); // caption

    // the value bar in the accent left of the thumb, the bare track right of it
    const auto cy = slider.getBounds().getCentreY();
    EXPECT_LE (channelDistance (image.getPixelAt (slider.getX() + 40, cy), accentColour()), 12);
    EXPECT_LE (channelDistance (image.getPixelAt (slider.getRight() - 30, cy), screenColour()), 12);
    EXPECT_GT (channelDistance (image.getPixelAt (slider.getX() + 40, cy - 12), accentColour()), 12); // the bar is thin
    juce::ignoreUnused (plate);
    sheet.setLookAndFeel (nullptr);
}

TEST_P (GalleryTest, IconsInTheAccent)
{
    const auto& names = iconNames();
    // Adding 11 before dividing rounds the row count up: 25 names need (25 + 11) / 12 = 3 rows, so
    // the image is 120 px high.
    juce::Image image (juce::Image::ARGB, 12 * 40, ((names.size() + 11) / 12) * 40, true);
    juce::Graphics g (image);
    g.fillAll (bg());
    for (int i = 0; i < names.size(); ++i)
    {
        // Each icon is 28 px wide with a 6 px margin in a 40 px cell. Icon 13 goes to column 1,
        // row 1, and starts at x 46, y 46.
        const juce::Rectangle<float> cell ((float) (i % 12) * 40.0f + 6.0f, (float) (i / 12) * 40.0f + 6.0f, 28.0f, 28.0f);
        drawIcon (g, names[i], cell, accentColour());
        EXPECT_GT (inkIn (image, cell.toNearestInt(), bg()), 20) << names[i];
    }
    save (image, "icons", theme());
}

TEST_P (GalleryTest, AlertWindow)
{
    // A real AlertWindow needs a screen to lay itself out; its face is drawn the same way.
    juce::Component window;
    window.setSize (460, 200);
    juce::AttributedString text;
    text.append ("Bounce finished\n\n", look->getAlertWindowTitleFont(), palette (Colour::text));
    text.append ("The layer was written to the exports folder.", look->getAlertWindowMessageFont(), palette (Colour::text));
    juce::TextLayout layout;
    layout.createLayout (text, 360.0f);
    juce::Image image (juce::Image::ARGB, 460, 200, true);
    {
        // The inner scope ends the drawing context before the image is saved and its pixels are
        // read.
        juce::Graphics g (image);
        paintAlertBox (g, window, true, layout, palette (Colour::text));
    }
    save (image, "alert", theme());
    // A spot near the bottom edge, below the message and right of the eye, stands for the box's
    // plain fill.
    const auto fill = image.getPixelAt (300, 190);
    EXPECT_GT (inkIn (image, { 81, 30, 370, 70 }, fill, 60), 40);                // title and message
    EXPECT_LE (channelDistance (image.getPixelAt (40, 2), accentColour()), 30); // the accent bar
    EXPECT_GT (inkIn (image, { 14, 34, 60, 60 }, image.getPixelAt (6, 120)), 40); // the eye
}

TEST_P (GalleryTest, BackdropCardsAndScrews)
{
    juce::Image image (juce::Image::ARGB, 500, 320, true);
    {
        juce::Graphics g (image);
        paintPanelBackdrop (g, 500, 320);
        // cards stand on the light faceplate of a panel section
        paintMetalPlate (g, { 10.0f, 130.0f, 240.0f, 170.0f }, 6.0f, palette (Colour::plateTop), palette (Colour::plateBottom), 1.0f);
        const auto content = drawCard (g, { 20.0f, 140.0f, 220.0f, 140.0f }, juce::String::fromUTF8 ("Réverbe"));
        // The title strip takes the top 36 px of the card: 140 + 36 = 176 for the content's top,
        // and 140 - 36 = 104 for its height.
        EXPECT_EQ (content, juce::Rectangle<float> (20.0f, 176.0f, 220.0f, 104.0f));
        drawScrew (g, { 470.0f, 150.0f }, 12.0f);
        drawVoiceBars (g, 380.0f, 220.0f, 60.0f, 2.0f);
    }
    save (image, "backdrop", theme());
    EXPECT_GT (textInk (image, { 34, 142, 150, 34 }), 20); // the card title
    const auto bottomBar = image.getPixelAt (250, 310);
    // The bar's colour is compared only in themes 0 and 2, base and alu.
    if (theme() == 0 || theme() == 2)
        EXPECT_LE (channelDistance (bottomBar, themed (0xff0e0f11)), 2);
    // The square is centred on the logo's point at 380, 220. Its background is read at 300, 290,
    // well right of the faceplate, which ends at x 250.
    EXPECT_GT (inkIn (image, { 340, 180, 80, 80 }, image.getPixelAt (300, 290)), 100); // the logo
}

TEST_P (GalleryTest, SplashFrame)
{
    // Replaces the screen checks and the clock, so the splash can start without a window and stand
    // still at a chosen moment of its animation.
    struct Frame : Splash
    {
        using Splash::Splash;
        double clock = 0.0;
        bool onScreen() override { return true; }
        bool hasPeer() override { return true; }
        double nowMs() const override { return clock; }
    };
    // The splash keeps to a pointer to this flag, so it is declared first and outlives it.
    bool done = false;
    Frame splash ("Kavro Gallery " + juce::String (theme()), &done);
    splash.setSize (600, 400);
    // Started while the clock reads 0, so moving the clock to 1500 afterwards puts the frame 1.5
    // seconds into the animation.
    splash.start();
    ASSERT_TRUE (splash.started());
    splash.clock = 1500.0; // the texts have risen, the fade has not begun
    juce::Image image (juce::Image::ARGB, 600, 400, true);
    {
        juce::Graphics g (image);
        splash.paint (g);
    }
    save (image, "splash", theme());
    // The logo's centre sits 0.28 of its scale above the middle of the 400 px height. The text
    // bands are measured from that centre: the maker line ends at 1.08 of the scale and the title
    // starts at 1.14, so neither counts the other's ink.
    const auto s = Splash::logoScale (600.0f, 400.0f), cy = 200.0f - 0.28f * s;
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::black);
    EXPECT_GT (inkIn (image, juce::Rectangle<float> (0.0f, cy + 0.78f * s, 600.0f, 0.3f * s).toNearestInt(), juce::Colours::black), 200); // maker line
    EXPECT_GT (inkIn (image, juce::Rectangle<float> (0.0f, cy + 1.14f * s, 600.0f, 0.2f * s).toNearestInt(), juce::Colours::black), 50);  // title
    EXPECT_GT (inkIn (image, juce::Rectangle<float> (300.0f - s, cy - s, 2 * s, 2 * s).toNearestInt(), juce::Colours::black), 300);       // logo
}

// The range leaves out its upper end, so it runs from 0 to themeCount - 1. The lambda names each
// run after its theme, so a failure reads as Knobs/ember instead of Knobs/3.
INSTANTIATE_TEST_SUITE_P (Themes, GalleryTest, testing::Range (0, themeCount),
                          [] (const testing::TestParamInfo<int>& info) { return std::string (themeFile[info.param]); });
