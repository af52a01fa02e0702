// The take's edit state in the plug-in state: the take identifier and every edit list.
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <limits>

#include "vocal/take/edit_state_text.h"
#include "vocal/take/take_files.h"

namespace trobe
{
void TakeTuner::storeState (juce::ValueTree& state) const
{
    // One copy of the lists under the edit lock: the lists are saved from one moment.
    editstate::write (edits.snapshot(), savedId(), state);
}

juce::ValueTree TakeTuner::snapshotEdits() const
{
    juce::ValueTree tree ("TAKEVER");
    storeState (tree);
    return tree;
}

void TakeTuner::restoreState (const juce::ValueTree& state)
{
    const auto id = state.getProperty ("take_id").toString();
    if (id.isNotEmpty()) peekTakeFile (id);
    {
        const juce::ScopedLock sl (edits.editLock);
        auto lists = edits.snapshot();
        std::vector<fx::Block> blocks;
        if (editstate::readLists (state, lists) && editstate::readBlocks (state.getProperty ("fx_events"), blocks))
        {
            lists.fxEvents = std::move (blocks);
            lists.fxHandEdited = (bool)state.getProperty ("fx_manual", false);
            lists.fxSignature =
                (int)std::clamp<std::int64_t> (editstate::leadingInteger (state.getProperty ("fx_sig").toString()),
                                               std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        }
        else
        {
            // A damaged edit state loads as no edits at all, effect blocks included.
            TakeEdits::Lists none;
            none.fxVersion = lists.fxVersion;
            lists = std::move (none);
        }
        ++lists.fxVersion;
        edits.restore (lists);
    }
    {
        const juce::ScopedLock sl (idLock);
        savedTakeId = id;
        savedTakePending.store (id.isNotEmpty(), std::memory_order_release);
        if (id.isNotEmpty()) switchRequest = id;
        fullRenderRequest.store (true, std::memory_order_release);
    }
    notify();
}

bool TakeTuner::peekTakeFile (const juce::String& takeId)
{
    // Only a well-formed identifier ever names a path; the header is checked against the file.
    takefile::Header header;
    const auto file = takefile::takePath (takeId);
    if (file == juce::File() || !takefile::peekHeader (file, header) || header.start < 0 || header.samples <= 0)
        return false;
    takeSpanStart.store (header.start, std::memory_order_release);
    takeSpanLength.store (header.samples, std::memory_order_release);
    return true;
}
} // namespace trobe
