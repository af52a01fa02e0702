#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/diag_log.h"
#include "foundation/param_factories.h"
#include "foundation/scan_feed.h"
#include "foundation/texts.h"
#include "foundation/transport.h"

namespace trobe
{
// A parameter identifier and a plain value: presets, role defaults and characters are lists of it.
struct ParamValue
{
    const char* id;
    float value;
};

// The AudioProcessor base of both plug-ins: buses, base parameters, identity, state, presets,
// undo and the per-block services. Message thread unless noted.
class ProcessorBase : public juce::AudioProcessor
{
public:
    using ParamValue = trobe::ParamValue;

    struct FactoryPreset
    {
        const char* nameEn;
        const char* nameFr;
        std::vector<ParamValue> values;
        bool hidden = false; // keeps its index, left out of the menu
    };

    // Undo point or A/B slot: every ranged parameter (normalised), the char_/uchar_ properties,
    // the built-in preset index and the user preset name.
    struct Snapshot
    {
        bool valid = false;
        std::vector<std::pair<juce::String, float>> values;
        std::vector<std::pair<juce::Identifier, juce::var>> charProps;
        int presetIndex = 0;
        juce::String presetName;

        void moveFrom (Snapshot& other) noexcept;
    };

    struct UndoEntry
    {
        Snapshot snap;
        juce::String label;
    };

    static constexpr int maxUndo = 30;
    // A state blob whose XML nests deeper than this is refused unparsed; the plug-ins write a few levels.
    static constexpr int maxStateDepth = 64;
    static constexpr int historyBins = 384;

    ProcessorBase();
    ~ProcessorBase() override;

    // Appends voix_hz, bypass, duck, duck_depth: parameters 0..3 of both plug-ins.
    static void addBaseParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

    // Hooks of the subclass, in this order.
    virtual int linkRole() const { return 0; }
    virtual void selectKeySource (const juce::String&) {}
    virtual juce::StringArray statusText (bool french) const { return {}; }
    virtual juce::String productCode() const = 0;
    virtual const std::vector<FactoryPreset>& factoryPresets() const = 0;
    virtual bool isPresetHidden (int) const { return false; }
    virtual juce::StringArray roleNames (bool french) const { return {}; }
    virtual int presetRole (int) const { return -1; }
    virtual double historyBeats() const { return transport.beatsPerBar; }
    virtual float overlayCurveAt (float) const { return -1.0f; }
    virtual Txt extraLabel() const { return { "", nullptr }; }
    virtual void userPresetLoaded() {}
    virtual void presetApplied (int) {}
    virtual void presetAboutToApply (int) {}
    virtual juce::String undoLabel() const { return {}; }
    virtual void snapshotRestored (const juce::String&) {}

    // JUCE overrides.
    const juce::String getName() const override;
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 4.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Kavro"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override; // any thread
    void setStateInformation (const void* data, int size) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState* tree() const noexcept { return params.get(); }

    // Identity.
    std::uint64_t instanceId() const noexcept { return id; }
    juce::String instanceName() const;
    // Audio thread safe: copies the zero-terminated name (at most 47 bytes) into dest.
    void copyInstanceName (char (&dest)[48]) const noexcept;
    juce::String linkName() const;
    void setLinkName (const juce::String& name);
    int ownLinkSlot() const noexcept { return linkSlot.load (std::memory_order_acquire); }
    bool isOfflineInstance() const noexcept { return offline; }

    // Key source: another instance's link slot found by its name. The name lives here, under its
    // spin lock, and goes into the saved state as "key_source" (read back by setStateInformation):
    // the host may set it while preparing, off the message thread, where the live tree is not ours
    // to write.
    void setKeySource (const juce::String& name);
    juce::String keySourceName() const;
    int keySourceSlot() const noexcept { return keySlot.load (std::memory_order_acquire); }
    bool hasKeySource() const noexcept { return hasKeySrc.load (std::memory_order_acquire); }

    // Plain value of voix_hz (Hz). Any thread.
    float voiceHz() const noexcept;

    // Hands the block's MIDI to the diagnostics log. Audio thread, first in every block.
    void logMidi (const juce::MidiBuffer& midi) noexcept;
    // The diagnostics log and clock (seconds) the block services use: the process-wide log and
    // the high-resolution counter unless a test gives its own. Before the first block.
    void setDiagnostics (kavro::diag::Log& log, double (*clockSeconds)() noexcept);

