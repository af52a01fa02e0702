/*
 * Builds the editor panel from a list of section specs and keeps it laid out, painted and
 * animated. The constructor creates the widgets, setPage() picks which of them show, and resized()
 * passes the free area to layoutSections(), whose card bounds paint() reads later. A timer moves
 * the bypass overlay, the logo glow and the page fade forward by changing shared values that
 * paint() and paintOverChildren() turn into pixels. The same timer finds the tooltip under the
 * mouse, which takes the status line ahead of notices and the processor's own status. sections and
 * sectionWidgets run in parallel and must keep the same order and length.
 */
#include "vocal/ui/frame/panel.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/overlay_images.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <array>
#include <cmath>

namespace trobe::ui
{
namespace
{
juce::String txt (const Txt& t, bool french) { return t.text (french); }

// The part repainted while the logo glow and title fade move, so those frames need not redraw the
// whole panel. It must contain the hover rectangle tested in mouseMove().
const juce::Rectangle<int> kTitleArea { 16, 49, 242, 74 };
} // namespace

// Gives the section's width in cells; an explicit units value wins. Choices beside knobs are
// stacked in one column and count once, so 3 knobs and 2 choices make 4, while 2 choices alone
// make 2.
int SectionSpec::unitCount() const
{
    if (units > 0)
        return units;
    if (! knobs.empty())
        return (int) knobs.size() + (choices.empty() ? 0 : 1);
    return (int) choices.size();
}

Panel::Panel (ProcessorBase& p, Txt productTitle, std::vector<SectionSpec> sectionList)
    : processor (p), controls (p, *this), keyStrip (p), title (productTitle), sections (std::move (sectionList))
{
    addAndMakeVisible (keyStrip);
    auto* tree = processor.tree();

    // The mix and output knobs live in the output column, whatever section names them.
    for (auto& s : sections)
        for (auto it = s.knobs.begin(); it != s.knobs.end();)
        {
            // A mix or output spec is taken out of its section even when the tree lacks that
            // parameter, in which case no knob is made for it. If several sections name the same
            // one, the last spec is kept.
            const juce::String id (it->param);
            if (id == "mix" || id == "sortie")
            {
                (id == "mix" ? mixSpec : outputSpec) = *it;
                // erase() returns the next element, so the iterator must not be advanced again on
                // this branch.
                it = s.knobs.erase (it);
            }
            else
                ++it;
        }
    if (tree != nullptr && tree->getParameter ("mix") != nullptr)
    {
        // No section named the knob, so a built-in caption and help stand in; the parameter alone
        // is enough to get it.
        if (! mixSpec)
            mixSpec = KnobSpec { "mix", "mix", { "Mix", "Mix" },
                                 { "Original / processed balance (dry / wet).",
                                   "Dosage original / trait\xc3\xa9 (dry / wet)." } };
        mixKnob = std::make_unique<Knob> (*tree, "mix", "mix");
        addAndMakeVisible (*mixKnob);
    }
    if (tree != nullptr && tree->getParameter ("sortie") != nullptr)
    {
        if (! outputSpec)
            outputSpec = KnobSpec { "sortie", "output", { "Output", "Sortie" },
                                    { "Output level (soft limiter built in).",
                                      "Volume de sortie (limiteur doux int\xc3\xa9gr\xc3\xa9)." } };
        outputKnob = std::make_unique<Knob> (*tree, "sortie", "output");
        addAndMakeVisible (*outputKnob);
    }

    for (auto& s : sections)
    {
        // An entry is stored for each section even without a tree, so that sectionWidgets[i] is
        // valid for every index of sections.
        SectionWidgets w;
        if (tree != nullptr)
        {
            for (auto& k : s.knobs)
            {
                // Added hidden: setPage() decides later which widgets show.
                w.knobs.push_back (std::make_unique<Knob> (*tree, k.param, k.icon));
                addChildComponent (*w.knobs.back());
            }
            for (auto& c : s.choices)
            {
                w.choices.push_back (std::make_unique<Choice> (*tree, c.param));
                addChildComponent (*w.choices.back());
            }
        }
        sectionWidgets.push_back (std::move (w));
        // One section on page 1 is enough to bring up the tabs, so this loop must run before the
        // tabs read singlePage.
        if (s.page == 1)
            singlePage = false;
    }

    for (int i = 0; i < 2; ++i)
    {
        auto& tab = pageTabs[i];
        tab.setRadioGroupId (5150);
        tab.setClickingTogglesState (true);
        tab.getProperties().set ("tab", true);
        tab.onClick = [this, i]
        {
            // A tab whose handler runs while it is off changes nothing, so the page follows the
            // tab that is now on.
            if (pageTabs[i].getToggleState())
                setPage (i);
        };
        addChildComponent (tab);
        tab.setVisible (! singlePage);
    }
    // Set without notification, so the click handler does not run before the callbacks and the
    // size are in place.
    pageTabs[0].setToggleState (true, juce::dontSendNotification);

    controls.onLanguageChanged = [this] { applyLanguage(); };
    // Triggers resized(), which indexes sectionWidgets, so the widgets must exist by now.
    setSize (designWidth, designHeight);
    controls.applyLanguage();
    setPage (0);
    // Puts the last page switch at time zero, so no page fade plays on opening once the clock has
    // passed 0.2 s.
    pageSwitchTime = 0.0;

    if (tree != nullptr)
        if (auto* bypass = tree->getRawParameterValue ("bypass"))
        {
            // A panel opened while bypassed starts with the overlay fully in and no fade. The
            // blurred images follow from the first capture that stepAnimations() asks for.
            overlayOn = bypass->load() > 0.5f;
            overlayFade = overlayOn ? 1.0f : 0.0f;
        }
    controls.onBypass = [this] (bool on) { setOverlay (on); };
    // Opens the panel with the logo fully lit and the title faded out. The hover is dated 6 s
    // back, past the 4 s during which stepAnimations() keeps redrawing the logo.
    if (juce::SystemStats::getEnvironmentVariable ("KAVRO_SNAP_LOGO", {}) == "1")
    {
        logoHover = true;
        logoGlow = 1.0f;
        titleFade = 1.0f;
        hoverStart = now() - 6.0;
    }
    startTimer (33);
}

Panel::~Panel() { stopTimer(); }

void Panel::applyLanguage()
{
    const auto f = french();
    // Must be set before refreshSources() below, which builds its item texts in this language.
    keyStrip.french = f;
    keyStrip.sourceBox.setTooltip (
        f ? juce::String::fromUTF8 ("Sidechain sans routage : choisis la piste qui commande cet effet (toute piste avec "
                                    "un plugin Kavro, ou Key pos\xc3\xa9 sur la prod). Le sidechain de ton logiciel marche aussi, "
                                    "automatiquement : la liste dit \xc2\xab re\xc3\xa7u \xc2\xbb.")
          : juce::String ("Sidechain with no routing: pick the track that drives this effect (any track with a Kavro "
                          "plugin, or Key on the beat). Your DAW's sidechain also works, automatically: the list says "
                          "\"received\"."));
    keyStrip.duckButton.setButtonText (trobe::ui::KeyStrip::duckText (f));
    keyStrip.duckButton.setTooltip (
        trobe::ui::KeyStrip::duckText (f) +
        (f ? juce::String::fromUTF8 (" : cette piste se baisse quand la source frappe (kick, basse, voix\xe2\x80\xa6).")
           : juce::String::fromUTF8 (": this track dips when the source hits (kick, bass, vocal\xe2\x80\xa6).")));
    keyStrip.depthSlider.setTooltip (f ? "Profondeur du ducking." : "Ducking depth.");
    keyStrip.helpButton.setTooltip (f ? juce::String::fromUTF8 ("Le sch\xc3\xa9ma en 3 \xc3\xa9tapes.")
                                      : juce::String ("The 3-step diagram."));
    // Forced, because the wording of the first item is not among the things the strip compares.
    keyStrip.refreshSources (true);

    const juce::String tabTexts[2] { f ? "ESSENTIEL" : "MAIN", f ? "PLUS" : "MORE" };
    for (int i = 0; i < 2; ++i)
        if (pageTabs[i].getButtonText() != tabTexts[i])
            pageTabs[i].setButtonText (tabTexts[i]);
    pageTabs[0].setTooltip (f ? "Les effets essentiels, en grand." : "The essential effects, big and simple.");
    pageTabs[1].setTooltip (f ? juce::String::fromUTF8 ("Les r\xc3\xa9glages fins.") : juce::String ("Fine settings."));

    if (mixKnob && mixSpec)
        mixKnob->setTexts (txt (mixSpec->caption, f), txt (mixSpec->help, f), f);
    if (outputKnob && outputSpec)
        outputKnob->setTexts (txt (outputSpec->caption, f), txt (outputSpec->help, f), f);
    // Both lengths are checked in the inner loops because the widget lists stay empty when there
    // is no tree, while the specs do not.
    for (size_t s = 0; s < sections.size(); ++s)
    {
        auto& spec = sections[s];
        auto& w = sectionWidgets[s];
        for (size_t i = 0; i < w.knobs.size() && i < spec.knobs.size(); ++i)
            w.knobs[i]->setTexts (txt (spec.knobs[i].caption, f), txt (spec.knobs[i].help, f), f);
        for (size_t i = 0; i < w.choices.size() && i < spec.choices.size(); ++i)
        {
            juce::StringArray items;
            for (auto& item : spec.choices[i].items)
                items.add (txt (item, f));
            w.choices[i]->setTexts (txt (spec.choices[i].caption, f), txt (spec.choices[i].help, f), items);
        }
    }
    repaint();
}

// resized() is called directly because the strip's bounds stay the same, and setting equal bounds
// again would not trigger a new layout.
void Panel::enableKeyStripSlot()
{
    keyStrip.extraSlot = true;
    keyStrip.resized();
}

// Notices, fades, hover and captures are stamped and compared through this one function, so a
// replaced clock governs them all alike.
double Panel::now() const { return clock ? clock() : animationNow(); }

// A new notice replaces the current one and its time. The time also runs while a hover tip covers
// it, so a notice can expire without being seen.
void Panel::showNotice (const juce::String& text, double seconds)
{
    notice = text;
    noticeUntil = now() + seconds;
    repaint (getLocalBounds().removeFromBottom (std::min (getHeight(), 30)));
}

void Panel::setPage (int page)
{
    // The fade is timed only for a real change on a visible panel, not for the first call from the
    // constructor.
    if (page != currentPage && isShowing())
        pageSwitchTime = now();
    // Has to be set before resized(), since layoutSections() places only the sections of
    // currentPage.
    currentPage = page;
    for (size_t s = 0; s < sections.size(); ++s)
    {
        const auto visible = sections[s].page == page;
        for (auto& k : sectionWidgets[s].knobs)
            k->setVisible (visible);
        for (auto& c : sectionWidgets[s].choices)
            c->setVisible (visible);
    }
    resized();
    repaint();
}

// Starts a fade towards the new state. Nothing happens when animation is off or the state is
// already the wanted one, so the button callback and the polling in stepAnimations() can both
// report the same change.
void Panel::setOverlay (bool on)
{
    if (! animated || on == overlayOn)
        return;
    overlayOn = on;
    // The picture is taken only when turning on; the fade-out reuses the last one, which
    // stepAnimations() releases afterwards.
    if (on)
        captureOverlay();
    // Starts from the present fade value, so reversing halfway continues without a jump.
    fadeFrom = overlayFade;
    fadeStart = now();
    // Runs at about 60 steps per second for the fade; stepAnimations() returns to 33 ms when it
    // has ended.
    startTimer (16);
    repaint();
}

void Panel::captureOverlay()
{
    // Stamped before the early return, so a capture that cannot be made is tried again after half
    // a second and not on each tick.
    lastCapture = now();
    if (getWidth() < 40 || pageArea().getHeight() < 40 || capturing || ! isShowing())
        return;
    // While this is set paintOverChildren() leaves the overlay out, so the snapshot does not
    // contain the overlay it is meant to lie behind. It also stops a nested capture.
    capturing = true;
    makeBlurredSnapshot (*this, pageArea(), lightBlur, heavyBlur);
    capturing = false;
}

void Panel::mouseMove (const juce::MouseEvent& e)
{
    if (! animated)
        return;
    const auto in = e.x >= 22 && e.x <= 251 && e.y >= 55 && e.y <= 116;
    // The logo's pupils follow the mouse, so each move redraws it while it is hovered or still
    // glowing.
    if (in || logoGlow > 0.01f)
        repaint (kTitleArea);
    if (in != logoHover)
    {
        logoHover = in;
        // Stamped on entry only, so moving about inside the logo does not restart its animation.
        if (in)
            hoverStart = now();
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void Panel::mouseExit (const juce::MouseEvent&)
{
    if (animated)
        logoHover = false;
}

// The bottom 28 px with 24 px margins: 1000 x 700 gives x 24, y 672, width 952. A height below 28
// shrinks the line instead of pushing its top above zero.
juce::Rectangle<int> Panel::statusLineArea (int width, int height)
{
    const auto h = std::max (0, std::min (height, 28));
    return { 24, height - std::min (height, 28), std::max (0, width - 48), h };
}

// Chooses font size and line count for a hover tip. One line at full size is tried first, then two
// wrapped lines at falling sizes. The last field is true when the text does not fit even at the
// smallest size.
Panel::StatusFit Panel::fitHoverTip (const juce::String& text, float width)
{
    const auto fontAt = [] (float size) { return Fonts::make (Fonts::regularFace, size, "Segoe UI"); };
    // With no width there is nothing to measure against; a non-empty tip is simply reported as not
    // fitting.
    if (width <= 0.0f) return {tipSize, 1, text.isNotEmpty()};
    // One line, a slight squeeze allowed (drawFittedText's own).
    if (fontAt (tipSize).getStringWidthFloat (text) * 0.9f <= width) return {tipSize, 1, false};
    // Wraps the text at word breaks for one font size and gives the resulting line count and
    // height.
    const auto linesAt = [&] (float size)
    {
        juce::AttributedString a;
        a.setWordWrap (juce::AttributedString::byWord);
        a.append (text, fontAt (size));
        juce::TextLayout layout;
        layout.createLayout (a, width);
        return std::make_pair (layout.getNumLines(), layout.getHeight());
    };
    // Goes down in steps of 0.5 from at most 16 and takes the first size that fits in both lines
    // and height, which is the largest of those tried.
    for (auto size = std::min (tipSize, 16.0f); size >= minTipSize; size -= 0.5f)
        if (const auto [lines, height] = linesAt (size); lines <= 2 && height <= (float)twoLineBand)
            return {size, 2, false};
    return {minTipSize, 2, true};
}

const juce::String Panel::statusSeparator = juce::String::fromUTF8 ("   \xc2\xb7   ");

// Fits the status items into the bar, preferring one line and then two. Items are kept whole and
// dropped from the end, so the earlier ones have priority.
Panel::StatusLayout Panel::layoutStatus (const juce::StringArray& items, float width)
{
    const auto fontAt = [] (float size) { return Fonts::make (Fonts::regularFace, size, "Segoe UI"); };
    StatusLayout out;
    if (items.isEmpty()) return out;
    // One line, the slight squeeze drawFittedText allows.
    if (const auto joined = items.joinIntoString (statusSeparator);
        fontAt (statusSize).getStringWidthFloat (joined) * 0.9f <= width)
    {
        out.lines.add (joined);
        return out;
    }
    // Whole items filled into two lines, the first as full as it goes.
    const auto pack = [&] (int count, float size, juce::StringArray& lines)
    {
        const auto font = fontAt (size);
        // The list is shared by all attempts, so what a failed attempt left must go first.
        lines.clear();
        juce::String line;
        for (int i = 0; i < count; ++i)
        {
            const auto longer = line.isEmpty() ? items[i] : line + statusSeparator + items[i];
            // An empty line accepts its item here so that the width check below can reject an item
            // too wide for any line.
            if (font.getStringWidthFloat (longer) <= width || line.isEmpty())
            {
                if (font.getStringWidthFloat (longer) > width) return false; // one item wider than the bar
                line = longer;
                continue;
            }
            lines.add (line);
            // Two lines are full and an item is still waiting, so this count does not fit at this
            // size.
            if (lines.size() == 2) return false;
            line = items[i];
            if (font.getStringWidthFloat (line) > width) return false;
        }
        lines.add (line);
        return lines.size() <= 2;
    };
    // Each size is tried before an item is given up, so a smaller font is preferred to a shorter
    // list. Four items that fit at the smallest size are kept rather than three at full size.
    for (int count = items.size(); count >= 1; --count)
        for (auto size = statusSize; size >= minTipSize; size -= 0.5f)
            if (pack (count, size, out.lines))
            {
                out.fontSize = size;
                out.dropped = items.size() - count;
                return out;
            }
    // Even the first item alone is wider than the bar at the smallest size. It is returned on its
    // own, and the drawing has to squeeze or shorten it.
    out.lines = juce::StringArray (items[0]);
    out.fontSize = minTipSize;
    out.dropped = items.size() - 1;
    return out;
}

// Gives the text in the order paint() uses: hover tip, then a running notice, then the processor's
// status. The status is joined in full here, including items layoutStatus() would drop for lack of
// room.
juce::String Panel::statusLineText() const
{
    if (hoverTip.isNotEmpty()) return hoverTip; // drawn after the "info" icon
    if (notice.isNotEmpty() && now() < noticeUntil)
        return notice;
    auto lines = processor.statusText (french());
    lines.removeEmptyStrings();
    return lines.joinIntoString (statusSeparator);
}

void Panel::resized()
{
    const auto W = getWidth(), H = getHeight();
    // Keeps the right-hand controls tied to a minimum width of 48. T is the top of the page area
    // and A its height, with 44 px left free at the bottom.
    const auto X = std::max (W, 48);
    const auto T = headerShift + 190;
    const auto A = H - T - 44;

    controls.langButton.setBounds (X - 76, 69, 52, 34);
    controls.themeButton.setBounds (X - 128, 69, 44, 34);
    controls.bypassButton.setBounds (X - 262, 69, 124, 34);
    // Centres a 780 px block in the space left of the bypass button, with no control in its first
    // 300 px. At W = 1280 bypass starts at 1018, so s is 119 and the previous-preset button lands
    // at 419.
    const auto s = (controls.bypassButton.getX() - 780) / 2;
    controls.prevButton.setBounds (s + 300, 69, 36, 34);
    controls.presetBox.setBounds (s + 342, 69, 250, 34);
    controls.nextButton.setBounds (s + 598, 69, 36, 34);
    controls.undoButton.setBounds (s + 640, 69, 34, 34);
    controls.abButtons[0].setBounds (s + 688, 69, 34, 34);
    controls.abButtons[1].setBounds (s + 726, 69, 34, 34);
    // The scan button and the pitch label lie inside the 300 px box that paintVoiceRow() draws
    // from W - 324, so the three must move together.
    controls.scanButton.setBounds (X - 105, 141, 78, 28);
    controls.pitchLabel.setBounds (X - 252, 138, 140, 34);
    pageTabs[0].setBounds (24, 138, 116, 34);
    pageTabs[1].setBounds (144, 138, 116, 34);
    keyStrip.setBounds (24, 10, W - 48, 32);
    controls.zoomButton.setVisible (false);
    controls.zoomButton.setBounds (0, 0, 0, 0);
    barDisplayArea = { 272, 138, 216, 34 };
    // Ends at W - 336, 12 px before the box around the scan button.
    waveArea = { 500, 138, W - 836, 34 };

    int g = 0;
    if (noOutputColumn)
    {
        outputColumn = {};
        g = W - 48;
    }
    else
    {
        // The output column takes 184 px on the right when that fits. Otherwise it fills the whole
        // width and g becomes 0, leaving no width for the sections.
        const auto wide = W - 48 >= 184;
        outputColumn = wide ? juce::Rectangle<int> (W - 208, T, std::min (W - 48, 184), A)
                            : juce::Rectangle<int> (24, T, W - 48, A);
        // Leaves a 16 px gap before the column: at W = 1280 the column starts at 1072 and the
        // sections run from 24 to 1056.
        const auto c = wide ? W - 232 : 0;
        g = c - std::min (16, c);
    }

    layoutSections ({ 24 + insetLeft, T + insetTop, std::max (0, std::max (0, g - insetLeft) - insetRight),
                      std::max (0, std::max (0, A - insetTop) - insetBottom) });

    if (! outputColumn.isEmpty() || outputColumn.getWidth() > 0)
    {
        const auto u = std::max (0, outputColumn.getHeight());
        const auto a = std::min (u, 44);
        auto B = u - a - std::min (u - a, 14);
        // Each knob gets half of the free height less 40 px, at most 164, and the meters use what
        // remains between them. With B = 500 both knobs are 164 high and 172 px stay free.
        const auto C = B / 2 < 204 ? B / 2 - 40 : 164;
        const auto x = outputColumn.getX() + 8, w = std::max (0, outputColumn.getWidth() - 16);
        auto y0 = outputColumn.getY() + a;
        if (outputKnob)
        {
            const auto h1 = std::min (B, C);
            outputKnob->setBounds (x, y0, w, std::max (0, h1));
            // B shrinks by as much as y0 grows, so y0 + B stays at the column's lower edge, from
            // which the mix knob is placed upwards.
            B -= h1;
            y0 += h1;
        }
        if (mixKnob)
        {
            const auto h2 = std::min (B, C);
            mixKnob->setBounds (x, y0 + B - h2, w, std::max (0, h2));
        }
    }
}

// Divides the area into horizontal bands, one per row, and each band into cards, one per section.
// Widgets are then centred inside their card. Band heights follow the row weights and card widths
// follow unitCount().
void Panel::layoutSections (juce::Rectangle<int> area)
{
    std::vector<int> onPage;
    int rows = 1;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        // Cleared for each section, also those of the other page, so no card bounds from an
        // earlier layout survive.
        sectionWidgets[i].bounds = {};
        if (sections[i].page == currentPage)
        {
            onPage.push_back ((int) i);
            // A negative row counts as row 0. Row numbers may have gaps, and a skipped row still
            // takes up an empty band.
            rows = std::max (rows, std::max (0, sections[i].row) + 1);
        }
    }

    std::vector<float> weights ((size_t) rows, 0.0f);
    std::vector<int> unitSums ((size_t) rows, 0), counts ((size_t) rows, 0);
    for (auto i : onPage)
    {
        const auto r = (size_t) std::max (0, sections[(size_t) i].row);
        // The heaviest section sets the weight of its whole row.
        weights[r] = std::max (weights[r], sections[(size_t) i].weight);
        unitSums[r] += sections[(size_t) i].unitCount();
        ++counts[r];
    }
    float total = 0.0f;
    for (auto& w : weights)
    {
        // Rows without a positive weight count as 1, which also keeps the total above zero for the
        // division below.
        if (w <= 0.0f)
            w = 1.0f;
        total += w;
    }
    // Removes the 16 px gaps between bands. A height of 416 with two rows leaves 400; weights 1
    // and 3 then give bands of 100 and 300.
    const auto avail = area.getHeight() - 16 * rows + 16;
    std::vector<int> bandY ((size_t) rows), bandH ((size_t) rows);
    auto y = area.getY();
    for (int b = 0; b < rows; ++b)
    {
        bandY[(size_t) b] = y;
        bandH[(size_t) b] = (int) ((float) avail * weights[(size_t) b] / total);
        y += bandH[(size_t) b] + 16;
    }
    // The busiest row sets the cell width for the page, so knobs do not grow in rows that hold
    // fewer of them.
    int M = 1;
    for (auto u : unitSums)
        M = std::max (M, u);
    const auto cellBase = (area.getWidth() - 16) / M;

    std::vector<int> nextX ((size_t) rows, area.getX()), placed ((size_t) rows, 0);
    for (auto i : onPage)
    {
        auto& spec = sections[(size_t) i];
        auto& w = sectionWidgets[(size_t) i];
        const auto r = (size_t) std::max (0, spec.row);
        const auto units = spec.unitCount();
        const auto k = counts[r];
        const auto x = nextX[r];
        // The last card in a row runs to the right edge and so absorbs what integer division lost.
        // In 1032 px, cards of 3 and 5 units get 381 and 635 with 16 between them.
        const auto last = ++placed[r] == k;
        const auto F = last ? area.getRight() - x
                            : (area.getWidth() - 16 * k + 16) * units / std::max (1, unitSums[r]);
        nextX[r] = x + F + 16;
        const auto by = bandY[r], bh = bandH[r];
        w.bounds = { x, by, F, bh };

        const auto Hc = std::min (cellBase, 210);
        auto I = std::min (Hc * units, F - 16);
        auto J = x + (F - I) / 2;
        const auto m = std::max (bh, 0);
        // The top 42 px hold the card's title and 8 px stay free below; t is the height left for
        // the widgets.
        const auto hd = std::min (m, 42);
        const auto t = m - hd - std::min (m - hd, 8);

        if (w.knobs.empty())
        {
            for (auto& c : w.choices)
            {
                // When less than a full cell is left, the offset keeps the choice centred on the
                // part that remains.
                const auto cx = J + 10 + (std::max (std::min (I, Hc) - 20, 0) - (Hc - 20)) / 2;
                c->setBounds (cx, by + hd + (std::max (t, 0) - 66) / 2, std::max (0, Hc - 20), 66);
                const auto step = std::min (I, Hc);
                I -= step;
                J += step;
            }
            continue;
        }

        const auto K = t <= 0 ? 0 : std::min (t, 196);
        const auto ky = by + hd + (t - K) / 2;
        // The choices column is as wide as a cell, or two fifths of the group held between 100 and
        // 130 when that is more.
        const auto Mc = w.choices.empty() ? 0 : std::max (Hc, juce::jlimit (100, 130, 2 * I / 5));
        const auto cell = Hc < Mc ? (I - Mc) / std::max (1, (int) w.knobs.size()) : I / std::max (1, units);
        for (auto& knob : w.knobs)
        {
            knob->setBounds (J + 6, ky, std::max (std::min (I, cell) - 12, 0), K);
            const auto step = std::min (I, cell);
            I -= step;
            J += step;
        }
        if (! w.choices.empty())
        {
            // The choices stack in the width the knobs left over, at most 68 px each and centred
            // on the knobs' height. With K = 196 and two choices, the stack is 136 high and starts
            // 30 px down.
            const auto n = (int) w.choices.size();
            const auto O = std::min (K / n, 68);
            const auto width = std::max (std::min (I, Mc) - 16, 0);
            auto left = n * O;
            auto slotY = ky + (K - left) / 2;
            for (auto& c : w.choices)
            {
                c->setBounds (J + 8, slotY + 3, width, std::max (std::min (left, O) - 6, 0));
                left -= std::min (left, O);
                slotY += O;
            }
        }
    }
}

// Draws the layer beneath the child components, using the bounds that resized() stored. Nothing is
// laid out here except the status line, whose text decides the height of the bar.
void Panel::paint (juce::Graphics& g)
{
    const auto f = french();
    g.fillAll (palette (Colour::background));
    paintPanelBackdrop (g, getWidth(), getHeight(), 0.0f);

    // Brand and title.
    const auto titleText = upperFr (txt (title, f));
    // paintOverChildren() asks for the same block with the same arguments, which keeps the logo
    // centred over the title it replaces.
    const auto brand = brandBlockBounds ({ 24.0f, 55.0f, 360.0f, 60.0f }, txt (title, f));
    const auto bw = brand.getWidth();
    g.setFont (Fonts::make (Fonts::boldFace, 15.81f, "Segoe UI"));
    g.setColour (palette (Colour::softText));
    drawSpacedText (g, "KAVRO RODURIVEZ", { 24.0f, 59.0f, bw, 16.0f }, juce::Justification::centred, 3.4f);
    // The title fades out as the logo fades in, since stepAnimations() sets titleFade equal to
    // logoGlow.
    const auto L = juce::jlimit (0.0f, 1.0f, 1.0f - titleFade);
    if (L > 0.01f)
    {
        g.setFont (Fonts::make (Fonts::boldFace, 32.0f, "Segoe UI"));
        // A dark copy 1.5 px higher is drawn first, so it shows as an edge behind the letters.
        g.setColour (juce::Colours::black.withAlpha (0.8f * L));
        drawSpacedText (g, titleText, { 24.0f, 73.5f, bw, 36.0f }, juce::Justification::centred, 2.4f);
        g.setColour (palette (Colour::text).withMultipliedAlpha (L));
        drawSpacedText (g, titleText, { 24.0f, 75.0f, bw, 36.0f }, juce::Justification::centred, 2.4f);
    }

    if (! singlePage)
    {
        auto well = pageTabs[0].getBounds().getUnion (pageTabs[1].getBounds()).toFloat();
        well = well.withX (well.getX() - 3.0f).withWidth (well.getWidth() + 6.0f);
        g.setColour (themed (0xff050508));
        g.fillRoundedRectangle (well, 6.0f);
        g.setColour (juce::Colour (0x2affffff));
        g.drawRoundedRectangle (well, 6.0f, 1.0f);
        const auto divX = (float) pageTabs[1].getX() - 2.0f;
        if (well.getHeight() - 16.0f > 0.0f)
            g.fillRect (divX, well.getY() + 8.0f, 1.0f, well.getHeight() - 16.0f);
    }

    if (showVoiceRow)
        paintVoiceRow (g);
    paintHeader (g);

    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].page == currentPage && ! sectionWidgets[i].bounds.isEmpty())
            drawCard (g, sectionWidgets[i].bounds.toFloat(), upperFr (txt (sections[i].title, f)));

