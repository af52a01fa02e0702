/*
 * Checks that forwardKeyToHost declines a key for a null and a non-null window alike, and that
 * desktopFolder follows HOME, which the second test points at a scratch folder and then puts back.
 */
#include <gtest/gtest.h>

#include "platform/host_window.h"

#include <cstdlib>

TEST (HostWindow, KeysAreNotHandedToAHostWindowHere)
{
    EXPECT_FALSE (trobe::platform::forwardKeyToHost (nullptr, ' '));
    int fakeWindow = 0;
    EXPECT_FALSE (trobe::platform::forwardKeyToHost (&fakeWindow, ' '));
}

TEST (HostWindow, DesktopFolderIsAnExistingFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("desktop_home_" + juce::String (juce::Random().nextInt64()), "");
    ASSERT_TRUE (home.createDirectory().wasOk());
    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // no Desktop folder: the home folder
    EXPECT_EQ (trobe::platform::desktopFolder(), home);
    // with one: that folder
    ASSERT_TRUE (home.getChildFile ("Desktop").createDirectory().wasOk());
    // HOME is unchanged since the first call, so this passes only if the folder is looked up again
    // each time.
    EXPECT_EQ (trobe::platform::desktopFolder(), home.getChildFile ("Desktop"));

    setenv ("HOME", oldHome.toRawUTF8(), 1);
    home.deleteRecursively();
}
