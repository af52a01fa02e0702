/*
 * Checks the installation of the embedded script into FL Studio's Hardware folder, using a
 * temporary folder tree. installAt gets a base and a text, and its outcome is compared with what
 * lies on disk afterwards: the script's bytes, leftover temporary files and anything reached
 * through a link. The permission test drops the thread's root rights around the call, and the test
 * of the environment choice changes a process-wide variable, which the fixture puts back.
 */
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/bridge_installer.h"
#include "foundation/bridge_script.h"
#include "scoped_env.h"

namespace trobe
{
namespace
{
using Outcome = BridgeInstaller::Outcome;

// A fresh fake "shared data" base with FL Studio's Settings folder in it.
class BridgeInstallerTest : public ::testing::Test
{
protected:
    // Only Settings is made here; Hardware and what lies under it are just named, so each test
    // decides how much of the path exists.
    void SetUp() override
    {
        root =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getNonexistentChildFile ("kavro_fl_" + juce::String (juce::Random::getSystemRandom().nextInt64()), "");
        base = root.getChildFile ("Image-Line");
        settings = base.getChildFile ("FL Studio").getChildFile ("Settings");
        ASSERT_TRUE (settings.createDirectory().wasOk());
        hardware = settings.getChildFile ("Hardware");
        folder = hardware.getChildFile ("Kavro Link");
        script = folder.getChildFile ("device_KavroLink.py");
        // Set to the value it already has: the object is there so that its reset in TearDown
        // undoes any setenv a test makes.
        sharedData = std::make_unique<test::ScopedEnv> ("KAVRO_FL_SHARED_DATA", std::getenv ("KAVRO_FL_SHARED_DATA"));
    }

    void TearDown() override
    {
        // A folder without write permission would keep its contents from being deleted; chmod on a
        // path that does not exist just fails.
        for (auto f : {root, settings, hardware, folder})
            ::chmod (f.getFullPathName().toRawUTF8(), 0755);
        sharedData.reset(); // tests set it themselves: the previous value comes back
        root.deleteRecursively();
    }

    static std::string read (const juce::File& f)
    {
        juce::MemoryBlock m;
        f.loadFileAsData (m);
        return m.toString().toStdString();
    }

    static void write (const juce::File& f, const std::string& bytes)
    {
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size()));
    }

    static void symlink (const juce::File& target, const juce::File& link)
    {
        // The leading :: picks the system call over this function of the same name. The folder
        // that is to hold the link must exist.
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    }

    // Every entry of the folder that is not the script: temporary files must not stay behind.
    juce::StringArray strays() const
    {
        juce::StringArray names;
        // No flag to ignore hidden files is given, so temporary files with a leading dot are found
        // too.
        for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (e.getFile().getFileName() != "device_KavroLink.py") names.add (e.getFile().getFileName());
        return names;
    }

    const std::string embedded = BridgeScript::installBytes();
    juce::File root, base, settings, hardware, folder, script;
    std::unique_ptr<test::ScopedEnv> sharedData;
};

// "# version=N" replaced in the embedded text.
std::string withVersion (std::string text, int version)
{
    // The marker is rebuilt from the parsed number, so the text must hold it in exactly this form:
    // if find returned npos, replace would throw.
    const std::string marker = "# version=" + std::to_string (BridgeInstaller::scriptVersion (text));
    const auto at = text.find (marker);
    return text.replace (at, marker.size(), "# version=" + std::to_string (version));
}

TEST (BridgeInstallerVersion, ReadsTheIntegerAfterTheFirstMarker)
{
    const struct
    {
        const char* name;
        std::string text;
        int want;
    } cases[] = {
        {"plain", "# name=x\n# version=3\n", 3},
        {"absent", "# name=x\n", 0},
        {"empty value", "# version=\n", 0},
        {"blanks and sign", "# version=  -2x\n", -2},
        {"plus sign", "# version=+7", 7},
        {"first marker wins", "# version=5\n# version=9\n", 5},
        {"digits stop at text", "# version=12beta", 12},
        {"saturates", "# version=99999999999999999999", INT_MAX},
        {"empty text", "", 0},
    };
    // Blanks and a sign may come before the digits, the number ends at the first other character,
    // and no digits give 0. A value too large is held at INT_MAX instead of overflowing.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (BridgeInstaller::scriptVersion (c.text), c.want);
    }
}

