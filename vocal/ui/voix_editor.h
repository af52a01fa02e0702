#pragma once

#include "ui/scaled_editor.h"
#include "vocal/ui/panel.h"

#include <atomic>

class VoixProcessor;

// Tavine's window content: the panel frame around the section area. Until the main panel's
// sections are drawn as cards, the section area shows JUCE's generic editor of the parameters.
class OrvanPanel : public trobe::ui::Panel
{
public:
    OrvanPanel (trobe::ProcessorBase& processor, int width, int height);
    ~OrvanPanel() override;

    void resized() override;
    void paintHeader (juce::Graphics& g) override;
    juce::Rectangle<int> sectionArea() const noexcept { return area; }

private:
    std::unique_ptr<juce::GenericAudioProcessorEditor> generic;
    juce::Rectangle<int> area;
};

// Tavine's plug-in window: the panel shown scaled to the window (zoom 0.7..1.8, kept as "uiZoom").
class VoixEditor : public trobe::ui::ScaledEditor<OrvanPanel>
{
public:
    static constexpr int designWidth = 1000, designHeight = 780;
    static constexpr float minZoom = trobe::ui::zoom::minZoom, maxZoom = trobe::ui::zoom::maxZoom;

    explicit VoixEditor (trobe::ProcessorBase& processor);
    ~VoixEditor() override;

    static float zoomFromState (const juce::var& stored) { return trobe::ui::zoom::fromState (stored); }
    static juce::Rectangle<int> windowSize (float z)
    {
        return trobe::ui::zoom::windowSize (designWidth, designHeight, z);
    }

    juce::Component& content() noexcept { return panel(); }

    // Editors of this plug-in open in the process.
    static int openCount() noexcept { return open.load (std::memory_order_relaxed); }

private:
    static std::atomic<int> open;
};

// Makes VoixProcessor::createEditor build this editor; the plug-in calls it at start-up.
void installVoixEditor();
