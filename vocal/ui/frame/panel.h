#pragma once

#include "foundation/processor_base.h"
#include "foundation/texts.h"
#include "ui/choice.h"
#include "ui/knob.h"
#include "vocal/ui/frame/controls.h"
#include "vocal/ui/frame/key_strip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace trobe::ui
{
struct KnobSpec
{
    const char* param = "";
    const char* icon = "";
    Txt caption, help;
};

struct ChoiceSpec
{
    const char* param = "";
    Txt caption, help;
    std::vector<Txt> items; // empty: the parameter's own choice texts
};

struct SectionSpec
{
    Txt title;
    std::vector<KnobSpec> knobs;
    std::vector<ChoiceSpec> choices;
    int row = 0, page = 0;
    float weight = 1.0f;
    int units = 0; // 0 or less: the widgets counted

    int unitCount() const;
};

struct SectionWidgets
{
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<Choice>> choices;
    juce::Rectangle<int> bounds;
};

// The frame of Tavine's window content: top bar, key strip, sections of knobs and choices on up
// to two pages, the output column with its meters, the voice row, the brand block and the status
// line, plus the bypass overlay. Fixed design size 1000 x 780; the scaled editor scales it.
// Message thread.
class Panel : public juce::Component, private juce::Timer
{
public:
    static constexpr int designWidth = 1000, designHeight = 780;

    Panel (ProcessorBase& processor, Txt title, std::vector<SectionSpec> sections);
    ~Panel() override;

    void setPage (int page);
    void applyLanguage();
    // Reserves the key strip's second free slot for a component of the subclass.
    void enableKeyStripSlot();
    virtual void paintHeader (juce::Graphics&) {}
    virtual void setOverlay (bool on);

    // The status line's text as it is drawn now (tip, notice or joined status lines).
    juce::String statusLineText() const;
    // A short answer to something the user did (a dropped file), shown in the status line for a
    // few seconds unless a tooltip covers it.
    void showNotice (const juce::String& text, double seconds = 4.0);
    static juce::Rectangle<int> statusLineArea (int width, int height);
    // How the bottom bar sets a hover help `text` in a box `width` wide: one line at the bar's size
    // when it fits, else two lines in a band grown up into the gap above the bar, at the largest
    // size from the bar's down to `minTipSize` that holds it whole. `cut` when even that does not.
    struct StatusFit
    {
        float fontSize = 0.0f;
        int lines = 1;
        bool cut = false;
    };
    static constexpr float tipSize = 16.97f, minTipSize = 12.0f;
    static constexpr int twoLineBand = 40; // px from the bottom: the cards end 44 px up
    static StatusFit fitHoverTip (const juce::String& text, float width);
    // How the bar sets the status lines in a box `width` wide: joined on one line at the bar's size
    // when they fit, else whole items over two lines in the grown band at the largest size down to
    // `minTipSize` that holds them; the last items are left out only when even that does not.
    static constexpr float statusSize = 16.68f;
    struct StatusLayout
    {
        juce::StringArray lines; // one or two
        float fontSize = statusSize;
        int dropped = 0; // items left out
    };
    static StatusLayout layoutStatus (const juce::StringArray& items, float width);
    static const juce::String statusSeparator;
    juce::Button* zoomButton() { return &controls.zoomButton; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // One frame-timer tick (tests run it directly).
    void tick() { timerCallback(); }
    float overlayLevel() const noexcept { return overlayFade; }
    bool overlayShown() const noexcept { return overlayOn; }
    int timerPeriod() const noexcept { return getTimerInterval(); }

    // The two blurred pictures of the page area behind the bypass overlay.
    void captureOverlay();
    // Everything between the top rows and the status line.
    juce::Rectangle<int> pageArea() const { return { 0, 124, getWidth(), std::max (0, getHeight() - 154) }; }
    // The fades' clock in seconds (tests replace it).
    std::function<double()> clock;
    double now() const;

    ProcessorBase& processor;
    Controls controls;
    KeyStrip keyStrip;
    Txt title;
    std::vector<SectionSpec> sections;
    std::vector<SectionWidgets> sectionWidgets;
    juce::TextButton pageTabs[2];
    std::unique_ptr<Knob> mixKnob, outputKnob;
    std::optional<KnobSpec> mixSpec, outputSpec;
    int currentPage = 0;
    bool singlePage = true;
    int headerShift = 0, insetLeft = 0, insetTop = 0, insetRight = 0, insetBottom = 0;
    bool noOutputColumn = false, showVoiceRow = true, animated = true;
    juce::String hoverTip, notice;
    double noticeUntil = 0.0;
    juce::Rectangle<int> barDisplayArea, waveArea, outputColumn;
    float titleFade = 0.0f;
    int tipTicks = 0;

    bool french() const noexcept { return controls.french; }

protected:
    void layoutSections (juce::Rectangle<int> area);

private:
    void timerCallback() override;
    void paintMeters (juce::Graphics& g);
    void paintVoiceRow (juce::Graphics& g);

public:
    // Animation state (times in seconds of the fades' clock).
    bool overlayOn = false;
    float overlayFade = 0.0f, fadeFrom = 0.0f;
    double fadeStart = 0.0;
    bool logoHover = false;
    float logoGlow = 0.0f;
    double hoverStart = 0.0, pageSwitchTime = 0.0, lastCapture = 0.0;
    bool capturing = false;
    juce::Image lightBlur, heavyBlur;

private:
    void paintOverlay (juce::Graphics& g);
    void stepAnimations();
};
} // namespace trobe::ui
