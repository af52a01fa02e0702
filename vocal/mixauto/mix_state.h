#pragma once

#include "vocal/mixauto/de_ess_calibration.h"
#include "vocal/mixauto/mix_records.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>

namespace trobe
{
// MIX AUTO's state inside one processor. The audio thread reads and writes only the atomics.
struct MixState
{
    std::atomic<int> state { 0 }; // 0 idle, 1 listening, 2 finished
    std::atomic<bool> liveMeasure { false }, reportAvailable { false };

    // Notches under two peers: link slot (-1 none), frequency Hz, gain dB, depth dB.
    struct PeerNotch
    {
        std::atomic<int> slot { -1 };
        std::atomic<float> hz { 0.0f }, gainDb { 0.0f }, depthDb { 0.0f };
    };
    std::array<PeerNotch, 2> notches;
    std::atomic<float> leadDipHz { 0.0f };

    // Listening capture: the pass requests it (captureState 1), the chain fills it, ends with 2.
    std::atomic<int> captureState { 0 };
    std::atomic<std::uint8_t> captureReset { 0 };
    std::atomic<float> captureProgress { 0.0f };
    std::atomic<float> peak995Db { -99.0f }, meanOutDb { -99.0f }, meanDryDb { -99.0f };
    std::atomic<float> ceilingDb { 99.0f };
    // The listening pass's trim of the shared reverb's sends (dB, an offline copy only), with which
    // it measures their share of the output: live, the chain trims them while others sing.
    std::atomic<float> passSendsDb{0.0f};
    // Where a plan is applied: the share of the output a pan narrows and the pan it was measured
    // at (PassLevel::panShare, panAt), so that a live pan off the plan's keeps the voice's level.
    std::atomic<float> panShare{-1.0f}, panShareAt{0.0f};
    // Output level (dB) of each voiced second of the capture: entries below the count are
    // final (the chain writes an entry, then raises the count with release).
    static constexpr int maxSeconds = 64;
    std::array<float, maxSeconds> perSecondDb {};
    std::atomic<int> perSecondCount { 0 };
    // Where the voice lands in the mix since the last plan (LandingMeter): the message thread
    // turns the meter on with a reset, the chain publishes the level (dB, below -150 none yet).
    std::atomic<bool> landingOn { false };
    std::atomic<std::uint8_t> landingReset { 0 };
    std::atomic<float> landedDb { -200.0f };

    // Live de-ess offsets handed to the chain.
    std::atomic<float> deEssHarshOffset { 0.0f }, deEssSibOffset { 0.0f };
    std::atomic<bool> deEssPending { false };

    std::atomic<double> markerStart { -1.0 }, markerEnd { -1.0 };

    mixmap::ProdTone storedProdTone;

    // Message thread: the instance's portrait.
    mixmap::Portrait portrait;

    // ---- one run's records (message thread unless noted) ----
    bool tookPart = false;    // a pass started since the last put back: there is a report
    bool inThisRun = false;   // the finish step owes this instance a plan
    bool passagesOff = false; // lvl_ride was below 0.01 when the pass began
    bool keepOutput = false;  // the offline pass's output becomes the output base
    bool peakLimited = false;
    int liveRounds = 0;          // measures the live correction has made this run
    bool takeUnsettled = false;  // the pass heard a take its owner was still rendering
    bool backgroundUnknown = false; // the pass's take had no stretch of room alone to measure
    juce::String modeWord; // "prod", empty, or the status of a failed offline pass ("?" without one)
    float passagesAmount = -1.0f;
    float outputBase = 0.0f; // dB: the sortie the plan's level change is added to
    // The output the last plan asked for (dB) and whether the limits of sortie held it elsewhere.
    float wantedOutput = 0.0f;
    bool outputHeld = false;
    mixmap::PassLevel passLevel; // where the listening pass's own correction left the voice
    mixmap::DeEssMeasure deEss;
    std::vector<mixmap::MixChange> changes;
    mixmap::MixLedger ledger; // kept across runs until put back
    // The exact host value (0..1) of each ledger entry before its first move: put back sets it
    // bit for bit, whatever the parameter's range does to a plain value.
    std::map<juce::String, float> ledgerBefore01;
    mixmap::Plan appliedPlan;
    juce::StringArray partnerNames;
    std::array<juce::String, 2> placeNames; // names of the two partner places
    // Moves a pass made before it ended (the Lead's ceilings), put back when the pass fails.
    struct PassMove
    {
        juce::String id;
        float before = 0.0f, after = 0.0f;
        bool newInLedger = false;
        float before01 = -1.0f;
    };
    std::vector<PassMove> passMoves;
    bool notingPass = false;

    // Worker hand-over: the worker writes the staged values, then `finished` (release); the
    // message thread reads `finished` (acquire) first.
    std::atomic<bool> stop { false }, finished { false }, ok { false };
    mixmap::Portrait stagedPortrait;
    mixmap::DeEssMeasure stagedDeEss;
    mixmap::PassLevel stagedLevel;
    bool stagedUnsettled = false;
    float stagedOutput = 0.0f, stagedPassages = -1.0f;
    juce::String statusWord;
};
} // namespace trobe
