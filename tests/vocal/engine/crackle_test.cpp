#include <gtest/gtest.h>

#include "take_faults.h"
#include "take_set.h"
#include "vocal/engine/crackle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

namespace
{
using trobe::clean::Fix;
using trobe::testfaults::Fault;

std::vector<float> applied (const std::vector<float>& x, const std::vector<Fix>& fixes)
{
    auto y = x;
    for (const auto& f : fixes)
        for (size_t i = 0; i < f.delta.size(); ++i)
            y[(size_t)f.start + i] -= f.delta[i];
    return y;
}

bool covered (const std::vector<Fix>& fixes, const Fault& fault)
{
    return std::any_of (fixes.begin(), fixes.end(),
                        [&] (const Fix& f)
                        { return f.start < fault.end && f.start + (std::int64_t)f.delta.size() > fault.start; });
}

std::int64_t distanceToFaults (std::int64_t i, const std::vector<Fault>& faults)
{
    std::int64_t best = INT64_MAX;
    for (const auto& f : faults)
        best = std::min (best, i < f.start ? f.start - i : (i >= f.end ? i - f.end + 1 : 0));
    return best;
}

void expectWellFormed (const std::vector<Fix>& fixes, size_t n)
{
    std::int64_t previousEnd = 0;
    for (const auto& f : fixes)
    {
        EXPECT_GE (f.start, previousEnd) << "fixes overlap or are out of order";
        EXPECT_FALSE (f.delta.empty());
        previousEnd = f.start + (std::int64_t)f.delta.size();
        EXPECT_LE (previousEnd, (std::int64_t)n);
    }
}
} // namespace

TEST (Crackle, FindsAndRepairsEveryClickAndLeavesTheRestAlone)
{
    const auto t = trobe::testfaults::faultyTake (48000.0, 40, 3, 0);
    ASSERT_EQ (t.clicks.size(), 40u);
    const auto fixes = trobe::clean::findCrackle (t.faulty, t.sampleRate);
    expectWellFormed (fixes, t.faulty.size());
    const auto repaired = applied (t.faulty, fixes);

    int found = 0;
    double signal = 0.0, error = 0.0, worst = 1e9;
    const auto near = (std::int64_t) (0.005 * t.sampleRate);
    for (const auto& c : t.clicks)
    {
        found += covered (fixes, c) ? 1 : 0;
        double s = 0.0, e = 0.0;
        for (auto i = c.start - near; i < c.end + near; ++i)
        {
            const double ref = t.clean.audio[(size_t)i];
            s += ref * ref;
            e += (repaired[(size_t)i] - ref) * (repaired[(size_t)i] - ref);
        }
        signal += s;
        error += e;
        worst = std::min (worst, 10.0 * std::log10 ((s + 1e-20) / (e + 1e-20)));
    }
    const double snr = 10.0 * std::log10 (signal / std::max (error, 1e-30));

    auto faults = t.clicks;
    faults.insert (faults.end(), t.crackles.begin(), t.crackles.end());
    std::int64_t changedFar = 0, farthest = 0;
    for (size_t i = 0; i < repaired.size(); ++i)
        if (repaired[i] != t.faulty[i])
        {
            const auto d = distanceToFaults ((std::int64_t)i, faults);
            farthest = std::max (farthest, d);
            changedFar += d > near ? 1 : 0;
        }
    const double farShare = (double)changedFar / (double)repaired.size();
    int cracklesFound = 0;
    for (const auto& c : t.crackles)
        cracklesFound += covered (fixes, c) ? 1 : 0;

    RecordProperty ("clicks_found", found);
    RecordProperty ("snr_near_clicks_db", std::to_string (snr));
    RecordProperty ("changed_far_share", std::to_string (farShare));
    EXPECT_EQ (found, (int)t.clicks.size());
    RecordProperty ("crackle_bursts_found", cracklesFound);
    EXPECT_EQ (cracklesFound, (int)t.crackles.size()) << "the burst inside a legato glide too";
    RecordProperty ("worst_click_snr_db", std::to_string (worst));
    RecordProperty ("farthest_change_ms", std::to_string (1000.0 * farthest / t.sampleRate));
    EXPECT_GE (snr, 51.0);
    EXPECT_GT (worst, 23.5) << "every click repaired, the quiet ones too";
    EXPECT_EQ (changedFar, 0) << "nothing changed away from the faults, " << farthest << " samples away";
}

