#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "foundation/finite_parameter.h"
#include "stub_processor.h"

#include "vocal/automation/auto_rec.h"

#include <memory>

namespace trobe::test
{
// A small processor whose parameters cover the kinds the automation recorder treats apart:
// continuous with and without a unit, a text that carries its unit, a switch, a three-way
// choice, a 5000-step integer and one the recording filter leaves out.
class LaneProcessor : public StubProcessor
{
public:
    enum Lane { gain, mix, level, sw, mode, fine, bypass };

    LaneProcessor() : StubProcessor ("Lanes")
    {
        using Attr = juce::AudioParameterFloatAttributes;
        addParameter (new trobe::FloatParameter (
            {"gain", 1}, "Gain", {-24.0f, 24.0f}, 0.0f,
            Attr().withLabel ("dB").withStringFromValueFunction ([] (float v, int) { return juce::String (v, 2); })));
        addParameter (new trobe::FloatParameter ({"mix", 1}, "Mix", {0.0f, 1.0f}, 0.5f));
        addParameter (new trobe::FloatParameter ({"level", 1}, "Level", {-60.0f, 0.0f}, -12.0f,
                                                 Attr().withLabel ("dB").withStringFromValueFunction (
                                                     [] (float v, int) { return juce::String (v, 1) + " dB"; })));
        addParameter (new trobe::BoolParameter ({"sw", 1}, "Switch", false));
        addParameter (new trobe::ChoiceParameter ({"mode", 1}, "Mode", {"Soft", "Medium", "Hard"}, 0));
        addParameter (new trobe::IntParameter ({"fine", 1}, "Fine", 0, 4999, 0));
        addParameter (new trobe::FloatParameter ({"bypass", 1}, "Bypass", {0.0f, 1.0f}, 0.0f));
    }

    juce::RangedAudioParameter& param (int lane) const
    {
        return *static_cast<juce::RangedAudioParameter*> (getParameters()[lane]);
    }

};

// A planted clock in ms that tests move by hand.
struct FakeClock
{
    static inline double ms = 1.0e6;
    static double read() { return ms; }
};

// The processor with its recorder on the planted clock; "bypass" is not recorded.
struct RecorderRig
{
    LaneProcessor proc;
    std::unique_ptr<AutoRec> rec;

    RecorderRig()
    {
        FakeClock::ms = 1.0e6;
        rec = std::make_unique<AutoRec> (proc, [] (const juce::String& id) { return id != "bypass"; });
        rec->setClock (&FakeClock::read);
    }

    // One audio block at `beat`, the clock moved to `ms` first.
    void block (double beat, bool playing, double ms, double bpm = 120.0, bool recording = false)
    {
        FakeClock::ms = ms;
        rec->processBlock (beat, playing, bpm, recording);
    }

    void tick (double ms)
    {
        FakeClock::ms = ms;
        rec->timerCallback();
    }

    float value (int lane) const { return proc.param (lane).getValue(); }
};
} // namespace trobe::test