TEST_F (BridgeInstallerTest, KeepsRewritesOrWritesByContentAndVersion)
{
    const int v = BridgeInstaller::scriptVersion (embedded);
    // 0 is also what a text without a marker gives, so the embedded script must be numbered above
    // it.
    ASSERT_GT (v, 0);
    std::string oneCharOff = withVersion (embedded, v - 1);
    oneCharOff.back() = oneCharOff.back() == 'x' ? 'y' : 'x';
    // Same version, different bytes: each \n becomes \r\n, which is enough for the script to be
    // rewritten.
    std::string crlf;
    for (char ch : embedded)
        crlf += ch == '\n' ? std::string ("\r\n") : std::string (1, ch);

    // An installed script that differs is kept only when its version is higher than the embedded
    // one; with an equal, lower or absent version, the embedded text replaces it.
    const struct
    {
        const char* name;
        bool present;
        std::string installed;
        Outcome want;
        bool endsEmbedded; // else the installed text stays
    } cases[] = {
        {"missing file", false, {}, Outcome::written, true},
        {"identical", true, embedded, Outcome::upToDate, true},
        {"newer version kept", true, withVersion (embedded, v + 1), Outcome::newerKept, false},
        {"older and one character off", true, oneCharOff, Outcome::written, true},
        {"same version edited by hand", true, embedded + "# mon ajout\n", Outcome::written, true},
        {"damaged, no version", true, "garbage", Outcome::written, true},
        {"empty file", true, "", Outcome::written, true},
        {"carriage returns", true, crlf, Outcome::written, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts without the folder, so in the missing-file case the installer has to
        // create it as well.
        folder.deleteRecursively();
        if (c.present) write (script, c.installed);
        EXPECT_EQ (BridgeInstaller::installAt (base, embedded), c.want);
        EXPECT_EQ (read (script), c.endsEmbedded ? embedded : c.installed);
        EXPECT_TRUE (strays().isEmpty()) << strays().joinIntoString (",");
    }
}

TEST_F (BridgeInstallerTest, WritesLineFeedsOnlyAndCreatesTheFolders)
{
    hardware.deleteRecursively();
    ASSERT_EQ (BridgeInstaller::installAt (base, "# version=1\r\nprint(1)\r\n"), Outcome::written);
    EXPECT_EQ (read (script), "# version=1\r\nprint(1)\r\n"); // written as given
    EXPECT_EQ (embedded.find ('\r'), std::string::npos);      // the installed script never has CR
    // The installed text is shorter than the embedded data by its carriage returns and nothing
    // else: 100 bytes with 4 of them would give 96, and 96 + 4 = 100.
    EXPECT_EQ (embedded.size() +
                   (size_t)std::count (BridgeScript::data(), BridgeScript::data() + BridgeScript::size(), '\r'),
               BridgeScript::size());
    struct stat st
    {
    };
    ASSERT_EQ (::stat (script.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0644u);
}

TEST_F (BridgeInstallerTest, WithoutSettingsNothingIsWritten)
{
    // The installer may create Hardware, but not Settings or the FL Studio folder above it:
    // without them it reports noSettings and leaves the disk as it was.
    base.getChildFile ("FL Studio").deleteRecursively();
    EXPECT_EQ (BridgeInstaller::installAt (base, embedded), Outcome::noSettings);
    EXPECT_FALSE (base.getChildFile ("FL Studio").exists());
    EXPECT_EQ (BridgeInstaller::installAt (root.getChildFile ("nowhere"), embedded), Outcome::noSettings);
    EXPECT_EQ (BridgeInstaller::installAt (juce::File(), embedded), Outcome::noSettings);
}

TEST_F (BridgeInstallerTest, RefusesLinksAndNonFoldersOnTheWay)
{
    const auto outside = root.getChildFile ("outside");
    const struct
    {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"Settings is a link",
         [&]
         {
             // The link leads to a real folder, so the link itself is the reason to refuse.
             const auto real = root.getChildFile ("realSettings");
             ASSERT_TRUE (real.createDirectory().wasOk());
             settings.deleteRecursively();
             symlink (real, settings);
         }},
        {"Hardware is a link",
         [&]
         {
             ASSERT_TRUE (outside.createDirectory().wasOk());
             symlink (outside, hardware);
         }},
        {"Kavro Link is a link",
         [&]
         {
             ASSERT_TRUE (outside.createDirectory().wasOk());
             ASSERT_TRUE (hardware.createDirectory().wasOk());
             symlink (outside, folder);
         }},
        {"Kavro Link is a file", [&] { write (folder, "x"); }},
        {"the script is a link",
         [&]
         {
             // The target holds known text, so a write through the link would show.
             write (outside.getChildFile ("victim.txt"), "keep me");
             ASSERT_TRUE (folder.createDirectory().wasOk());
             symlink (outside.getChildFile ("victim.txt"), script);
         }},
        {"the script is a dangling link",
         [&]
         {
             ASSERT_TRUE (folder.createDirectory().wasOk());
             // An existence check that follows links would find no script here, although the name
             // is taken.
             symlink (outside.getChildFile ("absent.py"), script);
         }},
        {"the script is a folder", [&] { ASSERT_TRUE (script.createDirectory().wasOk()); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first case leaves a link at the Settings path, which unlink removes as a link; on a
        // missing path it fails without effect. The folders that links led to go as well, so each
        // case plants on a bare tree.
        settings.deleteRecursively();
        ::unlink (settings.getFullPathName().toRawUTF8());
        root.getChildFile ("realSettings").deleteRecursively();
        outside.deleteRecursively();
        ASSERT_TRUE (settings.createDirectory().wasOk());
        c.plant();

        EXPECT_EQ (BridgeInstaller::installAt (base, embedded), Outcome::refused);
        // nothing reached through the link
        juce::Array<juce::File> written;
        // The iterator looks for files by default, so the folder to which the last case gives the
        // script's name is not counted.
        for (const auto& e : juce::RangedDirectoryIterator (root, true, "device_KavroLink.py"))
            if (!e.getFile().isSymbolicLink()) written.add (e.getFile());
        EXPECT_TRUE (written.isEmpty());
        if (outside.getChildFile ("victim.txt").exists())
            EXPECT_EQ (read (outside.getChildFile ("victim.txt")), "keep me");
        // The outside folder may hold the planted text file or nothing; a missing folder also
        // counts 0.
        EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories),
                   outside.getChildFile ("victim.txt").exists() ? 1 : 0);
    }
}

// Drops the filesystem rights of this thread to an ordinary user (root ignores modes otherwise).
struct AsOrdinaryUser
{
    // wasRoot is set before the body runs and decides both ends: without root there are no rights
    // to drop, and none to restore.
    AsOrdinaryUser() : wasRoot (::geteuid() == 0)
    {
        // On Linux setfsuid affects the calling thread alone. Leaving 0 also takes away root's
        // power to pass over file modes, and going back to 0 returns it.
        if (wasRoot) ::setfsuid (65534);
    }
    ~AsOrdinaryUser()
    {
        if (wasRoot) ::setfsuid (0);
    }
    const bool wasRoot;
};

TEST_F (BridgeInstallerTest, SurvivesAnUnwritableFolder)
{
    // This text differs from the embedded script and its version is not higher, so the installer
    // has to attempt a write.
    write (script, "# version=1\nold\n");
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    {
        // Scoped to the call, so the checks after it run with the former rights.
        AsOrdinaryUser user;
        EXPECT_EQ (BridgeInstaller::installAt (base, embedded), Outcome::failed);
    }
    EXPECT_EQ (read (script), "# version=1\nold\n");
    EXPECT_TRUE (strays().isEmpty());

    // a Settings folder in which Hardware cannot be made
    folder.deleteRecursively();
    hardware.deleteRecursively();
    ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), 0555), 0);
    {
        // Settings exists, so the outcome is failed and not noSettings.
        AsOrdinaryUser user;
        EXPECT_EQ (BridgeInstaller::installAt (base, embedded), Outcome::failed);
    }
    EXPECT_FALSE (hardware.exists());
}

TEST_F (BridgeInstallerTest, ChoosesTheSharedDataFolderFromTheEnvironment)
{
    setenv ("KAVRO_FL_SHARED_DATA", base.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (BridgeInstaller::chosenBase(), base);
    EXPECT_EQ (BridgeInstaller::scriptPath(), script);
    // True means that a script was written, so one that is already current gives false.
    EXPECT_TRUE (BridgeInstaller::installScript());
    EXPECT_FALSE (BridgeInstaller::installScript()); // second time: up to date
    EXPECT_EQ (read (script), embedded);

    setenv ("KAVRO_FL_SHARED_DATA", "relative/path", 1); // not a usable folder: ignored
    EXPECT_NE (BridgeInstaller::chosenBase().getFullPathName(), "relative/path");
}
} // namespace
} // namespace trobe
