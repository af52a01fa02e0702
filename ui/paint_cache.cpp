#include "ui/paint_cache.h"

#include "ui/palette.h"

#include <cmath>
#include <vector>

namespace trobe::ui
{
namespace
{
struct Entry
{
    PaintKey key;
    juce::Rectangle<float> area;
    float scale = 0.0f;
    int theme = 0;
    juce::Image image;
    juce::uint32 lastUse = 0;
};

std::vector<Entry>& entries()
{
    static std::vector<Entry> cache;
    return cache;
}

juce::uint32 useCounter = 0;
int builds = 0;
bool rendering = false; // inside a cache render: nested drawings go straight into it
constexpr std::int64_t maxPixels = 12'000'000; // about 48 MB of cached pixels at most
constexpr float smallArea = 4096.0f;           // device pixels below which drawing directly is cheaper
} // namespace

void clearPaintCache() { entries().clear(); }
int paintCacheSize() { return (int) entries().size(); }
int paintCacheBuilds() { return builds; }

void paintCached (juce::Graphics& g, juce::Rectangle<float> area, const PaintKey& key,
                  const std::function<void (juce::Graphics&)>& paint, bool opaque)
{
    const auto k = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto w = juce::roundToInt (area.getWidth() * k), h = juce::roundToInt (area.getHeight() * k);
    if (rendering || w <= 0 || h <= 0 || (float) w * (float) h < smallArea || ! std::isfinite (k))
    {
        paint (g);
        return;
    }

    auto& cache = entries();
    const auto theme = activeTheme();
    Entry* hit = nullptr;
    for (auto& e : cache)
        if (e.key == key && e.area == area && e.scale == k && e.theme == theme)
        {
            hit = &e;
            break;
        }

    if (hit == nullptr)
    {
        ++builds;
        // An opaque drawing is kept without alpha, so drawing it back is a plain copy.
        juce::Image image (opaque ? juce::Image::RGB : juce::Image::ARGB, w, h, true);
        {
            juce::Graphics ig (image);
            ig.addTransform (juce::AffineTransform::translation (-area.getX(), -area.getY()).scaled (k));
            rendering = true;
            paint (ig);
            rendering = false;
        }
        // Room for the new image: drop the least recently used ones.
        std::int64_t pixels = (std::int64_t) w * h;
        for (const auto& e : cache)
            pixels += (std::int64_t) e.image.getWidth() * e.image.getHeight();
        while (pixels > maxPixels && ! cache.empty())
        {
            auto oldest = std::min_element (cache.begin(), cache.end(),
                                            [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
            pixels -= (std::int64_t) oldest->image.getWidth() * oldest->image.getHeight();
            cache.erase (oldest);
        }
        cache.push_back ({ key, area, k, theme, image, 0 });
        hit = &cache.back();
    }
    hit->lastUse = ++useCounter;

    // Images take the context's current opacity: draw at full opacity, as the painter would have.
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    // Only a translation is left between image and screen: nearest pixels copy it exactly.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (hit->image, juce::AffineTransform::scale (1.0f / k).translated (area.getX(), area.getY()));
}
} // namespace trobe::ui
