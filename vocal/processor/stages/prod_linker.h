#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

#include "vocal/processor/voix_processor.h"

// Keeps the two beat-filter corners in ratio (prod_link) and the beat tremolo in step with the
// vocal tremolo (prod_trem_link). Listens to seven parameters from construction to destruction;
// links only changes made on the message thread (the user's), never host automation.
class VoixProcessor::ProdLinker : public juce::AudioProcessorValueTreeState::Listener, public juce::AsyncUpdater
{
public:
    static constexpr const char* watchedIds[] = { "prod_hp",  "prod_lp",        "trem_depth",    "trem_rate",
                                                  "prod_trem", "prod_trem_rate", "prod_trem_link" };

    explicit ProdLinker (VoixProcessor& processor);
    ~ProdLinker() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override; // any thread
    void handleAsyncUpdate() override;                                                // message thread

private:
    float value (const char* id) const;
    void set (const char* id, float plain);
    void recordAll();

    VoixProcessor& proc;
    float lastHp = -1.0f, lastLp = -1.0f;
    float lastTremDepth = -2.0f, lastProdTrem = -2.0f; // -2: not seen yet
    int lastTremRate = -1, lastProdTremRate = -1;
    bool busy = false;
    bool lastTremLink = false;
    std::atomic<bool> offThread { false };
    std::unique_ptr<juce::Timer> debugPrinter; // KAVRO_PLACE_DEBUG only

    JUCE_DECLARE_NON_COPYABLE (ProdLinker)
};
