/*
 * Drives the render tool as a child process and judges it by its exit code, its printed report and
 * the files it writes. The fixture sets up a fresh temporary folder and two environment overrides
 * before a child starts, because the child inherits its environment from this process. A test
 * writes its input into that folder, hands the paths to run(), then reads the result back as
 * audio. Expected lengths are worked out in the test from the input or from the same generated
 * phrase, so they hold to the sample.
 */
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "platform/shared_memory.h"
#include "scoped_env.h"
#include "test_isolation.h"
#include "test_signals.h"

#include <cstdlib>
#include <memory>

namespace
{
struct ToolRun
{
    // Stays -1 when the tool could not be started; no test expects that code, so a failed start
    // shows up as a wrong exit code.
    int code = -1;
    juce::String output; // stdout and stderr together
};

// Runs the render tool as a user would, with a private data folder and its own shared-memory
// prefix, whose objects are removed after the test.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random number in the name keeps test processes that run at the same time out of each
        // other's folders.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile (
                      "trobe_render_" + juce::String (juce::Random::getSystemRandom().nextInt64()), "");
        // A fatal failure in SetUp makes gtest skip the test body, so no tool runs without its
        // private folder.
        ASSERT_TRUE (dir.createDirectory().wasOk());
        dataDir = std::make_unique<trobe::test::ScopedEnv> (
            "KAVRO_DATA_DIR", dir.getChildFile ("Kavro").getFullPathName().toStdString());
        // Kept in a member because TearDown needs the same string to find the objects the children
        // left.
        childPrefix = trobe::test::privateShmPrefix() + "render_";
        shmPrefix = std::make_unique<trobe::test::ScopedEnv> ("KAVRO_SHM_PREFIX", childPrefix);
    }

    void TearDown() override
    {
        // A POSIX shared-memory object outlives the process that made it, so the objects must be
        // unlinked here. The overrides go next, before another test can see them, and the folder
        // last.
        trobe::test::unlinkLinkBlocks (childPrefix);
        shmPrefix.reset();
        dataDir.reset();
        dir.deleteRecursively();
    }

    // Whether the named object of the children's prefix exists now.
    bool childObjectExists (const char* base) const
    {
        // Linux shows shared-memory objects as files in /dev/shm, so a plain file check is enough
        // and nothing gets mapped. substring (1) drops the leading slash that such names carry:
        // "/abc" is looked up as /dev/shm/abc.
        return juce::File ("/dev/shm/" + juce::String (trobe::platform::sharedObjectName (base)).substring (1)).exists();
    }

    // Blocks until the tool ends. The arguments go over as an array rather than one command line,
    // so paths with spaces need no quoting.
    static ToolRun run (const juce::StringArray& args)
    {
        juce::StringArray cmd{TROBE_RENDER};
        cmd.addArray (args);
        juce::ChildProcess child;
        ToolRun r;
        if (!child.start (cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)) return r;
        // The output is drained before the wait. The other way round, a child that fills the pipe
        // would block on its write while this process waits for it to exit.
        r.output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        r.code = (int)child.getExitCode();
        return r;
    }

    // The parameter listing's line for `id` ("  3  duck_depth  Duck depth  60 %").
    static juce::String listed (const juce::String& output, const char* id)
    {
        // Compares whole space-separated words, so "duck" does not find the duck_depth line. A
        // line such as "set duck_depth = 40 %" also holds the id and is passed over by its prefix.
        // Without a match the result is empty, which fails the endsWith checks of the callers.
        for (auto& line : juce::StringArray::fromLines (output))
            if (juce::StringArray::fromTokens (line, " ", "").contains (id) && !line.startsWith ("set "))
                return line.trimEnd();
        return {};
    }

    juce::File path (const char* name) const { return dir.getChildFile (name); }

    // A short WAV of `channels` channels at `rate`, a 440 Hz sine at -6 dBFS.
    juce::File writeWav (const char* name, double rate, int channels, double seconds = 0.2) const
    {
        const auto f = path (name);
        const auto tone = trobe::testsig::sine (rate, 440.0, seconds, 0.5f);
        juce::AudioBuffer<float> b (channels, (int)tone.size());
        // Every channel gets the same tone, so the channel count is the one thing that sets the
        // mono and six-channel files apart.
        for (int ch = 0; ch < channels; ++ch)
            b.copyFrom (ch, 0, tone.data(), (int)tone.size());
        juce::WavAudioFormat wav;
        // The stream stays owned here until the writer exists: createWriterFor takes it over only
        // on success, hence the release() after the null check. The writer completes the WAV
        // header when it is destroyed, which happens on return, so the caller gets the path of a
        // finished file.
        auto os = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (os.get(), rate, (unsigned)channels, 24, {}, 0));
        if (w != nullptr)
        {
            os.release();
            w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        }
        return f;
    }

    // What the tests need to know of a rendered file. It stays all zero when the file cannot be
    // read, so a missing render fails the rate and length checks instead of crashing.
    struct Wav
    {
        double rate = 0;
        int channels = 0;
        juce::int64 length = 0;
        float peak = 0;
    };

    static Wav readWav (const juce::File& f)
    {
        juce::AudioFormatManager m;
        // A new manager knows no formats; without this call createReaderFor would return null for
        // every file.
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (m.createReaderFor (f));
        Wav w;
        if (r == nullptr) return w;
        w.rate = r->sampleRate;
        w.channels = (int)r->numChannels;
        w.length = r->lengthInSamples;
        // The whole file goes into one buffer with its length cast to int, which suits the short
        // renders made here.
        juce::AudioBuffer<float> b ((int)r->numChannels, (int)r->lengthInSamples);
        r->read (&b, 0, b.getNumSamples(), 0, true, true);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            w.peak = std::max (w.peak, b.getMagnitude (ch, 0, b.getNumSamples()));
        return w;
    }

    juce::File dir;
    std::string childPrefix;
    // Pointers, because the overrides have to start in SetUp, once the folder is known, and end in
    // TearDown at a chosen point.
    std::unique_ptr<trobe::test::ScopedEnv> dataDir, shmPrefix;
};
} // namespace