    if (! outputColumn.isEmpty())
    {
        drawCard (g, outputColumn.toFloat(), upperFr (f ? "Sortie" : "Output"));
        paintMeters (g);
    }

    // Status line.
    const auto area = statusLineArea (getWidth(), getHeight());
    if (! area.isEmpty())
    {
        const auto tip = hoverTip.isNotEmpty();
        auto text = area;
        // A hover help starts with an "i" in a circle, drawn as an icon: the fonts have no such glyph.
        const auto icon = std::min (16, area.getHeight());
        if (tip) text = area.withTrimmedLeft (icon + 8);
        // Two lines take a taller band: the bar grows with it, its border above them.
        const auto band = [&]
        {
            paintBottomBar (g, (float)getWidth(), (float)getHeight(), (float)twoLineBand);
            return text.withTop (getHeight() - std::min (getHeight(), twoLineBand) + 2);
        };
        if (tip)
        {
            // Measured in the width left beside the icon, the same width the text is drawn in.
            const auto fit = fitHoverTip (hoverTip, (float)text.getWidth());
            if (fit.lines > 1) text = band();
            // A hover help starts with an "i" in a circle, drawn as an icon: the fonts have no such glyph.
            drawIcon (g, "info", area.withWidth (icon).withSizeKeepingCentre (icon, icon).toFloat(), palette (Colour::accent));
            g.setColour (palette (Colour::accent));
            g.setFont (Fonts::make (Fonts::regularFace, fit.fontSize, "Segoe UI"));
            // The 0.9 must match the squeeze fitHoverTip() allows for one line; two lines were
            // measured without one.
            g.drawFittedText (hoverTip, text, juce::Justification::centredLeft, fit.lines, fit.lines > 1 ? 1.0f : 0.9f);
        }
        else if (notice.isNotEmpty() && now() < noticeUntil)
        {
            g.setColour (palette (Colour::softText));
            g.setFont (Fonts::make (Fonts::regularFace, statusSize, "Segoe UI"));
            // A notice stays on one line and is not measured beforehand, so it may be squeezed
            // further, down to 0.7.
            g.drawFittedText (notice, text, juce::Justification::centredLeft, 1, 0.7f);
        }
        else
        {
            auto items = processor.statusText (french());
            items.removeEmptyStrings();
            const auto layout = layoutStatus (items, (float)text.getWidth());
            if (layout.lines.size() > 1) text = band();
            g.setColour (palette (Colour::softText));
            g.setFont (Fonts::make (Fonts::regularFace, layout.fontSize, "Segoe UI"));
            // Splits the band evenly between the lines; the lower bound of 1 avoids a division by
            // zero when there is no status.
            const auto rowH = text.getHeight() / std::max (1, layout.lines.size());
            for (int i = 0; i < layout.lines.size(); ++i)
                g.drawFittedText (layout.lines[i], text.withY (text.getY() + rowH * i).withHeight (rowH),
                                  juce::Justification::centredLeft, 1, layout.lines.size() > 1 ? 1.0f : 0.9f);
        }
    }
}

