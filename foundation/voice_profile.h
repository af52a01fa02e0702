#pragma once

#include <juce_core/juce_core.h>

namespace trobe
{
class ProcessorBase;

// The singer's remembered voice pitch. Message thread.

// <data>/voice_profile.json, and the older <data>/../Trobe/profil_voix.json read when it is missing.
juce::File voiceProfileFile();
juce::File legacyVoiceProfileFile();

// The profile's "voix_hz" when strictly between 50 and 1000 Hz, else `def`.
float readVoiceHz (float def);

// Writes {"voix_hz", "note", "trames_voisees", "date"}; quiet when the folder is unwritable.
bool saveVoiceProfile (float hz, int voicedFrames);

// "Sol3 +5c", "La4", "Do4 -4c"; "-" for f <= 0. French solfege names, MIDI octaves (60 = Do4).
juce::String noteNameOfHz (float hz);

// Sets voix_hz to `hz` clamped to 60..800, notifying the host, without a change gesture.
// Nothing when the processor has no such parameter.
void setVoicePitch (ProcessorBase& processor, float hz);
} // namespace trobe
