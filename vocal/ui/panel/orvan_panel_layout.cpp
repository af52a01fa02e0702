/*
 * Places the panel's controls and page views and decides which of them show on the current page.
 * resized() lets the base class lay out first, then runs the steps in a fixed order. Views tied to
 * a section card take its sectionBox(), and an empty box hides them. Some steps override earlier
 * ones: the director page and the spread reverb view replace bounds and visibility set just
 * before. Neighbouring controls are often chained from each other's edges, so moving one moves
 * those placed after it.
 */
#include "vocal/ui/panel/orvan_panel.h"

#include "vocal/ui/panel/panel_pages.h"
#include "vocal/ui/panel/panel_sections.h"

#include <algorithm>

// Every child rectangle of the panel, in design units of the 1000 x 780 panel; only the width W
// and the height H vary (the side drawer and resizing change them).

juce::Rectangle<int> OrvanPanel::bigPageArea() const
{
    // At 1000 x 780 this gives {24, 138, 952, 550}, the left column and the content plate in one.
    // When the content area has no width or height left, the left column's rectangle is returned
    // instead.
    const auto content = contentArea();
    if (content.getWidth() > 0 && content.getHeight() > 0) return {24, 138, getWidth() - 48, getHeight() - 230};
    return leftColumn();
}

// Fits a view under a card's 36-unit title band, with mx free on both sides and my above and
// below: a 300 x 200 card with margins 10 and 4 gives a 280 x 156 view. An empty box hides the
// view and leaves its old bounds, and a box smaller than its margins gives size zero. As this also
// turns visibility on, a step that wants the view hidden or elsewhere has to come later.
void OrvanPanel::placeInSection (juce::Component& c, int section, int mx, int my)
{
    const auto box = sectionBox (section);
    c.setVisible (!box.isEmpty());
    if (box.isEmpty()) return;
    c.setBounds (box.getX() + mx, box.getY() + 36 + my, std::max (0, box.getWidth() - 2 * mx),
                 std::max (0, std::max (0, box.getHeight() - 36) - 2 * my));
}

// layoutReverbCards() must follow layoutExpandButtons() and layoutModuleViews(), whose visibility
// and bounds it overrides, and layoutTakeToggle() copies the bounds that layoutTakeView() sets.
void OrvanPanel::resized()
{
    Panel::resized();
    layoutLeftColumn();
    layoutHeaderRow();
    layoutOverlays();
    layoutBottomRow();
    layoutExpandButtons();
    layoutTakeView();
    layoutSilences();
    layoutModuleViews();
    layoutKeyStripFields();
    layoutReverbCards();
    layoutTakeToggle();
    if (overlayOn) captureOverlay();
    placeInSection (vuMeter, trobe::ui::section::compression, 14, 6);
    placeInSection (scaleBoard, trobe::ui::section::scale, 0, 0);
}

void OrvanPanel::layoutLeftColumn()
{
    // The rack's height is fixed, so B is 555 and the three rows under it start at 563, 607 and
    // 651. The last one ends at 687, one unit inside the column when the panel is 780 high; a
    // taller panel only adds space below.
    chainRack.setBounds (24, 138, 190, 417);
    const auto B = chainRack.getBottom();
    simpleView.setBounds (24, 138, bigPageArea().getWidth(), getHeight() - 230);

    listenBox.setBounds (32, B + 8, 144, 36);
    layerButtons[3].setBounds (listenBox.getRight() + 5, B + 9, 25, 34);
    simpleButton.setBounds (32, B + 52, 103, 36);
    reportButton.setBounds (simpleButton.getRight() + 5, B + 52, 36, 36);
    layerButtons[4].setBounds (reportButton.getRight() + 5, B + 53, 25, 34);
    // Just a rectangle, drawn by paintPageBody(). The pitch label starts 34 units into it, which
    // leaves room for the microphone icon painted at the left.
    voiceBoxArea = {32, B + 96, 174, 36};
    controls.pitchLabel.setBounds (66, B + 96, 130, 36);
}

void OrvanPanel::layoutHeaderRow()
{
    powerButton.setBounds (246, 149, 36, 36);
    backButton.setBounds (292, 150, 104, 34);
    // Chained from the right edge: at a width of 1000 the next arrow is at 924, the previous arrow
    // at 686 and the mix knob at 568. The step of 238 is the 36-unit arrow plus the 190-unit
    // character field with 6 units on either side.
    nextCharButton.setBounds (getWidth() - 76, 149, 36, 36);
    prevCharButton.setBounds (nextCharButton.getX() - 238, 149, 36, 36);
    moduleMixKnob.setBounds (prevCharButton.getX() - 118, 143, 48, 48);
    layoutTitleButtons();
}

