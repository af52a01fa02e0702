#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/take_view/analyse_card.h"

#include <cmath>

namespace analyse_card_test
{
namespace
{
using trobe::ui::AnalyseCard;
using AnalyseCardTest = trobe::test::TempDataDir;
} // namespace

// The card's title follows the tuner: analysis progress clamped to 1..99 %, ready, a file waiting
// to be lined up, waiting.
TEST_F (AnalyseCardTest, StatusFollowsTheTuner)
{
    VoixProcessor proc;
    auto& t = *proc.takeTuner();
    struct Case
    {
        const char* name;
        int state;
        double startMs, nowMs;
        float expected;
        bool ready, placed;
        const char *english, *french;
        int colour;
    };
    const Case cases[]{
        {"6 s of 12", 2, 1000.0, 7000.0, 12.0f, false, true, "ANALYSING  50 %", "ANALYSE  50 %", 0},
        {"just started", 3, 1000.0, 1000.0, 12.0f, false, true, "ANALYSING  1 %", "ANALYSE  1 %", 0},
        {"over time", 2, 0.0, 60000.0, 12.0f, false, true, "ANALYSING  99 %", "ANALYSE  99 %", 0},
        {"ready", 4, 0.0, 0.0, 0.0f, true, true, "READY  ✓", "PRÊT  ✓", 1},
        {"a file waits to be lined up", 4, 0.0, 0.0, 0.0f, true, false, "FILE READY", "FICHIER PRÊT", 0},
        {"nothing yet", 0, 0.0, 0.0, 0.0f, false, true, "WAITING", "EN ATTENTE", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        t.status = c.state;
        t.analysisStartMs = c.startMs;
        t.expectedSeconds = c.expected;
        t.renderReady = c.ready;
        t.captureOwnsTimeline = c.placed;
        for (const bool french : {false, true})
        {
            const auto s = AnalyseCard::statusOf (t, french, c.nowMs);
            EXPECT_EQ (s.title, juce::String (juce::CharPointer_UTF8 (french ? c.french : c.english)));
            EXPECT_EQ (s.colour, c.colour);
            EXPECT_FALSE (s.hint.isEmpty());
        }
    }
    t.status = 0;
}

// The card's count never goes back while the take is analysed and rendered: a restarted
// analysis (a later stamp, a longer estimate) keeps the highest percent shown.
TEST_F (AnalyseCardTest, ProgressNeverGoesBack)
{
    VoixProcessor proc;
    auto& t = *proc.takeTuner();
    t.captureOwnsTimeline = true;
    t.renderReady = false;
    struct Step
    {
        const char* what;
        int state;
        double startMs, nowMs;
        float expected;
        int want;
    };
    const Step steps[]{
        {"most of the way", 2, 0.0, 9500.0, 10.0f, 95},
        {"analysis started again", 2, 9000.0, 10000.0, 12.0f, 95},
        {"render", 3, 9000.0, 20000.0, 10.0f, 99},
        {"analysed, waiting for its render", 4, 9000.0, 21000.0, 10.0f, -1},
        {"a new analysis after it", 2, 30000.0, 31000.0, 10.0f, 10},
    };
    int shown = -1;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        t.status = s.state;
        t.analysisStartMs = s.startMs;
        t.expectedSeconds = s.expected;
        const auto status = AnalyseCard::statusOf (t, false, s.nowMs, shown);
        EXPECT_EQ (status.percent, s.want);
        if (s.want >= 0) EXPECT_EQ (status.title, "ANALYSING  " + juce::String (s.want) + " %");
        shown = status.percent;
    }
    t.status = 0;
}

// The meter rises at once and falls a fifth of the way per tick; -6 dBFS fills it, silence empties it.
TEST_F (AnalyseCardTest, MeterBallistics)
{
    EXPECT_FLOAT_EQ (AnalyseCard::meterStep (0.0f, std::pow (10.0f, -6.0f / 20.0f)), 1.0f);
    EXPECT_FLOAT_EQ (AnalyseCard::meterStep (0.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (AnalyseCard::meterStep (0.2f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (AnalyseCard::meterStep (1.0f, 0.0f), 0.8f);
    const float half = std::pow (10.0f, -30.0f / 20.0f); // -30 dBFS: half the bar
    EXPECT_NEAR (AnalyseCard::meterStep (0.0f, half), 0.5f, 1e-4f);
}
} // namespace analyse_card_test
