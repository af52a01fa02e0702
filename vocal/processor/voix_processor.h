#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "foundation/processor_base.h"
#include "vocal/dsp/beat_filter.h"
#include "vocal/processor/beat_module.h"

// Tavine's processor. Audio passes through until the chain is built.
class VoixProcessor : public trobe::ProcessorBase
{
public:
    explicit VoixProcessor (bool offline = false);
    ~VoixProcessor() override;

    juce::String productCode() const override { return "TAVINE"; }
    const std::vector<FactoryPreset>& factoryPresets() const override;
    juce::StringArray roleNames (bool french) const override;
    int presetRole (int index) const override;
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    juce::AudioProcessorEditor* createEditor() override;

    // The 332 host parameters in host order (message thread).
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // The built-in characters, indices 0..30 fixed; built once, any thread.
    static const std::vector<FactoryPreset>& characters();
    // Role 0..4 (Lead, Backs, Ad-libs, Pad, Choir) a character is grouped under, -1 for none.
    static int characterRole (int index);

    // Value texts of the directly made parameters; pure, any thread.
    static juce::String formatGate (float db, int maxLen = 0);
    static juce::String formatRelease (float ms, int maxLen = 0);
    static juce::String formatPan (float pan, int maxLen = 0);
    static juce::String formatSemitones (float st, int maxLen = 0);

    // MIX AUTO report numbers; `french` is read at each call (decimal comma).
    static juce::String formatDecimal (const bool& french, float v);
    static juce::String formatDb (const bool& french, float db);
    static juce::String formatPercent (float v);
    static juce::String formatHz (const bool& french, float hz);
    static juce::String formatTime (const bool& millis, const bool& french, float v);
    static juce::String textBeforeDot (const juce::String& text);
    static juce::String textOf (const char* utf8);

    // Stem name of bounce layer 0..28. `sectionMap`: [unused, group count, section of group 0, ...];
    // layers 5..8 are the 3D choir groups and take their section's name when the map holds them.
    static juce::String layerName (int layer, std::span<const std::int32_t> sectionMap = {});
    // Identifier of the parameter muting layer 0..5 (lead, high, low, space, choir, vox bass).
    static const char* muteParamId (int layer);

    // Voice EQ view axis: log2 of 100 Hz and of 16 kHz.
    static const float eqViewLog2Lo;
    static const float eqViewLog2Hi;

    // ---- roles --------------------------------------------------------------------------
    int linkRole() const override;
    // Moves the role-sensitive parameters from one role's defaults to another's, keeping the
    // user's offsets (roles 0..4: Lead, Backs, Ad-libs, Pad, Choir). Message thread.
    void switchRole (int fromRole, int toRole);
    // The role's parameter defaults beside Lead's (Lead's list is empty).
    static const std::vector<ParamValue>& roleDefaults (int role);
    // Level in dB each role is set to against the others. Any thread.
    static float roleTargetLevel (int role) noexcept;
    // Vocal-to-beat ratio in dB this instance's voice should sit at. Audio thread.
    float sitTarget() const noexcept;
    static float sitTargetFor (int role, float leadLevelDb, double leadTimeMs, double nowMs) noexcept;
    // The Lead's level (dB) and its time (ms of the high-resolution counter), process-wide.
    static std::atomic<float> leadSitLevel;
    static std::atomic<double> leadSitTime;

    // ---- instance registry and key source ------------------------------------------------
    // Every live normal instance of the process, in order of construction. Walk or change it
    // only under instancesLock (message thread; audio threads never take it).
    static juce::Array<VoixProcessor*>& instances();
    static juce::CriticalSection& instancesLock();
    // The user chose a key source (empty: "none"); offered to every other instance.
    void selectKeySource (const juce::String& name) override;
    // Adopts a source offered by another instance, unless this one has its own, hears its
    // sidechain, or the user chose none.
    void receiveKeySource (const juce::String& name);
    juce::String getKeySource() const;
    // A Lead's source, else any instance's, else the only key plug-in's slot name. Caller holds
    // instancesLock.
    static juce::String findKeySource (const juce::Array<VoixProcessor*>& list);
    void followSharedKeySource();
    // Copies key, scale and notes from the Lead (else the last instance) whose key is set by hand.
    bool copyKeyFromLead();
    // MIX AUTO's setter: always sets, inside a change gesture.
    void setParam (const juce::String& id, float plain);
    // Source taken from another instance (shown by MIX AUTO's report; cleared by MIX AUTO).
    juce::String adoptedKeySource;

    // ---- beat module and sit-on-the-beat ------------------------------------------------
    class ProdLinker;
    // Output block, after the tremolo stage. Audio thread.
    void processBeatModule (float* left, float* right, int n) noexcept;
    // Placement gain (dB) applied to the voice; gain at sample i = (start + (i + 1) * inc) * scale.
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
    bool mayAdoptKeySource() const;

    // Parameter values the roles and the beat module read on the audio thread.
    struct BeatRefs
    {
        std::atomic<float>* role = nullptr;
        std::atomic<float>* solo = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* sortie = nullptr;
        std::atomic<float>* flLink = nullptr;
        std::atomic<float>* flFader = nullptr;
        std::atomic<float>* prodOn = nullptr;
        std::atomic<float>* prodMix = nullptr;
        std::atomic<float>* prodHp = nullptr;
        std::atomic<float>* prodLp = nullptr;
        std::atomic<float>* prodVoice = nullptr;
        std::atomic<float>* prodDip = nullptr;
        std::atomic<float>* prodRes = nullptr;
        std::atomic<float>* prodMidHz = nullptr;
        std::atomic<float>* prodMidDb = nullptr;
        std::atomic<float>* prodTrem = nullptr;
        std::atomic<float>* prodTremRate = nullptr;
        std::atomic<float>* prodTremLink = nullptr;
        std::atomic<float>* prodPlace = nullptr;
        std::atomic<float>* tremRate = nullptr;
        std::atomic<float>* tremHz = nullptr;
        std::atomic<float>* tremShape = nullptr;
        std::atomic<float>* tremStereo = nullptr;
    };
    void resolveBeatRefs();
    static float rawOr (const std::atomic<float>* v, float fallback) noexcept
    {
        return v != nullptr ? v->load (std::memory_order_relaxed) : fallback;
    }

    BeatRefs beatRefs;
    trobe::BeatModule beat;
    trobe::SitOnBeat sit;
    trobe::BeatFilter beatFilter;
    std::array<trobe::IndexedLoudness, 64> sidechainRing {};
    int beatSourceMode = 0;
    std::unique_ptr<ProdLinker> prodLinker;
};
