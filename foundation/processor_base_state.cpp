/*
 * Saves and loads the parameter tree as XML in JUCE's binary wrapper, and moves whole sets of
 * values in and out of the parameters for presets, undo and A/B. Loading checks the header,
 * nesting and values before it replaces the tree, then brings the parameters into line with it.
 * Undo, redo and A/B share Snapshot, which makeSnapshot fills and restoreSnapshot writes back.
 * Undo relies on pushUndo before a change and setUndoReference after it, so that a run of changes
 * collapses into one step.
 */
#include "foundation/processor_base.h"

#include "foundation/number_text.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/utf8_text.h"

// The base's state blob, built-in presets, snapshots, undo and A/B.

namespace trobe
{
namespace
{
// Applying a preset leaves these parameters alone. The list below differs in its last entry:
// out_pan can be undone though presets skip it, while fl_fader can be set by presets but is left
// alone by undo.
constexpr const char* kPresetSkip[] = { "voix_hz", "bypass", "duck", "duck_depth", "role", "link_amt", "out_pan" };
constexpr const char* kUndoExempt[] = { "voix_hz", "bypass", "duck", "duck_depth", "role", "link_amt", "fl_fader" };

bool listed (const juce::String& id, const char* const* first, const char* const* last)
{
    for (auto* p = first; p != last; ++p)
        if (id == *p)
            return true;
    return false;
}

bool isCharProperty (const juce::Identifier& name)
{
    const auto s = name.toString();
    return s.startsWith ("char_") || s.startsWith ("uchar_");
}

// Element nesting of an XML text, counted without parsing it: JUCE's parser recurses once per
// level, so a hostile state of deeply nested elements would exhaust the stack. Counts high
// rather than low on odd text (an unterminated tag counts as open); comments, CDATA,
// declarations and quoted attribute values are skipped.
bool xmlNestingWithin (const char* p, const char* end, int limit) noexcept
{
    // Returns end when the terminator is missing, so an unclosed comment or declaration finishes
    // the scan.
    const auto skipPast = [&] (const char* q, const char* terminator)
    {
        const auto len = std::strlen (terminator);
        for (; q + len <= end; ++q)
            if (std::memcmp (q, terminator, len) == 0)
                return q + len;
        return end;
    };
    int depth = 0;
    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        const auto rest = end - p;
        if (rest >= 4 && std::memcmp (p, "<!--", 4) == 0)
            p = skipPast (p + 4, "-->");
        else if (rest >= 9 && std::memcmp (p, "<![CDATA[", 9) == 0)
            p = skipPast (p + 9, "]]>");
        else if (rest >= 2 && p[1] == '?')
            p = skipPast (p + 2, "?>");
        else if (rest >= 2 && (p[1] == '!' || p[1] == '/'))
        {
            if (p[1] == '/')
                --depth;
            p = skipPast (p + 2, ">");
        }
        else
        {
            // Tracks quotes so that a closing bracket inside an attribute value does not end the
            // tag. A self-closing element does not raise the depth: one outer element with such a
            // child counts as 1.
            char quote = 0;
            const char* q = p + 1;
            for (; q < end; ++q)
            {
                if (quote != 0)
                {
                    if (*q == quote)
                        quote = 0;
                }
                else if (*q == '"' || *q == '\'')
                    quote = *q;
                else if (*q == '>')
                    break;
            }
            const bool selfClosing = q < end && q[-1] == '/';
            if (! selfClosing && ++depth > limit)
                return false;
            p = q < end ? q + 1 : end;
        }
    }
    return true;
}
} // namespace

// Takes over other's contents without copying them. other keeps its valid flag but gives up its
// values and receives this object's old preset name, so it suits a source about to be dropped,
// like the local in setUndoReference.
void ProcessorBase::Snapshot::moveFrom (Snapshot& other) noexcept
{
    valid = other.valid;
    values = std::move (other.values);
    charProps = std::move (other.charProps);
    presetIndex = other.presetIndex;
    presetName.swapWith (other.presetName);
}

//==============================================================================
// State

void ProcessorBase::getStateInformation (juce::MemoryBlock& dest)
{
    if (params == nullptr)
        return;
    // copyState takes the tree's lock and copies; the XML is made outside it.
    auto copy = params->copyState();
    addStateExtras (copy);
    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, dest);
}

