// The cleaning marks: their hit tests, the zone card's geometry and value, and the texts and colours
// the marks and the tooltips show.
#include "vocal/ui/take_view/take_view_model.h"

#include "foundation/texts.h"
#include "ui/host_word.h"
#include "ui/palette.h"
#include "vocal/processor/status_line.h"
#include "vocal/ui/take_view/take_view_texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::ui
{
namespace
{
// Halves away from zero.
double roundHalfAway (double v) noexcept
{
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}

bool isNaNOrInf (float v) noexcept
{
    return !std::isfinite (v);
}

juce::String minusSigns (juce::String s)
{
    return s.replace ("-", fromUtf8 ("\xe2\x88\x92"));
}

// A value rounded to 0.5 dB: one decimal only when it has a fraction.
juce::String halfDbText (float v, bool french)
{
    const double r = roundHalfAway ((double)v * 2.0) / 2.0;
    auto s = std::abs (r - std::round (r)) > 1e-9 ? juce::String (r, 1) : juce::String ((int)r);
    if (french) s = s.replace (".", ",");
    return s;
}
} // namespace

// ---- Marks ----------------------------------------------------------------------------------------

void TakeViewModel::copyMarks()
{
    marksSnapshot = snapshot;
    edits.clear();
    if (snapshot == nullptr) return;
    for (const auto& r : snapshot->regions)
        edits.push_back ({r.kind, r.start, r.end, r.count, r.kept, r.value, r.zoneKind});
}

void TakeViewModel::selectEdit (int index)
{
    if (edits.empty() && snapshot != nullptr) copyMarks();
    if (index < 0 || index >= (int)edits.size() || !bigEditor) return;
    const auto& m = edits[(size_t)index];
    zoneKind = m.kind;
    zoneStart = m.start;
    zoneEnd = m.end;
    zoneValue = m.value;
    zoneType = m.zoneType;
    zoneSnapshot = snapshot;
    zoneCardPending.reset();
    zoneSliderDragging = false;
    changed();
}

int TakeViewModel::selectedEditIndex() const
{
    if (zoneKind < 0 || edits.empty()) return -1;
    const auto mid = (zoneStart + zoneEnd) / 2;
    for (int i = 0; i < (int)edits.size(); ++i)
        if (edits[(size_t)i].kind == zoneKind && edits[(size_t)i].start <= mid && mid <= edits[(size_t)i].end) return i;
    for (int i = 0; i < (int)edits.size(); ++i)
        if (edits[(size_t)i].kind == zoneKind && edits[(size_t)i].start < zoneEnd && zoneStart < edits[(size_t)i].end)
            return i;
    return -1;
}

int TakeViewModel::editMarkAt (juce::Point<float> p, bool inLane) const
{
    const auto area = inLane ? laneBounds : plotBounds;
    if (!area.contains (p)) return -1;
    int best = -1, bestRank = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < (int)edits.size(); ++i)
    {
        const auto& m = edits[(size_t)i];
        const auto span = chipSpan (m);
        const float x0 = span.getStart(), x1 = span.getEnd();
        if (p.x < x0 - 2.0f || p.x > x1 + 2.0f) continue;
        const int rank = m.kind == 1 ? 2 : m.kind == 0 ? 1 : 0;
        const float d = std::abs (p.x - (x0 + x1) * 0.5f);
        if (rank > bestRank || (rank == bestRank && d < bestDistance))
        {
            best = i;
            bestRank = rank;
            bestDistance = d;
        }
    }
    return best;
}

juce::Range<float> TakeViewModel::chipSpan (const EditMark& m) const noexcept
{
    float x0 = xOfSample ((double)m.start), x1 = xOfSample ((double)m.end);
    if (x1 - x0 < 14.0f)
    {
        const float c = (x0 + x1) * 0.5f;
        x0 = c - 7.0f;
        x1 = c + 7.0f;
    }
    return {x0, x1};
}

int TakeViewModel::edgeAt (juce::Point<float> p, int& edge) const
{
    edge = 0;
    if (!bigEditor || module != 0 || !plotBounds.contains (p)) return -1;
    float best = laneBounds.contains (p) ? 5.0f : 6.0f;
    int found = -1;
    for (int i = 0; i < (int)edits.size(); ++i)
    {
        const auto& m = edits[(size_t)i];
        const float x0 = xOfSample ((double)m.start), x1 = xOfSample ((double)m.end);
        if (m.kept || x1 - x0 < 12.0f) continue;
        for (int e = 0; e < 2; ++e)
        {
            const float d = std::abs (p.x - (e == 0 ? x0 : x1));
            if (d < best)
            {
                best = d;
                found = i;
                edge = e;
            }
        }
    }
    return found;
}

