/*
 * Lets the user pick the track that drives the ducking, and shows that choice beside the duck
 * controls and a help window. The processor keeps the chosen name, while the strip keeps the list
 * it last displayed and polls the processor and the link slots every 200 ms. Each poll turns slots
 * into names and names into item texts, and refills the box when something differs or a rebuild is
 * forced. Box ids map back to names by index, which is how a pick travels back to the processor.
 */
#include "vocal/ui/frame/key_strip.h"

#include "foundation/link.h"
#include "ui/fonts.h"
#include "ui/host_word.h"
#include "ui/icons.h"
#include "ui/palette.h"

#include <cmath>
#include <cstring>

namespace trobe::ui
{
namespace
{
constexpr std::size_t kMaxNameBytes = 64;
} // namespace

// The tree, "duck" and "duck_depth" may each be absent. The controls are still shown then, but
// without an attachment they are not tied to a parameter.
KeyStrip::KeyStrip (ProcessorBase& processor) : proc (processor)
{
    sourceBox.onChange = [this] { sourceChosen(); };
    depthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    depthSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    if (auto* t = proc.tree())
    {
        if (t->getParameter ("duck") != nullptr)
            duckAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (*t, "duck",
                                                                                                    duckButton);
        if (t->getParameter ("duck_depth") != nullptr)
            depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                *t, "duck_depth", depthSlider);
    }
    duckButton.getProperties().set ("param", "duck");
    depthSlider.getProperties().set ("param", "duck_depth");
    helpButton.getProperties().set ("icon", "help");
    helpButton.onClick = [this] { showHelp(); };
    addAndMakeVisible (sourceBox);
    addAndMakeVisible (duckButton);
    addAndMakeVisible (depthSlider);
    addAndMakeVisible (helpButton);
    refreshSources (false);
    startTimer (200);
}

KeyStrip::~KeyStrip()
{
    stopTimer();
    // The window borrows the editor's look-and-feel: it must not outlive the editor.
    delete helpWindow.getComponent();
    // The attachments listen to the button and the slider, so they go while both still exist.
    duckAttachment = nullptr;
    depthAttachment = nullptr;
}

// Finds the byte length first, then decodes by hand, checking each sequence before it reaches the
// string. A null pointer gives an empty name.
juce::String KeyStrip::slotName (const char* bytes, std::size_t capacity)
{
    if (bytes == nullptr)
        return {};
    const auto limit = std::min (capacity, kMaxNameBytes);
    std::size_t n = 0;
    // The bound is tested before the byte is read, so a buffer without a zero byte is not read
    // past its capacity.
    while (n < limit && bytes[n] != 0)
        ++n;
    // Lenient UTF-8: a bad or cut sequence becomes U+FFFD and decoding goes on.
    juce::String out;
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    for (std::size_t i = 0; i < n;)
    {
        const unsigned c = b[i];
        // Counts the continuation bytes the lead byte announces, with -1 for a stray continuation
        // byte or for 0xf8 and above. For 0xc3 0xa9 it is 1, and the payloads 0x03 and 0x29 then
        // join to 0xe9, "é".
        int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        juce::juce_wchar cp = extra == 0 ? (juce::juce_wchar) c
                            : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
        // The whole sequence must lie within n, so a character cut by the 64-byte limit fails
        // here.
        bool ok = extra >= 0 && i + (std::size_t) extra < n;
        for (int k = 1; ok && k <= extra; ++k)
        {
            ok = (b[i + (std::size_t) k] & 0xc0) == 0x80;
            cp = (cp << 6) | (b[i + (std::size_t) k] & 0x3f);
        }
        // Rejects overlong forms (0xc0 0x80 would decode to 0, below 0x80), surrogates and values
        // beyond Unicode. The table is indexed only while ok holds, so an extra of -1 does not
        // reach it.
        const juce::juce_wchar minimum[] { 0, 0x80, 0x800, 0x10000 };
        if (ok && (cp < minimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)))
            ok = false;
        out << juce::String::charToString (ok ? cp : (juce::juce_wchar) 0xfffd);
        // A bad sequence costs one byte and decoding resumes at the next, so a lone 0xe2 0x96
        // gives two U+FFFD.
        i += ok ? (std::size_t) extra + 1 : 1;
    }
    return out;
}

