/*
 * Checks the one-line request file, a time in milliseconds and the word on or off. parseRequest is
 * tested on bare text, while writeOff and readRequest work on real files inside the folder that
 * FreshDataFolder sets through an environment variable. That object must exist before the first
 * call that looks for the folder.
 */
#include "platform/clock.h"
#include "scoped_env.h"
#include "vocal/mixauto/premaster_request.h"

#include <gtest/gtest.h>

namespace
{
// A data folder of its own under the test's private one, so every case starts empty.
struct FreshDataFolder
{
    // Must stay declared before `env`, whose initialiser uses its path. juce::TemporaryFile only
    // picks a free name and creates nothing, so a test can see the folder missing at first.
    juce::TemporaryFile dir;
    trobe::test::ScopedEnv env{"KAVRO_DATA_DIR", dir.getFile().getChildFile ("Kavro").getFullPathName().toStdString()};
    // Removes the whole tree, because a plain delete of the path fails on a folder with contents.
    ~FreshDataFolder() { dir.getFile().deleteRecursively(); }
};
} // namespace

// The line is trimmed and split at single spaces; the state is on only if the second word is
// exactly "on". The time is read from leading digits, so "soon on" gives 0 and still on.
TEST (PremasterRequest, ReadsTimeAndStateFromTheLine)
{
    const struct
    {
        const char* name;
        const char* text;
        std::int64_t time;
        bool on;
    } cases[] = {
        {"on", "17 on", 17, true},
        {"off", "17 off", 17, false},
        {"capitals are off", "17 ON", 17, false},
        {"white space around", " \t17 on\r\n", 17, true},
        {"two spaces: the second word is empty", "17  on", 17, false},
        {"one word", "on", 0, false},
        {"empty", "", 0, false},
        {"no digits", "soon on", 0, true},
        {"leading digits only", "123abc on", 123, true},
        {"negative", "-42 on", -42, true},
        {"more words are ignored", "1734567890123 off extra words", 1734567890123, false},
        {"overflow saturates", "99999999999999999999999 on", INT64_MAX, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = trobe::premaster::parseRequest (c.text);
        EXPECT_EQ (r.timeMs, c.time);
        EXPECT_EQ (r.on, c.on);
    }
}

TEST (PremasterRequest, WriteCreatesTheFoldersAndReplacesTheFile)
{
    FreshDataFolder data;
    const auto folder = trobe::premaster::folder();
    EXPECT_EQ (folder.getFileName(), "premaster");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "Kavro");
    EXPECT_FALSE (folder.exists()) << "asking for the folder creates nothing";

    const auto missing = trobe::premaster::readRequest();
    EXPECT_EQ (missing.timeMs, 0);
    EXPECT_FALSE (missing.on);

    const auto before = trobe::platform::wallClockMs();
    trobe::premaster::writeOff();
    const auto after = trobe::platform::wallClockMs();
    const auto file = folder.getChildFile ("request.txt");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.endsWith (" off"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const auto read = trobe::premaster::readRequest();
    EXPECT_FALSE (read.on);
    // The clock is read on both sides of the write; the bounds are inclusive since all three
    // readings can share a millisecond.
    EXPECT_GE (read.timeMs, before);
    EXPECT_LE (read.timeMs, after);

    // An "on" written by someone else is replaced whole; no temporary file stays behind.
    file.replaceWithText ("5 on plus a much longer line than ours");
    trobe::premaster::writeOff();
    EXPECT_FALSE (trobe::premaster::readRequest().on);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    // Counting hidden files as well catches a leftover temporary file with a hidden name.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (PremasterRequest, UnreadablePlacesGiveTheEmptyRequest)
{
    FreshDataFolder data;
    const auto file = trobe::premaster::folder().getChildFile ("request.txt");
    {
        SCOPED_TRACE ("a folder named request.txt");
        ASSERT_TRUE (file.createDirectory());
        const auto r = trobe::premaster::readRequest();
        EXPECT_EQ (r.timeMs, 0);
        EXPECT_FALSE (r.on);
        // Clears the name for the next block but leaves the parent folder, which the file written
        // there needs.
        file.deleteRecursively();
    }
    {
        SCOPED_TRACE ("a file far larger than a request line");
        // Begins like a valid "on" request, so the off result shows that the size, not the
        // wording, made it unreadable.
        juce::String big = "17 on ";
        big << juce::String::repeatedString ("x", 70000);
        ASSERT_TRUE (file.replaceWithText (big));
        EXPECT_FALSE (trobe::premaster::readRequest().on);
    }
}
