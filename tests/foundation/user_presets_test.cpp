/*
 * Saves, loads, lists, imports and exports presets through UserPresets against a temporary data
 * folder, and checks both the files left on disk and the values that come back into the processor.
 * The usual path is to set parameters on proc, write them out through presets, change them and
 * read them back, so that a match can only come from the file. PresetProcessor counts the load
 * callback and the gestures that loading causes. Import and export work on files outside the
 * preset folder, while names and subfolders given by callers are held inside it.
 */
#include "foundation/user_presets.h"

#include "foundation/json_file.h"
#include "temp_data_dir.h"
#include "test_processor.h"

namespace trobe
{
namespace
{
// Listens to itself: the constructor registers it as its own listener and the destructor takes it
// off again, so the gesture counters see what UserPresets does to the parameters.
class PresetProcessor : public test::TestProcessor, private juce::AudioProcessorListener
{
public:
    explicit PresetProcessor (const char* product = "Tavine") : TestProcessor (product) { addListener (this); }
    ~PresetProcessor() override { removeListener (this); }

    void userPresetLoaded() override { ++loadedCalls; }

    int loadedCalls = 0, gesturesBegun = 0, gesturesEnded = 0;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gesturesBegun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gesturesEnded; }
};

class UserPresetsTest : public test::TempDataDir
{
protected:
    // Returns the keys in the order the file holds them, so callers compare order as well as
    // content. The file must hold a JSON object, since the keys are read through its
    // DynamicObject.
    juce::StringArray keysOf (const juce::File& f) const
    {
        juce::StringArray keys;
        bool isObject = false;
        const auto v = JsonFile::readObject (f, &isObject);
        EXPECT_TRUE (isObject) << f.getFullPathName();
        for (const auto& p : v.getDynamicObject()->getProperties())
            keys.add (p.name.toString());
        return keys;
    }

    // Every file the test left anywhere below the temporary root must sit inside `inside`.
    void expectAllFilesInside (const juce::File& inside) const
    {
        for (const auto& f : root.findChildFiles (juce::File::findFiles, true))
            EXPECT_TRUE (f.isAChildOf (inside)) << f.getFullPathName();
    }

    juce::File writeSource (const juce::String& name, const juce::String& json) const
    {
        auto f = root.getChildFile ("outside").getChildFile (name);
        writeText (f, json);
        return f;
    }