namespace
{
std::vector<float> vowel (double fs, double seconds, std::uint64_t seed = 2)
{
    trobe::testsig::VoiceOptions o;
    o.sampleRate = fs;
    o.seed = seed;
    o.tailSec = 0.0;
    o.breathDb = -200.0f;
    o.notes = {{0.0, seconds, 57.0f, trobe::testsig::Vowel::a, -18.0f}};
    return trobe::testsig::sungVoice (o).audio;
}

void addSpike (std::vector<float>& x, std::int64_t at, float amp)
{
    x[(size_t)at] += amp;
    x[(size_t)at + 1] -= 0.7f * amp;
    x[(size_t)at + 2] += 0.3f * amp;
}
} // namespace

TEST (Crackle, NothingToFixInShortOrSilentTakes)
{
    EXPECT_TRUE (trobe::clean::findCrackle (std::vector<float> (14000, 0.0f), 48000.0).empty()) << "under 0.3 s";
    EXPECT_TRUE (trobe::clean::findCrackle (std::vector<float> (96000, 0.0f), 48000.0).empty()) << "digital silence";
    auto shortTake = vowel (48000.0, 0.29);
    addSpike (shortTake, 7000, 0.5f);
    EXPECT_TRUE (trobe::clean::findCrackle (shortTake, 48000.0).empty());
}

TEST (Crackle, OneClickInAVowelIsInterpolatedWithAMillisecondEachSide)
{
    for (double fs : {48000.0, 96000.0})
    {
        SCOPED_TRACE (fs);
        const auto clean = vowel (fs, 1.0);
        auto x = clean;
        const auto at = (std::int64_t) (0.5 * fs);
        addSpike (x, at, 0.4f);
        const auto fixes = trobe::clean::findCrackle (x, fs);
        ASSERT_EQ (fixes.size(), 1u);
        const auto pad = (std::int64_t) (0.001 * fs);
        const auto& f = fixes[0];
        EXPECT_LE (f.start, at - pad);
        EXPECT_GE (f.start + (std::int64_t)f.delta.size(), at + 3 + pad);
        EXPECT_LT ((std::int64_t)f.delta.size(), (std::int64_t) (0.004 * fs)) << "only the click's neighbourhood";
        EXPECT_EQ (f.delta.front(), 0.0f) << "the pad is unchanged";
        EXPECT_EQ (f.delta.back(), 0.0f);
        for (size_t i = 0; i < f.delta.size(); ++i)
            if (f.start + (std::int64_t)i < at || f.start + (std::int64_t)i >= at + 3)
                EXPECT_EQ (f.delta[i], 0.0f) << "clean sample " << f.start + (std::int64_t)i - at << " from the click";
        double s = 0, e = 0;
        for (auto i = at - pad; i < at + 3 + pad; ++i)
        {
            const double y = x[(size_t)i] - f.delta[(size_t)(i - f.start)];
            s += (double)clean[(size_t)i] * clean[(size_t)i];
            e += (y - clean[(size_t)i]) * (y - clean[(size_t)i]);
        }
        EXPECT_GT (10.0 * std::log10 (s / e), 30.0);
    }
}

TEST (Crackle, ChangesCloserThanSixMillisecondsShareOneFix)
{
    struct Case
    {
        double apartMs;
        size_t fixes;
    };
    for (const auto& c : {Case{4.0, 1}, Case{10.0, 2}})
    {
        SCOPED_TRACE (c.apartMs);
        auto x = vowel (48000.0, 1.0);
        addSpike (x, 20000, 0.4f);
        addSpike (x, 20000 + (std::int64_t) (c.apartMs * 48.0), -0.4f);
        EXPECT_EQ (trobe::clean::findCrackle (x, 48000.0).size(), c.fixes);
    }
}