void Panel::paintVoiceRow (juce::Graphics& g)
{
    const auto box = [&g] (juce::Rectangle<int> r, Colour fill)
    {
        g.setColour (palette (fill));
        g.fillRoundedRectangle (r.toFloat(), 12.0f);
        g.setColour (palette (Colour::outline));
        g.drawRoundedRectangle (r.toFloat().reduced (1.0f), 12.0f, 2.0f);
    };

    // Tempo and bar: the audio thread publishes these through atomics.
    const auto& tr = processor.transport;
    // Relaxed loads suffice for display. The values are read one by one, so a frame may mix two
    // updates until the next repaint.
    const auto P = tr.publishedPosition.load (std::memory_order_relaxed);
    const auto S = tr.publishedBarOffset.load (std::memory_order_relaxed);
    // The lower bound keeps the division below defined when the published bar length is zero.
    const auto B = std::max (1.0e-3, tr.publishedBeatsPerBar.load (std::memory_order_relaxed));
    // floor() also keeps positions before the start in order. With 4 beats per bar, 9.5 gives bar
    // 2 and beat 1, shown as bar 3 with the second dot lit; -0.5 gives bar -1 and beat 3.
    const auto bar = std::floor ((P - S) / B);
    const auto beat = (int) std::floor ((P - S) - bar * B);
    const auto r = barDisplayArea;
    box (r, Colour::controlFill);
    g.setColour (palette (Colour::text));
    g.setFont (Fonts::make (Fonts::boldFace, 18.42f, "Segoe UI"));
    g.drawText (juce::String (tr.publishedTempo.load (std::memory_order_relaxed), 1),
                juce::Rectangle<int> (r.getX() + 12, r.getY(), 60, r.getHeight()), juce::Justification::centredLeft,
                false);
    g.setColour (palette (Colour::dimText));
    g.setFont (Fonts::make (Fonts::regularFace, 15.23f, "Segoe UI"));
    g.drawText ("bpm", juce::Rectangle<int> (r.getX() + 70, r.getY(), 32, r.getHeight()),
                juce::Justification::centredLeft, false);
    // A bar of 3.5 beats rounds to 4 dots. Above 8 beats the later ones light no dot.
    const auto dots = juce::jlimit (1, 8, (int) std::lround (B));
    for (int i = 0; i < dots; ++i)
    {
        g.setColour (palette (i == beat ? Colour::accent : Colour::outline));
        g.fillEllipse ((float) (r.getX() + 108 + 14 * i), (float) r.getCentreY() - 4.5f, 9.0f, 9.0f);
    }
    g.setColour (palette (Colour::softText));
    g.setFont (Fonts::make (Fonts::boldFace, 15.52f, "Segoe UI"));
    g.drawText (juce::String ((int) bar + 1), juce::Rectangle<int> (r.getRight() - 40, r.getY(), 30, r.getHeight()),
                juce::Justification::centredRight, false);

    // The processed signal's peaks over the history span, mirrored around the centre line.
    box (waveArea, Colour::screen);
    const auto w = waveArea;
    const auto hh = (float) std::max (0, w.getHeight() - 10);
    const auto c = (float) w.getY() + 5.0f + hh / 2.0f;
    // The trace is inset by half the box height at each end, which keeps it clear of the rounded
    // corners.
    const auto x0 = (float) w.getX() + (float) w.getHeight() / 2.0f;
    const auto ww = (float) std::max (0, w.getWidth() - w.getHeight());
    constexpr int bins = ProcessorBase::historyBins;
    // The floor avoids dividing by zero in silence. The scale takes in the dry history too, so a
    // wet signal quieter than the dry one also looks smaller.
    float peak = 1.0e-4f;
    for (int i = 0; i < bins; ++i)
        peak = std::max ({ peak, processor.dryHistory[(size_t) i].load (std::memory_order_relaxed),
                           processor.wetHistory[(size_t) i].load (std::memory_order_relaxed) });
    juce::Path env;
    std::array<float, bins> v {};
    // Capped at 1 because the audio thread may store a higher value after the peak was found. The
    // loudest bin reaches 95% of the half height: 11.4 px when hh is 24.
    for (int i = 0; i < bins; ++i)
        v[(size_t) i] = std::min (1.0f, processor.wetHistory[(size_t) i].load (std::memory_order_relaxed) * 0.95f / peak)
                        * hh / 2.0f;
    env.startNewSubPath (x0, c - v[0]);
    for (int i = 1; i < bins; ++i)
        env.lineTo (x0 + (float) i * ww / (float) (bins - 1), c - v[(size_t) i]);
    // Comes back from right to left below the centre line, so the outline closes into one mirrored
    // shape.
    for (int i = bins - 1; i >= 0; --i)
        env.lineTo (x0 + (float) i * ww / (float) (bins - 1), c + v[(size_t) i]);
    env.closeSubPath();
    g.setColour (palette (Colour::accent).withAlpha (0.55f));
    g.fillPath (env);
    const auto span = std::max (1.0e-3, processor.historySpan.load (std::memory_order_relaxed));
    // Gives the place within the history span, from 0 up to 1: 9.5 beats past the offset with a
    // span of 4 gives 0.375.
    const auto phase = (P - S) / span - std::floor ((P - S) / span);
    g.setColour (palette (Colour::hot));
    g.fillRect (x0 + (float) phase * ww - 1.0f, (float) w.getY() + 5.0f, 2.0f, hh);

    box ({ getWidth() - 324, 138, 300, 34 }, Colour::controlFill);
    drawIcon (g, "mic", { (float) getWidth() - 313.0f, 144.0f, 22.0f, 22.0f },
              palette (controls.scanButton.getToggleState() ? Colour::hot : Colour::softText));
}