// Data that fails a check up to the tag name leaves the current state untouched. After that point,
// bad or missing parameter values are repaired one by one instead of refusing the whole state.
void ProcessorBase::setStateInformation (const void* data, int size)
{
    if (params == nullptr || data == nullptr || size <= 8)
        return;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    if (! (bytes[0] == 0x56 && bytes[1] == 0x43 && bytes[2] == 0x32 && bytes[3] == 0x21))
        return;
    // The length is little-endian: bytes 10 01 00 00 in hex give 0x110, or 272. Casting before
    // shifting keeps a top byte above 0x7f out of a signed shift.
    const auto length = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8) | ((std::uint32_t) bytes[6] << 16)
                        | ((std::uint32_t) bytes[7] << 24);
    if (length == 0 || (length & 0x80000000u) != 0)
        return;
    // A length beyond the received data is cut down: 272 announced in a blob of 200 bytes leaves
    // 192, so reading stays inside data.
    const auto textBytes = std::min ((size_t) length, (size_t) size - 8);
    const auto* textStart = reinterpret_cast<const char*> (bytes + 8);
    if (! xmlNestingWithin (textStart, textStart + textBytes, maxStateDepth))
        return;
    const auto text = platform::utf8Text (textStart, textBytes);
    const auto xml = juce::parseXML (text);
    if (xml == nullptr || ! xml->hasTagName (params->state.getType().toString()))
        return;
    // A saved value that is no finite number counts as missing, and a missing one (or a PARAM
    // missing whole, from a build without that parameter) is the parameter's default, written
    // into the state: JUCE leaves a PARAM without a value out of every later save. Read by the
    // checked reader: a long digit string overflows JUCE's own.
    const auto defaultText = [] (const juce::RangedAudioParameter& p)
    { return juce::String ((double)p.convertFrom0to1 (p.getDefaultValue())); };
    std::set<juce::String> present;
    for (auto* child : xml->getChildIterator())
    {
        const bool param = child->hasTagName ("PARAM");
        const auto id = child->getStringAttribute ("id");
        if (param) present.insert (id);
        const bool refused = child->hasAttribute ("value") ? !readDecimal (child->getStringAttribute ("value"),
                                                                           -std::numeric_limits<double>::max(),
                                                                           std::numeric_limits<double>::max())
                                                           : param;
        if (!refused) continue;
        if (auto* rp = param ? params->getParameter (id) : nullptr)
            child->setAttribute ("value", defaultText (*rp));
        else
            child->removeAttribute ("value");
    }
    // The getParameter comparison passes over parameters that params does not manage, since an
    // entry in its tree would not reach them.
    for (auto* p : getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*> (p);
            rp != nullptr && params->getParameter (rp->getParameterID()) == rp &&
            present.count (rp->getParameterID()) == 0)
        {
            auto* child = xml->createNewChildElement ("PARAM");
            child->setAttribute ("id", rp->getParameterID());
            child->setAttribute ("value", defaultText (*rp));
        }
    params->replaceState (juce::ValueTree::fromXml (*xml));

    // JUCE skips a parameter whose plain value the state does not change, and its on/off
    // parameter keeps the raw value a host set (0.4 reads as off): such a parameter would
    // read differently from the state. Every parameter is set to what the state holds.
    for (auto* p : getParameters())
    {
        auto* rp = dynamic_cast<juce::RangedAudioParameter*> (p);
        auto* plain = rp != nullptr ? params->getRawParameterValue (rp->getParameterID()) : nullptr;
        if (plain == nullptr)
            continue;
        const auto target = rp->convertTo0to1 (plain->load (std::memory_order_relaxed));
        if (rp->getValue() != target)
            rp->setValueNotifyingHost (target);
    }

    // What the base keeps beside the tree, read back from the state. A stored index this build
    // does not have reads as the first preset; a state that names no key source clears it.
    const int stored = params->state.getProperty ("preset", 0);
    const auto source = params->state.getProperty ("key_source").toString();
    // With 12 presets a stored 11 is kept, while 12 or -1 becomes 0. This reads params->state, so
    // it has to follow replaceState.
    presetIndex.store (stored >= 0 && stored < (int) factoryPresets().size() ? stored : 0, std::memory_order_relaxed);
    if (source != keySourceName())
        setKeySource (source);
}

