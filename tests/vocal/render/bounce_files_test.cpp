/*
 * Checks how rendered layers are keyed, named, split into segments and written as 24-bit stereo
 * WAV files. A key packs layer, mode and variant, and decides the output's name and whether it is
 * a file or a folder. Audio first goes to a part file next to its target: opening writes a header,
 * writers place frames by position, finishing sets the length, and replacing turns the part into
 * the target. Forked child processes hold parts open and are killed, to show that a starting
 * bounce thread clears abandoned parts and leaves those still being written.
 */
#include "vocal/processor/voix_processor.h"
#include "vocal/render/layer_bounce.h"

#include "tests/foundation/temp_data_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bounce_files_test
{
namespace
{
// Little-endian: the bytes 80 BB 00 00 give 128 + 187 * 256 = 48000. The top byte is made unsigned
// before its shift, since from 128 up it would reach the sign bit of an int.
std::uint32_t read32 (const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((std::uint32_t) p[3] << 24); }

std::int32_t read24 (const std::uint8_t* p)
{
    // Bit 23 is the sign. The bytes 00 00 80 read as 8388608, and taking away 16777216 gives
    // -8388608; FF FF 7F stays 8388607.
    const std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v & 0x800000) != 0 ? v - 0x1000000 : v;
}

// Child processes that each start rendering a part file, then wait to be killed mid-write.
struct PartWriters
{
    // Also runs when a failed assertion leaves the test early; the children would otherwise wait
    // forever. kill() takes the pid out of the list, which is what ends the loop.
    ~PartWriters()
    {
        while (! pids.empty())
            kill (pids.back());
    }

    // Returns the child's pid once its part file exists, or -1.
    pid_t start (const juce::File& target)
    {
        // Made before the fork so that both processes own its ends. The child uses it to report
        // that its part file is open, which spares the test a guess at how long to sleep.
        int fds[2];
        if (pipe (fds) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0)
        {
            close (fds[0]);
            // Lives in the scope of the endless loop below, so its destructor does not run and the
            // part stays open until SIGKILL, as in a real crash.
            LayerBounce::PartFile part;
            const char c = LayerBounce::openPartFile (part, target, 44100.0) ? 'y' : 'n';
            (void) ! write (fds[1], &c, 1);
            // pause() returns after a handled signal, hence the loop. The child must not leave
            // this block, or a second copy of the test run would carry on in it.
            for (;;)
                pause();
        }
        // The parent gives up its write end before reading. If the child dies without an answer,
        // read then returns 0 at end of file instead of blocking.
        close (fds[1]);
        char c = 'n';
        const bool ready = pid > 0 && read (fds[0], &c, 1) == 1 && c == 'y';
        close (fds[0]);
        // Kept even when the child answered 'n', so that the destructor still ends and reaps it
        // although the caller gets -1.
        if (pid > 0)
            pids.push_back (pid);
        return ready ? pid : -1;
    }

    void kill (pid_t pid)
    {
        // Signals just the children still on the list. A second call for the same pid does
        // nothing, which matters because the system may reuse a pid once it has been reaped.
        const auto it = std::find (pids.begin(), pids.end(), pid);
        if (it == pids.end())
            return;
        pids.erase (it);
        ::kill (pid, SIGKILL);
        int status = 0;
        // ::kill merely sends the signal. Waiting makes sure that the process has ended and its
        // files are closed before the test looks at the folder, and leaves no zombie.
        waitpid (pid, &status, 0);
    }

    std::vector<pid_t> pids;
};

juce::Array<juce::File> partFilesUnder (const juce::File& folder)
{
    juce::Array<juce::File> out;
    // Searches subfolders too, since a group's parts lie in a folder of their own.
    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (trobe::platform::LockedTempFile::isTemporaryName (e.getFile().getFileName()))
            out.add (e.getFile());
    return out;
}
} // namespace

