/*
 * Checks that the embedded host script matches its source on disk, opens with the expected header
 * and works when run. Two tests inspect the bytes in memory. The last installs them under a
 * temporary root, has Python list the scenarios of the stub driver, then runs them all against the
 * installed copy and looks for one "ok" line per listed name.
 */
#include <string>

#include <gtest/gtest.h>

#include "foundation/bridge_installer.h"
#include "foundation/bridge_script.h"

namespace trobe
{
namespace
{
const juce::File kStubDir = juce::File (TROBE_SOURCE_DIR).getChildFile ("tests/foundation/fl_stub");

TEST (BridgeScript, EmbedsTheResourceByteForByte)
{
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (juce::File (TROBE_SOURCE_DIR)
                     .getChildFile ("foundation/resources/device_KavroLink.py")
                     .loadFileAsData (onDisk));
    ASSERT_EQ (BridgeScript::size(), onDisk.getSize());
    EXPECT_EQ (std::string (BridgeScript::data(), BridgeScript::size()), onDisk.toString().toStdString());
    // The terminator sits one past size(), so data() can be read as a C string while size() counts
    // script bytes only.
    EXPECT_EQ (BridgeScript::data()[BridgeScript::size()], '\0');
}

TEST (BridgeScript, StartsWithTheHeaderFlStudioReads)
{
    const auto& s = BridgeScript::installBytes();
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this header.
    EXPECT_EQ (s.rfind ("# name=Kavro Link\n# url=\n# version=", 0), 0u);
    EXPECT_EQ (BridgeInstaller::scriptVersion (s), 3);
    EXPECT_EQ (s.find ('\r'), std::string::npos);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (s.data(), (int)s.size()));
    EXPECT_EQ (s.back(), '\n');
}

// Tries fixed paths in order, without consulting PATH. An empty result makes the caller skip its
// test.
juce::String findPython()
{
    for (auto* candidate : {"/usr/bin/python3", "/usr/local/bin/python3", "/bin/python3"})
        if (juce::File (candidate).existsAsFile()) return candidate;
    return {};
}

struct RunResult
{
    // Stays -1 when the process cannot be started, so a check for 0 fails.
    int exitCode = -1;
    juce::String output;
};

RunResult run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    RunResult r;
    if (!p.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)) return r;
    // Reading to the end comes before the wait: a child that filled the pipe with nobody reading
    // would block and not exit.
    r.output = p.readAllProcessOutput();
    p.waitForProcessToFinish (20000);
    r.exitCode = (int)p.getExitCode();
    return r;
}

// The installed copy runs against stand-in host modules that record every request: play-head
// moves from the goto pulse and position, the hand-shake, fader readings, the instrument
// bridge and the mix bridge (see fl_stub/bridge_scenarios.py for each scenario's checks).
TEST (BridgeScript, DrivesTheHostThroughTheStandInModules)
{
    const auto python = findPython();
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile (
                              "kavro_fl_script_" + juce::String (juce::Random::getSystemRandom().nextInt64()), "");
    ASSERT_TRUE (root.getChildFile ("FL Studio/Settings").createDirectory().wasOk());
    ASSERT_EQ (BridgeInstaller::installAt (root, BridgeScript::installBytes()), BridgeInstaller::Outcome::written);
    const auto script = BridgeInstaller::scriptPathUnder (root);
    const auto driver = kStubDir.getChildFile ("bridge_scenarios.py").getFullPathName();

    const auto list = run ({python, "-B", driver, script.getFullPathName(), "list"});
    ASSERT_EQ (list.exitCode, 0) << list.output;
    auto names = juce::StringArray::fromLines (list.output.trim());
    // The loop further down checks just the names that were listed, so a scenario missing from the
    // list would otherwise go unnoticed.
    for (auto* required :
         {"goto_edge", "fader", "rescan_on_name_change", "brulem_goto", "clips", "mix_names", "mix_levels"})
        EXPECT_TRUE (names.contains (required)) << required;

    const auto all = run ({python, "-B", driver, script.getFullPathName(), "all"});
    EXPECT_EQ (all.exitCode, 0) << all.output;
    const auto lines = juce::StringArray::fromLines (all.output);
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (lines.contains ("ok " + name)) << all.output;
    }
    root.deleteRecursively();
}
} // namespace
} // namespace trobe
