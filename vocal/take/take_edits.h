#pragma once

#include <juce_core/juce_core.h>

#include "vocal/dsp/pitch/note_edit.h"
#include "vocal/engine/fx_plan.h"
#include "vocal/engine/note.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace trobe
{
// The user's edits of a take: cleaning zones, keeps and cleaning adjustments on the host
// timeline (samples at the take's rate), note pitches, drawn pitch and note effects on the
// take's 10-ms frames, and the effect director's hand-edited blocks.
// Operations: message thread. Each takes editLock, changes the lists, releases it and raises a
// render request; most first push an undo snapshot through the hook (before the lock). The
// worker copies the lists under editLock. No operation fails: odd positions, a missing note or
// an empty list leave the lists consistent.
class TakeEdits
{
public:
    // A zone or a keep; holds p when start <= p <= end.
    struct Span
    {
        std::int64_t start = 0, end = 0;
        bool operator== (const Span&) const = default;
    };

    // A cleaning adjustment. Kinds: 0 breath level (dB), 1 crackle repair amount (0..1),
    // 3 level zone (dB), 4 repair zone (0..1).
    struct Mod
    {
        int kind = 0;
        std::int64_t start = 0, end = 0;
        float value = 0.0f;
        bool operator== (const Mod&) const = default;
    };

    // A zone with its kind (0 level, 1 repair) and value.
    struct ZoneInfo
    {
        std::int64_t start = 0, end = 0;
        int kind = 1;
        float value = 1.0f;
    };

    struct NoteFx
    {
        int frame = 0; // the note's middle frame
        NoteEdit edit;
    };

    struct DrawPoint
    {
        int frame = 0;
        float pitch = 0.0f; // MIDI
    };

    // Everything the edits hold; what an undo snapshot restores.
    struct Lists
    {
        std::vector<Span> zones; // sorted by start, then end
        std::vector<Span> keeps; // insertion order
        std::vector<Mod> mods;   // insertion order
        std::vector<tune::PitchEdit> pitchEdits;
        std::map<int, float> drawn; // frame -> MIDI
        std::vector<NoteFx> noteFx;
        std::vector<fx::Block> fxEvents;
        bool fxHandEdited = false;
        int fxSignature = 0;
        int fxVersion = 0;
        std::int64_t editsBase = -1; // host start of the take the frames refer to, -1 none

        // Every list but the effect blocks, which belong to the plan rather than to the take.
        void clearEdits()
        {
            zones.clear();
            keeps.clear();
            mods.clear();
            pitchEdits.clear();
            drawn.clear();
            noteFx.clear();
            editsBase = -1;
        }
    };

    struct Hooks
    {
        std::function<void()> pushUndo;                 // before a change (message thread)
        std::function<void()> wake;                     // ends the worker's wait at once
        std::function<std::vector<tune::Note>()> notes; // notes of the current display snapshot
        std::function<int()> fxKey;                     // the effect variant key of the blocks
    };

    explicit TakeEdits (double sampleRate = 44100.0) : rate (sampleRate) {}

    void setSampleRate (double sampleRate) noexcept { rate.store (sampleRate); }
    double sampleRate() const noexcept { return rate.load(); }

    Hooks hooks;
    std::atomic<bool> fullRenderRequest{false};
    std::atomic<bool> liveFxRequest{false};

    // Default value of a zone kind: repair 1.0, level -24 dB.
    static float defaultZoneValue (int kind) noexcept { return kind <= 0 ? -24.0f : 1.0f; }

    // Region operations (host positions).
    void drawZone (std::int64_t a, std::int64_t b, int kind, float value);
    void moveZone (std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d);
    void carveZone (int kind, std::int64_t regionStart, std::int64_t regionEnd, std::int64_t a, std::int64_t b,
                    float value);
    void removeZoneAt (std::int64_t p);
    void setZoneMod (std::int64_t p, int kind, float value);
    ZoneInfo zoneInfo (std::int64_t a, std::int64_t b) const; // with editLock held
    std::vector<ZoneInfo> zoneInfos() const;                  // takes editLock
    void setMod (int kind, std::int64_t a, std::int64_t b, float value);
    void addKeep (std::int64_t a, std::int64_t b);
    void removeKeepAt (std::int64_t p);
    void clearRegionEdits();

    // Note operations (frames).
    bool setNotePitch (int f, float target, float shift); // returns the previous render request
    void resetNote (int f);
    void untuneNote (int f);
    void setNoteFx (int f, const NoteEdit& edit);
    NoteEdit noteFxAt (int f) const;
    void drawPitch (const std::vector<DrawPoint>& points);
    void erasePitchRange (int a, int b);
    void clearNoteEdits();

    // Effect blocks.
    int setFxEvents (const std::vector<fx::Block>& blocks);
    void clearFxEdits();
    // The effect blocks as a render reads them (takes editLock).
    struct FxBlocks
    {
        std::vector<fx::Block> blocks;
        bool handEdited = false;
        int signature = 0; // planning key the blocks were stored with
        int version = 0;   // effect-edit counter
    };
    FxBlocks fxBlocks() const;
    // Stores blocks merged into a new plan with the plan's key, only when no effect edit came
    // in since `version` was read. Takes editLock; pushes no undo snapshot.
    bool storeMergedFx (const std::vector<fx::Block>& blocks, int signature, int version);

    // The list part of deleting the take: every list but the effect blocks emptied, no base.
    void resetEdits();

    // Take builds: move the frame edits (and blocks) to a new take start; drop the edits inside
    // host spans whose audio a punch-in replaced.
    void rebaseEdits (std::int64_t newBase, bool moveBlocks);
    void dropEditsIn (const std::vector<Span>& replaced);
    // A relocated take: every zone, keep and adjustment moves by `delta` host samples with it,
    // and the edits' base becomes `base` (take_edits_move.cpp).
    void moveRegionEdits (std::int64_t delta, std::int64_t base);

    // For each point, the index in `mods` of the first adjustment (list order) of a kind in
    // `kinds` (bit k for kind k) whose span holds it, or -1. One sweep, so a state holding the
    // most adjustments it accepts costs (mods + points) log mods, not mods x points.
    static std::vector<int> firstHolding (const std::vector<Mod>& mods, unsigned kinds,
                                          const std::vector<std::int64_t>& points);

    // Every span of `list` minus the cut spans, pieces in order.
    static std::vector<Span> subtractRanges (const std::vector<Span>& cuts, const std::vector<Span>& list);

    // Copies under editLock.
    Lists snapshot() const;
    void restore (const Lists& lists);
    std::vector<Mod> mods() const;
    std::vector<Span> keeps() const;
    std::vector<Span> zones() const;
    bool hasRegionEdits() const; // any zone, keep or adjustment
    bool hasNoteEdits() const;   // any pitch edit, drawn point or note effect
    bool fxManual() const;       // the effect blocks were edited by hand

    mutable juce::CriticalSection editLock;

private:
    struct Kind
    {
        int kind = 1;
        float value = 1.0f;
    };

    // Building blocks, editLock held.
    Kind zoneKindAt (std::int64_t middle) const;
    void dropZoneMods (std::int64_t a, std::int64_t b);
    void writeZoneMod (std::int64_t a, std::int64_t b, int kind, float value);
    void addZone (std::int64_t a, std::int64_t b, int kind, float value);
    void cutZones (std::int64_t a, std::int64_t b, int kind);
    void sortZones();
    void eraseDrawn (int s, int e, const std::vector<tune::Note>& notes);

    void pushUndo() const;
    void request (bool wake);
    std::vector<tune::Note> currentNotes() const;

    std::atomic<double> rate;
    Lists l;
};
} // namespace trobe
