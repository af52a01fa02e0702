#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"

namespace take_partial_render_test
{
namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;

constexpr double kRate = 48000.0;
constexpr std::int64_t kStart = 96000;

// Two tuners with the same take and the same edits: the first renders an edit again only where
// it changed the curves, the second always in full. After every step both renders must agree.
class TakePartialRender : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        ts::VoiceOptions o;
        o.sampleRate = kRate;
        for (const double base : {0.0, 5.2, 10.4})
            for (auto n : ts::defaultPhrase())
            {
                n.startSec += base;
                o.notes.push_back (n);
            }
        o.tailSec = 0.2;
        const auto audio = ts::sungVoice (o).audio;
        for (auto* p : {&partial, &full})
        {
            p->proc = std::make_unique<VoixProcessor> (true);
            p->tuner = p->proc->takeTuner();
            p->tuner->prepare (kRate);
            // Cleaning neutral and quick; tuning, both harmony layers (with their formant pass)
            // and the vox bass on.
            for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>>{{"tune_on", 1.0f},
                                                                                                {"bg_level", 0.0f},
                                                                                                {"clicks", 0.0f},
                                                                                                {"breaths", 0.0f},
                                                                                                {"high_on", 1.0f},
                                                                                                {"low_on", 1.0f},
                                                                                                {"vb_on", 1.0f}})
            {
                auto* param = p->proc->tree()->getParameter (id);
                ASSERT_NE (param, nullptr) << id;
                param->setValueNotifyingHost (param->convertTo0to1 (value));
            }
            ASSERT_TRUE (p->tuner->buildTake (audio, kStart));
            p->tuner->renderTake();
            ASSERT_NE (p->tuner->view(), nullptr);
        }
        full.tuner->partialRenders = false;
        notes = partial.tuner->view()->notes;
        ASSERT_GE (notes.size(), 12u);
    }

    struct Side
    {
        std::unique_ptr<VoixProcessor> proc;
        TakeTuner* tuner = nullptr;
    };

    static int middleOf (const trobe::tune::Note& n) { return (n.first + n.last) / 2; }

    // The same edit on both tuners, then a render of each.
    void step (const std::function<void (TakeTuner&)>& edit)
    {
        for (auto* p : {&partial, &full})
        {
            edit (*p->tuner);
            p->tuner->renderTake();
        }
    }

    // Null of a against b in dB (-300 when they are the same).
    static double nullDb (const std::vector<float>& a, const std::vector<float>& b)
    {
        double e = 0.0, s = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            e += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
            s += (double)b[i] * b[i];
        }
        return e == 0.0 ? -300.0 : 10.0 * std::log10 (e / std::max (s, 1e-30));
    }

    void expectSameRenders()
    {
        const auto a = partial.tuner->publishedRender(), b = full.tuner->publishedRender();
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        const std::pair<const char*, std::pair<const std::vector<float>*, const std::vector<float>*>> layers[] = {
            {"lead", {&a->lead, &b->lead}}, {"high", {&a->high, &b->high}}, {"low", {&a->low, &b->low}}};
        for (const auto& [name, l] : layers)
        {
            ASSERT_EQ (l.first->size(), l.second->size()) << name;
            ASSERT_FALSE (l.second->empty()) << name;
            EXPECT_LE (nullDb (*l.first, *l.second), -60.0) << name;
        }
        ASSERT_NE (a->bass, nullptr);
        ASSERT_NE (b->bass, nullptr);
        EXPECT_EQ (a->bass->level, b->bass->level);
        EXPECT_EQ (a->bass->confidence, b->bass->confidence);
        EXPECT_EQ (a->bass->bandLevels, b->bass->bandLevels);
        const auto sameNotes = [] (const std::vector<float>& x, const std::vector<float>& y)
        {
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); ++i)
                if (!(x[i] == y[i] || (std::isnan (x[i]) && std::isnan (y[i])))) return false;
            return true;
        };
        EXPECT_TRUE (sameNotes (a->bass->note, b->bass->note));
        EXPECT_TRUE (sameNotes (a->bass->bass, b->bass->bass));
        const auto va = partial.tuner->view(), vb = full.tuner->view();
        EXPECT_EQ (va->leadPeaks, vb->leadPeaks);
    }

    Side partial, full;
    std::vector<trobe::tune::Note> notes;
};

