#pragma once

// The snapshot check every view test uses: paint, look for texts outside their boxes, keep the
// picture.

#include "tests/vocal/ui/glyph_recorder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace trobe::test
{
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
    const auto faults = textFaults (recorder.glyphs, 1.0f);
    for (size_t i = 0; i < faults.size() && i < 6; ++i)
        ADD_FAILURE() << faults[i];
    EXPECT_TRUE (faults.empty()) << faults.size() << " faults";
    juce::FileOutputStream png (out.getChildFile (name + ".png"));
    png.setPosition (0);
    png.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));
}
} // namespace trobe::test
