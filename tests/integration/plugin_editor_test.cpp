#include "hosted_plugin_fixture.h"

using namespace trobe;

namespace
{
// Opens the bundle's window as a host does, without a display, paints it at its 100 % size and
// closes it again, three times over. One bundle per test: a process that hosts several VST3
// instances one after another can receive a late message from the previous one.
class PluginEditor : public test::HostedPlugin
{
protected:
    void opensAndCloses (int bundle, int width, int height)
    {
        auto p = load (test::kBundles[bundle]);
        ASSERT_NE (p, nullptr);
        testsig::prepare (*p, 48000.0, 512);
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (round);
            std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getWidth(), width);
            EXPECT_EQ (editor->getHeight(), height);
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            EXPECT_EQ (image.getWidth(), width);
            p->editorBeingDeleted (editor.get());
        }
        p->releaseResources();
    }
};
} // namespace

TEST_F (PluginEditor, TavineWindowOpensInAHostAndCloses) { opensAndCloses (0, 800, 624); }

TEST_F (PluginEditor, KavroKeyWindowOpensInAHostAndCloses) { opensAndCloses (1, 608, 384); }
