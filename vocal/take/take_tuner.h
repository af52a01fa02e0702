#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "foundation/seek_hook.h"
#include "platform/owner_lease.h"
#include "platform/worker_thread.h"
#include "platform/writable_pages.h"
#include "vocal/dsp/pitch/note_edit.h"
#include "vocal/dsp/pitch/scale_mask.h"
#include "vocal/engine/choir_plan.h"
#include "vocal/engine/note.h"
#include "vocal/take/fx_play.h"
#include "vocal/take/fx_state.h"
#include "vocal/take/note_fifo.h"
#include "vocal/take/render_cleaning.h"
#include "vocal/take/render_reuse.h"
#include "foundation/link.h"
#include "vocal/take/take_edits.h"
#include "vocal/take/take_record.h"
#include "vocal/take/take_texts.h"

namespace trobe
{
struct VoiceBlock;
namespace cscene
{
struct Stems;
struct Info;
}
namespace vbass
{
struct Track;
}

// The take tuner: capture, analysis and rendered playback of a take. Owned by the processor.
// While it has no take and nothing is armed, the processor's live chain tunes and voices the
// input instead (isWaitingForTake). Its worker thread "Kavro take worker" does every slow job
// and polls at least every 100 ms. The worker shares the tuner with the processor: a close
// (close()) stops it without waiting for a system call it is stuck in, and the tuner goes with
// whichever of the two lets go last.
class TakeTuner : public std::enable_shared_from_this<TakeTuner>, private juce::AudioProcessorValueTreeState::Listener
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
        int count = 1;     // fixes in a group of clicks, else 1
        bool kept = false; // overlaps a keep (never for zones)
        float value = std::numeric_limits<float>::quiet_NaN(); // the adjustment or zone value shown
        int zoneKind = 1;  // zones: 0 level zone, 1 repair zone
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
        Render() = default;
        Render (const Render&) = default;
        // Take worker: a member-wise copy whose take-long layers are copied in slices with the
        // abort check (three 8-minute layers take a fraction of a second). A member added here
        // is copied there too.
        std::shared_ptr<Render> checkedCopy() const;

        int id = 0;
        std::int64_t takeStart = 0;        // host sample of the take's first sample
        std::vector<float> lead, high, low; // one value per take sample; harmonies empty when off
        std::uint64_t blocksSignature = 0;
        std::shared_ptr<const std::vector<float>> choirLeft, choirRight;
        std::shared_ptr<const cscene::Stems> stems;
        std::shared_ptr<const vbass::Track> bass;
        std::shared_ptr<const std::vector<float>> removedBreath, removedClicks, removedNoise;
        bool hasNoise = false;
        mutable PlanSlot planSlot; // live effect edits swap plans into the published render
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
        // Worker: points stemTracks at `stems` and bassLanes at `bass` (empty where absent).
        void linkViews() noexcept;

    private:
        struct NoLayers
        {
        };
        Render (const Render& other, NoLayers); // every member but lead, high and low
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

    // A recorded choir MIDI note (sample positions on the host timeline). pass: the recording
    // pass that played it (transport starts and jumps), -1 for notes from a file or a loop;
    // passStart: host sample where that pass began (0 with pass -1).
    struct MidiNote
    {
        std::int64_t start = 0, end = 0;
        int note = 60, pass = -1;
        std::int64_t passStart = 0;
    };

    // Message thread. `cleaningParams`: the layout holds clean_on and breaths. A tuner made by
    // create() runs its worker; one made by the constructor alone has none (tests call its jobs).
    static std::shared_ptr<TakeTuner> create (juce::AudioProcessorValueTreeState& tree, bool cleaningParams);
    TakeTuner (juce::AudioProcessorValueTreeState& tree, bool cleaningParams);
    // The owner's close, message thread, before it frees its parameter tree: the listeners go, the
    // running job is aborted and the tree and owner callbacks are never touched again. Waits a
    // few ms for the worker to end; one stuck in a system call ends by itself when the call
    // returns, writing nothing more. Once; later calls do nothing.
    void close();
    // Any thread (the worker's, when it lets go last): the take-long buffers go to the buffer
    // releaser.
    ~TakeTuner() override;
    // A parameter's plain value, `fallback` when the layout has none. The tree is the owner's:
    // borrowed for the read, and once the owner closed, a read on the worker ends its job
    // (tune::Cancelled) and one elsewhere gives the fallback. Worker and message thread.
    double plainParam (const char* id, double fallback) const;
    bool hasParam (const char* id) const;

    // Preparation: sample rate, render hold-off, timeline step; then renders may run.
    void prepare (double sampleRate);

    // Audio thread, never blocks. Plays the current render at the host position.
    // removedCode: 0 none, 1 breaths, 2 clicks, 3 noise floor. Every optional buffer may be null.
    void playBlock (float* left, float* right, int n, bool playing, std::int64_t hostPosition, float* const* highLayer,
                    float* const* lowLayer, float* choirLeft, float* choirRight, fx::State& fx,
                    float* const* choirLanes, ChoirLaneRecord* laneRecord, VoiceBlock* voice, float* removedLane,
                    int removedCode, float* fxLeft, float* fxRight, float* wetCut) noexcept;

    // Audio thread, after playBlock: 1 per sample of [hostPosition, hostPosition + n) where the
    // playing render's take holds a note (a voiced frame of its pitch track), else 0.
    void noteLane (std::int64_t hostPosition, int n, std::uint8_t* out) const noexcept;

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
    // Loop length of the choir MIDI notes in units of `length` samples (a bar gives bars); 0 when
    // they do not loop or length is not positive.
    double midiLoopRate (double length) const noexcept;
    // A copy of the choir MIDI notes, taken under midiLock. Message thread.
    std::vector<MidiNote> choirMidiNotes() const;

