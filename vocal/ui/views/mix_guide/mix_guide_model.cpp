#include "vocal/ui/views/mix_guide/mix_guide_model.h"

#include "ui/host_word.h"

#include <algorithm>

namespace trobe::mixguide
{
void MixGuideModel::open (bool isFrench)
{
    french = isFrench;
    counts = census ? census() : InstanceOverview {};
    hoveredButton = 0;
    hoveredTile = -1;
}

bool MixGuideModel::refresh()
{
    const auto c = census ? census() : InstanceOverview {};
    const bool changed = c.instances != counts.instances || c.leads != counts.leads || c.withTakes != counts.withTakes
                         || c.takesToLineUp != counts.takesToLineUp || c.withKeyReference != counts.withKeyReference
                         || c.withLiveKeySource != counts.withLiveKeySource;
    counts = c;
    return changed;
}

Layout MixGuideModel::layout (juce::Rectangle<float> bounds, juce::Rectangle<float> focus) const
{
    Layout l;
    const auto area = focus.getWidth() > 0.0f && focus.getHeight() > 0.0f ? focus.getIntersection (bounds) : bounds;
    const float cw = std::min (area.getWidth() - 16.0f, 640.0f), ch = std::min (bounds.getHeight() - 30.0f, 430.0f);
    l.card = { area.getCentreX() - cw / 2.0f, area.getCentreY() - ch / 2.0f, cw, ch };
    const float x1 = l.card.getX() + 30.0f, y1 = l.card.getY() + 24.0f;
    const float w = std::max (l.card.getWidth() - 60.0f, 0.0f), h = std::max (l.card.getHeight() - 48.0f, 0.0f);
    const float t = std::min (h, 36.0f), c = std::min (w, 30.0f);
    l.close = { x1 + w - c, y1, c, t };
    l.title = { x1, y1, w - c, t };
    const float g = std::min (h - t, 16.0f);
    const float y = y1 + t + g, th = std::min (h - t - g, 64.0f), tw = (w - 40.0f) / 5.0f;
    for (int k = 0; k < 5; ++k)
        l.tiles[(size_t) k] = { x1 + (float) k * (tw + 10.0f), y, tw, th };
    const float hh = std::min (h - t - g - th, 30.0f);
    l.hint = { x1, y + th, w, hh };
    const float r = h - t - g - th - hh, b = std::min (r, 24.0f);
    l.bottom = { x1, y + th + hh + r - b, w, b };
    const float by = y + th + hh, bh = (r - b) - std::min (r - b, 8.0f);
    const float bw = std::min (w, w / 2.0f - 8.0f);
    l.buttons[0] = { x1, by, bw, bh };
    l.buttons[1] = { x1 + bw + 16.0f, by, std::max (w - bw - 16.0f, 0.0f), bh };
    return l;
}

bool MixGuideModel::met (int tile) const
{
    const int n = counts.instances;
    switch (tile)
    {
        case 0: return n >= 1;
        case 1: return counts.leads >= 1;
        case 2: return counts.withKeyReference >= std::max (1, n);
        case 3: return counts.withLiveKeySource >= 1;
        case 4: return counts.withTakes >= std::max (1, n) && counts.takesToLineUp == 0;
        default: return false;
    }
}

juce::String MixGuideModel::valueText (int tile) const
{
    switch (tile)
    {
        case 0: return juce::String (counts.instances);
        case 1: return juce::String (juce::CharPointer_UTF8 ("\xe2\x98\x85"));
        case 2: return juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xaa"));
        case 3: return juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x86"));
        case 4: return juce::String (counts.withTakes) + "/" + juce::String (counts.instances);
        default: return {};
    }
}

juce::String MixGuideModel::hintOf (int k) const
{
    if (k < 0 || k >= 5)
        return {};
    const auto& t = tiles()[(size_t) k];
    if (met (k))
        return t.done.text (french);
    if (k == 2 && ! ui::hostIsFlStudio())
        return beatTrackTodo.text (french);
    if (k == 4 && counts.takesToLineUp > 0)
        return lineUpTodo.text (french);
    return t.todo.text (french);
}

juce::String MixGuideModel::hint() const
{
    if (hoveredTile >= 0 && hoveredTile < 5)
        return hintOf (hoveredTile);
    for (int k = 0; k < 5; ++k)
        if (! tiles()[(size_t) k].optional && ! met (k))
            return hintOf (k);
    return {};
}

bool MixGuideModel::hover (const Layout& l, juce::Point<float> p)
{
    int button = 0, tile = -1;
    for (int k = 0; k < 2; ++k)
        if (l.buttons[(size_t) k].contains (p))
            button = k + 1;
    if (l.close.contains (p))
        button = 3;
    for (int k = 0; k < 5; ++k)
        if (l.tiles[(size_t) k].contains (p))
            tile = k;
    const bool changed = button != hoveredButton || tile != hoveredTile;
    hoveredButton = button;
    hoveredTile = tile;
    return changed;
}

bool MixGuideModel::clearHover()
{
    const bool changed = hoveredButton != 0 || hoveredTile != -1;
    hoveredButton = 0;
    hoveredTile = -1;
    return changed;
}

MixGuideModel::Click MixGuideModel::click (const Layout& l, juce::Point<float> p) const
{
    if (l.buttons[0].contains (p))
        return Click::setEverything;
    if (l.buttons[1].contains (p))
        return Click::keepMyEffects;
    if (l.close.contains (p) || ! l.card.contains (p))
        return Click::close;
    return Click::nothing;
}
} // namespace trobe::mixguide
