#pragma once

#include "foundation/texts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class VoixProcessor;

// Stand-in for the effects director until it is built: the members the main panel switches
// between its compact form (page 12) and the full page (page 27). Message thread.
class DirectorView : public juce::Component, private juce::Timer
{
public:
    DirectorView (VoixProcessor&, std::vector<trobe::Txt> characterNames) : names (std::move (characterNames))
    {
        for (auto& b : fullPageButtons)
            addChildComponent (b);
        // The first full-page button goes back to the compact director.
        fullPageButtons[0].getProperties().set ("icon", "chevronL");
        fullPageButtons[0].onClick = [this]
        {
            if (onFullPage) onFullPage (false);
        };
        addChildComponent (deleteButton);
    }
    ~DirectorView() override { stopTimer(); }

    void setLanguage (bool f) { french = f; }
    void resized() override { fullPageButtons[0].setBounds (8, 8, 36, 36); }
    // Copies the take tuner's plan into the view (nothing to copy in the stand-in).
    void syncPlan (bool) {}
    void selectBlock (int id)
    {
        selectedId = id;
        selected.clear();
        if (id != 0) selected.push_back (id);
    }
    // Restarts the view's timer (ms): 33 on the full page, 66 compact.
    void restartTimer (int ms) { startTimer (ms); }
    int timerInterval() const { return getTimerInterval(); }

    std::function<void (int)> onCharacter;
    std::function<int()> currentCharacter;
    std::function<void (bool)> onFullPage;

    bool fullPage = false;
    juce::TextButton fullPageButtons[12];
    std::vector<juce::Component*> compactControls;
    bool selectionTool = false;
    juce::TextButton deleteButton;
    int selectedId = 0;
    std::vector<int> selected;
    double scrollStart = 0.0, scrollEnd = 0.0; // 0 and 0: the whole take
    double anchor = -1.0;
    std::vector<trobe::Txt> names;
    bool french = false;

private:
    void timerCallback() override {}
};
