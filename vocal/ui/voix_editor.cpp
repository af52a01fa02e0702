#include "vocal/ui/voix_editor.h"

#include "ui/fonts.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"

std::atomic<int> VoixEditor::open { 0 };

namespace
{
constexpr int kInset = 8;
}

OrvanPanel::OrvanPanel (trobe::ProcessorBase& processor, int, int)
    : trobe::ui::Panel (processor, { "Tavine", "Tavine" }, {})
{
    generic = std::make_unique<juce::GenericAudioProcessorEditor> (processor);
    addAndMakeVisible (*generic);
    resized();
}

OrvanPanel::~OrvanPanel() { generic = nullptr; }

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
