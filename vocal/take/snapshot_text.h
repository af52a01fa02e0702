#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <vector>

// The text form of a stack of undo snapshots in the plug-in state: each tree written with
// juce::ValueTree::writeToStream, turned into JUCE's base-64 text ("<byte count>.<data>"), the
// texts joined by "|". Saved texts are outside input, and JUCE's own readers size their memory
// from the counts they read, so reading goes through a checked reader: every count is tested
// against the bytes that really follow before anything is allocated, and a piece that fails any
// test is dropped alone. Any thread; no locks.
namespace trobe::snapshottext
{
// Largest decoded snapshot; an edit state of a ten-minute take needs well under 2 MB.
inline constexpr std::size_t kMaxBytes = std::size_t (16) << 20;
inline constexpr int kMaxProperties = 64;
inline constexpr int kMaxDepth = 4;

juce::String encode (const juce::ValueTree& tree);
// An invalid tree for a damaged piece.
juce::ValueTree decode (const juce::String& piece);
// The checked counterpart of juce::ValueTree::readFromStream over `size` bytes. Values of the
// kinds a snapshot never holds (arrays, binary data, objects) make the tree invalid.
juce::ValueTree readTree (const void* data, std::size_t size);

juce::String write (const std::vector<juce::ValueTree>& stack);
// The newest `keepNewest` snapshots that read back (oldest first); damaged pieces are skipped.
std::vector<juce::ValueTree> read (const juce::String& text, std::size_t keepNewest);
} // namespace trobe::snapshottext
