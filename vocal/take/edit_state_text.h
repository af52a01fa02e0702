#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <vector>

#include "vocal/take/take_edits.h"

// The text form of the take's edit lists in the plug-in state and in undo snapshots: eleven
// properties ("take_id", "zones", "keeps", "mod_adj", "edits_base", "note_fx", "note_edits",
// "drawn", "fx_manual", "fx_sig", "fx_events"), lists joined by ";" with "." decimals.
// Saved texts are outside input: items are read one by one, a badly formed item is skipped, a
// number that is not finite counts as missing (its item is skipped), positions are clamped to
// what a take can reach, values to what the editor can set, and a list longer than any take can hold marks the whole edit state
// as damaged, before anything is allocated for it. Any thread; no locks.
namespace trobe::editstate
{
// Most items one list may hold (a ten-minute take has 60,000 frames).
inline constexpr int kMaxItems = 1 << 18;
inline constexpr int kMaxBlocks = 4096;
// Host positions (samples) and frames are clamped to these magnitudes, so that moving edits
// to another take start never overflows.
inline constexpr std::int64_t kMaxPosition = std::int64_t (1) << 36;
inline constexpr int kMaxFrame = 1 << 26;
// What the take editor can set, and what a saved value is clamped to: note targets and drawn
// pitch (MIDI), note effect amounts (correction scale, glide ms, variation scale, cents, dB)
// and cleaning adjustments (dB for breath and level zones, 0..1 for repair amounts). A value
// far outside would otherwise shift a render by 1e30 semitones or scale it by 1e30.
inline constexpr double kLowestNote = 0.0, kHighestNote = 136.0;
inline constexpr float kMaxCorrectionScale = 2.0f, kMaxGlideMs = 2000.0f, kMaxVariationScale = 4.0f;
inline constexpr float kMaxOffsetCents = 1200.0f;
inline constexpr float kLowestDb = -96.0f, kHighestDb = 24.0f;

// Optional blanks and sign, then the leading digits; no digits read 0. Saturates instead of
// overflowing.
std::int64_t leadingInteger (const juce::String& text);
// A decimal number; text that is no number reads 0; false when the value is not finite.
bool finiteNumber (const juce::String& text, double& value);

// Writes the eleven properties, in that order, without an undo manager. The effect blocks are
// written only when they were edited by hand.
void write (const TakeEdits::Lists& lists, const juce::String& takeId, juce::ValueTree& tree);

// Reads "edits_base", "zones", "keeps", "mod_adj", "note_fx", "note_edits" and "drawn" into
// `lists` (the effect blocks and their flags are left alone). A missing property reads as an
// empty list and "edits_base" as -1. False when the state is damaged (a list beyond its cap,
// a value of a type no saved state holds): the seven lists are then empty and the base -1.
bool readLists (const juce::ValueTree& tree, TakeEdits::Lists& lists);

// "fx_events": items of 11 to 13 fields; shorter items and items with unusable values are
// skipped. False, with no blocks, when the text holds more than kMaxBlocks items or has a
// value of the wrong type.
bool readBlocks (const juce::var& text, std::vector<fx::Block>& blocks);

// The text of one effect block, 13 fields.
juce::String blockText (const fx::Block& b);
} // namespace trobe::editstate
