#pragma once

#include "vocal/ui/welcome/card_button.h"
#include "vocal/ui/welcome/welcome_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class VoixProcessor;

// The first-run wizard over the main panel: the voice's role (phase 0), the song's key (phase 1),
// then listening to the voice (phase 2, steps 1 waiting, 2 voice heard, 3 analysing, 4 summary,
// 5 all set, 6 the beat's key source). The panel decides when it shows and at which phase; its
// 33 ms timer follows the take tuner while visible. Message thread.
class WelcomeView : public juce::Component, public juce::Timer
{
public:
    using SummaryCard = trobe::welcome::SummaryCard;

    explicit WelcomeView (VoixProcessor& processor);
    ~WelcomeView() override;

    std::function<void (bool)> onDone; // false: skipped; true: finished
    std::function<void (int)> onRole;  // role card clicked, 0..4

    void setPhase (int p);
    void setLanguage (bool f);
    void refreshSelection();
    void applyKey();
    void scanKeySources();
    void finishListening();
    // Open on the summary: the all-set page, whose fade hands over to the panel.
    void showAllSet();
    // Leaving the wizard without a take: the REC the listening step armed is disarmed.
    void disarmUnusedRec();
    void buildSummary();
    void layout();
    juce::Rectangle<int> contentBox() const { return trobe::welcome::contentBox (getWidth(), getHeight()); }

    juce::String keyLabel() const;
    juce::String scaleName (int index, bool shortForm) const;
    juce::String noteName (int index) const;
    int scaleMask() const;

    void timerCallback() override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override { layout(); }
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    VoixProcessor& processor;
    std::array<CardButton, 5> roleCards;
    std::array<juce::TextButton, 12> noteButtons;
    std::array<juce::TextButton, 3> scaleButtons;
    std::array<juce::TextButton, 5> moreScaleButtons;
    juce::TextButton sharpButton, flatButton, findKeyButton, nextButton, backButton, skipButton, fileButton,
        openButton, windowButton;
    std::array<juce::TextButton, 4> sourceButtons;
    juce::StringArray keySources;
    double lastScanTime = 0.0;
    bool takePending = false;
    bool recArmedHere = false; // the listening step armed REC
    std::unique_ptr<juce::FileChooser> chooser;
    int phase = 0;
    int note = -1;
    int scale = 1;
    bool autoKey = true;
    bool flatNames = false;
    bool moreScales = false;
    int step = 0;
    int previewStep = -1;
    double phaseStart = 0.0, stepStart = 0.0, summaryStart = -1.0;
    float meter = 0.0f;
    // The analysing page's progress as last painted, -1 each time the page opens: each opening
    // stands for the analysis of what was just heard, whose bar never goes back while it stays.
    float analysisShown = -1.0f;
    // When the analysing page last opened (hi-res ms, the tuner's stamps' clock).
    double analysisOpenedMs = 0.0;
    // The worker's share of the work as the page last read it, and when it last moved (hi-res ms).
    float analysisShareSeen = -1.0f;
    double analysisShareMovedMs = 0.0;
    // The take snapshot the summary was built from.
    std::weak_ptr<const void> summaryView;
    std::array<float, 96> history{};
    int historyPos = 0;
    bool voiceHeard = false;
    bool french = false;
    bool fading = false;
    bool closed = false;
    std::vector<SummaryCard> summaryCards;
    juce::StringArray summaryLines;
    std::vector<float> waveform;

    // Seconds of the high-resolution counter: the wizard's clock. Tests may replace it.
    std::function<double()> clock;
    double now() const;

private:
    void nextClicked();
    void armRec();
    void chooseVoiceFile();
    void openAnalysisWindow();
    void drawListeningDisc (juce::Graphics& g, juce::Point<float> centre, float radius, float t);
    void paintFrame (juce::Graphics& g, juce::Rectangle<int> box);
    void paintRolePage (juce::Graphics& g, float x0, float w);
    void paintKeyPage (juce::Graphics& g, float x0, float w);
    void paintListening (juce::Graphics& g, float x0, float w, float t);
    void paintAnalysing (juce::Graphics& g, float x0, float w, float t);
    void paintSummary (juce::Graphics& g, float x0, float w, float t);
    void paintAllSet (juce::Graphics& g, float x0, float w, float t);
    void paintBeat (juce::Graphics& g, float x0, float w, float t);
    bool fileTakeWaiting() const;
};
