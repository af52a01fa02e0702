/*
 * Translates between the six pins' host parameters, pixels in the view and the curve that is
 * drawn. Reads pass through paramValue and single edits through writePlain, so both deal in
 * snapped plain values, while the reset works on normalised ones directly. The geometry rests on
 * the size last given to setSize: plotArea derives the plot from it, and the axis mappings, pin
 * positions and bubble hit tests build on that. For the curve, response designs every pin's
 * sections once and PinResponse::db then evaluates them frequency by frequency.
 */
#include "vocal/ui/views/eq/param_eq_model.h"

#include "vocal/ui/views/eq/eq_texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::eqview
{
namespace
{
constexpr double kDecades = 6.907755278982137; // ln (1000): three decades over the plot's width
}

double PinResponse::db (double freqHz) const noexcept
{
    // At 48 kHz the limit is 23040 Hz, past the plot's 20 kHz end; at 32 kHz it is 15360 Hz and
    // the curve runs flat from there.
    const double f = std::min (freqHz, 0.48 * sampleRate);
    // Sections in series multiply, so their decibels add. The 1e-9 keeps the logarithm finite: a
    // magnitude of zero counts as -180 dB.
    double sum = 0.0;
    for (size_t i = 0; i < sections.size(); ++i)
        if (active[i])
            for (int k = 0; k < count[i]; ++k)
                sum += 20.0 * std::log10 (sections[i][(size_t) k].magnitude (f, sampleRate) + 1e-9);
    return sum;
}

juce::String ParamEqModel::paramId (int pin, int field)
{
    return "pq" + juce::String (pin + 1) + fieldSuffixes[std::clamp (field, 0, fieldCount - 1)];
}

juce::RangedAudioParameter* ParamEqModel::param (int pin, int field) const
{
    return tree.getParameter (paramId (pin, field));
}

float ParamEqModel::paramValue (int pin, int field) const
{
    const auto* p = param (pin, field);
    if (p == nullptr) return 0.0f;
    const auto& r = p->getNormalisableRange();
    return r.snapToLegalValue (r.convertFrom0to1 (std::clamp (p->getValue(), 0.0f, 1.0f)));
}

int ParamEqModel::pinShape (int pin) const
{
    return std::clamp ((int) std::lround (paramValue (pin, 3)), 0, 5);
}

int ParamEqModel::pinSlope (int pin) const
{
    return slopeTable[std::clamp ((int) std::lround (paramValue (pin, 5)), 0, 5)];
}

bool ParamEqModel::pinOn (int pin) const
{
    return paramValue (pin, 4) > 0.5f;
}

void ParamEqModel::writePlain (int pin, int field, float plain, bool gesture) const
{
    // A caller that has already opened a gesture, as mouseDown does for a drag, passes false so
    // that the host sees one gesture for the whole move.
    auto* p = param (pin, field);
    if (p == nullptr) return;
    const auto& r = p->getNormalisableRange();
    const float v = r.convertTo0to1 (r.snapToLegalValue (plain));
    if (gesture) p->beginChangeGesture();
    p->setValueNotifyingHost (v);
    if (gesture) p->endChangeGesture();
}

juce::Rectangle<float> ParamEqModel::plotArea() const noexcept
{
    // A 640 by 400 view gives a plot 584 wide (640 - 40 - 16) and 202 high (400 - 158 - 14 - 26).
    // Each subtraction stops at zero, so a tiny view yields an empty plot instead of a negative
    // size.
    const float pw = std::max (0.0f, std::max (0.0f, w - 40.0f) - 16.0f);
    const float ph = std::max (0.0f, std::max (0.0f, std::max (0.0f, h - (float) stripHeight) - 14.0f) - 26.0f);
    return {plotLeft, plotTop, pw, ph};
}

float ParamEqModel::freqToX (double hz) const noexcept
{
    return plotLeft + plotArea().getWidth() * (float) (std::log (hz / 20.0) / kDecades);
}

float ParamEqModel::gainToY (float db) const noexcept
{
    const float half = plotArea().getHeight() / 2.0f;
    // In a plot 202 px high, +6 dB lies at 14 + 101 - 101 * 6 / 18, about y 81.
    return plotTop + half - half * std::clamp (db, -18.0f, 18.0f) / 18.0f;
}

double ParamEqModel::xToFreq (float x) const noexcept
{
    const float pw = plotArea().getWidth();
    if (pw <= 0.0f) return 20.0;
    const double u = (std::clamp (x, plotLeft, plotLeft + pw) - plotLeft) / (double) pw;
    // Equal distances are equal ratios: the middle of the plot is 20 * sqrt (1000), about 632 Hz.
    return 20.0 * std::pow (1000.0, u);
}

float ParamEqModel::yToGain (float y) const noexcept
{
    const float half = plotArea().getHeight() / 2.0f;
    if (half <= 0.0f) return 0.0f;
    return std::clamp (18.0f * (plotTop + half - y) / half, -18.0f, 18.0f);
}

juce::Point<float> ParamEqModel::pinPosition (int pin) const
{
    const float x = freqToX (std::clamp (paramValue (pin, 0), 20.0f, 20000.0f));
    // Shapes 3 to 5 are placed on the 0 dB line whatever their gain field holds.
    const float g = pinShape (pin) <= 2 ? paramValue (pin, 1) : 0.0f;
    return {x, gainToY (g)};
}

int ParamEqModel::pinAt (juce::Point<float> p) const
{
    int best = -1;
    float bestD = 18.0f;
    for (int i = 0; i < pinCount; ++i)
    {
        const float d = p.getDistanceFrom (pinPosition (i));
        if (d < bestD)
        {
            bestD = d;
            best = i;
        }
    }
    return best;
}

juce::Rectangle<float> ParamEqModel::bubbleArea (int pin) const
{
    const auto c = pinPosition (pin);
    const float pw = plotArea().getWidth();
    float x = c.x - 88.0f;
    if (x < 42.0f)
        x = 42.0f;
    else
        x = std::min (x, 40.0f + pw - 178.0f);
    // The bubble is 64 px high. For a pin at y 130 it spans 40 to 104, above the pin; at y 120 it
    // would come too near the top, so it opens below, from 146.
    const float y = c.y - 88.0f < 36.0f ? c.y + 26.0f : c.y - 90.0f;
    return {x, y, 176.0f, 64.0f};
}

int ParamEqModel::bubblePartAt (juce::Point<float> p, int bubblePin) const
{
    if (bubblePin < 0) return -1;
    const auto b = bubbleArea (bubblePin);
    if (p.x >= b.getX() && p.x < b.getX() + 30.0f)
    {
        if (p.y >= b.getY() && p.y < b.getY() + 32.0f) return 0;
        if (p.y >= b.getY() + 32.0f && p.y < b.getY() + 64.0f) return 1;
    }
    if (juce::Rectangle<float> (b.getRight() - 34.0f, b.getY(), 34.0f, b.getHeight()).contains (p)) return 2;
    return -1;
}

juce::String ParamEqModel::frequencyText (double hz)
{
    if (hz >= 1000.0) return juce::String (hz / 1000.0, hz >= 10000.0 ? 1 : 2) + " kHz";
    return juce::String ((int) std::lround (hz)) + " Hz";
}

juce::String ParamEqModel::infoLine (int pin, bool french) const
{
    const int shape = pinShape (pin);
    const double f = paramValue (pin, 0);
    auto s = pinNames[std::clamp (pin, 0, 5)].text (french) + "   ";
    s << (f >= 1000.0 ? juce::String (f / 1000.0, 2) + " kHz" : juce::String ((int) std::lround (f)) + " Hz");
    if (shape <= 2)
    {
        const float g = paramValue (pin, 1);
        s << "   " << (g > 0.0f ? "+" : "") << juce::String (g, 1) << " dB";
    }
    s << "   Q " << juce::String (paramValue (pin, 2), 2) << "   " << shapeNames[shape].text (french);
    if (shape == 3 || shape == 4) s << " " << juce::String (pinSlope (pin)) << " dB/oct";
    if (! pinOn (pin)) s << paramEqTexts.off.text (french);
    return s;
}

PinResponse ParamEqModel::response (double processorRate, float gainScale) const
{
    PinResponse r;
    r.sampleRate = processorRate > 8000.0 ? processorRate : 48000.0;
    for (int i = 0; i < pinCount; ++i)
    {
        const int shape = pinShape (i);
        const float g = paramValue (i, 1) * gainScale; // as the chain scales it
        // The design takes the stored slope index, not the dB/oct figure that pinSlope looks up.
        const int slope = (int) std::lround (paramValue (i, 5));
        r.count[(size_t) i] = EqPointFilter::design (r.sections[(size_t) i].data(), shape, slope, r.sampleRate,
                                                     paramValue (i, 0), paramValue (i, 2), g);
        r.active[(size_t) i] = EqPointFilter::isActive (shape, pinOn (i), g);
    }
    return r;
}

bool ParamEqModel::isAtDefaults() const
{
    for (int n = 0; n < pinCount; ++n)
        for (int k = 0; k < fieldCount; ++k)
            if (const auto* p = param (n, k))
                if (std::abs (p->getValue() - p->getDefaultValue()) > 0.0001f) return false;
    return true;
}

void ParamEqModel::resetClicked()
{
    // Decided before the loop, because the first write already changes what isAtDefaults returns.
    const bool undo = resetUndoable && isAtDefaults();
    for (int n = 0; n < pinCount; ++n)
        for (int k = 0; k < fieldCount; ++k)
        {
            auto* p = param (n, k);
            if (p == nullptr) continue; // its saved slot keeps what it held
            auto& saved = resetSaved[(size_t) (n * fieldCount + k)];
            if (! undo) saved = p->getValue();
            p->beginChangeGesture();
            p->setValueNotifyingHost (undo ? saved : p->getDefaultValue());
            p->endChangeGesture();
        }
    // After an undo the next click is a reset again and saves the values afresh.
    resetUndoable = ! undo;
}

bool ParamEqModel::refreshUndo()
{
    // This goes one way: bringing the parameters back to their defaults by hand does not restore
    // the undo.
    if (resetUndoable && ! isAtDefaults()) resetUndoable = false;
    return resetUndoable;
}
} // namespace trobe::eqview
