/*
 * Renders a plug-in's editor to a PNG without opening a window. snapshotPlugin starts JUCE,
 * creates the processor and hands it to snapshotEditor, which stores the zoom and refreshes the
 * palette first, since the editor is built after both, then draws the editor and writes the image.
 * Code 1 comes from snapshotPlugin itself: a null function or path, or no processor.
 */
#include "ui/editor_snapshot.h"

#include "foundation/processor_base.h"
#include "ui/palette.h"

#include <memory>

namespace trobe::ui
{
int snapshotEditor (juce::AudioProcessor& processor, const juce::File& png, float zoom, int* width, int* height)
{
    if (auto* base = dynamic_cast<trobe::ProcessorBase*> (&processor))
        if (auto* tree = base->tree())
            tree->state.setProperty ("uiZoom", (double) zoom, nullptr);

    // The theme may have changed since the palette was last read.
    cachedTheme = -1;
    refreshPalette();

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return 2;
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    if (width != nullptr)
        *width = image.getWidth();
    if (height != nullptr)
        *height = image.getHeight();
    editor = nullptr;

    // FileOutputStream appends to a file that exists, so without this an old PNG would stay in
    // front of the new one.
    png.deleteFile();
    juce::FileOutputStream out (png);
    juce::PNGImageFormat format;
    if (! out.openedOk() || ! format.writeImageToStream (image, out))
        return 3;
    return 0;
}

int snapshotPlugin (juce::AudioProcessor* (*create)(), const char* pngPath, double zoom, int* width, int* height)
{
    if (create == nullptr || pngPath == nullptr)
        return 1;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (create());
    if (processor == nullptr)
        return 1;
    const auto result = snapshotEditor (*processor, juce::File (juce::String::fromUTF8 (pngPath)), (float) zoom, width, height);
    processor = nullptr;
    return result;
}
} // namespace trobe::ui
