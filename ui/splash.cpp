/*
 * Plays a timed intro over its parent and hides itself afterwards. The constructor starts a timer
 * that keeps calling start until the component is on screen; from then on the same timer drives
 * the repaints and ends the show. The process-wide title list and the caller's done flag are both
 * marked when it starts, so a second instance of the product skips it.
 */
#include "ui/splash.h"

#include "foundation/texts.h"
#include "ui/fonts.h"
#include "ui/painters.h"
#include "ui/plates.h"

#include <algorithm>

namespace trobe::ui
{
namespace
{
juce::StringArray& shownProducts()
{
    static juce::StringArray* list = new juce::StringArray(); // never emptied
    return *list;
}

// Eases 0..1 with flat ends: 0.25 gives 0.0625 * 2.5 = 0.156. Input outside the range is clamped,
// so callers can pass times before or after their phase.
float smoothstep (double u)
{
    const auto c = (float) std::clamp (u, 0.0, 1.0);
    return c * c * (3.0f - 2.0f * c);
}
} // namespace

Splash::Splash (const juce::String& productName, bool* doneFlag)
    : titleText (trobe::stripBrandPrefix (productName).toUpperCase()), done (doneFlag)
{
    setInterceptsMouseClicks (false, false);
    if (shownProducts().contains (titleText) && done != nullptr)
        *done = true;
    if (done != nullptr && ! *done)
    {
        setVisible (true);
        startTimer (16);
    }
    else
        setVisible (false);
}

Splash::~Splash() { stopTimer(); }

bool Splash::wasShown (const juce::String& title) { return shownProducts().contains (title); }

double Splash::nowMs() const { return juce::Time::getMillisecondCounterHiRes(); }

double Splash::elapsed() const { return isStarted ? (nowMs() - startMs) / 1000.0 : 0.0; }

bool Splash::onScreen()
{
    if (auto* parent = getParentComponent())
        return parent->isShowing() && getPeer() != nullptr;
    auto* peer = getPeer();
    return peer != nullptr && ! peer->isMinimised();
}

// Reached from the timer and from visibility and parent changes, so it must tolerate repeated
// calls.
void Splash::start()
{
    if (isStarted || ! isVisible())
        return;
    if (! onScreen())
        return; // the timer tries again
    if (done != nullptr && ! *done && ! shownProducts().contains (titleText))
    {
        isStarted = true;
        *done = true;
        shownProducts().add (titleText);
        // Clicks are caught only while the intro runs, for mouseDown to shorten it.
        setInterceptsMouseClicks (true, false);
        startMs = nowMs();
        toFront (false);
        startTimer (16);
    }
    else
    {
        if (done != nullptr)
            *done = true;
        stopTimer();
        // Hiding calls start again through visibilityChanged; it returns at once because the
        // component is no longer visible.
        setVisible (false);
    }
}

void Splash::timerCallback()
{
    if (! isStarted)
    {
        start();
        return;
    }
    if (elapsed() >= length)
    {
        stopTimer();
        setVisible (false);
        return;
    }
    repaint();
}

void Splash::mouseDown (const juce::MouseEvent&)
{
    // Shifts the start so that elapsed time becomes 1.9 s: a click at 0.5 s leaves just the 0.4 s
    // fade.
    if (isStarted && elapsed() < fadeStart)
        startMs = nowMs() - fadeStart * 1000.0;
}

void Splash::paint (juce::Graphics& g)
{
    if (! isStarted)
    {
        // Black covers the editor while the intro waits to start, so its content does not flash
        // first.
        if (hasPeer() && done != nullptr && ! *done && ! shownProducts().contains (titleText))
            g.fillAll (juce::Colours::black);
        return;
    }
    const auto e = elapsed();
    const auto o = 1.0f - smoothstep ((e - fadeStart) / 0.4);
    if (o <= 0.0f)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.beginTransparencyLayer (o);
    g.fillAll (juce::Colours::black);
    const auto s = logoScale (w, h);
    const auto cx = w / 2.0f, cy = h / 2.0f - 0.28f * s;
    const auto pupil = EyeFollow::pupilOffset (getMouseXYRelative().toFloat(), cx, cy, s);
    drawVoiceBars (g, cx, cy, s, (float) e, std::nullopt, pupil);

    // The text fades in from 0.95 to 1.35 s while r shrinks to 0, which moves both lines up into
    // place.
    const auto v = smoothstep ((e - 0.95) / 0.4);
    const auto r = (1.0f - v) * 0.06f * s;
    g.setFont (Fonts::brand (0.2f * s));
    g.setColour (juce::Colour (0xfff2f1ee).withMultipliedAlpha (v));
    drawSpacedText (g, "KAVRO RODURIVEZ", { 0.0f, cy + 0.78f * s + r, w, 0.3f * s }, juce::Justification::centred,
                    0.065f * s);
    g.setFont (Fonts::brand (0.13f * s));
    g.setColour (juce::Colour (0xff8a8994).withMultipliedAlpha (v));
    drawSpacedText (g, titleText, { 0.0f, cy + 1.14f * s + r, w, 0.2f * s }, juce::Justification::centred, 0.05f * s);
    g.endTransparencyLayer();
}
} // namespace trobe::ui