    // ---- Host timelines and choir notes for the render (take worker unless said). ----
    // The host timelines hold 90,000 cells of 20 ms of host samples (30 minutes).
    static constexpr int timelineCells = 90000;
    // Beat level per cell of a take's span for the effect planner: dB, -1000 where none.
    struct HostLevel
    {
        std::vector<float> levels;
        double cellsPerSecond = 50.0;
        float coverage = 0.0f; // fraction of the cells with a level
    };
    HostLevel hostLevel (std::int64_t takeStart, std::int64_t sampleCount, double sampleRate) const;
    // Chord code per 10-ms frame of a take (-1 none); coverage: frames the host was heard on.
    std::vector<int> chordTrack (std::int64_t takeStart, int frameCount, double sampleRate,
                                 float* coverage = nullptr) const;
    // A choir note in 10-ms frames of the take.
    using ChoirNote = choir::MidiNote;
    // Collects choir notes of a render into frames of the take and mixes them into its key.
    struct ChoirNoteSink
    {
        std::int64_t takeStart = 0;
        double framesPerSample = 1.0 / 441.0;
        double frameCount = 0.0; // length of the take's MIDI curve
        std::uint64_t& key;
        std::vector<ChoirNote>& notes;
        void add (std::int64_t start, std::int64_t end, int note);
    };
    // The caller holds midiLock. Every note (or loop repeat) overlapping [from, to).
    void collectChoirNotes (std::int64_t from, std::int64_t to, ChoirNoteSink& sink) const;
    // The caller holds midiLock. Every note or repeat that ends after sample 0 and starts before
    // `position`, its start clipped at 0.
    void midiNotesBefore (std::int64_t position, const std::function<void (std::int64_t, std::int64_t, int)>& sink) const;
    // The caller holds midiLock (or is the audio thread after a try-lock). Distinct note numbers
    // sounding in [from, to), at most 16, in list order. Never allocates.
    int collectMidiNotes (std::int64_t from, std::int64_t to, int* out) const noexcept;
    // Whether the frame of an edit falls in one of the spans (start <= p < end).
    template <typename Spans>
    static bool noteInZone (const Spans& spans, std::int64_t base, double samplesPerFrame, int frame) noexcept
    {
        const auto p = base + (std::int64_t) std::llround ((double) frame * samplesPerFrame);
        for (const auto& s : spans)
            if (s.start <= p && p < s.end)
                return true;
        return false;
    }
    // Worker: moves finished notes from the audio thread into midiNotes (a new pass overwrites
    // what it played over), then asks for a layer render when they changed (at most every 2 s
    // while the host plays).
    void drainRecordedMidi();
    // Raised when midiNotes changed since the last layer render request.
    std::atomic<bool> midiChanged { false };
    // Millisecond tick of the last recorded note-on (audio thread writes).
    std::atomic<std::uint32_t> lastMidiMs { 0 };
    // End of the last block recordMidi saw (host samples).
    std::atomic<std::int64_t> midiHeardEnd { 0 };
    // Fractions of the last rendered take covered by the beat level and the chord readings.
    std::atomic<float> levelCoverage { 0.0f }, harmonyCoverage { 0.0f };

    // The live chain stands in for the take: automatic listening on (not offline), cleaning on,
    // no take, nothing armed or capturing, not loading (2) or rendering (3). Any thread.
    bool isWaitingForTake() const noexcept;
    // The live tuner's and voices' scale for this block: a key or custom notes set by hand come
    // straight from the parameters, so the first block already sounds as every later one at any
    // render speed; a linked or guessed key is the worker's last scan (scaleMask, scaleCents).
    // Any thread; atomics only.
    void liveScale (int& mask, float& cents) const noexcept;
    // hasTake, or automatic capture armed while no take exists.
    bool hasTakeOrCapture() const noexcept;
    // The CAPTURE button is on.
    bool isCapturing() const noexcept;
    // Seconds captured in the running pass; 0 when nothing is.
    double capturedSeconds() const noexcept;
    // Raises the layer render request (served by the worker's next poll); returns whether it
    // was already raised. Any thread.
    bool requestRender() noexcept;

    // Any thread: a shared copy of the display snapshot, empty when none.
    std::shared_ptr<const View> view() const;
    juce::String statusText (bool french) const;
    // Under the publish lock: the current render's take and its start (samples); false when none.
    bool currentTake (std::shared_ptr<const Take>& take, std::int64_t& start) const;
    // Under the publish lock: the layers the current render holds, its tuned lead included; 0 when
    // none (no render, or a take not rendered yet).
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
    // cancelled, asked to exit or given no samples; the previous take then stays. `readyText`:
    // the status text published with the analysed take (empty: "Ready").
    bool buildTake (std::vector<float> samples, std::int64_t start, const juce::String& readyText = {});
    // Glitch bridge, MIDI curve, PSOLA analysis, cached repairs, pitch statistics; installs the
    // take. An empty identifier reads and writes no fix file.
    void analyseTake (std::shared_ptr<Take> take, const juce::String& id);
    // Reads "<id>.ftk", analyses and publishes it. False (status text "Saved take not found")
    // for an invalid identifier or a missing, damaged or foreign file.
    bool loadTakeFile (const juce::String& id);
    // The take file, then its fix file when the take's repairs are done. False when the take file
    // could not be written; a fix file refused leaves the take saved and says so (fixFileNote).
    bool writeTakeFile (const juce::String& id, const Take& take);
    bool writeFixFile (const juce::String& id, std::int64_t sampleCount, const std::vector<clean::Fix>& fixes);
    // writeFixFile for the take in hand, which then has its fix file or a note saying why not.
    bool storeFixFile (const juce::String& id, std::int64_t sampleCount, const std::vector<clean::Fix>& fixes);
    bool readFixFile (const juce::String& id, std::int64_t sampleCount, std::vector<clean::Fix>& fixes);

