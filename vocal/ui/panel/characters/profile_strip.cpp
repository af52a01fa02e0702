/*
 * Builds one button per profile name and shows which profile is in force. A click hands the
 * button's index to onPick, and refresh then asks currentIndex which button to light, so the strip
 * keeps no selection of its own. The timer repeats that question while the strip is visible, which
 * catches changes made elsewhere.
 */
#include "vocal/ui/panel/characters/profile_strip.h"

#include <algorithm>

ProfileStrip::ProfileStrip (std::vector<trobe::Txt> profileNames) : names (std::move (profileNames))
{
    for (size_t i = 0; i < names.size(); ++i)
    {
        auto b = std::make_unique<juce::TextButton>();
        b->onClick = [this, i]
        {
            // onPick runs first so that refresh already reads the settings it changed.
            if (onPick) onPick ((int)i);
            refresh();
        };
        addAndMakeVisible (*b);
        buttons.push_back (std::move (b));
    }
    setLanguage (false);
}

ProfileStrip::~ProfileStrip()
{
    stopTimer();
}

void ProfileStrip::setLanguage (bool french)
{
    // The names stay English in both languages, as the character menu shows them.
    const auto tip = trobe::Txt{"Profile: sets every knob of this page at once. You can then fine-tune each one below.",
                                "Profil : règle tous les potards de cette page d'un coup. Tu peux ensuite retoucher "
                                "chacun en dessous."}
                         .text (french);
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i]->setButtonText (trobe::Txt{names[i].en, nullptr}.text (false));
        buttons[i]->setTooltip (tip);
    }
}

void ProfileStrip::refresh()
{
    // Without a callback, or with -1, no button is lit.
    const auto lit = currentIndex ? currentIndex() : -1;
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (lit == (int)i, juce::dontSendNotification);
}

void ProfileStrip::visibilityChanged()
{
    if (isVisible())
    {
        refresh();
        startTimer (166);
    }
    else
        stopTimer();
}

void ProfileStrip::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto n = std::max (1, (int)buttons.size());
    // Five buttons in 400 px get (400 - 24) / 5 = 75 px each, with 6 px gaps; the max above keeps
    // an empty strip from dividing by zero.
    const auto w = std::max (0, (W - 6 * (n - 1)) / n), h = std::min (H, 34);
    auto x = 0;
    for (auto& b : buttons)
    {
        const auto bw = std::max (0, std::min (w, W - x));
        b->setBounds (x, (H - h) / 2, bw, h);
        x += bw + std::min (6, std::max (0, W - x - bw));
    }
}
