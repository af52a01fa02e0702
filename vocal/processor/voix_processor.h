#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/latest_value.h"
#include "foundation/processor_base.h"
#include "vocal/automation/auto_rec.h"
#include "vocal/dsp/filters/band_energy.h"
#include "vocal/dsp/filters/beat_filter.h"
#include "vocal/dsp/filters/biquad.h"
#include "vocal/dsp/pitch/chord_follower.h"
#include "vocal/dsp/dynamics/compressor.h"
#include "vocal/dsp/colour/saturator.h"
#include "vocal/dsp/dynamics/noise_gate.h"
#include "vocal/dsp/space/mod_delay_pair.h"
#include "vocal/dsp/dynamics/ducker.h"
#include "vocal/dsp/space/choir_stage.h"
#include "vocal/dsp/filters/calibration_eq.h"
#include "vocal/dsp/core_voice.h"
#include "vocal/dsp/space/delay_line.h"
#include "vocal/dsp/space/fdn_reverb.h"
#include "vocal/dsp/space/live_pan.h"
#include "vocal/dsp/timeline_jump.h"
#include "vocal/dsp/dynamics/loudness_meter.h"
#include "vocal/dsp/dynamics/multiband_compressor.h"
#include "vocal/dsp/pitch/pitch_shifter.h"
#include "vocal/dsp/dynamics/smart_de_esser.h"
#include "vocal/dsp/dynamics/soft_limiter.h"
#include "vocal/dsp/filters/tone_balance_eq.h"
#include "vocal/dsp/voice_block.h"
#include "vocal/mixauto/mix_state.h"
#include "vocal/processor/auto_eq.h"
#include "vocal/processor/stages/beat_module.h"
#include "vocal/processor/instance_registry.h"
#include "vocal/processor/stages/lead_chain.h"
#include "vocal/processor/offline_jobs.h"
#include "vocal/take/take_tuner.h"
#include "vocal/dsp/space/spatializer_3d.h"
#include "vocal/dsp/linear_ramp.h"
#include "vocal/processor/mixing/link_duck.h"
#include "vocal/processor/stages/low_guard.h"
#include "vocal/processor/mixing/passage_levelling.h"
#include "vocal/processor/stages/safety_compressor.h"
#include "vocal/processor/stages/stem_capture.h"
#include "vocal/processor/mixing/ensemble_colour.h"
#include "vocal/processor/mixing/landing_meter.h"
#include "vocal/processor/mixing/listen_capture.h"
#include "vocal/processor/mixing/peer_notches.h"
#include "vocal/processor/stages/tremolo_stage.h"
#include "vocal/processor/voix_catalogue.h"
#include "vocal/processor/voix_levels.h"
#include "vocal/processor/voix_records.h"

// Tavine's processor: owns the vocal chain's DSP records by value, its parameter tree, take tuner,
// automation recorder, layer bounce and beat-module linker. Built and destroyed on the message
// thread; processBlock on the audio thread never allocates (beyond a longer-than-prepared block),
// locks (try-lock only), touches files or logs.
// What needs no instance lives beside it, one header a role: the host parameters, characters and
// texts (voix_catalogue.h, a base, so VoixProcessor::formatDb still reads), the learned levels and
// meters (voix_levels.h) and the stages' records (voix_records.h). What acts on the chain (its
// stages, MIX AUTO, the instance registry, the beat module) stays here, grouped by role.
class VoixProcessor : public trobe::ProcessorBase, public VoixCatalogue
{
public:
    using CalRecord = std::array<float, 9>; // trim dB, then eight EQ gains dB (125 Hz .. 16 kHz)
    static constexpr int numStages = trobe::voix::numStages;
    static constexpr std::int64_t maxCalibrationBytes = 64 * 1024;

    VoixProcessor() : VoixProcessor (false) {}
    explicit VoixProcessor (bool offline);
    ~VoixProcessor() override;

    juce::String productCode() const override { return "TAVINE"; }
    const std::vector<FactoryPreset>& factoryPresets() const override;
    juce::StringArray roleNames (bool french) const override;
    int presetRole (int index) const override;
    void presetAboutToApply (int index) override;
    void presetApplied (int index) override;
    void userPresetLoaded() override;
    void updateTrackProperties (const TrackProperties& properties) override;
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    juce::AudioProcessorEditor* createEditor() override;
    // The editor comes from the panel library, which the plug-in installs at start-up; without
    // it (a processor-only build) the window is JUCE's generic parameter editor.
    using EditorFactory = juce::AudioProcessorEditor* (*) (VoixProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept { editorFactory = factory; }
    static inline EditorFactory editorFactory = nullptr;

    // State blob: the parameter tree with the take tuner's extras, the automation lanes, the
    // learned levels, the place map and the MIX AUTO results. Save runs on any thread and works
    // on a copy of the tree; load leaves everything as it was when the blob is refused.
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int size) override;

    // Status lines for the panel's poll (message thread).
    juce::StringArray statusText (bool french) const override;

