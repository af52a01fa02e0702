#pragma once

#include <cstdint>
#include <span>

#include "foundation/processor_base.h"

// Tavine's processor. Audio passes through until the chain is built.
class VoixProcessor : public trobe::ProcessorBase
{
public:
    explicit VoixProcessor (bool offline = false);
    ~VoixProcessor() override;

    juce::String productCode() const override { return "TAVINE"; }
    const std::vector<FactoryPreset>& factoryPresets() const override;
    juce::StringArray roleNames (bool french) const override;
    int presetRole (int index) const override;
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    juce::AudioProcessorEditor* createEditor() override;

    // The 332 host parameters in host order (message thread).
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // The built-in characters, indices 0..30 fixed; built once, any thread.
    static const std::vector<FactoryPreset>& characters();
    // Role 0..4 (Lead, Backs, Ad-libs, Pad, Choir) a character is grouped under, -1 for none.
    static int characterRole (int index);

    // Value texts of the directly made parameters; pure, any thread.
    static juce::String formatGate (float db, int maxLen = 0);
    static juce::String formatRelease (float ms, int maxLen = 0);
    static juce::String formatPan (float pan, int maxLen = 0);
    static juce::String formatSemitones (float st, int maxLen = 0);

    // MIX AUTO report numbers; `french` is read at each call (decimal comma).
    static juce::String formatDecimal (const bool& french, float v);
    static juce::String formatDb (const bool& french, float db);
    static juce::String formatPercent (float v);
    static juce::String formatHz (const bool& french, float hz);
    static juce::String formatTime (const bool& millis, const bool& french, float v);
    static juce::String textBeforeDot (const juce::String& text);
    static juce::String textOf (const char* utf8);

    // Stem name of bounce layer 0..28. `sectionMap`: [unused, group count, section of group 0, ...];
    // layers 5..8 are the 3D choir groups and take their section's name when the map holds them.
    static juce::String layerName (int layer, std::span<const std::int32_t> sectionMap = {});
    // Identifier of the parameter muting layer 0..5 (lead, high, low, space, choir, vox bass).
    static const char* muteParamId (int layer);

    // Voice EQ view axis: log2 of 100 Hz and of 16 kHz.
    static const float eqViewLog2Lo;
    static const float eqViewLog2Hi;
};
