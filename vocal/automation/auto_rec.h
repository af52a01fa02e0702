#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

// Records parameter moves into lanes (one per ranged parameter) and plays them back into the
// parameters in time with the host. Owned by the processor; built and destroyed on the message
// thread, processBlock() on the audio thread (try-lock only). Its 33 ms timer drains the queued
// host changes on the message thread.
class AutoRec : private juce::Timer, private juce::AudioProcessorParameter::Listener
{
public:
    // 16 bytes: beat in quarter notes, value 0..1, shape code.
    struct Point
    {
        double beat = 0.0;
        float value = 0.0f;
        float shape = 0.0f;
    };

    struct Lane
    {
        juce::RangedAudioParameter* param = nullptr;
        bool recordable = false;
        std::vector<Point> points;   // own points
        std::vector<Point> hostCopy; // copy of the host's automation
        bool hostCapture = false;    // state "fl"
        bool hostMute = false;       // state "flmute"
        bool captured = false, edited = false;
    };

    using Filter = std::function<bool (const juce::String&)>;

    AutoRec (juce::AudioProcessor& processor, Filter recordable);
    ~AutoRec() override;

    // Audio thread, once per block before the layer wishes.
    void processBlock (double beat, bool playing, double tempo, bool recording) noexcept;

    // 1 when the parameter's lane (own points or host copy) has a point above the threshold,
    // 0 when not or when the index has no lane, -1 when the lanes are busy. Any thread.
    int laneExceeds (int paramIndex, float threshold) const noexcept;

    // The lanes in the plug-in state: an "AUTOREC" child of `state` (any previous one removed)
    // with "read", "pv" and one "LANE" per lane with points, a host copy or a muted host copy.
    // Takes the lane lock; never on the audio thread.
    void writeState (juce::ValueTree& state) const;
    // Empties every lane, then takes the lanes of the "AUTOREC" child when there is one. A lane
    // of an unknown or unrecordable parameter and a malformed point list are skipped; points
    // with a non-finite beat or value are dropped and the rest ordered by beat.
    void readState (const juce::ValueTree& state);

    // Points as JUCE's base-64 text of 16-byte little-endian records (beat f64, value f32,
    // shape f32); an empty list is "0.".
    static juce::String encodePoints (const std::vector<Point>& points);
    // False, leaving `out` alone, when the text is not such an encoding: a count that is no
    // multiple of 16 or that claims more bytes than the text carries.
    static bool decodePoints (const juce::String& text, std::vector<Point>& out);
    static constexpr int pointsVersion = 2;

    int laneCount() const noexcept { return (int) lanes.size(); }
    int recordableCount() const noexcept;

    // Seconds between the block start and what the host hears, stored by the preparation.
    std::atomic<double> timeOffset { 0.0 };

    // Everything below is guarded by lock (spin lock word; see foundation/spin_lock.h).
    mutable std::atomic<int> lock { 0 };
    bool playback = true; // state "read"
    std::vector<Lane> lanes; // in parameter order
    bool anyPoints = false;
    std::atomic<int> version { 0 };

private:
    void timerCallback() override;
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int, bool) override {}

    std::vector<int> laneOfParam; // parameter index -> lane, -1 when none

    JUCE_DECLARE_NON_COPYABLE (AutoRec)
};