void Panel::paintMeters (juce::Graphics& g)
{
    if (! mixKnob || ! outputKnob)
        return;
    // The meters live between the two knobs, so resized() must have placed both. A gap of 60 px or
    // less, after the margins, shows none.
    const auto top = outputKnob->getBottom() + 10, bottom = mixKnob->getY() - 10;
    if (bottom - top <= 60)
        return;
    // Leaves 18 px under the bars for the IN and OUT labels.
    const auto L = (float) (bottom - top - 18);
    const auto meterBottom = (float) top + L;
    const auto cx = (float) outputColumn.getCentreX();
    const char* labels[] { "IN", "OUT" };
    for (int i = 0; i < 2; ++i)
    {
        const auto bx = cx + (i == 0 ? -19.0f : 9.0f);
        g.setColour (palette (Colour::outline));
        g.fillRoundedRectangle (bx, (float) top, 10.0f, L, 5.0f);
        const auto level = (i == 0 ? processor.dryMeter : processor.wetMeter).load (std::memory_order_relaxed);
        // Maps -48 to 0 dB onto 0 to 1, the small addend keeping the logarithm finite in silence.
        // A level of 0.25 is about -12 dB and fills 75% of the bar.
        const auto v = (juce::jlimit (-48.0f, 0.0f, 20.0f * std::log10 (level + 1.0e-6f)) + 48.0f) / 48.0f;
        if (v > 0.0f)
        {
            // 0.94 corresponds to about -2.9 dB, above which the whole bar changes colour.
            g.setColour (palette (v > 0.94f ? Colour::hot : Colour::accent));
            g.fillRoundedRectangle (bx, meterBottom - v * L, 10.0f, v * L, 5.0f);
        }
        g.setColour (juce::Colour (0xffc9c8d0));
        g.setFont (Fonts::bold (12.0f));
        g.drawText (labels[i], juce::Rectangle<float> (bx - 13.0f, meterBottom + 3.0f, 36.0f, 15.0f),
                    juce::Justification::centred, false);
    }
    g.setFont (Fonts::regular (12.5f));
    for (auto db : { 0, -12, -24, -36 })
    {
        // The marks use the same mapping as the bars, so -12 sits at three quarters of the height.
        const auto y = meterBottom - L * (float) (db + 48) / 48.0f;
        g.setColour (juce::Colour (0xff8a8994).withAlpha ((juce::uint8) 178));
        g.drawText (juce::String (db), juce::Rectangle<float> (cx - 54.0f, y - 6.0f, 28.0f, 12.0f),
                    juce::Justification::centredRight, false);
        g.setColour (juce::Colour (0x2affffff));
        g.fillRect (cx - 24.0f, y, 4.0f, 1.0f);
    }
}

