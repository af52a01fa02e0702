#pragma once

// A director model on a live processor's tuner, with a published take of known length, a plan
// the test fills and a clock the test moves. 48 kHz, 120 BPM (a beat is 24000 samples), the
// take starting at host sample 96000 (on a bar line). Full editor laid out at 1000 x 600.

#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/director/director_model.h"

#include <limits>
#include <memory>

namespace trobe::test
{
class DirectorFixture : public TempDataDir
{
protected:
    static constexpr double kRate = 48000.0;
    static constexpr int kBeat = 24000;

    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor>();
        tuner = proc->takeTuner();
        tuner->tempo.store (120.0);
        setPlain ("fx_on", 1.0f);
        model = std::make_unique<director::DirectorModel> (tuner, proc->tree());
        model->now = [this] { return clockMs; };
        model->open = true;
        model->resized (1000, 600, 5);
    }

    void TearDown() override
    {
        model.reset();
        proc.reset();
        TempDataDir::TearDown();
    }

    void setPlain (const char* id, float v)
    {
        auto* p = proc->tree()->getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    // Publishes a take of `seconds` with the blocks as its plan (edit version `version`) and
    // takes the plan into the model.
    std::shared_ptr<const fx::Plan> publish (const std::vector<fx::Block>& blocks, double seconds = 20.0, int version = 0,
                                             std::int64_t takeStart = 96000)
    {
        auto plan = std::make_shared<fx::Plan>();
        plan->blocks = blocks;
        plan->sampleRate = kRate;
        plan->editGeneration = version;
        auto v = std::make_shared<TakeTuner::View>();
        v->sampleRate = kRate;
        v->takeStart = takeStart;
        v->sampleCount = (std::int64_t)(seconds * kRate);
        v->pitch.assign ((size_t)(seconds * 100.0), std::numeric_limits<float>::quiet_NaN());
        v->plan = plan;
        tuner->publishRender (nullptr, v);
        model->committed = 0;
        model->syncPlan (true);
        return plan;
    }

    static fx::Block block (int id, int type, int start, int end, float p2 = 0.0f)
    {
        fx::Block b;
        b.id = id;
        b.type = type;
        b.start = start;
        b.end = end;
        b.p2 = p2;
        b.level = 1.0f;
        return b;
    }

    director::Layout layout() const { return model->computeLayout (model->snapshot().get()); }
    float xOf (double t) const { return layout().timeToX (t); }
    float laneY (int type, bool upper = true) const
    {
        const auto L = layout();
        return L.top + (float)type * L.laneHeight + L.laneHeight * (upper ? 0.3f : 0.7f);
    }
    director::Mouse at (float x, float y) const
    {
        director::Mouse m;
        m.x = x;
        m.y = y;
        return m;
    }
    // A press, optional drag and release at one place (a click) or across.
    void click (float x, float y, bool right = false)
    {
        auto m = at (x, y);
        m.right = right;
        m.left = !right;
        model->mouseDown (m);
        model->mouseUp (m, false);
    }
    void dragFromTo (float x0, float y0, float x1, float y1, bool shift = false)
    {
        auto m = at (x0, y0);
        m.shift = shift;
        model->mouseDown (m);
        m.x = x1;
        m.y = y1;
        model->mouseDrag (m);
        model->mouseUp (m, true);
    }
    const fx::Block* find (int id) const { return model->findBlock (id); }

    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
    std::unique_ptr<director::DirectorModel> model;
    std::uint32_t clockMs = 10000;
};
} // namespace trobe::test
