#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace trobe::ui
{
// Opens the processor's editor without a display at `zoom` (stored as the state's "uiZoom"
// before the editor is built), draws it into an image and writes it as a PNG. Theme and language
// come from the usual settings and KAVRO_THEME / KAVRO_LANG. Returns 0 on success, else a code:
// 2 no editor, 3 the file could not be written. Message thread.
int snapshotEditor (juce::AudioProcessor& processor, const juce::File& png, float zoom, int* width = nullptr,
                    int* height = nullptr);

// The entry the plug-ins export for the snapshot tool: builds a processor with `create`, snapshots
// its editor and deletes both, inside its own JUCE environment.
int snapshotPlugin (juce::AudioProcessor* (*create)(), const char* pngPath, double zoom, int* width, int* height);
} // namespace trobe::ui
