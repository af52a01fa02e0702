/*
 * Checks how a voice's pitch is named, stored and read back, and how it reaches the pitch
 * parameter. readVoiceHz takes the new profile file if it exists and the older one otherwise, and
 * returns its argument when the file chosen has no usable pitch; saveVoiceProfile writes the new
 * file. The file tests run in a temporary data folder, which the ones on note names and on
 * setVoicePitch do without.
 */
#include "foundation/voice_profile.h"

#include "foundation/json_file.h"
#include "temp_data_dir.h"
#include "test_processor.h"

namespace trobe
{
namespace
{
using VoiceProfileTest = test::TempDataDir;

TEST (NoteName, SolfegeWithOctaveAndCents)
{
    // Cents are rounded to the nearest whole and left out at zero: 261.63 Hz is 0.03 cents above
    // Do4 and prints Do4, while 261 Hz is 4.1 below and prints -4c. Zero, negative and NaN input
    // all give a dash.
    const std::pair<float, const char*> cases[] = {
        {196.6f, "Sol3 +5c"}, {440.0f, "La4"}, {100.0f, "Sol2 +35c"}, {261.0f, "Do4 -4c"},
        {261.63f, "Do4"},     {27.5f, "La0"},  {8.1758f, "Do-1"},     {4186.01f, "Do8"},
        {466.16f, "La#4"},    {0.0f, "-"},     {-440.0f, "-"},        {std::nanf (""), "-"},
    };
    for (const auto& [hz, name] : cases)
    {
        SCOPED_TRACE (hz);
        EXPECT_EQ (noteNameOfHz (hz), name);
    }
}

TEST_F (VoiceProfileTest, ReadsPitchOnlyInsideTheOpenRange)
{
    struct Case
    {
        const char* name;
        const char* json;
        float expected;
    };
    const float def = 196.6f;
    // Both bounds are excluded, so 50 and 1000 fall back to the default while 50.5 passes. Text
    // counts by the number it begins with.
    const Case cases[] = {
        {"lower bound excluded", R"({"voix_hz": 50})", def},
        {"just above", R"({"voix_hz": 50.5})", 50.5f},
        {"typical", R"({"voix_hz": 212.25, "note": "Sol#3"})", 212.25f},
        {"just below top", R"({"voix_hz": 999.9})", 999.9f},
        {"upper bound excluded", R"({"voix_hz": 1000})", def},
        {"text starting with a number", R"({"voix_hz": "180 Hz"})", 180.0f},
        {"text without number", R"({"voix_hz": "high"})", def},
        {"huge", R"({"voix_hz": 1e999})", def},
        {"missing key", R"({"note": "La4"})", def},
        {"array", R"([220])", def},
        {"garbage", "voix_hz=220", def},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeText (voiceProfileFile(), c.json);
        EXPECT_FLOAT_EQ (readVoiceHz (def), c.expected);
    }
}

TEST_F (VoiceProfileTest, OlderProfileOnlyWhenTheNewOneIsMissing)
{
    EXPECT_FLOAT_EQ (readVoiceHz (196.6f), 196.6f); // neither exists

    writeText (legacyVoiceProfileFile(), R"({"voix_hz": 180, "autre": 1})");
    EXPECT_EQ (legacyVoiceProfileFile().getParentDirectory().getFileName(), "Trobe");
    EXPECT_FLOAT_EQ (readVoiceHz (196.6f), 180.0f);

    // A folder in the new profile's place counts as missing.
    ASSERT_TRUE (voiceProfileFile().createDirectory().wasOk());
    EXPECT_FLOAT_EQ (readVoiceHz (196.6f), 180.0f);
    // The folder has to go before a file can be written at the same path.
    ASSERT_TRUE (voiceProfileFile().deleteRecursively());

    // A present new profile wins, even when its pitch is unusable.
    writeText (voiceProfileFile(), R"({"voix_hz": 240})");
    EXPECT_FLOAT_EQ (readVoiceHz (196.6f), 240.0f);
    writeText (voiceProfileFile(), R"({"voix_hz": 20})");
    // The older file still holds 180, so getting the default shows that an unusable new profile
    // does not fall through to it.
    EXPECT_FLOAT_EQ (readVoiceHz (196.6f), 196.6f);
}

TEST_F (VoiceProfileTest, SaveWritesKeysInOrderAndReadsBack)
{
    const auto before = juce::Time::getCurrentTime();
    ASSERT_TRUE (saveVoiceProfile (212.5f, 340));
    EXPECT_FLOAT_EQ (readVoiceHz (196.6f), 212.5f);

    bool isObject = false;
    const auto p = JsonFile::readObject (voiceProfileFile(), &isObject);
    ASSERT_TRUE (isObject);
    const auto& props = p.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 4);
    const char* order[] = {"voix_hz", "note", "trames_voisees", "date"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (props.getName (i).toString(), order[i]);
    // Sol#3 is 207.65 Hz, and 212.5 Hz lies 40 cents above it.
    EXPECT_EQ (p["note"].toString(), "Sol#3 +40c");
    EXPECT_EQ ((int)p["trames_voisees"], 340);
    const auto date = juce::Time::fromISO8601 (p["date"].toString());
    EXPECT_LE (std::abs ((date - before).inSeconds()), 5.0);
    EXPECT_TRUE (voiceProfileFile().loadFileAsString().contains ("\r\n"));
}

TEST_F (VoiceProfileTest, UnwritableFolderFailsQuietly)
{
    const auto blocker = root.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // The data folder now lies below a regular file, so it cannot be created.
    setenv ("KAVRO_DATA_DIR", blocker.getChildFile ("Kavro").getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (saveVoiceProfile (220.0f, 10));
    EXPECT_FLOAT_EQ (readVoiceHz (196.6f), 196.6f);
}
TEST (SetVoicePitch, ClampsToTheParameterRange)
{
    test::TestProcessor proc;
    // The parameter runs from 60 to 800 Hz, narrower than what readVoiceHz lets through: a profile
    // at 900 is read as such and then set as 800.
    const std::pair<float, float> cases[] = {{220.0f, 220.0f}, {30.0f, 60.0f}, {5000.0f, 800.0f}, {60.0f, 60.0f}};
    for (const auto& [in, expected] : cases)
    {
        SCOPED_TRACE (in);
        setVoicePitch (proc, in);
        EXPECT_NEAR (proc.plain ("voix_hz"), expected, 0.05f);
        EXPECT_NEAR (proc.voiceHz(), expected, 0.05f);
    }
    setVoicePitch (proc, std::nanf (""));
    // NaN has to end at a finite value inside the range, here its lower end.
    EXPECT_NEAR (proc.plain ("voix_hz"), 60.0f, 0.05f);
}
} // namespace
} // namespace trobe
