#pragma once

#include "vocal/take/take_tuner.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace trobe::ui
{
// A juce::String from a UTF-8 literal; empty for a null pointer.
juce::String fromUtf8 (const char* text);

// What REC switches: with automatic listening on and no take, the capture of the next playback is
// armed (on) or disarmed; otherwise a recording starts (on) or stops. The take view's REC and the
// first-run wizard's listening step both go through here. Message thread.
void setRec (TakeTuner& tuner, bool on);

// Everything of the take view but its drawing, its buttons and its pointer handlers: the view
// state the painter and the handlers share, the mapping between frames, samples, pitches and
// pixels, the spans (zoom, scroll, follow), the pitch window, the cleaning marks with their hit
// tests and card geometry, the texts, the keys and the wheel, and the commands on the take.
// Time is counted in 10-ms frames of the take. Message thread only; it reaches the tuner through
// its atomics, its snapshots and its own operations, and never holds two of its locks.
class TakeViewModel
{
public:
    // One cleaning mark of the snapshot. kind: 0 breath found, 1 click(s) found, 2 zone by hand.
    struct EditMark
    {
        int kind = 0;
        std::int64_t start = 0, end = 0; // host samples
        int count = 1;
        bool kept = false;
        float value = std::numeric_limits<float>::quiet_NaN(); // NaN: follows the general setting
        int zoneType = 1;                                      // zones: 0 Breath, 1 Clicks
    };

    // The toolbar's buttons, in the order their rectangles are returned.
    enum Button
    {
        recB,
        clearB,
        undoB,
        redoB,
        notesB,
        drawB,
        noisesB,
        resetB,
        autoScanB,
        bigB,
        backB,
        listenB,
        zoomInB,
        zoomOutB,
        fitB,
        followB,
        fileB,
        buttonCount
    };
    using ToolbarLayout = std::array<juce::Rectangle<int>, buttonCount>;
    // The toolbar of a view of this size; hidden buttons get empty rectangles.
    static ToolbarLayout layoutToolbar (int width, int height, bool big, bool notesShown, bool drawShown,
                                        bool noisesShown);

    TakeViewModel (TakeTuner& tuner, juce::AudioProcessorValueTreeState& params);
    virtual ~TakeViewModel() = default;

    // ---- Hooks the component fills in ----------------------------------------------------------
    virtual void changed() {}          // repaint
    virtual void followShown (bool) {} // the follow button's toggle, without notification
    // High-resolution milliseconds; tests replace it.
    std::function<double()> clock;
    double now() const { return clock ? clock() : juce::Time::getMillisecondCounterHiRes(); }

    // ---- Spans -----------------------------------------------------------------------------------
    void showAround (double frame, double span);
    // The big editor's first span: 10 s around `frame`, or the singing when the frame lies in
    // the silence the take keeps before or after it (the host stopped past the singing).
    void openOn (double frame);
    void zoomAround (double factor, double anchor);
    void scrollBy (double frames);
    void overviewDrag (float x);
    void stopFollow();
    void followClicked();
    void fitClicked();
    double span() const noexcept { return viewEnd - viewStart; }

    // ---- Coordinates (read the bounds and ranges of the last paint) ------------------------------
    float frameToX (double frame) const noexcept;
    float pitchToY (float pitch) const noexcept;
    float pitchAtY (float y) const noexcept;
    float frameAtX (float x) const noexcept;
    std::int64_t sampleAtX (float x) const noexcept;
    float xOfSample (double sample) const noexcept;

    // ---- What a paint does before drawing (take_view_frame.cpp) -----------------------------------
    // Takes the snapshot and the take's geometry, settles the span, the held pitch, a pending
    // show and the pitch window. `local`: the view's bounds; lays out plot, overview and ruler.
    void prepareFrame (juce::Rectangle<float> local);
    // Whole-take pitch window of a result curve (MIDI).
    static std::pair<float, float> wholeTakeRange (const std::vector<float>& tuned);
    // That window for the current snapshot, worked out once per snapshot.
    std::pair<float, float> takeRange() const noexcept { return wholeRange; }
    // Ruler step (seconds) at this many pixels per second, and a tick's label.
    static double rulerStep (double pxPerSecond) noexcept;
    static juce::String rulerLabel (double seconds, double step);
    int selectedNoteIndex() const;
    float shownNotePitch (int note) const;
    float renderedNotePitch (int note) const;
    float drawnNotePitch (const tune::Note& note) const;

    // ---- Tools, modules, big editor --------------------------------------------------------------
    // The tool that setTool(t) chooses (Noises only with cleaning, else Draw).
    int toolFor (int t) const noexcept;
    void closeNoteCard();
    void closeZoneCard();

    // ---- Marks, hit tests and cards (take_view_marks.cpp, with the texts and colours) -------------
    void selectEdit (int index);
    int selectedEditIndex() const;
    int editMarkAt (juce::Point<float> p, bool inLane) const;
    // The mark's chip on screen: its span, widened to 14 pixels around its middle.
    juce::Range<float> chipSpan (const EditMark& mark) const noexcept;
    int edgeAt (juce::Point<float> p, int& edge) const;
    juce::Rectangle<float> removeBoxBounds() const;
    juce::Rectangle<float> cardSliderBounds() const;
    juce::Rectangle<float> cardButtonBounds (int i) const;
    void setCardValueAt (float x);
    void applyCardValue();
    float generalCleanValue (int kind) const;
    float defaultZoneValue (int zoneType) const;
    bool cleanLook() const noexcept { return module == 0; }

    // ---- Texts -----------------------------------------------------------------------------------
    juce::String kindLabel (int zoneType) const;
    juce::String valueText (bool amount, float v) const;
    juce::String cardValueText (bool amount, float v) const;
    juce::String editText (const EditMark& mark, bool shortLabel) const;
    juce::String timeText (double frame) const;
    static juce::String noteName (int pitchClass, bool french);
    juce::String recTooltip (int state) const;
    // 1 auto-capture on, no take, not armed; 2 the same armed; 0 otherwise.
    int recTipStateNow() const;

    // ---- Colours ---------------------------------------------------------------------------------
    juce::Colour markColour (const EditMark& mark) const;
    static juce::Colour lilacColour();
    juce::Colour moduleTint() const;

    // ---- Keys and wheel (take_view_keys.cpp, with the timer) ----------------------------------------
    // True when consumed.
    bool handleKey (const juce::KeyPress& key);
    bool handleWheel (juce::Point<float> position, const juce::ModifierKeys& mods, float deltaX, float deltaY);

    // ---- Timer -----------------------------------------------------------------------------------
    // Steps of the 33-ms tick that move the view (armed flag, playhead, page turn, nudge); true
    // when the view should repaint now.
    bool tickView();
    bool gestureInProgress() const noexcept;

    // ---- Commands (take_view_commands.cpp) ----------------------------------------------------------
    void captureClicked();
    void deleteTake();
    void historyStep (bool undo);
    void toggleListen();
    void stopPreview();
    bool previewPlaying() const noexcept;
    bool spaceGoesToHost() const;
    void loadFile (const juce::File& file);
    static bool isVoiceFile (const juce::File& file);
    void resetNotesConfirmed();
    void resetCleanConfirmed();
    void editAction (int action);
    void removeEdit (int index);
    void modMenu (int item, const EditMark& carried, bool hadMark);
    // The marks' context menu for the mark `index` of `edits` (-1: empty space), in order: a
    // header (id 0), the item ids of modMenu, and separators (id -1).
    struct MenuItem
    {
        int id = 0;
        juce::String text;
        bool enabled = true;
    };
    std::vector<MenuItem> markMenuItems (int index) const;
    // The reset of CLEAN asks first in the component; the bare model resets at once.
    virtual void askResetClean() { resetCleanConfirmed(); }
    void showToast (const juce::String& text);
    // The sound the cleaning removed (kind 0 breaths, 1 noise floor, 2 clicks) written to a WAV
    // file in the data folder's "exports"; the file, or an empty one with `error` set.
    juce::File exportRemovedSound (int kind, juce::String& error) const;
    // Hooks for the note editing and the cards; the model installs its own at construction.
    std::function<void (int frame)> onMoveSelectedNote;
    std::function<void()> onNoteCardMoved;

    // ---- Pointer gestures on the plot (take_view_gestures.cpp) -------------------------------------
    // One mouse event as the handlers need it: the component fills it from a juce::MouseEvent.
    struct Pointer
    {
        juce::Point<float> pos;
        bool right = false, middle = false, alt = false;
        bool doubleClick = false; // the press or release ends a double click
    };
    // The cursor a hover asks for.
    enum class Cursor
    {
        normal,
        pointingHand,
        crosshair,
        draggingHand,
        upDown,
        leftRight
    };
    void pointerDown (const Pointer& p);
    void pointerDrag (const Pointer& p);
    void pointerUp (const Pointer& p);
    void pointerDoubleClick (const Pointer& p);
    // Hover: sets hoverNote, hoverMark, mousePos, hoverTip and hoverCursor.
    void pointerMove (juce::Point<float> pos);
    int noteAt (juce::Point<float> p) const;
    void updateNoteDrag();
    void moveSelectedNote (int direction, bool octave);
    void moveNoteTo (int noteIndex, float pitch);
    void placeCursor (float x);
    // The editing gestures need the big editor; the suite look decides what the small view does.
    bool suiteLookOn() const noexcept;
    juce::String hoverTip;
    Cursor hoverCursor = Cursor::normal;
    // Hooks the component fills in: keyboard focus, the voice-file chooser and the marks' menu.
    virtual void grabFocus() {}
    virtual void chooseVoiceFile() {}
    virtual void showMarkMenuAt (juce::Point<float>) {}

    // ---- Cards (take_view_cards.cpp) --------------------------------------------------------------
    // Note card geometry of the last layout: slider k's column, the buttons and the close box.
    struct NoteCardLayout
    {
        juce::Rectangle<float> card, close, title, position, length, hint;
        std::array<juce::Rectangle<float>, 5> columns; // x and width of each slider; full card height
        std::array<juce::Rectangle<float>, 2> buttons;
    };
    // Lays the note card out for the current plot and snapshot; empty card when hidden.
    NoteCardLayout layoutNoteCard();
    void openNoteCard (int noteIndex);
    static void setNoteSlider (std::array<float, 5>& values, int slider, float proportion);
    static float noteSliderProportion (int slider, float value);
    static constexpr std::array<float, 5> noteSliderDefaults{1.0f, 0.0f, 0.5f, 0.5f, 0.6f};
    juce::String noteValueText (int slider) const;
    juce::String noteSliderLabel (int slider) const;
    void dragNoteSlider (float x);
    void commitNoteCard();
    // 0 ORIGINE (the note as sung), 1 PAR DEFAUT (back to the take's tuning).
    void noteCardButton (int button);
    // Presses, drags, releases and double clicks inside the cards; true when consumed.
    bool noteCardPress (const Pointer& p);
    bool noteCardDoubleClick (const Pointer& p);
    bool zoneCardPress (const Pointer& p);
    bool zoneCardDoubleClick (const Pointer& p);
    // The zone card's mark, reloading its value from a newer snapshot; -1 hides or closes it.
    int settleZoneCard();
    juce::Rectangle<float> layoutZoneCard();
    juce::Rectangle<float> zoneSliderArea() const;
    juce::Rectangle<float> zoneChipBounds (int type) const;
    // The card's mark as a new or stretched zone the next snapshot brings.
    // `current`: the snapshot before the edit, which keeps the card hidden rather than closed.
    void pointZoneCard (std::int64_t start, std::int64_t end, int type, float value,
                        std::shared_ptr<const TakeTuner::View> current);
    juce::String zoneCardTip (juce::Point<float> pos) const;
    NoteCardLayout noteCardLayout;

    // ---- State (names the main panel and the painting share) ---------------------------------------
    std::function<void (bool)> onBigEditor;
    juce::String toastText;
    double toastUntil = 0.0;
    int noteCardNote = -1;
    int noteCardSlider = -1;
    std::array<float, 5> noteCardValues{1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    juce::Rectangle<float> noteCardBounds;
    std::shared_ptr<const TakeTuner::View> noteCardSnapshot;
    int selectedFrame = -1;
    int heldFrame = -1;
    float heldPitch = 0.0f;
    float dragStartPitch = 0.0f, dragPressPitch = 0.0f;
    float dragMouseY = 0.0f;
    float pitchNudge = 0.0f;
    float shownLo = 0.0f, shownHi = 1.0f;
    bool manualPitchRange = false;
    float manualPitchLo = 0.0f, manualPitchHi = 1.0f;
    double heldUntil = 0.0;
    double overviewGrab = -1.0;
    bool panMoved = false;
    TakeTuner& tuner;
    juce::AudioProcessorValueTreeState& params;
    bool dragHover = false;
    bool cursorDragging = false;
    bool listenShown = false;
    bool follow = true;
    double tempo = 0.0; // BPM for bar.beat texts; 0 counts seconds
    double playheadFrame = -1.0;
    double requestedFrame = -1.0;
    bool panning = false, bigEditorClick = false;
    bool showPending = false;
    double showFrame = -1.0;
    double panStartView = 0.0;
    juce::Point<float> pressPos;
    juce::Point<float> mousePos{-1.0f, -1.0f};
    float autoLo = 55.0f, autoHi = 72.0f, targetLo = 55.0f, targetHi = 72.0f;
    bool autoRangeSet = false, autoRangeMoving = false;
    juce::Rectangle<float> rulerBounds;
    bool bigEditor = false;
    bool overviewDragging = false;
    int idleTicks = 0;
    double viewStart = 0.0, viewEnd = -1.0;
    double sampleRate = 44100.0;
    int framesSeen = 0;
    juce::Rectangle<float> overviewBounds, plotBounds, hintBounds;
    bool hintShown = false;
    // A notice lies over the view (the Choir role's): the view is out of use, draws nothing of
    // its own beneath the notice (status, help, take, toasts) and takes no keys.
    bool veiled = false;
    std::int64_t takeStart = 0;
    std::int64_t takeLength = 0;
    int frames = 0;
    float pitchLo = 55.0f, pitchHi = 72.0f;
    int tool = 0;
    int module = 1;
    std::vector<EditMark> edits;
    juce::Rectangle<float> laneBounds;
    int hoverMark = -1;
    bool edgeDragging = false, edgeIsEnd = false;
    std::int64_t edgeMarkStart = 0, edgeMarkEnd = 0;
    int zoneKind = -1;
    std::int64_t zoneStart = 0, zoneEnd = 0;
    float zoneValue = 0.0f;
    int zoneType = 1;
    std::shared_ptr<const TakeTuner::View> zoneCardPending; // snapshot current when an edit pointed the card
    int edgeMarkKind = -1;
    float edgeMarkValue = 0.0f;
    bool edgeMarkIsCard = false;
    bool zoneSliderDragging = false;
    std::shared_ptr<const TakeTuner::View> zoneSnapshot;
    juce::Rectangle<float> zoneCardBounds;
    int recTipState = -1;
    float noiseAnchorX = -1.0f, noiseDragX = -1.0f;
    int dragNote = -1;
    int hoverNote = -1;
    float dragPitch = 0.0f;
    bool dragMoved = false;
    bool noiseGesture = false; // the Noises press may make a zone (not a card, lane or menu press)
    struct StrokePoint
    {
        int frame = 0;
        float pitch = 0.0f;
    };
    std::vector<StrokePoint> stroke;
    bool eraseStroke = false;
    bool french = false;
    juce::String statusText;
    juce::Colour statusColour{0xffc9c8d0};
    std::shared_ptr<const TakeTuner::View> snapshot;
    // The screen box and the status line of the last paint.
    juce::Rectangle<float> screenBounds, statusBounds;

private:
    bool fullCleaning() const noexcept; // big editor, suite look, CLEAN: cards, edges and the menu
    void noisesPress (const Pointer& p);
    void noisesRelease (const Pointer& p);
    void stretchRelease();
    void noteRelease();
    void strokeRelease();
    float plain (const char* id) const;
    void copyMarks();
    // The steps of prepareFrame, in order. layOut is false when there is no take to lay out.
    void readSnapshot();
    bool layOut (juce::Rectangle<float> local);
    void settleSpan();       // the visible span: the take's shown frames unless the big editor zoomed in
    void releaseHeldPitch(); // a moved note's pitch is held until the render caught up
    void showPendingFrame(); // the big editor opened before the take had frames to show
    void settlePitchWindow();
    std::pair<float, float> pitchWindow(); // by hand, following the visible notes, or the whole take's
    void aimAutoRange();                   // where the following window heads for the visible notes

    std::shared_ptr<const TakeTuner::View> marksSnapshot; // the snapshot `edits` was copied from
    std::shared_ptr<const TakeTuner::View> rangeSnapshot; // the snapshot wholeRange belongs to
    bool bigSeen = false; // bigEditor at the last tick: a page switch that only wrote the flag is caught up
    std::pair<float, float> wholeRange{55.0f, 72.0f};
};
} // namespace trobe::ui
