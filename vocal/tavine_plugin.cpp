#include "ui/editor_snapshot.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/voix_editor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    installVoixEditor();
    return new VoixProcessor (false);
}

// For the editor snapshot tool: draws the editor of a fresh instance into a PNG without a display.
extern "C" __attribute__ ((visibility ("default"))) int kavroEditorSnapshot (const char* png, double zoom, int* width,
                                                                               int* height)
{
    return trobe::ui::snapshotPlugin ([]() -> juce::AudioProcessor* { return createPluginFilter(); }, png, zoom, width,
                                      height);
}