    // Learned levels and status meters (voix_levels.h).
    using RestoredLevels = trobe::voix::RestoredLevels;
    using PublishedLevels = trobe::voix::PublishedLevels;
    using StatusMeters = trobe::voix::StatusMeters;
    // "learned": eleven values joined by ",". Reading gives false with fewer than 8 values;
    // values 9 to 11 read 0 when absent; non-finite values read as missing; ranges are clamped.
    static juce::String writeLearned (const RestoredLevels& levels);
    static bool readLearned (const juce::String& text, RestoredLevels& levels);
    PublishedLevels publishedLevels;
    StatusMeters statusMeters;


    // MIX AUTO's applied plan as its "mix_plan" text, and its re-application; the beat tone
    // summary saved as "mix_prod". Message thread.
    juce::String saveMixPlan() const;
    void loadMixPlan (const juce::String& text);
    trobe::mixmap::ProdTone prodToneSummary() const;

    // Plain value of a parameter of the layout (message thread; the chain reads cached values).
    float paramValue (const juce::String& id) const noexcept;
    // (eq_match; 1 when natural is on, else keep_warm). Any thread.
    std::pair<float, float> eqTargets() const noexcept;
    // Whether the EQ must learn the take again for this take stamp. Message thread.
    bool eqTargetChanged (double takeStamp) const noexcept;
    // Automatic EQ points: the six points of a character and role, setting the 36 pqN_*
    // parameters (with the take fit when the current take was learned) and keeping what they were
    // set to, saved as "pq_auto"; and whether the parameters still hold it. Message thread, and
    // the constructor's first preset on whatever thread the host creates the instance.
    static trobe::AutoEqPoints defaultEqPoints (int character, int role);
    void applyAutoEq();
    bool isAutoEq() const;
    // Take EQ learning (message thread; blocks while it hears up to 40 s of the current take).
    bool learnEqFromTake();
    bool runEqLearnOnTake (trobe::TakeTuner* takeTuner, std::vector<float>& corrections,
                           std::vector<float>& bandFrequencies, double& sampleRate) const;
    const trobe::TakeEqMemory& eqMemory() const noexcept { return eqFromTake; }
    bool hasMidiHarmony() const noexcept;
    bool chordsWanted() const noexcept;
    bool hasKeyReference() const noexcept;
    // The chosen key source names a key plug-in that is alive in the link block now (a name kept
    // from one deleted since is not). Message thread.
    bool keySourceAlive() const;
    // Hears its beat now: a live key source, or a sidechain heard. Message thread.
    bool hearsBeatNow() const;
    int welcomePhase() const;
    // Recording filter of the automation recorder.
    static bool isAutomationRecorded (const juce::String& id);
    // Sets natural and guard on when they are off (inside change gestures).
    void forceNaturalAndGuard();

    // Dirty flag and the two generations (edits, mutes/solo). Any thread.
    bool isDirty() const noexcept { return dirty.load (std::memory_order_acquire); }
    std::uint32_t editGeneration() const noexcept { return editGen.load (std::memory_order_acquire); }
    std::uint32_t muteGeneration() const noexcept { return muteGen.load (std::memory_order_acquire); }

    // Input calibration. The defaults, the JSON reading rules and the KAVRO_ORVAN_CAL file:
    // a regular file (no link) of at most 64 KiB; anything else leaves the defaults.
    static CalRecord defaultLeadCalibration();
    static CalRecord defaultSpaceCalibration();
    static void readCalibration (const juce::var& root, const char* name, CalRecord& record);
    static bool readCalibrationFile (const juce::String& path, CalRecord& lead, CalRecord& space);
    void loadCalibration();
    const CalRecord& leadCalibration() const noexcept { return calLead; }
    const CalRecord& spaceCalibration() const noexcept { return calSpace; }

    // Copies the learned voice EQ of the three core voices from another processor when its main
    // core has learned for at least 8 steps; then this one holds a copied EQ. Message thread.
    bool copyLearnedEq (const VoixProcessor& source);
    static void copyLearnedEqOfCore (const trobe::CoreVoice& from, trobe::CoreVoice& to) noexcept;
    bool holdsCopiedEq() const noexcept { return copiedEq; }
    int coreLatency() const noexcept { return mainCore.latencySamples(); }
    // Share of the voice the lead's EQ learner has heard, 1 once learned. Any thread.
    float eqLearnProgress() const noexcept { return mainCore.learner.progress(); }
    // The lead EQ learner's correction of band 0..20 (dB, centre 160 * 2^(band / 3) Hz). Any thread.
    float eqBandCorrection (int band) const noexcept { return mainCore.learner.publishedCorrection (band); }
    // Level correction (dB) of each choir section of the stage. Any thread.
    std::array<float, 4> choirSectionLevels() const noexcept
    {
        std::array<float, 4> out{};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = choirStage.balances[i].load (std::memory_order_relaxed);
        return out;
    }
    // The wizard's floating analysis window: owned here so it outlives the editor. Message thread.
    std::unique_ptr<juce::Component> analyseWindow;

