#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "vocal/dsp/note_edit.h"
#include "vocal/dsp/scale_mask.h"
#include "vocal/engine/note.h"
#include "vocal/take/fx_state.h"
#include "vocal/take/take_edits.h"
#include "vocal/take/take_record.h"

namespace trobe
{
struct VoiceBlock;
namespace cscene
{
struct Stems;
}
namespace vbass
{
struct Track;
}

// The take tuner: capture, analysis and rendered playback of a take. Owned by the processor.
// Until capture and rendering exist it holds no take: playback leaves the voice alone, adds no
// layer and reports status 0 (idle). Its worker thread "Kavro take worker" polls every 100 ms.
class TakeTuner : private juce::Thread, private juce::AudioProcessorValueTreeState::Listener
{
public:
    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

    // clean_on, breaths.
    static void addCleanParams (Layout& layout);

    // tune_on, take_on, tune, correction, held, speed, key, scale, notes.
    static void addTuneParams (Layout& layout);

    // <prefix>_on, _level, _form, _doubles, _width, _pan of one harmony layer.
    // shift: semitones of the layer (its formant default follows the sign); pan: -1..1.
    static void addHarmonyParams (Layout& layout, const char* prefix, const char* name, int shift, float pan);

    // A captured or loaded take with its analysis. Never changed once published.
    using Take = TakeRecord;
    // Key and scale of the take: root, pitch-class mask and tuning (cents).
    using KeyChoice = ScaleMask;
    using CorrectionSettings = tune::CorrectionSettings;

    // A marked stretch of the view (host samples).
    struct Region
    {
        int kind = 0; // 0 breath region, 1 group of clicks, 2 user zone
        std::int64_t start = 0, end = 0;
        int count = 1;
        bool kept = false;
        float value = std::numeric_limits<float>::quiet_NaN();
        int mode = 1;
    };

    // The effect plan inside a render: the audio thread reads only `current`; every plan ever
    // placed here lives as long as the render.
    struct PlanSlot
    {
        PlanSlot() = default;
        PlanSlot (const PlanSlot& other);
        PlanSlot& operator= (const PlanSlot&) = delete;
        void publish (std::shared_ptr<const fx::Plan> plan);
        std::atomic<const fx::Plan*> current { nullptr };
        std::vector<std::shared_ptr<const fx::Plan>> plans;
    };

    // One finished render, shared and never changed once published (but for its plan slot).
    // An update is a member-wise copy with a new id that shares the unchanged layers.
    struct Render
    {
        int id = 0;
        std::int64_t takeStart = 0;        // host sample of the take's first sample
        std::vector<float> lead, high, low; // one value per take sample; harmonies empty when off
        std::uint64_t blocksSignature = 0;
        std::shared_ptr<const std::vector<float>> choirLeft, choirRight;
        std::shared_ptr<const cscene::Stems> stems;
        std::shared_ptr<const vbass::Track> bass;
        std::shared_ptr<const std::vector<float>> removedBreath, removedClicks, removedNoise;
        bool hasNoise = false;
        PlanSlot planSlot;
        std::shared_ptr<const Take> take; // the take it was made from

        // What playback reads of the choir-scene stems; the tracks belong to `stems`, which
        // keeps them alive. Up to four 16-bit voice tracks sharing one scale.
        struct StemTracks
        {
            int voices = 0;
            float scale = 1.0f;
            std::array<const std::int16_t*, 4> track {};
            std::array<std::int64_t, 4> length {};
            std::array<int, 4> section {};
            std::array<float, 4> centre {}, levelDb {};
        };
        StemTracks stemTracks;