    // Key and scale from the parameters, the linked key plug-in or the take (worker or message
    // thread). mode: 0 major, 1 minor, 2 chromatic, 3 custom; source: 0 by hand or none,
    // 1 key plug-in, 2 guessed from the take; name: the key plug-in's slot name.
    KeyChoice detectKeyScale (int& mode, int& source, juce::String& name) const;
    // The key plug-in's reading this instance follows: the one the user picked by name while it
    // is alive, else the most confident one. Any thread but the audio thread.
    link::KeyReading linkedKey() const;
    // A Kavro Key this instance would follow is alive (the one picked, else any) but has no
    // usable key yet: it reads one once the host plays the beat to it. Message thread.
    bool keySourceWaits() const;
    // The name of the key plug-in the user picked (empty: none); the processor installs it.
    std::function<juce::String()> chosenKeySource;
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
    // Raises analysisShare to `share` (never lowers it). Any thread.
    void markAnalysis (float share) noexcept;
    // Removes what writers killed mid-write left behind (take and fix temporaries in the takes
    // folder, the rate file's beside it), never a file a live writer holds; returns how many.
    // The take worker calls it as it starts.
    static int clearAbandonedTemporaries();
    // KAVRO_TT_TIMING (read once per process): writes "[tt] <step> <ms> ms" to stderr, the time
    // since `mark`; then mark = now.
    static void logTiming (const char* step, double& mark);

    // Any thread: the analysed take (shared), its identifiers and whether one exists.
    std::shared_ptr<const Take> analysedTake() const;
    juce::String loadedId() const;
    juce::String savedId() const;
    bool hasSavedTakeId() const;
    bool hasTake() const noexcept;
    // Built with the cleaning parameters: breaths and noises can be separated and edited.
    bool cleaningAvailable() const noexcept { return cleaning; }
    // Copies of the edit lists and their flags, under the edit lock (see TakeEdits).
    std::vector<TakeEdits::Span> zones() const { return edits.zones(); }
    std::vector<TakeEdits::Span> keeps() const { return edits.keeps(); }
    std::vector<TakeEdits::Mod> mods() const { return edits.mods(); }
    bool hasRegionEdits() const { return edits.hasRegionEdits(); }
    bool hasNoteEdits() const { return edits.hasNoteEdits(); }
    bool fxManual() const { return edits.fxManual(); }
    // Under the publish lock: the newest render, empty before the first.
    std::shared_ptr<const Render> publishedRender() const;
    // Worker: publishes a render and, when given, its view; keeps only the renders still in use
    // (the published one and the two the player holds).
    void publishRender (std::shared_ptr<const Render> render, std::shared_ptr<const View> view);
    // Worker (tests may call it while the worker is idle): renders the analysed take with the
    // current parameters, publishes the render and its view. Nothing happens without a take; a
    // take of another sample rate sets status 5 and publishes nothing.
    void renderTake();
    // The generated layers of a render (take_voices.cpp), joined to renderTake in two calls:
    // before publication the vox-bass track and the cached choir go into the render; after it
    // the choir pass runs when its key changed and publishes an updated copy.
    struct VoiceInputs
    {
        const Take& take;
        const std::vector<float>& work;          // the cleaned take
        const std::vector<double>& correction;   // final correction of the lead (semitones per frame)
        const std::vector<tune::Note>& notes;    // the notes after their corrections
        KeyChoice key;
        const SampleSpans* leadChanged = nullptr; // where the lead differs from the last render's; null: anywhere
    };
    struct ChoirJob;
    std::shared_ptr<ChoirJob> renderGeneratedLayers (Render& render, const VoiceInputs& in);
    void finishGeneratedLayers (const std::shared_ptr<ChoirJob>& job, std::shared_ptr<const Render> published);
    // Progress 0..1 of the running choir pass, -1 when none runs.
    std::atomic<float> choirProgress { -1.0f };
    // Choir passes finished so far (each publishes an updated render).
    std::atomic<int> choirRenders { 0 };

    // Renders the worker has been asked for (full) or that follow parameter changes (layer; held
    // back to one per 1500 ms while the host plays). Any thread; never blocks.
    std::atomic<bool> fullRenderRequest { false };
    // A reader that needs the render that follows from what the take knows now (MIX AUTO's
    // pass) asks for a settle check and waits for it: the worker looks at its render triggers at
    // its next cycle, renders what they ask for, and answers the ticket once a check finds
    // nothing left to render. askSettle: any thread; settled: any thread, true once the ticket
    // is answered and the published render is finished (choir and scene included).
    std::uint32_t askSettle() noexcept;
    bool settled (std::uint32_t ticket) const noexcept;
    // A finished render is published (choir and scene included) and nothing asks for another.
    bool renderIdle() const noexcept;
    // Renders finished so far, and the last one's duration (ms). Worker writes, anyone reads.
    std::atomic<int> rendersDone { 0 };
    // Renders that ran the cleaning stage (the others reused the last one's).
    std::atomic<int> cleaningRuns { 0 };
    // Off: every render lays its layers in full (the partial renders are checked against it).
    std::atomic<bool> partialRenders { true };
    // What the last render did again: lead segments laid (-1: the whole lead) and frames of the
    // lead's vox-bass measures taken (all of them after a full render); renders that laid the
    // whole lead so far.
    std::atomic<int> leadSegmentsLaid { -1 }, bassFramesMeasured { 0 }, wholeLeadRenders { 0 };
    std::atomic<double> lastRenderDurationMs { 0.0 };
    // The worker's cancel checks so far: it moves while a job runs. Worker writes, anyone reads.
    std::atomic<std::uint32_t> workChecks { 0 };
    // Active and quiet level of the last lead render (dB), -100 until one exists.
    std::atomic<float> leadLevelDb { -100.0f }, quietLevelDb { -100.0f };

