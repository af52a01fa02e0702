#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trobe::ui
{
// The one look-and-feel of an editor of either plug-in: machined plates, gold "on" buttons, round
// power buttons, link buttons, pill toggles, the knob face, dark tooltips, the suite's alert
// windows, menus, combo boxes and linear sliders. Buttons are switched by component properties:
// "link", "icon", "fontH", "dim", "rec", "plate"; combo boxes by "small" and "preset".
// Counts as one user of the shared fonts while it lives. Message thread.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    // Writes the palette into the framework's colour identifiers.
    void applyColours();

    juce::MouseCursor getMouseCursorFor (juce::Component& c) override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& background, bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton& b, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down) override;

    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& w, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& layout) override;
    int getAlertWindowButtonHeight() override { return 40; }
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getPopupMenuFont() override;
    // Menu section headers centred in their whole row: JUCE's own sit on the row's bottom fifth,
    // so their descenders leave the text box.
    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool down, int bx, int by, int bw, int bh,
                       juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float minPos, float maxPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float a0, float a1,
                           juce::Slider& slider) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    // Where an alert window's eye stands: large beside an icon, small in the corner without.
    struct EyePlace
    {
        float x, y, radius;
        int textLeft;
    };
    static EyePlace alertEye (int width, bool hasIcon);
};

// The alert window's face: plate, outline, accent bar, the brand eye, then the text layout.
// Takes any component so that it can be drawn without a screen.
void paintAlertBox (juce::Graphics& g, juce::Component& window, bool hasIcon, juce::TextLayout& layout,
                    juce::Colour textColour);

// The knob face: tick scale, body with grip ridges, cap and pointer.
// Lit while the mouse is over the slider or drags it; the second form takes that state as given.
void drawKnobFace (juce::Graphics& g, juce::Rectangle<float> area, float pos, float a0, float a1, juce::Slider& slider);
void drawKnobFace (juce::Graphics& g, juce::Rectangle<float> area, float pos, float a0, float a1, juce::Slider& slider,
                   bool lit);

// A tooltip's text: regular UI font, `text` colour, word-wrapped.
juce::AttributedString tooltipText (const juce::String& text);

// The geometry of a plate button, shared with tests: the plate, its corner and its lamp.
struct ButtonPlate
{
    juce::Rectangle<float> plate;
    float corner;
    bool lamp;
};
ButtonPlate buttonPlate (int width, int height, bool on, bool emptyTextButton);
} // namespace trobe::ui
