/*
 * Tests the bilingual texts and the settings file that holds the language and theme. The settings
 * tests run in the TempDataDir fixture, which gives each one its own data folder, unsets the
 * language and theme variables and empties the language cache. Values are written with
 * writeSetting() or put straight into the file, then read back through readSettings(), isFrench()
 * and currentTheme(). The last tests go down to JsonFile, to check how a file is replaced and what
 * happens when it can't be.
 */
#include "foundation/texts.h"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/json_file.h"
#include "temp_data_dir.h"

namespace trobe
{
namespace
{
using SettingsTest = test::TempDataDir;

TEST (Txt, PicksTheAskedLanguageWithEnglishFallback)
{
    struct Case
    {
        const char* name;
        Txt txt;
        bool french;
        const char* expected;
    };
    // Only a null French text falls back to English; an empty one counts as a translation and
    // stays empty. With both null the result is an empty string.
    const Case cases[] = {
        {"english", {"Record", "Enregistrer"}, false, "Record"},
        {"french", {"Record", "Enregistrer"}, true, "Enregistrer"},
        {"null french falls back", {"Save", nullptr}, true, "Save"},
        {"empty french is kept", {"Save", ""}, true, ""},
        {"utf-8 french", {"Choir", "Ch\xc5\x93ur"}, true, "Ch\xc5\x93ur"},
        {"nothing at all", {nullptr, nullptr}, true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // juce::String's plain char constructor expects ASCII, so the expected bytes are wrapped
        // as UTF-8.
        EXPECT_EQ (c.txt.text (c.french), juce::String (juce::CharPointer_UTF8 (c.expected)));
    }
}

TEST (StripBrandPrefix, RemovesOnlyALeadingKavroAndBlank)
{
    // The prefix is the word with its blank, matched by case and at the start only. "Kavro" alone
    // has no blank and stays whole, while "Kavro " becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Kavro Key", "Key"}, {"Tavine", "Tavine"},       {"Kavro", "Kavro"},
        {"Kavro ", ""},       {"kavro Key", "kavro Key"}, {"My Kavro Key", "My Kavro Key"},
    };
    for (const auto& [in, out] : cases)
    {
        SCOPED_TRACE (in);
        EXPECT_EQ (stripBrandPrefix (in), out);
    }
}

TEST_F (SettingsTest, RoundTripKeepsOtherKeysAndWritesCrLf)
{
    // The fixture creates only the parent of the data folder, so the first write also has to
    // create the folder itself.
    writeSetting ("lang", "fr");
    writeSetting ("voice_dir", "/home/me/vocals");
    writeSetting ("theme", 3);
    writeSetting ("lang", "en"); // replaced in place

    const auto s = readSettings();
    EXPECT_EQ (s.getProperty ("lang", {}).toString(), "en");
    EXPECT_EQ (s.getProperty ("voice_dir", {}).toString(), "/home/me/vocals");
    EXPECT_EQ ((int)s.getProperty ("theme", -1), 3);
    // The second write of "lang" must keep its first position rather than move the key to the end.
    EXPECT_EQ (s.getDynamicObject()->getProperties().getName (0).toString(), "lang");

    const auto text = settingsFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CRLF pairs removed, a remaining "\n" would be a bare line ending.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    EXPECT_EQ (currentTheme(), 3);
    EXPECT_FALSE (isFrench());
    // Only the settings file: no temporary left beside it.
    EXPECT_EQ (data.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (SettingsTest, LanguageOverrideFromEnvironment)
{
    writeSetting ("lang", "fr");
    struct Case
    {
        const char* value;
        bool french;
    };
    // The file says "fr" throughout. A non-empty variable wins over it, and only the exact
    // lower-case "fr" means French, so "FR" gives English. The cache isn't emptied between cases:
    // a changed variable must show at the next call.
    const Case cases[] = {{"FR", false}, {"en", false}, {"fr", true}, {"", true /* file says fr */}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        setenv ("KAVRO_LANG", c.value, 1);
        EXPECT_EQ (isFrench(), c.french);
    }
    writeSetting ("lang", "en");
    setenv ("KAVRO_LANG", "fr", 1);
    EXPECT_TRUE (isFrench());
}

TEST_F (SettingsTest, ThemeOverrideAndFileClamp)
{
    // Themes are held to 0..4, so "7" gives 4 and "-2" gives 0. Leading digits count, so "2x"
    // gives 2, and text without a number gives 0.
    const std::pair<const char*, int> env[] = {{"7", 4}, {"-2", 0}, {"2x", 2}, {"abc", 0}, {"3", 3}};
    for (const auto& [value, theme] : env)
    {
        SCOPED_TRACE (value);
        setenv ("KAVRO_THEME", value, 1);
        EXPECT_EQ (currentTheme(), theme);
    }
    unsetenv ("KAVRO_THEME");
    EXPECT_EQ (currentTheme(), 0);
    writeSetting ("theme", 9);
    EXPECT_EQ (currentTheme(), 4);
    writeSetting ("theme", 1);
    EXPECT_EQ (currentTheme(), 1);
}

TEST_F (SettingsTest, GarbageReadsAsEmptyObject)
{
    // A damaged file is dropped whole: the truncated case names French, yet reads as English. The
    // deep object is well-formed JSON, but its 101 nested levels are refused too, so the reader
    // limits depth.
    const std::pair<const char*, juce::String> cases[] = {
        {"empty", ""},
        {"truncated", "{\"lang\": \"fr\""},
        {"not json", "lang = fr"},
        {"array", "[\"fr\"]"},
        {"string", "\"fr\""},
        {"deep nesting", juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000)},
        {"deep object", "{\"lang\":\"fr\",\"x\":" + juce::String::repeatedString ("{\"a\":", 100) + "1" +
                            juce::String::repeatedString ("}", 100) + "}"},
    };
    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        writeText (settingsFile(), text);
        // writeText bypasses writeSetting, so the cache could still answer from the previous
        // case's file.
        LanguageCache::instance().forget();
        // Starts as true, so the check below passes only if readObject sets it to false.
        bool wasObject = true;
        const auto s = JsonFile::readObject (settingsFile(), &wasObject);
        EXPECT_FALSE (wasObject);
        ASSERT_NE (s.getDynamicObject(), nullptr);
        EXPECT_EQ (s.getDynamicObject()->getProperties().size(), 0);
        EXPECT_FALSE (isFrench());
        EXPECT_EQ (currentTheme(), 0);
    }
    // An array is replaced by an object holding only the new key.
    writeText (settingsFile(), "[1, 2, 3]");
    writeSetting ("theme", 2);
    const auto s = readSettings();
    EXPECT_EQ (s.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ ((int)s.getProperty ("theme", 0), 2);
}

TEST_F (SettingsTest, CacheSeesHandEditsOnlyAfterTheCheckInterval)
{
    // The argument is a millisecond tick supplied by the test, so no real waiting is needed. The
    // check at 1000 holds through 1249, and 1250 is the first tick that looks at the file again.
    auto& cache = LanguageCache::instance();
    writeText (settingsFile(), "{\"lang\": \"en\"}");
    cache.forget();
    EXPECT_FALSE (cache.isFrench (1000));

    writeText (settingsFile(), "{\"lang\": \"fr\"}");
    EXPECT_FALSE (cache.isFrench (1100)); // still inside 250 ms: no look at the file
    EXPECT_FALSE (cache.isFrench (1249));
    EXPECT_TRUE (cache.isFrench (1250));

    // The tick wraps at 2^32.
    cache.isFrench (0xffffff00u);
    writeText (settingsFile(), "{\"lang\": \"en\"}");
    EXPECT_TRUE (cache.isFrench (0xffffff10u));
    // From 0xffffff00 to 0x00000010 is 0x110, or 272 ms, in unsigned 32-bit arithmetic, which is
    // past the interval. A plain "now is greater than last" comparison would fail here.
    EXPECT_FALSE (cache.isFrench (0x00000010u));

    // A write through writeSetting is seen at once, without waiting for the next check.
    writeSetting ("lang", "fr");
    EXPECT_TRUE (cache.isFrench (0x00000011u));
    // A removed file reads as English at the next check.
    settingsFile().deleteFile();
    // 0x200 lies 495 ms after the previous call, so the file is looked at again.
    EXPECT_FALSE (cache.isFrench (0x00000200u));
}

TEST_F (SettingsTest, ReplaceRenamesOverTheTarget)
{
    const auto target = data.getChildFile ("replace.json");
    auto obj = juce::var (new juce::DynamicObject());
    obj.getDynamicObject()->setProperty ("v", 1);
    ASSERT_TRUE (JsonFile::writeReplacing (target, obj));

    // A hard link keeps the old file: the new content must arrive in a new file renamed
    // over the name, never by rewriting the old one in place.
    const auto keep = data.getChildFile ("keep.json");
    // Both names now refer to the same file on disk. Writing in place would change what both show;
    // a rename moves only the target's name to the new file, so keep.json still reads 1.
    ASSERT_EQ (::link (target.getFullPathName().toRawUTF8(), keep.getFullPathName().toRawUTF8()), 0);
    obj.getDynamicObject()->setProperty ("v", 2);
    ASSERT_TRUE (JsonFile::writeReplacing (target, obj));

    EXPECT_EQ ((int)JsonFile::readObject (target).getProperty ("v", 0), 2);
    EXPECT_EQ ((int)JsonFile::readObject (keep).getProperty ("v", 0), 1);
    EXPECT_EQ (data.findChildFiles (juce::File::findFiles, false, ".*").size(), 0); // no hidden leftovers

    // A folder in the target's place is refused and left alone.
    const auto dir = data.getChildFile ("dir.json");
    ASSERT_TRUE (dir.createDirectory().wasOk());
    EXPECT_FALSE (JsonFile::writeReplacing (dir, obj));
    EXPECT_TRUE (dir.isDirectory());
}

TEST_F (SettingsTest, UnwritableDataFolderFailsQuietly)
{
    // The data folder's parent is a plain file, so nothing can be created below it (even as root).
    const auto blocker = root.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // The fixture's own override of this variable is still active and restores the earlier value
    // in TearDown.
    setenv ("KAVRO_DATA_DIR", blocker.getChildFile ("Kavro").getFullPathName().toRawUTF8(), 1);
    LanguageCache::instance().forget();

    writeSetting ("lang", "fr");
    writeSetting ("theme", 2);
    // The failed writes must not linger in memory either: language and theme read as their
    // defaults, not as the values just passed in.
    EXPECT_FALSE (isFrench());
    EXPECT_EQ (currentTheme(), 0);
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_FALSE (JsonFile::writeReplacing (settingsFile(), juce::var (new juce::DynamicObject())));
}
} // namespace
} // namespace trobe