TEST (Crackle, EdgesOfTheTakeAreNeverInterpolated)
{
    auto x = vowel (48000.0, 0.5);
    addSpike (x, 10, 0.5f);
    addSpike (x, (std::int64_t)x.size() - 20, 0.5f);
    const auto before = x;
    trobe::clean::removeImpulses (x, 48000.0, {});
    for (size_t i = 0; i < 34; ++i)
    {
        EXPECT_EQ (x[i], before[i]);
        EXPECT_EQ (x[x.size() - 1 - i], before[x.size() - 1 - i]);
    }
}

// A low voice's vowel with one click well inside its waveform and nothing louder in the take:
// the first scan finds nothing to start from (the glottal pulses stand as high in its
// residual), the two-sided residual still does.
TEST (Crackle, AQuietClickAloneInALowVowelIsRepaired)
{
    for (double fs : {44100.0, 48000.0})
    {
        SCOPED_TRACE (fs);
        trobe::testsig::VoiceOptions o;
        o.sampleRate = fs;
        o.seed = 3;
        o.tailSec = 0.0;
        o.breathDb = -200.0f;
        o.secondHarmonicDb = 6.0f;
        o.notes = {{0.0, 1.0, 45.0f, trobe::testsig::Vowel::a, -18.0f}};
        const auto clean = trobe::testsig::sungVoice (o).audio;
        const auto at = (std::int64_t) (0.61 * fs);
        float peak = 0.0f;
        for (auto i = at - (std::int64_t) (0.01 * fs); i < at + (std::int64_t) (0.01 * fs); ++i)
            peak = std::max (peak, std::abs (clean[(size_t)i]));
        auto x = clean;
        addSpike (x, at, 0.2f * peak); // -14 dB
        auto work = x;
        const auto events = trobe::clean::removeImpulses (work, fs, {});
        ASSERT_EQ (events.size(), 1u);
        EXPECT_LE (events[0].start, at);
        EXPECT_GE (events[0].end, at + 3);
        double click = 0.0, error = 0.0;
        for (auto i = at - 100; i < at + 100; ++i)
        {
            click += ((double)x[(size_t)i] - clean[(size_t)i]) * ((double)x[(size_t)i] - clean[(size_t)i]);
            error += ((double)work[(size_t)i] - clean[(size_t)i]) * ((double)work[(size_t)i] - clean[(size_t)i]);
        }
        EXPECT_GT (10.0 * std::log10 (click / error), 15.0);
    }
}

TEST (Crackle, DenseCrackleSkipsTheTimeDomainStage)
{
    auto x = vowel (48000.0, 1.0);
    for (int k = 0; k < 15; ++k) // 15 a second, above the 12 the first scan accepts
        addSpike (x, 2000 + k * 3000, 0.4f);
    auto work = x;
    EXPECT_TRUE (trobe::clean::removeImpulses (work, 48000.0, {}).empty());
    EXPECT_EQ (work, x);
}

TEST (Crackle, AnAbortedWorkerStopsTheRepair)
{
    auto x = vowel (48000.0, 1.0);
    addSpike (x, 20000, 0.4f);
    std::atomic<bool> abort{true};
    trobe::tune::setAbortSlot (&abort);
    EXPECT_THROW (trobe::clean::findCrackle (x, 48000.0), trobe::tune::Cancelled);
    trobe::tune::setAbortSlot (nullptr);
}

