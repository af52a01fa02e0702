#pragma once

#include "vocal/ui/analysis/analysis_rows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VoixProcessor;

// The analysis report: what Tavine found in the take and what each active module does about it,
// rebuilt every 500 ms while visible. Read-only. Message thread.
class AnalysisView : public juce::Component, public juce::Timer
{
public:
    using Row = trobe::report::Row;

    explicit AnalysisView (VoixProcessor& processor);
    ~AnalysisView() override { stopTimer(); }

    void refresh();
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override { refresh(); }
    void paint (juce::Graphics& g) override;

    juce::TextButton closeButton;
    VoixProcessor& processor;
    std::vector<Row> rows;
    bool french = false;
    std::function<void()> onClose; // the panel's close action
};