        // What playback reads of the vox-bass track; its curves belong to `bass`, which keeps
        // them alive. Curves hold one value per frame of `hop` take samples.
        struct BassLanes
        {
            double hop = 441.0;
            int frames = 0;                      // frames of note, level and confidence; 0: no track
            const float* note = nullptr;         // MIDI of the corrected voice, NaN none
            const float* level = nullptr;        // 0..1
            const float* confidence = nullptr;   // 0..1
            const float* bass = nullptr;         // steady note in the register, NaN none
            const float* octave = nullptr;       // semitones from note to bass
            int bassFrames = 0;                  // frames of bass and octave
            const float* bands = nullptr;        // ten band levels (dB) per frame
            int bandFrames = 0;
            const float* droppedLeft = nullptr;  // dropped-voice audio, one value per take sample
            const float* droppedRight = nullptr;
            std::int64_t droppedLength = 0;
            int octaveDrop = 0;                  // -12, -24 or -36; 0 without a dropped voice
        };
        BassLanes bassLanes;
    };

    // Display snapshot of one render for the views and the status line; replaced whole.
    // Curves hold one value per 10-ms frame.
    struct View
    {
        double sampleRate = 44100.0;
        std::int64_t takeStart = 0, sampleCount = 0;
        std::vector<float> pitch, tuned, drawn; // MIDI note numbers, NaN where unvoiced / not drawn
        std::vector<tune::Note> notes;
        KeyChoice scale { 0, 2741, 0.0f };      // C major until a take says otherwise
        int key = 0;       // scale.root, for the status line
        int scaleMode = 0; // 0 major, 1 minor, 2 chromatic, 3 custom
        int keySource = 0; // 0 by hand or none, 1 key plug-in, 2 guessed from the take
        juce::String keySourceName;
        int heldNotes = 0, heldNotesShown = 0; // correctable notes, and those that get a correction
        float breathSeconds = 0.0f;
        int clicksRepaired = 0, crackleCount = 0;
        std::shared_ptr<const fx::Plan> plan;
        std::vector<NoteEdit> noteEffects;          // one per note
        std::vector<float> inputPeaks, leadPeaks;   // per frame
        std::vector<Region> regions;
        std::vector<float> leadRms;                 // per frame
    };

    // The choir-role lanes' record filled by playBlock for the Choir role.
    struct ChoirLaneRecord
    {
        std::atomic<std::uint8_t> valid { 0 };
        int laneCount = 0; // 0..4
        std::array<float, 4> first {}, pitch {}, levelDb {};
    };

    // A recorded choir MIDI note (sample positions on the host timeline).
    struct MidiNote
    {
        std::int64_t start = 0, end = 0;
        int note = 0;
        int pass = -1;               // recording pass, -1 for notes from a file or a loop
        std::int64_t passStart = 0;  // host sample where that pass began
    };

    // Message thread. `cleaningParams`: the layout holds clean_on and breaths.
    TakeTuner (juce::AudioProcessorValueTreeState& tree, bool cleaningParams);
    ~TakeTuner() override;

    // Preparation: sample rate, render hold-off, timeline step; then renders may run.
    void prepare (double sampleRate);

    // Audio thread, never blocks. Plays the current render at the host position.
    // removedCode: 0 none, 1 breaths, 2 clicks, 3 noise floor. Every optional buffer may be null.
    void playBlock (float* left, float* right, int n, bool playing, std::int64_t hostPosition, float* const* highLayer,
                    float* const* lowLayer, float* choirLeft, float* choirRight, fx::State& fx,
                    float* const* choirLanes, ChoirLaneRecord* laneRecord, VoiceBlock* voice, float* removedLane,
                    int removedCode, float* fxLeft, float* fxRight, float* wetCut) noexcept;

    // Audio thread: choir MIDI notes, beat level and beat harmony timelines.
    void recordMidi (const juce::MidiBuffer& midi, int n, bool playing, std::int64_t hostPosition) noexcept;
    void recordTrackLevel (std::int64_t hostPosition, const float* levels, int n, double sampleRate) noexcept;
    void recordTrackHarmony (std::int64_t position, int n, double sampleRate, int code) noexcept;
    // Distinct choir MIDI notes sounding at the position, at most `capacity`.
    int midiNotesAt (std::int64_t hostPosition, int* notes, int capacity) noexcept;
    // Beat level in dB of a 20 ms cell of the beat-level timeline (90,000 cells); -1000 outside it
    // or while no level was recorded there.
    float beatLevelAt (std::int64_t cell) const noexcept;
    int midiNoteCount() const noexcept { return noteCount.load (std::memory_order_relaxed); }