TEST (BounceKeys, KeysPackLayerModeAndVariant)
{
    struct Case
    {
        int layer, mode, variant;
        bool dry;
        int key;
    };
    // Without a mode or variant the key is the plain layer: 3 gives 3, and 40 is clamped to 11.
    // Otherwise the low byte holds the layer plus one, with the mode from bit 8 and the variant
    // from bit 16: layer 6 in mode 1 gives 7 + 256 = 263. Modes from 2 up select processor layer
    // mode - 2 and store its group: 22 means layer 20 in group 8, so 9 + 22 * 256 = 5641. Layer 2
    // drops mode 1, and a dry key is bit 20 alone, whatever the layer.
    const Case cases[] {
        { 3, 0, 0, false, 3 },       { 6, 1, 0, false, 263 },          { 2, 1, 0, false, 2 },
        { 0, 0, 3, false, 196609 },  { 0, 22, 0, false, 5641 },        { 5, 0, 0, true, 1048576 },
        { 40, 0, 0, false, 11 },     { -9, 0, 0, false, -1 },          { 0, 0, 9, false, 1 + (3 << 16) },
        { 0, 0, -4, false, 0 },      { 0, 2, 0, false, 7 + (2 << 8) }, // processor layer 0 lives in group 6
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.layer << "/" << c.mode << "/" << c.variant << "/" << c.dry);
        const int key = LayerBounce::jobKey (c.layer, c.mode, c.variant, c.dry);
        EXPECT_EQ (key, c.key);
        EXPECT_TRUE (LayerBounce::isValidKey (key));
    }
    // 12 is one past the highest plain layer, 13 + 256 would unpack to layer 12, and 1 << 21 lies
    // above the dry bit.
    for (int bad : { -2, 12, 255, 13 + 256, 1 << 21, -300 })
        EXPECT_FALSE (LayerBounce::isValidKey (bad)) << bad;
    // Unpacking takes the one off again: the low byte of 5641 is 9, hence layer 8.
    EXPECT_EQ (LayerBounce::jobLayerOf (5641), 8);
    EXPECT_EQ (LayerBounce::modeOf (5641), 22);
    EXPECT_EQ (LayerBounce::variantOf (196609), 3);
}

TEST (BounceKeys, GroupsAndTheirSoloLayers)
{
    EXPECT_EQ (LayerBounce::layersOf (7), (std::vector<int> { 9, 10, 11, 12, 13 }));
    EXPECT_EQ (LayerBounce::layersOf (11).size(), 29u);
    EXPECT_TRUE (LayerBounce::layersOf (5).empty());
    EXPECT_TRUE (LayerBounce::layersOf (12).empty());
    // every processor layer has a group, and that group lists it (but the lead and the delay)
    for (int p = 0; p < LayerBounce::numProcessorLayers; ++p)
    {
        const int g = LayerBounce::groupOf (p);
        const auto list = LayerBounce::layersOf (g);
        // The six layers named here have a group that need not list them.
        if (p != 0 && p != 15 && p != 2 && p != 3 && p != 19 && p != 28)
            EXPECT_NE (std::find (list.begin(), list.end(), p), list.end()) << p;
    }
    EXPECT_EQ (LayerBounce::groupOf (0), 6);
    EXPECT_EQ (LayerBounce::groupOf (15), 6);
    EXPECT_EQ (LayerBounce::groupOf (2), 11);
    EXPECT_EQ (LayerBounce::groupOf (20), 8);
    // -1 means that a group has no solo layer, as with 11. Below, a key that is not a group comes
    // back unchanged (1 stays 1), while group 11 turns into its -1.
    const std::pair<int, int> solos[] { { 6, 0 }, { 7, 0 }, { 8, 4 }, { 9, 5 }, { 10, 0 }, { 11, -1 } };
    for (auto [group, solo] : solos)
        EXPECT_EQ (LayerBounce::soloLayerOf (group), solo) << group;
    EXPECT_EQ (LayerBounce::soloedLayerOf (-1), -1);
    EXPECT_EQ (LayerBounce::soloedLayerOf (1), 1);
    EXPECT_EQ (LayerBounce::soloedLayerOf (11), -1);
}

