/*
 * Lets the user pick a sidechain source from the link slots that other instances publish, and
 * binds the duck switch and depth slider to the processor's parameters. Slot names travel from the
 * link listing through UTF-8 cleaning into `shown`, whose order fixes the combo box ids. A pick
 * goes the other way, from id to index to name, and then to the processor, which holds the current
 * choice. `shown` and the box must therefore be rebuilt together, as `setSources` does.
 */
#include "vocal/ui/key_strip.h"

#include "foundation/link.h"
#include "ui/fonts.h"
#include "ui/palette.h"

#include <cstring>

namespace trobe::ui
{
namespace
{
constexpr std::size_t kMaxNameBytes = 64;
constexpr int kNoSourceId = 1;
} // namespace

KeyStrip::KeyStrip (ProcessorBase& processor) : proc (processor)
{
    sourceBox.onChange = [this]
    {
        // Ids run one past the "No source" entry, so id 3 gives shown[1]. Id 1, or 0 when nothing
        // is selected, passes an empty name.
        const auto id = sourceBox.getSelectedId();
        proc.selectKeySource (id > kNoSourceId ? shown[id - kNoSourceId - 1] : juce::String());
    };
    duckButton.setClickingTogglesState (true);
    depthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    depthSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    if (auto* t = proc.tree())
    {
        // An attachment needs an existing parameter; without one the control stays unbound.
        if (t->getParameter ("duck") != nullptr)
            duckAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (*t, "duck",
                                                                                                    duckButton);
        if (t->getParameter ("duck_depth") != nullptr)
            depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                *t, "duck_depth", depthSlider);
        duckButton.getProperties().set ("param", "duck");
        depthSlider.getProperties().set ("param", "duck_depth");
    }
    addAndMakeVisible (sourceBox);
    addAndMakeVisible (duckButton);
    addAndMakeVisible (depthSlider);
    // Forced because an empty listing equals the still empty `shown`, and the box would lack its
    // "No source" entry.
    refreshSources (true);
    startTimer (200);
}

KeyStrip::~KeyStrip()
{
    stopTimer();
    // The attachments refer to the button and slider, so they go while both still exist.
    duckAttachment = nullptr;
    depthAttachment = nullptr;
}

// Stops at the first zero byte, at `capacity` or at 64 bytes, so the input needs no terminator;
// null gives an empty name.
juce::String KeyStrip::slotName (const char* bytes, std::size_t capacity)
{
    if (bytes == nullptr)
        return {};
    const auto limit = std::min (capacity, kMaxNameBytes);
    std::size_t n = 0;
    while (n < limit && bytes[n] != 0)
        ++n;
    // Lenient UTF-8: a bad or cut sequence becomes U+FFFD and decoding goes on.
    juce::String out;
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    for (std::size_t i = 0; i < n;)
    {
        const unsigned c = b[i];
        // The lead byte tells how many bytes follow; -1 marks a stray continuation or invalid
        // lead. E2 82 AC has two: 0x02, then 0x82, then 0x20AC.
        int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        juce::juce_wchar cp = extra == 0 ? (juce::juce_wchar) c
                            : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
        bool ok = extra >= 0 && i + (std::size_t) extra < n;
        for (int k = 1; ok && k <= extra; ++k)
        {
            ok = (b[i + (std::size_t) k] & 0xc0) == 0x80;
            cp = (cp << 6) | (b[i + (std::size_t) k] & 0x3f);
        }
        const juce::juce_wchar minimum[] { 0, 0x80, 0x800, 0x10000 };
        // Rejects overlong forms, surrogates and values past Unicode's end. `ok` is tested first
        // because `extra` may be -1.
        if (ok && (cp < minimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)))
            ok = false;
        out << juce::String::charToString (ok ? cp : (juce::juce_wchar) 0xfffd);
        // A bad sequence advances one byte only, so C0 80 yields two U+FFFD.
        i += ok ? (std::size_t) extra + 1 : 1;
    }
    return out;
}

void KeyStrip::setSources (const juce::StringArray& names)
{
    const auto current = proc.keySourceName();
    shown.clear();
    for (const auto& raw : names)
    {
        const auto bytes = raw.toRawUTF8();
        const auto name = slotName (bytes, std::strlen (bytes));
        if (name.isNotEmpty())
            shown.addIfNotAlreadyThere (name);
    }
    // A chosen source that is no longer listed stays selectable.
    if (current.isNotEmpty())
        shown.addIfNotAlreadyThere (current);

    // Silent updates keep the rebuild from firing `onChange` and altering the processor's choice.
    sourceBox.clear (juce::dontSendNotification);
    sourceBox.addItem (french ? juce::String::fromUTF8 ("Aucune source") : juce::String ("No source"), kNoSourceId);
    for (int i = 0; i < shown.size(); ++i)
        sourceBox.addItem (shown[i], kNoSourceId + 1 + i);
    const auto chosen = shown.indexOf (current);
    sourceBox.setSelectedId (chosen >= 0 ? kNoSourceId + 1 + chosen : kNoSourceId, juce::dontSendNotification);
}

void KeyStrip::refreshSources (bool force)
{
    juce::StringArray names;
    for (const auto& slot : link::listSlots (proc.ownLinkSlot()))
        names.add (slot.name);
    if (force || names != shown)
        setSources (names);
}

void KeyStrip::resized()
{
    // Widths are clamped to what remains: at 350 px the button gets 38 and the slider none.
    auto r = getLocalBounds();
    sourceBox.setBounds (r.removeFromLeft (std::min (r.getWidth(), 300)).reduced (0, 2));
    r.removeFromLeft (12);
    duckButton.setBounds (r.removeFromLeft (std::min (r.getWidth(), 96)).reduced (0, 2));
    r.removeFromLeft (8);
    depthSlider.setBounds (r.removeFromLeft (std::min (r.getWidth(), 160)));
}

void KeyStrip::paint (juce::Graphics& g)
{
    g.setColour (palette (Colour::softText));
    g.setFont (Fonts::make (Fonts::regularFace, 14.0f, "Segoe UI"));
    const auto x = depthSlider.getRight() + 12;
    g.drawText (french ? juce::String::fromUTF8 ("SOURCE SIDECHAIN") : juce::String ("SIDECHAIN SOURCE"),
                juce::Rectangle<int> (x, 0, std::max (0, getWidth() - x), getHeight()),
                juce::Justification::centredRight, true);
}
} // namespace trobe::ui