    // ---- MIX AUTO (mix_auto.cpp, mix_apply.cpp; message thread) ---------------------------
    // Runs, stops, finishes, reports and puts back every registered instance; each takes the
    // registry lock for its whole run.
    static void mixAutoRunAll (bool keepEffects);
    static void mixAutoStopAll();
    static void mixAutoFinish();
    static void mixAutoPutBackAll();
    static juce::StringArray mixAutoReports (bool french);
    static bool mixAutoKeepEffects() noexcept;
    // This instance alone (registry lock taken inside).
    void mixAutoRun();
    void mixAutoStop();
    // A pass: begin (registry lock held), the listening timer's work, and its end.
    void mixAutoBegin();
    void mixAutoPoll();
    bool mixAutoLiveLevelStep();
    void mixAutoApplyLevels();
    // Stops a running listening pass (waits up to 4,000 ms) and drops its instance.
    void mixAutoStopListening();
    bool mixAutoListeningTimerRunning() const;
    // Role target level minus the FL fader (dB).
    float mixTargetLevel() const;
    // The setters every MIX AUTO move goes through: noted in the ledger, mostly in the change list.
    void mixSet (const juce::String& id, float value);
    void mixSetCoarse (const juce::String& id, float value);
    void mixCap (const juce::String& id, float ceiling);
    void mixLedgerNote (const juce::String& id, float before, float after);
    void applyMixPlan (const trobe::mixmap::Plan& plan, const juce::StringArray& names);
    void resolveMixPartners();
    bool hasMixPartnerTimer() const noexcept { return mixPlanTimer != nullptr; }
    // Puts back every parameter MIX AUTO set that still holds MIX AUTO's value: one undo step.
    void mixAutoPutBack();
    bool mixAutoTookPart() const noexcept { return mix.tookPart; }
    // The one-line report; number 0 leaves the header out; twin (from 1) tells apart instances
    // that carry one name (0 when it is alone).
    juce::String mixAutoReport (bool french, int number, int twin = 0) const;
    // The current take's activity, one flag per 100 ms of host time; empty without a take.
    trobe::mixmap::ActivityMask mixActivityMask() const;
    // The current take's activity mask and its 10 ms steps (either may be null); untouched
    // without a take.
    void mixTakeSteps (trobe::mixmap::ActivityMask* mask, trobe::mixmap::TakeSteps* steps) const;
    float mixRoomHz() const noexcept { return mix.leadDipHz.load (std::memory_order_relaxed); }

    // Prepared state and meters.
    double currentSampleRate() const noexcept { return sampleRate; }
    int preparedBlockSize() const noexcept { return blockSize; }
    // Lead-chain meters (atomic, any thread).
    float sectionLift() const noexcept { return lead.publishedLift.load (std::memory_order_relaxed); }
    float autoGainDb() const noexcept { return lead.autoGainDb.load (std::memory_order_relaxed); }
    float savedAutoGainDb() const noexcept { return lead.savedAutoGainDb.load (std::memory_order_relaxed); }
    float choirMeter() const noexcept { return choirPeak.load (std::memory_order_relaxed); }
    // The choir stage's section slot 0..3 (clamped): linear peak and level correction in dB. Any thread.
    float stageSectionPeak (int k) const noexcept { return choirStage.meters[std::clamp (k, 0, 3)].load (std::memory_order_relaxed); }
    float stageSectionGainDb (int k) const noexcept { return choirStage.balances[std::clamp (k, 0, 3)].load (std::memory_order_relaxed); }
    // The lead's 3D placer, whose live position the 3D page shows (atomics; any thread).
    const trobe::Spatializer3D& leadPlacement() const noexcept { return leadPlacer; }
    float postCorePeakDb() const noexcept { return lead.postCorePeakDb.load (std::memory_order_relaxed); }
    // The lead chain's state between blocks, read-only (tests and meters; not while a block runs).
    const LeadChain& leadChain() const noexcept { return lead; }
    float cpuLoad() const noexcept { return cpuPercent.load (std::memory_order_relaxed); }
    // Savings where nobody hears them (the chain asleep after the bypass fade, harmony layers fed
    // only silence, a reverb layer of a few percent riding on a louder one): on by default for a
    // live instance, off for offline ones and reference renders. Message thread, before preparation.
    void setSkipIdleWork (bool on) noexcept { skipIdle = on; }
    // True while the chain rests on silence (nothing in, nothing out for a second). Tests.
    bool chainResting() const noexcept { return chainRested; }
    std::int64_t hostPosition() const noexcept { return hostPos.load (std::memory_order_relaxed); }
    int livePanSlot() const noexcept { return panSlot; }
    bool hasPlaceMap() const noexcept { return sit.hasMap(); }
    float beatBandDb (int band) const noexcept { return beatBands.levelDb[(size_t) band].load (std::memory_order_relaxed); }
    int beatBandUpdates() const noexcept { return beatBands.updates.load (std::memory_order_relaxed); }
    bool missingChordSource() const noexcept { return noChordSource.load (std::memory_order_relaxed) != 0; }

