#pragma once

#include "foundation/host_seek.h"
#include "ui/scaled_editor.h"
#include "vocal/ui/panel/orvan_panel.h"

#include <atomic>
#include <functional>

class VoixProcessor;

// Tavine's plug-in window: the panel shown scaled to the window (zoom 0.7..1.8, kept as "uiZoom").
class VoixEditor : public trobe::ui::ScaledEditor<OrvanPanel>
{
public:
    static constexpr int designWidth = 1000, designHeight = 780;
    static constexpr float minZoom = trobe::ui::zoom::minZoom, maxZoom = trobe::ui::zoom::maxZoom;

    explicit VoixEditor (trobe::ProcessorBase& processor);
    ~VoixEditor() override;

    // Hands the panel the drawer's toggle: opening it widens the window to the right.
    void bindDrawerToggle();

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
