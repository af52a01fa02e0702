#pragma once

namespace trobe::platform
{
// Xlib's own error handler ends the process on any protocol error, and a window system can
// answer JUCE's requests with harmless ones (an atom a window manager does not define). A host
// that is not a full JUCE application installs this one instead: it only logs each error to
// stderr and counts it. Linux: true once installed (libX11 is looked up at run time, so nothing
// links against it); elsewhere, and without libX11, false.
bool installLoggingXErrorHandler();

// A bare X server (a virtual display with no window manager) has none of the window manager's
// atoms, and JUCE only looks them up ("if they exist"): it then reads WM_STATE on every
// isShowing() and sets WM_PROTOCOLS with the atom None, and each such request is a BadAtom
// error. This interns the standard ones on the display named by DISPLAY, as a window manager
// does, and keeps that connection open so the server keeps them. Linux: true when done.
bool internWindowManagerAtoms();

// How many X errors the handler has logged in this process.
int loggedXErrors() noexcept;
} // namespace trobe::platform