    // The lead chain's EQ learner, for its published values only (any thread).
    const trobe::EqLearner& leadEqLearner() const noexcept { return mainCore.learner; }
    // The parametric EQ point heard alone (the EQ view's listen control): -1 none, 0..5. Written
    // by the view with an exchange, then markParamsDirty(); the chain reads it with its settings.
    std::atomic<int> eqAudition { -1 };
    // Makes the audio thread re-read its settings at its next block (any thread).
    void markParamsDirty() noexcept { dirty.exchange (true, std::memory_order_acq_rel); }

    trobe::TakeTuner* takeTuner() const noexcept { return tuner.get(); }
    // The tuner for a thread that may outlive this processor's close (the bounce's, MIX AUTO's).
    std::shared_ptr<trobe::TakeTuner> sharedTakeTuner() const noexcept { return tuner; }
    // A MIDI file dropped on the panel: its notes drive the choir from the bar line nearest the
    // host position, and the choir is switched on in MIDI harmony. False when the file is refused;
    // nothing is changed then. The import's answer ("24 notes", or why the file was refused) goes
    // to message when given. Message thread.
    bool dropChoirMidi (const juce::File& file, juce::String* message = nullptr, bool french = false);
    AutoRec* autoRec() const noexcept { return recorder.get(); }
    LayerBounce* layerBounce() const noexcept { return bounce.get(); }
    bool holdsSelfCheck() const noexcept { return selfCheck != nullptr; }
    bool hasProdLinker() const noexcept { return prodLinker != nullptr; }
    trobe::MixState& mixState() noexcept { return mix; }

    // Per-stage timing, on when KAVRO_PROF is set at construction (voix_records.h).
    using StageTimes = trobe::voix::StageTimes;
    const StageTimes& stageTimes() const noexcept { return timer; }
    static const char* stageName (int stage) noexcept;



private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Marks the processor dirty and counts edits; only touches atomics (any thread).
    class DirtyListener : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        explicit DirtyListener (VoixProcessor& p) : owner (p) {}
        void parameterChanged (const juce::String& id, float value) override;

