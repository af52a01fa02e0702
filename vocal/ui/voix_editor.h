#pragma once

#include "foundation/host_seek.h"
#include "ui/scaled_editor.h"
#include "vocal/ui/panel.h"

#include <atomic>
#include <functional>

class VoixProcessor;

// Tavine's window content: the panel frame around the section area. Until the main panel's
// sections are drawn as cards, the section area shows JUCE's generic editor of the parameters.
// Files dragged onto it anywhere are taken: a MIDI file drives the choir, an audio file becomes
// the take. Message thread.
class OrvanPanel : public trobe::ui::Panel, public juce::FileDragAndDropTarget
{
public:
    OrvanPanel (trobe::ProcessorBase& processor, int width, int height);
    ~OrvanPanel() override;

    void resized() override;
    void paintHeader (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    juce::Rectangle<int> sectionArea() const noexcept { return area; }
    // The page content the drop hint covers; the columns beside it stay visible.
    juce::Rectangle<int> contentArea() const noexcept { return area; }

    // Dropped files, compared without regard to case.
    static constexpr const char* audioExtensions = "wav;aif;aiff;flac;mp3;ogg";
    static constexpr const char* midiExtensions = "mid;midi";
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    // Takes one file: the first MIDI file in the list, else the first audio file. Where it was
    // dropped plays no part.
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    // Files are being dragged over the panel: the drop hint is shown.
    bool dropHover = false;

    // The main panel's pages are not built yet: this only records the page asked for (the
    // Choir page, 11, after a MIDI drop), -1 until one is; the page view will show it.
    void showPage (int page) { requestedPage = page; }
    int requestedPage = -1;

    // The automation drawer shown right of the panel (290 x 780 design pixels); until the lane
    // editor lives in it, it shows its card. The editor installs the toggle.
    struct Drawer : juce::Component
    {
        explicit Drawer (OrvanPanel& p) : panel (p) {}
        void paint (juce::Graphics& g) override;
        OrvanPanel& panel;
    };
    Drawer drawer { *this };
    std::function<void (bool)> onDrawerToggle;
    // The stored drawer preference ("auto_drawer"), or KAVRO_ORVAN_DRAWER set.
    bool wantsDrawer() const;
    // The main panel's page value; the drawer stays closed at opening on page 1.
    int pageValue() const noexcept { return 0; }

    // The FL Studio bridge: installs its script and serves the take tuner's seek hook (it does its
    // FL work only inside FL Studio). Null for a processor without a take tuner.
    const trobe::HostSeek* hostSeek() const noexcept { return seek.get(); }

private:
    std::unique_ptr<juce::GenericAudioProcessorEditor> generic;
    std::unique_ptr<trobe::HostSeek> seek;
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