    bool isWaitingForTake() const noexcept;
    // Raises the re-render request and wakes the worker. Any thread.
    void requestRender() noexcept;

    // Any thread: a shared copy of the display snapshot, empty when none.
    std::shared_ptr<const View> view() const;
    juce::String statusText (bool french) const;
    // Under the publish lock: the current render's take and its start (samples); false when none.
    bool currentTake (std::shared_ptr<const Take>& take, std::int64_t& start) const;
    // Under the publish lock: layers the current render holds beside the lead, 0 when none.
    int renderLayerCount() const;
    // Under the publish lock: makes a built take the current one (start in samples) and sets the
    // take stamp to `stamp` (hi-res ms, above 0). Take worker; tests.
    void publishTake (std::shared_ptr<const Take> take, std::int64_t start, double stamp);

    // ---- Takes: build, analysis and files. The worker runs these; tests may call them on their
    // own thread while the worker is idle. ----

    // Any thread: the worker builds a take from these mono samples (at the tuner's rate) whose
    // first sample sits at host sample `start`.
    void requestBuild (std::vector<float> samples, std::int64_t start);
    // Pitch, a new identifier, the take file, analysis and the published snapshot. False when
    // cancelled, asked to exit or given no samples; the previous take then stays.
    bool buildTake (std::vector<float> samples, std::int64_t start);
    // Glitch bridge, MIDI curve, PSOLA analysis, cached repairs, pitch statistics; installs the
    // take. An empty identifier reads and writes no fix file.
    void analyseTake (std::shared_ptr<Take> take, const juce::String& id);
    // Reads "<id>.ftk", analyses and publishes it. False (status text "Saved take not found")
    // for an invalid identifier or a missing, damaged or foreign file.
    bool loadTakeFile (const juce::String& id);
    // The fix file first when the take's repairs are done, then the take file. False when either
    // could not be written.
    bool writeTakeFile (const juce::String& id, const Take& take);
    bool writeFixFile (const juce::String& id, std::int64_t sampleCount, const std::vector<clean::Fix>& fixes);
    bool readFixFile (const juce::String& id, std::int64_t sampleCount, std::vector<clean::Fix>& fixes);

    // Key and scale from the parameters, the linked key plug-in or the take (worker or message
    // thread). mode: 0 major, 1 minor, 2 chromatic, 3 custom; source: 0 by hand or none,
    // 1 key plug-in, 2 guessed from the take; name: the key plug-in's slot name.
    KeyChoice detectKeyScale (int& mode, int& source, juce::String& name) const;
    // A reading from another instance is outside input: a usable one was found, is confident
    // (above 0.15) and has finite values in range. `tuningCents` gets its tuning, or 0 when that
    // alone is out of range.
    static bool usableKeyReading (bool found, int tonic, float confidence, float tuning, float& tuningCents) noexcept;
    // The key guessed from a MIDI curve's pitch-class counts (root, minor).
    static void guessKey (const std::vector<double>& midi, int& root, bool& minor);

    // Seconds a take of `seconds` is expected to need for build and analysis, from the
    // process-wide rate kept in "analyse_rate.txt".
    static float estimateAnalysisSeconds (double seconds);
    static void recordAnalysisSpeed (double takeSeconds, double elapsedSeconds);
    static juce::File analyseRateFile();
    static void forgetAnalysisRate() noexcept; // tests: read the file again

