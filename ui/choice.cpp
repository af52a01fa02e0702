/*
 * Shows one parameter as a combo box under a painted caption. The attachment carries changes both
 * ways between box and parameter, while setTexts renames the items without notifying it. Item IDs
 * are the index plus one, because 0 means no selection.
 */
#include "ui/choice.h"

#include "ui/fonts.h"
#include "ui/palette.h"
#include "ui/plates.h"

#include <cmath>

namespace trobe::ui
{
Choice::Choice (juce::AudioProcessorValueTreeState& tree, const juce::String& paramId)
{
    addAndMakeVisible (box);
    ranged = tree.getParameter (paramId);
    param = dynamic_cast<trobe::ChoiceParameter*> (ranged);
    if (param != nullptr)
        box.addItemList (param->choices, 1);
    // Comes after the items are filled, as it selects the current value at once.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, paramId, box);
}

Choice::~Choice() { attachment = nullptr; }

void Choice::setTexts (const juce::String& caption, const juce::String& tooltip, const juce::StringArray& items)
{
    captionText = caption;
    box.setTooltip (tooltip);
    if (! items.isEmpty())
    {
        // A switch or stepped parameter names its value by position, as the box's attachment does.
        auto index = 0;
        // Read before the box is cleared. With 3 items a normalised 0.5 gives lround(0.5 * 2) = 1,
        // so ID 2 is selected.
        if (param != nullptr)
            index = param->getIndex();
        else if (ranged != nullptr)
            index = (int) std::lround ((double) ranged->getValue() * (double) (items.size() - 1));
        box.clear (juce::dontSendNotification);
        box.addItemList (items, 1);
        box.setSelectedId (index + 1, juce::dontSendNotification);
    }
    repaint();
}

void Choice::resized()
{
    // At a height of 64 the box starts at 34 and the caption gets the top 30.
    const auto h = std::min (getHeight(), 30);
    box.setBounds (0, getHeight() - h, getWidth(), h);
}

void Choice::paint (juce::Graphics& g)
{
    g.setFont (Fonts::bold (15.0f));
    g.setColour (palette (Colour::plateInk));
    drawSpacedText (g, upperFr (captionText), { 0.0f, 0.0f, (float) getWidth(), (float) getHeight() - 34.0f },
                    juce::Justification::centred, 1.2f);
}
} // namespace trobe::ui
