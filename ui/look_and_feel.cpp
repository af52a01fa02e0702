/*
 * Paints the buttons, toggles, combo boxes, sliders, alert boxes and tooltips of the interface,
 * and places the tooltips. Colours come either from palette entries or from literals passed
 * through themed(); applyColours also copies palette entries into JUCE's colour ids, so those
 * copies stay as they are until it runs again. Components choose variants through named properties
 * such as "icon", "link" or "dim", which the drawing methods read on each paint. Knob faces are
 * split in two: the body goes through the paint cache, while ticks and pointer are drawn afresh
 * because they follow the value.
 */
#include "ui/look_and_feel.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/paint_cache.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
namespace
{
bool flag (const juce::Component& c, const char* name) { return (bool) c.getProperties().getWithDefault (name, false); }

juce::String iconOf (const juce::Component& c) { return c.getProperties().getWithDefault ("icon", {}).toString(); }

// Keeps "not set" apart from a set height, so that each caller can supply its own default through
// value_or.
std::optional<float> fontHeightOf (const juce::Component& c)
{
    if (const auto* v = c.getProperties().getVarPointer ("fontH"))
        return (float) (double) *v;
    return std::nullopt;
}

// A disabled parent counts as well, so switching off a panel also greys the buttons inside it.
bool enabledAll (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return false;
    return true;
}
} // namespace

LookAndFeel::LookAndFeel()
{
    ++lookAndFeelUsers;
    // The palette has to be refreshed first, because applyColours copies its current entries.
    refreshPalette();
    applyColours();
}

LookAndFeel::~LookAndFeel() { Fonts::releaseShared(); }

void LookAndFeel::applyColours()
{
    using C = Colour;
    const struct
    {
        int id;
        C entry;
    } table[] {
        { juce::AlertWindow::backgroundColourId, C::windowBackground },
        { juce::AlertWindow::textColourId, C::text },
        { juce::AlertWindow::outlineColourId, C::outline },
        { juce::ComboBox::backgroundColourId, C::controlFill },
        { juce::ComboBox::outlineColourId, C::outline },
        { juce::ComboBox::textColourId, C::text },
        { juce::ComboBox::arrowColourId, C::accent },
        { juce::PopupMenu::backgroundColourId, C::controlFill },
        { juce::PopupMenu::textColourId, C::text },
        { juce::PopupMenu::highlightedBackgroundColourId, C::accentDim },
        { juce::PopupMenu::highlightedTextColourId, C::text },
        { juce::TextButton::buttonColourId, C::controlFill },
        { juce::TextButton::textColourOffId, C::text },
        { juce::TextButton::textColourOnId, C::inkOnAccent },
        { juce::Label::textColourId, C::text },
        { juce::Label::textWhenEditingColourId, C::text },
        { juce::Label::backgroundWhenEditingColourId, C::controlFill },
        { juce::Label::outlineWhenEditingColourId, C::accent },
        { juce::TextEditor::backgroundColourId, C::controlFill },
        { juce::TextEditor::textColourId, C::text },
        { juce::TextEditor::focusedOutlineColourId, C::accent },
        { juce::CaretComponent::caretColourId, C::accent },
    };
    for (const auto& row : table)
        setColour (row.id, palette (row.entry));
    // Kept out of the table because it needs its own alpha: 0x59 is about 35 %, so selected text
    // stays readable through the highlight.
    setColour (juce::TextEditor::highlightColourId, palette (C::accent).withAlpha ((juce::uint8) 0x59));
}

// Buttons and combo boxes get the hand whatever cursor they were given themselves; other
// components keep JUCE's normal lookup.
juce::MouseCursor LookAndFeel::getMouseCursorFor (juce::Component& c)
{
    if (dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<juce::ComboBox*> (&c) != nullptr)
        return juce::MouseCursor::PointingHandCursor;
    return juce::LookAndFeel_V4::getMouseCursorFor (c);
}