    // Any thread: the analysed take (shared), its identifiers and whether one exists.
    std::shared_ptr<const Take> analysedTake() const;
    juce::String loadedId() const;
    juce::String savedId() const;
    bool hasTake() const noexcept;
    // Under the publish lock: the newest render, empty before the first.
    std::shared_ptr<const Render> publishedRender() const;
    // Worker: publishes a render and, when given, its view; keeps only the renders still in use
    // (the published one and the two the player holds).
    void publishRender (std::shared_ptr<const Render> render, std::shared_ptr<const View> view);
    // Worker (tests may call it while the worker is idle): renders the analysed take with the
    // current parameters, publishes the render and its view. Nothing happens without a take; a
    // take of another sample rate sets status 5 and publishes nothing.
    void renderTake();
    // Renders the worker has been asked for (full) or that follow parameter changes (layer; held
    // back to one per 1500 ms while the host plays). Any thread; never blocks.
    std::atomic<bool> fullRenderRequest { false };
    // Renders finished so far, and the last one's duration (ms). Worker writes, anyone reads.
    std::atomic<int> rendersDone { 0 };
    std::atomic<double> lastRenderDurationMs { 0.0 };
    // Active and quiet level of the last lead render (dB), -100 until one exists.
    std::atomic<float> leadLevelDb { -100.0f }, quietLevelDb { -100.0f };

    // Removed sound of the current render as a mono 24-bit WAV file starting at host sample 0.
    // kind: 0 breaths, 1 noise floor, 2 clicks. On failure `error` becomes "notake", "empty" or
    // "write". Message thread.
    bool exportCleanLayer (int kind, const juce::File& file, juce::String& error) const;

    // ---- Capture buffer: eight minutes of host samples from host sample 0. ----
    // The worker allocates it once the tuner is prepared (unless offline or capture is off);
    // the audio thread sees pointer and length together through one acquire load.
    struct CaptureStore
    {
        std::unique_ptr<float[]> data;
        std::int64_t length = 0;
    };
    std::atomic<bool> captureEnabled { true };
    // Any thread but the audio thread: allocates the buffer if none exists. True when it exists.
    bool ensureCaptureBuffer();
    // Worker: copies the current take into the capture buffer at its host position (allocating
    // the buffer if needed) and widens the captured span over it. Nothing offline or without a take.
    void copyTakeIntoCapture();
    const CaptureStore* captureBuffer() const noexcept { return capture.load (std::memory_order_acquire); }
    // Worker: writes into every not yet touched 1024-float page from 0.4 s to 6 s ahead of the
    // play position, so the audio thread's first write into a page never faults.
    void touchCapturePages();
    // Manual capture: while armed and the host plays, playBlock writes the input here; when the
    // transport stops after more than half a second, the worker builds the captured span.
    std::atomic<bool> captureArmed { false }, punchRequest { false }, captureReady { false };
    // Jobs the worker dropped because they threw.
    std::atomic<int> jobFailures { 0 };
    std::atomic<std::int64_t> capturedFirst { -1 }, capturedEnd { -1 };

    // Player state shared with the worker and views.
    std::atomic<std::int64_t> playPosition { -1 };
    std::atomic<bool> playing { false };
    std::array<std::atomic<int>, 2> heldIds { -1, -1 }; // ids of the current and fading render
    std::atomic<std::int64_t> listenPosition { -1 };     // editor's listen position while stopped
    std::atomic<bool> listenStop { false };
    std::atomic<bool> playUnprocessed { false };
    // Set once the track plays a different performance than the take for 0.6 s (the render
    // then fades out); cleared by 0.08 s of matching input.
    std::atomic<bool> inputMismatch { false };

    // Status text in English, or French from the tuner's own table; empty while none was set.
    juce::String statusMessageText (bool french) const;

    // Take statistics and progress (any thread reads them).
    std::atomic<float> medianF0 { 0.0f }, lowF0 { 0.0f };
    std::atomic<float> takeSeconds { 0.0f }, expectedSeconds { 0.0f };
    std::atomic<double> analysisStartMs { 0.0 };
    std::atomic<std::int64_t> takeSpanStart { -1 }, takeSpanLength { 0 };
    std::atomic<bool> savedTakePending { false }, renderReady { false };
    std::atomic<bool> takeFlag { false }, takeHasLayers { false };
    std::atomic<int> builds { 0 }; // takes built or loaded so far

