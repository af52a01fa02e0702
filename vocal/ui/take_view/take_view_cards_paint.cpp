// Painting of the take view's two cards over the plot. The layout and the values come from the
// model (take_view_cards.cpp); this file only draws them.
#include "vocal/ui/take_view/take_view.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "vocal/ui/take_view/take_view_texts.h"

#include <cmath>

namespace trobe::ui
{
namespace
{
// Draws both cards from the rectangles and values the model's last layout left behind, so layout
// has to run before painting. Each card looks up its note or mark again and draws nothing when
// that is gone. They share the body, slider and close box helpers, and the slider works on
// proportions from 0 to 1: the note card gets them from noteSliderProportion, the zone card
// converts its own value. Drawing goes from back to front, starting with the body, and hover looks
// come from the mouse position at paint time.
const juce::Justification left = juce::Justification::centredLeft;

// Keeps the text on one line and squeezes it down to minScale before JUCE shortens it with an
// ellipsis, so longer French labels still fit. The box is grown to whole pixels because
// drawFittedText takes integers.
void fitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification j,
             float minScale)
{
    g.drawFittedText (text, box.getSmallestIntegerContainer(), j, 1, minScale);
}

// The shadow goes first, 3 px lower, so the body covers all but its lower rim.
void cardBody (juce::Graphics& g, juce::Rectangle<float> c, juce::Colour edge)
{
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (c.translated (0.0f, 3.0f), 11.0f);
    g.setColour (themed (0xff17181b).withAlpha (0.97f));
    g.fillRoundedRectangle (c, 11.0f);
    // The outline is inset by half its 1.5 px width so it stays within the card. The same colour
    // fills the 4 px bar at the left, which ends 8 px before the titles start.
    g.setColour (edge);
    g.drawRoundedRectangle (c.reduced (0.75f), 11.0f, 1.5f);
    g.fillRoundedRectangle ({c.getX() + 16.0f, c.getY() + 16.0f, 4.0f, c.getHeight() - 32.0f}, 2.0f);
}

// Track, fill from the reference to the value, reference tick and thumb.
void cardSlider (juce::Graphics& g, float x, float w, float ty, float p, float ref, juce::Colour colour, float a)
{
    g.setColour (outlineColour().withMultipliedAlpha (0.6f * a));
    g.fillRoundedRectangle ({x, ty, w, 6.0f}, 3.0f);
    // Both proportions are expected within 0 to 1 and are not clamped here. With x = 100, w = 200,
    // p = 0.75 and ref = 0.5 the thumb is at 250, the tick at 200 and the fill lies between them.
    const float n = x + p * w, r = x + ref * w;
    g.setColour (colour.withMultipliedAlpha (a));
    // Works on either side of the reference; the 3 px minimum leaves a visible stub when value and
    // reference coincide.
    g.fillRoundedRectangle ({std::min (n, r), ty, std::max (std::abs (n - r), 3.0f), 6.0f}, 3.0f);
    g.setColour (dimTextColour().withMultipliedAlpha (a));
    g.fillRect (r - 0.5f, ty + 8.0f, 1.0f, 4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f * a));
    // The dark disc is 2 px larger than the thumb drawn over it, which leaves a thin rim at the
    // sides and below.
    g.fillEllipse (n - 8.0f, ty - 4.0f, 16.0f, 16.0f);
    g.setColour (textColour().withMultipliedAlpha (a));
    // 14 px high from ty - 4, so its centre falls on the middle of the 6 px track.
    g.fillEllipse (n - 7.0f, ty - 4.0f, 14.0f, 14.0f);
    g.setColour (colour.withMultipliedAlpha (a));
    g.fillEllipse (n - 3.0f, ty, 6.0f, 6.0f);
}

void closeBox (juce::Graphics& g, juce::Rectangle<float> box, juce::Point<float> mouse)
{
    drawModuleIcon (g, "x", {box.getX() + 5.0f, box.getY() + 5.0f, 14.0f, 14.0f},
                    box.contains (mouse) ? textColour() : softTextColour());
}

// Two decimals, with a decimal comma in French: 1.5 gives "1,50 s".
juce::String seconds (double s, bool french)
{
    auto t = juce::String (s, 2);
    return (french ? t.replace (".", ",") : t) + " s";
}
} // namespace

