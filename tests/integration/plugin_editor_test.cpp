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

// Kavro Key's window through its bundle: 608 x 384 at 100 %, opened and closed again.
TEST_F (PluginEditor, KavroKeyWindowOpensInAHostAndCloses)
{
    auto p = load (test::kBundles[1]);
    ASSERT_NE (p, nullptr);
    testsig::prepare (*p, 48000.0, 512);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 608);
        EXPECT_EQ (editor->getHeight(), 384);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 608);
        p->editorBeingDeleted (editor.get());
    }
    p->releaseResources();
}