TEST_F (RenderTool, RendersAWavSetsParametersAndRoundTripsState)
{
    const auto in = writeWav ("in.wav", 44100.0, 1);
    const auto out = path ("out.wav"), state = path ("tavine.state");
    // The block of 100 does not divide the 13230 frames expected below, so a render rounded up to
    // whole blocks would show in the length.
    const auto r = run ({"--plugin", TAVINE_VST3, "--in", in.getFullPathName(), "--out", out.getFullPathName(), "--set",
                         "duck_depth=0.4", "--set", "bypass=on", "--tail", "0.1", "--block", "100", "--save-state",
                         state.getFullPathName()});
    ASSERT_EQ (r.code, 0) << r.output;
    for (const char* line : {"plug-in: Tavine", "input bus 0 \"Entree\": stereo", "output bus 0 \"Sortie\": stereo",
                             "\"Sidechain\": disabled (off by default)", "latency: ", "set duck_depth = 40 %",
                             "set bypass = On", "voix_hz", "Voice (Hz)", "196.6 Hz", "finite yes"})
        EXPECT_TRUE (r.output.contains (line)) << line << "\n" << r.output;

    const auto w = readWav (out);
    EXPECT_EQ (w.rate, 44100.0);
    // The input file is mono; the two channels come from the plug-in's stereo output bus.
    EXPECT_EQ (w.channels, 2);
    // 0.2 s of input is 8820 frames and 0.1 s of tail is 4410, so 13230 in all. Each part is
    // rounded on its own.
    EXPECT_EQ (w.length, (juce::int64)std::lround (0.2 * 44100) + (juce::int64)std::lround (0.1 * 44100));
    ASSERT_TRUE (state.existsAsFile());
    EXPECT_GT (state.getSize(), 8);

    // the saved state comes back in a later run
    const auto again = run ({"--plugin", TAVINE_VST3, "--load-state", state.getFullPathName()});
    // This run passes no --set, so what the first run changed can reach the listing only through
    // the state file.
    ASSERT_EQ (again.code, 0) << again.output;
    // The space before the number matters: " 40 %" does not match a line ending in "140 %".
    EXPECT_TRUE (listed (again.output, "duck_depth").endsWith (" 40 %")) << again.output;
    EXPECT_TRUE (listed (again.output, "bypass").endsWith (" On")) << again.output;
    EXPECT_TRUE (listed (again.output, "voix_hz").endsWith (" 196.6 Hz")) << again.output;

    // The tool's instance linked under the prefix it was given, not under the user's names.
    EXPECT_TRUE (childObjectExists ("KavroLink_v2"));
}

