#pragma once

#include "foundation/texts.h"
#include "vocal/ui/take_view/take_view_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace trobe::ui
{
// The take editor: the take the tuner captured or loaded, its toolbar (REC and capture, file,
// delete, undo and redo, tools, reset, automatic scan, big editor, listen, zoom, fit, follow) and
// the drawing of pitch curves, notes, scale, ruler and playheads. The main panel shows it inside
// the CLEAN and TUNE pages and full size as the big editor. Its logic lives in TakeViewModel
// (the base the main panel and the tests reach by the same names); this class owns the buttons,
// forwards gestures and paints (take_view_paint.cpp). Message thread; its timer runs every 33 ms
// from construction.
class TakeView : public juce::Component,
                 public juce::SettableTooltipClient,
                 public juce::FileDragAndDropTarget,
                 private juce::Timer,
                 public TakeViewModel
{
public:
    TakeView (TakeTuner& tuner, juce::AudioProcessorValueTreeState& params);
    ~TakeView() override;

    void setLanguage (bool french);
    void setModule (int module);
    void setTool (int tool);
    void updateToolButtons();
    void setBigEditor (bool on);
    // The panel lays a notice over the view: the view is out of use and draws nothing beneath it.
    void setVeiled (bool on);
    void chooseFile();
    void askResetClean() override;
    // Shows the marks' context menu at a point of the plot (CLEAN page, big editor).
    void showMarkMenu (juce::Point<float> position);
    void askUndoAll();
    // One 33-ms timer tick (tests run it directly).
    void tick() { timerCallback(); }

    // KAVRO_MOD_CARD / KAVRO_NOTE_CARD were looked at (once per view).
    bool markSwitchServed = false, noteSwitchServed = false;

    // Clears the selected note, the zone card and a sweep in progress.
    void clearSelection();

    juce::TextButton recButton, clearButton, undoButton, redoButton;
    std::array<juce::TextButton, 3> toolButtons;
    juce::TextButton resetButton, autoScanButton, fileButton;
    // The big editor's own buttons (icons chevronL, plus, minus, fit, target), its listen button
    // and the small view's enlarge button, under the names the main panel switches them by.
    std::array<juce::TextButton, 5> bigButtons;
    juce::TextButton playButton, enlargeButton;
    juce::TextButton& backButton = bigButtons[0];
    juce::TextButton& zoomInButton = bigButtons[1];
    juce::TextButton& zoomOutButton = bigButtons[2];
    juce::TextButton& fitButton = bigButtons[3];
    juce::TextButton& followButton = bigButtons[4];
    juce::TextButton& listenButton = playButton;
    juce::TextButton& bigButton = enlargeButton;
    std::unique_ptr<juce::FileChooser> chooser;

    // The view state under the names the main panel's page switch uses.
    bool& bigMode = bigEditor;
    int& hoveredNote = hoverNote;
    double dragOffset[2]{}; // reset with the page; the note drags keep their own offsets

    // Component.
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // Drop target.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    // Model hooks.
    void changed() override { repaint(); }
    void grabFocus() override;
    void chooseVoiceFile() override { chooseFile(); }
    void showMarkMenuAt (juce::Point<float> position) override { showMarkMenu (position); }
    void followShown (bool on) override { followButton.setToggleState (on, juce::dontSendNotification); }

private:
    void timerCallback() override;
    void updateRecTooltip();
    void updateResetTooltip();
    Pointer pointerOf (const juce::MouseEvent&) const;
    void applyHover();
    void confirm (const Txt& title, const Txt& message, const Txt& yes, std::function<void()> action);

    // Painting, take_view_paint.cpp.
    void paintStatus (juce::Graphics&);
    // The toast's top above the view's bottom, and a whole-box message's area kept clear of it.
    static constexpr float toastRise = 34.0f + 17.0f;
    juce::Rectangle<float> messageArea (juce::Rectangle<float> area) const;
    void paintOverview (juce::Graphics&);
    void paintRuler (juce::Graphics&);
    void paintScale (juce::Graphics&);
    struct Dot
    {
        juce::Point<float> centre;
        juce::Colour colour, ring;
        bool ringed = false;
    };
    void paintNotes (juce::Graphics&, std::vector<Dot>& dots);
    void paintZones (juce::Graphics&);
    void paintCleanPlot (juce::Graphics&);
    struct CleanPlot; // its steps' shared state, take_view_clean_paint.cpp
    void cleanColumns (CleanPlot&);
    void paintCleanGuides (juce::Graphics&, const CleanPlot&);
    void paintMarkBands (juce::Graphics&, const CleanPlot&);
    void paintCleanLevels (juce::Graphics&, const CleanPlot&);
    void paintMarkChips (juce::Graphics&, int selected);
    void paintRemoveButton (juce::Graphics&, int selected);
    void paintMarkCaption (juce::Graphics&, int selected);
    void paintCurves (juce::Graphics&);
    void paintPlayhead (juce::Graphics&, double position, juce::Colour colour, bool line);
    void paintHovers (juce::Graphics&);
    void paintNoteCard (juce::Graphics&); // take_view_cards_paint.cpp
    // The level a peak envelope is drawn against: its 99.5th percentile, 1 when silent.
    static float levelReference (const std::vector<float>& envelope);
    // KAVRO_MOD_CARD / KAVRO_NOTE_CARD: open a card once per view, for pictures of the window.
    void serveMarkSwitch();
    void serveNoteSwitch();
    void paintZoneCard (juce::Graphics&);
    juce::Rectangle<float> hoverBox() const; // the hover's time box in the ruler, empty when none
    juce::Path curvePath (const std::vector<float>& curve) const;
};
} // namespace trobe::ui