namespace
{
// Slot names are listed and compared in this clipped and repaired form, so two names that differ
// only after 64 bytes count as one source.
juce::String nameOf (const link::SlotInfo& slot)
{
    const auto bytes = slot.name.toRawUTF8();
    return KeyStrip::slotName (bytes, std::strlen (bytes));
}
} // namespace

juce::StringArray KeyStrip::orderSources (const std::vector<link::SlotInfo>& slots, const juce::String& current)
{
    juce::StringArray out;
    // One pass for key slots, one for the rest; a repeated name keeps its first place. Vox, Kick
    // (key), Vox, with Bass chosen but gone, gives Kick, Vox, Bass.
    for (const auto keys : { true, false })
        for (const auto& slot : slots)
            if (slot.isKey == keys)
                if (const auto name = nameOf (slot); name.isNotEmpty())
                    out.addIfNotAlreadyThere (name);
    if (current.isNotEmpty() && ! out.contains (current))
        out.add (current);
    return out;
}

juce::String KeyStrip::sourceItemText (const juce::String& name, int copies, bool french)
{
    // A source is chosen by its name: instances sharing one are one entry that says how many;
    // a chosen one that no instance carries now is not heard, as the key line says.
    if (copies <= 0)
        return name + (french ? " (introuvable)" : " (not found)");
    // fromUTF8 is needed because juce::String expects a plain char literal to be ASCII.
    auto text = juce::String::fromUTF8 ("\xe2\x96\xb6 ") + name;
    if (copies > 1)
        text << juce::String::fromUTF8 ("  (\xc3\x97") << copies << ")";
    return text;
}

void KeyStrip::setSources (const std::vector<link::SlotInfo>& slots, bool received, bool force)
{
    const auto current = proc.keySourceName();
    const auto list = orderSources (slots, current);
    juce::StringArray texts;
    for (const auto& name : list)
    {
        // A chosen name that no slot carries stays at 0, which makes its text say not found.
        int copies = 0;
        for (const auto& slot : slots)
            copies += nameOf (slot) == name ? 1 : 0;
        texts.add (sourceItemText (name, copies, french));
    }
    // Texts are compared as well as names, because a second instance of a listed name changes only
    // its count. The first item's language is not compared, so a language change needs force.
    if (! force && list == names && texts == itemTexts && received == receivedShown)
        return;
    names = list;
    itemTexts = texts;
    receivedShown = received;
    // sourceChosen() returns while this is set, so refilling the box cannot pass for a user's
    // pick. The flag is restored on leaving the function.
    const juce::ScopedValueSetter<bool> guard (rebuilding, true);
    sourceBox.clear (juce::dontSendNotification);
    if (received)
        sourceBox.addItem (french ? juce::String::fromUTF8 ("Sidechain  \xe2\x9c\x93 re\xc3\xa7u")
                                  : juce::String::fromUTF8 ("Sidechain  \xe2\x9c\x93 received"),
                           noSourceId);
    else
        sourceBox.addItem (french ? "Aucune (sidechain auto)" : "None (sidechain auto)", noSourceId);
    // The id is the index plus 100: the third name gets 102, and id 1 stays free for the no-source
    // item.
    for (int i = 0; i < names.size(); ++i)
        sourceBox.addItem (itemTexts[i], firstSourceId + i);
    const auto chosen = current.isEmpty() ? -1 : names.indexOf (current);
    sourceBox.setSelectedId (chosen >= 0 ? firstSourceId + chosen : noSourceId, juce::dontSendNotification);
}

void KeyStrip::refreshSources (bool force)
{
    setSources (link::listSlots (proc.ownLinkSlot()), proc.hasRecentSidechain(), force);
}

void KeyStrip::sourceChosen()
{
    if (rebuilding)
        return;
    // An id below firstSourceId, including 0 for no selection, becomes an empty name, meaning no
    // chosen source.
    const auto id = sourceBox.getSelectedId();
    const auto name = id >= firstSourceId ? names[id - firstSourceId] : juce::String();
    proc.setKeySource (name);
    proc.selectKeySource (name);
}