    // Message thread: the host's track name.
    void setTrackName (const juce::String& name);
    juce::String trackName() const;

    // ---- Edit state in the plug-in state (take_edit_state.cpp). Message thread. ----
    // The take identifier and every edit list as the eleven text properties of the edit state.
    void storeState (juce::ValueTree& state) const;
    // Reads them back, asks for the saved take and a full render. A damaged edit state loads as
    // no edits; the take it names is still loaded.
    void restoreState (const juce::ValueTree& state);
    // A tree of type "TAKEVER" holding the edit state now.
    juce::ValueTree snapshotEdits() const;
    // The start and length of a saved take from its file header, into takeSpanStart and
    // takeSpanLength; false (nothing changed) for a missing or foreign file.
    bool peekTakeFile (const juce::String& takeId);

    // ---- Undo and redo of edits and takes (take_history.cpp). ----
    // Records the state before a change: an edit snapshot (edit) or a take snapshot. Message
    // thread, or the worker for take builds and file loads.
    void pushUndo (bool edit);
    // Undoes (back) or redoes; false when refused (capturing, loading) or nothing to restore.
    bool stepHistory (bool back);
    bool canUndo() const;
    bool canRedo() const;
    static bool isEditSnapshot (const juce::ValueTree& tree);
    static bool isEmptySnapshot (const juce::ValueTree& tree);
    static bool sameSnapshot (const juce::ValueTree& a, const juce::ValueTree& b, bool edit);
    static juce::String writeHistory (const std::vector<juce::ValueTree>& stack);
    // At most maxSavedSnapshots, the newest; damaged pieces are dropped.
    static std::vector<juce::ValueTree> readHistory (const juce::String& text);
    // Forgets the current take, edits untouched; returns the old status. Message thread.
    int clearTake();
    // The switch request that makes the worker drop its take.
    static constexpr const char* clearRequest = "__clear__";
    // Deletes the take: a take snapshot, every edit but the effect blocks, then clearTake.
    void resetTake();

    // ---- Capture hand-over and punch-in (take_punch.cpp). Take worker. ----
    // Turns the captured span into the take, or splices it into the placed take where the new
    // pass differs from it, keeping the edits outside the replaced spans.
    void finishCapture();
    // The capture started while a take existed.
    std::atomic<bool> captureReplacesTake { false };
    // The take has a known start on the host timeline (false while an imported file waits to be
    // lined up). Worker.
    bool captureOwnsTimeline = true;
    std::atomic<bool> importAligning { false }, relocateSuggested { false };
    // Span heard during an automatic capture pass, -1 when unset.
    std::atomic<std::int64_t> heardFirst { -1 }, heardEnd { -1 };
    // Host spans a punch-in replaced; the next build drops the edits inside them. Worker.
    std::vector<TakeEdits::Span> replacedSpans;
    // A take build's part of the edits: a captured take keeps them, moved to its start
    // `newStart` (less those in replacedSpans); an imported one starts without edits. Worker.
    void carryEdits (std::int64_t newStart, const Take* oldTake, bool sameRateRecapture);

    // ---- Offline hand-over (take_extras.cpp). ----
    // The tuner plays a render adopted from another tuner; its worker then stays idle.
    std::atomic<bool> renderAdopted { false };
    // Tempo and chord following of the live tuner (the thread building an offline instance).
    void copyTrackTimelines (const TakeTuner& source);
    // Plays the source's finished render instead of rendering again; false (nothing changed)
    // unless the source's render is complete and nothing is pending there.
    bool adoptRender (const TakeTuner& source);