    PresetProcessor proc;
    // Works on proc, so it has to be declared after it: members are built in declaration order and
    // destroyed in reverse.
    UserPresets presets{proc};
};

TEST_F (UserPresetsTest, FolderIsPerProduct)
{
    EXPECT_EQ (presets.folder(), data.getChildFile ("presets/Kavro Tavine"));
    EXPECT_EQ (presets.folder ("mod_eq"), data.getChildFile ("presets/Kavro Tavine/mod_eq"));
    PresetProcessor key ("Kavro Key");
    // This product name already begins with Kavro, so the prefix is not added a second time; the
    // product word is the name without it.
    EXPECT_EQ (UserPresets (key).folder(), data.getChildFile ("presets/Kavro Key"));
    EXPECT_EQ (UserPresets (key).productWord(), "Key");
}

TEST_F (UserPresetsTest, FullSaveLeavesOutInstanceSettingsInParameterOrder)
{
    proc.setPlain ("gain", 6.5f);
    proc.setPlain ("mode", 2.0f);
    proc.setPlain ("voix_hz", 300.0f);
    // The blanks around the name are dropped, and an empty identifier list asks for a full save.
    ASSERT_TRUE (presets.save ("  My take ", {}, {}));

    const auto file = presets.folder().getChildFile ("My take.json");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (keysOf (file), juce::StringArray ({"gain", "mix", "out_pan", "fl_fader", "mode"}));
    const auto v = JsonFile::readObject (file);
    EXPECT_NEAR ((double)v["gain"], 6.5, 1e-5);
    EXPECT_NEAR ((double)v["mix"], 0.5, 1e-6);
    EXPECT_EQ ((int)v["mode"], 2);
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // An identifier list takes exactly those, instance settings included.
    ASSERT_TRUE (presets.save ("only mix", {}, {"mix"}));
    EXPECT_EQ (keysOf (presets.folder().getChildFile ("only mix.json")), juce::StringArray ({"mix"}));
    // Identifiers the processor does not know, here nope, are skipped without failing the save.
    ASSERT_TRUE (presets.save ("pitch", "mod_voice", {"voix_hz", "nope"}));
    EXPECT_EQ (keysOf (presets.folder ("mod_voice").getChildFile ("pitch.json")), juce::StringArray ({"voix_hz"}));
}

TEST_F (UserPresetsTest, LoadAppliesEveryKnownKeyWithGestures)
{
    proc.setPlain ("gain", -3.0f);
    proc.setPlain ("mix", 0.25f);
    ASSERT_TRUE (presets.save ("a", {}, {}));
    proc.setPlain ("gain", 12.0f);
    proc.setPlain ("mix", 0.9f);
    proc.setPlain ("voix_hz", 440.0f);

    ASSERT_TRUE (presets.load ("a"));
    EXPECT_NEAR (proc.plain ("gain"), -3.0f, 1e-4);
    EXPECT_NEAR (proc.plain ("mix"), 0.25f, 1e-6);
    EXPECT_NEAR (proc.plain ("voix_hz"), 440.0f, 0.05f); // not in a full save: kept
    EXPECT_EQ (proc.loadedCalls, 1);
    // One gesture per key in the file: gain, mix, out_pan, fl_fader and mode.
    EXPECT_EQ (proc.gesturesBegun, 5);
    EXPECT_EQ (proc.gesturesEnded, 5);

    // A hand-made file: every known key applies (instance settings too), the rest is ignored.
    writeText (presets.folder().getChildFile ("hand.json"),
               R"({"voix_hz": 250, "gain": [1], "mode": "1", "bypass": true, "zzz": 5, "mix": 1e999, "out_pan": 9})");
    ASSERT_TRUE (presets.load ("hand"));
    EXPECT_NEAR (proc.plain ("voix_hz"), 250.0f, 0.05f);
    EXPECT_NEAR (proc.plain ("gain"), -3.0f, 1e-4); // array: ignored
    EXPECT_EQ (proc.plain ("mode"), 1.0f);          // numeric text
    EXPECT_EQ (proc.plain ("bypass"), 1.0f);
    EXPECT_NEAR (proc.plain ("mix"), 0.25f, 1e-6);    // not finite: ignored
    EXPECT_NEAR (proc.plain ("out_pan"), 1.0f, 1e-6); // clamped to the range

    struct Case
    {
        const char* name;
        const char* text;
    };
    const Case bad[] = {{"array", "[1, 2]"}, {"garbage", "gain=1"}, {"empty", ""}};
    for (const auto& c : bad)
    {
        SCOPED_TRACE (c.name);
        writeText (presets.folder().getChildFile (juce::String (c.name) + ".json"), c.text);
        EXPECT_FALSE (presets.load (c.name));
    }
    EXPECT_FALSE (presets.load ("missing"));
    // Only a and hand count: a refused or missing file does not reach userPresetLoaded.
    EXPECT_EQ (proc.loadedCalls, 2);
}

TEST_F (UserPresetsTest, NamesInNaturalOrderWithoutSubfolders)
{
    for (auto n : {"Take 10", "take 2", "Alpha", "Take 1"})
        ASSERT_TRUE (presets.save (n, {}, {}));
    ASSERT_TRUE (presets.save ("Inner", "mod_eq", {}));
    writeText (presets.folder().getChildFile ("notes.txt"), "x");
    ASSERT_TRUE (presets.folder().getChildFile ("dir.json").createDirectory().wasOk());

    // Case is ignored and digits compare by value, so take 2 comes before Take 10. The text file
    // and the folder named dir.json are left out, as is the preset saved in mod_eq.
    EXPECT_EQ (presets.names(), juce::StringArray ({"Alpha", "Take 1", "take 2", "Take 10"}));
    EXPECT_EQ (presets.names ("mod_eq"), juce::StringArray ({"Inner"}));
    EXPECT_TRUE (presets.names ("mod_none").isEmpty());
}

TEST_F (UserPresetsTest, HostileNamesStayInsideThePresetFolder)
{
    // A preset planted beside the data folder, which a climbing name would reach.
    writeText (root.getChildFile ("x.json"), R"({"gain": 20})");
    writeText (data.getChildFile ("presets/x.json"), R"({"gain": 20})");

    struct Case
    {
        const char* name;
        const char* subfolder;
        bool saved;
    };
    // Names and subfolders are reduced, not refused, as long as something usable is left: the
    // subfolder a/../.. keeps its letter and is accepted, while one made only of dots and slashes
    // is refused.
    const Case cases[] = {
        {"../x", "", true},  {"../../x", "", true},  {"a/b", "", true},     {"/etc/passwd", "", true},
        {"..", "", true},    {"x\\y:z", "", true},   {"", "", false},       {"   ", "", false},
        {"***", "", false},  {"p", "..", false},     {"p", "../..", false}, {"p", "/", false},
        {"p", "...", false}, {"p", "a/../..", true}, {"p", "mod_fx", true}, {"p", "../../../../tmp", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " in " + c.subfolder);
        const auto before = root.findChildFiles (juce::File::findFiles, true);
        EXPECT_EQ (presets.save (c.name, c.subfolder, {}), c.saved);
        const auto after = root.findChildFiles (juce::File::findFiles, true);
        // An accepted save adds exactly one file, so no two cases may reduce to the same file; a
        // refused one leaves nothing behind.
        EXPECT_EQ (after.size(), before.size() + (c.saved ? 1 : 0));
        for (const auto& f : after)
            if (!before.contains (f)) EXPECT_TRUE (f.isAChildOf (presets.folder())) << f.getFullPathName();
        // load must reduce the pair the same way as save: accepted pairs are found again, and
        // refused ones do not reach the planted files.
        EXPECT_EQ (presets.load (c.name, c.subfolder), c.saved);
    }
    // The planted files were never applied; "../x" names the legal "..x" inside the folder.
    EXPECT_LT (proc.plain ("gain"), 19.0f);
    EXPECT_TRUE (presets.folder().getChildFile ("..x.json").existsAsFile());
    // The parent folder holds the planted x.json, so an empty list shows that names does not climb
    // either.
    EXPECT_TRUE (presets.names ("..").isEmpty());
}

TEST_F (UserPresetsTest, ImportPicksAFreeNameAndDropsTheMarker)
{
    const auto src = writeSource ("beat.json", R"({"_plugin": "Tavine", "gain": 4.5, "unknown": 1})");
    juce::String error = "untouched";
    EXPECT_EQ (presets.importFile (src, error), "beat");
    // beat.json now exists, so the second import counts up from 2 instead of overwriting it.
    EXPECT_EQ (presets.importFile (src, error), "beat (2)");
    EXPECT_EQ (error, "untouched");
    // Only the marker is dropped; the key that no parameter has is kept in the stored file.
    EXPECT_EQ (keysOf (presets.folder().getChildFile ("beat (2).json")), juce::StringArray ({"gain", "unknown"}));
    ASSERT_TRUE (presets.load ("beat (2)"));
    EXPECT_NEAR (proc.plain ("gain"), 4.5f, 1e-4);

    // A folder of the next name does not count as taken: the write then fails.
    ASSERT_TRUE (presets.folder().getChildFile ("beat (3).json").createDirectory().wasOk());
    EXPECT_EQ (presets.importFile (src, error), "");
    EXPECT_EQ (error, "write");

    // A name with nothing legal in it is stored as "Preset".
    const auto blank = writeSource ("  .json", R"({"mix": 0.1})");
    // This file has no _plugin key and is still taken: a known parameter key is enough.
    EXPECT_EQ (presets.importFile (blank, error), "Preset");
}

TEST_F (UserPresetsTest, ImportRefusesForeignAndNonPresetFiles)
{
    // product names the importing processor and error the exact code expected; the part after the
    // colon is the marker as the file gives it.
    struct Case
    {
        const char* name;
        const char* json;
        const char* product;
        const char* error;
    };
    const Case cases[] = {
        {"tavine into key", R"({"_plugin": "Tavine", "gain": 1})", "Kavro Key", "otherplugin:Tavine"},
        {"key into tavine", R"({"_plugin": "Key", "gain": 1})", "Tavine", "otherplugin:Key"},
        {"no known key", R"({"volume": 1, "_plugin": "Tavine"})", "Tavine", "notpreset"},
        {"only marker", R"({"_plugin": "Tavine"})", "Tavine", "notpreset"},
        {"array", R"([{"gain": 1}])", "Tavine", "notpreset"},
        {"garbage", "gain: 1", "Tavine", "notpreset"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PresetProcessor p (c.product);
        juce::String error;
        EXPECT_EQ (UserPresets (p).importFile (writeSource ("in.json", c.json), error), "");
        EXPECT_EQ (error, c.error);
        // The data folder is shared by all cases, so an empty list also shows that earlier ones
        // for this product stored nothing.
        EXPECT_TRUE (UserPresets (p).names().isEmpty());
    }
    juce::String error;
    EXPECT_EQ (presets.importFile (root.getChildFile ("missing.json"), error), "");
    EXPECT_EQ (error, "notpreset");
}

TEST_F (UserPresetsTest, ExportMarksTheProductAndRoundTripsThroughImport)
{
    proc.setPlain ("gain", -7.5f);
    const auto target = root.getChildFile ("outside/Tavine - Mine.json");
    ASSERT_TRUE (presets.exportFile (target));
    // An export puts the marker first and leaves out fl_fader, which a full save keeps.
    EXPECT_EQ (keysOf (target), juce::StringArray ({"_plugin", "gain", "mix", "out_pan", "mode"}));
    EXPECT_EQ (JsonFile::readObject (target)["_plugin"].toString(), "Tavine");

    // Moves gain away from the exported value, so that -7.5 can only come back from the file.
    proc.setPlain ("gain", 0.0f);
    juce::String error;
    const auto name = presets.importFile (target, error);
    EXPECT_EQ (name, "Tavine - Mine");
    ASSERT_TRUE (presets.load (name));
    EXPECT_NEAR (proc.plain ("gain"), -7.5f, 1e-4);

    PresetProcessor key ("Kavro Key");
    EXPECT_EQ (UserPresets (key).importFile (target, error), "");
    EXPECT_EQ (error, "otherplugin:Tavine");
}

TEST_F (UserPresetsTest, UnwritableDataFolderFailsQuietly)
{
    const auto blocker = root.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // A folder below a regular file cannot be created, whatever the user's permissions. presets
    // was built before this line, so the failures show that it looks up the data folder when
    // called, not when constructed.
    setenv ("KAVRO_DATA_DIR", blocker.getChildFile ("Kavro").getFullPathName().toRawUTF8(), 1);

    EXPECT_FALSE (presets.save ("a", {}, {}));
    EXPECT_FALSE (presets.load ("a"));
    EXPECT_TRUE (presets.names().isEmpty());
    juce::String error;
    EXPECT_EQ (presets.importFile (writeSource ("b.json", R"({"gain": 1})"), error), "");
    // The source itself is readable and valid, hence write and not notpreset.
    EXPECT_EQ (error, "write");
    EXPECT_FALSE (presets.exportFile (blocker.getChildFile ("x.json")));
}
} // namespace
} // namespace trobe
