#pragma once

#include "foundation/processor_base.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class KeyProcessor;

// Kavro Key's whole window content at its 760 x 480 design size: top bar (brand, logo, theme,
// zoom and language), the link name the other plug-ins list this instance under (renamed in
// place) with the beat's level, the harmony card (key, chord now with its degree, tuning,
// confidence), the beat-module strip and the footer. It reads the processor's published values
// (single atomics, no lock) and never blocks it. Message thread.
//
// Key code: tonic + 12 when minor (0 = C), -1 none. Chord code: root + 12 when minor, -1 none.
class KeyPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int designWidth = 760, designHeight = 480;

    // ---- naming rules: pure functions, any thread ------------------------------------------
    struct Degree
    {
        juce::String numeral;
        bool borrowed = false;
    };

    static juce::String noteName (int pitchClass, bool flats, bool french);
    static bool usesFlats (int tonic, bool minor);
    static std::array<int, 7> scaleSteps (bool minor);
    static juce::String formatDecimal (double value, bool french);
    static juce::String formatHz (bool french, double hz);
    static juce::String chordName (int chordCode, int keyCode, bool french); // keyCode -1: no key
    static Degree degreeName (int chordCode, int keyCode);
    static juce::String relativeKey (int keyCode, bool french);              // without "relative "
    static juce::String scaleNotes (int keyCode, bool french);

    // ---- what the panel shows ---------------------------------------------------------------
    // The processor's values one paint reads (each written by the audio thread on its own).
    struct Published
    {
        float beatLevel = 0.0f; // linear
        int keyCode = -1, chordCode = -1;
        float tuningCents = 0.0f, keyConfidence = 0.0f;
        bool beatModuleActive = false;
        float lowPassHz = 20000.0f, highPassHz = 20.0f;
    };

    // Every text and measure of the readouts in one language.
    struct Readout
    {
        bool hasKey = false;
        juce::String keyName;    // the tonic, or a dash
        juce::String relative;   // "relative F maj"; empty without a key
        juce::String modeWord;   // MAJOR / MINOR, or the listening line
        juce::String scaleNotes; // seven names, or the press-play line
        bool hasChord = false;
        juce::String chord;      // the chord's name, or a dash
        bool hasDegree = false, borrowed = false;
        juce::String degree, degreeLabel;
        juce::String tuning;     // "-12.3 c", or a dash
        juce::String reference;  // "A = 436.9 Hz"
        juce::String confidence; // "82 %", or a dash
        float confidenceFill = 0.0f;
        bool confidenceWarm = true;
        float level = 0.0f;      // level bar 0..1 (-54 dB .. 0 dB)
        bool moduleActive = false;
        juce::String moduleTitle; // active only
        juce::String module;      // the hint (inactive) or the filter summary (active)
        juce::String footer;
        juce::String nameCaption; // over the link name: what it is, and how many carry it
    };

    // `namesakes`: other live Kavro Keys that carry the same link name (Tavine's list shows them
    // as one entry).
    static Readout makeReadout (const Published& values, const juce::String& linkName, bool french, int namesakes = 0);

    // ---- the component ------------------------------------------------------------------------
    KeyPanel (trobe::ProcessorBase& processor, int width, int height);
    ~KeyPanel() override;

    Published published() const;
    // The link name as shown and published: bounded, valid UTF-8.
    juce::String shownLinkName() const;
    Readout readout() const { return makeReadout (published(), shownLinkName(), french, namesakes); }
    // Other live Kavro Keys named as this one, as the last tick counted them.
    int sameNamed() const noexcept { return namesakes; }

    bool isFrench() const noexcept { return french; }
    float logo() const noexcept { return logoValue; }
    bool logoHovered() const noexcept { return logoHover; }
    int appliedThemeGeneration() const noexcept { return themeGeneration; }

    // The scaled editor binds its zoom action to this button and writes its text.
    juce::Button* zoomButton() noexcept { return &zoomBtn; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    // One 33 ms tick: the label follows the link name, colours follow the theme, the logo morphs.
    void tick();
    // Counts the other live Kavro Keys named as this one (the constructor and every 15th tick).
    void countNamesakes();
    // The label's text-change action: a blank name is ignored (the next tick puts the name back).
    void rename (const juce::String& typed);
    void toggleLanguage();
    void applyLanguage();
    void applyColours();
    juce::PopupMenu themeMenu() const;
    void showThemeMenu();
    // What the theme menu does with its result r (item id, 0 when dismissed).
    static void chooseThemeItem (int r);
    // True when the point (panel coordinates) lies in the logo's hover zone.
    bool inLogoZone (juce::Point<float> p) const noexcept;

    juce::Label linkNameLabel;
    juce::TextButton zoomBtn, languageButton, themeButton;

private:
    void timerCallback() override { tick(); }

    void paintWell (juce::Graphics& g, juce::Rectangle<float> r) const;
    void paintCaption (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text) const;
    void paintKeyCard (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const;
    void paintChordCard (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const;
    void paintTuningCard (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const;
    void paintConfidence (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const;
    void paintBeatModule (juce::Graphics& g, juce::Rectangle<float> r, const Readout& t) const;
    void paintLogo (juce::Graphics& g, float cx, float cy) const;

    bool logoHover = false;
    float logoValue = 0.0f; // 0 the voice bars, 1 the logo word
    trobe::ProcessorBase& proc;
    KeyProcessor* key = nullptr; // the same processor, when it is Kavro Key's
    bool french = false;
    int themeGeneration = -1;
    int namesakes = 0, ticks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyPanel)
};
