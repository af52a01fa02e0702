#pragma once

#include <atomic>

// The vocal processor's learned levels and the meters its status line reads: records the state,
// the output stage and the panel share without the processor's chain.
namespace trobe::voix
{
// The learned levels of the chain: restored by a state load and taken over at the start of
// the next block; their live counterparts are published for the state save.
struct RestoredLevels
{
    int guardCount = 0;
    double guardBands[2] {};
    float guardCutDb = 0.0f, guardHintHz = 0.0f;
    double leadPower = 0.0;
    float levellingDb = 0.0f;
    double mixOverLead = 0.0;
    int mixCount = 0;
    float trimDb = 0.0f;
    float autoGainDb = -200.0f;
};

// Live learned levels for the state save: published by the output stage every block and by
// a state load (so a save before the next block keeps what was loaded). Any thread.
struct PublishedLevels
{
    std::atomic<int> guardCount { 0 }, mixCount { 0 };
    std::atomic<double> guardLow { 0.0 }, guardRef { 0.0 }, leadPower { 0.0 }, mixOverLead { 0.0 };
    std::atomic<float> guardCutDb { 0.0f }, guardHintHz { 0.0f }, levellingDb { 0.0f }, trimDb { 0.0f };
    std::atomic<float> autoGainDb { -200.0f };

    void store (const RestoredLevels& v) noexcept;
    RestoredLevels load() const noexcept;
};

// Meters the status line reads, published by the input and output stages. Any thread.
struct StatusMeters
{
    std::atomic<float> autoGainDb { 0.0f };                                   // automatic input gain in use
    std::atomic<float> punchReductionDb { 0.0f }, smoothReductionDb { 0.0f }; // positive dB
    std::atomic<float> guardLowCutDb { 0.0f };                                // safety net's low cut
    std::atomic<bool> liveMonitoring { false };
};
} // namespace trobe::voix