// Runs after the children have been painted, which lets the page fade cover the knobs. The bypass
// overlay comes last so that it lies over everything drawn before it.
void Panel::paintOverChildren (juce::Graphics& g)
{
    if (! animated)
        return;
    const auto t = now();
    const auto page = pageArea();
    const auto p = juce::jlimit (0.0, 1.0, (t - pageSwitchTime) / 0.2);
    if (p < 1.0)
    {
        // Covers the new page with the background colour and clears it on a squared curve: 0.85 at
        // the start, about 0.21 halfway through the 0.2 s.
        g.setColour (palette (Colour::background).withAlpha ((float) ((1.0 - p) * (1.0 - p) * 0.85)));
        g.fillRect (page);
    }

    if (logoGlow > 0.01f)
    {
        const auto brand = brandBlockBounds ({ 24.0f, 55.0f, 360.0f, 60.0f }, txt (title, french()));
        const auto cx = brand.getX() + brand.getWidth() / 2.0f;
        // The phase advances with time while hovered; otherwise it is held at 3.0, so the bars
        // stand still as they fade.
        const auto phase = logoHover ? (float) (t - hoverStart) * 0.65f + 0.12f : 3.0f;
        g.beginTransparencyLayer (juce::jlimit (0.0f, 1.0f, logoGlow));
        drawVoiceBars (g, cx, 93.0f, 38.0f, phase, palette (Colour::text),
                       EyeFollow::pupilOffset (getMouseXYRelative().toFloat(), cx, 93.0f, 38.0f));
        g.endTransparencyLayer();
    }

    if (overlayFade > 0.01f && ! capturing)
        paintOverlay (g);
}