void TakeView::paintNoteCard (juce::Graphics& g)
{
    const auto l = noteCardLayout;
    if (l.card.isEmpty() || snapshot == nullptr) return;
    // Same inclusive test as noteHolding in the model, stopping at the first match. The index is
    // needed below for shownNotePitch.
    int note = -1;
    for (int i = 0; i < (int)snapshot->notes.size() && note < 0; ++i)
        if (snapshot->notes[(size_t)i].first <= noteCardNote && noteCardNote <= snapshot->notes[(size_t)i].last)
            note = i;
    if (note < 0) return;
    const auto& n = snapshot->notes[(size_t)note];
    const auto accent = accentColour();
    cardBody (g, l.card, accent);

    // Takes the scale's tuning offset off before rounding, so a voice tuned away from standard
    // pitch keeps its note names: 69.3 with 30 cents of offset gives 69.
    const int midi = (int)std::lround (shownNotePitch (note) - snapshot->scale.tuningCents / 100.0f);
    g.setColour (textColour());
    g.setFont (Fonts::bold (22.0f));
    // The double modulo and the floor keep negative numbers right: -1 gives pitch class 11 in
    // octave -2. For 60 the result is class 0, octave 4.
    g.drawText (noteName (((midi % 12) + 12) % 12, french) + juce::String ((int)std::floor (midi / 12.0) - 1), l.title,
                left, true);
    g.setColour (softTextColour());
    g.setFont (Fonts::regular (13.0f));
    fitted (g, timeText (n.first), l.position, left, 0.8f);
    // The last frame belongs to the note, hence the + 1, and a frame lasts 10 ms: 100 to 149 is 50
    // frames, or 0.50 s.
    fitted (g, seconds ((n.last - n.first + 1) * 0.01, french), l.length, left, 0.8f);

    for (int k = 0; k < 5; ++k)
    {
        const auto c = l.columns[(size_t)k];
        const float p = noteSliderProportion (k, noteCardValues[(size_t)k]);
        const float d = noteSliderDefaults[(size_t)k];
        // Compares proportions because the defaults are stored that way. The tolerance hides float
        // error yet is far below the finest slider step, 0.01 of the track, so any real change
        // lights up the label.
        g.setColour (std::abs (p - d) > 0.001f ? accent : softTextColour());
        g.setFont (Fonts::bold (12.5f));
        fitted (g, noteSliderLabel (k), {c.getX(), c.getY(), c.getWidth(), 20.0f}, left, 0.7f);
        g.setColour (textColour());
        g.setFont (Fonts::bold (16.0f));
        fitted (g, noteValueText (k), {c.getX(), c.getY() + 22.0f, c.getWidth(), 24.0f}, left, 0.7f);
        cardSlider (g, c.getX(), c.getWidth(), c.getY() + 90.0f, p, d, accent, 1.0f);
    }

    for (int j = 0; j < 2; ++j)
    {
        const auto b = l.buttons[(size_t)j];
        const bool over = b.contains (mousePos);
        // The first button is filled with the accent colour and needs the ink meant for it; the
        // second has a neutral fill and takes the normal text colour.
        const auto ink = j == 0 ? palette (Colour::inkOnAccent) : textColour();
        g.setColour (j == 0 ? accent.withAlpha (over ? 1.0f : 217.0f / 255.0f)
                            : outlineColour().withAlpha (over ? 0.9f : 0.6f));
        g.fillRoundedRectangle (b, 7.0f);
        drawModuleIcon (g, j == 0 ? "undo" : "sliders", {b.getX() + 8.0f, b.getY() + 7.0f, 18.0f, 18.0f}, ink);
        g.setColour (ink);
        g.setFont (Fonts::bold (13.0f));
        fitted (g, (j == 0 ? takeview::originButton : takeview::defaultButton).text (french),
                {b.getX() + 34.0f, b.getY(), 98.0f, 32.0f}, left, 0.7f);
    }
    closeBox (g, l.close, mousePos);
    g.setColour (dimTextColour());
    g.setFont (Fonts::regular (12.0f));
    fitted (g, takeview::startingValueHint.text (french), l.hint, juce::Justification::centred, 0.7f);
}

