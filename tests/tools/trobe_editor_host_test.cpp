#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
juce::File findOnPath (const juce::String& name)
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (auto f = juce::File (dir).getChildFile (name); dir.isNotEmpty() && f.existsAsFile())
            return f;
    return {};
}
} // namespace

// Each bundle's editor opens in a real window inside a host on a virtual display, draws and
// closes, as a plug-in validator's editor test does.
TEST (EditorHost, EachBundleOpensItsWindowOnAVirtualDisplay)
{
    const auto xvfb = findOnPath ("xvfb-run");
    if (! xvfb.existsAsFile())
        GTEST_SKIP() << "xvfb-run is not installed (apt-get install xvfb xauth): real editor windows are not checked";

    for (const char* bundle : { TAVINE_VST3, KAVRO_KEY_VST3 })
    {
        SCOPED_TRACE (bundle);
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { xvfb.getFullPathName(), "-a", "-s", "-screen 0 1280x1024x24",
                                                      TROBE_EDITOR_HOST, "--plugin", bundle, "--rounds", "3" },
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (120000)) << output;
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.contains ("opened 3 windows")) << output;
        EXPECT_TRUE (output.contains ("X errors logged: 0;")) << output;
    }
}

// Tavine's editor with its whole panel, opened and closed 200 times in one host: no X error, and
// the process does not keep what the windows held.
TEST (EditorHost, TavineOpensAndCloses200TimesWithoutErrorsOrGrowth)
{
    const auto xvfb = findOnPath ("xvfb-run");
    if (! xvfb.existsAsFile())
        GTEST_SKIP() << "xvfb-run is not installed (apt-get install xvfb xauth): real editor windows are not checked";

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { xvfb.getFullPathName(), "-a", "-s", "-screen 0 1280x1024x24",
                                                  TROBE_EDITOR_HOST, "--plugin", TAVINE_VST3, "--rounds", "200" },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (600000)) << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    ASSERT_TRUE (output.contains ("opened 200 windows")) << output;
    EXPECT_TRUE (output.contains ("X errors logged: 0;")) << output;
    const auto grewKb = output.fromFirstOccurrenceOf ("resident memory grew ", false, false).getLargeIntValue();
    EXPECT_LT (grewKb, 32 * 1024) << "190 windows after the first ten keep less than 32 MB: " << output;
}
