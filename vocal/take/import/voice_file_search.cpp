#include "vocal/take/import/voice_file_search.h"

#include <algorithm>
#include <set>

#include "foundation/texts.h"
#include "platform/clock.h"
#include "platform/recent_files.h"
#include "vocal/engine/take_cancel.h"
#include "vocal/take/import/voice_file_reader.h"
#include "vocal/take/take_texts.h"
#include "vocal/take/take_tuner.h"

namespace trobe
{
namespace voicesearch
{
namespace
{
const char* const kGenericWords[] = {
    "voix",   "voice",   "voices",    "vocal",          "vocals", "vox",      "lead",
    "leads",  "leadvox", "leadvocal", "mainvocal",      "chant",  "acapella", "acappella",
    "acap",   "rec",     "recording", "enregistrement", "audio",  "prise",    "take",
    "choeur", "choeurs", "backs",     "adlib",          "adlibs", "voixlead", "voixprincipale",
};

struct Scan
{
    juce::String name;
    int budget = 40000;
    juce::Array<juce::File> found;

    void folder (const juce::File& dir, int depth)
    {
        if (budget <= 0 || !dir.isDirectory()) return;
        for (const auto& entry : juce::RangedDirectoryIterator (
                 dir, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            if (--budget <= 0) return;
            const auto& f = entry.getFile();
            if (entry.isDirectory())
            {
                if (depth > 0) folder (f, depth - 1);
            }
            else if (f.hasFileExtension (audioimport::extensions) &&
                     normaliseVoiceName (f.getFileNameWithoutExtension()) == name)
                found.add (f);
        }
    }
};
} // namespace

juce::String normaliseVoiceName (const juce::String& name)
{
    return name.toLowerCase().trim().removeCharacters (" _-.()[]");
}

bool isGenericVocalName (const juce::String& normalised)
{
    auto s = normalised;
    while (s.isNotEmpty() && juce::CharacterFunctions::isDigit (s.getLastCharacter()))
        s = s.dropLastCharacters (1);
    return std::any_of (std::begin (kGenericWords), std::end (kGenericWords), [&] (const char* w) { return s == w; });
}

bool isNewerFile (const juce::File& a, const juce::File& b)
{
    const auto time = [] (const juce::File& f)
    { return f.exists() ? f.getLastModificationTime().toMilliseconds() : 0; };
    return time (a) > time (b);
}

Places userPlaces()
{
    tune::throwIfAbortedUnwatched(); // a take worker whose instance closed reads none of its settings
    Places p;
    p.stems = platform::userProfileFolder().getChildFile ("Kavro").getChildFile ("Stems");
    const auto dir = readSettings().getProperty ("voice_dir", {}).toString().trim();
    if (dir.isNotEmpty() && juce::File::isAbsolutePath (dir) && juce::File (dir).isDirectory())
        p.voiceDir = juce::File (dir);
    p.recentProject = platform::flStudioRecentProject();
    p.recentFiles = platform::edisonRecentFiles();
    return p;
}

juce::Array<juce::File> find (const juce::String& trackName, const Places& places)
{
    Scan scan;
    scan.name = normaliseVoiceName (trackName);
    const auto& name = scan.name;
    if (name.length() <= 2 || name.startsWith ("insert") || name == "master" || name == "current" ||
        name.startsWith ("piste") || name.startsWith ("track"))
        return {};
    const bool generic = isGenericVocalName (name);

    struct Entry
    {
        juce::File folder;
        int depth;
    };
    std::vector<Entry> folders;
    if (!generic)
    {
        folders.push_back ({places.stems, 3});
        if (places.voiceDir.isDirectory()) folders.push_back ({places.voiceDir, 1});
    }
    if (places.recentProject.existsAsFile()) folders.push_back ({places.recentProject.getParentDirectory(), 2});
    if (!generic)
        for (const auto& f : places.recentFiles)
            if (f.existsAsFile() && normaliseVoiceName (f.getFileNameWithoutExtension()) == name) scan.found.add (f);
    for (const auto& e : folders)
        scan.folder (e.folder, e.depth);

    auto found = scan.found;
    std::sort (found.begin(), found.end(), isNewerFile);
    juce::Array<juce::File> out;
    std::set<juce::String> seen;
    for (const auto& f : found)
        if (seen.insert (f.getFullPathName().toLowerCase()).second && out.size() < 6) out.add (f);
    return out;
}
} // namespace voicesearch

juce::Array<juce::File> TakeTuner::findVoiceFiles (const juce::String& trackName)
{
    return voicesearch::find (trackName, voicesearch::userPlaces());
}

void TakeTuner::autoFindVoiceFile()
{
    const auto name = trackName();
    {
        const juce::ScopedLock sl (idLock);
        if (name.isEmpty() || name == lastSearchedName || savedTakeId.isNotEmpty() || switchRequest.isNotEmpty() ||
            fileLoadRequest.isNotEmpty())
            return;
    }
    // The tick wraps: "reached" is a signed difference.
    const bool due = (std::int32_t) (platform::tickMs() - noSearchBeforeMs.load (std::memory_order_acquire)) >= 0;
    // Through the lease: the worker never reads the owner's tree once it closed.
    if (!due || plainParam ("clean_on", 1.0) < 0.5 || analysedTake() != nullptr || captureArmed.load (std::memory_order_acquire) ||
        savedTakePending.load (std::memory_order_acquire) || status.load (std::memory_order_acquire) != 0 ||
        capturedFirst.load (std::memory_order_acquire) < capturedEnd.load (std::memory_order_acquire))
        return;
    {
        const juce::ScopedLock sl (idLock);
        lastSearchedName = name; // each name is searched once
    }
    const auto files = findVoiceFiles (name);
    // A file this build cannot read (an MP3, a damaged WAV) gives way to the next one found;
    // the ones after the loaded file stay candidates for the line-up.
    for (int i = 0; i < files.size(); ++i)
    {
        foundFiles.clear();
        for (int k = i + 1; k < files.size(); ++k)
            foundFiles.push_back (files[k].getFullPathName());
        if (loadAudioFile (files[i].getFullPathName()))
        {
            setStatusWhile (4, taketext::foundFile (files[i].getFileName()));
            return;
        }
        if (abort.load (std::memory_order_acquire)) return;
    }
    foundFiles.clear();
}
} // namespace trobe