    // ---- Choir scene (the "Choir" role): the recorded choir split into voices. ----
    // Progress of the choir-scene pass, -1 when none runs. Worker writes, anyone reads.
    std::atomic<float> sceneProgress { -1.0f };
    // Any thread: the last choir-scene report, empty when none.
    std::shared_ptr<const cscene::Info> choirScene() const;
    // Worker: gives the render the cached stems when the lead is unchanged; true when a pass is
    // needed (choir role, nothing cached for this lead). Outside the choir role the cache and the
    // report are dropped.
    bool attachSceneStems (Render& render, bool choirRole);
    // Worker: splits the published render's lead into voices, then publishes a copy of the render
    // with the stems and the report. Ends early (keeping nothing) on exit or a new full render request.
    void runScenePass();

    // ---- Effect blocks: the plan at render time, live edits and reverse swells (take_fx.cpp). ----
    // What the render bakes into audio from the effect plan.
    struct FxRender
    {
        std::shared_ptr<fx::Plan> plan;              // finished; swells not yet rendered
        std::vector<float> leadShift, leadFormant;   // semitones per 10-ms frame, empty = none
        std::vector<float> highFormant, lowFormant;  // formant curves of the octave layers
        std::uint64_t signature = fx::kEmptySignature;
    };
    // Worker: plans the take's blocks (the user's own when they edited them), finishes them and
    // derives the curves. work: the (cleaned) take the render shapes; notes: the take's notes.
    FxRender planEffects (const Take& take, const std::vector<float>& work, const std::vector<tune::Note>& notes,
                          const fx::Settings& settings);
    // Worker, once the render has its id: renders the swells from its lead and places the plan in
    // the render's plan slot and in the view.
    void attachEffects (Render& render, View& view, std::shared_ptr<fx::Plan> plan);
    // Worker: fills the plan's swells, reusing those of the last pass with the same key.
    void renderFxReverbs (fx::Plan& plan, const std::vector<float>& lead, double sampleRate, double takeStartSeconds,
                          int renderId);
    // Worker: the user's blocks rebuilt into the playing render's plan without a full render; a
    // change of what the render bakes into audio asks for one.
    void applyFxEdits();
    // The planning key of the creative settings and the take: stored with the user's blocks so a
    // new plan is merged with them only when it changed.
    int fxPlanKey() const;
    using RevCache = std::map<std::uint64_t, std::shared_ptr<const fx::RevAudio>>;
    // Swells rendered by the last renderFxReverbs pass (worker), and how many it rendered anew.
    const RevCache& reverseCache() const noexcept { return revCache; }
    int lastReversesRendered = 0;

    // Removed sound of the current render as a mono 24-bit WAV file starting at host sample 0.
    // kind: 0 breaths, 1 noise floor, 2 clicks. On failure `error` becomes "notake", "empty",
    // "toolong" (the take would end beyond a song's length) or "write", and no file is left.
    // Message thread.
    bool exportCleanLayer (int kind, const juce::File& file, juce::String& error) const;

    // ---- Capture buffer: eight minutes of host samples from host sample 0. ----
    // The worker allocates it once the tuner is prepared (unless offline or capture is off);
    // the audio thread sees pointer and length together through one acquire load.
    // Samples a capture write left in a span the worker held, written by the audio thread once
    // the span is free: up to about 4 s of them, in runs of host positions.
    struct KeptSamples
    {
        struct Run
        {
            std::int64_t at = 0; // host position of the run's first sample
            int from = 0, length = 0;
        };
        std::vector<float> room;
        std::array<Run, 32> runs {};
        int count = 0, used = 0;
    };
    struct CaptureStore
    {
        platform::Pages<float> data;
        std::int64_t length = 0;
        mutable KeptSamples kept; // audio thread only, once published
    };
    std::atomic<bool> captureEnabled { true };
    // Any thread but the audio thread: allocates the buffer if none exists. True when it exists.
    bool ensureCaptureBuffer();
    // Worker: copies the current take into the capture buffer at its host position (allocating
    // the buffer if needed) and widens the captured span over it. Nothing offline or without a take.
    void copyTakeIntoCapture();
    const CaptureStore* captureBuffer() const noexcept { return capture.load (std::memory_order_acquire); }
    // Worker: faults in every not yet touched 1024-float page from 0.4 s to 6 s ahead of the
    // play position, so the audio thread's first write into a page never faults. What the pages
    // hold is never read or written: the audio thread may be capturing into them already. Where
    // pages cannot be faulted in that way, ensureCaptureBuffer faulted the whole buffer in.
    // At most `maxPages` pages a call. The worker's abort checks call it every 20 ms with
    // kChorePages (a page costs up to a fifth of a ms of a loaded machine's CPU, and the checks'
    // stretches stay short): 800 pages a second, 17 times what a capture at 48 kHz fills.
    void touchCapturePages (std::int64_t maxPages = std::numeric_limits<std::int64_t>::max());
    static constexpr std::int64_t kChorePages = 16;
    // How pages are faulted in ahead of the audio thread without touching what they hold
    // (platform::faultInWritable); a test puts in one that refuses, as a kernel without a way does.
    std::atomic<bool (*) (void*, std::size_t)> faultInPages { &platform::faultInWritable };
    // Samples the audio thread could not keep while the worker held their span (no room left).
    std::atomic<std::int64_t> captureLost { 0 };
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
    std::atomic<double> listenCursor { -1.0 };           // editor's cursor where listening starts, -1 none
    std::atomic<bool> listenStop { false };
    std::atomic<bool> playUnprocessed { false };
    // Set once the track plays a different performance than the take for 0.6 s (the render
    // then fades out); cleared by 0.08 s of matching input.
    std::atomic<bool> inputMismatch { false };

