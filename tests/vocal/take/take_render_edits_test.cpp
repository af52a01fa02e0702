#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/engine/fx_plan.h"
#include "vocal/processor/voix_processor.h"
#include "tests/support/wait_until.h"

namespace take_render_edits_test
{
namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;

constexpr double kRate = 48000.0;
constexpr std::int64_t kStart = 96000; // the take starts 2 s into the song

// A sung phrase built into a take (pitch, voice/breath split, repairs, breath marks). Cleaning
// starts neutral (breaths 0 dB, no crackle repair, no floor reduction) and tuning off, so the
// lead is the take until a test asks for more.
class TakeRenderEdits : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        tuner->prepare (kRate);
        for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                 { "tune_on", 0.0f }, { "bg_level", 0.0f }, { "clicks", 0.0f }, { "breaths", 0.0f } })
            set (id, value);
        phrase = ts::sungPhrase (kRate);
        ASSERT_TRUE (tuner->buildTake (phrase.audio, kStart));
        take = tuner->analysedTake();
        ASSERT_NE (take, nullptr);
        ASSERT_TRUE (take->hasLayers()) << "a take of a processor with cleaning is separated";
    }

    void set (const char* id, float plain)
    {
        auto* p = proc->tree()->getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Waits until the worker has served every request, then renders here: what it publishes
    // is this render.
    std::shared_ptr<const TakeTuner::Render> renderNow()
    {
        int last = -1;
        for (int i = 0; i < 400; ++i)
        {
            const bool idle = ! tuner->fullRenderRequest.load() && ! tuner->edits.fullRenderRequest.load()
                              && ! tuner->edits.liveFxRequest.load() && tuner->renderRequests() == 0
                              && tuner->status.load() == 4;
            const int done = tuner->rendersDone.load();
            if (idle && done == last)
                break;
            last = done;
            juce::Thread::sleep (150);
        }
        tuner->renderTake();
        return tuner->publishedRender();
    }

    // Longest run of marked breath blocks (5 ms each): take samples [first, end).
    std::pair<std::int64_t, std::int64_t> longestBreath() const
    {
        const auto U = (std::int64_t) (0.005 * kRate);
        std::int64_t best = 0, bestStart = -1, runStart = -1;
        const auto& m = take->breaths;
        for (size_t k = 0; k <= m.size(); ++k)
        {
            const bool on = k < m.size() && m[k] != 0;
            if (on && runStart < 0)
                runStart = (std::int64_t) k;
            if (! on && runStart >= 0)
            {
                if ((std::int64_t) k - runStart > best)
                {
                    best = (std::int64_t) k - runStart;
                    bestStart = runStart;
                }
                runStart = -1;
            }
        }
        return { bestStart * U, (bestStart + best) * U };
    }

    int markAt (std::int64_t i) const
    {
        const auto k = (size_t) (i / (std::int64_t) (0.005 * kRate));
        return k < take->breaths.size() ? take->breaths[k] : 0;
    }

    // The same breath mark over [i - radius, i + radius].
    bool steadyMark (std::int64_t i, std::int64_t radius) const
    {
        const int m = markAt (i);
        for (auto j = i - radius; j <= i + radius; j += 120)
            if (markAt (j) != m)
                return false;
        return markAt (i + radius) == m;
    }

    // A held note away from the take's ends.
    trobe::tune::Note heldNote() const
    {
        const auto v = tuner->view();
        for (const auto& n : v->notes)
            if (n.held && n.last - n.first > 30)
                return n;
        ADD_FAILURE() << "no held note";
        return {};
    }

    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
    ts::Signal phrase;
    std::shared_ptr<const TakeTuner::Take> take;
};