    // State, presets and undo.
    // The index goes into the saved state as "preset", never into the live tree: the constructor
    // applies the first preset on whatever thread the host creates the instance.
    void applyPreset (int index);
    std::vector<int> factoryPresetOrder() const;
    int currentPresetIndex() const noexcept { return presetIndex.load (std::memory_order_relaxed); }
    const juce::String& currentPresetName() const noexcept { return presetName; }
    void setCurrentPresetName (const juce::String& name) { presetName = name; }

    Snapshot makeSnapshot() const;
    void pushUndo();
    void setUndoReference();
    static bool isUndoExempt (const juce::String& paramId);
    // Puts a snapshot back: changed non-exempt parameters (with gestures), the char_/uchar_
    // properties, the preset index and name.
    void restoreSnapshot (const Snapshot& s);
    // Undo and redo move the present state onto the other stack; false when there is nothing to do.
    bool undo();
    bool redo();
    bool canUndo() const noexcept { return ! undoStack.empty(); }
    bool canRedo() const noexcept { return ! redoStack.empty(); }
    const std::vector<UndoEntry>& undoEntries() const noexcept { return undoStack; }
    const std::vector<UndoEntry>& redoEntries() const noexcept { return redoStack; }
    // A/B: stores the present state into the current slot, then switches and restores the other
    // slot when it holds a state.
    void switchAB();
    int currentABSlot() const noexcept { return abSlot; }
    const Snapshot& abSnapshot (int slot) const noexcept { return abSnaps[(size_t) (slot & 1)]; }

    // Address of the splash-shown flag; marks the state as having shown the splash.
    bool* splashDone();

    // Per-block services, audio thread, in this order: updateTransportAndLink, captureDry (with the
    // input placed in the output buffer), the chain, then applyDuck, applyBypass, trackPeaks.
    // Returns the sidechain meter (linear peak), 0 while the voice scan runs.
    float updateTransportAndLink (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain,
                                  int n) noexcept;
    void captureDry (const juce::AudioBuffer<float>& out, int n) noexcept;
    void applyDuck (juce::AudioBuffer<float>& out, int n) noexcept;
    void applyBypass (juce::AudioBuffer<float>& out, int n) noexcept;
    void trackPeaks (const juce::AudioBuffer<float>& out, int n) noexcept;
    // Bypass is on and its fade has ended: the output is the dry copy whatever the chain does,
    // so a chain may skip its work. Audio thread.
    bool bypassSettled() const noexcept;
    // Keeps the output dry for `samples` more before the fade back to the chain starts, so a
    // chain that skipped its work while bypassed settles on the input first. Audio thread.
    void holdBypass (int samples) noexcept { bypassHold = std::max (bypassHold, samples); }

    // A real signal on the own sidechain bus less than 4 s ago. Any thread.
    bool hasRecentSidechain() const noexcept;
    float sidechainLevel() const noexcept { return sidechainMeter.load (std::memory_order_relaxed); }
    int sidechainSourceKind() const noexcept { return sidechainSource.load (std::memory_order_relaxed); }
    // Dry copy of the current block (2 channels), valid after captureDry. Audio thread.
    const juce::AudioBuffer<float>& dryBlock() const noexcept { return dryBuffer; }
    // Sidechain level per sample of the current block (linear), valid after updateTransportAndLink.
    const float* sidechainLevels() const noexcept { return scLevels.data(); }
    // The link's wall clock (link::nowMs) read once for the current block by
    // updateTransportAndLink: every link operation of the block takes it. Before the first block
    // it reads the clock. Audio thread.
    std::int64_t blockLinkMs() const noexcept;

    // Keeps the link slot while the instance exists, also while the host does not process (a
    // slow project load, a pause): refreshes the heartbeat of the slot it holds, or claims a free
    // slot again when it lost its slot or found none, and writes its name there. A timer calls it
    // every second once a slot was claimed. Message thread.
    void keepLinkSlot();
    // Called by keepLinkSlot after it refreshed the slot the instance holds. Message thread.
    virtual void linkSlotKept (int) {}

protected:
    // What the base keeps beside the live tree ("preset", "key_source"), added to a copy of the
    // state that is being saved. Any thread.
    void addStateExtras (juce::ValueTree& copy) const;
    // The subclass builds its tree in its constructor and hands it over.
    void setTree (std::unique_ptr<juce::AudioProcessorValueTreeState> t);
    void setOwnLinkSlot (int slot) noexcept { linkSlot.store (slot, std::memory_order_release); }
    void setOffline (bool isOffline) noexcept { offline = isOffline; }
    // The name diagnostics carry (cut to 47 bytes). Message thread.
    void setInstanceName (const juce::String& name);
    // What the subclass's preparation must do for the per-block services before the first block:
    // transport and scan rates, dry buffer, ramps (30 ms), ducking coefficients, scratch buffers.
    void prepareServices (double sampleRate, int maxBlock);
    // Delays the dry copy (and so the bypass path and every dry/wet mix) by the latency the
    // processor reports, so both sides line up under the host's delay compensation. Message
    // thread, after prepareServices.
    void setDryDelay (int samples);
    // Claims a link slot for this instance when it holds none and is not an offline copy.
    // Message thread (preparation). Returns the own slot, -1 when none is free.
    int claimLinkSlot();