// The plate leaves a 1 px margin on each side. A button 30 px high has a 28 px plate and a corner
// of 7.84; from about 31 px on, the cap of 8 applies. The lamp needs a latched button at least 72
// px wide, and it is left out on a text button without text, where it would compete with the icon.
ButtonPlate buttonPlate (int width, int height, bool on, bool emptyTextButton)
{
    const auto w = std::max ((float) width - 2.0f, 0.0f), h = std::max ((float) height - 2.0f, 0.0f);
    return { { 1.0f, 1.0f, w, h }, std::min (0.28f * h, 8.0f), on && w >= 70.0f && ! emptyTextButton };
}

// Three shapes are possible: nothing for a "link", a disc for the "power" icon, and a metal plate
// for the rest. The colour JUCE passes in is ignored, so setting buttonColourId on a button does
// not change its plate.
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted,
                                        bool down)
{
    if (flag (b, "link"))
        return;

    const auto w = (float) b.getWidth(), h = (float) b.getHeight();
    const bool on = b.getToggleState();
    const bool enabled = enabledAll (b);

    if (iconOf (b) == "power")
    {
        const auto iw = std::max (w - 2.0f, 0.0f), ih = std::max (h - 2.0f, 0.0f);
        const auto d = std::min (iw, ih);
        // The disc takes the shorter inner side and stays centred: a 40 x 30 button gives a
        // diameter of 28 at (6, 1). The toggle state shows only in the rim here; drawButtonText
        // colours the symbol.
        const juce::Rectangle<float> circle (iw / 2.0f + 1.0f - d / 2.0f, ih / 2.0f + 1.0f - d / 2.0f, d, d);
        g.setColour (themed (highlighted ? 0xff35353a : 0xff222225));
        g.fillEllipse (circle);
        g.setColour (on ? palette (Colour::hot).withAlpha ((juce::uint8) 140) : themed (0xff4a4a4f));
        g.drawEllipse (circle.reduced (1.0f), 1.6f);
        return;
    }

    auto* text = dynamic_cast<juce::TextButton*> (&b);
    const auto geometry = buttonPlate (b.getWidth(), b.getHeight(), on, text != nullptr && b.getButtonText().isEmpty());
    const bool hover = highlighted && enabled;
    juce::uint32 top = 0, bottom = 0;
    float grain = 0.8f;
    // The order of these tests matters. A latched button keeps its amber plate while pressed and
    // only its bevel turns, and hovering a "dim" button gives it the same bright plate as any
    // other.
    if (on)
    {
        top = 0xffffdf9a;
        bottom = 0xffe2a53c;
        grain = 0.0f;
    }
    else if (down)
    {
        top = 0xff2a2b2f;
        bottom = 0xff3c3d42;
    }
    else if (! hover && flag (b, "dim"))
    {
        top = 0xff3d3e43;
        bottom = 0xff26272b;
    }
    else if (! hover)
    {
        top = 0xff5a5b61;
        bottom = 0xff303136;
    }
    else
    {
        top = 0xff6c6d74;
        bottom = 0xff3a3b41;
    }
    paintMetalPlate (g, geometry.plate, geometry.corner, themed (top), themed (bottom), grain);
    drawPlateBevel (g, geometry.plate, geometry.corner, ! down);

    if (on)
    {
        g.setColour (themed (0xfffff2cc));
        // The bright ring sits 0.8 px inside the plate on every side: the origin moves from 1.0 to
        // 1.8 and each dimension loses 1.6.
        g.drawRoundedRectangle (1.8f, 1.8f, std::max (geometry.plate.getWidth() - 1.6f, 0.0f),
                                std::max (geometry.plate.getHeight() - 1.6f, 0.0f), geometry.corner, 1.8f);
    }
    if (geometry.lamp)
    {
        const juce::Rectangle<float> lamp (w - 14.5f, 7.5f, 7.0f, 7.0f);
        g.setColour (themed (0xff8a2414));
        g.fillEllipse (lamp);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 115));
        g.drawEllipse (lamp, 0.8f);
    }
}

