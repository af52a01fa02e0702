/*
 * Lays out and draws the notice card in French or English. resized computes the card rectangle and
 * places the two buttons in it, and paint then draws the title, the body and the numbered steps
 * inside that same rectangle. The button handlers are set by the owner, so nothing here closes the
 * notice.
 */
#include "foundation/host_seek_notice.h"

#include "foundation/texts.h"

namespace trobe
{
namespace
{
const Txt kTitle{"Move FL's playhead from Tavine", "Déplacer la lecture de FL depuis Tavine"};
const Txt kBody{"Click the ruler of a Tavine timeline: FL jumps there, even while playing. "
                "One setting is left to make in FL, once and for all:",
                "Clique dans la règle d'une frise de Tavine : FL saute à cet endroit, même en pleine lecture. "
                "Il reste un seul réglage à faire dans FL, une fois pour toutes :"};
const Txt kReopen{"Close and reopen FL: the \"Kavro Link\" script was just added.",
                  "Ferme et rouvre FL : le script « Kavro Link » vient d'être ajouté."};
const Txt kSteps[] = {
    {"FL: Options > MIDI settings.", "FL : Options > MIDI settings."},
    {"Input list: click your MIDI input and switch Enable on.",
     "Liste Input : clique sur ton entrée MIDI et allume Enable."},
    {"Controller type: choose \"Kavro Link\".", "Controller type : choisis « Kavro Link »."},
};
const Txt kGotIt{"Got it", "Compris"};
const Txt kNever{"Don't show again", "Ne plus afficher"};
} // namespace

HostSeek::Notice::Notice (bool fr, bool installed, const HostSeekLook& l)
    : french (fr), justInstalled (installed), look (l)
{
    confirm.setButtonText (kGotIt.text (french));
    neverAgain.setButtonText (kNever.text (french));
    addAndMakeVisible (confirm);
    addAndMakeVisible (neverAgain);
}

juce::StringArray HostSeek::Notice::steps() const
{
    juce::StringArray s;
    if (justInstalled) s.add (kReopen.text (french));
    for (const auto& t : kSteps)
        s.add (t.text (french));
    return s;
}

void HostSeek::Notice::resized()
{
    const int width = getWidth(), height = getHeight();
    // Leaves 20 pixels on each side until the cap applies: an editor 400 wide gives a card of 360,
    // one 1000 wide gives 560 starting at x = 220.
    const int w = std::max (0, std::min (width - 40, maxCardWidth));
    card = {(width - w) / 2, height / 2 - cardHeight / 2, w, cardHeight};

    const int iw = std::max (w - 2 * margin, 0);
    const int innerLeft = card.getX() + margin;
    // The row is 36 high and ends at 296, which leaves 22 below it in the 318 high card, the same
    // inset that paint uses at the top.
    const int rowY = card.getY() + 260;
    const int cw = std::min (iw, 120);
    confirm.setBounds (innerLeft + iw - cw, rowY, cw, 36);

    // Gets what the confirm button leaves, up to 180. At full width the inner width is 508, so 508
    // - 120 - 10 = 378 is capped to 180; on a narrow card it can shrink to 0.
    const int nw = std::max (0, std::min (iw - cw - 10, 180));
    neverAgain.setBounds (confirm.getX() - 10 - nw, rowY, nw, 36);
}

void HostSeek::Notice::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.62f));

    const auto c = card.toFloat();
    g.setColour (look.card);
    g.fillRoundedRectangle (c, 14.0f);
    g.setColour (look.accent.withAlpha (0.9f));
    g.drawRoundedRectangle (c.reduced (0.75f), 14.0f, 1.5f);

    // The fixed heights must stay clear of the button row at 260: 22 + 30 + 6 + 62 + 4 puts the
    // first step at 124, and four steps of 30 end at 244. A fifth step would run into the buttons.
    auto area = card.reduced (margin, 22);

    g.setColour (look.accent);
    g.setFont (look.boldFont (21.0f));
    g.drawFittedText (kTitle.text (french), area.removeFromTop (30), juce::Justification::centredLeft, 1, 0.8f);
    area.removeFromTop (6);

    g.setColour (look.text);
    g.setFont (look.regularFont (15.0f));
    g.drawFittedText (kBody.text (french), area.removeFromTop (62), juce::Justification::topLeft, 3, 0.85f);
    area.removeFromTop (4);

    const auto stepFont = look.boldFont (look.suiteLook ? 16.68f : 15.0f);
    int number = 1;
    for (const auto& text : steps())
    {
        auto row = area.removeFromTop (std::min (30, area.getHeight()));
        const auto dot = juce::Rectangle<float> ((float)row.getX(), (float)row.getCentreY() - 11.0f, 22.0f, 22.0f);
        g.setColour (look.accent);
        g.fillEllipse (dot);
        g.setColour (look.stepNumber);
        g.setFont (look.boldFont (14.0f));
        g.drawText (juce::String (number++), dot, juce::Justification::centred, false);

        g.setColour (look.text);
        // Set again for each row, since the number in the circle has just switched the font.
        g.setFont (stepFont);
        g.drawFittedText (text, row.withTrimmedLeft (34), juce::Justification::centredLeft, 1, 0.75f);
    }
}
} // namespace trobe
