/*
 * Checks that moveRegionEdits shifts zones, keeps and adjustments by a number of samples and
 * stores the new base, while note edits keep their frames. A snapshot taken before the move is
 * compared with one taken after it.
 */
#include <gtest/gtest.h>

#include "vocal/take/take_edits.h"

TEST (TakeEditsMove, RelocationMovesRegionEditsOnly)
{
    trobe::TakeEdits e (48000.0);
    e.rebaseEdits (480000, true);
    e.drawZone (500000, 520000, 1, 1.0f);
    e.addKeep (530000, 540000);
    e.setMod (0, 550000, 560000, -12.0f);
    e.setNotePitch (200, 60.0f, 0.0f);
    const auto before = e.snapshot();
    ASSERT_FALSE (before.zones.empty());
    ASSERT_FALSE (before.keeps.empty());
    ASSERT_FALSE (before.mods.empty());

    // The first argument is the shift, the second the new base: 480000 + 16 = 480016. The keep
    // from 530000 to 540000 therefore ends up at 530016 to 540016.
    e.moveRegionEdits (16, 480016);
    const auto after = e.snapshot();
    ASSERT_EQ (after.zones.size(), before.zones.size());
    for (size_t i = 0; i < after.zones.size(); ++i)
        EXPECT_EQ (after.zones[i], (trobe::TakeEdits::Span{before.zones[i].start + 16, before.zones[i].end + 16}));
    ASSERT_EQ (after.keeps.size(), before.keeps.size());
    EXPECT_EQ (after.keeps[0], (trobe::TakeEdits::Span{530016, 540016}));
    ASSERT_EQ (after.mods.size(), before.mods.size());
    for (size_t i = 0; i < after.mods.size(); ++i)
    {
        EXPECT_EQ (after.mods[i].start, before.mods[i].start + 16);
        EXPECT_EQ (after.mods[i].end, before.mods[i].end + 16);
        EXPECT_EQ (after.mods[i].value, before.mods[i].value);
    }
    EXPECT_EQ (after.editsBase, 480016);
    // Note edits count from the take's start: they stay.
    ASSERT_EQ (after.pitchEdits.size(), 1u);
    EXPECT_EQ (after.pitchEdits[0].frame, before.pitchEdits[0].frame);
}