// drawButtonText does not use this font but works out its own height. A button 30 px high gives 15
// here and 14 there, unless "fontH" is set, which both obey.
juce::Font LookAndFeel::getTextButtonFont (juce::TextButton& b, int buttonHeight)
{
    return Fonts::bold (fontHeightOf (b).value_or (std::min (0.5f * (float) buttonHeight, 15.0f)));
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool highlighted, bool)
{
    const auto w = (float) b.getWidth(), h = (float) b.getHeight();
    const bool on = b.getToggleState();
    const bool enabled = enabledAll (b);
    const bool hover = highlighted && enabled;

    if (flag (b, "link"))
    {
        const auto font = Fonts::regular (fontHeightOf (b).value_or (15.0f));
        const auto c = hover ? palette (Colour::text) : palette (Colour::dimText);
        g.setFont (font);
        g.setColour (c);
        g.drawText (b.getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, true);
        if (hover)
        {
            // The underline is as wide as the text itself, not the button, and sits 10 px below
            // the middle.
            const auto t = font.getStringWidthFloat (b.getButtonText());
            g.fillRect (w / 2.0f - t / 2.0f, h / 2.0f + 10.0f, t, 1.0f);
        }
        return;
    }

    const auto icon = iconOf (b);
    juce::Colour c;
    // The first match wins. Disabled comes before everything else, so a greyed button shows
    // neither its latched nor its "rec" colour. A "rec" button that is off keeps its hot colour
    // under the mouse, because hover is tested after it.
    if (! enabled)
        c = palette (Colour::dimText).withAlpha ((juce::uint8) 115);
    else if (icon == "power")
        c = on ? palette (Colour::hot) : palette (Colour::dimText);
    else if (on)
        c = palette (Colour::inkOnAccent);
    else if (flag (b, "rec"))
        c = palette (Colour::hot);
    else if (! hover)
        c = flag (b, "dim") ? palette (Colour::dimText) : palette (Colour::text);
    else
        c = themed (0xffffffff);

    float a = 0.0f;
    if (icon.isNotEmpty())
    {
        // On a 100 x 30 button the icon is 16.8 px, drawn at (8, 6.6), and a becomes 26.8. The
        // text box then starts at 27 + 4 = 31 and is 73 - 8 = 65 px wide, which leaves 4 px on
        // either side of it. An icon without text is centred instead.
        const auto s = 0.56f * std::min (w, h);
        const auto top = h / 2.0f - s / 2.0f;
        if (b.getButtonText().isEmpty())
        {
            drawModuleIcon (g, icon, { w / 2.0f - s / 2.0f, top, s, s }, c);
            return;
        }
        drawModuleIcon (g, icon, { 8.0f, top, s, s }, c);
        // Limiting a to the button's width keeps w - a from going negative on very narrow buttons.
        a = std::min (w, s + 10.0f);
    }

    g.setFont (Fonts::bold (fontHeightOf (b).value_or (std::min (std::max (0.46f * h, 14.0f), 17.0f))));
    g.setColour (c);
    // The text stays on one line and may be squeezed to 80 % of its width before JUCE shortens it
    // with dots.
    g.drawFittedText (b.getButtonText(),
                      juce::Rectangle<int> ((int) std::lround (a) + 4, 0, std::max ((int) std::lround (w - a) - 8, 0),
                                            std::max ((int) std::lround (h), 0)),
                      juce::Justification::centred, 1, 0.8f);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    const auto w = (float) b.getWidth(), h = (float) b.getHeight();
    const bool on = b.getToggleState();
    const auto sw = std::min (w, 40.0f);

    g.setColour (on ? palette (Colour::accent) : highlighted ? palette (Colour::dimText) : palette (Colour::outline));
    // The track spans x = 1 to 33 and the 12 px dot sits at 4 when off or 18 when on, so it is 3
    // px from the nearer end in both states. The label starts at 40.
    g.fillRoundedRectangle (1.0f, h / 2.0f - 9.0f, 32.0f, 18.0f, 9.0f);
    g.setColour (on ? palette (Colour::inkOnAccent) : palette (Colour::softText));
    g.fillEllipse (on ? 18.0f : 4.0f, h / 2.0f - 6.0f, 12.0f, 12.0f);

    g.setFont (Fonts::bold (15.0f));
    // Only the presence of "plate" counts, so setting it to false still selects the plate ink;
    // remove the property to turn it off. On a plate the label keeps one colour in both states.
    if (b.getProperties().contains ("plate"))
        g.setColour (palette (Colour::plateInk));
    else
        g.setColour (on ? palette (Colour::text) : palette (Colour::softText));
    g.drawText (b.getButtonText(), juce::Rectangle<float> (sw, 0.0f, std::max (w - sw, 0.0f), h),
                juce::Justification::centredLeft, true);
}

