#pragma once

// The cost benchmark's settings and the instance that plays them, shared with the tools that
// must run exactly what the benchmark measures (render_digest).

#include <initializer_list>
#include <cstdint>

#include "tests/support/test_signals.h"
#include "vocal/processor/voix_processor.h"

namespace trobe::costbench
{
constexpr double rate = 48000.0;
constexpr int block = 128;

// A host transport that plays at 120 BPM from sample 0.
class Head : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / rate * 2.0);
        return info;
    }
    std::int64_t samples = 0;
};

struct Setting
{
    const char* name;
    std::initializer_list<const char*> on;
    bool bypass = false;
    bool silentInput = false;
};

#define EFFECTS "rev_on", "dly_on", "mod_on", "fx_on", "space_on", "s3_on"
#define VOICES "high_on", "low_on", "dbl_on", "choir_on", "vb_on"
inline const Setting settings[] = {
    { "default", {} },
    { "all_on", { EFFECTS } },
    { "all_on_voices", { EFFECTS, VOICES } },
    { "bypassed", { EFFECTS, VOICES }, true },
    { "silent_layers", { EFFECTS, VOICES }, false, true },
};
#undef EFFECTS
#undef VOICES

// One instance in a setting, past two seconds of running in; step() plays the next block of the
// looped sung phrase into `buf`.
struct Rig
{
    VoixProcessor p;
    Head head;
    juce::AudioBuffer<float> input, buf { 2, block };
    juce::MidiBuffer midi;
    int pos = 0;

    Rig (const Setting& s, bool skip)
    {
        p.setSkipIdleWork (skip);
        for (const auto* id : s.on)
            if (auto* param = p.tree()->getParameter (id))
                param->setValueNotifyingHost (1.0f);
        if (s.bypass)
            p.tree()->getParameter ("bypass")->setValueNotifyingHost (1.0f);
        p.setPlayHead (&head);
        p.prepareToPlay (rate, block);
        const auto phrase = testsig::sungPhrase (rate, 1).audio;
        input.setSize (2, (int) phrase.size());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) phrase.size(); ++i)
                input.setSample (ch, i, s.silentInput ? 0.0f : phrase[(size_t) i]);
        // Two seconds first: settings, fades, tails and meters reach their running state.
        for (int done = 0; done < (int) (2 * rate); done += block)
            step();
    }

    void step()
    {
        if (pos + block > input.getNumSamples())
            pos = 0;
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, input, ch, pos, block);
        pos += block;
        p.processBlock (buf, midi);
        head.samples += block;
    }
};
} // namespace trobe::costbench