void KeyStrip::timerCallback()
{
    refreshSources (false);
    const auto alpha = duckButton.getToggleState() ? 1.0f : 0.4f;
    if (depthSlider.getAlpha() != alpha)
        depthSlider.setAlpha (alpha);
    // paint() reads the source state and the depth straight from the processor, so a regular
    // repaint keeps them current.
    repaint();
}

juce::String KeyStrip::helpText() const
{
    static const char* const en[]{
        "Sidechain with NO routing, locked to the timeline:",
        "",
        "  1.  Put a Kavro plugin (or Key) on the source track: the beat, a kick, a bass\xe2\x80\xa6",
        "  2.  Here, in {list}, pick that track.",
        "  3.  Tick {duck}: this track dips when the source hits.",
        "",
        "      [ KICK \xc2\xb7 Kavro Key ]  \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x96\xb6  [ this track: {list} = "
        "KICK ]",
        "",
        "Classic FL sidechain also works, nothing to set here:",
        "Mixer \xe2\x86\x92 right-click the source track's arrow \xe2\x86\x92 'Sidechain to this track'.",
    };
    // Outside FL Studio the last lines name the host's own sidechain in general words.
    static const char* const otherHost[]{"{host}'s own sidechain also works, nothing to set here:",
                                         "send the source track to Tavine's sidechain input."};
    // The literal is split after \xa9 because the "e" that follows would be read as another hex
    // digit of the escape.
    static const char* const otherHostFr[]{"Le sidechain de {host} marche aussi, sans rien r\xc3\xa9gler ici :",
                                           "envoie la piste source dans l'entr\xc3\xa9"
                                           "e sidechain de Tavine."};
    static const char* const fr[]{
        "Sidechain SANS routage, cal\xc3\xa9 sur la timeline :",
        "",
        "  1.  Mets un plugin Kavro (ou Key) sur la piste source : la prod, un kick, une basse\xe2\x80\xa6",
        "  2.  Ici, dans {list}, choisis cette piste.",
        "  3.  Coche {duck} : cette piste se baisse quand la source frappe.",
        "",
        "      [ KICK \xc2\xb7 Kavro Key ]  \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x96\xb6  [ cette piste : {list} = "
        "KICK ]",
        "",
        "Le sidechain classique de FL marche aussi, sans rien r\xc3\xa9gler ici :",
        "Mixer \xe2\x86\x92 clic droit sur la fl\xc3\xa8"
        "che de la piste source \xe2\x86\x92 \xc2\xab Sidechain to this track \xc2\xbb.",
    };
    // The steps name the controls by the words the strip shows.
    juce::StringArray lines;
    // Both language tables must have the same length: arrays of different sizes would decay to
    // pointers here, which a range-for cannot walk. The two otherHost tables are bound in the same
    // way.
    for (const auto* line : french ? fr : en)
        lines.add (
            juce::String::fromUTF8 (line).replace ("{list}", sourceLabel()).replace ("{duck}", duckText (french)));
    if (!hostIsFlStudio())
    {
        // Drops the two FL Studio lines, so both tables must end with exactly those two.
        lines.removeRange (lines.size() - 2, 2);
        for (const auto* line : french ? otherHostFr : otherHost)
            lines.add (withHost (juce::String::fromUTF8 (line), french));
        // This is the first of the two lines just added. The English one opens with the host's
        // wording, which may begin in lower case.
        lines.set (lines.size() - 2,
                   lines[lines.size() - 2].substring (0, 1).toUpperCase() + lines[lines.size() - 2].substring (1));
    }
    return lines.joinIntoString ("\n");
}

void KeyStrip::showHelp()
{
    auto* window = new juce::AlertWindow ("KAVRO LINK", helpText(), juce::MessageBoxIconType::InfoIcon, this);
    window->setLookAndFeel (&getLookAndFeel());
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    // Closes an earlier help window, so one at most is open. The pointer is null when that window
    // has already gone, and deleting null does nothing.
    delete helpWindow.getComponent();
    helpWindow = window;
    // The last argument makes the window delete itself when dismissed; helpWindow then turns null
    // by itself.
    window->enterModalState (true, nullptr, true);
}