// With an icon the eye takes the left side, reaching x = 74, and the text starts at 81. Without
// one, a smaller eye goes to the top right corner: in a 400 px window it spans x = 349 to 379, and
// the text starts at the left edge.
LookAndFeel::EyePlace LookAndFeel::alertEye (int width, bool hasIcon)
{
    if (hasIcon)
        return { 44.0f, 64.0f, 30.0f, 81 };
    return { (float) width - 36.0f, 28.0f, 15.0f, 1 };
}

void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>&,
                                juce::TextLayout& layout)
{
    paintAlertBox (g, window, window.getAlertType() != juce::MessageBoxIconType::NoIcon, layout,
                   window.findColour (juce::AlertWindow::textColourId));
}

// Takes a plain component, with the icon choice and text colour as arguments, so that a window
// which is not a juce::AlertWindow can get the same look. The text is drawn last and therefore
// lies over the plate and the eye.
void paintAlertBox (juce::Graphics& g, juce::Component& window, bool hasIcon, juce::TextLayout& layout,
                    juce::Colour textColour)
{
    const auto w = window.getWidth(), h = window.getHeight();
    g.fillAll (themed (0xff131416));
    paintMetalPlate (g, { 0.0f, 0.0f, (float) w, (float) h }, 0.0f, themed (0xff26272a), themed (0xff131416), 0.7f);
    g.setColour (palette (Colour::outline));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 1.5f);
    g.setColour (palette (Colour::accent).withAlpha ((juce::uint8) 230));
    g.fillRect (20.0f, 1.5f, 56.0f, 2.0f);

    const auto eye = LookAndFeel::alertEye (w, hasIcon);
    const auto pupil = EyeFollow::track (window, "kavroEye", eye.x, eye.y, eye.radius);
    drawVoiceBars (g, eye.x, eye.y, eye.radius, 3.0f, palette (Colour::accent), pupil);

    g.setColour (textColour);
    layout.draw (g, juce::Rectangle<int> (eye.textLeft, 30, w - 2, h - 40 - 20).toFloat());
}

juce::Font LookAndFeel::getAlertWindowTitleFont() { return Fonts::make (Fonts::boldFace, 21.0f, "Segoe UI"); }
juce::Font LookAndFeel::getAlertWindowMessageFont() { return Fonts::make (Fonts::regularFace, 17.84f, "Segoe UI"); }
juce::Font LookAndFeel::getAlertWindowFont() { return Fonts::make (Fonts::regularFace, 17.55f, "Segoe UI"); }
juce::Font LookAndFeel::getPopupMenuFont() { return Fonts::make (Fonts::regularFace, 17.84f, "Segoe UI"); }

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName, area.withTrimmedLeft (12).withTrimmedRight (4), juce::Justification::centredLeft, 1);
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto iw = std::max ((float) width - 2.0f, 0.0f), ih = std::max ((float) height - 2.0f, 0.0f);
    const auto k = std::min (0.28f * ih, 8.0f);
    const juce::Rectangle<float> r (1.0f, 1.0f, iw, ih);
    // The true includes child components. The box's label covers much of it, and without this the
    // hover colour would vanish while the mouse is over the text.
    g.setColour (box.isMouseOver (true) ? themed (0xff17181b) : palette (Colour::screen));
    g.fillRoundedRectangle (r, k);
    drawPlateBevel (g, r, k, false);
    drawIcon (g, "chevronD", { (float) width - 26.0f, (float) height / 2.0f - 8.0f, 16.0f, 16.0f },
              palette (Colour::accent));
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (flag (box, "small"))
        return Fonts::regular (15.0f);
    return Fonts::make (Fonts::boldFace, 17.84f, "Segoe UI");
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // In a 200 px box the label runs from x = 8 to 178.
    label.setBounds (8, 0, box.getWidth() - 30, box.getHeight());
    label.setFont (getComboBoxFont (box));
    if (label.getJustificationType() != juce::Justification::centred)
    {
        label.setJustificationType (juce::Justification::centred);
        label.repaint();
    }
}

