// The wizard's listening pages: waiting and voice heard with the listening disc, analysing,
// summary, all set and the beat page.

#include "vocal/ui/welcome/welcome_paint_kit.h"
#include "vocal/ui/welcome/welcome_texts.h"
#include "vocal/ui/welcome/welcome_view.h"

#include "platform/clock.h"
#include "ui/host_word.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <cmath>

namespace tw = trobe::welcome;
using namespace trobe::welcome::paintkit;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Angles are in radians, with 0 pointing up and growing clockwise, since y grows downwards on
// screen.
juce::Point<float> polar (juce::Point<float> c, float angle, float d)
{
    return {c.x + d * std::sin (angle), c.y - d * std::cos (angle)};
}

// Fifteen bar gains from the take's outline (0.6 each without one).
std::array<float, 15> outlineLevels (const std::vector<float>& waveform)
{
    std::array<float, 15> l{};
    const auto n = (int)waveform.size();
    // Integer steps spread the fifteen picks from the first point to the last: with 100 points, k
    // = 7 reads index 49 and k = 14 reads 99. A single point serves all the bars.
    for (int k = 0; k < 15; ++k)
        l[(size_t)k] = n == 0 ? 0.6f : std::clamp (waveform[(size_t)(k * (n - 1) / 14)], 0.0f, 1.0f);
    return l;
}