namespace
{
struct PlacedClick
{
    std::int64_t at = 0;
    double energy = 0.0; // of the click alone
};

// Clicks inside the sung notes with their peak at `relDb` from the voice's own peak around each
// (20 ms), at least 0.15 s apart and 40 ms inside the notes: from plainly visible in the waveform
// down to well inside it, where a click is still heard.
std::vector<PlacedClick> clicksInNotes (const trobe::testsig::Signal& clean, std::vector<float>& x, float relDb,
                                        int count, std::uint64_t seed)
{
    static constexpr float shape[] = {1.0f, -0.7f, 0.3f};
    const double fs = clean.sampleRate;
    trobe::testsig::Rng rng (seed);
    std::vector<PlacedClick> placed;
    const auto inside = (std::int64_t) (0.04 * fs), apart = (std::int64_t) (0.15 * fs),
               around = (std::int64_t) (0.01 * fs);
    for (int tries = 0; tries < count * 100 && (int)placed.size() < count; ++tries)
    {
        const auto& n = clean.truth.notes[rng.next() % clean.truth.notes.size()];
        if (n.end - n.onset < 3 * inside) continue;
        const auto at = n.onset + inside + (std::int64_t) (rng.uniform() * (float)(n.end - n.onset - 2 * inside));
        if (std::any_of (placed.begin(), placed.end(),
                         [&] (const PlacedClick& p) { return std::abs (p.at - at) < apart; }))
            continue;
        float peak = 0.0f;
        for (auto i = at - around; i < at + around; ++i)
            peak = std::max (peak, std::abs (clean.audio[(size_t)i]));
        const float amp = peak * trobe::testsig::dbToGain (relDb) * (rng.uniform() < 0.5f ? -1.0f : 1.0f);
        PlacedClick p{at, 0.0};
        for (int k = 0; k < 3; ++k)
        {
            x[(size_t)(at + k)] += amp * shape[k];
            p.energy += (double)amp * shape[k] * amp * shape[k];
        }
        placed.push_back (p);
    }
    std::sort (placed.begin(), placed.end(), [] (const PlacedClick& a, const PlacedClick& b) { return a.at < b.at; });
    return placed;
}
// Clicks whose three samples a fix covers.
int clicksFound (const std::vector<Fix>& fixes, const std::vector<PlacedClick>& clicks)
{
    return (int)std::count_if (clicks.begin(), clicks.end(),
                               [&] (const PlacedClick& k) { return covered (fixes, {k.at, k.at + 3}); });
}

// Fixes with no click within `near` samples of them.
int repairsOffTheClicks (const std::vector<trobe::clean::Fix>& fixes, const std::vector<PlacedClick>& clicks,
                         std::int64_t near)
{
    int off = 0;
    for (const auto& f : fixes)
    {
        const auto end = f.start + (std::int64_t)f.delta.size();
        off += std::none_of (clicks.begin(), clicks.end(),
                             [&] (const PlacedClick& k) { return k.at + 3 + near > f.start && k.at - near < end; })
                   ? 1
                   : 0;
    }
    return off;
}

// The default phrase sung twice, 5.2 s apart, transposed, over a pink floor at -66 dB.
trobe::testsig::Signal phraseTwiceOverTheFloor (trobe::testsig::VoiceOptions o, float transpose)
{
    for (double offset : {0.0, 5.2})
        for (auto n : trobe::testsig::defaultPhrase())
        {
            n.startSec += offset;
            n.midi += transpose;
            o.notes.push_back (n);
        }
    auto clean = trobe::testsig::sungVoice (o);
    const double fs = o.sampleRate;
    const auto floor = trobe::testsig::pinkNoise (fs, (double)clean.audio.size() / fs, -66.0f, 8);
    for (size_t i = 0; i < clean.audio.size(); ++i)
        clean.audio[i] += floor[i];
    return clean;
}
} // namespace