void Panel::paintOverlay (juce::Graphics& g)
{
    const auto F = overlayFade;
    const auto R = pageArea().toFloat();
    const auto W = getWidth();
    if (lightBlur.isValid())
    {
        // Reaches full opacity at a fade of about 0.83, before the tint and the card have
        // finished.
        g.setOpacity (std::min (1.0f, 1.2f * F));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (lightBlur, R);
    }
    // The tint is twice as strong when there is no blurred picture to cover the page.
    g.setColour (themed (0xff0d0e10).withAlpha ((lightBlur.isValid() ? 0.3f : 0.6f) * F));
    g.fillRect (R);

    const auto c = (float) std::min (W - 48, 400);
    const auto x = (float) std::lround ((double) W / 2.0) - c / 2.0f;
    const auto y = (float) std::lround (R.getHeight() / 2.0 + 124.0) - 82.0f;
    const juce::Rectangle<float> card { x, y, c, 164.0f };
    juce::Path path;
    path.addRoundedRectangle (card, 18.0f);
    // Drawn before the clip below is set, since the clip would cut off everything outside the
    // card.
    juce::DropShadow (juce::Colours::black.withAlpha (0.38f * F), 30, { 0, 10 }).drawForPath (g, path);

    {
        // Limits the clip to this block, so the outline and the text after it are not cut.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (path);
        if (heavyBlur.isValid())
        {
            g.setOpacity (std::min (1.0f, 1.2f * F));
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // Drawn over the whole page area and clipped to the card, so the stronger blur lines
            // up with the lighter one around it.
            g.drawImage (heavyBlur, R);
        }
        g.setColour (themed (0xff0e0f12).withAlpha ((heavyBlur.isValid() ? 0.5f : 0.8f) * F));
        g.fillPath (path);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.085f * F), x, y,
                                                 juce::Colours::white.withAlpha (0.0f), x, y + 101.68f, false));
        g.fillPath (path);
    }
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.3f * F), x, y,
                                             juce::Colours::white.withAlpha (0.07f * F), x, y + 164.0f, false));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, c - 1.0f, 163.0f, 18.0f, 1.0f);

    const auto cx = x + c / 2.0f;
    const auto dot = EyeFollow::track (*this, "eyeBypass", cx, y + 34.0f, 17.0f);
    drawVoiceBars (g, cx, y + 34.0f, 17.0f, 3.0f, palette (Colour::softText).withMultipliedAlpha (0.9f * F), dot);

    g.setFont (Fonts::make (Fonts::boldFace, 36.0f, "Segoe UI"));
    g.setColour (palette (Colour::text).withMultipliedAlpha (0.96f * F));
    drawSpacedText (g, "BYPASS", { x, y + 56.0f, c, 44.0f }, juce::Justification::centred, 12.0f);
    g.setColour (palette (Colour::accent).withMultipliedAlpha (0.9f * F));
    g.fillRect (cx - 28.0f, y + 110.0f, 56.0f, 2.0f);
    g.setFont (Fonts::make (Fonts::regularFace, 16.39f, "Segoe UI"));
    g.setColour (palette (Colour::softText).withMultipliedAlpha (0.9f * F));
    g.drawText (french() ? "Le son passe sans traitement" : "The sound passes through untouched",
                juce::Rectangle<float> (x, y + 122.0f, c, 22.0f), juce::Justification::centred, false);
}