TEST_F (RenderTool, WithoutInputRendersTheSungPhraseAtTheRateAsked)
{
    const auto out = path ("phrase.wav");
    const auto r = run ({"--plugin", KAVRO_KEY_VST3, "--out", out.getFullPathName(), "--rate", "44100", "--block", "64",
                         "--tail", "0"});
    ASSERT_EQ (r.code, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("generated sung phrase")) << r.output;
    const auto w = readWav (out);
    EXPECT_EQ (w.rate, 44100.0);
    // With a tail of 0 the file is as long as the phrase itself, which the test builds again at
    // the same rate for comparison.
    EXPECT_EQ (w.length, (juce::int64)trobe::testsig::sungPhrase (44100.0).audio.size());
    // Rules out a file of the right length that holds silence.
    EXPECT_GT (w.peak, 0.01f);
}

TEST_F (RenderTool, BadInputFailsCleanlyWithAReason)
{
    const auto mono = writeWav ("mono.wav", 48000.0, 1);
    const auto six = writeWav ("six.wav", 48000.0, 6, 0.05);
    // Named .wav on purpose, so the extension looks right and only the content gives it away.
    const auto text = path ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("this is not audio"));
    const auto out = path ("never.wav").getFullPathName();
    const juce::String plugin = TAVINE_VST3;
    struct Case
    {
        const char* name;
        juce::StringArray args;
        // 2 is expected for arguments that are malformed or contradict each other or the input's
        // rate, 1 for what shows on loading: a missing plug-in, unreadable audio or state, an
        // unknown parameter id.
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"no arguments", {}, 2, "--plugin is required"},
        {"unknown argument", {"--plugin", plugin, "--loud"}, 2, "unknown argument"},
        {"option without value", {"--plugin", plugin, "--out"}, 2, "--out needs a value"},
        {"block of zero", {"--plugin", plugin, "--block", "0"}, 2, "--block takes a number"},
        {"rate not a number", {"--plugin", plugin, "--rate", "fast"}, 2, "--rate takes a number"},
        {"input without output", {"--plugin", plugin, "--in", mono.getFullPathName()}, 2, "--in needs --out"},
        {"set without value", {"--plugin", plugin, "--set", "voix_hz"}, 2, "--set takes ID=VALUE"},
        {"missing plug-in", {"--plugin", path ("None.vst3").getFullPathName(), "--out", out}, 1, "no such plug-in"},
        {"missing input",
         {"--plugin", plugin, "--in", path ("gone.wav").getFullPathName(), "--out", out},
         1,
         "no such file"},
        {"input not audio", {"--plugin", plugin, "--in", text.getFullPathName(), "--out", out}, 1, "cannot read input"},
        {"six channels", {"--plugin", plugin, "--in", six.getFullPathName(), "--out", out}, 1, "mono or stereo only"},
        {"rate differs from input",
         {"--plugin", plugin, "--in", mono.getFullPathName(), "--out", out, "--rate", "44100"},
         2,
         "does not resample"},
        {"unknown parameter",
         {"--plugin", plugin, "--set", "rev_loud=1", "--out", out},
         1,
         "unknown parameter id \"rev_loud\""},
        {"value not plain", {"--plugin", plugin, "--set", "voix_hz=high", "--out", out}, 2, "not a plain value"},
        {"sidechain without output",
         {"--plugin", plugin, "--sidechain", mono.getFullPathName()},
         2,
         "--sidechain needs --out"},
        {"sidechain at another rate",
         {"--plugin", plugin, "--sidechain", mono.getFullPathName(), "--rate", "44100", "--out", out},
         2,
         "does not resample"},
        {"sidechain not audio",
         {"--plugin", plugin, "--sidechain", text.getFullPathName(), "--out", out},
         1,
         "cannot read input"},
        {"missing state",
         {"--plugin", plugin, "--load-state", path ("none.state").getFullPathName()},
         1,
         "cannot read state"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = run (c.args);
        EXPECT_EQ (r.code, c.code) << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_TRUE (r.output.contains ("trobe_render: error: ")) << r.output;
        // All cases that name an output use this one path, so a file left by any of them would
        // also fail the cases after it.
        EXPECT_FALSE (juce::File (out).exists());
    }
}