// A note drag, its undo and redo, edits at the take's start and end, two overlapping edits and a
// note level: after each, the partial render nulls against the full one (below -60 dB; by design
// they are the same samples), and the pitch edits lay a few segments of the lead, not all of them.
TEST_F (TakePartialRender, EditsRenderedInPlacesMatchFullRenders)
{
    const auto segments = (int)partial.tuner->analysedTake()->psola.segments.size();
    const auto& mid = notes[notes.size() / 2];
    const auto& first = notes.front();
    const auto& last = notes.back();
    struct Step
    {
        const char* what;
        std::function<void (TakeTuner&)> edit;
        bool local; // a pitch edit: only a few segments are laid again
    };
    const Step steps[] = {
        {"drag two steps up",
         [&] (TakeTuner& t) { t.edits.setNotePitch (middleOf (mid), (float)std::round (mid.centre) + 3.0f, 0.0f); },
         true},
        {"undo", [] (TakeTuner& t) { t.stepHistory (true); }, true},
        {"redo", [] (TakeTuner& t) { t.stepHistory (false); }, true},
        {"first note",
         [&] (TakeTuner& t) { t.edits.setNotePitch (middleOf (first), (float)std::round (first.centre) - 2.0f, 0.0f); },
         true},
        {"last note",
         [&] (TakeTuner& t) { t.edits.setNotePitch (middleOf (last), (float)std::round (last.centre) + 2.0f, 0.0f); },
         true},
        {"drawn stroke over the dragged note and its neighbour",
         [&] (TakeTuner& t)
         {
             t.edits.drawPitch ({{middleOf (mid) - 5, (float)mid.centre + 1.0f},
                                 {notes[notes.size() / 2 + 1].first + 3, (float)mid.centre - 1.0f}});
         },
         true},
        {"the dragged note again, under the stroke",
         [&] (TakeTuner& t) { t.edits.setNotePitch (middleOf (mid), (float)std::round (mid.centre) - 1.0f, 0.0f); },
         true},
        {"note level",
         [&] (TakeTuner& t)
         {
             trobe::NoteEdit e;
             e.amount5 = -6.0f;
             t.edits.setNoteFx (middleOf (mid), e);
         },
         false},
        {"all note edits cleared", [] (TakeTuner& t) { t.edits.clearNoteEdits(); }, false},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        step (s.edit);
        expectSameRenders();
        const int laid = partial.tuner->leadSegmentsLaid.load();
        EXPECT_GE (laid, 0) << "the lead was laid again in places";
        if (s.local)
        {
            EXPECT_LE (laid, segments / 4) << laid << " of " << segments << " segments";
            EXPECT_LT (partial.tuner->bassFramesMeasured.load(), (int)partial.tuner->analysedTake()->midi.size() / 2);
        }
        EXPECT_EQ (full.tuner->leadSegmentsLaid.load(), -1);
    }
}

// What the partial render must not reuse: a cleaning change or another take renders the whole
// lead (the worker may render it first: the count of whole-lead renders tells).
TEST_F (TakePartialRender, CleaningChangesAndNewTakesRenderInFull)
{
    auto& t = *partial.tuner;
    int whole = t.wholeLeadRenders.load();
    t.edits.setNotePitch (middleOf (notes[3]), (float)std::round (notes[3].centre) + 2.0f, 0.0f);
    t.renderTake();
    EXPECT_EQ (t.wholeLeadRenders.load(), whole) << "a note edit";

    auto* breaths = partial.proc->tree()->getParameter ("breaths");
    breaths->setValueNotifyingHost (breaths->convertTo0to1 (-12.0f));
    t.renderTake();
    EXPECT_GT (t.wholeLeadRenders.load(), whole) << "another cleaning";

    whole = t.wholeLeadRenders.load();
    ASSERT_TRUE (t.buildTake (std::vector<float> (t.analysedTake()->samples), kStart + 4800));
    t.renderTake();
    EXPECT_GT (t.wholeLeadRenders.load(), whole) << "another take";
}
} // namespace
} // namespace take_partial_render_test