// The analysis page, the wizard, the drawer's handle and the lane editor.
void OrvanPanel::layoutOverlays()
{
    const auto W = getWidth(), H = getHeight();
    analysisView.setBounds (240, 196, std::max (0, W - 274), std::max (0, H - 298));
    welcomeView.setBounds (0, 0, W, H);
    drawerHandle.setBounds (W - 21, 138, 18, H - 230);
    drawerHandle.setVisible (true);
    // A hidden lane editor is not resized here, so whatever shows it has to give it bounds.
    if (laneEditor.isVisible()) laneEditor.setBounds (getLocalBounds());
    drawer.repaint();
}

void OrvanPanel::layoutBottomRow()
{
    const auto W = getWidth(), H = getHeight();
    autoButton.setBounds (24, H - 79, 76, 36);
    // 172 is the fixed part of the row: 106 before the first pill, three gaps of 14 and 24 at the
    // right. The first two pills take three tenths of the rest each, and pan takes half of what
    // remains: 248, 248 and 166 at a width of 1000.
    const auto a = 3 * (W - 172) / 10;
    inTrimPill.setBounds (106, H - 80, a, 38);
    outputPill.setBounds (inTrimPill.getRight() + 14, H - 80, a, 38);
    panPill.setBounds (outputPill.getRight() + 14, H - 80, (W - 172 - 2 * a) / 2, 38);
    // Takes what is left rather than a computed share, so integer rounding is absorbed here and
    // the row ends at W - 24.
    mixPill.setBounds (panPill.getRight() + 14, H - 80, W - panPill.getRight() - 38, 38);
}

void OrvanPanel::layoutExpandButtons()
{
    // For the two cards that the reverb view can spread over, layoutReverbCards() sets the
    // button's visibility again.
    for (auto& e : expandButtons)
    {
        const auto box = sectionBox (e.section);
        e.button->setVisible (!box.isEmpty());
        e.button->setBounds (box.getRight() - 38, box.getY() + 5, 32, 28);
    }
}

// The take editor: over the whole page on page 26, in its section on pages 0 and 1.
void OrvanPanel::layoutTakeView()
{
    namespace section = trobe::ui::section;
    if (currentPage == trobe::ui::page::bigTake)
    {
        takeView.setVisible (true);
        takeView.setBounds (28, 142, std::max (0, bigPageArea().getWidth() - 8), std::max (0, getHeight() - 238));
    }
    else if (currentPage == 0 || currentPage == 1)
    {
        const auto box = sectionBox (currentPage == 0 ? section::cleanTake : section::tuneTake);
        takeView.setVisible (!box.isEmpty());
        takeView.setBounds (box.getX(), box.getY() + 36, box.getWidth(), std::max (0, box.getHeight() - 36));
    }
    else
        takeView.setVisible (false);
}

// The Silences card: its three knobs in a column, the removed-sound buttons beside each.
void OrvanPanel::layoutSilences()
{
    const auto silences = sectionBox (trobe::ui::section::silences);
    auto& silKnobs = sectionWidgets[(size_t)trobe::ui::section::silences].knobs;
    if (!silences.isEmpty())
    {
        // Margins are 8 at the sides, 42 above and 6 below. The rest is split into three rows with
        // a knob centred in each, at most 190 x 196. A card 348 high gives rows of 100 and knobs
        // 92 high, starting 46, 146 and 246 below its top.
        const auto iw = std::max (0, silences.getWidth() - 16), ih = std::max (0, silences.getHeight() - 48);
        const auto row = ih / 3;
        const auto kw = std::min (iw, 190), kh = std::min (row - 8, 196);
        for (size_t k = 0; k < silKnobs.size() && k < 3; ++k)
        {
            const auto rowK = std::min (ih - (int)k * row, row);
            silKnobs[k]->setBounds (silences.getX() + 8 + (iw - kw) / 2,
                                    silences.getY() + 42 + (int)k * row + (rowK - kh) / 2, kw, std::max (0, kh));
        }
    }
    // Buttons come in threes: i / 3 picks the knob and i % 3 the place (left, upper right, lower
    // right), so button 4 sits at the upper right of the second knob. They read the knob bounds
    // set just above; a button with no knob or no card is hidden.
    for (size_t i = 0; i < silButtons.size(); ++i)
    {
        const auto k = i / 3;
        const auto shown = k < silKnobs.size() && !silences.isEmpty();
        silButtons[i]->setVisible (shown);
        if (!shown) continue;
        const auto kb = silKnobs[k]->getBounds();
        const auto cx = kb.getX() + kb.getWidth() / 2, ky = kb.getY();
        switch (i % 3)
        {
        case 0:
            silButtons[i]->setBounds (cx - 72, ky + 16, 24, 34);
            break;
        case 1:
            silButtons[i]->setBounds (cx + 48, ky + 8, 24, 24);
            break;
        default:
            silButtons[i]->setBounds (cx + 48, ky + 36, 24, 24);
            break;
        }
    }
}

