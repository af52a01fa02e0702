#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "vocal/automation/change_queue.h"
#include "vocal/automation/lane_lock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Records parameter moves into lanes (one per ranged parameter), mirrors the host's automation
// into a host copy per lane, plays the lanes back into the parameters in time with the host and
// hands them to the host while it records automation. Owned by the processor.
//
// Threads: built, destroyed, edited and saved on the message thread; processBlock() and
// laneExceeds() on the audio thread (one read try, no allocation); parameter listeners on
// whatever thread changed the parameter; the 33 ms timer on the message thread.
// Times are milliseconds of the high-resolution counter, lane time is quarter-note beats from
// the song start, values are normalised 0..1.
class AutoRec : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    // 16 bytes, stored raw in the plug-in state: beat, value 0..1, shape of the segment that
    // starts here (below 1.5 a bend, 1.5..4.5 an S-curve, from 4.5 a hold).
    struct Point
    {
        double beat = 0.0;
        float value = 0.0f;
        float shape = 0.0f;
    };

    // Fields below `recordable` are guarded by `lock` (written only under its write side),
    // except the touch, hand-over and undo-sharing fields, which only the message thread uses.
    struct Lane
    {
        juce::RangedAudioParameter* param = nullptr; // not owned
        std::atomic<float>* plain = nullptr;          // the tree's value the chain reads, when followed
        bool recordable = false;
        bool stepped = false;            // discrete or boolean parameter
        std::vector<Point> points;       // own points, ascending by beat
        double strokeBeat = -1.0;        // last point of the current touch stroke
        bool gesture = false;            // the interface holds a change gesture open
        double touchUntilMs = 0.0;       // end of a touch without gesture
        double hostStrokeBeat = -1.0;    // last point written into the host copy
        double hostStrokeMs = 0.0;
        bool hostGesture = false;        // the recorder holds a gesture open for the host
        float lastSent = -1.0f;
        std::vector<Point> hostPoints;   // copy of the host's automation, ascending by beat
        bool hostActive = false;         // the host copy is being captured and drives the lane
        double settleMs = 0.0;           // time the host stayed silent while its copy should move
        bool edited = false;             // replaced through setLanePoints since its last clearing
        // Extremes of the point values, kept as points change so the audio thread and the
        // timer never walk a lane. Empty lists leave -1 / 2.
        float ownMax = -1.0f, hostMin = 2.0f, hostMax = -1.0f;
        // The own points as the last undo step saved them, shared by the steps until the
        // points change (frozenValid false), so an undo step costs only the changed lanes.
        std::shared_ptr<const std::vector<Point>> frozen;
        bool frozenValid = false;

        float valueAt (double beat) const noexcept;
    };

    struct HostChange
    {
        int lane = -1;
        float value = 0.0f;
        double beat = 0.0;
    };

    struct HereRow
    {
        int lane = -1;
        bool touching = false;
    };

    struct LaneCopy
    {
        int lane = -1;
        juce::String name;
        std::vector<Point> points, hostPoints;
        bool hostActive = false, stepped = false;
    };

    struct LaneName
    {
        int lane = -1;
        juce::String name;
    };

    // Values the processor itself put into a parameter lately, so the host echoing them back
    // is not taken for host automation.
    struct Echo
    {
        std::atomic<float> value { -1.0f };
        std::atomic<double> ms { -1.0e12 };
    };

    // Per-lane values shared between threads without the lock.
    struct LaneLive
    {
        std::atomic<std::uint8_t> touched { 0 };   // the interface is touching the lane
        std::atomic<std::uint8_t> capturing { 0 }; // mirror of hostActive
        std::atomic<std::uint8_t> flmute { 0 };    // host copy ended; stray host values ignored
        std::atomic<float> lastHostValue { -1.0f };
        std::atomic<float> lastApplied { -1.0f };  // last value playback wrote
        std::atomic<std::uint8_t> unsent { 0 };    // playback moved the value; the timer tells the host
        std::atomic<float> peak { -1.0f };         // largest own or host point value, -1 when none
        std::atomic<double> hostChangeMs { -1.0e12 };
        std::atomic<double> hostMessageMs { -1.0e12 };
        std::atomic<double> flmuteMs { -1.0e12 };
        std::array<Echo, 32> echoRing;
        std::atomic<int> echoCount { 0 };
    };

    using Filter = std::function<bool (const juce::String&)>;
    using Clock = double (*)();

    AutoRec (juce::AudioProcessor& processor, Filter recordable);
    ~AutoRec() override;

    // Points each lane at the tree's value of its parameter, so playback writes what the chain
    // reads in the block that plays it. Message thread, before the first block.
    void followTree (juce::AudioProcessorValueTreeState& tree);

    // --- Lanes (message thread unless said) ---------------------------------------------------

    // Value of a point list at a beat: 0 for no points, the end values outside them, the left
    // value for stepped lanes, else the left point's shape between left and right.
    static float curveValue (const std::vector<Point>& points, bool stepped, double beat) noexcept;
    // Largest and smallest value of a list (-1 and 2 for an empty one).
    static float maxValue (const std::vector<Point>& points) noexcept;
    static float minValue (const std::vector<Point>& points) noexcept;
    static float curveValue (const Point* points, size_t count, bool stepped, double beat) noexcept;
    static float shapeFraction (float shape, float t) noexcept;

    // Every lane with own points, host points or the edited flag, in lane order. Locked.
    std::vector<LaneCopy> snapshot() const;
    // The same copy written over `rows`, reusing their storage (a view's steady refresh).
    void snapshotInto (std::vector<LaneCopy>& rows) const;
    // Replaces a lane's own points: stable-sorted by beat, values clamped to 0..1.
    void setLanePoints (int lane, std::vector<Point> points, bool undoable);
    // Erases a lane's own points and host copy (one undo step; the host copy is not part of
    // undo and does not come back).
    void clearLane (int lane);
    void clearAll();
    // Discards a lane's host copy and mutes stray host values, so the own points drive it again.
    void dropHostCopy (int lane);
    std::vector<HereRow> listHere() const;
    bool anyTouched() const noexcept;
    std::vector<LaneName> recordableLanes() const;
    // The parameter's text for a value, with its unit once.
    juce::String valueText (int lane, float value) const;
    // A value snapped to what the lane's parameter can take.
    float quantize (int lane, float value) const noexcept;
    // Saves every lane's own points for undo (at most 40 steps).
    void pushUndo();
    bool undo() { return undoStep (undoStack, redoStack); }
    bool redo() { return undoStep (redoStack, undoStack); }
    bool canUndo() const;
    bool canRedo() const;

    // --- Recording (message thread) -----------------------------------------------------------

    // A parameter change as the listener sees it; `fromInterface` when it came from the
    // message thread. Public so tests can play either side.
    void valueChanged (int parameterIndex, float newValue, bool fromInterface);
    void gestureChanged (int parameterIndex, bool starting);
    void recordTouch (int lane);
    void recordHostPoint (const HostChange& change, double now);
    void timerCallback() override;

    // --- Playback (audio thread) --------------------------------------------------------------

    // Once per block: beat at the block start (the host's position while stopped), the
    // accepted tempo and the host's recording flag. Played values go into the parameters (and
    // the followed tree values) without a word to any listener: the host, the editor and the
    // tree's listeners hear them from the timer, since their listener lists belong to the
    // message thread.
    void processBlock (double beat, bool playing, double bpm, bool recording) noexcept;
    // The beat heard now (any thread).
    double currentBeat() const noexcept;
    // 1 when the parameter's lane has an own or host point above the threshold, 0 when not or
    // when the parameter has no lane. Constant time and lock-free (any thread); the lane's
    // largest value is kept as points change. -1 is kept in the contract for a busy store.
    int laneExceeds (int parameterIndex, float threshold) const noexcept;

    // --- State (message thread or the host's state thread) ------------------------------------

    // An "AUTOREC" child of `state` (any previous one removed) with "read", "pv" and one "LANE"
    // per lane with own points, host points or a muted host copy.
    void writeState (juce::ValueTree& state) const;
    // Empties every lane, then takes the lanes of the "AUTOREC" child when there is one. Loaded
    // lists are outside input: counts checked before decoding, non-finite beats or values
    // dropped, values clamped to 0..1, points stable-sorted by beat.
    void readState (const juce::ValueTree& state);

    // JUCE's base-64 text of 16-byte little-endian records; an empty list is "0.".
    static juce::String encodePoints (const std::vector<Point>& points);
    // False, leaving `out` alone, when the text is not such an encoding or holds more than
    // maxStatePoints points.
    static bool decodePoints (const juce::String& text, std::vector<Point>& out);
    static constexpr int pointsVersion = 2;
    static constexpr size_t maxStatePoints = (size_t) 1 << 22;

    // --- Fixed facts and shared fields ---------------------------------------------------------

    int laneCount() const noexcept { return (int) lanes.size(); }
    int recordableCount() const noexcept;
    int laneOfParameter (int parameterIndex) const noexcept;
    bool validLane (int lane) const noexcept { return lane >= 0 && lane < (int) lanes.size(); }
    // The identifier of a lane's parameter (empty for no lane); fixed after construction.
    juce::String laneParamId (int lane) const { return validLane (lane) ? lanes[(size_t) lane].param->paramID : juce::String(); }
    LaneLive& live (int lane) noexcept { return liveLanes[(size_t) lane]; }
    const LaneLive& live (int lane) const noexcept { return liveLanes[(size_t) lane]; }
    // Appends {value, now} to a lane's echo ring (any thread).
    void noteEcho (int lane, float value, double ms) noexcept;
    bool isEcho (int lane, float value, double now) const noexcept;

    // The time source (tests plant their own).
    void setClock (Clock c) noexcept { clock = c; }
    double now() const noexcept { return clock(); }

    static constexpr int undoLimit = 40;
    static constexpr double touchHoldMs = 350.0, hostQuietMs = 400.0, settleLimitMs = 1500.0;

    std::atomic<bool> armed { false };
    std::atomic<bool> playback { true }; // state "read"
    std::vector<Lane> lanes;             // fixed after construction, in parameter order
    mutable LaneLock lock;               // guards the lanes' lists and the undo stacks
    std::atomic<bool> hasPoints { false };
    std::atomic<bool> playing { false };
    std::atomic<double> beat { 0.0 };
    std::atomic<double> bpm { 120.0 };
    std::atomic<double> blockMs { 0.0 };
    std::atomic<double> outputDelay { 0.0 }; // s from a block's start to its sound at the output
    std::atomic<double> blockBeats { 0.0 };
    std::atomic<double> jumpBeat { -1.0e9 };
    std::atomic<bool> hostRecording { false };
    std::atomic<int> version { 0 };
    std::atomic<double> lastHostEndMs { -1.0e12 };
    std::atomic<double> playStartMs { 0.0 };
    std::atomic<int> heldCount { 0 };
    std::atomic<int> skippedBlocks { 0 }; // blocks whose playback found the store busy

    ChangeQueue<HostChange, 4096> stampedQueue; // audio thread -> timer
    ChangeQueue<HostChange, 1024> hostQueue;    // host threads -> audio thread

    static thread_local bool inPlayback;   // set around playback's own parameter writes
    static thread_local bool inTimerSend;  // set around the timer's sends to the host

private:
    using Snapshot = std::vector<std::shared_ptr<const std::vector<Point>>>;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool starting) override;

    bool undoStep (std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    Snapshot takeSnapshot() const;
    // Under the lock: hasPoints from every lane, version + 1.
    void refreshHasPoints() noexcept;
    // Under the lock: extremes of an empty host copy.
    void clearHostStats (int lane) noexcept;
    void publishPeak (int lane) noexcept;
    void emptyLane (int lane, std::vector<std::vector<Point>>& retired) noexcept;
    void startTimerIfNeeded();
    // Timer: tells the host and every listener of the values playback wrote since the last tick.
    void sendPlayed (double now);
    void endStaleHostCopies (double now, double dt);
    void handOver (double now);
    void continueTouches (double now);

    Clock clock;
    std::unique_ptr<LaneLive[]> liveLanes;
    std::vector<int> laneOfParam; // parameter index -> lane, -1 when none
    double lastTimerMs = 0.0;
    std::vector<Snapshot> undoStack, redoStack; // guarded by lock

    JUCE_DECLARE_NON_COPYABLE (AutoRec)
};
