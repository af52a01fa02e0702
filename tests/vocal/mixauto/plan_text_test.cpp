/*
 * Checks the text form of a SavedPlan in both directions: writePlanText puts the room frequency
 * and up to two partners on one line, and readPlanText returns a plan with a status of empty, read
 * or damaged. ';' separates the room and the partners, '|' a partner's name and its three numbers,
 * so names lose both characters when written. The first test pins the exact text and the way back,
 * the second the limits, the skipped partners and the damaged texts.
 */
#include "vocal/mixauto/plan_text.h"

#include <gtest/gtest.h>

namespace
{
using trobe::mixmap::PlanTextStatus;
using trobe::mixmap::readPlanText;
using trobe::mixmap::SavedPlan;
} // namespace

TEST (PlanText, RoundTripsWhatTheProcessorSaves)
{
    SavedPlan plan;
    plan.roomHz = 2500.0f;
    plan.partners[0] = {"Backs L", 4000.0f, 2.5f, 1.0f};
    // Frequencies are written whole and dB values with one decimal: 3.04 becomes 3.0 and 0.96
    // becomes 1.0, so a plan returns only to the nearest 0.1 dB.
    plan.partners[1] = {"Ad;lib|2", 1600.0f, 3.04f, 0.96f};
    const auto text = trobe::mixmap::writePlanText (plan);
    EXPECT_EQ (text, "2500;Backs L|4000|2.5|1.0;Ad,lib/2|1600|3.0|1.0");

    const auto back = readPlanText (text);
    EXPECT_EQ (back.status, PlanTextStatus::read);
    EXPECT_FLOAT_EQ (back.plan.roomHz, 2500.0f);
    EXPECT_EQ (back.plan.partners[0].name, "Backs L");
    EXPECT_FLOAT_EQ (back.plan.partners[0].dipHz, 4000.0f);
    EXPECT_FLOAT_EQ (back.plan.partners[0].dipDb, 2.5f);
    EXPECT_FLOAT_EQ (back.plan.partners[0].duckDb, 1.0f);
    EXPECT_EQ (back.plan.partners[1].name, "Ad,lib/2") << "a name with ';' reads back with ','";

    SavedPlan one;
    one.roomHz = 0.0f;
    // Place 0 stays unnamed, so Choir moves from place 1 to place 0 on the way through the text; a
    // partner's place is not kept.
    one.partners[1] = {"Choir", 900.0f, 1.5f, 0.5f};
    const auto oneBack = readPlanText (trobe::mixmap::writePlanText (one));
    EXPECT_EQ (oneBack.plan.partners[0].name, "Choir") << "only named places are written";
    EXPECT_TRUE (oneBack.plan.partners[1].name.isEmpty());
}

// Numbers out of range are limited and a partner without exactly four parts is skipped, but an
// unreadable number among four parts damages everything: "2500;A|900|deep|1" gives room 0, not
// 2500.
TEST (PlanText, ReadsEachFieldWithinItsRange)
{
    const struct
    {
        const char* name;
        // The far too long row has four parts and good numbers, so its length alone makes it
        // damaged.
        juce::String text;
        PlanTextStatus status;
        float roomHz;
        // Counts the places filled from the front: when "bad" is skipped, B lands in partners[0],
        // where 900 Hz is then expected.
        int partners;
        float dipHz, dipDb, duckDb; // of the first partner
    } cases[] = {
        {"empty text: no plan", "", PlanTextStatus::empty, 0.0f, 0, 0, 0, 0},
        {"room only", "1600", PlanTextStatus::read, 1600.0f, 0, 0, 0, 0},
        {"room limited", "99999", PlanTextStatus::read, 8000.0f, 0, 0, 0, 0},
        {"negative room", "-40", PlanTextStatus::read, 0.0f, 0, 0, 0, 0},
        {"partner values limited", "0;A|50|9|-2", PlanTextStatus::read, 0.0f, 1, 200.0f, 6.0f, 0.0f},
        {"partner values limited above", "0;A|20000|-1|7", PlanTextStatus::read, 0.0f, 1, 12000.0f, 0.0f, 3.0f},
        {"three parts: ignored", "2500;A|4000|2.5", PlanTextStatus::read, 2500.0f, 0, 0, 0, 0},
        {"five parts: ignored", "2500;A|4000|2.5|1|x", PlanTextStatus::read, 2500.0f, 0, 0, 0, 0},
        {"second place read when the first is ignored", "2500;bad;B|900|1.5|0.5", PlanTextStatus::read, 2500.0f, 1,
         900.0f, 1.5f, 0.5f},
        {"fields after the third ignored", "2500;A|900|1|1;B|900|1|1;C|900|1|1", PlanTextStatus::read, 2500.0f, 2,
         900.0f, 1.0f, 1.0f},
        {"trailing separator", "2500;", PlanTextStatus::read, 2500.0f, 0, 0, 0, 0},
        {"room not a number", "abc;A|900|1|1", PlanTextStatus::damaged, 0.0f, 0, 0, 0, 0},
        {"room nan", "nan", PlanTextStatus::damaged, 0.0f, 0, 0, 0, 0},
        {"room empty", ";A|900|1|1", PlanTextStatus::damaged, 0.0f, 0, 0, 0, 0},
        {"partner number not a number", "2500;A|900|deep|1", PlanTextStatus::damaged, 0.0f, 0, 0, 0, 0},
        {"partner inf", "2500;A|inf|1|1", PlanTextStatus::damaged, 0.0f, 0, 0, 0, 0},
        {"an old free-form text", "plan:1", PlanTextStatus::damaged, 0.0f, 0, 0, 0, 0},
        {"far too long", "2500;" + juce::String::repeatedString ("x", 5000) + "|900|1|1", PlanTextStatus::damaged, 0.0f,
         0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = readPlanText (c.text);
        EXPECT_EQ (r.status, c.status);
        EXPECT_FLOAT_EQ (r.plan.roomHz, c.roomHz);
        // A name that is not empty is what marks a place as used.
        const int named =
            (r.plan.partners[0].name.isNotEmpty() ? 1 : 0) + (r.plan.partners[1].name.isNotEmpty() ? 1 : 0);
        EXPECT_EQ (named, c.partners);
        if (c.partners > 0)
        {
            EXPECT_FLOAT_EQ (r.plan.partners[0].dipHz, c.dipHz);
            EXPECT_FLOAT_EQ (r.plan.partners[0].dipDb, c.dipDb);
            EXPECT_FLOAT_EQ (r.plan.partners[0].duckDb, c.duckDb);
        }
        // Damage alone has a message, under either value of the flag; an empty text just means no
        // plan and stays silent.
        const bool damaged = c.status == PlanTextStatus::damaged;
        EXPECT_EQ (trobe::mixmap::planTextStatusText (r.status).text (false).isNotEmpty(), damaged);
        EXPECT_EQ (trobe::mixmap::planTextStatusText (r.status).text (true).isNotEmpty(), damaged);
    }
}
