/*
 * Turns parameter values into display text and maps layer numbers to stem names and mute parameter
 * ids. Number formatters differ in whether they pick a unit or special word before or after
 * rounding, which decides what values near a limit look like. The name lookups clamp their index,
 * so an out-of-range number gives the first or last entry.
 */
#include "vocal/processor/voix_catalogue.h"

#include <algorithm>
#include <cmath>

// Value texts never depend on the interface language; only the MIX AUTO report numbers
// take a decimal comma in French.

const float VoixCatalogue::eqViewLog2Lo = std::log2 (100.0f);
const float VoixCatalogue::eqViewLog2Hi = std::log2 (16000.0f);

juce::String VoixCatalogue::formatGate (float db, int)
{
    if (db > -0.5f)
        return "Mute";
    return juce::String (juce::roundToInt (db)) + " dB";
}

juce::String VoixCatalogue::formatRelease (float ms, int)
{
    if (ms < 1.0f)
        return "Auto";
    if (ms < 1000.0f) // tested before rounding: 999.6 reads "1000 ms"
        return juce::String (juce::roundToInt (ms)) + " ms";
    // From 1000 ms upwards the value is shown in seconds with two decimals: 1500 reads "1.50 s".
    return juce::String (ms / 1000.0, 2, false) + " s";
}

juce::String VoixCatalogue::formatPan (float pan, int)
{
    // Rounded before the test, so 0.004 reads "C" and -0.25 reads "L 25".
    const auto n = juce::roundToInt (pan * 100.0);
    if (n == 0)
        return "C";
    return n < 0 ? "L " + juce::String (-n) : "R " + juce::String (n);
}

juce::String VoixCatalogue::formatSemitones (float st, int)
{
    const auto n = juce::roundToInt (st);
    return (n > 0 ? "+" : "") + juce::String (n) + " st";
}

juce::String VoixCatalogue::formatDecimal (const bool& french, float v)
{
    auto s = juce::String ((double) v, 1, false);
    return french ? s.replaceCharacter ('.', ',') : s;
}

juce::String VoixCatalogue::formatDb (const bool& french, float db)
{
    // The limit matches the single decimal shown: 0.04 prints as "0.0" and gets no plus sign.
    return (db > 0.05f ? "+" : "") + formatDecimal (french, db) + " dB";
}

juce::String VoixCatalogue::formatPercent (float v)
{
    return juce::String (juce::roundToInt (v * 100.0)) + " %";
}

juce::String VoixCatalogue::formatHz (const bool& french, float hz)
{
    // Compared before rounding, so 999.6 reads "1000 Hz", while 2500 reads "2.5 kHz", or "2,5 kHz"
    // with the French comma.
    if (hz >= 1000.0f)
        return formatDecimal (french, hz / 1000.0f) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String VoixCatalogue::formatTime (const bool& millis, const bool& french, float v)
{
    if (millis)
        return juce::String (juce::roundToInt (v)) + " ms";
    return formatDecimal (french, v) + " s"; // v is already in seconds
}

juce::String VoixCatalogue::textBeforeDot (const juce::String& text)
{
    const juce::String sep (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    const auto at = text.indexOf (sep);
    // Text without the separator is kept whole, apart from trimming.
    return (at < 0 ? text : text.substring (0, at)).trim();
}

juce::String VoixCatalogue::textOf (const char* utf8)
{
    return utf8 != nullptr ? juce::String (juce::CharPointer_UTF8 (utf8)) : juce::String();
}

// The stem names must keep the order of the lanes in StemCapture, because the lane number is the
// index.
juce::String VoixCatalogue::layerName (int layer, std::span<const std::int32_t> sectionMap)
{
    static const char* const stems[] = {
        "Lead",         "Creative_Filter", "+12",           "-12",          "Creative_Octave",
        "Choir3D_1",    "Choir3D_2",       "Choir3D_3",     "Choir3D_4",    "Reverb",
        "Reverb_Short", "Reverb_Plate",    "Reverb_Hall",   "Reverb_Lush",  "Creative_Room",
        "Delay",        "Creative_Echo",   "Creative_Lush", "Creative_Reverse", "Space",
        "Choir",        "Choir_Reverb",    "VoxBass_Sub",   "VoxBass_Grit", "VoxBass_Breath",
        "VoxBass_DroppedVoice", "VoxBass_Tail", "VoxBass_Room", "Silences",
    };
    static const char* const sections[] = { "Sopranos", "Altos", "Tenors", "Basses" };

    // Entry 1 of the map is the number of groups, and sections start at entry 2. For layer 6 and a
    // map ending in 2, 0, 3 after its first entry, group 1 reads slot 3 and gives
    // "Choir3D_Basses". If the group is not covered, the numbered name "Choir3D_2" is used.
    if (layer >= 5 && layer <= 8 && sectionMap.size() >= 2)
    {
        const auto group = layer - 5;
        const auto slot = 2 + (std::size_t) group;
        // the map comes from the caller: its count and its length must both hold the group
        if (group < sectionMap[1] && slot < sectionMap.size())
            return juce::String ("Choir3D_") + sections[std::clamp (sectionMap[slot], 0, 3)];
    }
    return stems[std::clamp (layer, 0, (int) std::size (stems) - 1)];
}

const char* VoixCatalogue::muteParamId (int layer)
{
    // This index counts mute groups, not stem lanes: 3 is the space group here, whereas lane 3 is
    // "-12". Passing a lane number such as 9 would clamp to "vb_mute".
    static const char* const ids[] = { "lead_mute", "high_mute", "low_mute", "space_mute", "choir_mute", "vb_mute" };
    return ids[std::clamp (layer, 0, (int) std::size (ids) - 1)];
}
