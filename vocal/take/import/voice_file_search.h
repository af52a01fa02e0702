#pragma once

#include <juce_core/juce_core.h>

namespace trobe::voicesearch
{
// Places the search looks in: the user's stems folder (three levels deep), the folder of the
// last dropped or chosen vocal file (one level), the most recent host project (its folder, two
// levels) and the host's recent audio files.
struct Places
{
    juce::File stems, voiceDir, recentProject;
    juce::Array<juce::File> recentFiles;
};

// The places of this user: "<profile>/Kavro/Stems", "voice_dir" of settings.json when it names
// an existing folder, and the platform's recent project and files (none on this system).
Places userPlaces();

// Lower case, trimmed, without any of " _-.()[]".
juce::String normaliseVoiceName (const juce::String& name);
// A normalised name that only says "vocal" (one of 28 words, trailing digits ignored).
bool isGenericVocalName (const juce::String& normalised);
// a was modified after b (a missing file counts as 1970).
bool isNewerFile (const juce::File& a, const juce::File& b);

// Audio files whose normalised base name equals the track's, newest first, at most 6, each once.
// Host default names ("Insert 3", "Master", "Track 2", ...) and names of 2 characters or fewer
// find nothing; a generic name is searched for only in the recent project's folder. The scan
// visits at most 40,000 folder entries. Never fails: unreadable places give no entries.
juce::Array<juce::File> find (const juce::String& trackName, const Places& places);
} // namespace trobe::voicesearch
