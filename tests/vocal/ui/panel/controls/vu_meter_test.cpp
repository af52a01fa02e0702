/*
 * Tests VuMeter without waiting for real time: reductions are stored in the processor's status
 * meters and timerCallback is called by hand, one call per tick. The scale and lamp functions are
 * static and are checked on their own.
 */
#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/panel/controls/vu_meter.h"

#include <cmath>

namespace vu_meter_test
{
namespace
{
class VuMeterTest : public trobe::test::TempDataDir
{
protected:
    void publish (float fetDb, float optoDb)
    {
        proc.statusMeters.punchReductionDb.store (fetDb);
        proc.statusMeters.smoothReductionDb.store (optoDb);
    }
    VoixProcessor proc;
};
} // namespace

// The scale: 0 dB at the left end, 20 dB at the right end, nothing beyond.
TEST_F (VuMeterTest, ScaleEndsAndLamps)
{
    EXPECT_FLOAT_EQ (VuMeter::angleOf (0.0f), -0.72f);
    EXPECT_FLOAT_EQ (VuMeter::angleOf (20.0f), 0.72f);
    EXPECT_FLOAT_EQ (VuMeter::angleOf (30.0f), 0.72f);
    // The scale is a power curve, not linear: 10 dB gives 1.44 * 0.683 - 0.72, about 0.26, so half
    // the range already lies right of centre.
    EXPECT_NEAR (VuMeter::angleOf (10.0f), 1.44f * std::pow (0.5f, 0.55f) - 0.72f, 1e-6f);

    struct Case
    {
        float db;
        int lit;
    };
    // Each lamp covers 1.5 dB above -42, and a started step counts: -41.9 lights 1, -21 lights 21
    // / 1.5 = 14, and 28 is the limit.
    for (const auto& c : {Case{-100.0f, 0}, Case{-42.0f, 0}, Case{-41.9f, 1}, Case{-21.0f, 14}, Case{-3.0f, 26},
                          Case{0.0f, 28}, Case{6.0f, 28}})
    {
        SCOPED_TRACE (c.db);
        EXPECT_EQ (VuMeter::litLamps (c.db), c.lit);
    }
}

// The needle rises fast and falls slowly, reading both compressors' published reductions.
TEST_F (VuMeterTest, NeedleBallistics)
{
    VuMeter m (proc);
    publish (0.0f, 0.0f);
    m.timerCallback();
    EXPECT_EQ (m.reduction, 0.0f) << "idle compressors: the needle rests at 0 dB";

    publish (6.0f, 4.0f);
    m.timerCallback();
    // The reductions add up to 10 dB and one rising tick covers 85 % of the way from 0.
    EXPECT_NEAR (m.reduction, 8.5f, 1e-4f);

    publish (25.0f, 5.0f);
    for (int i = 0; i < 20; ++i)
        m.timerCallback();
    EXPECT_NEAR (m.reduction, 20.0f, 1e-3f) << "30 dB together stops at the right end";

    m.reduction = 10.0f;
    publish (0.0f, 0.0f);
    int ticks = 0;
    // The limit of 100 ends the loop if the needle never falls; 24 to 27 ticks of 16 ms make 0.38
    // to 0.43 s.
    while (m.reduction >= 0.1f && ticks < 100)
    {
        m.timerCallback();
        ++ticks;
    }
    EXPECT_GE (ticks, 24);
    EXPECT_LE (ticks, 27) << "about 0.4 s to fall from 10 dB";
}

// The timer runs only while the meter is shown; the level comes from the published peak.
TEST_F (VuMeterTest, RunsOnlyWhileShown)
{
    VuMeter m (proc);
    // Both start as true, so the check passes only if the call really sets them to false.
    bool self = true, children = true;
    m.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "the meter ignores the mouse";
    m.setVisible (true);
    ASSERT_TRUE (m.isVisible());
    EXPECT_EQ (m.getTimerInterval(), 16);
    m.setVisible (false);
    EXPECT_FALSE (m.isTimerRunning());
    m.timerCallback();
    EXPECT_EQ (m.level, proc.postCorePeakDb());
}
} // namespace vu_meter_test
