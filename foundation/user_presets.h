#pragma once

#include <juce_core/juce_core.h>

namespace trobe
{
class ProcessorBase;

// User preset files of one plug-in instance: <data>/presets/Kavro <product>/[<subfolder>/]<name>.json,
// each a JSON object of parameter identifier -> plain value. Message thread.
// Names and subfolders that come from outside are made legal file names and can never reach
// outside the plug-in's preset folder; a refused one makes the operation fail quietly.
class UserPresets
{
public:
    explicit UserPresets (ProcessorBase& processor) : proc (processor) {}

    // The preset folder, or the subfolder below it (not created). An invalid File when the
    // subfolder is refused (nothing legal left, or only dots).
    juce::File folder (const juce::String& subfolder = {}) const;

    // Names of the *.json files directly in the folder, in natural order (Take 2 before Take 10).
    juce::StringArray names (const juce::String& subfolder = {}) const;

    // Writes the current plain values: of the parameters in `ids` when it is not empty, else of
    // every parameter a full save keeps. False when the name is empty once made legal, or on a
    // failed write.
    bool save (const juce::String& name, const juce::String& subfolder = {}, const juce::StringArray& ids = {}) const;

    // Applies every parameter the file names (each inside a change gesture), then calls the
    // processor's userPresetLoaded. False when the file is missing or not a JSON object.
    bool load (const juce::String& name, const juce::String& subfolder = {}) const;

    // Copies a chosen file into the preset folder under a free name ("beat", "beat (2)", ...).
    // Returns that name, or empty with `error` set to "notpreset", "otherplugin:<product>" or "write".
    juce::String importFile (const juce::File& source, juce::String& error) const;

    // Writes the current settings to `target` marked with "_plugin" (the product word), leaving
    // out the instance's own parameters and every "fl_" parameter.
    bool exportFile (const juce::File& target) const;

    // "Tavine", "Key": the product name without its leading "Kavro ".
    juce::String productWord() const;

    // Leading and trailing blanks removed, then JUCE's legal file name.
    static juce::String legalName (const juce::String& name);

    // The instance's own settings, which a full save leaves out.
    static bool isInstanceSetting (const juce::String& paramId);

private:
    ProcessorBase& proc;
};
} // namespace trobe