    // What the plug-in state carries beside the edit state: "auto_scan", "choir_midi",
    // "choir_midi_loop", "take_back" and "take_fwd", then the edit state itself. Message thread
    // (or the thread building an offline instance); takes the MIDI and history locks.
    void storeExtras (juce::ValueTree& state) const;
    // Missing keys read as empty: no notes, no loop, empty stacks. An offline tuner keeps its
    // automatic-listening flag.
    void restoreExtras (const juce::ValueTree& state);

    // "choir_midi": start:end:note per note, joined by ";". Reading skips items without exactly
    // three fields or with start not below end, and clamps notes to 0..127.
    static juce::String writeChoirMidi (const std::vector<MidiNote>& notes);
    static std::vector<MidiNote> readChoirMidi (const juce::String& text);
    // Most choir MIDI notes read from a saved state.
    static constexpr int maxChoirNotes = 1 << 16;
    // Undo snapshots kept at most (a longer saved stack keeps its newest entries), and the most
    // snapshots a saved stack is read with.
    static constexpr int maxUndo = 60;
    static constexpr int maxSavedSnapshots = 2 * maxUndo;

    // Host seek hook, installed by the bridge; called by the take editor.
    std::function<void (double)> seekHook;

    // ---- Edits, MIDI drain and the voice watch. ----

    // The effect-variant key of the blocks: style x 100000 + seed x 1000 + amount x 100.
    int fxKey() const;

    // Finished MIDI notes from the audio thread to the worker: one writer, one reader, at most
    // 1023 waiting. Audio thread; false (note dropped) when full or empty (start >= end).
    bool pushRecordedNote (const MidiNote& note) noexcept;
    // Worker: moves the waiting notes into midiNotes; a new pass overwrites what older passes
    // and files held over the span it played, and a loop becomes plain notes.
    void drainRecordedMidi();
    std::atomic<std::int64_t> midiHeardEnd { 0 }; // end of the last block recordMidi saw
    std::atomic<bool> midiChanged { false };      // midiNotes changed since the last layer render

    // Voice watch (automatic capture mode, host playing). The audio thread raises the requests;
    // the worker and the import serve them.
    std::atomic<bool> alignRequest { false }, relocateRequest { false };
    std::atomic<bool> resetUnmatchedRequest { false };
    std::atomic<bool> unmatchedVoice { false };  // voice heard that the take does not cover
    std::atomic<float> unmatchedSeconds { 0.0f }; // outside or against the take in this pass
    std::atomic<int> relocateCount { 0 };
    std::atomic<bool> renderHasNoise { false };

    // Flags written by the processor at construction.
    std::atomic<bool> offline { false }, autoListen { true }, fileSearch { true };

    // Per-block fields.
    std::atomic<double> tempo { 120.0 };
    std::array<std::atomic<std::uint8_t>, 4> layerWanted {}; // choir, high, low, vox bass
    std::atomic<std::uint8_t> chordsWanted { 0 };
    std::atomic<std::uint8_t> liveMode { 0 }, liveModeCapture { 0 };
    std::atomic<std::uint8_t> suspend { 0 }, autoCaptureArmed { 0 }, monitor { 0 }, takePresent { 0 };
    std::atomic<std::uint8_t> backgroundCleaned { 0 };
    std::atomic<int> status { 0 }; // 0 idle, 2 building/loading, 3 rendering, 4 ready, 5 rate changed
    std::atomic<int> scaleMask { 4095 };
    std::atomic<float> scaleCents { 0.0f };
    std::atomic<float> voiceHz { 0.0f }, voiceHz2 { 0.0f };
    std::atomic<float> takeLevelDb { -100.0f }, takeNoiseDb { -100.0f };
    std::atomic<float> medianPitch { 0.0f };
    std::atomic<int> playbackLatency { 0 }; // samples
    std::atomic<double> takeStamp { 0.0 };  // hi-res ms at the last take build, 0 = none
    std::atomic<bool> loadedFromFile { false };
    std::atomic<float> voicedSeconds { 0.0f };
    std::atomic<int> captureState { 0 }; // 1 capturing, 4 ready
    std::atomic<std::int64_t> captureStart { 0 }, capturePosition { 0 };
    std::atomic<bool> trackChanged { false }, recapture { false };
    std::atomic<std::int64_t> midiLoopOffset { 0 }, midiLoopPeriod { 0 };

