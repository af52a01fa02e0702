#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>

#include "vocal/take/import/choir_midi_file.h"
#include "vocal/take/take_tuner.h"

juce::String VoixProcessor::dropChoirMidi (const juce::File& file, bool french)
{
    auto* t = takeTuner();
    if (t == nullptr) return {};
    // The tuner's rate: the one its notes are placed at (44,100 until the processor is prepared).
    const double fs = t->sampleRate();
    const double bpm = std::max (20.0, transport.publishedTempo.load (std::memory_order_relaxed));
    const double beats = std::max (1.0, transport.publishedBeatsPerBar.load (std::memory_order_relaxed));
    const double bar = fs * 60.0 / bpm * beats;
    // The transport counts quarter notes; the tuner's notes sit on host samples.
    const auto quarters = transport.publishedPosition.load (std::memory_order_relaxed);
    const auto position = (std::int64_t)std::llround (quarters * fs * 60.0 / bpm);
    juce::String message;
    if (!t->loadChoirMidi (file, trobe::midiimport::dropStart (position, bar), bpm, message, bar, french))
        return message;
    for (const auto& [id, plain] : {std::pair<const char*, float>{"choir_on", 1.0f}, {"ch_harmony", 7.0f}})
        if (auto* p = tree()->getParameter (id))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
            p->endChangeGesture();
        }
    return message;
}