juce::PopupMenu::Options LookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label);
    // From 14 entries on, a "preset" box opens downwards with up to three columns of 24 px rows;
    // with 13 it keeps JUCE's usual list. The with... calls return changed copies, so the result
    // has to be assigned back.
    if (flag (box, "preset") && box.getNumItems() >= 14)
        options = options.withMaximumNumColumns (3)
                      .withStandardItemHeight (24)
                      .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards);
    return options;
}

void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float minPos,
                                    float maxPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the plain horizontal style is drawn here; vertical, bar and multi-thumb styles go to
    // JUCE's own drawing.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, pos, minPos, maxPos, style, slider);
        return;
    }
    const auto cy = (float) y + (float) height / 2.0f, left = (float) x + 6.0f;
    const juce::Rectangle<float> track (left, cy - 3.5f, std::max ((float) width - 12.0f, 0.0f), 7.0f);
    g.setColour (palette (Colour::screen));
    g.fillRoundedRectangle (track, 3.5f);
    drawPlateBevel (g, track, 3.5f, false);

    g.setColour (palette (Colour::accent));
    // The fill stops 1.5 px short of both the track's start and the thumb's centre: with left = 16
    // and pos = 100 it runs from 17.5 to 98.5. Near the minimum the inner max calls hold the width
    // at zero instead of letting it go negative.
    g.fillRoundedRectangle (std::min (pos, left) + 1.5f, cy - 2.0f, std::max (std::max (pos - left, 0.0f) - 3.0f, 0.0f),
                            4.0f, 2.0f);

    const juce::Rectangle<float> thumb (pos - 6.0f, cy - 10.0f, 12.0f, 20.0f);
    const bool lit = slider.isMouseOverOrDragging();
    paintMetalPlate (g, thumb, 3.0f, themed (lit ? 0xFFFFFFFF : 0xFFECEAE4), themed (0xFF8F8D88), 0.0f);
    drawPlateBevel (g, thumb, 3.0f, true);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float a0,
                                    float a1, juce::Slider& slider)
{
    drawKnobFace (g, juce::Rectangle<int> (x, y, width, height).toFloat(), pos, a0, a1, slider);
}

