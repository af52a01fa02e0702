#pragma once

#include <string_view>

#include <juce_core/juce_core.h>

namespace trobe
{
// Installs the FL Studio bridge script into "<base>/FL Studio/Settings/Hardware/Kavro Link/".
// The base is FL Studio's shared-data folder or "<Documents>/Image-Line". Message thread.
//
// Below the base nothing is reached through a symbolic link, and the file is swapped in
// through a hidden temporary file, so a crash never leaves half a script behind.
struct BridgeInstaller
{
    enum class Outcome
    {
        written,    // missing, damaged, edited or older: the embedded script was written
        upToDate,   // identical content: untouched
        newerKept,  // a newer version (installed by a newer Tavine) stays in place
        noSettings, // FL Studio's Settings folder is not there: not set up for this user
        refused,    // a link or a non-folder on the way, or the target is not a regular file
        failed      // the write itself failed; the previous file, if any, is unchanged
    };

    static constexpr const char* folderName = "Kavro Link";
    static constexpr size_t maxInstalledBytes = 1 << 20; // larger files are read only this far

    // The base whose "FL Studio/Settings" exists as a folder, else the first candidate;
    // an empty File when there is no candidate at all.
    static juce::File chosenBase();

    // The script's full path under the chosen base (empty when there is no base).
    static juce::File scriptPath();
    static juce::File scriptPathUnder (const juce::File& base);

    // The integer after the first "# version=" (leading blanks and a sign allowed), 0 when absent.
    static int scriptVersion (std::string_view text);

    // Installs under the chosen base; true when it wrote the file.
    static bool installScript();

    // Installs `script` under `base`.
    static Outcome installAt (const juce::File& base, std::string_view script);
};
} // namespace trobe