juce::Rectangle<float> TakeViewModel::removeBoxBounds() const
{
    const int i = selectedEditIndex();
    if (!bigEditor || module != 0 || i < 0) return {};
    const auto span = chipSpan (edits[(size_t)i]);
    const float x0 = span.getStart(), x1 = span.getEnd();
    const float s = laneBounds.getHeight() - 4.0f, right = plotBounds.getRight();
    const bool wide = x1 - x0 >= 70.0f;
    float x = wide ? x1 - s - 2.0f : x1 + 3.0f;
    if (x + s > right - 2.0f) x = (wide ? std::min (right, x1) : x0) - s - 3.0f;
    if (x + s >= plotBounds.getX() && x <= right) return {x, laneBounds.getY() + 2.0f, s, s};
    return {};
}

juce::Rectangle<float> TakeViewModel::cardSliderBounds() const
{
    const auto& c = zoneCardBounds;
    const float a = std::max (c.getWidth() - 32.0f, 0.0f), col = std::min (a, 168.0f);
    return {c.getX() + 16.0f + col, c.getY() + 12.0f, std::max (a - col - 226.0f, 0.0f),
            std::max (c.getHeight() - 24.0f, 0.0f)};
}

juce::Rectangle<float> TakeViewModel::cardButtonBounds (int i) const
{
    const auto& c = zoneCardBounds;
    if (i == 3) return {c.getRight() - 30.0f, c.getY() + 4.0f, 24.0f, 24.0f};
    const float a = std::max (c.getWidth() - 32.0f, 0.0f);
    return {c.getX() + 16.0f + a - 24.0f - 182.0f, c.getY() + 16.0f + 31.0f * (float)i, 182.0f, 27.0f};
}

void TakeViewModel::setCardValueAt (float x)
{
    const auto slider = cardSliderBounds();
    const float t = std::clamp ((x - slider.getX()) / std::max (slider.getWidth(), 1.0f), 0.0f, 1.0f);
    const auto db = [t] { return (float)(roundHalfAway ((t * 54.0 - 48.0) * 2.0) / 2.0); };
    const auto amount = [t] { return (float)(roundHalfAway (t * 100.0) / 100.0); };
    if (zoneKind == 2)
        zoneValue = zoneType == 1 ? amount() : db();
    else
    {
        float g = generalCleanValue (zoneKind);
        if (zoneKind == 0) g = (g + 48.0f) / 54.0f;
        if (std::abs (t - std::clamp (g, 0.0f, 1.0f)) < 0.025f)
            zoneValue = std::numeric_limits<float>::quiet_NaN();
        else
            zoneValue = zoneKind == 0 ? db() : amount();
    }
    changed();
}

void TakeViewModel::applyCardValue()
{
    const int i = selectedEditIndex();
    if (i < 0) return;
    const auto& m = edits[(size_t)i];
    if (m.kind == 2)
        tuner.edits.setZoneMod ((m.start + m.end) / 2, zoneType, zoneValue);
    else
    {
        const auto d = (std::int64_t) (0.01 * std::max (sampleRate, 1.0));
        tuner.edits.setMod (m.kind, m.start - d, m.end + d, zoneValue);
    }
    zoneSnapshot = tuner.view();
    changed();
}

float TakeViewModel::plain (const char* id) const
{
    const auto* v = params.getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}

float TakeViewModel::generalCleanValue (int kind) const
{
    if (kind == 0) return plain ("br_mute") > 0.5f ? -48.0f : std::clamp (plain ("breaths"), -48.0f, 6.0f);
    if (plain ("ck_mute") > 0.5f) return 1.0f;
    const float a = plain ("clicks");
    if (a >= -0.5f) return 0.0f;
    if (a <= -47.5f) return 1.0f;
    return 1.0f - std::pow (10.0f, a * 0.05f);
}

float TakeViewModel::defaultZoneValue (int type) const
{
    if (type == 1) return 1.0f;
    const float g = generalCleanValue (0);
    return g <= -6.0f ? g : -24.0f;
}

// ---- Texts ----------------------------------------------------------------------------------------

juce::String TakeViewModel::kindLabel (int type) const
{
    return type == 1 ? Txt{"Clicks", "Clics"}.text (french) : Txt{"Breath", "Souffle"}.text (french);
}

juce::String TakeViewModel::valueText (bool amount, float v) const
{
    if (amount) return juce::String ((int)roundHalfAway (std::clamp (v, 0.0f, 1.0f) * 100.0)) + " %";
    if (v <= -47.9f) return Txt{"removed", "retiré"}.text (french);
    return minusSigns (halfDbText (v, french)) + " dB";
}

