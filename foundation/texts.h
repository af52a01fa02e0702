#pragma once

#include <atomic>
#include <cstdint>

#include <juce_core/juce_core.h>

namespace trobe
{
// A user-visible text in English and French. The French pointer may be null.
struct Txt
{
    const char* en = nullptr;
    const char* fr = nullptr;

    // French when asked and present (even when empty), else English, else empty.
    juce::String text (bool french) const;
};

// The per-user data folder (not created here).
juce::File dataFolder();
juce::File settingsFile();

// The settings object; empty when the file is missing or malformed. Any thread.
juce::var readSettings();

// Rewrites settings.json with one key changed, keeping every other key. Message thread.
// A failed write is quiet and leaves the previous file in place.
void writeSetting (const juce::String& key, const juce::var& value);

// Interface language: KAVRO_LANG when set ("fr" exactly is French), else the settings' "lang"
// through the language cache. Any thread but the audio thread.
bool isFrench();

// Colour theme 0..4: KAVRO_THEME's leading integer when set, else the settings' "theme".
int currentTheme();

// "Kavro Key" -> "Key"; anything not starting with "Kavro " is returned unchanged.
juce::String stripBrandPrefix (const juce::String& productName);

// Process-wide cached interface language: the settings file is looked at no more than
// every 250 ms and parsed only when it changed. Atomics only; any thread.
class LanguageCache
{
public:
    static LanguageCache& instance() noexcept;

    // The settings' language, checking the file when the last check is older than 250 ms.
    // `nowMs` is a wrapping millisecond tick.
    bool isFrench (std::uint32_t nowMs);

    // The language switch stores its choice here after writing it.
    void storeLanguage (bool french) noexcept { language.store (french ? 1 : 0); }
    void storeFileStamp (std::int64_t stamp) noexcept { fileStamp.store (stamp); }

    // Forgets everything: the next call reads the file.
    void forget() noexcept;

    // Change stamp of a file, 0 when missing: its last-write time in nanoseconds mixed with its
    // inode and size. JUCE's times have whole seconds only, and every replace makes a new inode,
    // so two writes close together are still told apart.
    static std::int64_t stampOf (const juce::File& file) noexcept;

    static constexpr std::uint32_t checkIntervalMs = 250;

private:
    std::atomic<int> language{-1}; // -1 never read, 0 English, 1 French
    std::atomic<std::uint32_t> lastCheck{0};
    std::atomic<std::int64_t> fileStamp{0};
};
} // namespace trobe