TEST (BounceKeys, NamesAndOutputKinds)
{
    struct Case
    {
        int key;
        const char* name;
        bool folder;
    };
    // The same layer can end up as a file or a folder: 7 alone is a group and makes a folder,
    // while layer 6 in mode 1 is mixed into one file. Variants 1 and 2 make one file each, variant
    // 3 a folder.
    const Case cases[] {
        { -1, "Mix", false },
        { 1, "+12", false },
        { LayerBounce::dryKey, "Dry", false },
        { LayerBounce::jobKey (6, 1, 0, false), "Creative_Mixed", false },
        { 7, "Reverb", true },
        { LayerBounce::jobKey (0, 0, 1, false), "Lead_Mid", false },
        { LayerBounce::jobKey (0, 0, 2, false), "Lead_Side", false },
        { LayerBounce::jobKey (0, 0, 3, false), "Lead_MidSide", true },
        { LayerBounce::jobKey (0, 22, 0, false), "Choir", false },
        { LayerBounce::jobKey (0, 13, 0, false), "Reverb_Plate", false }, // processor layer 11
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (LayerBounce::layerName (c.key), c.name);
        EXPECT_EQ (LayerBounce::isFolderOutput (c.key), c.folder);
    }
}

class BounceNames : public trobe::test::TempDataDir
{
};

TEST_F (BounceNames, PrefixesStayInsideTheExportsFolder)
{
    // An empty name, the prefix's own word in another case and "Orvan" add nothing; other names
    // are appended with spaces turned into underscores.
    EXPECT_EQ (LayerBounce::namePrefix (""), "Tavine_");
    EXPECT_EQ (LayerBounce::namePrefix ("tAVINE"), "Tavine_");
    EXPECT_EQ (LayerBounce::namePrefix ("Orvan"), "Tavine_");
    EXPECT_EQ (LayerBounce::namePrefix ("My Song"), "Tavine_My_Song_");
    for (const char* hostile : { "../../etc/passwd", "a/b\\c:d*e?f\"g<h>i|j", "..", "/" })
    {
        const auto prefix = LayerBounce::namePrefix (hostile);
        SCOPED_TRACE (prefix);
        EXPECT_FALSE (prefix.containsAnyOf ("/\\:*?\"<>|"));
        EXPECT_FALSE (prefix.contains (".."));
        // getChildFile resolves ".." and absolute paths, so comparing the parent shows whether a
        // leftover separator would lead out of the folder.
        const auto f = LayerBounce::exportsFolder().getChildFile (prefix + "Lead.wav");
        EXPECT_EQ (f.getParentDirectory(), LayerBounce::exportsFolder());
    }
}