// Draws an arc clockwise from the top; a fraction of 1 closes the circle.
void ring (juce::Graphics& g, juce::Point<float> c, float r, float fraction, juce::Colour colour, float thickness)
{
    juce::Path p;
    p.addCentredArc (c.x, c.y, r, r, 0.0f, 0.0f, 2.0f * pi * fraction, true);
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

void WelcomeView::paintListening (juce::Graphics& g, float x0, float w, float t)
{
    const auto* tuner = processor.takeTuner();
    // With a previewStep of 0 or more the page shows fixed figures instead of the tuner's: 24
    // seconds heard and a strip from 8 % to 62 %.
    const auto live = previewStep < 0;
    const auto fileTake = fileTakeWaiting();
    titleBlock (g, x0, w, tw::listenTitle.text (french), {});
    g.setColour (pal (3));
    g.setFont (trobe::ui::Fonts::regular (16.0f));
    fitted (g, trobe::ui::withHost ((fileTake ? tw::listenBodyFile : tw::listenBody).text (french), french),
            {x0, 66.0f, w, 44.0f}, juce::Justification::topLeft, 2);
    drawListeningDisc (g, {x0 + 145.0f, 262.0f}, 130.0f, t);

    well (g, {x0 + 330.0f, 140.0f, w - 330.0f, 62.0f}, 8.0f);
    // Step 2 is the listening state. Its halo breathes between alpha 0.1 and 0.5, about once a
    // second, beneath the lamp drawn next.
    if (step == 2)
    {
        g.setColour (pal (18).withAlpha (0.3f + 0.2f * std::sin (6.0f * t)));
        g.fillEllipse (x0 + 343.0f, 160.0f, 22.0f, 22.0f);
    }
    // Listening takes precedence over a waiting file, and the dark lamp is what remains when
    // neither holds. The status text below follows the same order.
    g.setColour (step == 2 ? pal (18) : fileTake ? pal (14) : themed (0xff2a2b2f));
    g.fillEllipse (x0 + 348.0f - 6.0f, 165.0f - 6.0f, 12.0f, 12.0f);
    g.setColour (pal (2));
    g.setFont (trobe::ui::Fonts::bold (15.0f));
    spaced (g, (step == 2 ? tw::statusListening : fileTake ? tw::statusFileReady : tw::statusWaiting).text (french),
            {x0 + 374.0f, 140.0f, std::max (0.55f * (w - 330.0f), 0.0f), 62.0f}, 1.8f);
    const auto heard = live ? (tuner != nullptr ? tw::heardVoiceSeconds (*tuner) : 0.0f) : 24.0f;
    // The rounded seconds also choose the hint further down, which therefore changes from 20.5
    // seconds on.
    const auto n = (int)std::lround (heard);
    g.setColour (pal (14));
    g.setFont (trobe::ui::Fonts::bold (28.0f));
    g.drawText (tw::heardTime (heard), juce::Rectangle<float> (x0 + 330.0f, 140.0f, std::max (w - 348.0f, 0.0f), 62.0f),
                juce::Justification::centredRight, true);

    caption (g, tw::heardCaption.text (french), {x0 + 330.0f, 222.0f, w - 330.0f, 20.0f});
    well (g, {x0 + 330.0f, 248.0f, w - 330.0f, 40.0f}, 6.0f);
    const auto xi = x0 + 334.0f, wi = std::max (w - 338.0f, 0.0f);
    // Negative positions mean "none yet", so without a tuner neither the strip nor the playhead is
    // drawn in live use.
    double P = -1.0, L = -1.0, F = -1.0, R = 44100.0;
    if (tuner != nullptr)
    {
        // These are separate relaxed loads and may come from slightly different moments, which is
        // why the strip is drawn only if the end lies past the start.
        P = (double)tuner->playPosition.load (std::memory_order_relaxed);
        F = (double)tuner->capturedFirst.load (std::memory_order_relaxed);
        L = (double)tuner->capturedEnd.load (std::memory_order_relaxed);
        R = tuner->sampleRate();
    }
    // Length of the strip's time axis in samples: at least 90 seconds, and 15 % beyond the
    // furthest position. At 100 seconds it spans 115, so the playhead does not reach the right
    // edge. The floor of 1 on the rate keeps M above zero for the divisions below.
    const auto M = std::max (1.15 * std::max (P, L), 90.0 * std::max (R, 1.0));
    float a = -1.0f, b = -1.0f;
    if (!live)
        a = 0.08f, b = 0.62f;
    else if (F >= 0.0 && L > F)
        a = (float)(F / M), b = (float)(L / M);
    if (a >= 0.0f)
    {
        g.setColour (pal (1));
        g.fillRoundedRectangle ({xi + a * wi, 254.0f, (b - a) * wi, 28.0f}, 3.0f);
        g.setColour (pal (14));
        // Bars 2 wide every 4 pixels give the captured stretch its texture; they do not follow the
        // sound's level.
        for (auto x = xi + a * wi + 1.0f; x < xi + b * wi; x += 4.0f)
            g.fillRect (x, 255.0f, 2.0f, 26.0f);
    }
    if (step == 2 && P >= 0.0)
    {
        g.setColour (juce::Colours::white);
        g.fillRect (xi + (float)std::clamp (P / M, 0.0, 1.0) * wi - 1.0f, 251.0f, 2.0f, 34.0f);
    }

    // Outside the listening state the hint depends on whether a voice has already been heard: not
    // enough of it, or press play.
    const auto& hint = step == 2 ? (n < 21 ? tw::hintKeepGoing : tw::hintEnough) : voiceHeard ? tw::hintNotEnough : tw::hintPlay;
    g.setColour (pal (3));
    g.setFont (trobe::ui::Fonts::regular (15.0f));
    fitted (g, hint.text (french), {x0 + 330.0f, 300.0f, w - 330.0f, 44.0f}, juce::Justification::topLeft, 2);
}

// Paints a sweep while listening and slow ripples otherwise, then a wheel of 96 spokes and a
// centre dot. The motion is computed from t, while the levels come from history and meter, which
// are only read here.
void WelcomeView::drawListeningDisc (juce::Graphics& g, juce::Point<float> c, float r, float t)
{
    g.setColour (pal (12));
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    trobe::ui::drawPlateBevel (g, {c.x - r, c.y - r, 2.0f * r, 2.0f * r}, r, true);
    g.setColour (themed (0xff23242a));
    for (auto k : {0.3f, 0.55f, 0.8f, 0.97f})
        g.drawEllipse (c.x - k * r, c.y - k * r, 2.0f * k * r, 2.0f * k * r, 1.0f);
    if (step == 2)
    {
        // The leading line is followed by 17 fainter ones 0.035 radians apart, a tail of about 34
        // degrees. At 1.3 radians a second a turn takes nearly 5 seconds.
        for (int i = 0; i < 18; ++i)
        {
            const auto angle = 1.3f * t - 0.035f * (float)i;
            g.setColour (pal (14).withAlpha (0.42f * (1.0f - (float)i / 18.0f)));
            g.drawLine ({c, polar (c, angle, 0.95f * r)}, i == 0 ? 2.0f : 3.0f);
        }
    }
    else
    {
        // Two ripples half a cycle apart. Keeping only the fraction of p restarts each one from
        // 0.2 r, at the moment it has faded to nothing at 0.95 r, so the jump does not show.
        for (int k = 0; k < 2; ++k)
        {
            auto p = 0.3f * t + 0.5f * (float)k;
            p -= std::floor (p);
            const auto rr = (0.2f + 0.75f * p) * r;
            g.setColour (pal (14).withAlpha (0.35f * (1.0f - p)));
            g.drawEllipse (c.x - rr, c.y - rr, 2.0f * rr, 2.0f * rr, 1.6f);
        }
    }
    const auto live = previewStep < 0;
    const auto ri = 0.3f * r + 4.0f;
    // The first spoke points left and the rest follow clockwise, their opacity climbing from 0.35
    // to almost 1.
    for (int i = 0; i < 96; ++i)
    {
        const auto angle = 2.0f * pi * (float)i / 96.0f - pi / 2.0f;
        float len = 0.02f * r + 3.0f;
        auto colour = pal (14);
        // Live but not listening, the spokes keep one short length: 5.6 for a radius of 130.
        // Otherwise lengths come from history, read as a ring from historyPos and wrapped at 96.
        if (!(live && step != 2))
        {
            const auto v = history[(size_t)((i + historyPos) % 96)];
            len = 0.5f * r * v + 3.0f;
            if (step == 2) colour = pal (18).interpolatedWith (pal (14), std::clamp (1.4f * v, 0.0f, 1.0f));
        }
        g.setColour (colour.withMultipliedAlpha (0.35f + 0.65f * (float)i / 96.0f));
        g.drawLine ({polar (c, angle, ri), polar (c, angle, ri + len)}, 3.0f);
    }
    // The dot grows by 7 pixels per unit of meter while listening; at other times it breathes
    // gently around 9.
    const auto dot = step == 2 ? 9.0f + 7.0f * meter : 9.0f + 1.5f * std::sin (1.6f * t);
    g.setColour (fileTakeWaiting() ? pal (14) : pal (2));
    g.fillEllipse (c.x - dot, c.y - dot, 2.0f * dot, 2.0f * dot);
}

void WelcomeView::paintAnalysing (juce::Graphics& g, float x0, float w, float t)
{
    const auto* tuner = processor.takeTuner();
    const auto live = previewStep < 0;
    titleBlock (g, x0, w, tw::analysingTitle.text (french),
                trobe::ui::withHost (tw::analysingSubtitle.text (french), french));
    // Starting values double as the preview's figures: 4.6 seconds into an expected 12. The live
    // branch replaces them, and share stays at -1 when there is no tuner to ask.
    float E = 12.0f, A = 4.6f, share = -1.0f, still = 0.0f;
    auto rendering = false, started = true;
    if (live && tuner != nullptr)
    {
        const auto now = trobe::platform::hiResMs();
        // The acquire load comes first, so the relaxed loads after it cannot be moved ahead of it.
        const auto stamp = tuner->analysisStartMs.load (std::memory_order_acquire);
        E = tuner->expectedSeconds.load (std::memory_order_relaxed);
        share = tuner->analysisShare.load (std::memory_order_relaxed);
        A = (float)((now - stamp) * 0.001);
        rendering = tuner->status.load (std::memory_order_relaxed) == 3;
        started = tw::analysisStarted (stamp, analysisOpenedMs);
        // Notes when the share last changed, to tell a moving analysis from one that stands still:
        // a share that last moved at 1000 ms and is unchanged at 3500 gives still = 2.5.
        if (share != analysisShareSeen)
        {
            analysisShareSeen = share;
            analysisShareMovedMs = now;
        }
        still = (float)((now - analysisShareMovedMs) * 0.001);
    }
    // The last figure shown goes back in with the new readings. A preview passes -1 and stores
    // nothing, so it leaves the live progress untouched.
    const auto pr = tw::analysisProgress (E, A, rendering, live ? analysisShown : -1.0f, started, share, still);
    if (live && pr.known) analysisShown = pr.p;
    const juce::Rectangle<float> panel (x0, 104.0f, w, 318.0f);
    g.setColour (juce::Colour (0xff0b0c0e));
    g.fillRoundedRectangle (panel, 12.0f);
    trobe::ui::drawPlateBevel (g, panel, 12.0f, true);

    // Seconds since this step began. The fixed 3.0 puts a preview past the timed entrances below.
    const auto e = live ? t - (float)stepStart : 3.0f;
    const auto levels = outlineLevels (waveform);
    std::array<float, 15> gains{};
    // A level of 0 to 1 becomes a gain of 0.62 to 1, so quiet bars stay visible: 0.6 gives 0.848.
    // An 8 % ripple, shifted from bar to bar, then keeps them moving.
    for (int k = 0; k < 15; ++k)
        gains[(size_t)k] = (1.0f + 0.08f * std::sin (1.7f * (float)k + 5.0f * t)) * (0.38f * levels[(size_t)k] + 0.62f);
    const juce::Point<float> centre (x0 + w / 2.0f, 244.0f);
    // The time given to the bars stops at 2.2, and the take's gains apply only after 1.2 seconds;
    // until then a null pointer is passed.
    trobe::ui::drawVoiceBars (g, centre.x, centre.y, 190.0f, std::min (2.2f, e), std::nullopt, {},
                              e > 1.2f ? &gains : nullptr);
    // The ring fades in between 1 and 1.5 seconds.
    ring (g, centre, 49.02f, pr.p, pal (14).withAlpha (std::clamp (2.0f * (e - 1.0f), 0.0f, 1.0f)), 3.0f);

    // The bar, its figure and the time left stand for this analysis only: none before it starts.
    g.setColour (themed (0xff2a2b2f));
    g.fillRoundedRectangle ({x0 + 60.0f, 392.0f, w - 160.0f, 5.0f}, 2.5f);
    if (pr.known)
    {
        g.setColour (pal (14));
        g.fillRoundedRectangle ({x0 + 60.0f, 392.0f, std::max (pr.p * (w - 160.0f), 0.0f), 5.0f}, 2.5f);
        g.setColour (pal (3));
        g.setFont (trobe::ui::Fonts::bold (14.0f));
        g.drawText (juce::String ((int)std::lround (100.0f * pr.p)) + " %",
                    juce::Rectangle<float> (x0 + w - 86.0f, 384.5f, 70.0f, 20.0f), juce::Justification::centredLeft,
                    true);
    }

    // Four equal columns, one for each stage: those already passed get a muted lamp, the current
    // one a bright lamp with a halo, and later ones stay dark with dimmer text.
    for (int l = 0; l < 4; ++l)
    {
        const auto xl = x0 + (float)l * w / 4.0f;
        if (l == pr.stage)
        {
            g.setColour (pal (14).withAlpha (0.25f + 0.15f * std::sin (6.0f * t)));
            g.fillEllipse (xl + 3.5f, 442.5f, 21.0f, 21.0f);
        }
        g.setColour (l == pr.stage ? pal (14) : l < pr.stage ? themed (0xff8a7a50) : themed (0xff2a2b2f));
        g.fillEllipse (xl + 8.5f, 447.5f, 11.0f, 11.0f);
        g.setColour (l <= pr.stage ? pal (2) : pal (9));
        g.setFont (trobe::ui::Fonts::bold (13.5f));
        spaced (g, tw::stages[(size_t)l].text (french), {xl + 28.0f, 440.0f, w / 4.0f - 28.0f, 26.0f}, 1.4f);
    }
    if (pr.known)
    {
        g.setColour (pal (14));
        g.setFont (trobe::ui::Fonts::bold (24.0f));
        g.drawText (tw::remainingText (pr.remaining, pr.finishing, french),
                    juce::Rectangle<float> (x0, 482.0f, w, 32.0f), juce::Justification::centred, true);
    }
    // Stays 0 in a preview or without a tuner, which hides the line. The threshold also means that
    // the rounded count is never 0.
    const auto v = live && tuner != nullptr ? tuner->takeSeconds.load (std::memory_order_relaxed) : 0.0f;
    if (v > 0.5f)
    {
        g.setColour (pal (9));
        g.setFont (trobe::ui::Fonts::regular (14.0f));
        g.drawText (juce::String ((int)std::lround (v)) + tw::voiceToAnalyse.text (french),
                    juce::Rectangle<float> (x0, 516.0f, w, 20.0f), juce::Justification::centred, true);
    }
}

void WelcomeView::paintSummary (juce::Graphics& g, float x0, float w, float t)
{
    // Counted from summaryStart, not from the step's start like the other animated pages. A
    // preview's 3.0 shows four cards or fewer fully in place.
    const auto e = previewStep < 0 ? t - (float)summaryStart : 3.0f;
    const juce::Rectangle<float> badge (228.0f, 26.0f, 104.0f, 70.0f);
    g.setColour (juce::Colour (0xff0b0c0e));
    g.fillRoundedRectangle (badge, 8.0f);
    trobe::ui::drawPlateBevel (g, badge, 8.0f, true);
    trobe::ui::drawVoiceBars (g, 280.0f, 61.0f, 44.0f, std::min (2.2f, e + 0.6f));

    g.setColour (pal (14));
    g.setFont (trobe::ui::Fonts::bold (28.0f));
    g.drawText (tw::summaryTitle.text (french), juce::Rectangle<float> (x0 + 124.0f, 30.0f, w - 124.0f, 36.0f),
                juce::Justification::centredLeft, true);
    g.setColour (pal (3));
    g.setFont (trobe::ui::Fonts::regular (16.0f));
    fitted (g, tw::summarySubtitle.text (french), {x0 + 124.0f, 66.0f, w - 124.0f, 22.0f}, juce::Justification::centredLeft,
            1, 0.8f);

    const auto n = (int)summaryCards.size();
    if (n > 0)
    {
        // Cards share the width left after gaps of 12: three cards in 600 get 192 each.
        const auto cw4 = (w - 12.0f * (float)(n - 1)) / (float)n;
        for (int i = 0; i < n; ++i)
        {
            // Each card starts 0.15 seconds after the one before and takes 0.4 seconds, rising 10
            // pixels as its text fades in. The third runs from 0.5 to 0.9 seconds.
            const auto ai = tw::easeOutCubic ((e - 0.2f - 0.15f * (float)i) / 0.4f);
            // Cards start in order, so when one has not begun the later ones have not either.
            if (ai <= 0.0f) break;
            const auto& card = summaryCards[(size_t)i];
            const juce::Rectangle<float> r (x0 + (float)i * (cw4 + 12.0f), 128.0f + 10.0f * (1.0f - ai), cw4, 120.0f);
            well (g, r, 9.0f);
            const auto xc = r.getX() + 16.0f, wc = cw4 - 32.0f, yc = r.getY();
            g.setColour (pal (9).withMultipliedAlpha (ai));
            g.setFont (trobe::ui::Fonts::bold (12.5f));
            spaced (g, card.label, {xc, yc + 16.0f, wc, 18.0f}, 2.0f);
            g.setColour (pal (14).withMultipliedAlpha (ai));
            g.setFont (trobe::ui::Fonts::bold (21.0f));
            fitted (g, card.value, {xc, yc + 42.0f, wc, 30.0f}, juce::Justification::centredLeft, 1, 0.75f);
            g.setColour (pal (3).withMultipliedAlpha (ai));
            g.setFont (trobe::ui::Fonts::regular (14.5f));
            fitted (g, card.detail, {xc, yc + 78.0f, wc, 22.0f}, juce::Justification::centredLeft, 1, 0.8f);
        }
    }
    // The lines below fade in together from 0.7 to 1.1 seconds, with no stagger.
    const auto a = tw::easeOutCubic ((e - 0.7f) / 0.4f);
    g.setColour (pal (3).withMultipliedAlpha (a));
    g.setFont (trobe::ui::Fonts::regular (15.5f));
    for (int j = 0; j < summaryLines.size(); ++j)
        g.drawText (summaryLines[j], juce::Rectangle<float> (x0 + 4.0f, 272.0f + 28.0f * (float)j, w, 22.0f),
                    juce::Justification::centredLeft, true);
}

void WelcomeView::paintAllSet (juce::Graphics& g, float x0, float w, float t)
{
    // The steps overlap on this one clock: the ring closes by 0.25 seconds, the disc grows from
    // 0.25 to 0.6, the tick is drawn from 0.55 to 1, and the closing lines fade in from 0.8 to
    // 1.2. The preview's 2.0 lies past them all.
    const auto e = previewStep < 0 ? t - (float)stepStart : 2.0f;
    const juce::Point<float> c (x0 + w / 2.0f, 254.0f);
    const auto R = 49.02f;
    const juce::Rectangle<float> panel (x0, 104.0f, w, 318.0f);
    g.setColour (juce::Colour (0xff0b0c0e));
    g.fillRoundedRectangle (panel, 12.0f);
    trobe::ui::drawPlateBevel (g, panel, 12.0f, true);

    const auto levels = outlineLevels (waveform);
    std::array<float, 15> gains{};
    // The outline's share shrinks to nothing over 0.8 seconds, leaving all the bars at the same
    // 0.62.
    for (int k = 0; k < 15; ++k)
        gains[(size_t)k] = 0.38f * levels[(size_t)k] * std::max (1.0f - e / 0.8f, 0.0f) + 0.62f;
    trobe::ui::drawVoiceBars (g, c.x, c.y, 190.0f, 2.2f, std::nullopt, {}, &gains);
    ring (g, c, R, std::min (0.97f + 0.12f * e, 1.0f), pal (14), 3.0f);

    const auto d = tw::easeOutCubic ((e - 0.25f) / 0.35f);
    if (d > 0.0f)
    {
        // The sine term pushes growth ahead in the middle and vanishes at the end: d = 0.5 gives
        // 0.62 of the full radius, d = 1 exactly all of it. That full radius stays just inside the
        // ring.
        const auto rr = (d + 0.12f * std::sin (pi * std::min (d, 1.0f))) * 45.098404f;
        g.setColour (pal (14));
        g.fillEllipse (c.x - rr, c.y - rr, 2.0f * rr, 2.0f * rr);
    }
    const juce::Point<float> p1 (c.x - 0.42f * R, c.y + 0.02f * R), p2 (c.x - 0.10f * R, c.y + 0.34f * R),
        p3 (c.x + 0.46f * R, c.y - 0.30f * R);
    const auto l12 = p1.getDistanceFrom (p2), l23 = p2.getDistanceFrom (p3);
    // L is the length of tick drawn so far, so the pen keeps one pace across both legs. Halfway
    // through, the short leg is complete and about 23 % of the long one is drawn.
    const auto L = tw::easeOutCubic ((e - 0.55f) / 0.45f) * (l12 + l23);
    if (L > 0.0f)
    {
        juce::Path tick;
        tick.startNewSubPath (p1);
        if (L <= l12)
            tick.lineTo (p1 + (p2 - p1) * (L / l12));
        else
        {
            tick.lineTo (p2);
            tick.lineTo (p2 + (p3 - p2) * std::min ((L - l12) / l23, 1.0f));
        }
        g.setColour (juce::Colour (0xff0b0c0e));
        g.strokePath (tick, juce::PathStrokeType (0.16f * R, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // Applies only to the two closing lines; the title block is at full strength from the start.
    const auto a = tw::easeOutCubic ((e - 0.8f) / 0.4f);
    titleBlock (g, x0, w, tw::allSetTitle.text (french), tw::allSetSubtitle.text (french));
    g.setColour (pal (14).withMultipliedAlpha (a));
    g.setFont (trobe::ui::Fonts::bold (24.0f));
    g.drawText (tw::opening.text (french), juce::Rectangle<float> (x0, 446.0f, w, 32.0f), juce::Justification::centred, true);
    g.setColour (pal (3).withMultipliedAlpha (a));
    g.setFont (trobe::ui::Fonts::regular (15.0f));
    fitted (g, (fileTakeWaiting() ? tw::pressPlayLater : tw::pressPlayTuned).text (french), {x0, 482.0f, w, 22.0f},
            juce::Justification::centred, 1, 0.8f);
}

void WelcomeView::paintBeat (juce::Graphics& g, float x0, float w, float t)
{
    titleBlock (g, x0, w, tw::beatTitle.text (french), tw::beatSubtitle.text (french));
    // With key sources present, the page is just a caption and a prompt under their rows, and
    // returns before the instructions.
    if (!keySources.isEmpty())
    {
        caption (g, tw::foundOn.text (french), {x0, 120.0f, w, 22.0f});
        // Leaves 62 for each row, up to four: two sources put the prompt at 280, four or more at
        // 404.
        const auto y = 62.0f * (float)std::min (keySources.size(), 4) + 156.0f;
        const auto current = processor.keySourceName();
        g.setColour (pal (3));
        g.setFont (trobe::ui::Fonts::regular (15.0f));
        const auto& ask = trobe::ui::hostIsFlStudio() ? tw::clickInsert : tw::clickBeat;
        fitted (g, (current.isNotEmpty() ? tw::beatReady : ask).text (french), {x0, y, w, 44.0f},
                juce::Justification::topLeft, 2);
        return;
    }
    well (g, {x0, 116.0f, w, 230.0f}, 10.0f);
    trobe::ui::drawModuleIcon (g, "note", {x0 + 24.0f, 140.0f, 64.0f, 64.0f}, pal (14));
    for (int k = 0; k < 3; ++k)
    {
        const auto y = 140.0f + 46.0f * (float)k;
        const juce::Rectangle<float> disc (x0 + 112.0f, y, 28.0f, 28.0f);
        g.setColour (pal (14));
        g.fillEllipse (disc);
        g.setColour (pal (0));
        g.setFont (trobe::ui::Fonts::bold (15.0f));
        g.drawText (juce::String (k + 1), disc, juce::Justification::centred, false);
        g.setColour (pal (2));
        g.setFont (trobe::ui::Fonts::regular (17.0f));
        // The first two instructions depend on the host; the third is shared and comes from
        // beatSteps in either case.
        const auto& step = k < 2 && !trobe::ui::hostIsFlStudio() ? tw::beatStepsElsewhere[(size_t)k] : tw::beatSteps[(size_t)k];
        fitted (g, trobe::ui::withHost (step.text (french), french),
                {x0 + 154.0f, y, w - 170.0f, 28.0f}, juce::Justification::centredLeft, 1, 0.8f);
    }
    const juce::Rectangle<float> dot (x0 + 118.0f, 294.0f, 12.0f, 12.0f);
    // The halo goes from invisible to alpha 0.4 and back in about 1.3 seconds, while the dot
    // itself stays steady.
    g.setColour (pal (14).withAlpha (0.2f + 0.2f * std::sin (5.0f * t)));
    g.fillEllipse (dot.expanded (5.0f));
    g.setColour (pal (14));
    g.fillEllipse (dot);
    g.setColour (pal (3));
    g.setFont (trobe::ui::Fonts::bold (14.0f));
    spaced (g, tw::waitingForKey.text (french), {x0 + 146.0f, 290.0f, w - 170.0f, 20.0f}, 1.6f);
    g.setColour (pal (9));
    g.setFont (trobe::ui::Fonts::regular (15.0f));
    fitted (g, trobe::ui::withHost (tw::orSidechain.text (french), french), {x0, 362.0f, w, 44.0f},
            juce::Justification::topLeft, 2);
}