    private:
        VoixProcessor& owner;
    };




    // The stages' records of the audio thread (voix_records.h).
    using ParamRefs = trobe::voix::ParamRefs;
    using BandSpectrum = trobe::voix::BandSpectrum;
    using EchoVoice = trobe::voix::EchoVoice;
    using Block = trobe::voix::Block;
    using OutputRefs = trobe::voix::OutputRefs;
    using FinishRefs = trobe::voix::FinishRefs;
    using BeatRefs = trobe::voix::BeatRefs;
    using enum trobe::voix::Work;

    void resolveParams();
    float raw (std::atomic<float>* v) const noexcept { return v != nullptr ? v->load (std::memory_order_relaxed) : 0.0f; }
    void addDirtyListener();
    void removeDirtyListener();
    void writeDebugDumps() const;

    // Preparation's steps (voix_prepare.cpp), in the order prepareToPlay runs them.
    void prepareLinkAndKey();
    void prepareTakeAndBeat (double fs, int bm);
    int prepareCores (double fs, int bm); // the main core's latency (samples)
    void prepareEchoPair (double fs);
    void prepareReverbs (double fs);
    void prepareEchoVoices (double fs);
    void prepareLayerSends (double fs);
    void prepareShimmer (double fs);
    void prepareDipAndBeatBands (double fs);
    void prepareCreativeReverbs (double fs);
    void prepareChoirBus (double fs);
    void prepareSpacePath (double fs, int bm);
    void prepareOutputAndAnalysis (double fs);
    void sizePreparedBuffers (int bm);
    void prepareRamps (double fs);
    void setChainLatency (int latency);

    // The block's steps (voix_block.cpp), in the order processBlock runs them; audio thread.
    std::int64_t startBlock (const juce::MidiBuffer& midi) noexcept; // the CPU clock at the start
    void readTransport (const juce::AudioBuffer<float>& mainIn, const juce::AudioBuffer<float>* sc, int n) noexcept;
    void followVoiceAndHost (const juce::AudioBuffer<float>& mainIn, juce::MidiBuffer& midi,
                             const juce::AudioBuffer<float>* sc, int n, double blockSeconds) noexcept;
    void setUpBlock (int n) noexcept;
    void runChain (float* left, float* right, int n) noexcept;
    void skipStageMarks() noexcept; // the stages' timer marks of a block the chain did not run
    void finishBlock (juce::AudioBuffer<float>& out, int n, double blockSeconds, std::int64_t cpuStart) noexcept;

    // Per-block steps of the chain, audio thread.
    void adoptRestoredLevels() noexcept;
    void analyseVoiceActivity (const juce::AudioBuffer<float>& in, int n, double blockSeconds, bool playing) noexcept;
    void followLivePan (int role, bool playing, double blockSeconds) noexcept;
    void checkLayerWishes (int n, double sr) noexcept;
    void followChords (const juce::AudioBuffer<float>* sidechain, int n, double sr) noexcept;
    void measureSidechain (const juce::AudioBuffer<float>* sidechain, int n) noexcept;
    void sizeWorkBuffers (int n) noexcept;
    // Module settings from the parameters, run when the dirty flag was set.
    void applyModuleSettings() noexcept;
    // The per-block stages after the input, in the order processBlock runs them.
    bool playTakeAndVoices (float* left, float* right, int n) noexcept; // false: the chain rests
    void runInputLevel (float* left, float* right, int n) noexcept;
    void runCoreChain (float* left, float* right, int n) noexcept;
    void runLayerCores (int n) noexcept;
    void runEffects (float* left, float* right, int n) noexcept;
    // Its steps (stages/stage_effects.cpp): the block's set-up, then per sample the layers, the
    // reverbs, the dry and wet buses and the stems.
    struct EffectsBlock;
    struct EffectsSample;
    void setUpEffectsBlock (EffectsBlock& b, int n) noexcept;
    void sumLayers (int i, const EffectsBlock& b, EffectsSample& x) noexcept;
    void runReverbs (const EffectsBlock& b, EffectsSample& x) noexcept;
    void writeDryBus (int i, const EffectsBlock& b, EffectsSample& x) noexcept;
    void writeWetBus (int i, const EffectsBlock& b, EffectsSample& x) noexcept;
    void captureEffectStems (int i, const EffectsBlock& b, const EffectsSample& x) noexcept;
    template <bool captureStems>
    void mixEffectsSample (int i, const EffectsBlock& b) noexcept;
    void syncSpacesToTimeline (int n) noexcept;
    void runPlacement (float* left, float* right, int n) noexcept;
    void runSpaceBus (float* left, float* right, int n) noexcept;
    void runChoirBus (float* left, float* right, int n) noexcept;
    void setOutputGainTargets() noexcept;
    void runOutputStage (float* left, float* right, int n) noexcept;
    // The output stage's steps (stages/stage_output.cpp).
    struct OutputBlock;
    struct StemGains;
    bool setUpPeerNotches (bool offline) noexcept;
    void setUpOutputLevels (OutputBlock& b, int n) noexcept;
    void setUpOutputColour (OutputBlock& b) noexcept;
    void setUpSmartDeEss (OutputBlock& b) noexcept;
    bool setUpTremolo (bool stereo, int n) noexcept;
    void takeOutputLanes (OutputBlock& b) noexcept;
    float limitChoir (float cg, float peak) noexcept;
    void captureStemGains (int i, const StemGains& s) noexcept;
    void mixOutputSamples (float* left, float* right, int n, OutputBlock& b) noexcept;
    void learnLiveDeEss (const OutputBlock& b) noexcept;
    void publishOutputState (const OutputBlock& b) noexcept;

    // The lead's chain (take playback to the dry/wet mix), audio thread unless noted.
    void resolveLeadParams();                  // construction
    void prepareLeadChain (double fs, int bm); // preparation, after the cores and the echo pair
    void readCoreSettings (trobe::CoreVoiceSettings& s) const noexcept;
    static void clearNonFinite (juce::AudioBuffer<float>& buffer) noexcept; // before anything reads the block
    void decideMode() noexcept;
    void runRealtimeTuning (float* left, float* right, int n) noexcept;
    void runRealtimeVoices (float* left, float* right, int n) noexcept;
    void runVoxBass (int n) noexcept;
    void runCreativeFilter (int n) noexcept;
    float updateSectionLift (int n) noexcept;
    void runEchoVoicesAndShimmer (int i, float dry, float& wetL, float& wetR) noexcept;
    void setUpEffects (int n) noexcept;
    // Its steps, in order (stages/stage_effects.cpp).
    void setUpReverbSends (bool refsOn, bool revOn) noexcept;
    bool setUpEffectEchoes (int n) noexcept; // true while the effect director's echo plays
    void startEffectEcho() noexcept;
    void setUpShimmer (int n) noexcept;
    void runChoirStage (int n) noexcept;
    void setUpEcho (bool refsOn, bool fxEcho) noexcept;
    void runModulation (int n) noexcept;
    void runDoubles (int n) noexcept;
    // The chain asleep after the bypass fade, and its wake-up (audio thread).
    void keepTakeListening (float* left, float* right, int n) noexcept;
    void wakeChain() noexcept;
    // The chain at rest on silence (stage_rest.cpp, audio thread): checked after the take plays,
    // the output noted after the output stage; at rest only clocks, meters and the link run.
    bool chainMayRest (const float* left, const float* right, int n) noexcept;
    void noteChainOutput (const float* left, const float* right, int n) noexcept;
    void restChain (float* left, float* right, int n) noexcept;
    void runLinkStep() noexcept;
    void setModClock (trobe::ModFxSettings& s) const noexcept;
    bool voicesKeepTime() const noexcept { return blk.wantHigh || blk.wantLow || blk.choir || blk.voxBass; }
    void shareTinyReverbLayers() noexcept;

    // Members in construction order; destruction runs bottom to top.
    std::shared_ptr<TavineSelfCheck> selfCheck;
    // Shared with its worker, which may outlive this processor when a close finds it stuck in a
    // system call (TakeTuner::close).
    std::shared_ptr<trobe::TakeTuner> tuner;
    trobe::ChordFollower chords;
    juce::AudioBuffer<float> harmonyLanes;
    trobe::TakeEqMemory eqFromTake;
    // What applyAutoEq last set (AutoEq's record), kept beside the live tree and added to saves,
    // which may run on any thread.
    std::atomic<std::shared_ptr<const juce::String>> autoEqRecord { std::make_shared<const juce::String>() };
    bool midiHarmonyMemory = false;
    std::atomic<std::uint32_t> editGen { 0 }, muteGen { 0 };
    trobe::MixState mix;
    std::unique_ptr<AutoRec> recorder;
    offline_jobs::OwnedBounce bounce;
    std::array<double, 12> coreTicksMain {}, coreTicksLow {};
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::atomic<bool> dirty { true };
    DirtyListener dirtyListener { *this };
    trobe::CoreVoice mainCore, highCore, lowCore;
    bool copiedEq = false;
    trobe::FdnReverb mainReverb;
    std::array<trobe::FdnReverb, 4> layerReverbs; // rev_l1 .. rev_l4
    trobe::Ducker reverbDucker;
    trobe::ModDelayPair echo;
    trobe::NoiseGate inputGate;
    trobe::FdnReverb spaceReverb;
    trobe::Ducker spaceDucker;
    std::array<trobe::Biquad, 7> spaceFilters;
    std::array<trobe::Saturator, 2> spaceSaturators;
    std::array<trobe::MultibandCompressor, 2> spaceMultiband;
    trobe::Compressor spaceComp;
    trobe::SoftLimiter limiter;
    trobe::SmartDeEsser deEsser;
    trobe::BandEnergy bandMeter;
    std::unique_ptr<juce::Timer> mixPollTimer, mixPlanTimer;
    std::unique_ptr<VoixProcessor> mixOffline;
    // MIX AUTO's pass on its own thread (mix_auto.cpp); it owns the offline instance it renders.
    std::shared_ptr<struct MixPass> mixListener;
    BandSpectrum beatBands;
    std::array<trobe::LoudnessMeter, 2> loudness; // sidechain, voice
    trobe::FdnReverb creativeReverb;
    std::array<EchoVoice, 2> echoVoices;
    std::array<trobe::PitchShifter, 2> shimmer;
    std::array<trobe::DelayLine, 2> chorusLines;
    trobe::Biquad shimmerHighPass;
    std::array<trobe::Biquad, 2> shimmerShelves;
    float chorusIncrement = 0.0f, chorusBase = 0.0f, chorusDepth = 0.0f;
    float echoHighCoeff = 0.0f, echoLowCoeff = 0.0f, creativeEnvCoeff = 0.0f, creativeToneCoeff = 0.0f;
    Ramp creativeA, creativeB, creativeTail;
    trobe::Compressor choirComp;
    std::array<trobe::Biquad, 10> choirFilters;
    trobe::Ducker choirDucker;
    trobe::FdnReverb choirHall;
    std::atomic<float> choirPeak { 0.0f }; // choir meter, linear peak
    bool voxBassRan = false;               // the vox bass ran this block
    CalRecord calLead {}, calSpace {};
    std::array<trobe::CalibrationEq, 2> spaceCalEq; // left, right
    trobe::Spatializer3D leadPlacer;
    std::array<juce::AudioBuffer<float>, numWork> work;
    juce::AudioBuffer<float> modLanes;  // 3 channels
    juce::AudioBuffer<float> laneBuffer; // 3 channels, layer lanes
    trobe::ToneBalanceEq toneBalance;
    trobe::ChoirStage choirStage; // with the four section placers
    std::array<trobe::Biquad, 6> layerTone; // low-pass 1.7 kHz, high-pass 900 Hz, low-pass 6 kHz, twice
    std::array<trobe::Biquad, 2> leadDip;
    float lastDipHz = 2800.0f;
    trobe::VoiceBlock voiceBlock;
    juce::AudioBuffer<float> voiceAnalysis;  // 8 channels
    StageTimes timer;
    juce::AudioBuffer<float> removedLane; // 1 channel
    std::vector<std::uint8_t> noteLane;    // per sample of the block: the take holds a note there
    juce::AudioBuffer<float> choirRoleLanes; // 8 channels
    trobe::TakeTuner::ChoirLaneRecord choirRoleRecord;
    trobe::fx::State fxState;
    ParamRefs refs;
    LeadChain lead;
    std::unique_ptr<juce::Timer> gapPrinter; // KAVRO_GAP_DEBUG only; reads lead.gapLine, so declared after it

    Block blk; // values of the current block (audio thread)

    // Level ramps of the mix (0.05 s unless noted).
    Ramp highGainRamp, lowGainRamp, spaceGainRamp, reverbSendRamp, choirGainRamp, choirHallRamp;
    std::array<Ramp, 4> layerReverbRamps;
    // Reverb layer whose reverb carries this layer's tiny mix (-1: its own), and the power ratio
    // of its own reverb to the carrier's (decay over decay).
    std::array<int, 4> reverbHost { -1, -1, -1, -1 };
    std::array<float, 4> reverbShare { 1.0f, 1.0f, 1.0f, 1.0f };
    Ramp choirStageRamp;
    Ramp echoInRamp, echoDuckRamp, lowSendRamp, highSendRamp, doublesRamp, removedRamp, voxBassRamp, leadRamp, altRamp, inputGainRamp, monitorRamp;
    float tunerMixCoeff = 0.0f, liveVoicesCoeff = 0.0f, monitorHold = 0.0f;
    float voicedHoldDb = -100.0f, voicedTime = 0.0f;
    bool voicesRan = false;
    std::int64_t samplesSincePrepare = 0;

    // Block state of the frame and input analysis.
    float cpu = 0.0f;
    std::atomic<float> cpuPercent { 0.0f };
    trobe::LatestValue<RestoredLevels> restoredLevels; // a state load's levels, taken by the next block
    RestoredLevels liveLevels;
    float outputTrimDb = 0.0f, outputTrimGain = 1.0f;
    bool jumpInputGain = false;
    float silenceA = 0.0f, silenceB = 0.0f, presence = 0.0f;
    bool active = false, singing = false;
    int altIndex = 3;
    bool altStepped = false;
    float altPan = 0.0f, altOffset = 0.0f;
    // Where a play starts, the ad-lib alternation and the live pan's side start over, so a
    // passage places its voice the same on every play.
    trobe::TimelineJump panTimeline;
    int panSlot = -1;
    float chosenPan = 0.0f, lastChosenPan = 0.0f, livePanOffset = 0.0f;
    bool phraseChosen = false;
    trobe::LivePan::Others others;
    float crowdTrimDb = 0.0f, crowdGain = 1.0f;
    float livePanGain = 1.0f; // makes up what a live pan off the plan's pan changes of the level
    int halfSecond = 0;
    std::array<bool, 4> stickyLayer {};
    int keySourceStatus = 0;
    std::atomic<std::uint8_t> noChordSource { 0 };
    std::atomic<std::int64_t> hostPos { 0 };
    std::atomic<bool> sidechainSeen { false };
    bool useOldRender = false;
    bool skipIdle = true;
    bool chainSlept = false;              // the chain skipped blocks while bypassed
    bool chainRested = false;             // the chain skips blocks of silence
    bool restInputQuiet = false;          // this block brought the chain nothing to hear
    std::int64_t quietRun = 0;            // samples in a row with nothing in or out
    static constexpr double restAfterSeconds = 1.0;
    static constexpr double wakeSeconds = 0.05; // the chain settles this long before fading in

    // Pan, placement and output stage (stage_space.cpp, stage_output.cpp), audio thread.
    void resolveOutputRefs();
    void prepareOutputStage (double fs);
    void finishStems (juce::AudioBuffer<float>& out, int n) noexcept;
    OutputRefs outRefs;
    float lastPan = 0.0f;
    trobe::LinearRamp mixGain, outputGain;
    trobe::LinkDuck leadDuck;
    trobe::SafetyCompressor safetyComp;
    trobe::LowGuard lowGuard;
    trobe::PassageLevelling levelling;
    int outLinkCounter = 1000, leadSlot = -1;
    float linkAmount = 0.0f;
    std::atomic<float> leadDuckAmount { 0.0f };
    trobe::StemCapture* stems = nullptr;
    std::unique_ptr<trobe::StemCapture> ownedTaps;

    // Rest of the output stage (stage_output.cpp): parameters resolved at preparation.
    void resolveFinishRefs();
    void runDryMonitor (juce::AudioBuffer<float>& out, int n) noexcept;
    FinishRefs finRefs;
    trobe::TremoloStage tremolo;
    trobe::PeerNotches peerNotches;
    trobe::ListenCapture listenCapture;
    trobe::LandingMeter landingMeter;
    trobe::EnsembleColour colour;
    float choirLimiterGain = 1.0f, choirLimiterFall = 0.0f, choirLimiterRise = 0.0f;
    float deEssHarshOffset = 0.0f, deEssSibOffset = 0.0f;
    bool deEssWasActive = false, noSmartDeEss = false, monitorFresh = true;
    std::atomic<float> peerNotchAmount { 0.0f };
    std::atomic<int> publishedLeadSlot { -1 };
    std::atomic<std::uint8_t> dryMonitorByte { 0 };