juce::String TakeViewModel::cardValueText (bool amount, float v) const
{
    if (amount)
    {
        if (v < 0.005f) return Txt{"0 % (untouched)", "0 % (intact)"}.text (french);
        return juce::String ((int)roundHalfAway (v * 100.0)) + " %";
    }
    if (v <= -47.9f) return Txt{"removed", "retiré"}.text (french);
    if (std::abs (v) < 0.05f) return Txt{"0 dB (untouched)", "0 dB (intact)"}.text (french);
    return halfDbText (v, french) + " dB";
}

juce::String TakeViewModel::timeText (double frame) const
{
    // In seconds, as the ruler above counts, whatever the host tempo. Tenths, truncated: 75.35 s
    // reads 1:15.3.
    const double t = std::max (0.0, (double)takeStart / std::max (sampleRate, 1.0) + frame * 0.01);
    const auto tenths = (std::int64_t)std::floor (t * 10.0 + 1e-6);
    return juce::String (tenths / 600) + ":" + juce::String ((tenths / 10) % 60).paddedLeft ('0', 2) + "." +
           juce::String (tenths % 10);
}

juce::String TakeViewModel::editText (const EditMark& m, bool shortLabel) const
{
    float value = m.value;
    if (isNaNOrInf (value)) value = m.zoneType == 1 ? 1.0f : -24.0f;
    if (shortLabel)
    {
        if (m.kept) return Txt{"original", "origine"}.text (french);
        if (m.kind == 0) return Txt{"breath", "souffle"}.text (french);
        if (m.kind == 1)
            return m.count > 1 ? juce::String (m.count) + Txt{" clicks", " clics"}.text (french)
                               : Txt{"click", "clic"}.text (french);
        return kindLabel (m.zoneType) + " " + valueText (m.zoneType == 1, value);
    }
    juce::String s;
    if (m.kind == 0)
        s = Txt{"Breath lowered", "Souffle baissé"}.text (french);
    else if (m.kind == 1)
        s = m.count < 2 ? Txt{"Click removed", "Clic retiré"}.text (french)
                        : juce::String (m.count) + Txt{" clicks removed", " clics retirés"}.text (french);
    else
        s = kindLabel (m.zoneType) + Txt{" by hand · ", " à la main · "}.text (french) +
            valueText (m.zoneType == 1, value);
    if (m.kept) s += Txt{" — kept original", " — gardé d'origine"}.text (french);
    s += fromUtf8 ("  \xc2\xb7  ") + timeText ((double)(m.start - takeStart) / (sampleRate * 0.01));
    if (m.kind != 1)
    {
        auto len = juce::String ((double)(m.end - m.start) / std::max (sampleRate, 1.0), 2);
        if (french) len = len.replace (".", ",");
        s += fromUtf8 ("  \xc2\xb7  ") + len + " s";
    }
    return s;
}

juce::String TakeViewModel::noteName (int pitchClass, bool french)
{
    return StatusLine::keyName (pitchClass, french); // the status line's own names, wrapped to 12
}

int TakeViewModel::recTipStateNow() const
{
    if (tuner.hasTake()) return 0;
    if (!tuner.autoListen.load (std::memory_order_acquire)) return 3;
    return tuner.autoCaptureArmed.load (std::memory_order_acquire) != 0 ? 2 : 1;
}

juce::String TakeViewModel::recTooltip (int state) const
{
    return withHost (takeview::recTips[(size_t)std::clamp (state, 0, 3)].text (french), french);
}

// ---- Colours ----------------------------------------------------------------------------------------

juce::Colour TakeViewModel::markColour (const EditMark& m) const
{
    if (m.kept) return captionColour();
    const bool clicks = m.kind == 1 || (m.kind == 2 && m.zoneType == 1);
    auto c = themed (clicks ? 0xffc4a4ff : 0xff7cc4ff);
    if (m.kind == 2)
    {
        c = c.withSaturation (std::min (1.0f, c.getSaturation() * 1.25f));
        c = juce::Colour::fromFloatRGBA (c.getFloatRed() * 0.8474576f, c.getFloatGreen() * 0.8474576f,
                                         c.getFloatBlue() * 0.8474576f, c.getFloatAlpha());
    }
    return c;
}

juce::Colour TakeViewModel::lilacColour()
{
    return themed (0xffc4a4ff);
}

juce::Colour TakeViewModel::moduleTint() const
{
    return module == 0 ? themed (0xff8fd3c8) : accentColour();
}
} // namespace trobe::ui
