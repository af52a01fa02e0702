/*
 * Puts a table of extreme edit values through the state code at two depths. First the text reader
 * runs alone: what it returns must lie within the editor's limits, with as many items as went in.
 * Then a whole processor restores the same rows one after another on one tuner, renders after each
 * and must publish finite layers of bounded level. A row sets a single property, so a failure
 * points at one kind of edit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/edit_state_text.h"

// Values inside a saved state are outside input: a state written by hand, by another version
// or damaged on disk must give a render that finishes, with finite samples, and an instance
// that closes at once.
namespace
{
namespace ts = trobe::testsig;
namespace es = trobe::editstate;
using trobe::TakeEdits;
using trobe::TakeTuner;

struct StateCase
{
    const char* name;
    const char* key;
    // Items are separated by semicolons. The reader test counts these tokens, so a row must not
    // hold an item the reader is meant to skip.
    const char* text;
};

// Frames 100 to 140 lie inside the phrase's first note.
const StateCase kAbsurd[] = {
    { "a note moved 1e30 semitones up", "note_edits", "120:1e30" },
    { "a note moved 1e30 semitones down", "note_edits", "120:-1e30" },
    { "a drawn pitch of 1e30", "drawn", "100:1e30;110:1e30;120:1e30" },
    { "a drawn pitch of -1e30", "drawn", "100:-1e30;110:-1e30;120:-1e30" },
    { "note effects of 1e30", "note_fx", "120:1e30,1e30,1e30,1e30,1e30" },
    { "note effects of -1e30", "note_fx", "120:-1e30,-1e30,-1e30,-1e30,-1e30" },
    { "adjustments of 1e30", "mod_adj", "0:0-9000000:1e30;1:0-9000000:1e30;3:0-9000000:1e30;4:0-9000000:-1e30" },
};

TEST (TakeOutsideValues, StateValuesAreClampedToWhatTheEditorSets)
{
    for (const auto& c : kAbsurd)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree t ("KavroOrvan");
        t.setProperty (c.key, c.text, nullptr);
        TakeEdits::Lists l;
        ASSERT_TRUE (es::readLists (t, l));
        // The comparisons are false for NaN, so a NaN target fails here just as one out of range
        // does.
        for (const auto& p : l.pitchEdits)
            EXPECT_TRUE (p.target >= es::kLowestNote && p.target <= es::kHighestNote) << p.target;
        for (const auto& [frame, pitch] : l.drawn)
            EXPECT_TRUE (pitch >= es::kLowestNote && pitch <= es::kHighestNote) << pitch;
        for (const auto& n : l.noteFx)
        {
            const auto& e = n.edit;
            EXPECT_TRUE (e.amount1 >= 0.0f && e.amount1 <= es::kMaxCorrectionScale) << e.amount1;
            EXPECT_TRUE (e.amount2 >= 0.0f && e.amount2 <= es::kMaxGlideMs) << e.amount2;
            EXPECT_TRUE (e.amount3 >= 0.0f && e.amount3 <= es::kMaxVariationScale) << e.amount3;
            EXPECT_LE (std::abs (e.amount4), es::kMaxOffsetCents);
            EXPECT_TRUE (e.amount5 >= es::kLowestDb && e.amount5 <= es::kHighestDb) << e.amount5;
        }
        for (const auto& m : l.mods)
        {
            // Kinds 1 and 4 are checked as amounts from 0 to 1, the rest as levels in dB. In the
            // last row kind 1 at 1e30 must come back no higher than 1, and kind 4 at -1e30 no
            // lower than 0.
            const bool amount = m.kind == 1 || m.kind == 4;
            EXPECT_GE (m.value, amount ? 0.0f : es::kLowestDb);
            EXPECT_LE (m.value, amount ? 1.0f : es::kHighestDb);
        }
        // A row should fill one list and leave the others empty, so the sum is that list's length:
        // 3 for a drawn row, 4 for the adjustments, 1 for the rest.
        EXPECT_EQ (l.pitchEdits.size() + l.drawn.size() + l.noteFx.size() + l.mods.size(),
                   (size_t) juce::StringArray::fromTokens (c.text, ";", "").size())
            << "a clamped item is kept, not dropped";
    }
}

class TakeOutsideRender : public trobe::test::TempDataDir
{
protected:
    static constexpr double kRate = 48000.0;

    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        tuner->prepare (kRate); // renders here and on the worker take turns under the render lock
        // Every generated layer, so that each pass reading the pitch curve runs.
        for (const char* id : { "high_on", "low_on", "choir_on", "vb_on", "tune_on" })
            if (auto* p = proc->tree()->getParameter (id)) p->setValueNotifyingHost (1.0f);
        ASSERT_TRUE (tuner->buildTake (ts::sungPhrase (kRate).audio, 0));
    }

    std::unique_ptr<VoixProcessor> proc;
    // Obtained from proc and not owned here, so it must not be used once a test has reset proc.
    TakeTuner* tuner = nullptr;
};

TEST_F (TakeOutsideRender, AbsurdEditValuesRenderFiniteAndTheInstanceCloses)
{
    for (const auto& c : kAbsurd)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree state ("KavroOrvan");
        state.setProperty (c.key, c.text, nullptr);
        tuner->restoreState (state);
        tuner->renderTake();
        const auto r = tuner->publishedRender();
        ASSERT_NE (r, nullptr);
        ASSERT_FALSE (r->lead.empty());
        // NaN and infinity fail isfinite. The bound of 16, about 24 dB over full scale, catches a
        // gain that ran away but stayed finite.
        for (const auto* layer : { &r->lead, &r->high, &r->low })
            EXPECT_TRUE (std::all_of (layer->begin(), layer->end(),
                                      [] (float v) { return std::isfinite (v) && std::abs (v) < 16.0f; }));
    }
    proc.reset(); // the destructor waits for no unbounded work
}
} // namespace
