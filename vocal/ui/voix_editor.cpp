/*
 * Opens the plug-in window around the panel and docks the panel's drawer beside it. Constructor
 * and destructor mirror each other: one docks the drawer and counts the editor in, the other
 * undocks it and counts it out.
 */
#include "vocal/ui/voix_editor.h"

#include "ui/fonts.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/plates.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"

std::atomic<int> VoixEditor::open { 0 };

VoixEditor::VoixEditor (trobe::ProcessorBase& processor)
    : trobe::ui::ScaledEditor<OrvanPanel> (processor, designWidth, designHeight)
{
    open.fetch_add (1, std::memory_order_relaxed);
    setSideComponent (&panel().drawer);
    bindDrawerToggle();
    if (panel().wantsDrawer())
        setSideOpen (true);
}

void VoixEditor::bindDrawerToggle()
{
    // The panel stores this callback, so it holds a SafePointer, which turns null when the editor
    // is deleted.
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