// Writes into the copy that is being saved, so saving does not alter the live tree.
void ProcessorBase::addStateExtras (juce::ValueTree& copy) const
{
    copy.setProperty ("preset", currentPresetIndex(), nullptr);
    copy.setProperty ("key_source", keySourceName(), nullptr);
}

// The pointer refers to a member and is valid as long as the processor. The call also marks the
// state, so a later call, or one after loading a state saved since, finds the flag true.
bool* ProcessorBase::splashDone()
{
    if (params != nullptr)
    {
        if ((bool) params->state.getProperty ("splash_done", false))
            splashShown = true;
        params->state.setProperty ("splash_done", true, nullptr);
    }
    return &splashShown;
}

//==============================================================================
// Built-in presets

void ProcessorBase::applyPreset (int index)
{
    const auto& presets = factoryPresets();
    if (index < 0 || index >= (int) presets.size() || params == nullptr)
        return;
    presetAboutToApply (index);
    // Stored before the values change, so code that reacts to a parameter change already reads the
    // new index.
    presetIndex.store (index, std::memory_order_relaxed);

    const auto& list = presets[(size_t) index].values;
    for (auto* p : getParameters())
    {
        auto* rp = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (rp == nullptr)
            continue;
        const auto& pid = rp->getParameterID();
        if (listed (pid, std::begin (kPresetSkip), std::end (kPresetSkip)))
            continue;
        // A parameter that the preset does not name goes to its default, so the result does not
        // depend on earlier settings. Preset values are plain, so they are snapped and then
        // normalised; if an id appears twice, the last entry wins.
        auto target = rp->getDefaultValue();
        for (const auto& v : list)
            if (v.id != nullptr && pid == v.id)
                target = rp->convertTo0to1 (rp->getNormalisableRange().snapToLegalValue (v.value));
        rp->beginChangeGesture();
        rp->setValueNotifyingHost (target);
        rp->endChangeGesture();
    }
    presetApplied (index);
}

// Groups the visible presets by role, in index order within each, then appends those whose role is
// out of range. With 2 roles and presets of role 1, 0, -1, 1 the order is 1, 0, 3, 2.
std::vector<int> ProcessorBase::factoryPresetOrder() const
{
    const auto n = (int) factoryPresets().size();
    const auto roles = roleNames (false).size();
    std::vector<int> order;
    for (int k = 0; k < roles; ++k)
        for (int i = 0; i < n; ++i)
            if (! factoryPresets()[(size_t) i].hidden && presetRole (i) == k)
                order.push_back (i);
    for (int i = 0; i < n; ++i)
    {
        const auto r = presetRole (i);
        if (! factoryPresets()[(size_t) i].hidden && (r < 0 || r >= roles))
            order.push_back (i);
    }
    return order;
}

//==============================================================================
// Snapshots and undo

ProcessorBase::Snapshot ProcessorBase::makeSnapshot() const
{
    Snapshot s;
    s.valid = true;
    s.presetIndex = currentPresetIndex();
    s.presetName = presetName;
    // Values are normalised and follow the order of getParameters, which sameAsReference relies on
    // when it compares index by index. Exempt parameters are stored too, and skipped when
    // comparing values and restoring.
    for (auto* p : getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*> (p))
            s.values.emplace_back (rp->getParameterID(), rp->getValue());
    if (params != nullptr)
    {
        const auto& state = params->state;
        for (int i = 0; i < state.getNumProperties(); ++i)
        {
            const auto name = state.getPropertyName (i);
            if (isCharProperty (name))
                s.charProps.emplace_back (name, state.getProperty (name));
        }
    }
    return s;
}

bool ProcessorBase::isUndoExempt (const juce::String& paramId)
{
    return listed (paramId, std::begin (kUndoExempt), std::end (kUndoExempt));
}

// Label, preset and character properties must match exactly. Parameter values may differ by up to
// 0.000001, which absorbs float rounding, and exempt ones may differ freely.
bool ProcessorBase::sameAsReference (const Snapshot& s, const juce::String& label) const
{
    const auto& r = undoRef;
    if (label != undoRefLabel || s.presetIndex != r.presetIndex || s.presetName != r.presetName
        || s.values.size() != r.values.size() || s.charProps.size() != r.charProps.size())
        return false;
    for (size_t i = 0; i < s.values.size(); ++i)
    {
        if (s.values[i].first != r.values[i].first)
            return false;
        if (! isUndoExempt (s.values[i].first) && std::abs (s.values[i].second - r.values[i].second) > 0.000001f)
            return false;
    }
    for (size_t i = 0; i < s.charProps.size(); ++i)
        if (s.charProps[i].first != r.charProps[i].first || s.charProps[i].second != r.charProps[i].second)
            return false;
    return true;
}

