#include <gtest/gtest.h>

#include "test_choir.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/engine/choir_scene.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_scene.h"
#include "tests/support/wait_until.h"

namespace
{
namespace ts = trobe::testsig;
using trobe::TakeTuner;

class TakeScene : public trobe::test::TempDataDir
{
protected:
    static void setParam (VoixProcessor& p, const char* id, float plain)
    {
        auto* param = p.tree()->getParameter (id);
        ASSERT_NE (param, nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }
};

// In the "Choir" role the render is followed by the choir-scene pass: a copy of the render with
// one stem per voice and the report; an unchanged lead reuses the stems, another role drops them.
TEST_F (TakeScene, ChoirRoleRenderGetsStemsAndReport)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (48000);
    setParam (p, "role", 4.0f);
    // The worker drops the render request the change raised while there is no take; a request
    // still pending would (rightly) stop the scene pass below.
    trobe::test::waitUntil ([&] { return ! t.fullRenderRequest.load(); });
    const auto choir = ts::sungChoir (48000.0, 2.7);
    ASSERT_TRUE (t.buildTake (choir.audio, 0));

    auto r = t.publishedRender();
    ASSERT_NE (r, nullptr);
    ASSERT_NE (r->stems, nullptr);
    EXPECT_EQ (r->stems->voices, 4);
    {
        // The lead is the cleaned take (voice and breath layers summed back), never retuned.
        ASSERT_EQ (r->lead.size(), choir.audio.size());
        double diff = 0.0, power = 0.0;
        for (size_t i = 0; i < r->lead.size(); ++i)
        {
            diff += (r->lead[i] - choir.audio[i]) * (r->lead[i] - choir.audio[i]);
            power += choir.audio[i] * choir.audio[i];
        }
        EXPECT_LT (10.0 * std::log10 (diff / power + 1e-30), -40.0) << "the choir role leaves the take untuned";
    }
    const auto info = t.choirScene();
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->voices, 4);
    EXPECT_EQ (t.sceneProgress.load(), -1.0f);

    // The stems sum back to about the recording.
    double err = 0.0, ref = 0.0;
    for (std::int64_t i = 0; i < (std::int64_t)r->lead.size(); ++i)
    {
        float sum = 0.0f;
        for (int v = 0; v < 4; ++v)
            sum += trobe::cscene::stemSample (*r, v, i);
        err += (sum - r->lead[(size_t)i]) * (sum - r->lead[(size_t)i]);
        ref += r->lead[(size_t)i] * r->lead[(size_t)i];
    }
    EXPECT_LT (10.0 * std::log10 (err / ref), -30.0);
    EXPECT_EQ (trobe::cscene::stemSample (*r, 4, 100), 0.0f);
    EXPECT_EQ (trobe::cscene::stemSample (TakeTuner::Render{}, 0, 100), 0.0f);

    // Same lead: the cached stems come with the next render at once.
    const auto stems = r->stems;
    t.renderTake();
    r = t.publishedRender();
    EXPECT_EQ (r->stems, stems);

    // Another role: no stems, no report.
    setParam (p, "role", 0.0f);
    t.renderTake();
    EXPECT_EQ (t.publishedRender()->stems, nullptr);
    EXPECT_EQ (t.choirScene(), nullptr);
}
} // namespace