juce::String KeyStrip::statusText() const
{
    const auto arrow = juce::String::fromUTF8 ("  \xe2\x86\x92  ");
    const auto target = french ? "cette piste" : "this track";
    const auto state = proc.sidechainSourceKind();
    // Kind 1 is shown as the sidechain even when a name is chosen. A chosen name with kind 0 still
    // appears, and paint() then draws it dimmed.
    if (state == 1) return "Sidechain" + arrow + target;
    const auto current = proc.keySourceName();
    if (state == 2 || current.isNotEmpty())
        return current + arrow + target;
    return french ? "aucune source" : "no source";
}

void KeyStrip::resized()
{
    // The caption and the box are placed from the left, the rest from the right edge inwards, with
    // d as the width still free after e. Each piece and gap takes at most d, so d cannot go
    // negative. At W = 1000 the box ends at 360, the slider starts at 762 and DUCK at 638.
    const auto W = getWidth(), H = getHeight();
    const auto x0 = std::min (W, 128);
    const auto lw = std::min (W - x0, 232);
    sourceBox.setBounds (x0, 0, lw, H);
    const auto e = x0 + lw;
    auto d = W - e;

    const auto hw = std::min (d, 32);
    helpButton.setBounds (W - hw, 0, hw, H);
    d = d - hw - std::min (d - hw, 18);

    const auto vw = std::min (d, 48);
    depthValueArea = { e + d - vw, 0, vw, H };
    d -= vw;

    const auto sw = std::min (d, 140);
    depthSlider.setBounds (e + d - sw, 4, std::max (0, sw), std::max (H - 8, 0));
    d = d - sw - std::min (d - sw, 2);

    const auto tw = std::min (d, 122);
    duckButton.setBounds (e + d - tw, 0, std::max (0, tw), H);
    d -= tw;

    d -= std::min (d, 10);
    const auto w1 = std::min (d, 98);
    slotArea1 = { e + d - w1, 0, std::max (0, w1), H };
    d -= w1;

    slotArea2 = {};
    if (extraSlot)
    {
        d -= std::min (d, 8);
        const auto w2 = std::min (d, 114);
        slotArea2 = { e + d - w2, 0, std::max (0, w2), H };
        d -= w2;
    }
    // Starts 26 px after the box and stops 14 px before the nearest slot. At W = 1000 that leaves
    // 130 px, or 8 with the extra slot, too little for paint() to draw the text.
    statusArea = { e + 26, 0, std::max (d - std::min (d, 14) - 26, 0), H };
}

void KeyStrip::paint (juce::Graphics& g)
{
    const auto H = getHeight();
    const auto live = proc.sidechainSourceKind() != 0;
    drawIcon (g, "link", { 2.0f, (float) (H - 22) / 2.0f, 22.0f, 22.0f },
              palette (live ? Colour::accent : Colour::dimText));

    g.setColour (palette (Colour::text));
    g.setFont (Fonts::bold (15.0f));
    g.drawText (sourceLabel(), juce::Rectangle<int> (32, 0, 92, H), juce::Justification::centredLeft, true);

    g.setFont (Fonts::regular (14.5f));
    if (statusArea.getWidth() > 60)
    {
        g.setColour (palette (live ? Colour::accent : Colour::dimText));
        g.drawFittedText (statusText(), statusArea, juce::Justification::centredLeft, 1);
    }

    // The raw value is read as a fraction, so 0.35 shows as 35%. Without a tree or this parameter
    // no figure is drawn.
    if (auto* depth = proc.tree() != nullptr ? proc.tree()->getRawParameterValue ("duck_depth") : nullptr)
    {
        g.setColour (palette (Colour::softText));
        g.drawText (juce::String ((int) std::lround (depth->load() * 100.0f)) + "%", depthValueArea,
                    juce::Justification::centred, false);
    }
}
} // namespace trobe::ui
