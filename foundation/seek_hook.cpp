/*
 * Keeps at most one callback, paired with an owner pointer that is only compared, never
 * dereferenced; request runs the callback synchronously.
 */
#include "foundation/seek_hook.h"

namespace trobe
{
void SeekHook::set (const void* newOwner, Callback newCallback)
{
    owner = newOwner;
    callback = std::move (newCallback);
}

void SeekHook::clear (const void* who)
{
    if (who != owner) return;
    owner = nullptr;
    callback = nullptr;
}

bool SeekHook::request (double samples) const
{
    if (!callback) return false;
    callback (samples);
    return true;
}
} // namespace trobe