    // Status text in English, or French from the take text table (take_texts.h).
    juce::String statusMessageText (bool french) const;
    // Replaces the status text (English, one of take_texts.h). Any thread.
    void setStatus (const juce::String& text);
    // Why the take in hand has no file (a "Take not saved" text of take_texts.h), set the moment
    // its file is refused; null while it has one or needs none. The status texts say it instead
    // of the analysis, render and ready texts that follow. Written by the worker and clearTake.
    std::atomic<const char*> unsavedNote { nullptr };
    // Why the take in hand was saved without its fix file (a "Take saved, but not its click
    // repairs" text), set when that file is refused; null while it has one or needs none. Said in
    // place of "Ready". Written by the worker and clearTake.
    std::atomic<const char*> fixFileNote { nullptr };
    // Publishes the status code with its text in one step under the status lock, the text
    // first: a reader that sees the code finds the text that goes with it. `textFor` gets the
    // current text and answers the new one. Any thread.
    void setStatus (int code, const juce::String& text);
    void setStatus (int code, const std::function<juce::String (const juce::String&)>& textFor);
    // The text, in one step, only while the code is `code`; false when it is another. Any thread.
    bool setStatusWhile (int code, const juce::String& text);
    // The status in one reading under the status lock: the code and text as published together,
    // with the notes that stand over the text. Any thread.
    struct StatusReading
    {
        int code = 0;
        juce::String text;
        const char* unsaved = nullptr;   // unsavedNote
        const char* noFixFile = nullptr; // fixFileNote
    };
    StatusReading readStatus() const;

    // Take statistics and progress (any thread reads them).
    std::atomic<float> medianF0 { 0.0f }, lowF0 { 0.0f };
    std::atomic<float> takeSeconds { 0.0f }, expectedSeconds { 0.0f };
    std::atomic<double> analysisStartMs { 0.0 };
    // Share (0..1) of the running build's analysis done, as its steps and passes report it: 0
    // from its stamp, 1 once its view is published; -1 before the first build. It never goes
    // down within a build. Worker writes, anyone reads.
    std::atomic<float> analysisShare{-1.0f};
    // Where each step of a build's analysis ends, as a share of the whole (measured on sung
    // takes, default settings): the pitch, the breath separation, then the repairs and breath
    // marks; the key and notes end it.
    struct AnalysisSteps
    {
        static const float pitch, separation, repairs;
    };
    std::atomic<std::int64_t> takeSpanStart { -1 }, takeSpanLength { 0 };
    std::atomic<bool> savedTakePending { false }, renderReady { false };
    // A render the player can pick up exists (a capture marks renderReady with its view, before
    // the render). Set under publishLock, read by the audio thread without it.
    std::atomic<bool> renderPublished { false };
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
    // Forgets the current take, edits untouched; returns the old status. The status becomes 0
    // with `text` when one is given (in one step), else keeps its text. Message thread.
    int clearTake (const char* text = nullptr);
    // The switch request that makes the worker drop its take.
    static constexpr const char* clearRequest = "__clear__";
    // Deletes the take: a take snapshot, every edit but the effect blocks, then clearTake.
    void resetTake();

    // ---- Capture hand-over and punch-in (take_punch.cpp). Take worker. ----
    // Turns the captured span into the take, or splices it into the placed take where the new
    // pass differs from it, keeping the edits outside the replaced spans.
    void finishCapture();
    // Islands where a pass over host samples [a, b) differs from the old take (zero outside
    // it): 10-ms blocks that hold sound and differ by more than -20 dB, joined across gaps under
    // 0.3 s. `pass` is indexed by host sample. The largest block error and its start go to the
    // optional outputs.
    static std::vector<TakeEdits::Span> punchIslands (const float* pass, std::int64_t a, std::int64_t b,
                                                      const std::vector<float>& old, std::int64_t oldStart,
                                                      double sampleRate, double* worstError = nullptr,
                                                      double* worstAt = nullptr);
    // Widens every island by 50 ms on both sides (not below 0); their summed length in seconds.
    static double widenIslands (std::vector<TakeEdits::Span>& islands, double sampleRate);
    // The capture started while a take existed.
    std::atomic<bool> captureReplacesTake { false };
    // The take has a known start on the host timeline (false while an imported file waits to be
    // lined up). The worker writes it; views and tests read it.
    std::atomic<bool> captureOwnsTimeline { true };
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
    // Shortest loop period a saved state may give the choir notes (samples; a bar is longer).
    static constexpr std::int64_t minLoopPeriod = 4096;
    // Undo snapshots kept at most (a longer saved stack keeps its newest entries), and the most
    // snapshots a saved stack is read with.
    static constexpr int maxUndo = 60;
    static constexpr int maxSavedSnapshots = 2 * maxUndo;

