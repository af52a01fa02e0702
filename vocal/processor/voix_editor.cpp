/*
 * Shows the parameter panel at its design size and scales it to the window, keeping window size,
 * zoom and saved state in step. The constructor reads the zoom from the state, turns it into a
 * window size and applies it through applySize. From then on resized() is the central point: it
 * accepts a size from applySize or a corner drag, undoes one from elsewhere, then derives the
 * scale and stores the zoom. appliedWidth and appliedHeight hold the last accepted size.
 */
#include "vocal/processor/voix_editor.h"

#include "foundation/processor_base.h"
#include "vocal/processor/voix_processor.h"

#include <cmath>

std::atomic<int> VoixEditor::open { 0 };

namespace
{
// Window pixels per design pixel at z = 1.
constexpr float kBaseScale = 0.8f;
} // namespace

float VoixEditor::zoomFromState (const juce::var& stored)
{
    if (stored.isVoid() || stored.isUndefined())
        return 1.0f;
    // A state written by XML holds the number as text; anything unreadable reads as 0 and clamps.
    const auto v = stored.isString() ? stored.toString().getDoubleValue() : (double) stored;
    // Infinity and NaN are sorted out before jlimit, because NaN compares false with both limits
    // and would pass through unclamped.
    if (! std::isfinite (v))
        return 1.0f;
    return juce::jlimit (minZoom, maxZoom, (float) v);
}

juce::Rectangle<int> VoixEditor::windowSize (float zoom)
{
    return { (int) std::lround (kBaseScale * (double) designWidth * zoom),
             (int) std::lround (kBaseScale * (double) designHeight * zoom) };
}

VoixEditor::VoixEditor (trobe::ProcessorBase& processor)
    : juce::AudioProcessorEditor (processor), proc (processor)
{
    open.fetch_add (1, std::memory_order_relaxed);
    panel = std::make_unique<juce::GenericAudioProcessorEditor> (processor);

    auto* t = proc.tree();
    z = t != nullptr ? zoomFromState (t->state.getProperty ("uiZoom")) : 1.0f;
    const auto size = windowSize (z);

    addAndMakeVisible (*panel);
    // The host does not size the window by itself; the corner resizer does.
    setResizable (false, true);
    // Setting limits can itself trigger resized(), which rewrites z. The wanted size is therefore
    // computed earlier, and initialised stays false until afterwards so that no interim zoom
    // reaches the state.
    updateLimits();
    initialised = true;
    applySize (size.getWidth(), size.getHeight());
}

VoixEditor::~VoixEditor()
{
    panel = nullptr;
    open.fetch_sub (1, std::memory_order_relaxed);
}

void VoixEditor::applySize (int width, int height)
{
    appliedWidth = width;
    appliedHeight = height;
    // setBounds calls resized() before returning, and the flag marks that call as our own.
    // Restoring the earlier value, not false, keeps nested calls correct.
    const auto previous = resizing;
    resizing = true;
    setBounds (getX(), getY(), width, height);
    resizing = previous;
}

void VoixEditor::updateLimits()
{
    // Products in single precision, truncated: 560 x 436 to 1440 x 1123.
    const auto w = (float) designWidth, h = (float) designHeight;
    setResizeLimits ((int) (w * kBaseScale * minZoom), (int) (h * kBaseScale * minZoom),
                     (int) (w * kBaseScale * maxZoom), (int) (h * kBaseScale * maxZoom));
    getConstrainer()->setFixedAspectRatio ((double) w / (double) h);
}

bool VoixEditor::cornerDragged() const
{
    for (auto* child : getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr && child->isMouseButtonDown())
            return true;
    return false;
}

void VoixEditor::resized()
{
    if (! resizing && appliedWidth > 0 && (getWidth() != appliedWidth || getHeight() != appliedHeight))
    {
        if (cornerDragged())
        {
            appliedWidth = getWidth();
            appliedHeight = getHeight();
        }
        else
        {
            // A size that came from outside: put ours back once the host's call has returned.
            juce::Component::SafePointer<VoixEditor> self (this);
            juce::MessageManager::callAsync (
                [self]
                {
                    // By now the editor may be closed or the size already restored, so both are
                    // checked again.
                    if (self != nullptr
                        && (self->getWidth() != self->appliedWidth || self->getHeight() != self->appliedHeight))
                        self->applySize (self->appliedWidth, self->appliedHeight);
                });
        }
    }

    // Width alone sets the scale: 800 pixels give s = 0.8 and z = 1. Using the applied width keeps
    // a refused size from altering the zoom.
    const auto s = (float) (appliedWidth > 0 ? appliedWidth : getWidth()) / (float) designWidth;
    z = s / kBaseScale;
    if (panel != nullptr)
    {
        panel->setTransform (juce::AffineTransform::scale (s));
        panel->setBounds (0, 0, designWidth, designHeight);
    }

    if (initialised)
        if (auto* t = proc.tree())
            t->state.setProperty ("uiZoom", (double) z, nullptr);
}

void VoixEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

juce::AudioProcessorEditor* VoixProcessor::createEditor() { return new VoixEditor (*this); }
