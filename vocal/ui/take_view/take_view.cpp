#include "vocal/ui/take_view/take_view.h"

#include <algorithm>

namespace trobe::ui
{
TakeView::TakeView (TakeTuner& t, juce::AudioProcessorValueTreeState& p) : tuner (t), tree (p)
{
    for (auto& b : bigButtons)
        addChildComponent (b);
    // The first big-page button closes the large editor.
    bigButtons[0].getProperties().set ("icon", "chevronL");
    bigButtons[0].onClick = [this]
    {
        if (onBigEditor) onBigEditor (false);
    };
    addChildComponent (playButton);
    addChildComponent (enlargeButton);
}

TakeView::~TakeView() = default;

void TakeView::setLanguage (bool f)
{
    french = f;
    updateToolButtons();
}

void TakeView::setModule (int m)
{
    module = m;
    if (m != 0) clearSelection();
}

void TakeView::setTool (int t)
{
    tool = t;
}

void TakeView::showAround (double position, double span)
{
    const auto s = std::max (30.0, span);
    zoomStart = std::max (0.0, position - s / 3.0);
    zoomEnd = zoomStart + s;
    zoomed = true;
}

void TakeView::updateToolButtons()
{
    repaint();
}

void TakeView::resized()
{
    bigButtons[0].setBounds (8, 8, 36, 36);
}

void TakeView::clearSelection()
{
    selectedNote = -1;
}
} // namespace trobe::ui