    // ---- Status texts, capture button, analysis overview (take_status.cpp) ----
    // The panel's take lines, in order: capture length, track change, key, held notes, status.
    // The code and the text come from one reading (readStatus).
    juce::StringArray statusLines (bool french) const;
    // The text statusText shows for a reading.
    juce::String statusText (const StatusReading& now, bool french) const;
    // The take editor's CAPTURE button (on) and its stop (off). Message thread.
    void setCapture (bool on);
    // 116 peaks (0..1) of the audio being analysed; empty when nothing is. Any thread.
    std::vector<float> analysisOverview() const;
    static std::vector<float> overviewPeaks (const float* samples, std::size_t count);

    // ---- Choir MIDI file and audio file import, alignment, relocation, vocal-file search
    // (take/import). ----
    // Message thread: the dropped file's notes replace the choir MIDI list from host sample
    // `start`, looped over whole bars of `barLength` samples; `message` gets "24 notes" or why
    // the file was refused, in French or English. The previous notes stay on failure.
    bool loadChoirMidi (const juce::File& file, std::int64_t start, double bpm, juce::String& message,
                        double barLength, bool french = true);
    void clearChoirMidi();
    // Any thread: the worker imports this audio file as the take (an absolute path).
    void requestFileLoad (const juce::String& path);
    // Worker side of the capture buffer's hand-over (see captureHold): a job that writes or reads
    // a span of the buffer holds it meanwhile.
    class CaptureHold
    {
    public:
        // Holds [first, end) once a capture write in flight has ended. Never the audio thread.
        CaptureHold (TakeTuner& tuner, std::int64_t first, std::int64_t end);
        ~CaptureHold();

    private:
        TakeTuner& t;
        const juce::ScopedLock turn;
        JUCE_DECLARE_NON_COPYABLE (CaptureHold)
    };
    // Take worker (tests: while the worker is idle). See take_import.cpp.
    bool loadAudioFile (const juce::String& path); // false: refused, the take stays
    void placeImportedTake();
    void tryNextVoiceFile();
    void relocateTake();
    void autoFindVoiceFile();
    // Vocal files on disk named like the track, newest first, at most 6. Any thread.
    static juce::Array<juce::File> findVoiceFiles (const juce::String& trackName);

    // Requests and detector state of the import and relocation (captureOwnsTimeline,
    // importAligning and relocateSuggested are with the capture hand-over above).
    std::atomic<bool> alignRequest { false };
    std::atomic<std::int64_t> importVoiceStart { -1 }, relocateVoiceStart { -1 };
    std::atomic<bool> relocateRequest { false }, resetUnmatchedRequest { false };
    std::atomic<int> relocateCount { 0 };
    std::atomic<std::uint32_t> noSearchBeforeMs { 0 };
    // Audio thread, from playBlock: while an import waits or the track no longer matches the
    // take, writes the track into the capture buffer (unless playBlock's own capture did:
    // `captured`) and watches for voice to line up with.
    void importWatch (const float* left, const float* right, int n, bool playing, std::int64_t position,
                      bool captured) noexcept;

    // Host seek hook, installed by the bridge; called by the take editor. Message thread.
    SeekHook seekHook;

    // ---- The voice watch. ----

    // Voice watch (automatic capture mode, host playing). The audio thread raises the requests;
    // the worker and the import serve them.
    std::atomic<bool> unmatchedVoice { false };  // voice heard that the take does not cover
    std::atomic<float> unmatchedSeconds { 0.0f }; // outside or against the take in this pass
    std::atomic<bool> renderHasNoise { false };

    // Flags written by the processor at construction.
    std::atomic<bool> offline { false }, autoListen { true }, fileSearch { true };
    // The window offers a CAPTURE button (the take view sets it while it shows one); until then
    // no status text asks for it (statusText, statusLines).
    std::atomic<bool> captureOffered { false };

