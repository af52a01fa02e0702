/*
 * Computes fade opacities from a clock and makes blurred pictures of a component. The fades keep
 * no state: the caller holds the start time and the starting opacity. A snapshot is taken once at
 * reduced size, and both blurs are made from it with a sliding mean.
 */
#include "ui/overlay_images.h"

#include <algorithm>
#include <vector>

namespace trobe::ui
{
double animationNow() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

float easeFade (double start, float from, bool on, double now)
{
    const auto d = on ? 0.22 : 0.18;
    // Halfway through, t = 0.5 gives e = 0.875 when turning on and 0.5 when turning off. The clamp
    // holds the target once the time is over.
    const auto t = (float) juce::jlimit (0.0, 1.0, (now - start) / d);
    const auto target = on ? 1.0f : 0.0f;
    const auto e = on ? 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t) : t * t * (3.0f - 2.0f * t);
    return from + (target - from) * e;
}

float easeFade (double start, float from, bool on) { return easeFade (start, from, on, animationNow()); }

namespace
{
// One sliding mean along a line of n pixels, `stride` bytes apart; `tmp` holds the line's copy.
void blurLine (juce::uint8* line, int n, int stride, int r, std::vector<juce::uint8>& tmp)
{
    // The line is overwritten while later means still need its old pixels. Four bytes per pixel
    // holds because boxBlur passes ARGB only.
    tmp.resize ((size_t) n * 4);
    for (int i = 0; i < n; ++i)
        std::copy_n (line + (size_t) i * (size_t) stride, 4, tmp.data() + (size_t) i * 4);
    const auto at = [&] (int i, int c) { return (int) tmp[(size_t) std::clamp (i, 0, n - 1) * 4 + (size_t) c]; };
    const auto width = 2 * r + 1;
    for (int c = 0; c < 4; ++c)
    {
        // At pixel 0 the window hangs r pixels over the edge, so pixel 0 counts r + 1 times. With
        // r = 1, the values 0, 30, 60 give sums 30, 90, 150 and means 10, 30, 50.
        int sum = (r + 1) * at (0, c);
        for (int i = 1; i <= r; ++i)
            sum += at (i, c);
        for (int k = 0; k < n; ++k)
        {
            line[(size_t) k * (size_t) stride + (size_t) c] = (juce::uint8) (sum / width);
            sum += at (k + r + 1, c) - at (k - r, c);
        }
    }
}
} // namespace

juce::Image boxBlur (const juce::Image& image, int r, int passes)
{
    // Image handles share their pixels, so without a copy the caller's image would be blurred too.
    auto out = image.getFormat() == juce::Image::ARGB ? image.createCopy() : image.convertedToFormat (juce::Image::ARGB);
    if (! out.isValid() || r <= 0 || out.getWidth() < 2 || out.getHeight() < 2)
        return out;
    juce::Image::BitmapData bits (out, juce::Image::BitmapData::readWrite);
    std::vector<juce::uint8> tmp;
    for (int pass = 0; pass < passes; ++pass)
    {
        for (int y = 0; y < out.getHeight(); ++y)
            blurLine (bits.getLinePointer (y), out.getWidth(), bits.pixelStride, r, tmp);
        for (int x = 0; x < out.getWidth(); ++x)
            blurLine (bits.getPixelPointer (x, 0), out.getHeight(), bits.lineStride, r, tmp);
    }
    return out;
}

void makeBlurredSnapshot (juce::Component& component, juce::Rectangle<int> area, juce::Image& light,
                          juce::Image& heavy)
{
    const auto clipped = area.getIntersection (component.getLocalBounds());
    if (clipped.isEmpty())
        return;
    const auto snap = component.createComponentSnapshot (clipped, true, 0.4f);
    if (! snap.isValid())
        return;
    light = boxBlur (snap, 2, 2);
    // At half size, radius 4 reaches 8 snapshot pixels, or 20 component pixels.
    const auto half = snap.rescaled (std::max (8, snap.getWidth() / 2), std::max (8, snap.getHeight() / 2),
                                     juce::Graphics::lowResamplingQuality);
    heavy = boxBlur (half, 4, 3);
}
} // namespace trobe::ui