    double sampleRate() const noexcept { return rate.load (std::memory_order_relaxed); }
    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }
    int timelineStep() const noexcept { return timeStep.load (std::memory_order_relaxed); }
    int renderRequests() const noexcept { return rerender.load (std::memory_order_relaxed); }

    // A parameter change that needs only a layer render (at most one per 1.5 s while the host
    // plays); full requests go to fullRenderRequest. Cleared when the worker renders.
    std::atomic<bool> layerRenderRequest { false };
    // Whether a change of `id` asks only for a layer render.
    static bool isLayerOnlyChange (const juce::String& id, bool hostPlaying);

    // The recorded choir MIDI notes, under the MIDI lock (message thread).
    juce::CriticalSection midiLock;
    std::vector<MidiNote> midiNotes;
    std::atomic<int> noteCount { 0 };

    // Snapshots of type "TAKEVER", oldest first, under the history lock.
    juce::CriticalSection historyLock;
    std::vector<juce::ValueTree> undoStack, redoStack;

    // The user's edits of the take. Their operations push edit snapshots and wake the worker.
    TakeEdits edits;

private:
    void run() override;
    void parameterChanged (const juce::String& id, float value) override;

    juce::AudioProcessorValueTreeState& tree;
    juce::StringArray listenedIds;
    std::atomic<double> rate { 44100.0 };
    std::atomic<double> holdOffUntilMs { 0.0 };
    std::atomic<int> timeStep { 1543 };
    std::atomic<int> rerender { 0 };
    std::atomic<bool> ready { false };
    std::atomic<bool> abort { false };

    void setStatus (const juce::String& text);
    void publishAnalysis (const std::shared_ptr<const Take>& take);
    bool serveRequests(); // true when it built or loaded a take
    void workerCycle();
    void jobFailed (bool outOfMemory);
    double lastKeyCheckMs = 0.0; // worker
    double lastMidiRenderMs = 0.0;  // worker
    double lastScaleScanMs = 0.0;   // worker
    double renderedTempo = 120.0;   // worker: tempo of the last render's effect plan
    float levelCoverage = 0.0f;     // worker: beat-level coverage of the take at the last plan
    bool renderTriggers (bool hostPlaying); // worker: the once-a-second tempo and beat-level checks
    // Share of the take's 20-ms beat-level cells that hold a reading.
    float beatLevelCoverage (std::int64_t start, std::int64_t count, double sampleRate) const;

    // The effect plan of a render (creative mode on): beat level, voice RMS, hand-edited blocks.
    std::shared_ptr<const fx::Plan> planEffects (const Take& take, const std::vector<float>& work,
                                                 const std::vector<tune::Note>& notes, const fx::Settings& settings,
                                                 const TakeEdits::Lists& lists);
    bool cleaning = true; // the layout holds the cleaning parameters: separate and clean takes

    // Note fifo (audio thread writes, worker reads).
    static constexpr int noteFifoSize = 1024;
    std::array<MidiNote, noteFifoSize> noteFifo {};
    std::atomic<int> noteFifoRead { 0 }, noteFifoWrite { 0 };