    // Per-block fields.
    std::atomic<double> tempo { 120.0 };
    // Set by the processor's half-second check once a layer was switched on or its automation
    // rises above 0.5: the render then renders that layer even while it is switched off.
    std::atomic<bool> choirEverOn { false }, highEverOn { false }, lowEverOn { false }, bassEverOn { false };
    // The four flags in the processor's check order: choir, high, low, vox bass.
    std::atomic<bool>& layerEverOn (size_t layer) noexcept
    {
        std::atomic<bool>* const flags[4] = { &choirEverOn, &highEverOn, &lowEverOn, &bassEverOn };
        return *flags[layer < 4 ? layer : 3];
    }
    std::atomic<std::uint8_t> chordsWanted { 0 };
    std::atomic<std::uint8_t> liveMode { 0 }, liveModeCapture { 0 };
    std::atomic<std::uint8_t> suspend { 0 }, autoCaptureArmed { 0 }, monitor { 0 }, takePresent { 0 };
    std::atomic<std::uint8_t> backgroundCleaned { 0 };
    std::atomic<int> status { 0 }; // 0 idle, 2 building/loading, 3 rendering, 4 ready, 5 rate changed
    std::atomic<int> scaleMask { 4095 };
    std::atomic<float> scaleCents { 0.0f };
    std::atomic<float> voiceHz { 0.0f }, voiceHz2 { 0.0f };
    std::atomic<float> takeLevelDb { -100.0f }, takeNoiseDb { -100.0f };
    // The room's background under the take (dB), where the render's floor finder hears no voice
    // and no breath; -100 when it found none. Listening steps quieter than it plus 6 dB are not sung.
    std::atomic<float> backgroundDb { -100.0f };
    std::atomic<float> medianPitch { 0.0f };
    std::atomic<int> playbackLatency { 0 }; // samples
    std::atomic<double> takeStamp { 0.0 };  // hi-res ms at the last take build, 0 = none
    std::atomic<bool> loadedFromFile { false };
    std::atomic<float> voicedSeconds { 0.0f };
    std::atomic<int> captureState { 0 }; // 1 capturing, 4 ready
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
    juce::String chosenKeyName() const; // chosenKeySource's answer while the processor lives
    // Per-block MIDI recording (audio thread only).
    struct MidiRecorder
    {
        std::array<std::int64_t, 128> soundingStart {};
        bool soundingReady = false, wasPlaying = false;
        int pass = 0;
        std::int64_t passStart = 0, expected = 0;
        std::array<int, 16> cache {};
        int cacheCount = 0;
    };
    void flushSoundingNotes (std::int64_t position) noexcept;
    void pushRecordedNote (const MidiNote& note) noexcept;
    MidiRecorder midiRec;
    NoteFifo<MidiNote, 1024> noteFifo;
    std::uint32_t lastMidiRenderMs = 0; // worker
    // Host timelines: cells written by the audio thread, read cell by cell without a lock.
    static std::unique_ptr<std::atomic<float>[]> makeLevelTimeline();
    static std::unique_ptr<std::atomic<int>[]> makeHarmonyTimeline();
    std::unique_ptr<std::atomic<float>[]> trackLevel = makeLevelTimeline();   // dB, -1000 never heard
    std::unique_ptr<std::atomic<int>[]> trackHarmony = makeHarmonyTimeline(); // chord, -1 none, -2 never heard
    double levelSum = 0.0;                                                    // audio thread
    int levelCount = 0;
    std::int64_t levelCell = -1;
    // The last finished choir pass (worker): channels, key and the take start they were made for.
    struct ChoirCache
    {
        std::shared_ptr<const std::vector<float>> left, right;
        std::uint64_t key = 0;
        std::int64_t takeStart = 0;
    };
    ChoirCache choirCache;
    std::vector<int> choirHarmony;       // chord code per frame of the last render, empty when none

    void run();
    void parameterChanged (const juce::String& id, float value) override;
    // The worker, and what the owner lends it until close().
    platform::WorkerThread worker { "Kavro take worker" };
    platform::OwnerLease ownerLease;
    void notify() noexcept { worker.notify(); }
    // The owner closed: every long job ends at its next check.
    bool closing() const noexcept { return abort.load (std::memory_order_acquire); }

    juce::AudioProcessorValueTreeState& tree;
    juce::StringArray listenedIds;
    std::atomic<double> rate { 44100.0 };
    std::atomic<double> holdOffUntilMs { 0.0 };
    std::atomic<int> timeStep { 1543 };
    std::atomic<int> rerender { 0 };
    std::atomic<bool> ready { false };
    std::atomic<bool> abort { false };

    void publishAnalysis (const std::shared_ptr<const Take>& take, const juce::String& readyText = {});
    bool serveRequests(); // true when it built or loaded a take
    void dropTake();      // worker: no take, no render, no span
    void workerCycle();
    void jobFailed (bool outOfMemory);
    double lastKeyCheckMs = 0.0; // worker
    std::atomic<std::uint32_t> settleAsked { 0 }, settleAnswered { 0 };
    std::uint32_t settleLooked = 0; // worker: the last ticket checked at once
    double lastScaleScanMs = 0.0;   // worker
    // Tempo of the last render's effect plan: the worker reads it; a render on another thread
    // (tests) writes it too.
    std::atomic<double> renderedTempo { 120.0 };
    bool renderTriggers (bool hostPlaying); // worker: the once-a-second tempo, beat-level and chord checks
    // Share of the take's 20-ms beat-level cells that hold a reading.
    float beatLevelCoverage (std::int64_t start, std::int64_t count, double sampleRate) const;

    bool cleaning = true; // the layout holds the cleaning parameters: separate and clean takes

    // Voice watch, audio thread only.
    float outsideSeconds = 0.0f, againstSeconds = 0.0f;
    void watchVoice (const float* left, const float* right, int n, std::int64_t position, bool manualCapture) noexcept;
    juce::CriticalSection renderLock;
    // One render's steps and what they hand each other (take_render.cpp).
    struct RenderPass;
    // The last render's cleaning, reused while its inputs hold (under renderLock).
    CleanCache cleanCache;
    // The last render (while it is published or playing) and what the next one can take from it
    // (under renderLock).
    std::weak_ptr<const Render> lastRender;
    std::weak_ptr<const View> lastView;
    RenderReuse renderReuse;
    int keyCandidate = -999, keyCandidateCount = 0;
    bool cleanOff() const noexcept;
    // playBlock's host-position playback of `current` (transport running).
    void playAtHost (float* left, float* right, int n, std::int64_t position, float* highOut, float* lowOut,
                     float* choirLeft, float* choirRight, float* removedOut, int removedCode, float* const* stemsOut,
                     ChoirLaneRecord* laneRecord, VoiceBlock* voice, fx::State& fx, float* tailLeft, float* tailRight,
                     float* glitchOut) noexcept;
    // playBlock's listen playback from the editor's position p (transport stopped).
    void listen (float* left, float* right, int n, std::int64_t p, float* highOut, float* lowOut, float* choirLeft,
                 float* choirRight, float* const* stemsOut, ChoirLaneRecord* laneRecord, float* removedOut,
                 int removedCode, VoiceBlock* voice, fx::State& fx, float* tailLeft, float* tailRight,
                 float* glitchOut) noexcept;
    static const std::vector<float>* removedLayer (const Render& r, float* removedOut, int removedCode) noexcept;
    static float stemAt (const Render& r, int voice, std::int64_t takeIndex) noexcept;
    static void fillStemsInfo (const Render& r, ChoirLaneRecord* record) noexcept;
    // Sample i of the vox-bass lanes from render r at take index k, scaled by c; while fading,
    // level, confidence and dropped voice come from `from` (at its index kFrom) by 1 - fade.
    static void fillBassLanes (const Render& r, std::int64_t k, float c, const Render* from, std::int64_t kFrom,
                               float fade, VoiceBlock& vb, int i, bool& first) noexcept;

