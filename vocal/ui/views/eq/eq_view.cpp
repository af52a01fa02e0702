#include "vocal/ui/views/eq/eq_view.h"

#include "foundation/texts.h"
#include "ui/fonts.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/eq/eq_texts.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
const double kLog2Lo = std::log2 (100.0), kLog2Hi = std::log2 (16000.0);
}

EqView::EqView (VoixProcessor& p) : processor (p)
{
    startTimer (125);
    setTooltip (trobe::eqview::voiceEqTexts.tip.text (trobe::isFrench()));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

double EqView::responseDb (double f, const float* d) const
{
    const auto& centres = processor.leadEqLearner().centreHz;
    double sum = 0.0;
    for (int k = 0; k < bands; ++k)
    {
        const double r = f / centres[(size_t) k];
        const std::complex<double> j (0.0, 1.0);
        const auto band = (j * 0.25 * r) / ((1.0 - r * r) + j * 0.25 * r);
        const double g = std::pow (10.0, d[k] / 20.0) - 1.0;
        sum += 20.0 * std::log10 (std::abs (1.0 + g * band) + 1e-9);
    }
    return sum;
}

float EqView::freqToX (double f) const
{
    return 48.0f + (float) ((std::log2 (f) - kLog2Lo) / (kLog2Hi - kLog2Lo)) * (float) (getWidth() - 62);
}

float EqView::dbToY (float db) const
{
    return 40.0f + (12.0f - std::clamp (db, -12.0f, 12.0f)) / 24.0f * (float) (getHeight() - 66);
}

juce::String EqView::listeningText() const
{
    if (progress >= 1.0f) return {};
    return trobe::eqview::voiceEqTexts.listening.text (french) + juce::String (juce::roundToInt (100.0f * progress))
           + " %";
}

bool EqView::tick (const float* staticGain, const float* tameGain, float learnProgress)
{
    bool changed = false;
    for (int k = 0; k < bands; ++k)
    {
        for (auto [value, target] : {std::pair {&staticDb[(size_t) k], staticGain[k]},
                                     std::pair {&tameDb[(size_t) k], tameGain[k]}})
        {
            if (! std::isfinite (target)) continue;
            const float step = (target - *value) * 0.35f;
            *value += step;
            changed = changed || std::abs (step) > 0.02f;
        }
    }
    if (! changed && learnProgress == progress) return false;
    progress = learnProgress;
    repaint();
    return true;
}

void EqView::timerCallback()
{
    const auto& learner = processor.leadEqLearner();
    std::array<float, bands> s {}, t {};
    for (int k = 0; k < bands; ++k)
    {
        s[(size_t) k] = learner.publishedCorrection (k);
        t[(size_t) k] = learner.publishedHeldCut (k);
    }
    tick (s.data(), t.data(), learner.progress());
}

void EqView::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown()) return;
    if (onParametric) onParametric();
}

void EqView::visibilityChanged()
{
    if (isVisible())
        startTimer (125);
    else
        stopTimer();
}

void EqView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const auto outline = trobe::ui::outlineColour(), dim = trobe::ui::dimTextColour();
    g.setColour (trobe::ui::screenColour());
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, 12.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) std::max (0, W - 2), (float) std::max (0, H - 2), 12.0f, 2.0f);

    g.setFont (trobe::ui::Fonts::regular (12.0f));
    for (int v : {-6, 0, 6})
    {
        const int y = (int) dbToY ((float) v);
        g.setColour (v == 0 ? outline : outline.withAlpha ((juce::uint8) 128));
        if (W - 14 > 48) g.fillRect (48, y, W - 62, 1);
        g.setColour (dim);
        g.drawText ((v > 0 ? "+" : "") + juce::String (v) + " dB", juce::Rectangle<int> (0, y - 8, 42, 16),
                    juce::Justification::centredRight, true);
    }
    static const std::pair<double, const char*> ticks[] = {{200, "200"}, {500, "500"}, {1000, "1k"},
                                                           {2000, "2k"},  {5000, "5k"}, {10000, "10k"}};
    for (const auto& [f, label] : ticks)
    {
        const int x = (int) freqToX (f);
        g.setColour (outline.withAlpha ((juce::uint8) 102));
        if (H - 26 > 40) g.fillRect (x, 40, 1, H - 66);
        g.setColour (dim);
        g.drawText (label, juce::Rectangle<int> (x - 20, H - 22, 40, 16), juce::Justification::centred, true);
    }

    // Curves: the corrected tone and the tone with the taming on top, every third column.
    std::array<float, bands> both {};
    for (int k = 0; k < bands; ++k)
        both[(size_t) k] = staticDb[(size_t) k] + tameDb[(size_t) k];
    juce::Path tone, area;
    std::vector<juce::Point<float>> tonePoints;
    const double span = std::max (1, W - 62);
    for (int x = 48; x <= W - 14; x += 3)
    {
        const double f = std::pow (2.0, kLog2Lo + (x - 48) / span * (kLog2Hi - kLog2Lo));
        const juce::Point<float> t ((float) x, dbToY ((float) responseDb (f, staticDb.data())));
        const juce::Point<float> c ((float) x, dbToY ((float) responseDb (f, both.data())));
        tonePoints.push_back (t);
        if (x == 48)
        {
            tone.startNewSubPath (t);
            area.startNewSubPath (c);
        }
        else
        {
            tone.lineTo (t);
            area.lineTo (c);
        }
    }
    for (auto it = tonePoints.rbegin(); it != tonePoints.rend(); ++it)
        area.lineTo (*it);
    area.closeSubPath();
    g.setColour (trobe::ui::hotColour().withAlpha ((juce::uint8) 102));
    g.fillPath (area);
    g.setColour (trobe::ui::accentColour());
    g.strokePath (tone, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setFont (trobe::ui::Fonts::regular (14.0f));
    g.setColour (trobe::ui::softTextColour());
    g.drawText (listeningText(), juce::Rectangle<int> (48, 10, std::max (0, W - 62), 20),
                juce::Justification::centredLeft, true);
}
