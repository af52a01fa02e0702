#include "vocal/ui/views/mix_guide/mix_guide.h"

#include "vocal/processor/voix_processor.h"

MixGuide::MixGuide()
{
    model.census = [] { return VoixProcessor::instanceOverview(); };
    setWantsKeyboardFocus (true);
    setVisible (false);
}

MixGuide::~MixGuide()
{
    onChoice = nullptr;
    stopTimer();
}

trobe::mixguide::Layout MixGuide::currentLayout() const
{
    return model.layout (getLocalBounds().toFloat(), contentArea);
}

void MixGuide::open (bool french)
{
    model.open (french);
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    startTimer (500);
    repaint();
}

void MixGuide::close()
{
    stopTimer();
    setVisible (false);
}

void MixGuide::mouseMove (const juce::MouseEvent& e)
{
    if (model.hover (currentLayout(), e.position))
        repaint();
    setMouseCursor (model.hoveredButton != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MixGuide::mouseExit (const juce::MouseEvent&)
{
    if (model.clearHover())
        repaint();
}

void MixGuide::mouseUp (const juce::MouseEvent& e)
{
    using Click = trobe::mixguide::MixGuideModel::Click;
    const auto c = model.click (currentLayout(), e.position);
    if (c == Click::nothing)
        return;
    close();
    if ((c == Click::setEverything || c == Click::keepMyEffects) && onChoice)
        onChoice (c == Click::keepMyEffects);
}

bool MixGuide::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        close();
        return true;
    }
    return false;
}

void MixGuide::timerCallback()
{
    if (model.refresh())
        repaint();
}
