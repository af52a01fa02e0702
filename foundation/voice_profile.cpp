/*
 * Keeps one voice pitch in a small JSON profile, spells a pitch as a note name and hands it to the
 * processor's parameter. Reading falls back from the current file to the legacy one, then to the
 * caller's default, while saving only touches the current file. Nothing is cached, so each read
 * goes to disk.
 */
#include "foundation/voice_profile.h"

#include <cmath>

#include "foundation/json_file.h"
#include "foundation/processor_base.h"
#include "foundation/texts.h"

namespace trobe
{
juce::File voiceProfileFile()
{
    const auto folder = dataFolder();
    return folder.getFullPathName().isEmpty() ? juce::File() : folder.getChildFile ("voice_profile.json");
}

juce::File legacyVoiceProfileFile()
{
    const auto folder = dataFolder();
    return folder.getFullPathName().isEmpty() ? juce::File()
                                              : folder.getParentDirectory().getChildFile ("Trobe/profil_voix.json");
}

float readVoiceHz (float def)
{
    auto file = voiceProfileFile();
    // The legacy file stands in only when the current one is absent or is a folder; a current file
    // with unusable content gives `def` instead.
    if (file.getFullPathName().isEmpty() || !file.exists() || file.isDirectory()) file = legacyVoiceProfileFile();
    if (!file.existsAsFile()) return def;

    bool isObject = false;
    const auto profile = JsonFile::readObject (file, &isObject);
    if (!isObject || !profile.hasProperty ("voix_hz")) return def;
    const auto v = (double)profile["voix_hz"]; // a text counts as the number it begins with
    // NaN fails both comparisons, so it gives `def` too.
    return v > 50.0 && v < 1000.0 ? (float)v : def;
}

bool saveVoiceProfile (float hz, int voicedFrames)
{
    const auto file = voiceProfileFile();
    if (file.getFullPathName().isEmpty()) return false;
    auto* obj = new juce::DynamicObject();
    // The var shares ownership of the reference-counted object, so `obj` stays valid until the
    // function returns.
    juce::var profile (obj);
    obj->setProperty ("voix_hz", (double)hz);
    obj->setProperty ("note", noteNameOfHz (hz));
    obj->setProperty ("trames_voisees", voicedFrames);
    obj->setProperty ("date", juce::Time::getCurrentTime().toISO8601 (true));
    return JsonFile::writeReplacing (file, profile);
}

juce::String noteNameOfHz (float hz)
{
    if (!(hz > 0.0f) || !std::isfinite (hz)) return "-";
    static const char* const names[] = {"Do", "Do#", "Re", "Re#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si"};
    // 440 Hz gives 69: index 9, octave 4, "La4". 262 Hz gives about 60.02, so k is 60 with 2 cents
    // left over: "Do4 +2c".
    const double m = 12.0 * std::log2 ((double)hz / 440.0) + 69.0;
    const long k = std::lround (m);                       // half away from zero
    const long c = std::lround ((m - (double)k) * 100.0); // cents, -50..50
    auto text = juce::String (names[((k % 12) + 12) % 12]) + juce::String ((int)(k / 12 - 1));
    if (c > 0)
        text << " +" << (int)c << "c";
    else if (c < 0)
        text << " " << (int)c << "c";
    return text;
}

void setVoicePitch (ProcessorBase& processor, float hz)
{
    auto* tree = processor.tree();
    auto* param = tree != nullptr ? tree->getParameter ("voix_hz") : nullptr;
    // NaN would pass through the clamp's comparisons and reach the host.
    if (param == nullptr || !std::isfinite (hz)) return;
    param->setValueNotifyingHost (param->convertTo0to1 (juce::jlimit (60.0f, 800.0f, hz)));
}
} // namespace trobe
