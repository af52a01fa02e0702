/*
 * Provides a processor that makes no sound and exists to be driven and inspected. The constructor
 * builds the parameter tree, the overrides answer from public fields that a test fills in, and the
 * notification hooks append to public lists that a test reads back. plain() and setPlain() reach
 * the parameters in their own units.
 */
#pragma once

#include "foundation/processor_base.h"

namespace trobe::test
{
// A small concrete processor: the base parameters plus a few of each kind, with presets,
// roles and hooks the tests can set and observe.
class TestProcessor : public ProcessorBase
{
public:
    explicit TestProcessor (const char* product = "Tavine", const char* rootTag = "KavroOrvan")
    {
        productName = product;
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        addBaseParameters (l);
        l.add (range ("gain", "Gain", -24.0f, 24.0f, 0.0f, "dB", 1, 100.0f));
        l.add (pct ("mix", "Mix", 0.5f));
        l.add (choice ("role", "Role", { "Lead", "Backs", "Ad-libs", "Pad", "Choir" }, 0));
        l.add (range ("out_pan", "Pan", -1.0f, 1.0f, 0.0f, "", 2, 5.0f));
        l.add (pct ("link_amt", "Link amount", 0.5f));
        l.add (pct ("fl_fader", "Fader", 0.8f));
        l.add (choice ("mode", "Mode", { "Soft", "Medium", "Hard" }, 1));
        l.add (std::make_unique<trobe::BoolParameter> (juce::ParameterID{"solo", 1}, "Solo", false));
        // The layout must be complete here, since it is moved into the tree. The nullptr means the
        // tree has no undo manager.
        setTree (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, rootTag, std::move (l)));
    }

    juce::String productCode() const override { return "TEST"; }
    const std::vector<FactoryPreset>& factoryPresets() const override { return presets; }
    juce::StringArray roleNames (bool) const override { return roles; }
    // An index without an entry gives -1: with presetRoles { 2, 0 }, preset 1 has role 0 and
    // preset 2 has -1.
    int presetRole (int i) const override { return i >= 0 && i < (int) presetRoles.size() ? presetRoles[(size_t) i] : -1; }
    juce::String undoLabel() const override { return label; }
    // Shares one list with presetApplied, so a test can check the order of the two hooks as well
    // as their indices.
    void presetAboutToApply (int i) override { calls.push_back ("about " + juce::String (i)); }
    void presetApplied (int i) override { calls.push_back ("applied " + juce::String (i)); }
    void snapshotRestored (const juce::String& l) override { restoredLabels.add (l); }

    void prepareToPlay (double fs, int block) override { prepareServices (fs, block); }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // id must name a parameter in the layout, because the pointer is used unchecked. getValue() is
    // normalised to 0..1, hence the conversion.
    float plain (const char* id) const
    {
        auto* p = tree()->getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }
    // Goes through the host notification, so listeners see the change as they would a user's edit.
    // The same rule for id applies.
    void setPlain (const char* id, float v)
    {
        auto* p = tree()->getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    using ProcessorBase::claimLinkSlot;
    using ProcessorBase::setOffline;

    std::vector<FactoryPreset> presets;
    juce::StringArray roles;
    std::vector<int> presetRoles; // role of each preset index
    juce::String label;
    std::vector<juce::String> calls;
    juce::StringArray restoredLabels;
};
} // namespace trobe::test
