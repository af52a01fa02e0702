/*
 * Answers a right click on a parameter control with a menu for that parameter. mouseUp climbs from
 * the clicked component to a "param" property, looks the parameter up in the tree and queues the
 * rest on the message loop. The queued job sends the touch gesture before it asks the host for a
 * menu, and falls back to showFallback if the host has none.
 */
#include "ui/host_param_menu.h"

#include "foundation/texts.h"
#include "ui/host_word.h"

namespace trobe::ui
{
HostParamMenu::HostParamMenu (juce::AudioProcessorValueTreeState* t, juce::AudioProcessorEditor* e) : tree (t), editor (e)
{
    showFallback = [] (const juce::PopupMenu& shown, juce::AudioProcessorEditor& target)
    {
        auto menu = shown;
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withMousePosition());
    };
}

// Starts at c itself and climbs through its parents, so a label inside a knob finds the knob's
// property. `stop` is not examined, and reaching it or null gives an empty string.
juce::String HostParamMenu::paramIdAt (juce::Component* c, const juce::Component* stop)
{
    for (; c != nullptr && c != stop; c = c->getParentComponent())
        if (const auto* v = c->getProperties().getVarPointer ("param"))
            return v->toString();
    return {};
}

// The hint is a disabled item: it is there to be read, so its result needs no handling.
juce::PopupMenu HostParamMenu::fallbackMenu (const juce::RangedAudioParameter& param, bool french)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (param.getName (48));
    // FL Studio's own menu where it runs; elsewhere the host's automation in general words.
    if (hostIsFlStudio())
        menu.addItem (1,
                      french ? juce::String::fromUTF8 (
                                   "Pour l'automatiser : dans FL, menu Tools → Last tweaked → Create automation clip")
                             : juce::String::fromUTF8 (
                                   "To automate it: in FL, Tools menu → Last tweaked → Create automation clip"),
                      false);
    else
        menu.addItem (1,
                      withHost (french ? juce::String::fromUTF8 (
                                             "Pour l'automatiser : arme l'automation de ce réglage dans {host}")
                                       : juce::String ("To automate it: arm this control's automation in {host}"),
                                french),
                      false);
    return menu;
}

void HostParamMenu::mouseUp (const juce::MouseEvent& e)
{
    // On mouse-up JUCE still reports the button that was just released, so this test holds for a
    // right click.
    if (! e.mods.isRightButtonDown() || e.mouseWasDraggedSinceMouseDown() || tree == nullptr || editor == nullptr)
        return;
    const auto id = paramIdAt (e.eventComponent, editor);
    if (id.isEmpty())
        return;
    auto* param = tree->getParameter (id);
    if (param == nullptr)
        return;

    const auto pos = e.getEventRelativeTo (editor).getPosition();
    const auto french = trobe::isFrench();
    juce::Component::SafePointer<juce::AudioProcessorEditor> weak (editor);
    auto show = showFallback;
    // The event ends with this call, so the position is worked out beforehand. The editor may
    // close before the job runs, which the weak pointer detects, and `show` is a copy so that the
    // job needs nothing from this listener.
    juce::MessageManager::callAsync (
        [weak, param, pos, french, show]
        {
            auto* ed = weak.getComponent();
            if (ed == nullptr)
                return;
            // Touch it without changing it: the host takes it as the last parameter moved.
            param->beginChangeGesture();
            param->setValueNotifyingHost (param->getValue());
            param->endChangeGesture();

            if (auto* context = ed->getHostContext())
                if (auto menu = context->getContextMenuForParameter (param))
                {
                    menu->showNativeMenu (pos);
                    return;
                }
            if (show)
                show (fallbackMenu (*param, french), *ed);
        });
}
} // namespace trobe::ui
