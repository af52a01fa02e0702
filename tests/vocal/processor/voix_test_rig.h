#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "vocal/processor/voix_processor.h"

namespace trobe::test
{
// Sets a parameter by its plain value, as a host's automation would.
inline void setPlain (VoixProcessor& p, const char* id, float v)
{
    auto* param = p.tree()->getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

// A host transport at 120 BPM from sample 0; the test advances `samples` by what it processed.
class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / sampleRate * 2.0);
        return info;
    }
    bool playing = true;
    std::int64_t samples = 0;
    double sampleRate = 48000.0;
};
} // namespace trobe::test