namespace
{
// Shadow, body with grip ridges, rim, cap with its outline and inner ring.
void paintKnobBody (juce::Graphics& g, float cx, float cy, float B, bool lit)
{
    // Angles are measured clockwise from the top, as JUCE does for rotary sliders: 0 points up and
    // a quarter turn points right.
    auto at = [cx, cy] (float angle, float radius)
    { return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle)); };
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 76));
    // The shadow is 1 px wider than the body on each side and shifted down by 0.12 B. drawKnobFace
    // sizes its cached area to hold it, so a larger shadow needs a larger bodyArea.
    g.fillEllipse (cx - B - 1.0f, cy - B + 0.12f * B, 2.0f * B + 2.0f, 2.0f * B + 2.0f);
    g.setGradientFill (juce::ColourGradient (themed (0xff3a3a3e), cx, cy - B, themed (0xff0b0b0d), cx, cy + B, false));
    g.fillEllipse (cx - B, cy - B, 2.0f * B, 2.0f * B);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 23));
    const auto twoPi = juce::MathConstants<float>::twoPi;
    // Forty ridges stand 9 degrees apart. They begin at 0.86 B, outside the cap's 0.68 B, so the
    // cap does not cover them.
    for (int i = 0; i < 40; ++i)
    {
        const auto angle = (float) i * twoPi / 40.0f;
        g.drawLine (juce::Line<float> (at (angle, 0.86f * B), at (angle, 0.99f * B)), 1.0f);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 217));
    g.drawEllipse (cx - B, cy - B, 2.0f * B, 2.0f * B, 1.2f);

    const auto C = 0.68f * B;
    const bool prestige = activeTheme() == 4;
    if (prestige)
        g.setGradientFill (prestigeCapGradient ({ cx, cy - C }, { cx, cy + C }, lit));
    else
        g.setGradientFill (juce::ColourGradient (themed (lit ? 0xffffffff : 0xfff3f2ee), cx, cy - C,
                                                 themed (lit ? 0xffa6a5a1 : 0xff8b8a86), cx, cy + C, false));
    g.fillEllipse (cx - C, cy - C, 2.0f * C, 2.0f * C);
    if (prestige)
    {
        // The highlight lies up and to the left of the cap's centre and fades to nothing over 0.55
        // C. Filling the whole cap ellipse with it keeps the glow inside the cap's edge.
        const juce::Point<float> sheen (cx - 0.3f * C, cy - 0.45f * C);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 115), sheen,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0),
                                                 sheen.translated (0.55f * C, 0.0f), true));
        g.fillEllipse (cx - C, cy - C, 2.0f * C, 2.0f * C);
    }
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 140));
    g.drawEllipse (cx - C, cy - C, 2.0f * C, 2.0f * C, 1.2f);
    g.setColour (prestige ? juce::Colour (0x99fff3c8) : juce::Colours::white.withAlpha ((juce::uint8) 140));
    g.drawEllipse (cx - 0.86f * C, cy - 0.86f * C, 1.72f * C, 1.72f * C, 0.8f);
}
} // namespace

void drawKnobFace (juce::Graphics& g, juce::Rectangle<float> area, float pos, float a0, float a1, juce::Slider& slider)
{
    drawKnobFace (g, area, pos, a0, a1, slider, slider.isMouseOverOrDragging());
}

// Here the caller decides whether the knob looks hovered; the overload above asks the slider. pos
// is a proportion of the travel from 0 to 1, and a0 and a1 are the angles at its two ends.
void drawKnobFace (juce::Graphics& g, juce::Rectangle<float> area, float pos, float a0, float a1, juce::Slider& slider,
                   bool lit)
{
    const auto cw = std::max (area.getWidth() - 4.0f, 0.0f), ch = std::max (area.getHeight() - 4.0f, 0.0f);
    const auto cx = area.getX() + 2.0f + cw / 2.0f, cy = area.getY() + 2.0f + ch / 2.0f;
    const auto R = std::min (cw, ch) / 2.0f;
    auto at = [cx, cy] (float angle, float radius)
    { return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle)); };

    const auto min = slider.getMinimum(), max = slider.getMaximum();
    const auto def = slider.getDoubleClickReturnValue();
    // A range that crosses zero lights its ticks from the default value, others from the start.
    // For a linear -12 to 12 with default 0 the origin is 0.5, so pos = 0.75 lights the ticks from
    // 0.5 to 0.75; for 0 to 100, pos = 0.3 lights those from 0 to 0.3.
    const auto origin = (min < 0.0 && max > 0.0) ? (float) slider.valueToProportionOfLength (def) : 0.0f;
    const auto lo = std::min (pos, origin), hi = std::max (pos, origin);

    for (auto v : sliderTickValues (slider))
    {
        const auto q = (float) slider.valueToProportionOfLength (v);
        // The match is almost exact, so the longer, thicker default mark appears only if
        // sliderTickValues yields the default itself.
        const bool atDefault = slider.isDoubleClickReturnEnabled() && std::abs (v - def) < 1e-9;
        // This lit belongs to the tick and hides the hover parameter of the same name until the
        // loop ends. The 0.001 slack keeps a tick right under the pointer lit despite rounding,
        // and within 0.003 of the origin no tick lights at all.
        const bool lit = hi - lo > 0.003f && q >= lo - 0.001f && q <= hi + 0.001f;
        g.setColour (lit ? palette (Colour::plateAccent)
                         : palette (Colour::plateInk).withAlpha ((juce::uint8) (atDefault ? 255 : 178)));
        const auto angle = a0 + q * (a1 - a0);
        g.drawLine (juce::Line<float> (at (angle, (atDefault ? 0.79f : 0.86f) * R), at (angle, 0.99f * R)),
                    atDefault ? 2.4f : 1.5f);
    }

    const auto B = 0.72f * R;
    // Must equal the cap radius in paintKnobBody, because the pointer changes colour at the cap's
    // edge. For R = 50, B is 36 and C is 24.48: the pointer is dark from 4.9 to 24.48 and white
    // from there to 34.92, while the ticks start outside the body at 39.5 or 43.
    const auto C = 0.68f * B;
    // The body and cap do not move with the value: drawn once per size, place, hover and theme.
    const juce::Rectangle<float> bodyArea (cx - B - 2.0f, cy - B - 2.0f, 2.0f * B + 4.0f, 2.0f * B + 0.12f * B + 5.0f);
    // The key lists the radius and the hover state, the inputs that change the picture. Anything
    // further that paintKnobBody comes to depend on has to be added, or an outdated image could be
    // shown.
    paintCached (g, bodyArea, { 3, { B, lit ? 1.0 : 0.0 } },
                 [&] (juce::Graphics& cg) { paintKnobBody (cg, cx, cy, B, lit); });

    // With Knob's angles of 225 and 495 degrees, pos = 0.5 gives 360, so the pointer stands
    // straight up.
    const auto angle = a0 + pos * (a1 - a0);
    const auto width = std::max (0.075f * R, 2.6f);
    g.setColour (themed (0xff17181a));
    g.drawLine (juce::Line<float> (at (angle, 0.2f * C), at (angle, C)), width);
    g.setColour (juce::Colours::white);
    g.drawLine (juce::Line<float> (at (angle, C), at (angle, 0.97f * B)), width);
}

