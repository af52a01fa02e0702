/*
 * Changes the director's list of blocks on behalf of the keyboard, the menu and the control panel.
 * Deleting, placing and nudging save the list with pushUndo before touching it and call
 * commitEdits once it is changed. The selection and the focus hold block ids, not pointers, so
 * they are looked up again after the list changes and pruned after an undo or redo. Moves and
 * pastes are tested against the other blocks of a lane, and what finds no room is refused or left
 * out. Control drags go through setControlValue and are then copied to the other selected blocks
 * of the same type.
 */
#include "vocal/ui/views/director/director_model.h"

#include <algorithm>
#include <cmath>

namespace trobe::director
{
namespace
{
const juce::String kDot = juce::String::fromUTF8 ("  \xc2\xb7  ");

// New blocks take the number after this one. An empty list gives 0, so real ids start at 1 and 0
// can stand for no block.
int largestId (const BlockList& list)
{
    int m = 0;
    for (const auto& b : list)
        m = std::max (m, b.id);
    return m;
}

juce::String counted (int n, const char* one, const char* many)
{
    // Below 2 is singular, as French counts; the callers here pass at least 1.
    return juce::String (n) + juce::String::fromUTF8 (n < 2 ? one : many);
}
} // namespace

// ---- Selection --------------------------------------------------------------------------------

void DirectorModel::selectBlock (int id)
{
    // Id 0 empties both the focus and the selection.
    focus = id;
    selection.clear();
    if (id != 0) selection.push_back (id);
    repaint();
}

// Does not repaint, so the caller does it when the change must show.
void DirectorModel::clearSelection()
{
    focus = 0;
    selection.clear();
}

bool DirectorModel::isSelected (int id) const
{
    return id != 0 && std::find (selection.begin(), selection.end(), id) != selection.end();
}

void DirectorModel::toggleSelected (int id)
{
    // A block can have the focus without being in the selection. It is added first, so choosing a
    // second block extends the choice instead of dropping the first.
    if (focus != 0 && !isSelected (focus)) selection.push_back (focus);
    if (isSelected (id))
    {
        selection.erase (std::remove (selection.begin(), selection.end(), id), selection.end());
        // The focus moves to the last id left, so it does not stay on a block that was just
        // deselected.
        if (focus == id) focus = selection.empty() ? 0 : selection.back();
    }
    else
    {
        selection.push_back (id);
        focus = id;
    }
    repaint();
}

// Ids whose block is gone are dropped, and the focused block stands in when nothing else is left.
// An empty result therefore means there is nothing to act on.
std::vector<int> DirectorModel::selectedIds() const
{
    std::vector<int> ids;
    for (int id : selection)
        if (findBlock (id) != nullptr) ids.push_back (id);
    if (ids.empty() && focusedBlock() != nullptr) ids.push_back (focus);
    return ids;
}

// Needed after the list is swapped by undo or redo, since the other list may lack blocks that were
// selected.
void DirectorModel::pruneSelection()
{
    selection.erase (std::remove_if (selection.begin(), selection.end(), [this] (int id) { return findBlock (id) == nullptr; }),
                     selection.end());
    if (findBlock (focus) == nullptr) focus = selection.empty() ? 0 : selection.back();
}

void DirectorModel::selectAll()
{
    if (!fxOn() || blocks.empty()) return;
    selection.clear();
    for (const auto& b : blocks)
        selection.push_back (b.id);
    // The focus stays where it was if its block still exists; otherwise it goes to the first
    // block.
    if (focus == 0 || !isSelected (focus)) focus = selection.front();
    showToast (selectionStatus (french));
}

juce::String DirectorModel::selectionStatus (bool fr) const
{
    const int n = (int)selectedIds().size();
    if (n <= 1) return juce::String (n) + juce::String::fromUTF8 (fr ? " effet choisi" : " effect selected");
    return juce::String (n)
           + (fr ? juce::String::fromUTF8 (" effets choisis  ·  glisse-les ensemble  ·  Ctrl+C / Ctrl+V  ·  Suppr")
                 : juce::String::fromUTF8 (" effects selected  ·  drag them together  ·  Ctrl+C / Ctrl+V  ·  Del"));
}

void DirectorModel::showToast (const juce::String& text)
{
    toastText = text;
    toastUntil = now() + 3200;
    repaint();
}

void DirectorModel::deleteSelection()
{
    // The ids are taken first, and an empty choice returns before pushUndo so that no undo step is
    // made for nothing.
    const auto ids = selectedIds();
    if (ids.empty()) return;
    pushUndo (blocks);
    blocks.erase (std::remove_if (blocks.begin(), blocks.end(),
                                  [&] (const Block& b) { return std::find (ids.begin(), ids.end(), b.id) != ids.end(); }),
                  blocks.end());
    clearSelection();
    commitEdits();
    repaint();
}

// ---- Group shift ------------------------------------------------------------------------------

int DirectorModel::groupShift (const BlockList& list, int wanted, int length, int fallback) const
{
    // Finds one shift for the whole selected group, as close to the wanted one as the lanes allow,
    // so the blocks keep their distances to each other. Blocks that are not selected stay fixed
    // and act as obstacles.
    std::vector<const Block*> moving, fixed;
    for (const auto& b : list)
        (b.id != 0 && isSelected (b.id) ? moving : fixed).push_back (&b);
    if (moving.empty()) return fallback;
    // Narrows the shift until every moving block stays inside the take. Blocks at 100..200 and
    // 300..400 in a take of 1000 can shift from -100 to 600. The limits cross when the group spans
    // more than the take.
    std::int64_t lo = INT64_MIN, hi = INT64_MAX;
    for (const auto* m : moving)
    {
        lo = std::max<std::int64_t> (lo, -(std::int64_t)m->start);
        hi = std::min<std::int64_t> (hi, (std::int64_t)length - m->end);
    }
    if (lo > hi) return fallback;
    // Ends are exclusive, so two blocks that just touch do not collide.
    auto isFree = [&] (std::int64_t d)
    {
        if (d < lo || d > hi) return false;
        for (const auto* m : moving)
            for (const auto* x : fixed)
                if (shareLane (*m, *x) && m->start + d < x->end && x->start < m->end + d) return false;
        return true;
    };
    const std::int64_t d = std::clamp<std::int64_t> (wanted, lo, hi);
    if (isFree (d)) return (int)d;
    // When the wanted shift is blocked, the nearest free one either touches a fixed block or is
    // the fallback. A block at 0..100 asked to move 150 past one at 200..300 gets the candidates
    // 100 and 300, and 100 is nearer.
    std::vector<std::int64_t> candidates{fallback};
    for (const auto* m : moving)
        for (const auto* x : fixed)
            if (shareLane (*m, *x))
            {
                candidates.push_back ((std::int64_t)x->start - m->end);
                candidates.push_back ((std::int64_t)x->end - m->start);
            }
    // The fallback is listed first and the sort is stable, so it wins a tie in distance.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [d] (std::int64_t a, std::int64_t b) { return std::abs (a - d) < std::abs (b - d); });
    for (auto c : candidates)
        if (isFree (c)) return (int)c;
    // Reached when no candidate is free; the fallback is returned here without having passed the
    // test.
    return fallback;
}

// ---- Clipboard --------------------------------------------------------------------------------

Clip DirectorModel::collectSelection() const
{
    Clip clip;
    // Kept with the copy so that a paste into a take of another rate can rescale it.
    clip.sampleRate = sampleRate;
    const auto ids = selectedIds();
    for (const auto& b : blocks)
        if (std::find (ids.begin(), ids.end(), b.id) != ids.end()) clip.blocks.push_back (b);
    // Sorted so that the front block is the earliest. Its start becomes time 0 of the clip, and
    // placeClip later seats the blocks in this order.
    std::stable_sort (clip.blocks.begin(), clip.blocks.end(), [] (const Block& a, const Block& b) { return a.start < b.start; });
    if (!clip.blocks.empty())
    {
        const auto first = clip.blocks.front().start;
        for (auto& b : clip.blocks)
        {
            b.start -= first;
            b.end -= first;
        }
    }
    return clip;
}

void DirectorModel::copySelection (bool cut)
{
    if (!open || !fxOn()) return;
    auto clip = collectSelection();
    if (clip.blocks.empty()) return;
    // Counted before the clip is moved into the clipboard, for the message below.
    const int n = (int)clip.blocks.size();
    clipboard() = std::move (clip);
    // The clipboard is filled before the blocks go, and deleteSelection makes the undo step.
    if (cut) deleteSelection();
    const auto tail = french ? juce::String::fromUTF8 ("  ·  Ctrl+V les colle sous la souris")
                             : juce::String::fromUTF8 ("  ·  Ctrl+V pastes under the mouse");
    if (cut)
        showToast ((french ? counted (n, " effet coupé", " effets coupés") : counted (n, " effect cut", " effects cut")) + tail);
    else
        showToast ((french ? counted (n, " effet copié", " effets copiés") : counted (n, " effect copied", " effects copied"))
                   + tail);
}

void DirectorModel::paste()
{
    if (!open || !fxOn()) return;
    const auto v = snapshot();
    if (v == nullptr || v->sampleCount < 1) return;
    if (clipboard().blocks.empty())
    {
        showToast (text::nothingToPaste.text (french));
        return;
    }
    const auto L = computeLayout (v.get());
    const double len = (double)v->sampleCount;
    // The target is the mouse when it is over the time area, snapped; failing that the listening
    // cursor when it lies inside the take, and last the left edge of the view. The cursor counts
    // from outside the take, so the take's start is subtracted.
    double target = L.viewStart;
    if (L.timeRegion().contains (mousePos))
        target = snapTime (std::clamp (L.xToTime (mousePos.x), 0.0, len), v.get(), false);
    else if (const double c = tuner->listenCursor.load(); c >= 0.0 && c - v->takeStart >= 0.0 && c - v->takeStart < len)
        target = c - (double)v->takeStart;
    placeClip (clipboard(), (int)target, false);
}

void DirectorModel::duplicateSelection()
{
    if (!open || !fxOn()) return;
    const auto ids = selectedIds();
    if (ids.empty()) return;
    // The earliest start and latest end of the chosen blocks. The ids come from selectedIds, so at
    // least one block is found and both values are set.
    int a = INT32_MAX, b = INT32_MIN;
    for (int id : ids)
        if (const auto* blk = findBlock (id))
        {
            a = std::min (a, blk->start);
            b = std::max (b, blk->end);
        }
    const double B = beatSeconds (tempo()) * sampleRate;
    // The copy lands a whole number of beats later, enough to clear the original span. At 120 BPM
    // and 48 kHz a beat is 24000 samples, so a span of 30000 moves by 2 beats, 48000. The small
    // subtraction keeps a span of exactly one beat from being rounded up to two.
    const int k = std::max (1, (int)std::ceil ((b - a) / B - 0.000001));
    placeClip (collectSelection(), (int)std::floor (k * B) + a, true);
}

void DirectorModel::placeClip (const Clip& clip, int target, bool duplicating)
{
    const auto v = snapshot();
    if (v == nullptr || v->sampleCount < 1 || clip.blocks.empty()) return;
    const auto len = (std::int64_t)v->sampleCount;
    // Converts clip samples to this take's rate: 44100 samples copied at 44.1 kHz become 48000 at
    // 48 kHz.
    const double r = sampleRate / std::max (clip.sampleRate, 1.0);
    pushUndo (blocks);
    int nextId = largestId (blocks);
    std::vector<int> placed;
    int skipped = 0;
    for (const auto& c : clip.blocks)
    {
        // Rescaling may round a very short block to nothing, so at least one sample is kept.
        const auto n = std::max<std::int64_t> ((std::int64_t)roundAway (((double)c.end - c.start) * r), 1);
        const auto s = (std::int64_t)target + (std::int64_t)roundAway (c.start * r);
        // A block that would start past the end or is longer than the take is left out and
        // counted. This also guarantees that the upper limit len - n below is not negative.
        if (s >= len || n > len)
        {
            ++skipped;
            continue;
        }
        Block probe = c;
        // The copied id belongs to the source block. It is cleared while a place is sought, and a
        // new one is given only once the block fits.
        probe.id = 0;
        const auto s0 = std::clamp<std::int64_t> (s, 0, len - n);
        probe.start = (std::int32_t)s0;
        probe.end = (std::int32_t)(s0 + n);
        const auto s1 = (std::int64_t)nearestFreeStart (probe, (int)s0, (int)n, (int)len);
        probe.start = (std::int32_t)s1;
        probe.end = (std::int32_t)(s1 + n);
        // A free place more than half the block's length from where it was wanted is refused, so a
        // paste does not scatter its blocks. With 1000 samples, 500 away is accepted and 501 is
        // not.
        if (std::abs (s1 - s) > n / 2 || overlapsLane (probe))
        {
            ++skipped;
            continue;
        }
        probe.id = ++nextId;
        probe.manual = 1;
        // Added at once, so the next blocks of the clip are placed around it.
        blocks.push_back (probe);
        placed.push_back (probe.id);
    }
    if (placed.empty())
    {
        // Nothing changed, so the saved list is taken off again and undo does not gain an empty
        // step.
        undoStack.pop_back();
        showToast (text::noRoom.text (french));
        return;
    }
    selection = placed;
    focus = placed.front();
    commitEdits();
    const int n = (int)placed.size();
    juce::String msg;
    if (duplicating)
        msg = french ? counted (n, " effet dupliqué", " effets dupliqués") : counted (n, " effect duplicated", " effects duplicated");
    else
        msg = french ? counted (n, " effet collé", " effets collés") : counted (n, " effect pasted", " effects pasted");
    if (skipped > 0)
        msg += kDot + juce::String (skipped)
               + (french ? juce::String::fromUTF8 (" sans place, pas collé") + (skipped > 1 ? "s" : "") : juce::String (" had no room"));
    showToast (msg);
}

// ---- Undo -------------------------------------------------------------------------------------

void DirectorModel::pushUndo (const BlockList& list)
{
    // A new edit starts from the current list, so the undone steps no longer follow from it and
    // are dropped.
    undoStack.push_back (list);
    redoStack.clear();
}

void DirectorModel::undo()
{
    if (undoStack.empty()) return;
    // The current list goes to the redo stack directly; pushUndo would store it on the wrong stack
    // and clear the redo steps.
    redoStack.push_back (std::move (blocks));
    blocks = std::move (undoStack.back());
    undoStack.pop_back();
    pruneSelection();
    // A drag in progress began on the list just replaced, so it is ended.
    drag = DragMode::None;
    commitEdits();
    repaint();
}

void DirectorModel::redo()
{
    if (redoStack.empty()) return;
    // Pushed directly, because pushUndo would clear the remaining redo steps.
    undoStack.push_back (std::move (blocks));
    blocks = std::move (redoStack.back());
    redoStack.pop_back();
    pruneSelection();
    drag = DragMode::None;
    commitEdits();
    repaint();
}

void DirectorModel::nudge (bool right, bool shift)
{
    const auto v = snapshot();
    if (focusedBlock() == nullptr || v == nullptr || v->sampleCount < 1) return;
    // groupShift moves only selected blocks, so a block that merely has the focus is selected
    // first.
    if (selection.empty()) selection.push_back (focus);
    // A quarter of a beat, or a whole beat with shift: 6000 or 24000 samples at 120 BPM and 48
    // kHz.
    int step = (int)std::floor (beatSeconds (tempo()) * v->sampleRate * (shift ? 1.0 : 0.25));
    if (!right) step = -step;
    const int d = groupShift (blocks, step, (int)v->sampleCount, 0);
    // The nearest free shift may point the other way, and then the key does nothing. It may also
    // be longer than the step, which carries the group over a neighbour.
    if (d == 0 || (d > 0) != right) return;
    pushUndo (blocks);
    for (auto& b : blocks)
        if (isSelected (b.id))
        {
            b.start += d;
            b.end += d;
            b.manual = 1;
        }
    commitEdits();
    repaint();
}

bool DirectorModel::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key to whoever handles it next, so each branch returns true only
    // for a key it uses.
    if (!open) return false;
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCommandDown() || mods.isCtrlDown();
    const bool shift = mods.isShiftDown(), alt = mods.isAltDown();
    const int code = key.getKeyCode();
    // With ctrl held the text character may be 0; the key code then stands in for the letter.
    const auto ch = juce::CharacterFunctions::toLowerCase (key.getTextCharacter() != 0 ? key.getTextCharacter() : (juce::juce_wchar)code);
    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && !shift && !ctrl && !alt)
    {
        deleteSelection();
        return true;
    }
    if (ctrl && ch == 'z' && !shift)
    {
        undo();
        return true;
    }
    if (ctrl && (ch == 'y' || (ch == 'z' && shift)))
    {
        redo();
        return true;
    }
    if (code == juce::KeyPress::spaceKey && !shift && !ctrl && !alt)
    {
        // A running preview is stopped before the checks below, so space ends it whatever they
        // say.
        if (previewPlaying())
        {
            toggleListen();
            return true;
        }
        // Space is passed on while the tuner reports playing or "fl_link" is on, and no preview is
        // started.
        if ((tuner != nullptr && tuner->playing.load()) || param ("fl_link") > 0.5f) return false;
        toggleListen();
        return true;
    }
    // Escape is taken only when there is something to deselect; otherwise it passes through.
    if (code == juce::KeyPress::escapeKey && !mods.isAnyModifierKeyDown() && (focus != 0 || !selection.empty()))
    {
        clearSelection();
        repaint();
        return true;
    }
    if (ctrl && ch == 'a')
    {
        selectAll();
        return true;
    }
    if (ctrl && (ch == 'c' || ch == 'x'))
    {
        copySelection (ch == 'x');
        return true;
    }
    if (ctrl && ch == 'v')
    {
        paste();
        return true;
    }
    if (ctrl && (ch == 'b' || ch == 'd'))
    {
        duplicateSelection();
        return true;
    }
    // An arrow is used up once a block has the focus, even when nudge finds no room to move.
    if ((code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey) && !ctrl && focusedBlock() != nullptr
        && snapshot() != nullptr)
    {
        nudge (code == juce::KeyPress::rightKey, shift);
        return true;
    }
    return false;
}

