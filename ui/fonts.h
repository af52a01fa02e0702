#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace trobe::ui
{
// Each editor's look-and-feel counts as one user of the shared fonts. Message thread.
extern int lookAndFeelUsers;

// The six embedded typefaces, built from memory on first use and shared by every editor of the
// process. A slot whose file the system does not accept stays empty and its fonts fall back to a
// system family. Characters a face lacks are drawn from DejaVu Sans. Message thread.
class Fonts
{
public:
    enum Slot
    {
        brandFace,         // Cinzel 500
        displayFace,       // Doto 800 (dot matrix)
        boldFace,          // Nunito 800
        regularFace,       // Nunito 600
        narrowBoldFace,    // Inter 600
        narrowRegularFace, // Inter 500
        slotCount
    };

    Fonts();

    static Fonts& shared();
    // One user fewer; the last one frees the typefaces and the grain image.
    static void releaseShared();
    // True while the shared record exists (for tests of its lifetime).
    static bool sharedExists() noexcept;

    juce::Typeface::Ptr face (Slot slot) const { return faces[(size_t) slot]; }

    // The slot's typeface at `height` pixels, or the fallback family in bold.
    static juce::Font make (Slot slot, float height, const juce::String& fallbackFamily);
    static juce::Font brand (float height);
    static juce::Font bold (float height);
    static juce::Font regular (float height);
    static juce::Font display (float height);
    // The readout face of panels drawn in the suite look: Nunito 800 at the suite size, else
    // the dot-matrix face at `height`.
    static juce::Font suiteDisplay (float height);

    // Small interface text grows by up to 3 px; 19 px and more are left alone.
    static float suiteSize (float height) noexcept;

    // True when the typeface has its own glyph for every character of `text`.
    static bool covers (Slot slot, const juce::String& text);

private:
    std::array<juce::Typeface::Ptr, slotCount> faces;
};
} // namespace trobe::ui