// Advances each animated value by one tick and repaints only where something still moves. It also
// polls the bypass parameter, so a change that did not come from the panel's button shows the
// overlay as well.
void Panel::stepAnimations()
{
    const auto t = now();
    auto* bypass = processor.tree() != nullptr ? processor.tree()->getRawParameterValue ("bypass") : nullptr;
    const auto v = bypass != nullptr ? bypass->load() : 0.0f;
    if ((v > 0.5f) != overlayOn)
        setOverlay (v > 0.5f);
    else if (v > 0.5f)
    {
        // Once fully shown, the blurred background is taken again about every half second, so it
        // follows what changes behind it.
        if (overlayFade > 0.99f && t - lastCapture > 0.5)
        {
            captureOverlay();
            repaint();
        }
    }
    else if (overlayFade < 0.01f)
    {
        // The images are released only after the fade-out, which still draws them.
        lightBlur = {};
        heavyBlur = {};
    }

    const auto f = overlayOn ? 1.0f : 0.0f;
    const auto glowTarget = logoHover ? 1.0f : 0.0f;
    // Decided before logoGlow moves, so the step that lands on the target is still painted. A
    // resting hover stops asking for redraws after 4 s.
    const auto logoNeedsDrawing = std::abs (glowTarget - logoGlow) > 0.01f || (logoHover && t - hoverStart < 4.0);
    if (std::abs (f - overlayFade) > 0.001f)
    {
        overlayFade = easeFade (fadeStart, fadeFrom, overlayOn, t);
        repaint();
    }
    else
    {
        overlayFade = f;
        // Restarting a timer resets its countdown, so this happens only when the fast rate is
        // still on.
        if (getTimerInterval() < 30)
            startTimer (33);
    }
    // Covers a tenth of the remaining distance per tick, which by itself would not arrive; the
    // step below snaps it onto the target.
    logoGlow += (glowTarget - logoGlow) * 0.1f;
    if (std::abs (glowTarget - logoGlow) < 0.005f)
        logoGlow = glowTarget;
    titleFade = logoGlow;
    if (logoNeedsDrawing)
        repaint (kTitleArea);
    // Runs slightly longer than the 0.2 s fade, so a last repaint shows the page without any
    // cover.
    if (t - pageSwitchTime <= 0.25)
        repaint (pageArea());
}

