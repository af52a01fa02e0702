/*
 * Finds the FL Studio settings folder among the candidate bases and installs the bridge script
 * below it. installAt opens the folders step by step, reads the installed copy, and replaces it
 * only if its bytes differ and its version is not newer. Its result tells a missing setup, a
 * blocked path and a failed write apart.
 */
#include "foundation/bridge_installer.h"

#include <climits>

#include "foundation/bridge_script.h"
#include "platform/fl_studio_folders.h"
#include "platform/no_follow_dir.h"

namespace trobe
{
namespace
{
using platform::NoFollowDir;

// "<base>/FL Studio/Settings", each step checked for links.
NoFollowDir openSettings (const juce::File& base)
{
    return NoFollowDir::open (base).child ("FL Studio", false).child ("Settings", false);
}
} // namespace

juce::File BridgeInstaller::chosenBase()
{
    const auto bases = platform::FlStudioFolders::candidateBases();
    for (const auto& b : bases)
        if (openSettings (b).isOpen()) return b;
    return bases.isEmpty() ? juce::File() : bases.getFirst();
}

juce::File BridgeInstaller::scriptPathUnder (const juce::File& base)
{
    if (base.getFullPathName().isEmpty()) return {};
    return base.getChildFile ("FL Studio")
        .getChildFile ("Settings")
        .getChildFile ("Hardware")
        .getChildFile (folderName)
        .getChildFile (BridgeScript::fileName);
}

juce::File BridgeInstaller::scriptPath()
{
    return scriptPathUnder (chosenBase());
}

// Reads one optional sign and then digits up to the first other character, so "# version= -12x"
// gives -12. A marker without digits gives 0, the same as no marker.
int BridgeInstaller::scriptVersion (std::string_view text)
{
    constexpr std::string_view marker = "# version=";
    const auto at = text.find (marker);
    if (at == std::string_view::npos) return 0;
    size_t i = at + marker.size();
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Clamping after each digit keeps v at or below INT_MAX, so the next v * 10 cannot overflow a
    // long long and the result fits an int with either sign.
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min<long long> (v * 10 + (text[i] - '0'), INT_MAX); // a silly long number saturates
    return (int)(negative ? -v : v);
}

bool BridgeInstaller::installScript()
{
    // False does not have to mean failure: an identical or newer script left in place also gives
    // false.
    const auto base = chosenBase();
    return base.getFullPathName().isNotEmpty() && installAt (base, BridgeScript::installBytes()) == Outcome::written;
}

BridgeInstaller::Outcome BridgeInstaller::installAt (const juce::File& base, std::string_view script)
{
    const auto settings = openSettings (base);
    if (!settings.isOpen())
    {
        // present but a link or a file is refused; simply absent means FL is not set up
        const auto flStudio = NoFollowDir::open (base).child ("FL Studio", false);
        // Looks one level below the deepest folder that opened: for Settings inside FL Studio, or
        // else for FL Studio inside the base.
        const bool there =
            flStudio.isOpen() ? flStudio.hasEntry ("Settings") : NoFollowDir::open (base).hasEntry ("FL Studio");
        return there ? Outcome::refused : Outcome::noSettings;
    }

    const auto hardware = settings.child ("Hardware", true);
    const auto folder = hardware.child (folderName, true);
    if (!folder.isOpen())
    {
        // something other than a folder on the way is refused; a folder we may not write is a failure
        const bool blocked = hardware.isOpen() ? hardware.hasEntry (folderName) && !hardware.hasDirectory (folderName)
                                               : settings.hasEntry ("Hardware") && !settings.hasDirectory ("Hardware");
        return blocked ? Outcome::refused : Outcome::failed;
    }

    juce::MemoryBlock installed;
    switch (folder.readFile (BridgeScript::fileName, installed, maxInstalledBytes))
    {
    case NoFollowDir::Read::refused:
        return Outcome::refused;
    case NoFollowDir::Read::ok:
    {
        const std::string_view old (static_cast<const char*> (installed.getData()), installed.getSize());
        // Versions matter only once the bytes differ. Embedded 3 against installed 4 keeps the
        // installed file, while an edited copy with the same version passes both tests and is
        // overwritten.
        if (old == script) return Outcome::upToDate;
        if (scriptVersion (script) < scriptVersion (old)) return Outcome::newerKept;
        break;
    }
    case NoFollowDir::Read::missing:
        break;
    }

    return folder.replaceFile (BridgeScript::fileName, script.data(), script.size()) ? Outcome::written
                                                                                     : Outcome::failed;
}
} // namespace trobe