// Clicks from 6 to 20 dB under the voice's peak, inside sung notes, low and high voices: a click
// counts as removed when the error around it ends at least 15 dB under the click, and a fix
// with no click near it is a false repair. A low voice's glottal pulses, a period or more apart,
// once passed for clicks near a real one and for crackle in the spectral stage (a note's first
// pulses after an "s" too). Detection is relative to the residual's local level, so a quiet
// click in a loud note is found. "reachable" counts the clicks that filling just their own three
// samples of the clean voice would remove: the voice's aspiration noise (-32 dB) in those
// samples is no fill's to guess, and it caps a fill at 21 of 24 at -14 dB and 8-9 of 24 at
// -20 dB on the 48-kHz and high voices (18 on the low one). The clicks of a take share one shape,
// so the repair subtracts that shape instead and keeps the noise under it: it may pass the
// fill's ceiling. Low voices' quiet clicks are found on the two-sided prediction residual, where
// a glottal pulse barely rises; clicks of the learned shape under the peak searches' reach by
// correlating the prediction residual with that shape; a -20 dB click sits in a waveform that
// repeats with the voice's periods, so that search judges a find by what is left of it once the
// periods are removed, and a subtracted click's amplitude and place are fitted there too (the
// breath noise alone left them uncertain by 15 %, and under 17.8 % is needed). At -20 dB the
// misses are clicks never found (4, 0 and 3 of 24) and found clicks the breath still throws
// 19-30 % off, which end 10.5-14 dB under (2, 0 and 3). The figures are floors.
TEST (Crackle, ClicksAtTheVoicesOwnLevel)
{
    struct Case
    {
        const char* name;
        double fs;
        float relDb;
        float transpose; // semitones from the default phrase
        float secondDb;
        double removedShare; // at least
        int falseRepairs;    // at most
        std::uint64_t seed = 5, clickSeed = 17;
    };
    // The last two takes' loud clicks are few or partly lined up a sample late by the voice's
    // noise; the shape learned from them once explained none of their quiet clicks. On the high
    // voice's take the rescans also once filled two stretches of breath no louder than the
    // voice's own prediction error.
    const Case cases[] = {
        {"-6 dB, 48 kHz", 48000, -6, 0, 0, 1.0, 0},        {"-6 dB, low voice", 44100, -6, -12, 6, 1.0, 0},
        {"-6 dB, high voice", 48000, -6, 7, 0, 1.0, 0},    {"-10 dB, 48 kHz", 48000, -10, 0, 0, 1.0, 0},
        {"-10 dB, low voice", 44100, -10, -12, 6, 1.0, 0}, {"-10 dB, high voice", 48000, -10, 7, 0, 1.0, 0},
        {"-14 dB, 48 kHz", 48000, -14, 0, 0, 0.95, 0},     {"-14 dB, low voice", 48000, -14, -12, 6, 1.0, 0},
        {"-20 dB, 48 kHz", 48000, -20, 0, 0, 0.75, 0},     {"-20 dB, low voice", 44100, -20, -12, 6, 1.0, 0},
        {"-14 dB, high voice", 44100, -14, 7, 0, 1.0, 0},  {"-20 dB, high voice", 48000, -20, 7, 0, 0.75, 0},
        {"-20 dB, 48 kHz, another take", 48000, -20, 0, 0, 0.75, 0, 4, 18},
        {"-20 dB, high voice, another take", 48000, -20, 7, 0, 0.75, 0, 6, 17},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        trobe::testsig::VoiceOptions o;
        o.sampleRate = c.fs;
        o.seed = c.seed;
        o.secondHarmonicDb = c.secondDb;
        auto clean = phraseTwiceOverTheFloor (o, c.transpose);
        auto x = clean.audio;
        const auto near = (std::int64_t) (0.0025 * c.fs);
        const auto clicks = clicksInNotes (clean, x, c.relDb, 24, c.clickSeed);
        ASSERT_EQ (clicks.size(), 24u);

        const auto fixes = trobe::clean::findCrackle (x, c.fs);
        expectWellFormed (fixes, x.size());
        const auto repaired = applied (x, fixes);
        // What a repair can reach at best: the clean voice with just the clicks' own samples
        // filled. Its error is the voice's noise there, which no fill foresees.
        auto bestFill = clean.audio;
        {
            std::vector<trobe::clean::ImpulseEvent> exact;
            for (const auto& k : clicks)
                exact.push_back ({(std::int32_t)k.at, (std::int32_t)k.at + 3, 1.0f});
            trobe::clean::interpolateImpulses (bestFill, exact);
        }
        auto dropDb = [&] (const std::vector<float>& y, const PlacedClick& k)
        {
            double e = 0.0;
            for (auto i = k.at - near; i < k.at + 3 + near; ++i)
                e += (y[(size_t)i] - clean.audio[(size_t)i]) * (y[(size_t)i] - clean.audio[(size_t)i]);
            return 10.0 * std::log10 (k.energy / std::max (e, 1e-30));
        };
        int removed = 0, reachable = 0, found = 0;
        for (const auto& k : clicks)
        {
            found += covered (fixes, {k.at, k.at + 3}) ? 1 : 0;
            removed += dropDb (repaired, k) >= 15.0 ? 1 : 0;
            reachable += dropDb (bestFill, k) >= 15.0 ? 1 : 0;
        }
        const int falseRepairs = repairsOffTheClicks (fixes, clicks, near);
        RecordProperty ("removed_" + std::to_string (&c - cases), removed);
        RecordProperty ("reachable_" + std::to_string (&c - cases), reachable);
        RecordProperty ("found_" + std::to_string (&c - cases), found);
        RecordProperty ("false_repairs_" + std::to_string (&c - cases), falseRepairs);
        EXPECT_GE ((double)removed, c.removedShare * (double)clicks.size());
        EXPECT_LE (falseRepairs, c.falseRepairs);
    }
}

