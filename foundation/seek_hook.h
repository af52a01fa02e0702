#pragma once

#include <functional>

namespace trobe
{
// Where the take editor sends a request to move the host's play head (a host timeline
// position in samples). The take tuner holds one; the FL Studio bridge installs its callback.
// Message thread only.
class SeekHook
{
public:
    using Callback = std::function<void (double samples)>;

    // Installs a callback for `owner`, replacing any previous one.
    void set (const void* owner, Callback callback);

    // Removes the callback, but only while it is still the one `owner` installed: a second
    // editor that took the hook over keeps it when the first goes away.
    void clear (const void* owner);

    bool isSet() const noexcept { return static_cast<bool> (callback); }

    // Passes the request on; false when nobody listens.
    bool request (double samples) const;

private:
    const void* owner = nullptr;
    Callback callback;
};
} // namespace trobe