// The module views in their sections, the director over its whole page, the profile strips.
void OrvanPanel::layoutModuleViews()
{
    namespace section = trobe::ui::section;
    placeInSection (eqView, section::voiceEq, 10, 4);
    placeInSection (reverbView, section::reverb, 10, 4);
    placeInSection (delayView, section::echo, 10, 4);
    placeInSection (choirView, section::choir, 10, 4);
    placeInSection (directorView, section::creative, 10, 4);
    placeInSection (space3DView, section::space3d, 12, 6);
    placeInSection (choirStageView, section::choirStage, 12, 6);
    // Has to follow the section call above, which hides the director when its card is absent. Here
    // it is shown again, 12 units inside bigPageArea().
    if (currentPage == trobe::ui::page::director)
    {
        directorView.setVisible (true);
        directorView.setBounds (36, 150, std::max (0, bigPageArea().getWidth() - 24), std::max (0, getHeight() - 254));
    }

    // Strip i belongs to section::profiles[i], so the two lists must keep the same order, with a
    // section for each strip.
    for (size_t i = 0; i < profileStrips.size(); ++i)
    {
        const auto box = sectionBox (section::profiles[i]);
        profileStrips[i]->setVisible (!box.isEmpty());
        profileStrips[i]->setBounds (box.getX() + 12, box.getY() + 38, std::max (0, box.getWidth() - 24),
                                     std::max (0, box.getHeight() - 40));
    }
    placeInSection (paramEqView, section::paramEq, 10, 6);
}

// The role and MIX AUTO buttons sit on the key strip's two reserved fields; MIX AUTO's guide over all.
void OrvanPanel::layoutKeyStripFields()
{
    const auto strip = keyStrip.getBounds();
    // The fields are measured from the strip's own corner, so its position is added; one unit is
    // trimmed above and below.
    const auto onField = [&strip] (juce::Component& c, juce::Rectangle<int> f)
    {
        c.setBounds (strip.getX() + f.getX(), strip.getY() + f.getY() + 1, std::max (0, f.getWidth()),
                     std::max (0, f.getHeight() - 2));
    };
    onField (roleButton, keyStrip.slotArea1);
    onField (mixButton, keyStrip.slotArea2);
    mixGuide.setBounds (getLocalBounds());
    mixGuide.contentArea = contentArea().toFloat();
    // Preview aid: the guide shows itself at every layout that finds it closed.
    if (!mixGuide.isVisible() && juce::SystemStats::getEnvironmentVariable ("KAVRO_ORVAN_MIXGUIDE", {}).isNotEmpty())
        mixGuide.open (french());
}

// The reverb layers' toggle, and the reverb view spread over the two cards under it when it asks to.
void OrvanPanel::layoutReverbCards()
{
    namespace section = trobe::ui::section;
    const auto layers = sectionBox (section::revLayers);
    revFrontToggle.setVisible (!layers.isEmpty());
    // Ends 48 units before the card's right edge, clear of the expand button, which starts 38
    // before it.
    revFrontToggle.setBounds (layers.getRight() - 198, layers.getY() + 5, 150, 28);

    const auto reverbBox = sectionBox (section::reverb);
    const auto expanded = reverbView.expanded && !reverbBox.isEmpty();
    if (expanded)
    {
        // Grows from the reverb card over whichever of the two other cards are present, replacing
        // the bounds placeInSection() gave the view.
        auto u = reverbBox;
        for (auto s : {section::revLayers, section::revAmount})
            if (!sectionBox (s).isEmpty()) u = u.getUnion (sectionBox (s));
        reverbView.setBounds (u.getX(), u.getY() + 36, u.getWidth(), std::max (0, u.getHeight() - 36));
        revFrontToggle.setVisible (false);
    }
    for (auto s : {section::revLayers, section::revAmount})
    {
        const auto shown = !sectionBox (s).isEmpty() && !expanded;
        auto& w = sectionWidgets[(size_t)s];
        // Switches the first four knobs of the card; further ones keep the visibility they had.
        int n = 0;
        for (auto& k : w.knobs)
            if (n++ < 4) k->setVisible (shown);
        for (auto& e : expandButtons)
            if (e.section == s) e.button->setVisible (shown);
    }
    // The cards under the spread reverb view draw no title beneath it.
    if (expanded)
        for (auto s : {section::revLayers, section::revAmount})
            sectionWidgets[(size_t)s].bounds = {};
}

// The tuning page's take toggle, and the veil that follows the take view.
void OrvanPanel::layoutTakeToggle()
{
    const auto tuneTake = sectionBox (trobe::ui::section::tuneTake);
    takeToggle.setVisible (!tuneTake.isEmpty() && currentPage == 1);
    takeToggle.setBounds (tuneTake.getRight() - 180, tuneTake.getY() + 5, 170, 28);
    // Copied even while the take view is hidden; the veil's own visibility is not touched here.
    takeVeil.setBounds (takeView.getBounds());
}
