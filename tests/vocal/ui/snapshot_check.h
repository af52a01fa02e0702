#pragma once

// The snapshot check every view test uses: paint, look for texts outside their boxes, keep the
// picture.

#include "tests/vocal/ui/glyph_recorder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <vector>

namespace trobe::test
{
// Fails the test on every fault (the first six are told) and leaves the picture as `png`.
inline void reportAndKeep (const std::vector<juce::String>& faults, const juce::Image& image, const juce::File& png)
{
    for (size_t i = 0; i < faults.size() && i < 6; ++i)
        ADD_FAILURE() << faults[i];
    EXPECT_TRUE (faults.empty()) << faults.size() << " faults";
    juce::FileOutputStream stream (png);
    stream.setPosition (0);
    stream.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
}

// Paints `c` at `zoom` through the glyph recorder over what `under` paints (in the component's
// own pixels; nothing when empty), fails the test on every text outside its box (the first six
// are told) and leaves the picture as <snapshots>/<folder>/<name>.png. The view must draw more
// than `minGlyphs` glyphs, so a view that draws no text can't pass by accident.
inline void checkSnapshot (juce::Component& c, float zoom, const juce::String& folder, const juce::String& name,
                           size_t minGlyphs, const std::function<void (juce::Graphics&)>& under = {})
{
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS).getChildFile (folder);
    out.createDirectory();
    juce::Image image (juce::Image::ARGB, (int)std::ceil (c.getWidth() * zoom), (int)std::ceil (c.getHeight() * zoom),
                       true);
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        g.addTransform (juce::AffineTransform::scale (zoom));
        if (under) under (g);
        c.paintEntireComponent (g, true);
    }
    EXPECT_GT (recorder.glyphs.size(), minGlyphs) << "the view draws its texts";
    reportAndKeep (textFaults (recorder.glyphs, 1.0f), image, out.getChildFile (name + ".png"));
}
} // namespace trobe::test