std::vector<DirectorModel::MenuItem> DirectorModel::emptyMenuItems() const
{
    // The first numbers are the ids menuChosen switches on, so both must change together.
    std::vector<MenuItem> items{{1, text::menuPaste.text (french), !clipboard().blocks.empty(), false},
                                {2, text::menuSelectAll.text (french), !blocks.empty(), false}};
    if (!selectedIds().empty())
    {
        items.push_back ({3, text::menuCopy.text (french), true, true});
        items.push_back ({4, text::menuDuplicate.text (french), true, false});
    }
    return items;
}

void DirectorModel::menuChosen (int id, juce::Point<float> at)
{
    // Stored before the choice is carried out, because paste reads mousePos for its target.
    mousePos = at;
    switch (id)
    {
        case 1: paste(); break;
        case 2: selectAll(); break;
        case 3: copySelection (false); break;
        case 4: duplicateSelection(); break;
        default: break;
    }
}

// ---- Control panel ----------------------------------------------------------------------------

std::vector<juce::Rectangle<float>> DirectorModel::controlBounds (const Block& b) const
{
    const auto kinds = controlsFor (b);
    const auto& P = panelArea;
    const float n = (float)kinds.size();
    // Takes 220 off the panel's width for the margins and the space beside the controls. A width
    // of 1000 leaves 780; six controls with five gaps of 16 then get (780 - 80) / 6, about 117
    // each, and fewer controls stop at 200.
    const float A = std::max (0.0f, std::max (0.0f, std::max (0.0f, P.getWidth() - 28.0f) - 136.0f) - 56.0f);
    const float w = std::min (200.0f, (A - 16.0f * (n - 1.0f)) / n);
    std::vector<juce::Rectangle<float>> out;
    // One rectangle per control, in the order of controlsFor, which lets callers match the two
    // lists by index. Widths that went negative in a narrow panel become 0.
    for (size_t i = 0; i < kinds.size(); ++i)
        out.push_back ({P.getX() + 150.0f + (float)i * (w + 16.0f), P.getY() + 10.0f, std::max (0.0f, w),
                        std::max (0.0f, P.getHeight() - 20.0f)});
    return out;
}

