#include <gtest/gtest.h>

#include <cmath>

#include "tests/vocal/engine/synthetic_take.h"

// Downward shifts of an octave or two: the dropped voice of the vox bass, the low harmony and
// the choir's basses. Grains an octave down land on their own analysis marks, so grains wider
// than the analysis period would add back up to the input.
namespace
{
TEST (PsolaDown, OctavesDownMeasureOctavesDownWithAndWithoutAFormantShift)
{
    const double fs = 24000.0;
    const auto t = trobe::test::syntheticTake (fs, {{62.0f, 0.8}, {57.0f, 0.8}});
    ASSERT_EQ (t.notes.size(), 2u);
    const struct
    {
        double shift, formant;
    } cases[] = {{-12, 0}, {-24, 0}, {-12, 1.5}, {-24, -1.0}, {-7, 0}, {-7, 0.8}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shift * 100 + c.formant);
        const auto y = trobe::psola::render (t.analysis, t.signal.audio, std::vector<double> (t.midi.size(), c.shift),
                                             0.0, c.formant, 1.0f);
        const auto pitch = trobe::test::trackRendered (y, fs);
        for (const auto& n : t.notes)
        {
            const int mid = (n.first + n.last) / 2, quarter = (n.last - n.first) / 4;
            const double lead = trobe::test::medianPitch (t.f0, mid - quarter, mid + quarter);
            EXPECT_NEAR (trobe::test::medianPitch (pitch, mid - quarter, mid + quarter), lead + c.shift, 0.3);
        }
    }
}
} // namespace