TEST_F (BounceNames, OutputsMadeInTheSameSecondGetNumbered)
{
    VoixProcessor owner;
    auto& bounce = *owner.layerBounce();
    LayerBounce::Job job;
    job.key = 1;
    const auto first = bounce.outputFile (job);
    // outputFile picks a name without making the file, so the test creates it; the second call can
    // then find the name taken.
    ASSERT_TRUE (first.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (first.create().wasOk());
    const auto second = bounce.outputFile (job);
    EXPECT_TRUE (first.getFileName().startsWith ("Tavine_+12_")) << first.getFileName();
    // The name carries the time. If the clock moves on between the two calls, the names differ by
    // themselves and no number is needed, so the suffix is checked just when the stems match.
    if (second.getFileNameWithoutExtension().startsWith (first.getFileNameWithoutExtension())) // same second
        EXPECT_EQ (second.getFileName(), first.getFileNameWithoutExtension() + "_2.wav");
    job.key = 11;
    EXPECT_FALSE (bounce.outputFile (job).hasFileExtension ("wav")) << "groups make folders";
}

TEST (BounceWav, HeaderAndSampleConversion)
{
    struct Case
    {
        std::int64_t frames;
        std::uint32_t riff, data;
    };
    // A frame is two channels of 3 bytes, so 100 frames give 600 data bytes, and the RIFF size
    // adds the 36 header bytes that follow its field. 1000000000 frames would need 6000000000
    // bytes: the data size stops at 4294967280, which is still a whole number of frames (715827880
    // * 6), and as 36 more would pass 32 bits, the RIFF size stays at 0xffffffff.
    const Case cases[] {
        { 0, 36, 0 },
        { 100, 636, 600 },
        // the sizes never wrap: the data size caps, the RIFF size stays within 32 bits
        { LayerBounce::maxFrames, 36 + (std::uint32_t) LayerBounce::maxFrames * 6, (std::uint32_t) LayerBounce::maxFrames * 6 },
        { 1000000000, 0xffffffffu, 4294967280u },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        const auto h = LayerBounce::wavHeader (48000.0, c.frames);
        EXPECT_EQ (std::string ((const char*) h.data(), 4), "RIFF");
        EXPECT_EQ (std::string ((const char*) h.data() + 8, 8), "WAVEfmt ");
        EXPECT_EQ (read32 (h.data() + 4), c.riff);
        EXPECT_EQ (read32 (h.data() + 40), c.data);
        EXPECT_EQ (read32 (h.data() + 24), 48000u);
        // Bytes per second: 48000 frames of 6 bytes. The next two fields are the frame size in
        // bytes and the bits per sample.
        EXPECT_EQ (read32 (h.data() + 28), 288000u);
        EXPECT_EQ (h[32], 6);
        EXPECT_EQ (h[34], 24);
    }
    // Samples scale by 8388608 and are then held to the 24-bit range, so 1.0 loses one step and
    // -1.0 fits exactly. NaN becomes silence. The last two pairs tell rounding from truncation,
    // which would give 1 and -1.
    const std::pair<float, int> samples[] { { 1.0f, 8388607 }, { -1.0f, -8388608 }, { 0.5f, 4194304 }, { 2.0f, 8388607 },
                                            { -3.0f, -8388608 }, { 0.0f, 0 }, { std::nanf (""), 0 },
                                            { 1.5f / 8388608.0f, 2 }, { -1.5f / 8388608.0f, -2 } };
    for (auto [x, v] : samples)
        EXPECT_EQ (LayerBounce::toPcm24 (x), v) << x;
}

class BouncePartFiles : public trobe::test::TempDataDir
{
};

TEST_F (BouncePartFiles, FramesLandAtTheirPositionsAndTheFileIsFinishedToLength)
{
    const auto target = root.getChildFile ("x.wav");
    LayerBounce::PartFile part;
    ASSERT_TRUE (LayerBounce::openPartFile (part, target, 44100.0));
    const auto path = part.path;
    // The header is on disk as soon as the part is open, before any audio.
    EXPECT_EQ (path.getSize(), 44);
    EXPECT_EQ (path.getParentDirectory(), root);
    {
        // The writers buffer, so this scope closes them before the file is finished and read back.
        LayerBounce::PartWriter a, b;
        const float l[] { 0.5f, -1.0f }, r[] { 0.25f, 1.0f };
        // Zero frames count as success but leave the written flag unset.
        EXPECT_TRUE (LayerBounce::writePartFrames (a, part, 0, l, r, 0)) << "nothing to write";
        EXPECT_FALSE (part.written.load());
        // two writers, out of order, as two segments write
        ASSERT_TRUE (LayerBounce::writePartFrames (b, part, 10, l, r, 2));
        // Left and right are swapped here, so frame 3 holds 0.25 then 0.5 and a mix-up of channels
        // or positions would show below.
        ASSERT_TRUE (LayerBounce::writePartFrames (a, part, 3, r, l, 1));
        EXPECT_TRUE (part.written.load());
        EXPECT_FALSE (LayerBounce::writePartFrames (a, part, -1, l, r, 1));
        // The first of the two frames would still fit, but the call as a whole is refused.
        EXPECT_FALSE (LayerBounce::writePartFrames (a, part, LayerBounce::maxFrames - 1, l, r, 2)) << "past 4 GB";
    }
    // Frame 11 is the last one written; finishing extends the file to 20 frames and puts that
    // length in the header.
    ASSERT_TRUE (LayerBounce::finishPartFile (path, 44100.0, 20));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (path.loadFileAsData (bytes));
    ASSERT_EQ (bytes.getSize(), 44u + 6 * 20);
    const auto* p = (const std::uint8_t*) bytes.getData();
    EXPECT_EQ (read32 (p + 40), 120u);
    EXPECT_EQ (read24 (p + 44), 0) << "gaps read as zeros";
    // Frame 3 starts at byte 44 + 18 = 62, with its right sample 3 bytes on. 0.25 * 8388608 =
    // 2097152.
    EXPECT_EQ (read24 (p + 44 + 6 * 3), 2097152);
    EXPECT_EQ (read24 (p + 44 + 6 * 3 + 3), 4194304);
    EXPECT_EQ (read24 (p + 44 + 6 * 10), 4194304);
    EXPECT_EQ (read24 (p + 44 + 6 * 10 + 3), 2097152);
    EXPECT_EQ (read24 (p + 44 + 6 * 11), -8388608);
    EXPECT_EQ (read24 (p + 44 + 6 * 11 + 3), 8388607);
    ASSERT_TRUE (LayerBounce::replaceTarget (part));
    EXPECT_FALSE (path.exists());
    EXPECT_EQ (target.getSize(), 44 + 6 * 20);
    // The temporary file's owner goes after the part has become the target, and must not take the
    // target with it.
    part.temp.reset();
    EXPECT_TRUE (target.existsAsFile()) << "a replaced target stays when its writer goes";
}

TEST_F (BouncePartFiles, AFullDiskOrAMissingFolderFails)
{
    LayerBounce::PartFile nowhere;
    // Opening does not create missing folders. A part that was never opened cannot replace a
    // target, and finishing does not create a missing file.
    EXPECT_FALSE (LayerBounce::openPartFile (nowhere, root.getChildFile ("no/such/folder/x.wav"), 44100.0));
    EXPECT_FALSE (LayerBounce::replaceTarget (nowhere));
    EXPECT_FALSE (LayerBounce::finishPartFile (root.getChildFile ("missing.part"), 44100.0, 10));
    LayerBounce::PartFile full;
    // A Linux device that fails each write with "no space left". The path is set by hand because a
    // writer needs no opened part, just its path.
    full.path = juce::File ("/dev/full");
    if (! full.path.exists())
        GTEST_SKIP() << "no /dev/full here";
    LayerBounce::PartWriter w;
    std::vector<float> x (4096, 0.5f);
    // buffered writes fail at the latest when the writer closes
    const bool wrote = LayerBounce::writePartFrames (w, full, 0, x.data(), x.data(), (int) x.size());
    // Either step may report the error, depending on how much the writer buffers, so the test asks
    // that not both succeed.
    EXPECT_FALSE (wrote && w.close());
}

TEST_F (BouncePartFiles, ResultsAreClearedUnlessKeptAndPartFilesLeaveNoFolder)
{
    const auto folder = root.getChildFile ("out");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto a = folder.getChildFile ("a.wav"), b = root.getChildFile ("b.wav");
    ASSERT_TRUE (a.create().wasOk() && b.create().wasOk());
    LayerBounce::Result kept;
    kept.files = { a };
    kept.folder = folder;
    kept.kept = true;
    // Keeping protects the files on disk, but the result still forgets them.
    LayerBounce::clearResult (kept);
    EXPECT_TRUE (a.existsAsFile());
    EXPECT_TRUE (kept.files.isEmpty());
    LayerBounce::Result plain;
    // b lies outside the result's folder and is deleted all the same, because files go by the
    // list; the folder follows once it is empty.
    plain.files = { a, b };
    plain.folder = folder;
    LayerBounce::clearResult (plain);
    EXPECT_FALSE (a.exists());
    EXPECT_FALSE (b.exists());
    EXPECT_FALSE (folder.exists()) << "an emptied folder goes too";

    std::vector<std::unique_ptr<LayerBounce::PartFile>> parts;
    ASSERT_TRUE (folder.createDirectory().wasOk());
    for (int i = 0; i < 2; ++i)
    {
        parts.push_back (std::make_unique<LayerBounce::PartFile>());
        ASSERT_TRUE (LayerBounce::openPartFile (*parts.back(), folder.getChildFile ("p" + juce::String (i) + ".wav"),
                                                44100.0));
    }
    // Neither part has replaced its target, so the two part files are all the folder holds, and it
    // can go with them.
    LayerBounce::removePartFiles (parts, folder, true);
    EXPECT_FALSE (folder.exists());
}

// A process killed mid-render leaves its part files, a group's in their own folder; the bounce
// thread clears them when it starts, and keeps the parts live writers (another process, or this
// one) are filling and every other file.
TEST_F (BouncePartFiles, PartsOfKilledWritersAreClearedWhenTheBounceThreadStarts)
{
    const auto exports = LayerBounce::exportsFolder();
    ASSERT_TRUE (exports.createDirectory().wasOk());
    struct Writer
    {
        const char* target;
        bool killed;
    };
    // Killed writers end in _1 and live ones in _2; the check on the remaining parts relies on
    // that. Each kind has one part directly in the folder and one in a group's folder.
    const Writer writers[] {
        { "Tavine_Lead_1.wav", true },
        { "Tavine_Reverb_1/Tavine_Hall.wav", true },
        { "Tavine_Mix_2.wav", false },
        { "Tavine_Reverb_2/Tavine_Hall.wav", false },
    };
    PartWriters children;
    std::vector<pid_t> pids;
    for (const auto& w : writers)
    {
        const auto target = exports.getChildFile (w.target);
        ASSERT_TRUE (target.getParentDirectory().createDirectory().wasOk());
        pids.push_back (children.start (target));
        ASSERT_GT (pids.back(), 0) << w.target;
    }
    for (size_t i = 0; i < pids.size(); ++i)
        if (writers[i].killed)
            children.kill (pids[i]);
    // Opened after the forks, so no child inherits its descriptor, and held by this process during
    // the sweep.
    LayerBounce::PartFile mine;
    ASSERT_TRUE (LayerBounce::openPartFile (mine, exports.getChildFile ("Tavine_Dry_3.wav"), 44100.0));
    // Names close to those of part files, which a loose match would delete.
    for (const char* kept : { "Tavine_Lead_0.wav", "visible.part", "Tavine_Reverb_0/.hidden.part.txt" })
        ASSERT_TRUE (exports.getChildFile (kept).getParentDirectory().createDirectory().wasOk()
                     && exports.getChildFile (kept).replaceWithText ("keep"))
            << kept;
    // Four from the children plus this process's own; the three lookalikes do not count.
    ASSERT_EQ (partFilesUnder (exports).size(), 5);

    {
        VoixProcessor owner; // no take: the dry copy fails, after the thread's first sweep
        auto& b = *owner.layerBounce();
        b.request (LayerBounce::dryKey, true);
        // Waits up to 6000 * 10 ms, a minute, for the thread's answer. The test services the
        // message thread itself, as no message loop runs here.
        for (int i = 0; i < 6000 && b.messageOf (LayerBounce::dryKey).isEmpty(); ++i)
        {
            b.serviceMessageThread();
            juce::Thread::sleep (10);
        }
        ASSERT_EQ (b.messageOf (LayerBounce::dryKey), "notake");
    }
    const auto left = partFilesUnder (exports);
    // Five parts less the two of the killed writers.
    EXPECT_EQ (left.size(), 3);
    for (const auto& f : left)
        EXPECT_TRUE (f.getFullPathName().contains ("_2") || f == mine.path) << f.getFullPathName();
    EXPECT_FALSE (exports.getChildFile ("Tavine_Reverb_1").exists()) << "the dead group's emptied folder goes";
    EXPECT_TRUE (exports.getChildFile ("Tavine_Reverb_2").isDirectory());
    for (const char* kept : { "Tavine_Lead_0.wav", "visible.part", "Tavine_Reverb_0/.hidden.part.txt" })
        EXPECT_TRUE (exports.getChildFile (kept).existsAsFile()) << kept;

    for (size_t i = 0; i < pids.size(); ++i)
        if (! writers[i].killed)
            children.kill (pids[i]);
    // Called directly this time. The parts that survived the sweep go once their writers are dead,
    // while this process's own part is still held and stays.
    EXPECT_EQ (LayerBounce::removeAbandonedParts (exports), 2) << "their writers are gone now";
    EXPECT_EQ (partFilesUnder (exports), juce::Array<juce::File> { mine.path });
}

TEST_F (BouncePartFiles, JournalLinesEndInCrLfAndTheRenderLineRotatesABigJournal)
{
    const auto f = root.getChildFile ("j.txt");
    // A lone line feed gains a carriage return, and a line that already ends in both is not
    // doubled.
    LayerBounce::appendJournal (f, "one\ntwo\r\n", false);
    EXPECT_EQ (f.loadFileAsString(), "one\r\ntwo\r\n");
    ASSERT_TRUE (f.replaceWithText (juce::String::repeatedString ("x", 200001)));
    LayerBounce::appendJournal (f, "redo\r\n", false);
    EXPECT_GT (f.getSize(), 200001) << "a redo line never rotates";
    LayerBounce::appendJournal (f, "render\r\n", true);
    // After rotation the journal starts afresh with just the new line.
    EXPECT_EQ (f.loadFileAsString(), "render\r\n");
    EXPECT_EQ (LayerBounce::megabytesText (5242880), "5");
    // A megabyte is 1048576 bytes here: 1500000 / 1048576 = 1.430511..., printed with six
    // significant digits.
    EXPECT_EQ (LayerBounce::megabytesText (1500000), "1.43051");
}

TEST (BounceHeadTest, ReportsTheSongPosition)
{
    BounceHead head;
    head.sampleRate = 48000.0;
    head.tempo = 120.0;
    head.beatsPerBar = 4.0;
    head.position = 120000;
    const auto info = head.getPosition();
    ASSERT_TRUE (info.hasValue());
    // 120000 samples at 48000 Hz are 2.5 s, or 5 quarter notes at 120 BPM. With four beats to a
    // bar, the second bar began at 4.
    EXPECT_DOUBLE_EQ (*info->getPpqPosition(), 5.0);
    EXPECT_DOUBLE_EQ (*info->getPpqPositionOfLastBarStart(), 4.0);
    EXPECT_EQ (info->getTimeSignature()->numerator, 4);
    EXPECT_EQ (info->getTimeSignature()->denominator, 4);
    EXPECT_EQ (*info->getTimeInSamples(), 120000);
    EXPECT_TRUE (info->getIsPlaying());
    EXPECT_FALSE (info->getTimeInSeconds().hasValue());
    head.beatsPerBar = 2.5;
    EXPECT_EQ (head.getPosition()->getTimeSignature()->numerator, 3) << "halves away from zero";
    head.beatsPerBar = 0.2;
    // 0.2 would round to 0, which is no valid numerator, so 1 is the least.
    EXPECT_EQ (head.getPosition()->getTimeSignature()->numerator, 1);
}

TEST (BounceSegments, BoundsSitInTheMiddleOfQuietRuns)
{
    constexpr double fs = 1000.0; // 10-sample hops keep the take small
    const std::int64_t start = 2000;
    std::vector<float> take (200000, 0.3f);
    // silences of 300 ms near 25 %, 50 % and 75 % of the span (begin = 1000)
    const std::int64_t begin = 1000, end = start + (std::int64_t) take.size();
    for (int i = 1; i <= 3; ++i)
    {
        // For i = 1 this is 1000 + 201000 / 4 = 51250. The silence then covers positions 51950 to
        // 52250, and its middle is ideal + 850.
        const auto ideal = begin + (end - begin) * i / 4;
        for (std::int64_t t = ideal - start + 700; t < ideal - start + 1000; ++t)
            take[(size_t) t] = 0.0f;
    }
    const auto bounds = LayerBounce::segmentBounds (take.data(), (std::int64_t) take.size(), start, begin, fs, -10.0f, 4);
    ASSERT_EQ (bounds.size(), 4u);
    EXPECT_EQ (bounds[0], begin);
    for (int i = 1; i <= 3; ++i)
    {
        const auto ideal = begin + (end - begin) * i / 4;
        // The tolerance is one hop of 10 samples, as quiet is measured hop by hop.
        EXPECT_NEAR ((double) bounds[(size_t) i], (double) (ideal + 850), 10.0) << i;
    }

    // no quiet run near the ideal: the ideal itself; a bound within 10 s of the end is dropped
    std::vector<float> loud (40000, 0.3f);
    const auto two = LayerBounce::segmentBounds (loud.data(), 40000, 0, 0, fs, -10.0f, 2);
    ASSERT_EQ (two.size(), 2u);
    EXPECT_EQ (two[1], 20000);
    // The ideal bound at 12000 is also 12 s from the end, so the 10 s rule does not drop it; the
    // distance to the first bound does.
    const auto early = LayerBounce::segmentBounds (loud.data(), 24000, 0, 0, fs, -10.0f, 2);
    EXPECT_EQ (early.size(), 1u) << "12 s after the first bound: too close to it";
    // the only quiet run lies 9 s before the end of a 32 s take: its bound is dropped
    for (int t = 22800; t < 23200; ++t)
        loud[(size_t) t] = 0.0f;
    // The quiet run is centred on 23000, 7 s past the ideal 16000 and still within the search.
    // That leaves 9000 samples, or 9 s, to the end, so the bound is dropped and one segment
    // remains.
    const auto late = LayerBounce::segmentBounds (loud.data(), 32000, 0, 0, fs, -10.0f, 2);
    EXPECT_EQ (late.size(), 1u);
}
} // namespace bounce_files_test