TEST_F (TakeRenderEdits, BreathLoweringKeepsAndTheCleanMixReachTheLead)
{
    const auto neutral = renderNow();
    const auto& x = take->samples;
    for (size_t i = 0; i < x.size(); i += 7)
        ASSERT_NEAR (neutral->lead[i], x[i], 1e-5f) << "voice plus breath layers sum back to the take";

    const auto [a, b] = longestBreath();
    ASSERT_GT (b - a, (std::int64_t) (0.06 * kRate)) << "the phrase's breath gap is marked";
    const auto glide = (std::int64_t) (0.03 * kRate); // six 5-ms time constants

    // Breaths at -48 dB: mark 2 removes both layers, mark 1 the breath layer only.
    set ("breaths", -48.0f);
    const auto lowered = renderNow();
    ASSERT_NE (lowered->removedBreath, nullptr);
    double inside = 0.0, before = 0.0;
    for (auto i = a + glide; i < b - glide; ++i)
    {
        const float expected = markAt (i) >= 2 ? 0.0f : take->voice[(size_t) i];
        if (! steadyMark (i, glide))
            continue; // a change of mark glides
        ASSERT_NEAR (lowered->lead[(size_t) i], expected, 1e-4f + 0.02f * std::abs (x[(size_t) i]));
        ASSERT_NEAR ((*lowered->removedBreath)[(size_t) i], x[(size_t) i] - lowered->lead[(size_t) i], 1e-4f);
        inside += (double) lowered->lead[(size_t) i] * lowered->lead[(size_t) i];
        before += (double) x[(size_t) i] * x[(size_t) i];
    }
    EXPECT_LT (inside, 0.5 * before);
    for (size_t i = 0; i < x.size(); i += 3)
    {
        const auto k = (std::int64_t) i;
        if (markAt (k) == 0 && steadyMark (k, glide))
            ASSERT_NEAR (lowered->lead[i], x[i], 1e-4f + 5e-3f * std::abs (x[i]))
                << "nothing changes away from the breaths, at " << i;
    }

    // A keep over the breath leaves it as sung.
    tuner->edits.addKeep (kStart + a - glide, kStart + b + glide);
    const auto kept = renderNow();
    for (auto i = a; i < b; i += 3)
        ASSERT_NEAR (kept->lead[(size_t) i], x[(size_t) i], 1e-4f);
    tuner->edits.removeKeepAt (kStart + (a + b) / 2);

    // The clean mix at 0.5 plays half of the cleaning.
    set ("clean_mix", 0.5f);
    const auto half = renderNow();
    for (auto i = a; i < b; i += 3)
        ASSERT_NEAR (half->lead[(size_t) i], 0.5f * (x[(size_t) i] + lowered->lead[(size_t) i]), 1e-4f);
}

