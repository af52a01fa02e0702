/*
 * Checks how the harshness and sibilance depths for the de-esser are made: parameters plus live
 * offsets held to 0..1, or zero when the switch turns them off. The depths then go to
 * SmartDeEsser::set, which leaves the de-esser inactive when both are zero.
 */
#include "vocal/processor/mixing/smart_de_ess_control.h"

#include "vocal/dsp/dynamics/smart_de_esser.h"

#include <gtest/gtest.h>

TEST (SmartDeEssControl, TheEnvironmentSwitchReadsLikeAFlag)
{
    struct Case
    {
        const char* value;
        bool off;
    };
    // The text answers "is the de-esser switched off?", so " OFF " means no; case and surrounding
    // spaces do not matter.
    const Case cases[] = {{"", false}, {"0", false},  {"false", false}, {" OFF ", false},
                          {"1", true}, {"yes", true}, {"true", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (trobe::SmartDeEssControl::switchedOffBy (c.value), c.off);
    }
}

TEST (SmartDeEssControl, DepthsWithLiveOffsetsAndTheSwitch)
{
    struct Case
    {
        const char* name;
        float h, s;
        bool live;
        float offH, offS;
        bool off;
        float wantH, wantS;
    };
    // Offsets count only when live: 0.4 + 0.3 gives 0.7, but stays 0.4 otherwise. 0.9 + 0.3 stops
    // at 1, and 0.1 - 0.3 at 0.
    const Case cases[] = {
        {"parameters alone", 0.4f, 0.6f, false, 0.3f, -0.2f, false, 0.4f, 0.6f},
        {"live offsets added", 0.4f, 0.6f, true, 0.3f, -0.2f, false, 0.7f, 0.4f},
        {"clamped to 0..1", 0.9f, 0.1f, true, 0.3f, -0.3f, false, 1.0f, 0.0f},
        {"non-finite offsets ignored", 0.5f, 0.5f, true, NAN, INFINITY, false, 0.5f, 0.5f},
        {"switched off", 0.9f, 0.9f, true, 0.1f, 0.1f, true, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = trobe::SmartDeEssControl::depths (c.h, c.s, c.live, c.offH, c.offS, c.off);
        EXPECT_FLOAT_EQ (d.harsh, c.wantH);
        EXPECT_FLOAT_EQ (d.sibilance, c.wantS);
    }
}

TEST (SmartDeEssControl, SwitchedOffTheDeEsserStaysInactiveWhateverTheParameters)
{
    trobe::SmartDeEsser ds;
    ds.prepare (48000.0);
    const auto on = trobe::SmartDeEssControl::depths (1.0f, 1.0f, true, 0.1f, 0.1f, false);
    ds.set (on.harsh, on.sibilance, 3000.0f, 7000.0f, -20.0f, -20.0f, 1.0f);
    EXPECT_TRUE (ds.isActive());
    // Only the last argument differs from the active set-up above.
    const auto off = trobe::SmartDeEssControl::depths (1.0f, 1.0f, true, 0.1f, 0.1f, true);
    ds.set (off.harsh, off.sibilance, 3000.0f, 7000.0f, -20.0f, -20.0f, 1.0f);
    EXPECT_FALSE (ds.isActive());
}
