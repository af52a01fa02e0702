#include "hosted_plugin_fixture.h"

using namespace trobe;

using PluginEditor = test::HostedPlugin;

// Opens and closes Tavine's window through the VST3 bundle as a host does, without a display.
TEST_F (PluginEditor, TavineWindowOpensInAHostAndCloses)
{
    auto p = load (test::kBundles[0]);
    ASSERT_NE (p, nullptr);
    testsig::prepare (*p, 48000.0, 512);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 624);
        p->editorBeingDeleted (editor.get());
    }
    p->releaseResources();
}
