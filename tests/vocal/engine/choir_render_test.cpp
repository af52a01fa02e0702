#include <gtest/gtest.h>

#include <cmath>

#include "tests/vocal/engine/synthetic_take.h"
#include "vocal/engine/choir_render.h"
#include "vocal/voices/choir_engine.h"

namespace choir_render_test
{
namespace
{
namespace choir = trobe::choir;
using trobe::ScaleMask;
constexpr double kFs = 24000.0;
const ScaleMask cMajor{0, 0xAB5, 0.0f};

const trobe::test::SyntheticTake& take()
{
    // C major: E, G, C, A, each 0.7 s.
    static const auto t = trobe::test::syntheticTake (kFs, {{64.0f, 0.7}, {67.0f, 0.7}, {60.0f, 0.7}, {57.0f, 0.7}});
    return t;
}

// A steady choir: no detune, drift, vibrato or timing spread, so each section is one pitch.
choir::ChoirRenderSettings steady (int harmony, int section)
{
    choir::ChoirRenderSettings s;
    s.singers = 4;
    s.harmony = harmony;
    s.words = 2;
    s.human = 0.0f;
    s.vibratoCents = 0.0f;
    s.detuneCents = 0.0f;
    s.timingMs = 0.0f;
    s.breath = 0.0f;
    for (int k = 0; k < 4; ++k)
        s.sections[k] = k == section;
    return s;
}

TEST (ChoirRender, EachSectionSingsThePlannedChordNotes)
{
    const auto& t = take();
    ASSERT_EQ (t.notes.size(), 4u);
    const std::vector<double> correction;
    const auto plan = choir::buildPlan (t.midi, correction, t.notes, cMajor, nullptr);
    ASSERT_EQ (plan.notes.size(), 4u);
    for (int section = 0; section < 4; ++section)
    {
        SCOPED_TRACE (section);
        const auto v = trobe::harmonyVoicing (5, section); // church choir
        const auto curves = choir::sectionCurves (t.midi, correction, plan, cMajor, {v.steps, v.octave, v.mode});
        choir::ChoirAudio out;
        ASSERT_TRUE (choir::render (out, t.analysis, t.signal.audio, t.midi, correction, t.notes, cMajor, kFs,
                                    steady (5, section), {}, {}, {}));
        ASSERT_EQ (out.left.size(), t.signal.audio.size());
        const auto pitch = trobe::test::trackRendered (out.left, kFs);
        for (const auto& pn : plan.notes)
        {
            const int mid = (pn.first + pn.last) / 2, quarter = (pn.last - pn.first) / 4;
            const double target = curves.target[(size_t)mid];
            ASSERT_TRUE (std::isfinite (target));
            // The target is a tone of the planned chord.
            const int pc = ((int)std::lround (target) % 12 + 12) % 12;
            const int d = pn.degree;
            ASSERT_GE (d, 0);
            EXPECT_TRUE (pc == plan.degrees[d] || pc == plan.degrees[(d + 2) % 7] || pc == plan.degrees[(d + 4) % 7]);
            const double sung = trobe::test::medianPitch (pitch, mid - quarter, mid + quarter);
            ASSERT_TRUE (std::isfinite (sung)) << "note at frame " << mid;
            EXPECT_NEAR (sung, target, 0.3) << "note at frame " << mid;
        }
    }
}

TEST (ChoirRender, MidiNotesAreSungWhereTheySound)
{
    const auto& t = take();
    const std::vector<choir::MidiNote> notes{{20.0, 120.0, 55}, {180.0, 290.0, 62}};
    choir::ChoirAudio out;
    ASSERT_TRUE (choir::render (out, t.analysis, t.signal.audio, t.midi, {}, t.notes, cMajor, kFs, steady (7, 0), {},
                                {}, notes));
    const auto pitch = trobe::test::trackRendered (out.left, kFs);
    EXPECT_NEAR (trobe::test::medianPitch (pitch, 50, 110), 55.0, 0.3);
    EXPECT_NEAR (trobe::test::medianPitch (pitch, 200, 270), 62.0, 0.3);
    // Between the notes the gate closes (once the early reflections have passed).
    const auto rms = [&] (double from, double to)
    {
        double sum = 0.0;
        for (auto i = (size_t)(from * kFs); i < (size_t)(to * kFs); ++i)
            sum += (double)out.left[i] * out.left[i];
        return std::sqrt (sum / ((to - from) * kFs));
    };
    EXPECT_LT (rms (1.35, 1.75), 0.05 * rms (0.6, 1.0));
}

TEST (ChoirRender, SeatsStopsAndFallbacks)
{
    const auto& t = take();
    choir::ChoirAudio out;
    auto s = steady (0, 0);
    s.sections[0] = false;
    ASSERT_TRUE (choir::render (out, t.analysis, t.signal.audio, t.midi, {}, t.notes, cMajor, kFs, s, {}, {}, {}));
    EXPECT_TRUE (std::all_of (out.left.begin(), out.left.end(), [] (float x) { return x == 0.0f; }))
        << "no lit section: silence";

    // A stop between singers: false, and no later singer is touched.
    s = steady (0, 0);
    s.sections[1] = true;
    int progressCalls = 0, stopCalls = 0;
    EXPECT_FALSE (choir::render (
        out, t.analysis, t.signal.audio, t.midi, {}, t.notes, cMajor, kFs, s, [&] { return ++stopCalls > 2; },
        [&] (float) { ++progressCalls; }, {}));
    EXPECT_EQ (stopCalls, 3);
    EXPECT_EQ (progressCalls, 2);

    // MIDI harmony without notes or chords sings in unison; identical inputs, identical audio.
    auto midiNoNotes = steady (7, 0);
    auto unison = steady (0, 0);
    midiNoNotes.human = unison.human = 0.7f;
    midiNoNotes.detuneCents = unison.detuneCents = 12.0f;
    choir::ChoirAudio a, b, c;
    ASSERT_TRUE (
        choir::render (a, t.analysis, t.signal.audio, t.midi, {}, t.notes, cMajor, kFs, midiNoNotes, {}, {}, {}));
    ASSERT_TRUE (choir::render (b, t.analysis, t.signal.audio, t.midi, {}, t.notes, cMajor, kFs, unison, {}, {}, {}));
    ASSERT_TRUE (choir::render (c, t.analysis, t.signal.audio, t.midi, {}, t.notes, cMajor, kFs, unison, {}, {}, {}));
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (b.left, c.left);
    EXPECT_EQ (b.right, c.right);
    EXPECT_NE (b.left, b.right) << "the singers are spread over the stage";

    // Nothing to sing.
    EXPECT_TRUE (choir::render (out, t.analysis, {}, t.midi, {}, t.notes, cMajor, kFs, unison, {}, {}, {}));
    EXPECT_TRUE (out.left.empty());
}

TEST (ChoirRender, SingerCurvesFollowTheLeadWithScoopAndGlide)
{
    // One long lead note at 60 and a section a third above it.
    std::vector<double> lead (200, 60.0);
    choir::SectionCurves curves;
    curves.target.assign (200, 64.0);
    curves.follow.assign (200, 64.0);
    curves.seconds.assign (200, 0.0f);
    for (size_t f = 0; f < 200; ++f)
        curves.seconds[f] = (float)f * 0.01f;
    float jitter[20]{};
    choir::ChoirRenderSettings s;
    s.vibratoCents = 0.0f;
    s.detuneCents = 0.0f;
    const auto c = choir::singerCurve (jitter, 1, curves, false, lead, {}, s);
    EXPECT_LT (c.shift[0], 4.0) << "starts with a scoop from below";
    EXPECT_NEAR (c.shift[199], 4.0, 1e-3) << "glides onto the interval";
    for (size_t f = 1; f < 200; ++f)
        EXPECT_GE (c.shift[f], c.shift[f - 1] - 1e-9);
    // An unvoiced lead holds the shift.
    lead[100] = std::nan ("");
    const auto held = choir::singerCurve (jitter, 1, curves, false, lead, {}, s);
    EXPECT_DOUBLE_EQ (held.shift[100], held.shift[99]);
}
} // namespace
} // namespace choir_render_test
