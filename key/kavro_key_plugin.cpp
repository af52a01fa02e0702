#include "foundation/inert_processor.h"
#include "key/key_processor.h"
#include "ui/editor_snapshot.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // No exception may cross into the host.
    try
    {
        return new KeyProcessor();
    }
    catch (...)
    {
        return new trobe::InertProcessor ("Kavro Key");
    }
}

// For the editor snapshot tool: draws the editor of a fresh instance into a PNG without a display.
extern "C" __attribute__ ((visibility ("default"))) int kavroEditorSnapshot (const char* png, double zoom, int* width,
                                                                               int* height)
{
    return trobe::ui::snapshotPlugin ([]() -> juce::AudioProcessor* { return createPluginFilter(); }, png, zoom, width,
                                      height);
}