void Panel::timerCallback()
{
    if (animated)
        stepAnimations();

    // Tooltip of the child under the mouse, else the processor's status lines.
    juce::String tip;
    // Walks from the component under the mouse up to the panel and stops at the first non-empty
    // tooltip, so a part without one shows its parent's. Components outside this panel are
    // ignored.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    if (auto* under = mouse.getComponentUnderMouse(); under != nullptr && isParentOf (under))
        for (auto* c = under; c != nullptr && c != this; c = c->getParentComponent())
            if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
                if (auto t = client->getTooltip(); t.isNotEmpty())
                {
                    tip = t;
                    break;
                }
    // Covers the taller two-line band as well, so going back to one line leaves no remains of it.
    const auto strip = getLocalBounds().removeFromBottom (std::min (getHeight(), twoLineBand + 2));
    if (tip != hoverTip)
    {
        hoverTip = tip;
        // Restarts the count for the branch below, which repaints on every fifth tick, about each
        // 165 ms at the slow rate, because the status text can change without any signal.
        tipTicks = 0;
        repaint (strip);
    }
    else if (++tipTicks % 5 == 0)
        repaint (strip);
    if (notice.isNotEmpty() && now() >= noticeUntil)
    {
        notice.clear();
        repaint (strip);
    }
}
} // namespace trobe::ui
