#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "platform/data_folder.h"
#include "platform/shared_memory.h"
#include "test_isolation.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
juce::String env (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? juce::String (v) : juce::String();
}

// What every test program starts with, whatever the shell handed it: its own data folder in a
// fresh temporary folder, its own shared-memory names, no inherited switch.
TEST (TestProgram, RunsOnAPrivateDataFolderAndSharedMemoryPrefix)
{
    const auto data = trobe::platform::dataFolder();
    EXPECT_EQ (data.getFullPathName(), env ("KAVRO_DATA_DIR"));
    EXPECT_TRUE (data.getParentDirectory().getFileName().startsWith ("kavro_tests_")) << data.getFullPathName();
    EXPECT_TRUE (data.getParentDirectory().isDirectory());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_FALSE (data.isAChildOf (home.getChildFile (".config"))) << data.getFullPathName();

    const auto name = trobe::platform::sharedObjectName ("KavroLink_v2");
    EXPECT_EQ (name, "/trobetest" + std::to_string ((long) getpid()) + "_KavroLink_v2." + std::to_string ((long) geteuid()));
    for (const char* inherited : { "KAVRO_LANG", "KAVRO_THEME", "KAVRO_PROF", "KAVRO_ORVAN_NOLEARN" })
        EXPECT_TRUE (env (inherited).isEmpty()) << inherited;
}

// The same program started from a hostile shell: a data folder and prefix pointing at the user's
// own, and switches that change what the plug-ins do. The check above must hold in it too.
TEST (TestProgram, IgnoresAHostileShellEnvironment)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    ASSERT_TRUE (self.existsAsFile());
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const std::string userData = home.getChildFile (".config/Kavro").getFullPathName().toStdString();

    const std::string command = "env KAVRO_DATA_DIR='" + userData + "' KAVRO_SHM_PREFIX= KAVRO_LANG=fr KAVRO_PROF=1 "
                                + "KAVRO_ORVAN_NOLEARN=1 '" + self.getFullPathName().toStdString()
                                + "' --gtest_filter=TestProgram.RunsOnAPrivateDataFolderAndSharedMemoryPrefix"
                                + " > /dev/null 2>&1";
    EXPECT_EQ (std::system (command.c_str()), 0);
}
} // namespace