// Both the measuring and the drawing of a tooltip use this, so that a change of font or spacing
// reaches the two together.
juce::AttributedString tooltipText (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (2.0f);
    s.append (text, Fonts::regular (15.5f), palette (Colour::text));
    return s;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                                     juce::Rectangle<int> parentArea)
{
    juce::TextLayout layout;
    layout.createLayout (tooltipText (text), 310.0f);
    const auto tw = (int) std::ceil (layout.getWidth()), th = (int) std::ceil (layout.getHeight());
    // The extra 38 and 24 px match the insets in drawTooltip, which lays the text out in w - 30. A
    // text of 200 x 40 gets a 238 x 64 box and is drawn 208 px wide; those 8 spare pixels keep the
    // lines from breaking differently than measured.
    const auto bw = tw + 38, bh = th + 24;
    // In the right half of the area the tip goes to the left of the pointer, so it is not pushed
    // against the edge. With a 1000 px area from 0 and a 238 px tip, a pointer at 800 gives x =
    // 548, ending 14 px before it; a pointer at 300 gives 320.
    auto x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - bw - 14 : screenPos.x + 20;
    auto y = screenPos.y + 22;
    const auto w = std::min (bw, std::max (parentArea.getWidth() - 8, 0));
    const auto h = std::min (bh, std::max (parentArea.getHeight() - 8, 0));
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A tip too large for the area therefore starts 4 px in, and w and h have already
    // been cut to fit.
    x = std::clamp (x, parentArea.getX() + 4, parentArea.getX() + 4 + std::max (parentArea.getWidth() - 8 - bw, 0));
    y = std::clamp (y, parentArea.getY() + 4, parentArea.getY() + 4 + std::max (parentArea.getHeight() - 8 - bh, 0));
    return { x, y, w, h };
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    g.setColour (themed (0xf5121315));
    g.fillRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 10.0f);
    g.setColour (palette (Colour::accent).withAlpha ((juce::uint8) 140));
    g.drawRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 10.0f, 1.4f);
    juce::TextLayout layout;
    // If the box was cut to a narrow area, the text wraps again here to the width that is left.
    layout.createLayout (tooltipText (text), w - 30.0f);
    layout.draw (g, { 15.0f, 11.0f, w - 30.0f, h - 22.0f });
}
} // namespace trobe::ui