void TakeView::paintZoneCard (juce::Graphics& g)
{
    const int i = selectedEditIndex();
    const auto c = zoneCardBounds;
    // layoutZoneCard empties the bounds when the card is closed or its mark is not found, so
    // nothing stale is drawn.
    if (i < 0 || c.isEmpty()) return;
    const auto& m = edits[(size_t)i];
    const auto colour = markColour (m);
    cardBody (g, c, colour);
    // Fades the slider and the label of a kept mark, matching zoneCardPress, which ignores the
    // slider then.
    const float a = m.kept ? 0.35f : 1.0f;

    // A zone's title uses the card's zoneType, not the mark's, so it follows a chip press before
    // the new snapshot arrives.
    juce::String title;
    if (m.kind == 0)
        title = french ? "Souffle" : "Breath";
    else if (m.kind == 1)
        title = m.count <= 1 ? juce::String (french ? "Clic" : "Click")
                             : juce::String (m.count) + (french ? " clics" : " clicks");
    else
        title = kindLabel (zoneType) + fromUtf8 (french ? " \xc2\xb7 \xc3\xa0 la main" : " \xc2\xb7 by hand");
    g.setColour (textColour());
    g.setFont (Fonts::bold (20.0f));
    fitted (g, title, {c.getX() + 28.0f, c.getY() + 12.0f, 144.0f, 32.0f}, left, 0.7f);
    g.setColour (softTextColour());
    g.setFont (Fonts::regular (13.0f));
    // Turns samples since the start of the take into 10 ms frames, the unit timeText also gets on
    // the note card. At 48000 Hz a frame is 480 samples, so 96000 samples in is frame 200.
    fitted (g, timeText ((double)(m.start - takeStart) / (sampleRate * 0.01)),
            {c.getX() + 28.0f, c.getY() + 44.0f, 144.0f, 22.0f}, left, 0.8f);
    // Marks of kind 1 show their position but no length.
    if (m.kind != 1)
        fitted (g, seconds ((double)(m.end - m.start) / std::max (sampleRate, 1.0), french),
                {c.getX() + 28.0f, c.getY() + 66.0f, 144.0f, 22.0f}, left, 0.8f);

    const auto ctrl = cardSliderBounds();
    if (m.kind == 2)
        for (int t = 0; t < 2; ++t)
        {
            const auto chip = zoneChipBounds (t);
            // A copy with the type swapped lets markColour answer for type t, even while the mark
            // still holds the other one.
            EditMark probe = m;
            probe.zoneType = t;
            const bool on = t == zoneType;
            g.setColour (on ? markColour (probe)
                            : outlineColour().withAlpha (chip.contains (mousePos) ? 0.95f : 0.55f));
            g.fillRoundedRectangle (chip, 6.0f);
            g.setColour (on ? palette (Colour::inkOnAccent) : textColour());
            g.setFont (Fonts::bold (12.0f));
            fitted (g, kindLabel (t).toUpperCase(), chip, juce::Justification::centred, 0.7f);
        }
    else
    {
        // A mark without its own value gets a dim label, as it just follows the general setting.
        g.setColour ((std::isnan (m.value) ? softTextColour() : colour).withMultipliedAlpha (a));
        g.setFont (Fonts::bold (12.5f));
        fitted (g,
                m.kind == 0 ? (french ? "NIVEAU DU SOUFFLE" : "BREATH LEVEL")
                            : (french ? "FORCE DU RETRAIT" : "REMOVAL"),
                {ctrl.getX(), ctrl.getY(), ctrl.getWidth(), 18.0f}, left, 0.7f);
    }

    // Picks the scale for the text and the slider: true for an amount from 0 to 1, false for a
    // level.
    const bool amount = m.kind == 2 ? zoneType == 1 : m.kind == 1;
    const float reference = m.kind == 2 ? defaultZoneValue (zoneType) : generalCleanValue (m.kind);
    // NaN means the mark has no own value, so the thumb sits on the reference tick.
    const float v = std::isnan (zoneValue) ? reference : zoneValue;
    juce::String valueLine;
    if (m.kept)
        valueLine = fromUtf8 (french ? "original gard\xc3\xa9" : "original kept");
    else if (m.kind == 2)
        valueLine = (zoneType == 1 ? (french ? "retrait " : "removal ") : (french ? "niveau " : "level ")) +
                    valueText (amount, v);
    else
        valueLine = cardValueText (amount, v);
    g.setColour (textColour().withAlpha (m.kept ? 0.6f : 1.0f));
    g.setFont (Fonts::bold (16.0f));
    fitted (g, valueLine, {ctrl.getX(), ctrl.getY() + 19.0f, ctrl.getWidth(), 24.0f}, left, 0.7f);

    // Tells where the value comes from: untouched original, the zone itself, an own setting or the
    // general one. One French literal is split after its accented letter because a hex escape
    // would swallow the following "c" as another digit; keep the split.
    juce::String hint;
    if (m.kept)
        hint = fromUtf8 (french ? "rien n'est chang\xc3\xa9 ici" : "nothing is changed here");
    else if (m.kind == 2)
        hint = fromUtf8 (french ? "ta zone d\xc3\xa9"
                                  "cide ici \xc2\xb7 double-clic = valeur de d\xc3\xa9part"
                                : "your zone decides here \xc2\xb7 double-click = starting value");
    else if (!std::isnan (zoneValue))
        hint = fromUtf8 (french ? "r\xc3\xa9glage \xc3\xa0 part \xc2\xb7 double-clic = r\xc3\xa9glage CLEAN"
                                : "own setting \xc2\xb7 double-click = CLEAN setting");
    else
        hint = fromUtf8 (french ? "= le r\xc3\xa9glage g\xc3\xa9n\xc3\xa9ral de CLEAN" : "= the general CLEAN setting");
    g.setColour (dimTextColour());
    g.setFont (Fonts::regular (12.0f));
    fitted (g, hint, {ctrl.getX(), ctrl.getY() + 44.0f, ctrl.getWidth(), 16.0f}, left, 0.75f);

    // Levels run from -48 to 6 over the track, so 0 lands at 48 / 54, about 0.89. Value and
    // reference go through the same mapping, which keeps thumb and tick comparable.
    const auto proportion = [amount] (float x)
    { return amount ? std::clamp (x, 0.0f, 1.0f) : std::clamp ((x + 48.0f) / 54.0f, 0.0f, 1.0f); };
    cardSlider (g, ctrl.getX(), ctrl.getWidth(), ctrl.getY() + 78.0f, proportion (v), proportion (reference), colour,
                a);

    const bool previewing = previewPlaying();
    for (int k = 0; k < 3; ++k)
    {
        const auto b = cardButtonBounds (k);
        // Listening is blocked while the tuner plays something else, but a running preview keeps
        // the button active because it is then the stop button.
        const bool disabled = k == 0 && tuner.playing.load (std::memory_order_acquire) && !previewing;
        // The third button stands out in the mark's colour when it would bring the cleaning back
        // to a kept mark.
        const bool restore = k == 2 && m.kept;
        const auto fill = restore ? colour : outlineColour();
        g.setColour (fill.withAlpha (disabled ? 0.25f : b.contains (mousePos) ? 0.95f : 0.6f));
        g.fillRoundedRectangle (b, 7.0f);
        const auto ink = restore ? palette (Colour::inkOnAccent) : disabled ? dimTextColour() : textColour();
        const char* icon = k == 0        ? (previewing ? "stop" : "play")
                           : k == 1      ? "fit"
                           : m.kind == 2 ? "trash"
                           : m.kept      ? "undo"
                                         : "lock";
        drawModuleIcon (g, icon, {b.getX() + 8.0f, b.getY() + 5.5f, 16.0f, 16.0f}, ink);
        // The split in the French listen label has the same cause as in the hint: "C" is a hex
        // digit too.
        juce::String label;
        if (k == 0)
            label = previewing ? fromUtf8 (french ? "ARR\xc3\x8aTER" : "STOP")
                               : fromUtf8 (french ? "\xc3\x89"
                                                    "COUTER"
                                                  : "LISTEN");
        else if (k == 1)
            label = french ? "ZOOMER" : "ZOOM";
        else
            label = m.kind == 2 ? juce::String (french ? "SUPPRIMER" : "REMOVE")
                    : m.kept    ? fromUtf8 (french ? "R\xc3\x89TABLIR" : "RESTORE")
                                : fromUtf8 (french ? "GARDER L'ORIGINAL" : "KEEP ORIGINAL");
        g.setColour (ink);
        g.setFont (Fonts::bold (12.5f));
        fitted (g, label, {b.getX() + 34.0f, b.getY(), 144.0f, 27.0f}, left, 0.7f);
    }
    closeBox (g, cardButtonBounds (3), mousePos);
}
} // namespace trobe::ui