TEST_F (TakeRenderEdits, LevelAndRepairZonesReachTheLead)
{
    const auto& x = take->samples;
    const auto note = heldNote();
    const auto perFrame = (std::int64_t) (0.01 * kRate);
    const std::int64_t a = note.first * perFrame + 2400, b = note.last * perFrame - 2400; // take samples
    ASSERT_GT (b - a, 4800);
    const auto glide = (std::int64_t) (0.03 * kRate);

    struct Case
    {
        const char* name;
        int kind;
        float value;
        float gain; // expected gain inside, NaN: repaired (changed), not a gain
    };
    const Case cases[] = {
        { "level zone at -48 dB mutes", 0, -48.0f, 0.0f },
        { "level zone at -6 dB", 0, -6.0f, 0.501187f },
        { "level zone at +10 dB is held at +6 dB", 0, 10.0f, 1.995262f },
        { "repair zone patches its span", 1, 1.0f, std::nanf ("") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tuner->edits.clearRegionEdits();
        tuner->edits.drawZone (kStart + a, kStart + b, c.kind, c.value);
        ASSERT_EQ (tuner->edits.zones().size(), 1u);
        const auto r = renderNow();
        double changed = 0.0, energy = 0.0;
        for (auto i = a + glide; i < b - glide; ++i)
        {
            if (! std::isnan (c.gain))
                ASSERT_NEAR (r->lead[(size_t) i], c.gain * x[(size_t) i], 1e-4f + 5e-3f * std::abs (x[(size_t) i]));
            changed += std::pow ((double) r->lead[(size_t) i] - x[(size_t) i], 2.0);
            energy += (double) x[(size_t) i] * x[(size_t) i];
        }
        if (std::isnan (c.gain))
            EXPECT_GT (changed, 1e-6 * energy);
        // Far from the zone (beyond the click pass's 30 ms before and 80 ms after) nothing moves.
        for (size_t i = 0; i < x.size(); i += 5)
            if ((std::int64_t) i < a - (std::int64_t) (0.05 * kRate) || (std::int64_t) i > b + (std::int64_t) (0.1 * kRate))
                ASSERT_NEAR (r->lead[i], x[i], 1e-4f) << "at " << i;
    }
}

// A render whose cleaning inputs did not change reuses the last cleaning (a note drag skips the
// slowest stage); any cleaning edit or setting runs it again; the notes' level edits work on a
// copy, so undoing one gives back the exact lead.
TEST_F (TakeRenderEdits, OnlyCleaningInputsRunTheCleaningAgain)
{
    const auto note = heldNote();
    const int middle = (note.first + note.last) / 2;
    const auto perFrame = (std::int64_t) (0.01 * kRate);
    set ("tune_on", 1.0f);
    const auto first = renderNow();
    const auto reference = first->lead;

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool cleans;
    };
    const Step steps[] = {
        { "note pitch", [&] { tuner->edits.setNotePitch (middle, (float) std::round (note.centre) + 2.0f, 0.0f); }, false },
        { "note level", [&] { trobe::NoteEdit e; e.amount5 = -6.0f; tuner->edits.setNoteFx (middle, e); }, false },
        { "note edits undone", [&] { tuner->edits.clearNoteEdits(); }, false },
        { "level zone", [&] { tuner->edits.drawZone (kStart + note.first * perFrame, kStart + note.last * perFrame, 0, -6.0f); }, true },
        { "zone removed", [&] { tuner->edits.clearRegionEdits(); }, true },
        { "breath setting", [&] { set ("breaths", -10.0f); }, true },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        const int before = tuner->cleaningRuns.load();
        s.change();
        const auto r = renderNow();
        EXPECT_EQ (tuner->cleaningRuns.load() - before, s.cleans ? 1 : 0);
        if (std::string (s.what) == "note edits undone" || std::string (s.what) == "zone removed")
        {
            ASSERT_EQ (r->lead.size(), reference.size());
            for (size_t i = 0; i < reference.size(); ++i)
                ASSERT_EQ (r->lead[i], reference[i]) << "at " << i;
        }
    }
}

TEST_F (TakeRenderEdits, NoteLevelsDrawnPitchAndNotePitchShapeTheRender)
{
    const auto& x = take->samples;
    const auto note = heldNote();
    const int middle = (note.first + note.last) / 2;
    const auto perFrame = (std::int64_t) (0.01 * kRate);

    // A note's level edit scales the work signal over the note (tuning off: the lead is it).
    trobe::NoteEdit quieter;
    quieter.amount5 = -6.0f;
    tuner->edits.setNoteFx (middle, quieter);
    auto r = renderNow();
    for (auto i = (note.first + 1) * perFrame; i < note.last * perFrame; i += 3)
        ASSERT_NEAR (r->lead[(size_t) i], 0.501187f * x[(size_t) i], 1e-4f);
    auto v = tuner->view();
    ASSERT_EQ (v->noteEffects.size(), v->notes.size());
    bool shown = false;
    for (size_t k = 0; k < v->notes.size(); ++k)
        if (v->notes[k].first <= middle && middle <= v->notes[k].last)
            shown = std::abs (v->noteEffects[k].amount5 + 6.0f) < 1e-6f;
    EXPECT_TRUE (shown) << "the view carries the note's effect";
    tuner->edits.clearNoteEdits();

    // Drawn pitch: the drawn frame reaches the drawn value, the frame 3 away half of the way.
    set ("tune_on", 1.0f);
    renderNow();
    const auto plain = tuner->view();
    ASSERT_TRUE (std::isfinite (plain->pitch[(size_t) middle]));
    ASSERT_TRUE (std::isfinite (plain->pitch[(size_t) middle + 3]));
    const float drawnPitch = plain->tuned[(size_t) middle] + 1.5f;
    tuner->edits.drawPitch ({ { middle, drawnPitch } });
    renderNow();
    v = tuner->view();
    EXPECT_NEAR (v->tuned[(size_t) middle], drawnPitch, 1e-3f);
    EXPECT_NEAR (v->tuned[(size_t) middle + 3],
                 plain->tuned[(size_t) middle + 3] + 0.5f * (drawnPitch - plain->tuned[(size_t) middle + 3]), 1e-3f);
    EXPECT_NEAR (v->drawn[(size_t) middle], drawnPitch, 1e-6f);
    EXPECT_TRUE (std::isnan (v->drawn[(size_t) middle + 1]));

    // A note pitch edit sets the note's target.
    tuner->edits.clearNoteEdits();
    const double target = std::round (note.centre) + 2.0;
    tuner->edits.setNotePitch (middle, (float) target, 0.0f);
    renderNow();
    v = tuner->view();
    bool edited = false;
    for (const auto& n : v->notes)
        if (n.first <= middle && middle <= n.last)
            edited = n.edited && std::abs (n.target - target) < 1e-6;
    EXPECT_TRUE (edited);
}