public:
    // Output-stage meters (atomic, any thread): ducking under the Lead and the peer notches
    // (0..1), the Lead's link slot (-1 none), dry monitoring on.
    float leadDuckingAmount() const noexcept { return leadDuckAmount.load (std::memory_order_relaxed); }
    float peerNotchingAmount() const noexcept { return peerNotchAmount.load (std::memory_order_relaxed); }
    int leadLinkSlot() const noexcept { return publishedLeadSlot.load (std::memory_order_relaxed); }
    bool dryMonitoring() const noexcept { return dryMonitorByte.load (std::memory_order_relaxed) != 0; }

private:

public:
    // ---- roles --------------------------------------------------------------------------
    int linkRole() const override;
    // Moves the role-sensitive parameters from one role's defaults to another's, keeping the
    // user's offsets (roles 0..4: Lead, Backs, Ad-libs, Pad, Choir). Message thread.
    void switchRole (int fromRole, int toRole);
    // The plain value `id` holds when the character in force set it to `characterPlain` and the
    // role then moved it from Lead to `role`, untouched since: what switchRole leaves there.
    float roleAdjustedPlain (const juce::String& id, float characterPlain, int role) const;

    // Stem lanes of an offline render, owned by the renderer; null for live instances. Set
    // before preparation, never while a block runs.
    void setStemCapture (trobe::StemCapture* capture) noexcept { stems = capture; }
    // An offline instance owning its stem lanes (the layer bounce's group jobs); replaces any
    // it had. Message thread, before preparation.
    void setLayerTaps (std::unique_ptr<trobe::StemCapture> taps) noexcept
    {
        ownedTaps = std::move (taps);
        stems = ownedTaps.get();
    }
    trobe::StemCapture* layerTaps() const noexcept { return stems; }
    // Vocal-to-beat ratio in dB this instance's voice should sit at. Audio thread.
    float sitTarget() const noexcept;
    double takeFloorPower() const noexcept;
    const std::uint8_t* takeNotesLane (int n) noexcept;
    static float sitTargetFor (int role, float leadLevelDb, double leadTimeMs, double nowMs) noexcept;
    // The Lead's level (dB) and its time (ms of the high-resolution counter), process-wide.
    static std::atomic<float> leadSitLevel;
    static std::atomic<double> leadSitTime;
    // Audio time (ms) of this instance's blocks: the placement's glide holds on it, so a render
    // places the voice the same at any speed. Audio thread.
    double sitClockMs = 0.0;

    // ---- instance registry and key source ------------------------------------------------
    // Every live normal instance of the process, in order of construction. Walk or change it
    // only under instancesLock (message thread; audio threads never take it).
    static juce::Array<VoixProcessor*>& instances();
    static juce::CriticalSection& instancesLock();
    // The user chose a key source (empty: "none"); offered to every other instance.
    void selectKeySource (const juce::String& name) override;
    // Adopts a source offered by another instance, unless this one has its own, hears its
    // sidechain (unless `alongSidechain`: MIX AUTO's run takes the Key for the beat module while
    // the sidechain still gives the beat's level), or the user chose none.
    void receiveKeySource (const juce::String& name, bool alongSidechain = false);
    juce::String getKeySource() const;
    // A Lead's live source, else any instance's live source, else the only key plug-in's slot
    // name; a name whose key plug-in is gone is never handed on. Caller holds instancesLock.
    static juce::String findKeySource (const juce::Array<VoixProcessor*>& list);
    void followSharedKeySource();
    // Copies key, scale and notes from the Lead (else the last instance) whose key is set by hand.
    bool copyKeyFromLead();
    // Standing of every registered instance, for the main panel and the MIX AUTO guide.
    static MixAutoCounts mixAutoCounts();
    static InstanceOverview instanceOverview();
    // MIX AUTO's setter: always sets, inside a change gesture.
    void setParam (const juce::String& id, float plain);
    // Source taken from another instance (shown by MIX AUTO's report; cleared by MIX AUTO).
    juce::String adoptedKeySource;

    // ---- beat module and sit-on-the-beat ------------------------------------------------
    class ProdLinker;
    // Output block, after the tremolo stage. Audio thread.
    void processBeatModule (float* left, float* right, int n) noexcept;
    // Measures the voice against the beat and moves the placement gain it publishes (status line,
    // the Lead's level for the other roles); the output's gain ramp of the block, divided out of
    // the voice: gain at sample i = (start + (i + 1) * inc) * scale.
    void sitOnBeat (float* left, float* right, int n, float rampStart, float rampIncrement, float rampScale) noexcept;
    juce::String placeMapText() const;
    void parsePlaceMap (const juce::String& text);
    // 0 none, 1 sidechain input, 2 key plug-in; set each block before sitOnBeat.
    void setBeatSourceMode (int mode) noexcept { beatSourceMode = mode; }
    trobe::BeatModule& beatModule() noexcept { return beat; }
    trobe::SitOnBeat& sitState() noexcept { return sit; }
    trobe::IndexedLoudness* sidechainLoudness() noexcept { return sidechainRing.data(); }
    ProdLinker* prodLinkerInstance() const noexcept { return prodLinker.get(); } // null in offline copies

private:
    void registerInstance();
    void unregisterInstance();
    void undoPassMoves();
    void setParam01 (const juce::String& id, float value01); // host value, inside a gesture
    bool mayAdoptKeySource (bool alongSidechain = false) const;

    void resolveBeatRefs();
    static float rawOr (const std::atomic<float>* v, float fallback) noexcept
    {
        return v != nullptr ? v->load (std::memory_order_relaxed) : fallback;
    }

    BeatRefs beatRefs;
    trobe::BeatModule beat;
    trobe::SitOnBeat sit;
    // The place-map text of the last state load until the audio thread takes it over, so a save
    // in between keeps it. Guarded by sit.pendingLock.
    juce::String pendingPlaceText;
    trobe::BeatFilter beatFilter;
    std::array<trobe::IndexedLoudness, 64> sidechainRing {};
    int beatSourceMode = 0;
    std::unique_ptr<ProdLinker> prodLinker;
};
