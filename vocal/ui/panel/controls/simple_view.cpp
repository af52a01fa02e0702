/*
 * Shows four main controls of the processor as large knobs, three of them with a power button,
 * plus a button that asks the owner for the full view. kColumns drives it all by index: the
 * constructor builds each knob and button from it, setLanguage fills in the texts, resized places
 * them and paint dims the switched-off ones. The power buttons are bound to the parameter tree,
 * and paint reads the on or off state back from the processor, not from the buttons.
 */
#include "vocal/ui/panel/controls/simple_view.h"

#include "ui/fonts.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"

#include <algorithm>

namespace
{
// One column of the view; `knob` and `power` are parameter ids.
struct Column
{
    const char* knob;
    const char* power; // null: the column has no power button
    trobe::Txt caption, help;
};

// The row order is the left-to-right order on screen, and the index is shared with knobs,
// powerButtons and powerAttachments. The loops over them count to a literal 4, so another row
// needs them changed too.
const Column kColumns[4]{
    {"tune",
     "tune_on",
     {"Pitch", "Justesse"},
     {"How strongly the voice is pulled onto the right notes. 0 % = natural, 100 % = locked on the notes.",
      "À quel point la voix est ramenée sur les bonnes notes. 0 % = naturelle, 100 % = collée aux notes."}},
    {"air",
     nullptr,
     {"Presence", "Présence"},
     {"Brightness and air on top of the voice: it comes forward and cuts through the beat.",
      "La brillance et l'air en haut de la voix : elle passe devant et traverse la prod."}},
    {"rev_mix",
     "rev_on",
     {"Reverb", "Réverbe"},
     {"How much room around the voice. It steps back while you sing and blooms in the gaps.",
      "La quantité de pièce autour de la voix. Elle se retire quand tu chantes et s'ouvre dans les trous."}},
    {"dly_mix",
     "dly_on",
     {"Echo", "Écho"},
     {"Echoes in time with the song, heard mostly at the end of your phrases.",
      "Des échos au tempo du morceau, qu'on entend surtout à la fin de tes phrases."}},
};

juce::String tr (bool french, const char* en, const char* fr)
{
    return trobe::Txt{en, fr}.text (french);
}
} // namespace

SimpleView::SimpleView (VoixProcessor& p) : processor (p)
{
    auto& tree = *p.tree();
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& c = kColumns[i];
        // The caption stays empty until setLanguage runs at the end of the constructor.
        knobs[i] = std::make_unique<trobe::ui::Knob> (tree, c.knob, juce::String());
        addAndMakeVisible (*knobs[i]);
        if (c.power == nullptr) continue;
        powerButtons[i] = std::make_unique<juce::TextButton>();
        // Needed for a click to flip the button's state, which the attachment then writes to the
        // parameter.
        powerButtons[i]->setClickingTogglesState (true);
        powerButtons[i]->getProperties().set ("icon", "power");
        powerAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, c.power,
                                                                                                        *powerButtons[i]);
        addAndMakeVisible (*powerButtons[i]);
    }
    fullChainButton.onClick = [this]
    {
        if (onFullChain) onFullChain();
    };
    addAndMakeVisible (fullChainButton);
    setLanguage (false);
}

SimpleView::~SimpleView()
{
    // The attachments listen to the buttons, so they must go while the buttons still exist.
    for (auto& a : powerAttachments)
        a = nullptr;
}

void SimpleView::setLanguage (bool f)
{
    // Kept for paint, which draws its own texts.
    french = f;
    for (size_t i = 0; i < 4; ++i)
    {
        knobs[i]->setTexts (kColumns[i].caption.text (f), kColumns[i].help.text (f), f);
        if (powerButtons[i] != nullptr)
            powerButtons[i]->setTooltip (tr (f, "Turns this module on or off.", "Allume ou éteint ce module."));
    }
    fullChainButton.setButtonText (tr (f, "\xe2\x80\xb9  Full chain", "\xe2\x80\xb9  Toute la chaîne"));
    fullChainButton.setTooltip (tr (f, "Back to the full view: every module and all its controls.",
                                    "Revient à la vue complète : chaque module et tous ses réglages."));
    repaint();
}

