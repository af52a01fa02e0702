#pragma once

#include "foundation/processor_base.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>

namespace trobe::ui
{
// The panel's top bar: presets (menu, previous/next, save/export/import), undo/redo, A/B,
// BYPASS, theme menu, language button, zoom button and the voice pitch field. Its controls are
// added to the parent, which places them. The only writer of the interface language flag.
// Message thread.
class Controls : private juce::Timer
{
public:
    static constexpr int saveId = 9001, exportId = 9002, importId = 9003, userBase = 1000;

    Controls (ProcessorBase& processor, juce::Component& parent);
    ~Controls() override;

    void applyLanguage();
    void rebuildPresetMenu (bool force);
    int currentPresetId() const;
    void refreshUndoButton();
    void refreshPitchLabel();

    // What the menu entries and buttons do; public so that views and tests can run them.
    void presetChosen();
    void stepPreset (bool next);
    void undoOrRedo();
    void switchAB (int slot);
    void toggleLanguage();
    juce::PopupMenu themeMenu() const;
    void showThemeMenu();

    // User preset dialogs. The save dialog asks for a name; the file ones open a chooser.
    void askSavePreset();
    void exportPresetFile();
    void importPresetFile();
    // What the dialogs do with their answer; an empty optional means the answer was refused.
    bool savePresetNamed (const juce::String& typed);
    bool exportTo (const juce::File& target);
    // The file name the export dialog proposes: "<product> - <preset>.json".
    juce::String exportFileName() const;
    juce::String importFrom (const juce::File& source, juce::String& message);

    // A typed pitch: Hz or a note name in either language ("A4", "la3", "fa#2", "440 Hz").
    // Empty when the text reads as neither or lies outside 50..1500 Hz.
    static std::optional<float> parsePitch (const juce::String& text);
    // "196.6 Hz"; a dash until the singer's pitch is known.
    static juce::String pitchText (float hz, bool known);
    // True once the singer's pitch is known: a saved voice profile, or a value other than the
    // parameter's default (a take, a scan, a typed pitch, a restored project). Stays true.
    bool voiceKnown();

    // Voice scan: SCAN on captures the input through the processor's scan feed; each tick turns
    // what came in into pitch estimates; SCAN off (or 30 s) keeps their median as the voice pitch.
    void toggleScan();
    void finishScan();
    void scanStep (juce::uint32 nowMs);
    bool isScanning() const noexcept { return scanning; }
    float livePitch() const noexcept { return live; }
    // One frame of W samples (the buffer holds W + L + 2) by the YIN method at rate R: the pitch
    // in Hz, or nothing for a quiet or unclear frame.
    static std::optional<float> framePitch (const float* x, double rate);
    static constexpr juce::uint32 scanLimitMs = 30000;
    static constexpr int minEstimates = 25;

    std::function<void()> onLanguageChanged;
    std::function<void (bool)> onBypass;

    bool french = false;
    juce::ComboBox presetBox;
    juce::TextButton prevButton, nextButton, undoButton;
    juce::TextButton abButtons[2];
    juce::TextButton bypassButton { "BYPASS" }, zoomButton { "100%" }, langButton, scanButton, themeButton;
    juce::Label pitchLabel;
    // The last message of a dialog (shown in a tooltip-sized alert where a screen exists).
    juce::String lastMessage;

private:
    void timerCallback() override;
    void pitchTyped();
    juce::String presetName (int index) const;

    ProcessorBase& proc;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component::SafePointer<juce::AlertWindow> saveWindow;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    bool rebuilding = false;
    int tickCount = 0;
    bool scanning = false;
    juce::uint32 scanStart = 0;
    float live = 0.0f;
    bool profileKnown = false, voiceHeard = false;
};
} // namespace trobe::ui
