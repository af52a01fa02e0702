#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "foundation/param_factories.h"

namespace trobe
{
// The AudioProcessor base of both plug-ins: buses, base parameters and state.
// Message thread unless noted.
class ProcessorBase : public juce::AudioProcessor
{
public:
    ProcessorBase();
    ~ProcessorBase() override;

    // Appends voix_hz, bypass, duck, duck_depth: parameters 0..3 of both plug-ins.
    static void addBaseParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

    // A parameter identifier and a plain value: presets, role defaults and characters are lists of it.
    struct ParamValue
    {
        const char* id;
        float value;
    };

    struct FactoryPreset
    {
        const char* nameEn;
        const char* nameFr;
        std::vector<ParamValue> values;
        bool hidden = false;
    };

    // Hooks of the subclass, in this order.
    virtual int linkRole() const { return 0; }
    virtual void selectKeySource (const juce::String&) {}
    virtual juce::StringArray statusText (bool french) const { return {}; }
    virtual juce::String productCode() const = 0;
    virtual const std::vector<FactoryPreset>& factoryPresets() const = 0;
    virtual bool isPresetHidden (int) const { return false; }
    virtual juce::StringArray roleNames (bool french) const { return {}; }
    virtual int presetRole (int) const { return -1; }
    virtual double historyBeats() const { return 4.0; }
    virtual float overlayCurveAt (float) const { return -1.0f; }
    virtual void userPresetLoaded() {}
    virtual void presetApplied (int) {}
    virtual void presetAboutToApply (int) {}
    virtual juce::String undoLabel() const { return {}; }
    virtual void snapshotRestored (const juce::String&) {}

    const juce::String getName() const override;
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 4.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Kavro"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int size) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState* tree() const noexcept { return params.get(); }

protected:
    // The subclass builds its tree in its constructor and hands it over.
    void setTree (std::unique_ptr<juce::AudioProcessorValueTreeState> t) { params = std::move (t); }
    juce::String productName;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState> params;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorBase)
};
} // namespace trobe
