#pragma once

#include "foundation/processor_base.h"
#include "key/beat_history.h"
#include "key/beat_tremolo.h"
#include "key/harmony_tracker.h"
#include "vocal/dsp/filters/beat_filter.h"
#include "vocal/dsp/pitch/chord_follower.h"
#include "vocal/dsp/dynamics/loudness_meter.h"

#include <atomic>

// Kavro Key's processor on the instrumental track: tracks the beat's key and chord, publishes
// them with the beat's level through the link, and filters the beat as a Tavine beat module asks.
class KeyProcessor : public trobe::ProcessorBase, private juce::Timer
{
public:
    KeyProcessor();
    ~KeyProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    int linkRole() const override { return 1; }
    juce::String productCode() const override { return "KEY"; }
    const std::vector<FactoryPreset>& factoryPresets() const override;

    double getTailLengthSeconds() const override { return 0.0; }
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    juce::AudioProcessorEditor* createEditor() override;
    void updateTrackProperties (const TrackProperties& properties) override;
    void setStateInformation (const void* data, int size) override;
    void linkSlotKept (int slot) override;

    // The panel's rename: a cleaned, non-empty name becomes the state's "link_name" and the
    // link name the other plug-ins list this instance under. Message thread.
    void setUserLinkName (const juce::String& name);

    // Message thread, every 200 ms from the timer; public so tests can drive it.
    void timerCallback() override;
    void analyseResonances();

    // Display fields for the panel: written by the audio thread, read without a lock.
    std::atomic<float> beatLevel { 0.0f };         // linear peak, decaying
    std::atomic<int> keyCode { -1 };               // tonic + 12 when minor, -1 none
    std::atomic<int> chordCode { -1 };             // root + 12 when minor, -1 none
    std::atomic<bool> beatModuleActive { false };
    std::atomic<float> lowPassHz { 20000.0f }, highPassHz { 20.0f };
    std::atomic<float> keyConfidence { 0.0f }, tuningCents { 0.0f };
    std::atomic<int> resonancesFound { 0 };

    std::int64_t chordLatency() const noexcept { return chordLatencySamples; }
    int publishPeriod() const noexcept { return publishPeriodSamples; }
    std::int64_t premasterRequestId() const noexcept { return premasterReq.load (std::memory_order_acquire); }
    trobe::HarmonyTracker& harmonyTracker() noexcept { return tracker; }

private:
    void publishKey() noexcept;
    void writeBeatCodes (std::int64_t blockStart, int n) noexcept;
    void beatControl (juce::AudioBuffer<float>& io, int n) noexcept;
    void measureBeatLevel (const juce::AudioBuffer<float>& io, int n) noexcept;
    void logDiagnostics (int n) noexcept;
    bool claimProd() noexcept;

    trobe::BeatHistory history;
    // Read by the timer, which JUCE's wrapper may run on a thread of its own while the host
    // prepares on another: handed over as atomics, and the tree's readers and the timer's one
    // edit take treeLock.
    std::atomic<std::int64_t> premasterReq { 0 };
    std::atomic<double> timerRate { 44100.0 };
    std::atomic<bool> prepared { false };
    juce::CriticalSection treeLock;
    trobe::ResonanceAnalyser resonance;
    trobe::HarmonyTracker tracker;
    trobe::LoudnessMeter levelMeter;
    trobe::ChordFollower chords;
    double doseDip = 0.0, doseResonance = 0.0, doseSamples = 0.0;
    int diagCounter = 0;
    trobe::BeatFilter beatFilter;
    trobe::BeatTremolo tremolo;
    trobe::BeatTremolo::Control tremoloHold; // shape of a control that is present but off
    std::int64_t chordLatencySamples = 0;
    int publishPeriodSamples = 22050, publishCounter = 0;
    double sampleRate = 44100.0;
    std::vector<float> monoScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyProcessor)
};
