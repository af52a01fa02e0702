#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "test_signals.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/psola.h"
#include "vocal/engine/vbass_track.h"

namespace psola_rerender_test
{
namespace
{
namespace ts = trobe::testsig;
namespace psola = trobe::psola;
namespace tune = trobe::tune;
namespace vbass = trobe::vbass;

constexpr double kFs = 48000.0;

// Two phrases of the default melody, so that there are segments before and after any edit.
struct Voice
{
    std::vector<float> x;
    std::vector<float> f0;
    psola::Analysis an;
};

const Voice& voice()
{
    static const Voice v = []
    {
        Voice out;
        ts::VoiceOptions o;
        o.sampleRate = kFs;
        for (const double base : {0.0, 5.2})
            for (auto n : ts::defaultPhrase())
            {
                n.startSec += base;
                o.notes.push_back (n);
            }
        out.x = ts::sungVoice (o).audio;
        out.f0 = tune::trackPitch (out.x, kFs, tune::kTakePitchSettings, {});
        out.f0.resize ((size_t)((double)out.x.size() / (0.01 * kFs)) + 2, 0.0f);
        psola::analyse (out.an, out.x, kFs, out.f0);
        return out;
    }();
    return v;
}

// A stand-in for the unvoiced formant pass: any change of the samples it is allowed to touch.
std::vector<float> fakeWarp (const psola::Analysis&, const std::vector<float>& x, const std::vector<std::uint8_t>& mask,
                             const psola::UnvoicedContext& c)
{
    auto y = x;
    for (size_t i = 0; i < y.size(); ++i)
        if (mask[i] != 0) y[i] *= (float)(1.0 + 0.01 * c.shiftSemitones);
    return y;
}

// The segment holding the middle of the take's voiced time, and its frames.
const psola::Segment& middleSegment()
{
    const auto& s = voice().an.segments;
    return s[s.size() / 2];
}

double nullDb (const std::vector<float>& a, const std::vector<float>& b)
{
    double e = 0.0, s = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        e += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
        s += (double)b[i] * b[i];
    }
    return 10.0 * std::log10 ((e + 1e-30) / (s + 1e-30));
}

// A layer laid again over the segments a curve edit reaches is the full render of the edited
// curve, sample for sample, whether the segments blend with the samples or with a formant pass.
TEST (PsolaRerender, EditedSegmentsLaidAgainEqualAFullRender)
{
    const auto& v = voice();
    ASSERT_GE (v.an.segments.size(), 6u);
    const auto frames = v.f0.size();
    const auto& seg = middleSegment();
    const int f0 = (int)(seg.start / 480), f1 = (int)(seg.end / 480);

    struct Case
    {
        const char* name;
        double minShift, formant;
        float gain;
        bool unvoiced;
        double before, after; // shift over the edited frames
    };
    const Case cases[] = {
        {"lead: a note moved two steps", 0.02, 0.0, 1.0f, false, 0.3, 2.0},
        {"lead: a note put back to its sung pitch", 0.02, 0.0, 1.0f, false, 0.5, 0.0},
        {"harmony layer with a formant pass", 0.0, 3.0, 0.3f, true, 12.0, 14.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<double> before (frames, 0.2), after;
        for (int f = f0; f <= f1; ++f)
            before[(size_t)f] = c.before;
        after = before;
        for (int f = f0 + 2; f <= f1 - 2; ++f)
            after[(size_t)f] = c.after;
        const psola::UnvoicedShift warp = c.unvoiced ? psola::UnvoicedShift (fakeWarp) : psola::UnvoicedShift{};
        psola::EdgeSamples edges;
        const auto first =
            psola::render (v.an, v.x, before, c.minShift, c.formant, c.gain, nullptr, c.unvoiced, warp, &edges);
        ASSERT_TRUE (edges.valid);
        EXPECT_EQ (edges.warped, c.unvoiced);

        std::vector<std::uint8_t> changed (frames, 0);
        for (size_t f = 0; f < frames; ++f)
            changed[f] = before[f] != after[f] ? 1 : 0;
        const auto redo = psola::segmentsTouching (v.an, changed, {});
        int laid = 0;
        for (const auto r : redo)
            laid += r;
        EXPECT_GE (laid, 1);
        EXPECT_LE (laid, 3) << "only the edited segment and its neighbours within a frame";

        const auto partial =
            psola::rerender (v.an, v.x, after, c.minShift, c.formant, c.gain, nullptr, first, redo, edges);
        const auto full = psola::render (v.an, v.x, after, c.minShift, c.formant, c.gain, nullptr, c.unvoiced, warp);
        ASSERT_EQ (partial.size(), full.size());
        EXPECT_EQ (std::memcmp (partial.data(), full.data(), full.size() * sizeof (float)), 0)
            << "null " << nullDb (partial, full) << " dB";
        EXPECT_NE (full, first) << "the edit changed the render";
    }
}

// Changed samples (a note's level edit) lay the segments they reach and take the new samples
// between segments; a formant pass under changed samples refuses, so the caller renders in full.
TEST (PsolaRerender, ChangedSamplesAndWhatCannotBeDoneInPlaces)
{
    const auto& v = voice();
    const auto frames = v.f0.size();
    const std::vector<double> shift (frames, 1.0);
    psola::EdgeSamples edges;
    const auto first = psola::render (v.an, v.x, shift, 0.02, 0.0, 1.0f, nullptr, false, {}, &edges);

    const auto& seg = middleSegment();
    const std::int64_t a = seg.start - 2400, b = seg.end + 2400; // reaches into the gaps around it
    auto louder = v.x;
    for (auto i = a; i < b; ++i)
        louder[(size_t)i] *= 0.5f;
    const std::vector<std::pair<std::int64_t, std::int64_t>> spans{{a, b}};
    const auto redo = psola::segmentsTouching (v.an, std::vector<std::uint8_t> (frames, 0), spans);
    const auto partial = psola::rerender (v.an, louder, shift, 0.02, 0.0, 1.0f, nullptr, first, redo, edges, spans);
    const auto full = psola::render (v.an, louder, shift, 0.02, 0.0, 1.0f);
    ASSERT_EQ (partial.size(), full.size());
    EXPECT_EQ (std::memcmp (partial.data(), full.data(), full.size() * sizeof (float)), 0)
        << "null " << nullDb (partial, full) << " dB";

    psola::EdgeSamples warpedEdges;
    const auto warped = psola::render (v.an, v.x, shift, 0.0, 2.0, 0.3f, nullptr, true, fakeWarp, &warpedEdges);
    EXPECT_TRUE (
        psola::rerender (v.an, louder, shift, 0.0, 2.0, 0.3f, nullptr, warped, redo, warpedEdges, spans).empty());
    EXPECT_TRUE (
        psola::rerender (v.an, v.x, shift, 0.02, 0.0, 1.0f, nullptr, std::vector<float> (10), redo, edges).empty())
        << "a previous render of another length";
}

// The vox-bass measures of a lead changed in one place are measured again from the checkpoint
// before it until the filters settle back onto the old run: the same numbers as a full pass.
TEST (PsolaRerender, LeadMeasuresAgainOnlyWhereTheLeadChanged)
{
    const auto& v = voice();
    const auto frames = v.f0.size();
    vbass::LeadMeasures m;
    vbass::measureLead (m, v.x, kFs, 480.0, frames, nullptr, true);
    ASSERT_TRUE (m.valid);
    EXPECT_EQ (m.framesMeasured, frames);

    const auto& seg = middleSegment();
    auto changed = v.x;
    for (auto i = seg.start; i < seg.end; ++i)
        changed[(size_t)i] *= 0.7f;
    const std::vector<std::pair<std::int64_t, std::int64_t>> spans{{seg.start, seg.end}};
    vbass::measureLead (m, changed, kFs, 480.0, frames, &spans, true);
    vbass::LeadMeasures full;
    vbass::measureLead (full, changed, kFs, 480.0, frames, nullptr, true);
    EXPECT_LT (m.framesMeasured, frames / 2) << "measured " << m.framesMeasured << " of " << frames;
    EXPECT_EQ (m.rms, full.rms);
    EXPECT_EQ (m.hiss, full.hiss);
    EXPECT_EQ (m.bandDb, full.bandDb);
    EXPECT_EQ (m.states, full.states);

    // A lead of another length is measured in full.
    std::vector<float> shorter (changed.begin(), changed.end() - 4800);
    vbass::measureLead (m, shorter, kFs, 480.0, frames - 10, &spans, true);
    EXPECT_EQ (m.framesMeasured, frames - 10);
}
} // namespace
} // namespace psola_rerender_test