// On breathier voices the aspiration can line up with the take's click shape: a find of the
// shape search must still stand out once the note's periods are removed. Each case is a spot
// where the shape search once repaired the breath, away from every click.
TEST (Crackle, TheClickShapeSearchLeavesBreathAlone)
{
    struct Case
    {
        std::uint64_t seed;
        double fs;
        float transpose;
        double onsetBreathSec;
        std::int64_t breathAt;
    };
    for (const auto& c :
         {Case{3, 48000, -12, 0.0, 242620}, Case{3, 48000, 0, 0.0, 242620}, Case{4, 44100, 0, 0.08, 57282}})
    {
        SCOPED_TRACE (std::to_string (c.seed) + ", " + std::to_string (c.transpose));
        trobe::testsig::VoiceOptions o;
        o.sampleRate = c.fs;
        o.seed = c.seed;
        o.breathinessDb = -24.0f;
        o.onsetBreathSec = c.onsetBreathSec;
        o.secondHarmonicDb = c.transpose < -6 ? 6.0f : 0.0f;
        auto clean = phraseTwiceOverTheFloor (o, c.transpose);
        auto x = clean.audio;
        const auto clicks = clicksInNotes (clean, x, -6.0f, 12, c.seed + 20);
        ASSERT_EQ (clicks.size(), 12u);
        for (const auto& k : clicks)
            ASSERT_GT (std::abs (k.at - c.breathAt), (std::int64_t) (0.01 * c.fs))
                << "the spot is away from the clicks";
        const auto fixes = trobe::clean::findCrackle (x, c.fs);
        EXPECT_FALSE (covered (fixes, {c.breathAt - 8, c.breathAt + 8}));
        EXPECT_GE (clicksFound (fixes, clicks), 10)
            << "the take's clicks are found, so their shape is learned and searched for";
    }
}

// Breathier voices than the test voice (aspiration at -24 and -20 dB, some notes entered on a
// breath of 0.08 s): bursts of breath passed the first scans' gates and were filled as clicks.
// No repair away from the clicks, click-free takes and takes with -6 dB clicks alike. Where the
// take's clicks share a shape, a quiet find in the breath that the shape does not explain is
// given back; a quiet find as loud over its surroundings as a -20 dB click in the test voice is
// told from one by what is left of it once the note's periods are removed. The figures are
// ceilings.
TEST (Crackle, BreathierVoicesKeepTheirBreath)
{
    struct Case
    {
        std::uint64_t seed;
        double fs;
        float transpose;
        float breathinessDb;
        double onsetBreathSec;
        int clicks;
        int falseRepairs; // at most
    };
    for (const auto& c :
         {Case{3, 48000, 0, -20, 0.08, 0, 0}, Case{3, 48000, 0, -20, 0.08, 12, 0}, Case{3, 48000, 7, -24, 0.08, 0, 0},
          Case{3, 48000, 7, -20, 0.08, 0, 0}, Case{4, 44100, 7, -20, 0.0, 0, 0}, Case{4, 44100, 7, -20, 0.0, 12, 0},
          Case{4, 44100, 7, -24, 0.08, 12, 0}, Case{5, 48000, 0, -24, 0.0, 12, 0}, Case{4, 44100, -12, -24, 0.0, 12, 0},
          Case{5, 48000, -12, -24, 0.08, 0, 0}, Case{5, 48000, -12, -24, 0.08, 12, 0}})
    {
        SCOPED_TRACE (std::to_string (c.seed) + ", " + std::to_string (c.transpose) + " st, " +
                      std::to_string (c.breathinessDb) + " dB, onsets " + std::to_string (c.onsetBreathSec) +
                      " s, clicks " + std::to_string (c.clicks));
        trobe::testsig::VoiceOptions o;
        o.sampleRate = c.fs;
        o.seed = c.seed;
        o.breathinessDb = c.breathinessDb;
        o.onsetBreathSec = c.onsetBreathSec;
        o.secondHarmonicDb = c.transpose < -6 ? 6.0f : 0.0f;
        auto clean = phraseTwiceOverTheFloor (o, c.transpose);
        auto x = clean.audio;
        std::vector<PlacedClick> clicks;
        if (c.clicks > 0) clicks = clicksInNotes (clean, x, -6.0f, c.clicks, c.seed + 20);
        ASSERT_EQ ((int)clicks.size(), c.clicks);
        const auto fixes = trobe::clean::findCrackle (x, c.fs);
        expectWellFormed (fixes, x.size());
        const auto near = (std::int64_t) (0.0025 * c.fs);
        const int falseRepairs = repairsOffTheClicks (fixes, clicks, near);
        EXPECT_LE (falseRepairs, c.falseRepairs);
        if (c.clicks > 0)
            EXPECT_GE (clicksFound (fixes, clicks), c.clicks - 2) << "the clicks in the breathy voice are still found";
    }
}