    // Effect blocks: the swell cache (worker), the player's per-block choice (audio thread) and
    // the creative parameters it reads.
    RevCache revCache;
    fx::PlayBlocks fxPlay;
    const std::atomic<float>* fxOnRaw = nullptr;
    const std::atomic<float>* fxGlitchRaw = nullptr;
    void resolveFxParams();
    float glitchAmount() const noexcept;
    void chooseFxBlocks (const Render& r, std::int64_t takeIndex, int n) noexcept;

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
    const std::atomic<float>* keyRaw = nullptr;     // "key", "scale", "notes": the live scale
    const std::atomic<float>* scaleRaw = nullptr;
    const std::atomic<float>* notesRaw = nullptr;
    std::int64_t expectedPosition = -1;             // host position the next block should start at
    std::int64_t jumpDelta = 0;                     // take index offset of the sound before a jump
    int jumpLeft = 0, jumpLength = 1;               // samples left in the fade over a jump
    // Match test of the input against the take (decayed sums; see playAtHost).
    float inputEnvelope = 0.0f, takeEnvelope = 0.0f, fitSeconds = 0.0f, misfitSeconds = 0.0f;
    double envelopeSums[6] {}, correlationSums[3] {};
    void matchTest (const double* blockEnvelope, const double* blockCorrelation, int n) noexcept;

    // Choir-scene cache (worker) and report (under publishLock).
    std::shared_ptr<const cscene::Stems> stemsCache;
    std::uint64_t stemsHash = 0;
    std::shared_ptr<const cscene::Info> sceneInfo;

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
    // Worker: gives the take a new identifier and, when `write`, writes its file. Returns the
    // identifier when the file was written, else empty (the take then has nothing on disk).
    juce::String storeNewTake (const Take& t, bool write = true);
    // The status text of a take whose file was refused, naming the cause found on the disk.
    static const char* notSavedText (const Take& t);
    // After the first render of a take whose file was refused: status 0 with the reason found at
    // the refusal (the disk may have changed since), never "Ready".
    void reportUnsaved();
    std::vector<float> buildSamples;
    std::int64_t buildStart = 0;
    bool buildPending = false;

    // Status text, stored in English.
    mutable juce::CriticalSection statusLock;
    juce::String statusMessage { taketext::pressCapture };
    std::vector<float> overview; // peaks of the take being analysed, under statusLock
    void setAnalysisOverview (std::vector<float> peaks);

    // Import (worker): files still to try, the track name searched last, the file request.
    std::vector<juce::String> foundFiles;
    juce::String lastSearchedName, fileLoadRequest; // fileLoadRequest under idLock
    bool serveImportJobs(); // worker cycle: true when it ran a job that ends the cycle
    // Worker: writes a placed take into the capture buffer at its start and widens the captured
    // span over it. A move (zeroStart >= 0: the same samples lay there, zeroLength of them) first
    // clears what the take left at its old place, keeping what the capture wrote there since.
    void placeIntoCapture (std::int64_t zeroStart, std::int64_t zeroLength, const Take& placed);
    // Worker: a copy of [first, first + length) of the capture buffer, read while held; empty
    // when the buffer does not hold all of it.
    std::vector<float> captureWindow (std::int64_t first, std::int64_t length);
    // Audio thread: the block's mono mix into the capture buffer at the host position, widening
    // the captured span; samples inside a span the worker holds are kept and written once it is
    // free. Returns the span of the block in the buffer, [first, end); empty when outside it.
    std::pair<std::int64_t, std::int64_t> writeCapture (const CaptureStore& c, std::int64_t position,
                                                        const float* left, const float* right, int n) noexcept;
    void writeKeptSamples (const CaptureStore& c, std::int64_t heldFirst, std::int64_t heldEnd) noexcept;
    void keepSamples (const CaptureStore& c, std::int64_t position, const float* left, const float* right,
                      std::int64_t first, std::int64_t end) noexcept;
    // Player side of the import watch (audio thread).
    float importVoiced = 0.0f, relocateVoiced = 0.0f;
    bool importFired = false, relocateFired = false, watchWasPlaying = false;

    // The capture buffer's hand-over. A worker job that writes or reads the buffer (a placement,
    // a move, a line-up's window, a punch-in, a loaded take's copy) holds the span it works on;
    // the audio thread's capture write leaves a held span alone, never waiting, and keeps its
    // samples to write once the span is free. captureHold is the held span, [first, end) as two
    // 32-bit indices (0: none); captureWriting marks a capture write in flight. Both are
    // sequentially consistent, so of a hold and a write that start together one sees the other.
    std::atomic<std::uint64_t> captureHold { 0 };
    std::atomic<bool> captureWriting { false };
    juce::CriticalSection captureHoldTurn; // holders take turns (CaptureHold)

    // Texts: status message and track name.
    mutable juce::CriticalSection textLock;
    juce::String trackNameText;

    JUCE_DECLARE_NON_COPYABLE (TakeTuner)
};
} // namespace trobe
