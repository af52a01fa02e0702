#include "vocal/ui/voix_editor.h"

#include "ui/fonts.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"

std::atomic<int> VoixEditor::open { 0 };

namespace
{
constexpr int kInset = 8;

const trobe::Txt kDropTitle { "Drop your vocal file", "D\xc3\xa9pose le fichier de ta voix" };
const trobe::Txt kDropLine { "Instant analysis, without playing the whole song.",
                             "Analyse imm\xc3\xa9"
                             "diate, sans lire tout le morceau." };

// The path's extension against a list like "mid;midi", without regard to case. The path is
// not checked: a drop may name anything.
bool hasExtension (const juce::String& path, juce::StringRef extensions)
{
    return juce::File::createFileWithoutCheckingPath (path).hasFileExtension (extensions);
}

juce::String firstWith (const juce::StringArray& files, juce::StringRef extensions)
{
    for (const auto& f : files)
        if (hasExtension (f, extensions))
            return f;
    return {};
}

// Covers the page content while files are dragged over the panel.
void paintDropHint (juce::Graphics& g, juce::Rectangle<int> content, bool french)
{
    using trobe::ui::Colour;
    using trobe::ui::palette;
    const auto c = content.toFloat();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 184));
    g.fillRoundedRectangle (c, 12.0f);
    g.setColour (palette (Colour::accent));
    g.drawRoundedRectangle (c.reduced (6.0f), 10.0f, 3.0f);

    const auto yc = c.getY() + c.getHeight() / 2.0f;
    g.setFont (trobe::ui::Fonts::bold (26.0f));
    g.drawFittedText (kDropTitle.text (french), c.withY (yc - 36.0f).withHeight (40.0f).toNearestInt(),
                      juce::Justification::centred, 1);
    g.setColour (palette (Colour::text));
    g.setFont (trobe::ui::Fonts::regular (16.0f));
    g.drawFittedText (kDropLine.text (french), c.withY (yc + 10.0f).withHeight (24.0f).toNearestInt(),
                      juce::Justification::centred, 1);
}
} // namespace

OrvanPanel::OrvanPanel (trobe::ProcessorBase& processor, int, int)
    : trobe::ui::Panel (processor, { "Tavine", "Tavine" }, {})
{
    generic = std::make_unique<juce::GenericAudioProcessorEditor> (processor);
    // JUCE's tree view claims every file drag over it for its own items, which ignore them: its
    // scrolling part is lifted out of it so that files dropped on the list reach the panel. The
    // tree view keeps laying that part out at its own bounds, the list's whole area.
    for (auto* child : generic->getChildren())
        if (auto* tree = dynamic_cast<juce::TreeView*> (child); tree != nullptr && tree->getViewport() != nullptr)
        {
            generic->addAndMakeVisible (tree->getViewport());
            break;
        }
    addAndMakeVisible (*generic);
    if (auto* voix = dynamic_cast<VoixProcessor*> (&processor); voix != nullptr && voix->takeTuner() != nullptr)
        seek = std::make_unique<trobe::HostSeek> (*voix->tree(), *this, voix->takeTuner()->seekHook);
    resized();
}

OrvanPanel::~OrvanPanel()
{
    seek = nullptr;
    generic = nullptr;
}

void OrvanPanel::resized()
{
    Panel::resized();
    // The section grid's area: left of the output column, below the voice row, above the status line.
    const auto top = headerShift + 190;
    const auto right = outputColumn.isEmpty() ? getWidth() - 24 : outputColumn.getX() - 16;
    area = { 24, top, std::max (0, right - 24), std::max (0, getHeight() - top - 44) };
    if (generic != nullptr)
        generic->setBounds (area.withTrimmedTop (42).reduced (kInset));
}

void OrvanPanel::paintHeader (juce::Graphics& g)
{
    trobe::ui::drawCard (g, area.toFloat(), trobe::ui::upperFr (french() ? juce::String::fromUTF8 ("R\xc3\xa9glages") : juce::String ("Settings")));
}

void OrvanPanel::paintOverChildren (juce::Graphics& g)
{
    Panel::paintOverChildren (g);
    if (dropHover)
        paintDropHint (g, contentArea(), french());
}

bool OrvanPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return firstWith (files, juce::String (audioExtensions) + ";" + midiExtensions).isNotEmpty();
}

void OrvanPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    dropHover = true;
    repaint();
}

void OrvanPanel::fileDragExit (const juce::StringArray&)
{
    dropHover = false;
    repaint();
}

void OrvanPanel::filesDropped (const juce::StringArray& files, int, int)
{
    dropHover = false;
    auto* voix = dynamic_cast<VoixProcessor*> (&processor);
    if (const auto midi = firstWith (files, midiExtensions); midi.isNotEmpty())
    {
        // A MIDI file in the drop wins over any audio file in it; a refused one changes nothing.
        const auto file = juce::File::isAbsolutePath (midi) ? juce::File (midi) : juce::File();
        juce::String answer;
        if (voix != nullptr && voix->dropChoirMidi (file, &answer, french()))
            showPage (11);
        if (answer.isNotEmpty())
            showNotice (answer);
    }
    else if (const auto audio = firstWith (files, audioExtensions); audio.isNotEmpty())
    {
        // The tuner's worker reads the file and reports on it, as for a file chosen in the take editor.
        if (auto* tuner = voix != nullptr ? voix->takeTuner() : nullptr)
            tuner->requestFileLoad (audio);
    }
    repaint();
}

bool OrvanPanel::wantsDrawer() const
{
    if (juce::SystemStats::getEnvironmentVariable ("KAVRO_ORVAN_DRAWER", {}).isNotEmpty())
        return true;
    auto* t = processor.tree();
    return t != nullptr && (bool) t->state.getProperty ("auto_drawer", false);
}

void OrvanPanel::Drawer::paint (juce::Graphics& g)
{
    g.fillAll (trobe::ui::palette (trobe::ui::Colour::background));
    trobe::ui::drawCard (g, getLocalBounds().reduced (8, 24).toFloat(),
                         trobe::ui::upperFr (panel.french() ? "Automation" : "Automation"));
}

VoixEditor::VoixEditor (trobe::ProcessorBase& processor)
    : trobe::ui::ScaledEditor<OrvanPanel> (processor, designWidth, designHeight)
{
    open.fetch_add (1, std::memory_order_relaxed);
    setSideComponent (&panel().drawer);
    bindDrawerToggle();
    if (panel().wantsDrawer() && panel().pageValue() != 1)
        setSideOpen (true);
}

void VoixEditor::bindDrawerToggle()
{
    juce::Component::SafePointer<VoixEditor> self (this);
    panel().onDrawerToggle = [self] (bool open)
    {
        if (self != nullptr)
            self->setSideOpen (open);
    };
}

VoixEditor::~VoixEditor()
{
    // The drawer is the panel's: take it out of the window before the panel goes.
    setSideComponent (nullptr);
    open.fetch_sub (1, std::memory_order_relaxed);
}

void installVoixEditor()
{
    VoixProcessor::setEditorFactory ([] (VoixProcessor& p) -> juce::AudioProcessorEditor* { return new VoixEditor (p); });
}
