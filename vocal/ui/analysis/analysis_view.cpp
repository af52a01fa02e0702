#include "vocal/ui/analysis/analysis_view.h"

#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/panel_pages.h"

#include <algorithm>

namespace
{
juce::Colour pal (int i)
{
    return juce::Colour (trobe::ui::Palette::current[(size_t)i]);
}
} // namespace

AnalysisView::AnalysisView (VoixProcessor& p) : processor (p)
{
    closeButton.getProperties().set ("icon", "x");
    closeButton.onClick = [this]
    {
        if (onClose) onClose();
    };
    addAndMakeVisible (closeButton);
}

void AnalysisView::refresh()
{
    rows = trobe::report::buildRows (trobe::report::readValues (processor), french);
    repaint();
}

void AnalysisView::resized()
{
    closeButton.setBounds (getWidth() - 52, 14, 36, 36);
}

void AnalysisView::visibilityChanged()
{
    if (isVisible())
    {
        refresh();
        startTimer (500);
    }
    else
        stopTimer();
}

void AnalysisView::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto all = getLocalBounds().toFloat();
    trobe::ui::paintMetalPlate (g, all, 12.0f, trobe::ui::themed (0xff222326), trobe::ui::themed (0xff141517), 0.5f);
    trobe::ui::drawPlateBevel (g, all, 12.0f, false);
    const auto tr = [this] (const char* fr, const char* en)
    { return juce::String (juce::CharPointer_UTF8 (french ? fr : en)); };
    g.setColour (pal (2));
    g.setFont (trobe::ui::Fonts::bold (22.0f));
    g.drawText (tr ("Analyse", "Analysis"), juce::Rectangle<float> (28.0f, 18.0f, 300.0f, 30.0f),
                juce::Justification::centredLeft, true);
    g.setColour (pal (3));
    g.setFont (trobe::ui::Fonts::regular (15.0f));
    g.drawFittedText (tr ("Ce que Tavine a trouvé dans ta prise, et ce qu'elle en fait.",
                          "What Tavine found in your take, and what it does about it."),
                      juce::Rectangle<float> (28.0f, 46.0f, w - 60.0f, 18.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.8f);
    const auto n = std::max ((int)rows.size(), 1);
    const auto s = std::min ((h - 96.0f) / (float)n, 60.0f);
    g.setColour (pal (21));
    g.fillRect (39.0f, 92.0f, 2.0f, std::max (0.0f, (float)(n - 1) * s));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto y = 84.0f + (float)i * s;
        const auto colour = trobe::ui::moduleColour (rows[i].module);
        g.setColour (colour);
        g.fillEllipse (34.0f, y + 2.0f, 12.0f, 12.0f);
        // Rows closer than a title over its text (many rows in a short view) put the text beside
        // the title, so no two lines overlap.
        const auto beside = s < 44.0f;
        const auto titleWidth = beside ? 140.0f : 300.0f;
        g.setFont (trobe::ui::Fonts::bold (16.5f));
        g.drawText (rows[i].title, juce::Rectangle<float> (60.0f, y - 4.0f, titleWidth, 22.0f),
                    juce::Justification::centredLeft, true);
        g.setColour (pal (3));
        g.setFont (trobe::ui::Fonts::regular (15.5f));
        const auto text = beside ? juce::Rectangle<float> (208.0f, y - 4.0f, w - 238.0f, 22.0f)
                                 : juce::Rectangle<float> (60.0f, y + 18.0f, w - 90.0f, 22.0f);
        g.drawFittedText (rows[i].text, text.toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
    }
}