// The broader take set's singers (apart in range, breath, vibrato and formants) with clicks of
// every shape it makes (one to eight samples, one-sided, a held step, ringing, clusters) from 6
// to 12 dB under the voice, and the same takes without clicks. These are floors and ceilings of
// what the repair does today on shapes and voices unlike the single test voice: a fill marks a
// click by where its residual peaks and, for a loud one, by where its backward residual still
// stands out; a quieter click's tail (a held step, a one-sided decay) and a cluster's later
// members stay. The plain voice's pulses where pitch and formants glide between
// legato notes stand out of the periods taken from the waveform; they go on a period later, as no
// click does. Removed: the error around the click ends at least 15 dB under it.
TEST (Crackle, ClicksOfEveryShapeOnEveryVoice)
{
    namespace ts = trobe::testsig;
    struct Case
    {
        int voice;        // into ts::setVoices()
        int removed;      // of 14, at least
        int falseRepairs; // on the take without clicks, at most
    };
    for (const auto& c : {Case{0, 10, 0}, Case{1, 14, 1}, Case{2, 1, 0}, Case{3, 12, 4}})
    {
        SCOPED_TRACE (ts::setVoices()[(size_t)c.voice].name);
        ts::SetTake take;
        take.voice = c.voice;
        take.seed = (std::uint64_t) (7100 + c.voice);
        take.root = 2 + 3 * c.voice;
        take.minor = c.voice % 2 == 1;
        const auto clean = ts::setTakeVoice (take);
        const double fs = clean.sampleRate;
        auto x = clean.audio;
        const auto clicks = ts::addSetClicks (clean, x, 14, -12.0f, -6.0f, take.seed + 1);
        ASSERT_EQ (clicks.size(), 14u);

        const auto fixes = trobe::clean::findCrackle (x, fs);
        expectWellFormed (fixes, x.size());
        const auto repaired = applied (x, fixes);
        const auto near = (std::int64_t) (0.0025 * fs);
        int removed = 0;
        for (const auto& k : clicks)
        {
            double e = 0.0;
            for (auto i = k.start - near; i < k.end + near; ++i)
                e += (repaired[(size_t)i] - clean.audio[(size_t)i]) * (repaired[(size_t)i] - clean.audio[(size_t)i]);
            removed += 10.0 * std::log10 (k.energy / std::max (e, 1e-30)) >= 15.0 ? 1 : 0;
        }
        const auto cleanFixes = trobe::clean::findCrackle (clean.audio, fs);
        expectWellFormed (cleanFixes, clean.audio.size());
        RecordProperty ("removed_" + std::to_string (c.voice), removed);
        RecordProperty ("false_repairs_" + std::to_string (c.voice), (int)cleanFixes.size());
        EXPECT_GE (removed, c.removed);
        EXPECT_LE ((int)cleanFixes.size(), c.falseRepairs);
    }
}
