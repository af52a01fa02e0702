// Opens a built plug-in's editor in a real window, as a host does, then closes it; several rounds.
// Meant for a virtual display:
//   xvfb-run -a trobe_editor_host --plugin build/Tavine_artefacts/Release/VST3/Tavine.vst3 [--rounds 3]
// Settings come from a fresh empty data folder, so the user's own files never change what opens.
// The plug-in draws into its own embedded window, so this checks that the window opens at the
// plug-in's size and closes cleanly. Exit codes: 0 every window opened and closed; 1 a failure (said on stderr); 2 bad
// arguments; 3 no display to open windows on.

#include "platform/x_errors.h"
#include "tests/support/plugin_host.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
int fail (const juce::String& message)
{
    std::fprintf (stderr, "trobe_editor_host: %s\n", message.toRawUTF8());
    return 1;
}

// The process's resident set in kB (Linux), 0 when unknown.
long residentKb()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::String plugin;
    int rounds = 3;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String (argv[++i]) : juce::String(); };
        if (arg == "--plugin")
            plugin = next();
        else if (arg == "--rounds")
            rounds = next().getIntValue();
        else
        {
            std::fprintf (stderr, "usage: trobe_editor_host --plugin BUNDLE.vst3 [--rounds N]\n");
            return 2;
        }
    }
    if (plugin.isEmpty() || rounds < 1 || rounds > 1000)
    {
        std::fprintf (stderr, "usage: trobe_editor_host --plugin BUNDLE.vst3 [--rounds 1..1000]\n");
        return 2;
    }
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::fprintf (stderr, "trobe_editor_host: no DISPLAY (run it under xvfb-run)\n");
        return 3;
    }

    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("trobe_editor_host_", "");
    data.createDirectory();
    setenv ("KAVRO_DATA_DIR", data.getChildFile ("Kavro").getFullPathName().toRawUTF8(), 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        // Without it Xlib ends the process on the first harmless protocol error.
        trobe::platform::installLoggingXErrorHandler();
        // With no window manager, JUCE's own window requests name atoms that do not exist.
        trobe::platform::internWindowManagerAtoms();

        juce::String error;
        auto p = trobe::testsig::loadPlugin (juce::File::getCurrentWorkingDirectory().getChildFile (plugin).getFullPathName(),
                                             48000.0, 512, error);
        if (p == nullptr)
            result = fail ("cannot load " + plugin + ": " + error);
        else
        {
            trobe::testsig::prepare (*p, 48000.0, 512);
            juce::Rectangle<int> size;
            long settledKb = 0;
            for (int round = 0; round < rounds && result == 0; ++round)
            {
                // Memory once the caches of the first windows are built, to tell a leak from them.
                if (round == std::min (10, rounds - 1))
                    settledKb = residentKb();
                std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
                if (editor == nullptr)
                {
                    result = fail ("no editor");
                    break;
                }
                editor->setTopLeftPosition (40, 40);
                editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
                editor->setVisible (true);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
                size = editor->getBounds();
                if (editor->getPeer() == nullptr || ! editor->isShowing())
                    result = fail ("the window did not open");
                else if (size.getWidth() < 100 || size.getHeight() < 100)
                    result = fail ("the window is " + size.toString());
                p->editorBeingDeleted (editor.get());
                editor = nullptr;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            }
            p->releaseResources();
            p = nullptr;
            if (result == 0)
                std::printf ("opened %d windows of %d x %d; X errors logged: %d; resident memory grew %ld kB after "
                             "the first windows\n",
                             rounds, size.getWidth(), size.getHeight(), trobe::platform::loggedXErrors(),
                             residentKb() - settledKb);
        }
    }
    data.deleteRecursively();
    return result;
}