// Suppose S0 is pushed, a change leads to S1 and setUndoReference keeps S1. The next pushUndo
// finds S1 under the same label and adds nothing, so an undo from S2 goes straight back to S0.
// Redo entries are dropped either way, because they no longer follow from the state about to
// change.
void ProcessorBase::pushUndo()
{
    auto s = makeSnapshot();
    auto label = undoLabel();
    // A run of changes with nothing in between keeps only the state before the first.
    if (undoStack.empty() || ! undoRefValid || ! sameAsReference (s, label))
    {
        undoStack.push_back ({ std::move (s), std::move (label) });
        if ((int) undoStack.size() > maxUndo)
            undoStack.erase (undoStack.begin());
    }
    redoStack.clear();
}

void ProcessorBase::setUndoReference()
{
    auto s = makeSnapshot();
    undoRef.moveFrom (s);
    undoRefLabel = undoLabel();
    undoRefValid = true;
}

// Parameters already within 0.000001 of the stored value are passed over, which spares the host
// empty gestures. An invalid snapshot changes nothing.
void ProcessorBase::restoreSnapshot (const Snapshot& s)
{
    if (! s.valid)
        return;
    for (const auto& [pid, value] : s.values)
    {
        if (isUndoExempt (pid))
            continue;
        auto* rp = params != nullptr ? params->getParameter (pid) : nullptr;
        if (rp == nullptr || std::abs (rp->getValue() - value) <= 0.000001f)
            continue;
        rp->beginChangeGesture();
        rp->setValueNotifyingHost (value);
        rp->endChangeGesture();
    }
    if (params != nullptr)
    {
        auto& state = params->state;
        // Character properties the snapshot did not have are dropped, so the state matches it.
        for (int i = state.getNumProperties(); --i >= 0;)
        {
            const auto name = state.getPropertyName (i);
            if (! isCharProperty (name))
                continue;
            const auto kept = std::any_of (s.charProps.begin(), s.charProps.end(),
                                           [&] (const auto& cp) { return cp.first == name; });
            // The loop runs from the last property to the first because a removal shifts only the
            // ones behind it, which have been visited.
            if (! kept)
                state.removeProperty (name, nullptr);
        }
        for (const auto& [name, value] : s.charProps)
            state.setProperty (name, value, nullptr);
    }
    presetIndex.store (s.presetIndex, std::memory_order_relaxed);
    presetName = s.presetName;
}

// from must hold an entry, which undo and redo check first. The current state is saved into to
// before the restore: at S1 with S0 on the undo stack, an undo leaves S0 current and S1 on the
// redo stack.
void ProcessorBase::restoreEntry (std::vector<UndoEntry>& from, std::vector<UndoEntry>& to)
{
    to.push_back ({ makeSnapshot(), undoLabel() });
    if ((int) to.size() > maxUndo)
        to.erase (to.begin());
    auto entry = std::move (from.back());
    from.pop_back();
    restoreSnapshot (entry.snap);
    if (entry.label.isNotEmpty())
        snapshotRestored (entry.label);
    // The state now comes from a restore, so the next pushUndo has to store an entry even if the
    // values happen to match the old reference.
    undoRefValid = false;
}

bool ProcessorBase::undo()
{
    if (undoStack.empty())
        return false;
    restoreEntry (undoStack, redoStack);
    return true;
}

bool ProcessorBase::redo()
{
    if (redoStack.empty())
        return false;
    restoreEntry (redoStack, undoStack);
    return true;
}

// Saves the current state into the slot being left, then flips between 0 and 1. If the other slot
// has not been filled yet, the values stay as they are, so the second side starts out equal to the
// first.
void ProcessorBase::switchAB()
{
    abSnaps[(size_t) abSlot] = makeSnapshot();
    abSlot = 1 - abSlot;
    if (abSnaps[(size_t) abSlot].valid)
        restoreSnapshot (abSnaps[(size_t) abSlot]);
}
} // namespace trobe
