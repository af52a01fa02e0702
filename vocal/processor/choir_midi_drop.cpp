#include "vocal/processor/voix_processor.h"

#include <algorithm>

#include "vocal/take/import/choir_midi_file.h"
#include "vocal/take/take_tuner.h"

bool VoixProcessor::dropChoirMidi (const juce::File& file, juce::String* answer, bool french)
{
    auto* t = takeTuner();
    if (t == nullptr) return false;
    // The bar and the anchor live on the host's timeline, so they use the processor's rate; the
    // tuner turns the file's ticks into samples at its own rate.
    const double rate = currentSampleRate() > 0.0 ? currentSampleRate() : 44100.0;
    const double bpm = std::max (20.0, transport.publishedTempo.load (std::memory_order_relaxed));
    const double beats = std::max (1.0, transport.publishedBeatsPerBar.load (std::memory_order_relaxed));
    const double bar = rate * 60.0 / bpm * beats;
    // The host position in samples, not the transport's quarter notes: the notes play against it.
    const auto anchor = trobe::midiimport::dropStart (std::max<std::int64_t> (0, hostPosition()), bar);
    juce::String message;
    // A refused file leaves the notes, the loop and the parameters as they were.
    const bool loaded = t->loadChoirMidi (file, anchor, bpm, message, bar, french);
    if (answer != nullptr) *answer = message;
    if (!loaded) return false;
    for (const auto& [id, plain] : {std::pair<const char*, float>{"choir_on", 1.0f}, {"ch_harmony", 7.0f}})
        if (auto* p = tree()->getParameter (id))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->convertTo0to1 (plain)); // snapped to a legal value
            p->endChangeGesture();
        }
    return true;
}
