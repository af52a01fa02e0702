/*
 * Resolves the interface language, theme and bilingual texts from environment variables and a JSON
 * settings file. An environment override wins and skips the file. The language goes through a
 * process-wide cache that compares file stamps before parsing, while the theme is read from the
 * file on each call without an override.
 */
#include "foundation/texts.h"

#include <algorithm>
#include <sys/stat.h>

#include "foundation/json_file.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/env.h"

namespace trobe
{
juce::String Txt::text (bool french) const
{
    if (french && fr != nullptr) return juce::String (juce::CharPointer_UTF8 (fr));
    if (en != nullptr) return juce::String (juce::CharPointer_UTF8 (en));
    return {};
}

juce::File dataFolder()
{
    return platform::dataFolder();
}

juce::File settingsFile()
{
    return dataFolder().getChildFile ("settings.json");
}

juce::var readSettings()
{
    return JsonFile::readObject (settingsFile());
}

namespace
{
bool langIsFrench (const juce::var& settings)
{
    return settings.getProperty ("lang", "en").toString() == "fr";
}
} // namespace

void writeSetting (const juce::String& key, const juce::var& value)
{
    const auto file = settingsFile();
    auto settings = JsonFile::readObject (file); // a fresh object: the file's keys, or none
    settings.getDynamicObject()->setProperty (key, value);
    if (!JsonFile::writeReplacing (file, settings)) return;

    // Keep the cache in step with what was written, whoever wrote "lang".
    auto& cache = LanguageCache::instance();
    // Storing the new stamp lets the next periodic check see an unchanged file and skip parsing it
    // again.
    cache.storeFileStamp (LanguageCache::stampOf (file));
    cache.storeLanguage (langIsFrench (settings));
}

bool isFrench()
{
    const auto forced = platform::envString ("KAVRO_LANG");
    if (forced.isNotEmpty()) return forced == "fr";
    return LanguageCache::instance().isFrench (platform::tickMs());
}

int currentTheme()
{
    const auto forced = platform::envString ("KAVRO_THEME");
    const int theme = forced.isNotEmpty() ? forced.getIntValue() : (int)readSettings().getProperty ("theme", 0);
    // Out-of-range values land on the nearest theme: 9 gives 4 and -1 gives 0.
    return std::clamp (theme, 0, 4);
}

juce::String stripBrandPrefix (const juce::String& productName)
{
    return productName.startsWith ("Kavro ") ? productName.substring (6) : productName;
}

LanguageCache& LanguageCache::instance() noexcept
{
    static LanguageCache cache;
    return cache;
}

bool LanguageCache::isFrench (std::uint32_t nowMs)
{
    const int cached = language.load();
    // Unsigned subtraction survives the tick's wrap: from 0xFFFFFF00 to 0x10 is 272 ms, so a check
    // is due.
    if (cached == -1 || nowMs - lastCheck.load() >= checkIntervalMs)
    {
        lastCheck.store (nowMs);
        const auto file = settingsFile();
        // The stamp is taken before the read. If the file is replaced in between, the older stamp
        // is kept and a later check parses again.
        const auto stamp = stampOf (file);
        // The -1 test is needed for a missing file, whose stamp 0 equals the initial fileStamp;
        // parsing then settles on the default, English.
        if (cached == -1 || stamp != fileStamp.load())
        {
            const bool french = langIsFrench (JsonFile::readObject (file));
            fileStamp.store (stamp);
            language.store (french ? 1 : 0);
            return french;
        }
    }
    return cached == 1;
}

void LanguageCache::forget() noexcept
{
    language.store (-1);
    lastCheck.store (0);
    fileStamp.store (0);
}

std::int64_t LanguageCache::stampOf (const juce::File& file) noexcept
{
    struct stat st
    {
    };
    // A directory or other non-regular file counts as missing.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &st) != 0 ||
        !S_ISREG (st.st_mode))
        return 0;
    auto stamp = (std::uint64_t)st.st_mtim.tv_sec * 1000000000ULL + (std::uint64_t)st.st_mtim.tv_nsec;
    stamp ^= ((std::uint64_t)st.st_ino + 0x9e3779b97f4a7c15ULL) * 0xbf58476d1ce4e5b9ULL;
    stamp ^= (std::uint64_t)st.st_size << 17;
    return (std::int64_t) (stamp | 1); // never 0, which means missing
}
} // namespace trobe