void SimpleView::resized()
{
    const auto W = getWidth(), H = getHeight();
    const juce::Rectangle<int> content (22, 16, std::max (0, W - 44), std::max (0, H - 32));
    // Height is handed out in order: the header first, then the footer, then the knob block, so a
    // low view loses its knobs first. At a height of 100 nothing is left for them.
    const auto headerH = std::min (44, content.getHeight());
    const auto strip = std::min (190, content.getWidth());
    // When the content is narrower than 190 px the offset turns negative, and the button sticks
    // out equally on both sides.
    fullChainButton.setBounds (content.getX() + (strip - 190) / 2, content.getY() + (headerH - 36) / 2, 190, 36);

    const auto rest0 = content.getHeight() - headerH;
    const auto footer = std::min (44, rest0);
    const auto rest = rest0 - footer;
    const auto blockH = std::min (300, rest);
    // A view of 1000 by 500 has content of 956 by 468. The header and footer take 44 each, leaving
    // 380, so the 300 px block starts at 16 + 44 + 40 = 100.
    const auto blockY = content.getY() + headerH + (rest - blockH) / 2;
    const auto colW = content.getWidth() / 4;
    const auto powerRow = std::min (blockH, 46);
    for (size_t i = 0; i < 4; ++i)
    {
        const auto column = juce::Rectangle<int> (content.getX() + (int)i * colW, blockY, colW, blockH).reduced (10, 0);
        const auto kw = std::min (190, std::max (0, colW - 20));
        // In that view a column is 239 wide, 219 after the inset, so the first knob gets x = 32 +
        // 14 = 46 and a height of 300 - 46 = 254.
        knobs[i]->setBounds (column.getX() + (column.getWidth() - kw) / 2, blockY, kw, std::max (0, blockH - powerRow));
        if (powerButtons[i] != nullptr)
            powerButtons[i]->setBounds (column.getX() + (column.getWidth() - 44) / 2,
                                        blockY + blockH - powerRow + (powerRow - 36) / 2, 44, 36);
    }
}

void SimpleView::paint (juce::Graphics& g)
{
    using trobe::ui::Colour;
    using trobe::ui::palette;
    const auto W = (float)getWidth(), H = (float)getHeight();
    const auto w = std::max (0.0f, W - 1.0f), h = std::max (0.0f, H - 1.0f);
    const auto f = french;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x73));
    // Drawn before the plate and 2 px lower, so the plate covers it where they overlap.
    g.fillRoundedRectangle (0.5f, 2.5f, w, h, 12.0f);
    const juce::Rectangle<float> plate (0.5f, 0.5f, w, h);
    trobe::ui::paintMetalPlate (g, plate, 12.0f, palette (Colour::plateTop), palette (Colour::plateBottom), 1.0f);
    trobe::ui::drawPlateBevel (g, plate, 12.0f, false);
    for (auto pt : {juce::Point<float> (12.5f, 12.5f), juce::Point<float> (w + 0.5f - 12.0f, 12.5f),
                    juce::Point<float> (12.5f, h + 0.5f - 12.0f), juce::Point<float> (w + 0.5f - 12.0f, h + 0.5f - 12.0f)})
        trobe::ui::drawScrew (g, pt, 10.0f);

    g.setFont (trobe::ui::Fonts::bold (17.0f));
    g.setColour (palette (Colour::plateInk));
    // The title starts 20 px right of the button, which ends at 22 + 190 = 212.
    trobe::ui::drawSpacedText (g, tr (f, "ESSENTIALS", "L'ESSENTIEL"),
                               {232.0f, 16.0f, std::max (0.0f, W - 254.0f), std::min (44.0f, std::max (0.0f, H - 32.0f))},
                               juce::Justification::centredLeft, 2.0f);
    g.setColour (palette (Colour::plateInk).withAlpha ((juce::uint8)0x40));
    g.fillRect (juce::Rectangle<float> (22.5f, 68.0f, std::max (0.0f, w - 44.0f), 1.2f));

    g.setFont (trobe::ui::Fonts::regular (14.0f));
    g.setColour (palette (Colour::plateSoftInk));
    const auto noteH = std::min (36.0f, std::max (0.0f, H - 36.0f));
    // The literal is split before "Full chain" because F is a hex digit and would be read as part
    // of the \x9c escape.
    g.drawFittedText (tr (f,
                          "Everything else (compression, de-esser, octaves, choir\xe2\x80\xa6) keeps the preset's "
                          "settings. \xe2\x80\x9c" "Full chain\xe2\x80\x9d to change it.",
                          "Tout le reste (compression, de-esser, octaves, chœur\xe2\x80\xa6) garde les réglages du "
                          "preset. « Toute la chaîne » pour y toucher."),
                      juce::Rectangle<float> (30.0f, std::max (0.0f, H - 36.0f) - noteH + 18.0f, std::max (0.0f, W - 60.0f),
                                              noteH)
                          .toNearestInt(),
                      juce::Justification::centred, 2);

    // A switched-off module's knob sits on a dim patch.
    for (size_t i = 0; i < 4; ++i)
        if (kColumns[i].power != nullptr && processor.paramValue (kColumns[i].power) < 0.5f)
        {
            // paint runs before the child components are drawn, so the patch ends up behind the
            // knob.
            auto patch = knobs[i]->getBounds().toFloat().reduced (4.0f);
            patch.setSize (std::max (0.0f, patch.getWidth()), std::max (0.0f, patch.getHeight()));
            g.setColour (palette (Colour::plateBottom).withAlpha ((juce::uint8)0x8c));
            g.fillRoundedRectangle (patch, 10.0f);
        }
}
