#pragma once

#include <juce_core/juce_core.h>

namespace trobe::taketext
{
// The take tuner stores its status text in English only; the French form is looked up here
// when the text is shown (exact, whole-text matches). Every text the tuner sets belongs in the
// table of take_texts.cpp, or it stays English in the French interface.
inline constexpr const char* pressCapture = "Press REC, play your vocal, then stop";
inline constexpr const char* capturing = "Capturing: play your vocal, then stop";
inline constexpr const char* nothingCaptured = "Nothing recorded: press REC and play your vocal";
inline constexpr const char* readingFile = "Reading your file...";
inline constexpr const char* unreadableFile = "Could not read this audio file";
inline constexpr const char* fileAnalysed = "File analysed: press play for 2 seconds so it lines up by itself";
// fileAnalysed for a WAV whose header its recorder never finished, read to the end of the file.
inline constexpr const char* fileUnfinished =
    "Unfinished recording read to its end: press play for 2 seconds so it lines up by itself";
inline constexpr const char* lineUpFailed = "Could not line the file up: listening to the track instead";
inline constexpr const char* readingPitch = "Reading your pitch...";
inline constexpr const char* separating = "Cleaning: separating voice and breath...";
inline constexpr const char* savedTakeMissing = "Saved take not found: press REC again";
inline constexpr const char* loadingTake = "Loading your take...";
inline constexpr const char* rateChanged = "Sample rate changed since the take was recorded: press REC again";
inline constexpr const char* ready = "Ready";
inline constexpr const char* previousRestored = "Previous version restored";
inline constexpr const char* nextRestored = "Next version restored";
// Texts of this build beyond the fixed table above.
inline constexpr const char* analysingTake = "Analysing your take...";
inline constexpr const char* renderingTake = "Rendering your take...";
// A render after the take's first, while the last one plays.
inline constexpr const char* renderingAgain = "Updating your render...";
// Take not saved, by the cause found on the disk (platform::whyNotWritten); the first when none.
inline constexpr const char* takeNotSaved = "Take not saved: the disk refused it, it stays until you close";
inline constexpr const char* takeNotSavedNoSpace =
    "Take not saved: the disk is full (free some space), it stays until you close";
inline constexpr const char* takeNotSavedReadOnly =
    "Take not saved: the data folder is read-only, it stays until you close";
inline constexpr const char* takeNotSavedInTheWay =
    "Take not saved: a file or a broken link stands where the takes folder goes, it stays until you close";
// Take saved without its fix file (the crackle and click repairs), by the cause found on the disk:
// the next load searches the repairs again.
inline constexpr const char* fixesNotSaved = "Take saved, but not its click repairs: the disk refused them";
inline constexpr const char* fixesNotSavedNoSpace =
    "Take saved, but not its click repairs: the disk is full (free some space)";
inline constexpr const char* jobOutOfMemory = "Take job stopped: not enough memory, the take is unchanged";
inline constexpr const char* jobError = "Take job stopped by an error, the take is unchanged";
inline constexpr const char* nothingChanged = "Nothing changed: your take is the same here (all your edits are kept)";

// What the recording prompts become while the window has no REC button (statusText), and the
// invitation shown while automatic capture is armed.
inline constexpr const char* listening = "Press play: Tavine listens to your track by itself";
inline constexpr const char* noTakeLive = "No take yet: Tavine works on your voice live";
inline constexpr const char* noTake = "No take yet";
inline constexpr const char* savedTakeGone = "Saved take not found";
inline constexpr const char* rateChangedTakeIdle = "Sample rate changed since the take was recorded: this take cannot play";

// The track-changed line of the status: `listening` (automatic listening on) says it is heard
// again; otherwise it asks for REC only when the window offers that button.
juce::String trackChanged (bool listening, bool captureOffered, bool french);

// "Punch-in: 2.5 s replaced, everything around kept" (the capture hand-over).
juce::String punchIn (double replacedSeconds);

// fileAnalysed for a file longer than a take may be: "File cut to its first 8:00 of 40:12: press
// play for 2 seconds so it lines up by itself" (minutes and seconds).
juce::String fileCut (double keptSeconds, double fileSeconds);
bool isFileCut (const juce::String& english);

// "Found <name>: press play for 2 seconds so it lines up by itself" (the file search).
juce::String foundFile (const juce::String& fileName);

// The French form of an English status text (the table, or the punch-in text with its
// seconds); empty when the text is neither.
juce::String frenchFor (const juce::String& english);

// Number of rows of the table, and row i's English text (tests walk the table).
int count() noexcept;
const char* englishAt (int index) noexcept;
} // namespace trobe::taketext
