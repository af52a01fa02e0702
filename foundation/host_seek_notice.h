#pragma once

#include "foundation/host_seek.h"

namespace trobe
{
// The panel over the editor that explains the one FL Studio setting the bridge needs.
// Message thread.
class HostSeek::Notice : public juce::Component
{
public:
    Notice (bool french, bool justInstalled, const HostSeekLook& look);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The numbered steps, the reopen step first when the script was just installed.
    juce::StringArray steps() const;
    juce::Rectangle<int> cardBounds() const noexcept { return card; }

    juce::TextButton confirm, neverAgain;

    static constexpr int cardHeight = 318, maxCardWidth = 560, margin = 26;

private:
    bool french, justInstalled;
    HostSeekLook look;
    juce::Rectangle<int> card;
};
} // namespace trobe