    // Voice watch, audio thread only.
    float outsideSeconds = 0.0f, againstSeconds = 0.0f;
    std::int64_t relocateVoiceStart = -1, importVoiceStart = -1;
    float relocateVoiced = 0.0f, importVoiced = 0.0f;
    bool relocateFired = false, importFired = false;
    void watchVoice (const float* left, const float* right, int n, std::int64_t position, bool manualCapture) noexcept;
    juce::CriticalSection renderLock;
    int keyCandidate = -999, keyCandidateCount = 0;
    bool cleanOff() const noexcept;
    // playBlock's host-position playback of `current` (transport running).
    void playAtHost (float* left, float* right, int n, std::int64_t position, float* highOut, float* lowOut,
                     float* choirLeft, float* choirRight, float* removedOut, int removedCode, float* const* stemsOut,
                     ChoirLaneRecord* laneRecord, VoiceBlock* voice) noexcept;
    // playBlock's listen playback from the editor's position p (transport stopped).
    void listen (float* left, float* right, int n, std::int64_t p, float* highOut, float* lowOut, float* choirLeft,
                 float* choirRight, float* const* stemsOut, ChoirLaneRecord* laneRecord, float* removedOut,
                 int removedCode, VoiceBlock* voice) noexcept;
    static const std::vector<float>* removedLayer (const Render& r, float* removedOut, int removedCode) noexcept;
    static float stemAt (const Render& r, int voice, std::int64_t takeIndex) noexcept;
    static void fillStemsInfo (const Render& r, ChoirLaneRecord* record) noexcept;
    // Sample i of the vox-bass lanes from render r at take index k, scaled by c; while fading,
    // level, confidence and dropped voice come from `from` (at its index kFrom) by 1 - fade.
    static void fillBassLanes (const Render& r, std::int64_t k, float c, const Render* from, std::int64_t kFrom,
                               float fade, VoiceBlock& vb, int i, bool& first) noexcept;

    // Capture buffer: allocated once by its owner under captureLock, then published.
    juce::CriticalSection captureLock;
    std::unique_ptr<CaptureStore> captureOwner;
    std::atomic<const CaptureStore*> capture { nullptr };
    std::vector<std::uint8_t> touchedPages; // worker
    double lastRenderMs = 0.0;              // worker

    // Player, audio thread only (but for prepare, before the audio thread runs).
    const Render* current = nullptr;
    const Render* previous = nullptr;
    int currentId = -1;
    int crossfadeLeft = 0, crossfadeLength = 1;
    float renderLevel = 1.0f, listenLevel = 0.0f, gate = 1.0f, gateTarget = 1.0f, unprocessedMix = 0.0f;
    bool wasPlaying = false;
    const std::atomic<float>* cleanOnRaw = nullptr; // "clean_on", null when the layout has none
    std::int64_t expectedPosition = -1;             // host position the next block should start at
    std::int64_t jumpDelta = 0;                     // take index offset of the sound before a jump
    int jumpLeft = 0, jumpLength = 1;               // samples left in the fade over a jump
    // Match test of the input against the take (decayed sums; see playAtHost).
    float inputEnvelope = 0.0f, takeEnvelope = 0.0f, fitSeconds = 0.0f, misfitSeconds = 0.0f;
    double envelopeSums[6] {}, correlationSums[3] {};
    void matchTest (const double* blockEnvelope, const double* blockCorrelation, int n) noexcept;

    // Publication of renders and snapshots: spin lock, CAS 0 -> 1.
    mutable std::atomic<int> publishLock { 0 };
    std::vector<std::shared_ptr<const Render>> renders;
    std::shared_ptr<const Render> published;
    std::shared_ptr<const View> snapshot;
    std::shared_ptr<const Take> take; // the analysed take, replaced whole
    int renderCounter = 0;            // worker
    std::atomic<int> renderedKey { -999 }; // worker (the build resets it)

    // Take identifiers and requests.
    mutable juce::CriticalSection idLock;
    juce::String loadedTakeId, savedTakeId, switchRequest;
    std::vector<float> buildSamples;
    std::int64_t buildStart = 0;
    bool buildPending = false;

    // Status text, stored in English.
    mutable juce::CriticalSection statusLock;
    juce::String statusMessage;

    // Texts: status message and track name.
    mutable juce::CriticalSection textLock;
    juce::String trackNameText;

    JUCE_DECLARE_NON_COPYABLE (TakeTuner)
};
} // namespace trobe
