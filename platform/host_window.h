#pragma once

#include <juce_core/juce_core.h>

namespace trobe::platform
{
// Hands a key press to the host's own window, as an editor does with the space bar so that the
// host's transport keeps answering while the plug-in window has the focus. Windows posts the key
// to the parent window; Linux has no such route: it answers false (not handled) and the editor
// keeps the key. `nativeWindow` is the editor's native window handle, may be null.
bool forwardKeyToHost (void* nativeWindow, int keyCode);

// The user's desktop folder, where export and preset dialogs open.
juce::File desktopFolder();
} // namespace trobe::platform
