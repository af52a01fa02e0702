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
    param = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (paramId));
    if (param != nullptr)
        box.addItemList (param->choices, 1);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, paramId, box);
}

Choice::~Choice() { attachment = nullptr; }

void Choice::setTexts (const juce::String& caption, const juce::String& tooltip, const juce::StringArray& items)
{
    captionText = caption;
    box.setTooltip (tooltip);
    if (! items.isEmpty())
    {
        const auto index = param != nullptr ? (int) std::lround ((double) param->getIndex()) : 0;
        box.clear (juce::dontSendNotification);
        box.addItemList (items, 1);
        box.setSelectedId (index + 1, juce::dontSendNotification);
    }
    repaint();
}

void Choice::resized()
{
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
