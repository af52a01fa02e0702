/*
 * Tests how blocks of creative effects placed on a recorded vocal take change what playback gives
 * out. The main fixture builds a take from a synthetic sung phrase, hands blocks to the tuner's
 * edits, waits until the worker has put them into the published render's plan, then pulls audio
 * through playBlock and measures it. Because the worker runs on its own, a test has to wait for a
 * settled state before it reads a render or a plan. The last two tests skip that path and call the
 * reverse-swell renderer directly with plans made by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "alloc_counter.h"
#include "lock_counter.h"
#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/dsp/voice_block.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_edits.h"
#include "tests/support/wait_until.h"

namespace take_fx_test
{
namespace
{
namespace ts = trobe::testsig;
namespace fx = trobe::fx;
using trobe::TakeTuner;

constexpr double kRate = 48000.0;
constexpr std::int64_t kStart = 48000; // the take starts 1 s into the song
constexpr double kOnset = 2.65;        // a phrase starts here after a breath gap (seconds into the take)

// Turns take time into a sample index counted from the take's first sample, cut toward zero: at
// (2.25) is 108000. Host positions need kStart added, so the same moment is host sample 156000.
std::int32_t at (double seconds)
{
    return (std::int32_t)(seconds * kRate);
}

// The bounds are take samples, not host samples. What p1 means depends on the type: the tests
// below find it again as the echo time, the amount of lush or room, or the semitones of a pitch
// block. A test that needs level, p2, p3 or formant sets it on the returned block.
fx::Block block (int type, double from, double to, float p1 = 0.8f)
{
    fx::Block b;
    b.type = type;
    b.start = at (from);
    b.end = at (to);
    b.p1 = p1;
    b.manual = 1;
    return b;
}

// Divides by the requested length b - a even where x ends earlier, so absent samples count as
// silence. a must not exceed b, since the subtraction is unsigned; an empty window gives 0.
double rms (const std::vector<float>& x, size_t a, size_t b)
{
    double s = 0.0;
    for (size_t i = a; i < b && i < x.size(); ++i)
        s += (double)x[i] * x[i];
    return std::sqrt (s / (double)std::max<size_t> (1, b - a));
}

// One played stretch of host time with every output the playback fills.
struct Played
{
    // play() adds the same number of samples to each of these per audio block, so one index means
    // the same moment in all six.
    std::vector<float> left, lead, high, tailL, tailR, glitch;
    std::vector<fx::State> states; // one per audio block
};

// A take with creative mode on; blocks go in through the tuner's edits, as the effect director's
// do, and the worker applies them.
class TakeFx : public trobe::test::TempDataDir
{
protected:
    // The order matters: the data-folder set-up runs before the processor is made, the tuner gets
    // its rate before a take is built, and creative mode is already on when the first render is
    // asked for.
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor> (true);
        tuner = proc->takeTuner();
        tuner->prepare (kRate);
        edits = &tuner->edits;
        setPlain ("fx_on", 1.0f);
        setPlain ("fx_glitch", 0.7f);
        voice = ts::sungPhrase (kRate).audio;
        // The render goes on after buildTake returns, so the fixture waits for it before a test
        // body starts.
        ASSERT_TRUE (tuner->buildTake (voice, kStart));
        ASSERT_TRUE (waitFor ([&] { return settled(); }));
    }

    void TearDown() override
    {
        // tuner and edits point into the processor, and its worker may still be busy with the data
        // folder, so the processor goes before the folder set-up is undone.
        proc.reset();
        TempDataDir::TearDown();
    }

    void setPlain (const char* id, float v)
    {
        // Hosts deal in values from 0 to 1, so the plain value is converted through the
        // parameter's own range. On an unknown id the ASSERT leaves just this helper: the failure
        // is recorded, but the calling test runs on.
        auto* p = proc->tree()->getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    static bool waitFor (const std::function<bool()>& done, int ms = 20000)
    {
        return trobe::test::waitUntil (done, std::chrono::milliseconds (ms));
    }

    // Status 4 alone is not enough: a live edit or a full render can still be waiting, so both
    // request flags and the request counter must be clear as well.
    bool settled() const
    {
        return tuner->status.load() == 4 && !tuner->fullRenderRequest.load() && tuner->renderRequests() == 0
               && !edits->liveFxRequest.load() && tuner->publishedRender() != nullptr;
    }

    // The plan hangs on the published render and can be exchanged without a new render, so callers
    // fetch it afresh at each poll. Null while nothing is published.
    const fx::Plan* plan() const
    {
        const auto r = tuner->publishedRender();
        return r != nullptr ? r->planSlot.current.load() : nullptr;
    }

    // Hands the blocks to the edits and waits until the playing render's plan carries them.
    std::shared_ptr<const TakeTuner::Render> apply (const std::vector<fx::Block>& blocks)
    {
        // The returned version is matched against the plan's editGeneration, because the block
        // count alone could fit an older plan, for example when one echo block is replaced by one
        // lush block.
        const int version = edits->setFxEvents (blocks);
        // EXPECT and not ASSERT, since gtest's ASSERT macros do not compile in a function that
        // returns a value. After a timeout the caller still gets whatever render is published.
        EXPECT_TRUE (waitFor ([&] {
            const auto* p = plan();
            return settled() && p != nullptr && p->editGeneration == version && p->blocks.size() == blocks.size();
        }));
        EXPECT_TRUE (waitFor ([&] { return settled(); }));
        return tuner->publishedRender();
    }

    // The same for blocks the render bakes into audio: waits for the full render that follows.
    std::shared_ptr<const TakeTuner::Render> applyAndRender (const std::vector<fx::Block>& blocks)
    {
        // Read before the blocks go in: the full render may finish while apply() is still waiting,
        // and a count taken afterwards would then wait for a further render that does not come.
        const int renders = tuner->rendersDone.load();
        apply (blocks);
        EXPECT_TRUE (waitFor ([&] { return tuner->rendersDone.load() > renders && settled(); }));
        return tuner->publishedRender();
    }

    // Steps through host time in whole blocks, so the last one can run past toSec: 0.95 to 1.15 s
    // is 9600 samples, which takes 38 blocks of 256 and returns 9728. A render must already be
    // published, since its take start and lead are read below.
    Played play (double fromSec, double toSec, int n = 256)
    {
        Played out;
        const auto r = tuner->publishedRender();
        for (auto pos = kStart + at (fromSec); pos < kStart + at (toSec); pos += n)
        {
            // New zeroed buffers for each block, so an output that playBlock leaves alone reads as
            // silence and not as the block before.
            std::vector<float> l (n), rr (n), high (n), tl (n), tr (n), g (n);
            for (int i = 0; i < n; ++i)
                l[i] = rr[i] = input (pos + i);
            fx::State st;
            float* highLayer[1] = {high.data()};
            tuner->playBlock (l.data(), rr.data(), n, true, pos, highLayer, nullptr, nullptr, nullptr, st, nullptr,
                              nullptr, nullptr, nullptr, 0, tl.data(), tr.data(), g.data());
            out.states.push_back (st);
            for (int i = 0; i < n; ++i)
            {
                // The lead is copied straight from the render at the same positions. It gives a
                // reference without playback effects to set against the left output.
                const auto k = pos + i - r->takeStart;
                out.lead.push_back (k >= 0 && k < (std::int64_t)r->lead.size() ? r->lead[(size_t)k] : 0.0f);
            }
            out.left.insert (out.left.end(), l.begin(), l.end());
            out.high.insert (out.high.end(), high.begin(), high.end());
            out.tailL.insert (out.tailL.end(), tl.begin(), tl.end());
            out.tailR.insert (out.tailR.end(), tr.begin(), tr.end());
            out.glitch.insert (out.glitch.end(), g.begin(), g.end());
        }
        return out;
    }

    float input (std::int64_t hostSample) const
    {
        // Before kStart and past the take's end the host track is silent.
        const auto k = hostSample - kStart;
        return k >= 0 && k < (std::int64_t)voice.size() ? voice[(size_t)k] : 0.0f;
    }

    // Owns the tuner and the edits: the two pointers below hold from SetUp until the reset in
    // TearDown.
    std::unique_ptr<VoixProcessor> proc;
    TakeTuner* tuner = nullptr;
    trobe::TakeEdits* edits = nullptr;
    std::vector<float> voice;
};

// Median pitch ratio of the rendered lead against the take between two times (seconds).
double pitchRatio (const std::vector<float>& lead, const std::vector<float>& take, double from, double to)
{
    // The tracks are indexed at 100 frames a second, so 0.9 to 1.2 s means frames 90 to 119.
    // Frames where either track has no pitch above 0 are left out.
    const auto a = trobe::tune::trackPitch (lead, kRate, trobe::tune::kTakePitchSettings, {});
    const auto b = trobe::tune::trackPitch (take, kRate, trobe::tune::kTakePitchSettings, {});
    std::vector<double> r;
    for (auto f = (size_t)(from * 100); f < (size_t)(to * 100) && f < a.size() && f < b.size(); ++f)
        if (a[f] > 0 && b[f] > 0) r.push_back (a[f] / b[f]);
    // No frame with pitch in both gives 0, which is far enough from the expected ratios to fail
    // the comparison.
    if (r.empty()) return 0.0;
    // The median keeps a few octave slips of the tracker from moving the result. With an even
    // count the upper of the two middle values is taken.
    std::nth_element (r.begin(), r.begin() + (long)r.size() / 2, r.end());
    return r[r.size() / 2];
}

// Each case replaces the block of the one before, plays 0.95 to 1.15 s and checks either the last
// state or the collected audio. The played span stays about 0.1 s inside the block's edges, away
// from where the effect starts and stops.
TEST_F (TakeFx, EachBlockTypeActsOnPlaybackAsItsTypeSays)
{
    // One block over the C4 note (0.8 .. 1.3 s); playback is measured over its middle.
    struct Case
    {
        const char* name;
        fx::Block block;
        std::function<void (const Played&)> check;
    };
    // An echo takes its time from p1 and its amount from level, so 0.3 must come out as echoTime
    // and 1.5 as echo.
    auto echo = block (fx::Echo, 0.85, 1.25, 0.3f);
    echo.level = 1.5f;
    auto up = block (fx::Octave, 0.85, 1.25);
    up.p2 = 1.0f;
    auto chop = block (fx::Glitch, 0.85, 1.25, 0.0f);
    chop.p2 = 0.5f;  // half of each slice sounds
    chop.p3 = 0.25f; // quarter-beat slices
    // The state of the last audio block, by which time a fade or sweep has had about 0.3 s since
    // the block's start.
    const auto last = [] (const Played& p) { return p.states.back(); };
    const std::vector<Case> cases {
        {"echo", echo,
         [&] (const Played& p) {
             EXPECT_FLOAT_EQ (last (p).echo, 1.5f);
             EXPECT_FLOAT_EQ (last (p).echoTime, 0.3f);
         }},
        {"lush", block (fx::Lush, 0.85, 1.25), [&] (const Played& p) { EXPECT_FLOAT_EQ (last (p).lush, 0.8f); }},
        {"filter", block (fx::Filter, 0.85, 1.25, 1.0f),
         [&] (const Played& p) {
             EXPECT_FLOAT_EQ (last (p).filter, 1.0f);
             EXPECT_LT (last (p).filterHigh, 17000.0f) << "the Close sweep is under way";
         }},
        {"octave", up,
         [&] (const Played& p) {
             EXPECT_FLOAT_EQ (last (p).octUp, 0.8f);
             EXPECT_GT (rms (p.high, 0, p.high.size()), 1e-3) << "the octave layer sounds";
         }},
        {"room", block (fx::Room, 0.85, 1.25, 0.5f), [&] (const Played& p) { EXPECT_FLOAT_EQ (last (p).room, 0.5f); }},
        {"glitch", chop,
         [&] (const Played& p) {
             // With half of each slice silent, the rms falls to about sqrt (0.5) = 0.71 of the
             // lead's, below the 0.8 limit; ungated playback would sit near 1.
             EXPECT_LT (rms (p.left, 0, p.left.size()), 0.8 * rms (p.lead, 0, p.lead.size())) << "gated slices";
             // The glitch output nears 1 where the gate is shut. EveryLayerFollowsTheLeadsGlitch
             // sorts its samples by the same reading.
             EXPECT_GT (*std::max_element (p.glitch.begin(), p.glitch.end()), 0.9f);
             EXPECT_TRUE (ts::allFinite (p.left));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        apply ({c.block});
        const auto p = play (0.95, 1.15);
        c.check (p);
        // Outside the block the effect is gone.
        const auto s = play (1.5, 1.52).states.back();
        // The sum must be exactly zero, so an effect still fading out 0.25 s after the block's end
        // fails too.
        EXPECT_EQ (s.echo + s.lush + s.filter + s.octUp + s.octDown + s.room, 0.0f);
    }
}

TEST_F (TakeFx, PitchBlocksRetuneTheLeadInTheirSpanOnly)
{
    const auto r = applyAndRender ({block (fx::Pitch, 0.8, 1.3, 5.0f)});
    // The render keeps the signature of the blocks baked into its audio. A match with the plan's
    // signature shows that audio and plan describe the same blocks.
    EXPECT_EQ (r->blocksSignature, fx::eventsSignature (r->planSlot.current.load()));
    // Five semitones up is 2^(5/12) = 1.335. This window lies inside the block; the next one
    // starts 0.4 s after its end, where the lead must keep the take's own pitch.
    EXPECT_NEAR (pitchRatio (r->lead, voice, 0.9, 1.2), std::exp2 (5.0 / 12.0), 0.02);
    EXPECT_NEAR (pitchRatio (r->lead, voice, 1.7, 2.1), 1.0, 0.02);
}

TEST_F (TakeFx, TheChoirRoleKeepsPitchBlocksOffTheLead)
{
    // In the choir role the lead is the recorded choir, which the scene analysis separates:
    // neither tuning nor pitch blocks move it.
    applyAndRender ({block (fx::Pitch, 0.8, 1.3, 5.0f)});
    // Counted once the pitch block is already in the audio, so the wait below ends with the render
    // that the role change causes, and a ratio of 1 shows that the shift was taken out again.
    const int renders = tuner->rendersDone.load();
    setPlain ("role", 4.0f);
    ASSERT_TRUE (waitFor ([&] { return tuner->rendersDone.load() > renders && settled(); }));
    const auto r = tuner->publishedRender();
    EXPECT_NEAR (pitchRatio (r->lead, voice, 0.9, 1.2), 1.0, 0.02);
}

TEST_F (TakeFx, ReverseSwellsSoundBeforeThePhraseOnset)
{
    // The block marks the room for the swell: the 0.4 s leading up to the onset, ending right on
    // it.
    const auto r = apply ({block (fx::Reverse, 2.25, kOnset, 0.0f)});
    const auto* p = r->planSlot.current.load();
    ASSERT_NE (p, nullptr);
    ASSERT_EQ (p->tails.size(), 1u);
    EXPECT_EQ (p->tails[0].start, at (2.25));
    const auto played = play (2.2, 2.75);
    // Take seconds to an index into the played buffers, which begin at 2.2 s: 2.25 s falls at
    // about sample 2400.
    const auto i = [] (double sec) { return (size_t)((sec - 2.2) * kRate); };
    EXPECT_EQ (rms (played.tailL, 0, i (2.25)), 0.0) << "nothing before the block";
    // Both windows last 0.1 s, one near the block's start and one ending 10 ms before the onset,
    // so their levels compare directly.
    const double early = rms (played.tailL, i (2.27), i (2.37)), late = rms (played.tailL, i (2.54), i (2.64));
    EXPECT_GT (late, 1e-3);
    EXPECT_GT (late, 2.0 * early) << "it swells into the onset";
    EXPECT_LT (rms (played.tailL, i (2.72), i (2.75)), 0.1 * late) << "and ends just after it";
    EXPECT_GT (rms (played.tailR, i (2.54), i (2.64)), 1e-3);
}

TEST_F (TakeFx, LiveEditsReachPlaybackWithoutAFullRender)
{
    auto echo = block (fx::Echo, 0.85, 1.25, 0.3f);
    const auto first = apply ({echo, block (fx::Reverse, 0.05, 0.3, 0.0f), block (fx::Reverse, 2.25, kOnset, 0.0f)});
    const int renders = tuner->rendersDone.load();
    // Neither swell was in the cache before, so both had to be made.
    EXPECT_EQ (tuner->lastReversesRendered, 2);
    EXPECT_FLOAT_EQ (play (0.95, 1.0).states.back().echoTime, 0.3f);

    // An echo edit and a moved swell: the playing render gets a new plan, only the moved swell
    // is rendered again.
    echo.p1 = 0.6f;
    const auto second = apply ({echo, block (fx::Reverse, 0.05, 0.3, 0.0f), block (fx::Reverse, 2.3, kOnset, 0.0f)});
    // Same render id and same render count: the edit went in as a new plan on the render already
    // playing. The cache stays at two entries because the swell for the old 2.25 s start is let
    // go.
    EXPECT_EQ (second->id, first->id);
    EXPECT_EQ (tuner->rendersDone.load(), renders);
    EXPECT_EQ (tuner->lastReversesRendered, 1);
    EXPECT_EQ (tuner->reverseCache().size(), 2u);
    EXPECT_FLOAT_EQ (play (1.0, 1.05).states.back().echoTime, 0.6f);
    const auto view = tuner->view();
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->plan.get(), second->planSlot.current.load()) << "the director sees the new plan";

    // A formant on an octave block is baked by the render: a full render follows.
    auto oct = block (fx::Octave, 0.85, 1.25);
    oct.formant = 2.0f;
    const auto third = applyAndRender ({echo, oct});
    EXPECT_GT (tuner->rendersDone.load(), renders);
    EXPECT_GT (third->id, first->id);
    EXPECT_EQ (third->blocksSignature, fx::eventsSignature (third->planSlot.current.load()));

    // With creative mode off, a live request changes nothing.
    setPlain ("fx_on", 0.0f);
    ASSERT_TRUE (waitFor ([&] { return settled(); }));
    // Compared by address below, so a plan swapped in with the same content would count as a
    // change too.
    const auto* before = plan();
    edits->setFxEvents ({block (fx::Room, 0.1, 0.2)});
    ASSERT_TRUE (waitFor ([&] { return !edits->liveFxRequest.load(); }));
    // When nothing should happen there is no event to wait for, so a fixed pause gives an unwanted
    // plan time to show up.
    juce::Thread::sleep (250);
    EXPECT_EQ (plan(), before);
}

TEST_F (TakeFx, GlitchesNeverReadOutsideTheLead)
{
    // A stutter at the very end of the take replays the lead from its end: past it lies silence.
    const double end = (double)voice.size() / kRate;
    auto stutter = block (fx::Glitch, end - 0.5, end, 3.0f);
    stutter.p3 = 1.0f;
    auto repeat = block (fx::Glitch, 0.0, 0.4, 1.0f); // repeats from the take's first sample
    repeat.p3 = 0.25f;
    apply ({repeat, stutter});
    // The ranges reach past the blocks: the first runs 0.05 s beyond the repeat, the second begins
    // 0.1 s before the stutter.
    for (const auto& range : {std::pair{0.0, 0.45}, std::pair{end - 0.6, end}})
    {
        const auto p = play (range.first, range.second);
        ASSERT_TRUE (ts::allFinite (p.left));
        EXPECT_LE (*std::max_element (p.left.begin(), p.left.end(), [] (float x, float y) { return std::abs (x) < std::abs (y); }),
                   1.0f);
    }
}

// The layers play the lead's glitch with it: where a chop gates the lead, the octave layer, the
// choir-scene stems and the vox-bass lanes are gated too; where the slice sounds they play on.
TEST_F (TakeFx, EveryLayerFollowsTheLeadsGlitch)
{
    auto chop = block (fx::Glitch, 0.85, 1.25, 0.0f);
    chop.p2 = 0.5f;  // half of each slice sounds
    chop.p3 = 0.25f; // quarter-beat slices
    apply ({chop});
    const auto base = tuner->publishedRender();
    ASSERT_FALSE (base->high.empty()) << "creative mode renders the layers";
    // A copy with a steady stem and a steady vox-bass curve: any gating comes from the glitch.
    std::vector<std::int16_t> stem (base->lead.size(), 16000);
    // One value for 480 samples, which is 100 a second, plus one more so that a partly filled last
    // hop has a value too.
    std::vector<float> curve (base->lead.size() / 480 + 1, 0.5f);
    auto copy = std::make_shared<TakeTuner::Render> (*base);
    // A different id tells this copy apart from the render already playing.
    copy->id = base->id + 1000;
    copy->stemTracks.voices = 1;
    // 16000 / 32768 makes the stem a constant of about 0.49.
    copy->stemTracks.scale = 1.0f / 32768.0f;
    // The copied render borrows the stem and curve data through raw pointers, so both vectors must
    // outlive the playBlock calls below.
    copy->stemTracks.track[0] = stem.data();
    copy->stemTracks.length[0] = (std::int64_t)stem.size();
    copy->bassLanes.hop = 480.0;
    copy->bassLanes.frames = (int)curve.size();
    copy->bassLanes.note = copy->bassLanes.level = copy->bassLanes.confidence = curve.data();
    tuner->publishRender (copy, nullptr);

    const int n = 256;
    std::vector<float> l (n), r (n), high (n), s0 (n), s1 (n), s2 (n), s3 (n), confidence (n), g (n);
    std::vector<float> highAll, stemAll, confidenceAll, glitchAll;
    float* highLayer[1] = {high.data()};
    float* stems[4] = {s0.data(), s1.data(), s2.data(), s3.data()};
    TakeTuner::ChoirLaneRecord record;
    trobe::VoiceBlock vb;
    vb.lanes[1] = confidence.data();
    // At the host position, then from the editor's listen position with the host stopped.
    for (const bool listening : {false, true})
    {
        if (listening) tuner->listenPosition.store (kStart + at (0.9));
        for (auto pos = kStart + at (0.9); pos < kStart + at (1.15); pos += n)
        {
            // In the listening pass the host input is silent, so what the layers give comes from
            // the render alone.
            for (int i = 0; i < n; ++i)
                l[(size_t)i] = r[(size_t)i] = listening ? 0.0f : input (pos + i);
            fx::State st;
            tuner->playBlock (l.data(), r.data(), n, !listening, pos, highLayer, nullptr, nullptr, nullptr, st, stems,
                              &record, &vb, nullptr, 0, nullptr, nullptr, g.data());
            // Leaves out the first ten blocks of each pass, 2560 samples or just over 0.05 s.
            if (pos < kStart + at (0.95)) continue; // picked up and faded in
            // The layers and the glitch output grow in step, so index i in each of them is the
            // same played sample, across both passes.
            highAll.insert (highAll.end(), high.begin(), high.end());
            stemAll.insert (stemAll.end(), s0.begin(), s0.end());
            confidenceAll.insert (confidenceAll.end(), confidence.begin(), confidence.end());
            glitchAll.insert (glitchAll.end(), g.begin(), g.end());
        }
    }
    const std::pair<const char*, const std::vector<float>*> layers[] = {
        {"octave up", &highAll}, {"stem", &stemAll}, {"vox-bass confidence", &confidenceAll}};
    for (const auto& [name, x] : layers)
    {
        SCOPED_TRACE (name);
        double gated = 0.0, open = 0.0;
        int gatedCount = 0, openCount = 0;
        for (size_t i = 0; i < x->size(); ++i)
        {
            const double e = (double)(*x)[i] * (*x)[i];
            // Values from 0.05 to 0.95 belong to the gate's ramps and count for neither side.
            if (glitchAll[i] > 0.95f) gated += e, ++gatedCount;
            if (glitchAll[i] < 0.05f) open += e, ++openCount;
        }
        // Without enough samples in both groups the comparison would prove nothing, and a count of
        // zero would spoil the divisions below.
        ASSERT_GT (gatedCount, 500);
        ASSERT_GT (openCount, 500);
        EXPECT_GT (open / openCount, 1e-7) << "the layer sounds in the open halves";
        // These are mean squares, so 0.01 of the power means a tenth of the amplitude, or 20 dB
        // down.
        EXPECT_LT (gated / gatedCount, 0.01 * open / openCount) << "and is gated with the lead";
    }
}

TEST_F (TakeFx, PlaybackWithEveryBlockTypeAllocatesNothingAndTakesNoLock)
{
    auto up = block (fx::Octave, 0.6, 2.6);
    up.p2 = 1.0f;
    auto glitch = block (fx::Glitch, 0.9, 1.4, 3.0f);
    glitch.p3 = 0.5f;
    // The spans overlap: from 0.9 to 1.4 s echo, lush, filter, octave, room and glitch run at
    // once, and the pitch block and the reverse swell follow while most of them still sound.
    apply ({block (fx::Echo, 0.5, 2.6), block (fx::Lush, 0.5, 2.6), block (fx::Filter, 0.5, 2.6, 2.0f), up,
            block (fx::Room, 0.5, 2.6), block (fx::Reverse, 2.25, kOnset, 3.0f), glitch,
            block (fx::Pitch, 1.5, 1.9, -3.0f)});
    play (0.0, 0.1); // the render is picked up
    const int n = 128;
    std::vector<float> l (n), r (n), high (n), low (n), tl (n), tr (n), g (n);
    float* highLayer[1] = {high.data()};
    float* lowLayer[1] = {low.data()};
    long allocations = 0, locks = 0;
    float peak = 0.0f;
    for (auto pos = kStart + at (0.1); pos < kStart + at (2.8); pos += n)
    {
        for (int i = 0; i < n; ++i)
            l[i] = r[i] = input (pos + i);
        fx::State st;
        {
            // The counters live in a scope with nothing but the call, and the buffers were made
            // before the loop, so the test's own allocations stay out of the count.
            trobe::test::AllocCounter alloc;
            trobe::test::LockCounter lock;
            tuner->playBlock (l.data(), r.data(), n, true, pos, highLayer, lowLayer, nullptr, nullptr, st, nullptr,
                              nullptr, nullptr, nullptr, 0, tl.data(), tr.data(), g.data());
            allocations += alloc.allocations();
            locks += lock.waits();
        }
        for (int i = 0; i < n; ++i)
            peak = std::max ({peak, std::abs (l[i]), std::abs (tl[i]), std::abs (high[i])});
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_LT (peak, 4.0f);
}
} // namespace

namespace
{
// Gives its tests just the data folder. They make their own processor and call renderFxReverbs
// themselves, so no take is built and no worker is waited for.
class TakeFxReverbs : public trobe::test::TempDataDir
{
};

// Swell keys: a pass with the same render reuses every swell; a tempo change renders only the
// tempo-gated ("Tremolo") swells again; a negative start places the swell at sample 0.
TEST_F (TakeFxReverbs, CacheKeysFollowTheBlockTheTempoOfTremolosAndTheRender)
{
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (kRate);
    const auto voice = ts::sungPhrase (kRate).audio;
    t.leadLevelDb.store (-16.0f);
    // Builds an equal but separate plan for each pass, so a swell can carry over through the
    // tuner's cache but not through the plan.
    const auto plan = [&]
    {
        fx::Plan pl;
        pl.sampleRate = kRate;
        pl.blocks = {block (fx::Reverse, 0.05, 0.3, 0.0f), block (fx::Reverse, 2.25, kOnset, 3.0f)};
        // 0.1 s before the take's first sample.
        pl.blocks[0].start = -4800;
        return pl;
    };
    auto a = plan();
    // The last argument identifies the render: 7 for the first three passes, then 8 for the one
    // that counts as new.
    t.renderFxReverbs (a, voice, kRate, 0.0, 7);
    EXPECT_EQ (t.lastReversesRendered, 2);
    ASSERT_EQ (a.tails.size(), 2u);
    EXPECT_EQ (a.tails[0].start, 0);
    auto b = plan();
    t.renderFxReverbs (b, voice, kRate, 0.0, 7);
    EXPECT_EQ (t.lastReversesRendered, 0);
    EXPECT_EQ (b.tails[1].audio, a.tails[1].audio) << "shared, not copied";
    t.tempo.store (90.0);
    auto c = plan();
    t.renderFxReverbs (c, voice, kRate, 0.0, 7);
    EXPECT_EQ (t.lastReversesRendered, 1) << "only the tremolo follows the tempo";
    auto d = plan();
    t.renderFxReverbs (d, voice, kRate, 0.0, 8);
    EXPECT_EQ (t.lastReversesRendered, 2) << "a new render renders its swells afresh";
    // Still two after four passes: swells whose keys no longer apply are dropped and do not pile
    // up.
    EXPECT_EQ (t.reverseCache().size(), 2u);
}

// A block reaching far back before its phrase: the swell keeps only the last part of the pre-roll,
// and it is placed so that it still grows into the onset rather than sounding seconds early.
TEST_F (TakeFxReverbs, AVeryLongBlockStillSwellsIntoItsOnset)
{
    // The low rate keeps the 41 s signal down to 656000 samples.
    constexpr double fs = 16000.0;
    VoixProcessor p (true);
    auto& t = *p.takeTuner();
    t.prepare (fs);
    t.leadLevelDb.store (-16.0f);
    const auto onset = (std::int32_t) (40.0 * fs);
    std::vector<float> voice ((size_t)(41.0 * fs), 0.0f);
    // Silence up to 40 s, then a 220 Hz tone of amplitude 0.3, so the signal has a single onset at
    // a known place.
    for (auto i = onset; i < (std::int32_t)voice.size(); ++i)
        voice[(size_t)i] = (float)(0.3 * std::sin (2.0 * 3.14159265358979 * 220.0 * (i - onset) / fs));
    fx::Plan plan;
    plan.sampleRate = fs;
    fx::Block b;
    b.type = fx::Reverse;
    b.start = 0;
    b.end = onset;
    b.manual = 1;
    plan.blocks = {b};
    t.renderFxReverbs (plan, voice, fs, 0.0, 1);
    ASSERT_EQ (plan.tails.size(), 1u);
    const auto& tail = plan.tails[0];
    ASSERT_NE (tail.audio, nullptr);
    // The swell is shorter than the 40 s block. Placed at the block's own start, sample 0, it
    // would be over long before the phrase.
    EXPECT_GT (tail.start, 0);
    const auto& left = tail.audio->left;
    size_t loudest = 0;
    for (size_t i = 0; i < left.size(); ++i)
        if (std::abs (left[i]) > std::abs (left[loudest])) loudest = i;
    // The tail's start plus the index of its loudest sample, turned into take seconds, is when the
    // peak is heard.
    const double heard = (double)(tail.start + (std::int64_t)loudest) / fs;
    EXPECT_GT (heard, 39.7) << "the swell peaks just before the phrase";
    EXPECT_LT (heard, 40.07);
    EXPECT_NEAR ((double)(tail.start + (std::int64_t)left.size()) / fs, 40.06, 0.01) << "and ends 60 ms after it";
}
} // namespace
} // namespace take_fx_test
