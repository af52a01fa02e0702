#include "vocal/ui/views/space3d/space3d_view.h"

#include "vocal/processor/voix_processor.h"

namespace s3 = trobe::ui::space3d;

namespace
{
void gesture (VoixProcessor& p, bool begin)
{
    for (const char* id : {"s3_az", "s3_dist"})
        if (auto* param = p.tree()->getParameter (id))
        {
            if (begin)
                param->beginChangeGesture();
            else
                param->endChangeGesture();
        }
}
} // namespace

Space3DView::Pad::Pad (Space3DView& o) : owner (o)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

s3::PadGeometry Space3DView::Pad::geometry() const
{
    return s3::PadGeometry::of ((float)getWidth(), (float)getHeight());
}

void Space3DView::Pad::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown()) return;
    dragging = true;
    gesture (owner.processor, true);
    setFromPoint (e.position);
}

void Space3DView::Pad::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging) setFromPoint (e.position);
}

void Space3DView::Pad::mouseUp (const juce::MouseEvent&)
{
    if (!dragging) return;
    gesture (owner.processor, false);
    dragging = false;
    repaint();
}

void Space3DView::Pad::mouseDoubleClick (const juce::MouseEvent&)
{
    owner.setPlain ("s3_az", 0.0f);
    owner.setPlain ("s3_dist", 0.25f);
    owner.setPlain ("s3_el", 0.0f);
    repaint();
}

void Space3DView::Pad::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (const auto el = s3::wheelElevation (owner.plain ("s3_el"), wheel.deltaY))
    {
        owner.setPlain ("s3_el", *el);
        repaint();
    }
}

void Space3DView::Pad::setFromPoint (juce::Point<float> p)
{
    const auto place = s3::placementAt (geometry(), p);
    owner.setPlain ("s3_az", place.azimuth);
    owner.setPlain ("s3_dist", place.distance);
    repaint();
}

s3::ShownVoice Space3DView::Pad::shownVoice() const
{
    const auto& live = owner.processor.leadPlacement();
    const auto& tr = owner.processor.transport;
    s3::VoiceInputs in;
    in.dragging = dragging;
    in.live = live.isRunning();
    in.liveAngle = live.currentLateral();
    in.liveBalance = live.currentPan();
    in.liveDistance = live.currentDistance();
    in.phrase = live.phraseCount();
    in.azimuth = owner.plain ("s3_az");
    in.distance = owner.plain ("s3_dist");
    in.motion = owner.plain ("s3_motion");
    in.shape = std::clamp ((int)owner.plain ("s3_shape"), 0, 3);
    in.rate = (int)owner.plain ("s3_rate");
    in.ppq = tr.publishedPosition.load (std::memory_order_relaxed);
    in.beatsPerBar = tr.publishedBeatsPerBar.load (std::memory_order_relaxed);
    return s3::shownVoice (in);
}