int DirectorModel::controlAt (juce::Point<float> p) const
{
    const auto* b = focusedBlock();
    if (!open || b == nullptr || !panelArea.contains (p)) return -1;
    const auto kinds = controlsFor (*b);
    const auto rects = controlBounds (*b);
    // The hit area reaches 4 past each side; with gaps of 16 two neighbours do not overlap.
    for (size_t i = 0; i < kinds.size(); ++i)
        if (rects[i].expanded (4.0f, 6.0f).contains (p)) return kinds[i];
    return -1;
}

void DirectorModel::fitLength (Block& b) const
{
    // A longer length stops at the previous block of the lane.
    if (snapshot() == nullptr) return;
    // Looks at lane blocks that begin before this block's end and pushes the start past the latest
    // of their ends. A start at 200 with another block at 300..500 becomes 500. Blocks after the
    // end do not matter, since a length edit leaves the end in place.
    int start = b.start;
    for (const auto& o : blocks)
        if (o.id != b.id && shareLane (o, b) && o.start <= b.end - 1) start = std::max (start, o.end);
    // Leaves at least one sample, so the block does not become empty or reversed.
    b.start = std::min (start, b.end - 1);
}

void DirectorModel::dragControlTo (float x, bool dragging)
{
    auto* b = focusedBlockMutable();
    if (b == nullptr) return;
    const auto kinds = controlsFor (*b);
    // The dragged control may not be among those the focused block now offers; then nothing is
    // changed.
    const auto it = std::find (kinds.begin(), kinds.end(), dragControl);
    if (it == kinds.end()) return;
    const auto r = controlBounds (*b)[(size_t)(it - kinds.begin())];
    const double tp = tempo();
    const float current = controlValue (*b, dragControl, tp, sampleRate);
    float target = 0.0f;
    if (dragControl == UpFront || dragControl == Blend)
    {
        // These two are switches that flip the current value, so movement is ignored; otherwise
        // they would flip back and forth during the drag.
        if (dragging) return;
        target = current > 0.5f ? 0.0f : 1.0f;
    }
    else
        target = std::clamp ((x - r.getX()) / std::max (r.getWidth(), 1.0f), 0.0f, 1.0f);
    const int n = controlSteps (dragControl);
    // Two to four choices split the width into equal zones: with 3, a point at 0.4 falls in zone 1
    // and gives 0.5. The minimum keeps the far right edge in the last zone. Longer lists go to the
    // nearest step instead.
    if (n >= 2 && n <= 4)
        target = (float)std::min (n - 1, (int)(n * target)) / (float)(n - 1);
    else if (n > 4)
        target = (float)roundAway ((n - 1) * target) / (float)(n - 1);
    if (std::abs (target - current) >= 1e-4f)
    {
        // Kept so that an octave change that would collide in its lane can be put back; the return
        // then skips the mirroring and the commit.
        const Block before = *b;
        setControlValue (*b, dragControl, target, tp, sampleRate);
        if (dragControl == Octave && overlapsLane (*b))
        {
            *b = before;
            return;
        }
        if (dragControl == Length) fitLength (*b);
    }
    b->manual = 1;
    mirrorControl (*b, dragControl);
    const auto t = now();
    // Limits how often a moving drag commits, with at least 70 on now()'s scale between two
    // commits. The call with dragging false always commits, so the last value is not lost.
    if (!dragging || t - controlCommitAt > 70)
    {
        if (dragging) controlCommitAt = t;
        commitEdits();
    }
    repaint();
}

void DirectorModel::mirrorControl (const Block& edited, int kind)
{
    if (selection.size() < 2) return;
    const double tp = tempo();
    // The position is copied, not the raw field, so each block goes through its own rounding and
    // its own start and end.
    const float v = controlValue (edited, kind, tp, sampleRate);
    const int editedId = edited.id;
    const int editedType = edited.type;
    for (auto& b : blocks)
    {
        // Only other selected blocks of the same type follow, since the same field means different
        // things in different types.
        if (b.id == 0 || b.id == editedId || !isSelected (b.id) || b.type != editedType) continue;
        const auto kinds = controlsFor (b);
        // Blocks of one type can still differ in controls: Rate exists on a reversed block only in
        // colour 3.
        if (std::find (kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
        const Block before = b;
        setControlValue (b, kind, v, tp, sampleRate);
        if (kind == Octave && overlapsLane (b))
        {
            // Only the block that would collide keeps its old value; the rest of the selection
            // still follows.
            b = before;
            continue;
        }
        if (kind == Length) fitLength (b);
        b.manual = 1;
    }
}
} // namespace trobe::director