TEST_F (RenderTool, HelpListsEveryOption)
{
    const auto r = run ({"--help"});
    // Asking for help is a success, whereas running with no arguments at all ends with code 2.
    EXPECT_EQ (r.code, 0);
    for (const char* option : {"--plugin", "--in", "--sidechain", "--out", "--set", "--load-state", "--save-state",
                               "--rate", "--block", "--tail", "--seed"})
        EXPECT_TRUE (r.output.contains (option)) << option;
}

TEST_F (RenderTool, FeedsAFileToTheSidechainBus)
{
    // 0.1 s at 48 kHz is 4800 frames.
    const auto side = writeWav ("side.wav", 48000.0, 1, 0.1); // shorter than the phrase: silent after
    const auto out = path ("ducked.wav");
    const auto r = run ({"--plugin", TAVINE_VST3, "--sidechain", side.getFullPathName(), "--set", "duck=1", "--out",
                         out.getFullPathName(), "--tail", "0"});
    ASSERT_EQ (r.code, 0) << r.output;
    // The bus takes the file's channel count, mono here; the first test, which gives no sidechain
    // file, expects the same bus to be disabled.
    EXPECT_TRUE (r.output.contains ("input bus 1 \"Sidechain\": mono")) << r.output;
    EXPECT_TRUE (r.output.contains ("sidechain: ")) << r.output;
    EXPECT_TRUE (r.output.contains ("finite yes")) << r.output;
    // The phrase sets the length; the shorter sidechain file must not cut the render.
    EXPECT_EQ (readWav (out).length, (juce::int64)trobe::testsig::sungPhrase (48000.0).audio.size());
}

// The latency printed and removed is the one the plug-in reports once prepared (JUCE's host
// learns it late): a bypassed render, late by that latency inside the plug-in, lines up with
// its input again.
TEST_F (RenderTool, RemovesTheLatencyReportedAfterPreparation)
{
    constexpr double rate = 48000.0;
    // 5003 is 78 * 64 + 11, so with blocks of 64 the click falls inside a block and not on its
    // first sample.
    constexpr int at = 5003;
    juce::AudioBuffer<float> click (1, (int) (0.3 * rate));
    click.clear();
    click.setSample (0, at, 0.5f);
    const auto in = path ("click.wav");
    {
        // The braces end the writer's life before the tool runs; its destructor completes the file
        // that the child is about to open.
        juce::WavAudioFormat wav;
        auto os = std::make_unique<juce::FileOutputStream> (in);
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (os.get(), rate, 1, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        os.release();
        ASSERT_TRUE (w->writeFromAudioSampleBuffer (click, 0, click.getNumSamples()));
    }
    const auto out = path ("bypassed.wav");
    const auto r = run ({ "--plugin", TAVINE_VST3, "--in", in.getFullPathName(), "--out", out.getFullPathName(),
                          "--set", "bypass=1", "--tail", "0", "--block", "64" });
    ASSERT_EQ (r.code, 0) << r.output;
    const auto line = r.output.fromFirstOccurrenceOf ("latency: ", false, false);
    // getIntValue reads the number right after the marker and gives 0 if the marker is absent. The
    // latency must be above zero, or the alignment check below would pass without anything having
    // been removed.
    EXPECT_GT (line.getIntValue(), 0) << r.output;

    juce::AudioFormatManager m;
    m.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (m.createReaderFor (out));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        // The input has a single non-zero sample, so the loudest output sample marks where it
        // landed. A silent channel leaves the index at 0, which fails against 5003.
        int loudest = 0;
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (ch, i)) > std::abs (b.getSample (ch, loudest)))
                loudest = i;
        EXPECT_EQ (loudest, at) << "channel " << ch;
        // The level is checked too, since bypass should pass 0.5 through; the tolerance leaves
        // ample room for 24-bit rounding.
        EXPECT_NEAR (b.getSample (ch, at), 0.5f, 1.0e-4f);
    }
}
