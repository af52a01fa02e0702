#pragma once

#include <vector>

// Take-length buffers of renders that were let go, kept for the next render's layers on the same
// thread (the take worker): their pages are mapped already, while mapping 35 MB afresh costs more
// than the partial render of a note edit. At most three (lead and harmony layers), kept only on
// the take worker (a thread with an abort slot), which gives them back before it ends.
namespace trobe
{
// A kept buffer whose storage holds n samples (contents unspecified), or an empty one.
std::vector<float> spareBuffer (size_t n);
// Keeps a buffer's storage for a later spareBuffer; small ones, and any on another thread, are let go.
void keepSpareBuffer (std::vector<float>&& buffer);
// The thread's kept buffers go to the releaser's thread (before the thread ends).
void releaseSpareBuffers();
} // namespace trobe
