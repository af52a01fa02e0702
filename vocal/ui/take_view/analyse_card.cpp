#include "vocal/ui/take_view/analyse_card.h"

#include "foundation/texts.h"
#include "platform/clock.h"
#include "ui/chooser_words.h"
#include "ui/fonts.h"
#include "ui/host_word.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/take_view/take_view_model.h"

#include <cmath>

namespace trobe::ui
{
std::unique_ptr<juce::FileChooser> makeVoiceFileChooser (const juce::String& title, const juce::File& start)
{
    return std::make_unique<juce::FileChooser> (title, start, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg", true);
}

AnalyseCard::AnalyseCard (VoixProcessor& p, bool f) : processor (p), french (f)
{
    setSize (420, 300);
    startTimer (50);
}

AnalyseCard::~AnalyseCard()
{
    stopTimer();
}

AnalyseCard::Status AnalyseCard::statusOf (const TakeTuner& tuner, bool french, double nowMs, int shownBefore)
{
    const int state = tuner.status.load (std::memory_order_acquire);
    const bool placing = !tuner.captureOwnsTimeline.load (std::memory_order_acquire);
    if (state == 2 || state == 3)
    {
        const double expected = std::max ((double)tuner.expectedSeconds.load(), 1.0);
        const auto elapsed = (nowMs - tuner.analysisStartMs.load()) / 1000.0 * 100.0 / expected;
        const int p = std::max (std::clamp (std::isfinite (elapsed) ? (int)elapsed : 0, 1, 99), std::min (shownBefore, 99));
        return {Txt{"ANALYSING  ", "ANALYSE  "}.text (french) + juce::String (p) + " %",
                Txt{"Tavine reads your pitch, cleans and tunes.", "Tavine lit ta hauteur, nettoie et accorde."}.text (
                    french),
                0, p};
    }
    if (tuner.renderReady.load (std::memory_order_acquire) && !placing)
        return {Txt{"READY  ✓", "PRÊT  ✓"}.text (french),
                Txt{"Your take is analysed. You can tuck this window away (−).",
                    "Ta prise est analysée. Tu peux ranger cette fenêtre (−)."}
                    .text (french),
                1};
    if (placing)
        return {Txt{"FILE READY", "FICHIER PRÊT"}.text (french),
                Txt{"Play 2 seconds: Tavine locks it onto your song.",
                    "Lance la lecture 2 secondes : Tavine le cale sur ton morceau."}
                    .text (french),
                0};
    if (const double heard = tuner.capturedSeconds(); heard > 0.05)
    {
        const int s = (int)heard;
        return {Txt{"LISTENING  ", "ÉCOUTE  "}.text (french) + juce::String (s / 60).paddedLeft ('0', 2) + ":" +
                    juce::String (s % 60).paddedLeft ('0', 2),
                Txt{"Play at least one verse, then stop: the analysis starts by itself.",
                    "Joue au moins un couplet, puis stop : l'analyse part toute seule."}
                    .text (french),
                0};
    }
    return {
        Txt{"WAITING", "EN ATTENTE"}.text (french),
        withHost (Txt{"Press play in {host}, or drop your vocal below.",
                      "Lance la lecture dans {host}, ou dépose ta voix ci-dessous."}
                      .text (french),
                  french),
        2};
}

float AnalyseCard::meterStep (float meter, float peak) noexcept
{
    const float level =
        std::clamp ((20.0f * std::log10 (std::max (peak, 0.0f) + 0.000001f) + 54.0f) / 48.0f, 0.0f, 1.0f);
    return level > meter ? level : meter + (level - meter) * 0.2f;
}

void AnalyseCard::timerCallback()
{
    meter = meterStep (meter, processor.dryMeter.load (std::memory_order_relaxed));
    repaint();
}

void AnalyseCard::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    g.fillAll (palette (Colour::windowBackground));
    // The tuner stamps its analysis on platform::hiResMs's clock: the same clock here.
    const auto status = statusOf (*processor.takeTuner(), french, platform::hiResMs(), shownPercent);
    shownPercent = status.percent;
    const auto titleColour = status.colour == 0   ? accentColour()
                             : status.colour == 1 ? juce::Colour (0xff7fd48a)
                                                  : softTextColour();
    const float L = std::max (w - 40.0f, 0.0f);
    float H = std::max (h - 32.0f, 0.0f), y = 16.0f;
    const auto step = [&] (float want)
    {
        const float t = std::min (H, want);
        const juce::Rectangle<float> r (20.0f, y, L, t);
        y += t;
        H -= t;
        return r;
    };
    g.setColour (titleColour);
    g.setFont (Fonts::make (Fonts::boldFace, 24.0f, "Segoe UI"));
    g.drawFittedText (status.title, step (34.0f).toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
    g.setColour (dimTextColour());
    g.setFont (Fonts::make (Fonts::regularFace, 16.1f, "Segoe UI"));
    g.drawFittedText (status.hint, step (38.0f).toNearestInt(), juce::Justification::topLeft, 2, 0.9f);

    const float f = std::min (H, 10.0f);
    g.setColour (screenColour());
    g.fillRoundedRectangle ({20.0f, y, L, f}, 4.0f);
    g.setColour (titleColour.withAlpha ((juce::uint8)0xd9));
    g.fillRoundedRectangle ({20.0f, y, std::max (L * meter, 2.0f), f}, 4.0f);

    const float gap = std::min (H - f, 16.0f);
    dropBounds = {20.0f, y + f + gap, L, std::max (H - f - gap, 0.0f)};
    g.setColour (dragHover ? palette (Colour::muted) : screenColour());
    g.fillRoundedRectangle (dropBounds, 10.0f);
    juce::Path outline, dashed;
    outline.addRoundedRectangle (dropBounds.reduced (1.0f), 10.0f);
    const float dashes[]{6.0f, 5.0f};
    juce::PathStrokeType (1.4f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (dragHover ? accentColour() : outlineColour());
    g.fillPath (dashed);
    g.setColour (dragHover ? accentColour() : softTextColour());
    g.setFont (Fonts::make (Fonts::boldFace, 17.26f, "Segoe UI"));
    g.drawFittedText (Txt{"Drop your vocal here", "Dépose ta voix ici"}.text (french),
                      dropBounds.withHeight (dropBounds.getHeight() * 0.65f).toNearestInt(),
                      juce::Justification::centredBottom, 1, 0.8f);
    g.setColour (dimTextColour());
    g.setFont (Fonts::make (Fonts::regularFace, 15.52f, "Segoe UI"));
    g.drawFittedText (
        Txt{"or click to pick the file  ·  wav, mp3, flac…", "ou clique pour choisir le fichier  ·  wav, mp3, flac…"}
            .text (french),
        dropBounds.withTrimmedTop (dropBounds.getHeight() * 0.62f).toNearestInt(), juce::Justification::centredTop, 2,
        0.8f);
}

void AnalyseCard::mouseUp (const juce::MouseEvent& e)
{
    if (!dropBounds.contains (e.position)) return;
    chooser = makeVoiceFileChooser (Txt{"Your vocal", "Ta voix"}.text (french), {});
    juce::Component::SafePointer<AnalyseCard> safe (this);
    const ChooserWords words (french);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe] (const juce::FileChooser& fc)
                          {
                              const auto result = fc.getResult();
                              if (safe == nullptr || result == juce::File() || result.isDirectory()) return;
                              safe->processor.takeTuner()->requestFileLoad (result.getFullPathName());
                          });
}

bool AnalyseCard::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (TakeViewModel::isVoiceFile (juce::File (f))) return true;
    return false;
}

void AnalyseCard::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void AnalyseCard::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void AnalyseCard::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    for (const auto& f : files)
        if (TakeViewModel::isVoiceFile (juce::File (f)))
        {
            processor.takeTuner()->requestFileLoad (f);
            break;
        }
    repaint();
}

AnalyseFloat::AnalyseFloat (VoixProcessor& processor, bool french, const juce::String& trackName)
    : juce::DocumentWindow ("Tavine" +
                                (trackName.isNotEmpty() ? fromUtf8 ("  \xc2\xb7  ") + trackName : juce::String()) +
                                fromUtf8 (french ? "  \xc2\xb7  analyse" : "  \xc2\xb7  analysis"),
                            palette (Colour::windowBackground),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new AnalyseCard (processor, french), true);
    setResizable (false, false);
    setAlwaysOnTop (true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}
} // namespace trobe::ui
