#include "hosted_plugin_fixture.h"
#include "stalled_drive.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace tavine_close_test
{
using namespace trobe;

namespace
{
const test::Bundle& tavine()
{
    return test::kBundles[0];
}

// A saved take as the plug-in writes it ("FTK2": header, samples, an unvoiced pitch track, no
// voice and breath layers): three seconds of a hissy tone, so that its analysis runs the crackle
// search and writes the take's fix file.
bool writeSavedTake (const juce::File& file, double rate)
{
    const int n = (int)(3.0 * rate), frames = (int)(n / (0.01 * rate)) + 2;
    juce::Random noise (7);
    if (!file.getParentDirectory().createDirectory().wasOk()) return false;
    juce::FileOutputStream out (file);
    if (!out.openedOk()) return false;
    out.write ("FTK2", 5);
    out.writeDouble (rate);
    out.writeInt64 (0);
    out.writeInt (n);
    out.writeInt (frames);
    out.writeByte (0);
    out.writeByte (0);
    for (int i = 0; i < n; ++i)
        out.writeFloat (0.2f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate) +
                        0.01f * (noise.nextFloat() - 0.5f));
    for (int f = 0; f < frames; ++f)
        out.writeFloat (0.0f);
    out.flush();
    return out.getStatus().wasOk();
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        names.add (e.getFile().getFileName());
    return names;
}

class TavineClose : public test::HostedPlugin
{
};

// The host closes Tavine while its take worker sits inside a write on a stalled drive (the fix file
// of the saved take its project names): the close does not wait for the write, the host carries
// on, and when the write returns the plug-in's worker writes nothing more and leaves no file.
TEST_F (TavineClose, AWorkerBlockedInAWriteDoesNotHoldTheHostsClose)
{
    const double rate = 48000.0;
    const juce::String id = "00112233445566778899aabbccddeeff";
    const auto takes = root.getChildFile ("Kavro").getChildFile ("takes");
    ASSERT_TRUE (writeSavedTake (takes.getChildFile (id + ".ftk"), rate));
    const auto before = filesIn (takes);

    test::StalledDrive drive;
    ASSERT_TRUE (drive.ok());
    auto plugin = load (tavine(), rate, 512);
    ASSERT_NE (plugin, nullptr);
    testsig::prepare (*plugin, rate, 512);
    const auto state = testsig::componentState (*plugin);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("take_id", id);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    testsig::setComponentState (*plugin, blob);
    ASSERT_TRUE (drive.waitForAWriter (120000)) << "the analysis writes the take's fix file";

    const auto closing = trobe::test::closeWhileStalled (drive, [&] { plugin.reset(); });
    EXPECT_TRUE (closing.writerStillBlocked) << "the close returned only once the write did (" << closing.ms << " ms)";

    drive.release();
    // The worker's write returns; it removes its temporary and ends.
    for (int i = 0; i < 30000 && filesIn (takes) != before; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (filesIn (takes).joinIntoString (" "), before.joinIntoString (" "))
        << "nothing written after the close, no temporary left";
    EXPECT_FALSE (drive.holdsAWriter());
}
} // namespace
} // namespace tavine_close_test