    juce::String productName;

private:
    void restoreEntry (std::vector<UndoEntry>& from, std::vector<UndoEntry>& to);
    bool sameAsReference (const Snapshot& s, const juce::String& label) const;

    bool splashShown = false;
    bool offline = false;
    std::atomic<int> linkSlot { -1 };        // -1 while none is held (or it was lost)
    std::atomic<bool> slotWanted { false };  // a claim was made: the keeper holds or claims again
    std::atomic<int> claimLock { 0 };        // claims from preparation and from the keeper
    std::unique_ptr<juce::Timer> slotKeeper;
    std::uint64_t id = 0;
    std::atomic<int> keySlot { -1 };

protected:
    std::atomic<float> sidechainMeter { 0.0f };
    std::atomic<int> sidechainSource { 0 }; // 0 none, 1 own sidechain bus, 2 linked key source

private:
    std::atomic<bool> hasKeySrc { false };
    juce::String keySrcName;                                  // guarded by keySrcLock
    std::atomic<std::shared_ptr<const juce::String>> linkNm;  // swapped whole
    mutable std::atomic<int> keySrcLock { 0 };

protected:
    struct DiagState
    {
        double lastBlockTime = -1.0, blockDuration = 0.0;
        float lastBypass = -1.0f;
        int lastPlaying = -1, lastSound = -1;
        double silenceStart = 0.0;
    } diag;

private:
    // Written on the message thread into the spare buffer, then published by the generation
    // counter, so the audio thread's copy never sees a half-written name.
    char nameBuf[2][48] {};
    std::atomic<std::uint32_t> nameGen { 0 };

public:
    Transport transport;
    ScanFeed scan;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState> params;

public:
    // Meters and the bar-aligned peak history, read by the panel.
    std::atomic<float> dryMeter { 0.0f }, wetMeter { 0.0f };
    std::array<std::atomic<float>, historyBins> dryHistory {}, wetHistory {};
    std::atomic<double> historySpan { 4.0 };

private:
    int abSlot = 0;
    std::array<Snapshot, 2> abSnaps;
    juce::String presetName;
    std::atomic<int> presetIndex { 0 }; // read by saves on any thread
    std::vector<UndoEntry> undoStack, redoStack;
    Snapshot undoRef;
    juce::String undoRefLabel;
    bool undoRefValid = false;

    // Peak history bin state, audio thread.
    int curBin = 0;
    float binDryPeak = 0.0f, binWetPeak = 0.0f, blockDryPeak = 0.0f, blockWetPeak = 0.0f;

    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> dryDelayRing; // power-of-two ring per channel
    int dryDelay = 0, dryDelayWrite = 0, dryDelayMask = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassRamp { 0.0f };
    int bypassHold = 0; // samples the output stays dry after bypass went off
    std::vector<float> scLevels;
    std::atomic<double> lastSidechainMs { 0.0 }; // high-resolution counter, 0 = never
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> duckRamp { 0.0f };
    float duckEnv = 0.0f, duckAttack = 0.0f, duckRelease = 0.0f, duckRefPeak = 0.0f, duckPeakDecay = 1.0f;
    int blockCounter = 0;
    std::int64_t linkNowMs = -1;
    std::vector<float> monoBuf;

    kavro::diag::Log* diagLog = nullptr;
    double (*diagClock)() noexcept = nullptr;
    void record (const char* tag, float value1, float value2) noexcept;

    // Cached at setTree: the audio thread never looks up by string.
    std::atomic<float>* voixHzValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* duckValue = nullptr;
    std::atomic<float>* duckDepthValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorBase)
};
} // namespace trobe
