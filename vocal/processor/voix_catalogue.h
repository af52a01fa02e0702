#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/processor_base.h"

// What the vocal processor declares and names without an instance: its host parameters, its
// characters, the roles' defaults and levels, value texts and layer names. All static and pure.
// VoixProcessor derives from it, so `VoixProcessor::formatDb` reads as it always did; a file
// that only names or formats includes this header alone, not the processor's chain.
struct VoixCatalogue
{
    // The 332 host parameters in host order (message thread).
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // The built-in characters, indices 0..30 fixed; built once, any thread.
    static const std::vector<trobe::ProcessorBase::FactoryPreset>& characters();
    // Role 0..4 (Lead, Backs, Ad-libs, Pad, Choir) a character is grouped under, -1 for none.
    static int characterRole (int index);
    // The role's parameter defaults beside Lead's (Lead's list is empty).
    static const std::vector<trobe::ParamValue>& roleDefaults (int role);
    // Level in dB each role is set to against the others. Any thread.
    static float roleTargetLevel (int role) noexcept;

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