TEST_F (TakeRenderEdits, EffectPlanIsKeptInTheRenderAndTheViewWithHandEditedBlocks)
{
    set ("fx_on", 1.0f);
    auto r = renderNow();
    const auto* plan = r->planSlot.current.load();
    ASSERT_NE (plan, nullptr);
    auto v = tuner->view();
    EXPECT_EQ (v->plan.get(), plan);

    // A hand-edited block reaches the next render's plan.
    trobe::fx::Block echo;
    echo.type = trobe::fx::Echo;
    echo.start = 48000;
    echo.end = 96000;
    echo.manual = 1;
    echo.level = 0.8f;
    tuner->edits.setFxEvents ({ echo });
    // The worker swaps the edited blocks into the playing render's plan.
    const auto placed = [&]
    {
        const auto live = tuner->publishedRender();
        const auto* p = live != nullptr ? live->planSlot.current.load() : nullptr;
        return p != nullptr && std::any_of (p->blocks.begin(), p->blocks.end(), [] (const trobe::fx::Block& b)
                                            { return b.type == trobe::fx::Echo && b.start == 48000 && b.manual != 0; });
    };
    ASSERT_TRUE (trobe::test::waitUntil (placed)) << "the worker places edited blocks";
    r = renderNow();
    plan = r->planSlot.current.load();
    ASSERT_NE (plan, nullptr);
    EXPECT_TRUE (plan->edited);
    EXPECT_TRUE (std::any_of (plan->blocks.begin(), plan->blocks.end(), [] (const trobe::fx::Block& b)
                              { return b.type == trobe::fx::Echo && b.start == 48000 && b.manual != 0; }));

    set ("fx_on", 0.0f);
    r = renderNow();
    // Effects off: the plan places nothing.
    const auto* off = r->planSlot.current.load();
    EXPECT_TRUE (off == nullptr || off->blocks.empty());
    EXPECT_EQ (tuner->view()->plan.get(), off);
}

TEST_F (TakeRenderEdits, WorkerRendersEditsAtOnceAndFollowsTheTempoWhileEffectsAreOn)
{
    renderNow();
    int done = tuner->rendersDone.load();
    const auto a = std::chrono::steady_clock::now();
    tuner->edits.drawZone (kStart + 48000, kStart + 52000, 0, -12.0f);
    trobe::test::waitUntil ([&] { return tuner->rendersDone.load() != done; });
    EXPECT_GT (tuner->rendersDone.load(), done);
    EXPECT_LT (std::chrono::steady_clock::now() - a, std::chrono::milliseconds (1500));

    // Tempo: with effects off a tempo move renders nothing; with them on it renders within the
    // once-a-second check.
    renderNow();
    done = tuner->rendersDone.load();
    tuner->tempo.store (128.0);
    juce::Thread::sleep (1500);
    EXPECT_EQ (tuner->rendersDone.load(), done);
    set ("fx_on", 1.0f);
    renderNow();
    done = tuner->rendersDone.load();
    tuner->tempo.store (131.0);
    trobe::test::waitUntil ([&] { return tuner->rendersDone.load() != done; });
    EXPECT_GT (tuner->rendersDone.load(), done);
    done = tuner->rendersDone.load();
    tuner->tempo.store (131.3); // below 0.4 BPM: no new render
    juce::Thread::sleep (1500);
    EXPECT_EQ (tuner->rendersDone.load(), done);
}
} // namespace
} // namespace take_render_edits_test
