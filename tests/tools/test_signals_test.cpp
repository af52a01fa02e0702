/*
 * Compares the audio, the truth delivered with it and the description both were made from.
 * measurePitch recovers pitch from the audio alone, so sound and truth that drift apart fail.
 * Levels come from rmsDb and peakDb, which have their own test on signals of known level. The
 * tests share no state and use fixed seeds, so they run in any order and a failure repeats.
 * Several rely on the layout of defaultPhrase by note index, such as the long gap before the fifth
 * note, and must follow when that phrase changes.
 */
#include <gtest/gtest.h>

#include "test_signals.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

using namespace trobe::testsig;

namespace
{
// Pitch of x[start, start + n) by normalised autocorrelation with parabolic refinement (Hz).
double measurePitch (const std::vector<float>& x, size_t start, size_t n, double sr)
{
    // Searches 60 to 1000 Hz, lags 48 to 800 at 48 kHz. The array and the loop below go one lag
    // further on both sides, because the peak test and the parabola read both neighbours. The
    // caller must leave maxLag + 1 samples of audio after the window.
    const int minLag = (int)(sr / 1000.0), maxLag = (int)(sr / 60.0);
    std::vector<double> r ((size_t)maxLag + 2, 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = start; i < start + n; ++i)
        {
            const double a = x[i], b = x[i + (size_t)lag];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        // Dividing by the energy of both windows keeps a swelling or fading level from favouring
        // some lags. The tiny term turns 0/0 on silence into 0.
        r[(size_t)lag] = xy / std::sqrt (xx * yy + 1e-30);
    }
    // first peak close to the best one avoids octave-down errors
    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max (best, r[(size_t)lag]);
    // Multiples of the period correlate almost as well as the period itself: A4 at 96 kHz peaks
    // near lags 218, 436 and 655. Taking the first local peak above 90 % of the best picks 218
    // even if 436 scores slightly higher.
    int pick = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[(size_t)lag] > 0.9 * best && r[(size_t)lag] >= r[(size_t)lag - 1] && r[(size_t)lag] >= r[(size_t)lag + 1])
        {
            pick = lag;
            break;
        }
    const double a = r[(size_t)pick - 1], b = r[(size_t)pick], c = r[(size_t)pick + 1];
    // Vertex of the parabola through the three points, as an offset from the middle one. With a =
    // 0.90, b = 0.98, c = 0.94 it is 0.5 * -0.04 / -0.12 = 0.17, towards the higher neighbour. E4
    // at 48 kHz has a period of about 146 samples, where half a lag is already 6 cents, more than
    // the pitch test allows.
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return sr / (pick + shift);
}

double cents (double hz, double ref)
{
    return 1200.0 * std::log2 (hz / ref);
}

// One note from 0.1 to 0.9 s. Drift is off, so with zero vibrato the pitch holds still; detune
// stays at its default, so expectations must use sungMidi or f0Hz and not the written pitch.
VoiceOptions oneNote (double sr, float midi, Vowel v, float vibratoCents)
{
    VoiceOptions o;
    o.sampleRate = sr;
    o.notes = {{0.1, 0.8, midi, v, -15.0f}};
    o.vibratoCents = vibratoCents;
    o.driftCents = 0.0f;
    o.seed = 7;
    return o;
}
} // namespace

TEST (TestSignals, SameSeedSameSignalOtherSeedOtherSignal)
{
    const auto a = sungPhrase (48000.0, 3), b = sungPhrase (48000.0, 3), c = sungPhrase (48000.0, 4);
    EXPECT_EQ (a.audio, b.audio);
    EXPECT_EQ (a.truth.f0Hz, b.truth.f0Hz);
    // The seed must not change the length, only the content.
    ASSERT_EQ (a.audio.size(), c.audio.size());
    EXPECT_NE (a.audio, c.audio);
    EXPECT_NE (a.truth.notes[0].sungMidi, c.truth.notes[0].sungMidi);
}

TEST (TestSignals, MeasuredPitchOfTheAudioMatchesItsTruth)
{
    struct Case
    {
        const char* name;
        double sr;
        float midi;
        Vowel vowel;
        float vibrato;
    };
    const Case cases[] = {
        {"A2 a 44.1k steady", 44100.0, 45.0f, Vowel::a, 0.0f},   {"A3 o 48k steady", 48000.0, 57.0f, Vowel::o, 0.0f},
        {"E4 i 48k steady", 48000.0, 64.0f, Vowel::i, 0.0f},     {"A4 u 96k steady", 96000.0, 69.0f, Vowel::u, 0.0f},
        {"C4 e 44.1k vibrato", 44100.0, 60.0f, Vowel::e, 40.0f}, {"G3 a 48k vibrato", 48000.0, 55.0f, Vowel::a, 40.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = sungVoice (oneNote (c.sr, c.midi, c.vowel, c.vibrato));
        ASSERT_EQ (s.truth.notes.size(), 1u);
        const auto& note = s.truth.notes[0];
        // Midi counts semitones of 100 cents, so 12 cents are 0.12; the rest is float rounding.
        EXPECT_LE (std::abs (note.sungMidi - c.midi), 0.12f + 1e-4f); // detune up to 12 cents
        // short windows (23 ms) so the vibrato barely moves inside one
        const auto n = (size_t)(0.023 * c.sr);
        // With vibrato on, these times fall before it starts (0.28 s), in its fade-in, and twice
        // at full depth (from 0.48 s). The last window plus the longest lag ends near 0.79 s,
        // still inside the note.
        for (double at : {0.25, 0.45, 0.6, 0.75})
        {
            const auto start = (size_t)(at * c.sr);
            double truthMean = 0.0;
            for (size_t i = start; i < start + n; ++i)
                truthMean += s.truth.f0Hz[i];
            // Autocorrelation yields one pitch for the whole window, so it is held against the
            // mean of the truth there, not against a single sample.
            truthMean /= (double)n;
            EXPECT_NEAR (cents (measurePitch (s.audio, start, n, c.sr), truthMean), 0.0, 5.0) << "at " << at << " s";
        }
    }
}

TEST (TestSignals, OnsetsAndPitchAreTheSameInSecondsAtEveryRate)
{
    const auto a = sungPhrase (44100.0), b = sungPhrase (48000.0);
    EXPECT_NEAR ((double)a.audio.size() / 44100.0, (double)b.audio.size() / 48000.0, 1e-4);
    ASSERT_EQ (a.truth.notes.size(), defaultPhrase().size());
    ASSERT_EQ (b.truth.notes.size(), a.truth.notes.size());
    for (size_t k = 0; k < a.truth.notes.size(); ++k)
    {
        SCOPED_TRACE (k);
        // An onset falls on a whole sample, so it may miss the described time by up to one sample
        // period.
        EXPECT_NEAR ((double)a.truth.notes[k].onset / 44100.0, defaultPhrase()[k].startSec, 1.0 / 44100.0);
        EXPECT_NEAR ((double)b.truth.notes[k].onset / 48000.0, defaultPhrase()[k].startSec, 1.0 / 48000.0);
        // Exact equality: the detune must depend on the seed and the note, never on the sample
        // rate.
        EXPECT_EQ (a.truth.notes[k].sungMidi, b.truth.notes[k].sungMidi);
        const double mid = defaultPhrase()[k].startSec + 0.5 * defaultPhrase()[k].lengthSec;
        EXPECT_NEAR (cents (a.truth.f0Hz[(size_t)(mid * 44100.0)], b.truth.f0Hz[(size_t)(mid * 48000.0)]), 0.0, 2.0);
    }
}

TEST (TestSignals, VoicingLevelsAndBreathsFollowTheNotes)
{
    const double sr = 48000.0;
    const auto s = sungPhrase (sr);
    const auto& t = s.truth;
    const auto phrase = defaultPhrase();

    // voiced exactly inside the notes
    size_t voicedCount = 0, noteSamples = 0;
    for (size_t i = 0; i < t.f0Hz.size(); ++i)
        voicedCount += t.voiced ((int64_t)i) ? 1 : 0;
    for (auto& n : t.notes)
    {
        noteSamples += (size_t)(n.end - n.onset);
        EXPECT_TRUE (t.voiced (n.onset));
        EXPECT_TRUE (t.voiced (n.end - 1));
    }
    // The ends are exclusive, so touching legato notes count no sample twice; any voiced sample in
    // a gap would make the totals differ.
    EXPECT_EQ (voicedCount, noteSamples);
    // One before the first sample and one past the last must read as unvoiced, not index outside
    // the vector.
    EXPECT_FALSE (t.voiced (-1));
    EXPECT_FALSE (t.voiced ((int64_t)t.f0Hz.size()));

    // note bodies sit near their level (vibrato moves harmonics across the formants)
    for (size_t k = 0; k < t.notes.size(); ++k)
    {
        SCOPED_TRACE (k);
        const auto& n = t.notes[k];
        // Leaves out 80 ms at both ends, where the level fades or glides to a neighbour. Notes
        // must last longer than 0.16 s, or the unsigned length below wraps.
        const auto from = (size_t)n.onset + (size_t)(0.08 * sr), to = (size_t)n.end - (size_t)(0.08 * sr);
        EXPECT_NEAR (rmsDb (std::span (s.audio).subspan (from, to - from)), phrase[k].levelDb, 2.5);
    }

    // breaths before the first note and in the long gap before the fifth, at their level;
    // the short gap stays quiet
    ASSERT_EQ (t.breaths.size(), 2u);
    EXPECT_GT (t.breaths[0].start, 0);
    EXPECT_LT (t.breaths[0].end, t.notes[0].onset);
    const auto& b = t.breaths[1];
    EXPECT_GT (b.start, t.notes[3].end);
    EXPECT_LT (b.end, t.notes[4].onset);
    EXPECT_NEAR (rmsDb (std::span (s.audio).subspan ((size_t)b.start, (size_t)(b.end - b.start))), -42.0f, 0.5f);
    ASSERT_EQ (t.sibilants.size(), 2u);
    // Starts 30 ms after the fifth note to let its release die away, and stops where the second
    // "s" begins, since that noise belongs to the gap.
    const auto gapFrom = (size_t)t.notes[4].end + (size_t)(0.03 * sr);
    EXPECT_LT (peakDb (std::span (s.audio).subspan (gapFrom, (size_t)t.sibilants[1].start - gapFrom)), -60.0f);

    // each "s" ends at its note's onset, at its level, and is high-band noise (many zero crossings)
    for (size_t k = 0; k < t.sibilants.size(); ++k)
    {
        SCOPED_TRACE (k);
        const auto& z = t.sibilants[k];
        // The phrase asks for an "s" on its first and sixth notes, indices 0 and 5.
        EXPECT_EQ (z.end, t.notes[k == 0 ? 0 : 5].onset);
        EXPECT_EQ (z.end - z.start, (int64_t)(0.06 * sr));
        const auto x = std::span (s.audio).subspan ((size_t)z.start, (size_t)(z.end - z.start));
        EXPECT_NEAR (rmsDb (x), -28.0f, 0.5f);
        int crossings = 0;
        for (size_t i = 1; i < x.size(); ++i)
            crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
        // A tone crosses zero twice per period, so 8000 crossings a second stand for about 4 kHz;
        // 0.06 s needs more than 480 of them.
        EXPECT_GT ((double)crossings / 0.06, 8000.0);
    }
    const auto tailFrom = (size_t)t.notes.back().end + (size_t)(0.05 * sr);
    EXPECT_LT (peakDb (std::span (s.audio).subspan (tailFrom)), -80.0f);
}

TEST (TestSignals, LegatoPitchGlidesWithoutJumps)
{
    const auto s = sungPhrase (48000.0);
    const auto& n = s.truth.notes;
    // notes 0..3 form one legato run; no sample-to-sample step above 2 cents
    double worst = 0.0;
    // Starts one sample after the onset so that the previous sample is voiced too. A hole in the
    // run would compare 0 Hz with a pitch, give an infinite step and fail the limit.
    for (auto i = n[0].onset + 1; i < n[3].end; ++i)
        worst = std::max (worst, std::abs (cents (s.truth.f0Hz[(size_t)i], s.truth.f0Hz[(size_t)i - 1])));
    EXPECT_LT (worst, 2.0);
    // and the run really moves between the notes' pitches
    EXPECT_NEAR (hzToMidi (s.truth.f0Hz[(size_t)(n[1].onset + (n[1].end - n[1].onset) / 2)]), n[1].sungMidi, 0.5);
}

// The truth marks where the formants glide: from the onset of a legato note of another vowel
// (its glide) and around the middle of a note that changes vowel (0.2 s). A legato note of the
// same vowel glides its pitch only.
TEST (TestSignals, FormantSweepsMarkWhereTheVowelGlides)
{
    const double sr = 48000.0;
    VoiceOptions o;
    o.sampleRate = sr;
    // Each note starts where the one before ends, so both joins are legato. The first joins a to a
    // and must leave no sweep; the second joins a to o and must leave one.
    o.notes = {{0.2, 0.4, 57.0f, Vowel::a}, {0.6, 0.4, 60.0f, Vowel::a}, {1.0, 0.6, 59.0f, Vowel::o}};
    o.notes[2].vowelChange = true;
    o.notes[2].changeTo = Vowel::i;
    const auto s = sungVoice (o);
    const auto& n = s.truth.notes;
    ASSERT_EQ (s.truth.formantSweeps.size(), 2u);
    EXPECT_EQ (s.truth.formantSweeps[0].start, n[2].onset);
    EXPECT_EQ (s.truth.formantSweeps[0].end, n[2].onset + (int64_t)std::llround (o.glideSec * sr));
    const auto mid = (n[2].onset + n[2].end) / 2;
    // The third note runs from sample 48000 to 76800, so its middle is 62400 and the 0.2 s vowel
    // change spans 57600 to 67200.
    EXPECT_EQ (s.truth.formantSweeps[1].start, mid - 4800);
    EXPECT_EQ (s.truth.formantSweeps[1].end, mid + 4800);
}

TEST (TestSignals, PerHopTruthSamplesHopCentres)
{
    const auto s = sungPhrase (44100.0);
    // 441 is odd and checks the rounding: hop 2 is read at 2 * 441 + 220 = 1102. Samples after the
    // last whole hop get no entry.
    for (int hop : {128, 256, 441})
    {
        SCOPED_TRACE (hop);
        const auto f0 = s.truth.f0PerHop (hop);
        const auto v = s.truth.voicedPerHop (hop);
        ASSERT_EQ (f0.size(), s.truth.f0Hz.size() / (size_t)hop);
        ASSERT_EQ (v.size(), f0.size());
        for (size_t k = 0; k < f0.size(); ++k)
        {
            ASSERT_EQ (f0[k], s.truth.f0Hz[k * (size_t)hop + (size_t)hop / 2]);
            ASSERT_EQ (v[k], f0[k] > 0.0f);
        }
    }
    // A hop of 0 must be caught before it becomes a divisor.
    EXPECT_TRUE (s.truth.f0PerHop (0).empty());
}

TEST (TestSignals, ClicksLandWhereTheTruthSays)
{
    auto s = sungPhrase (48000.0);
    const auto clean = s.audio;
    addClicks (s, 12, -6.0f, 99, 0.1);
    const auto& c = s.truth.clicks;
    ASSERT_EQ (c.size(), 12u);
    EXPECT_TRUE (std::is_sorted (c.begin(), c.end()));
    for (size_t k = 1; k < c.size(); ++k)
        EXPECT_GE (c[k] - c[k - 1], (int64_t)(0.1 * 48000.0));
    const float amp = dbToGain (-6.0f);
    size_t changed = 0;
    for (size_t i = 0; i < clean.size(); ++i)
        changed += s.audio[i] != clean[i] ? 1 : 0;
    // Exactly three changed samples per click shows both that clicks do not overlap and that
    // nothing else was touched.
    EXPECT_EQ (changed, 3 * c.size());
    // The absolute difference accepts a click of either sign; the first sample must already carry
    // the full peak.
    for (auto p : c)
        EXPECT_NEAR (std::abs (s.audio[(size_t)p] - clean[(size_t)p]), amp, 1e-5f);

    // too short for the spacing asked: fewer clicks, never overlapping
    auto shortOne = silence (48000.0, 0.1);
    // 0.1 s is 4800 samples and the spacing 1920, so starts at 0, 1920 and 3840 are the most that
    // fit, whatever the random places.
    const auto few = addClicks (shortOne, 48000.0, 10, -6.0f, 5, 0.04);
    EXPECT_LE (few.size(), 3u);
    EXPECT_GE (few.size(), 1u);
    auto tiny = std::vector<float> (4, 0.0f);
    EXPECT_TRUE (addClicks (tiny, 48000.0, 3, -6.0f, 5).empty());
}

TEST (TestSignals, SimpleSignalsHaveTheirAnalyticLevels)
{
    struct Case
    {
        const char* name;
        std::vector<float> x;
        size_t size;
        float rms, peak;
    };
    // A sine's RMS lies 3.01 dB under its peak. The impulse spreads one sample of 0.5 over 100, so
    // its RMS is 0.5 / 10, 20 dB under its peak. Both sines have a multiple of four samples per
    // period, so a sample lands on the crest and the peak is exact.
    const Case cases[] = {
        {"full-scale sine", sine (48000.0, 1000.0, 1.0, 1.0f), 48000, -3.0103f, 0.0f},
        {"half sine at 44.1k", sine (44100.0, 441.0, 0.5, 0.5f), 22050, -9.0309f, -6.0206f},
        {"silence", silence (48000.0, 0.25), 12000, -200.0f, -200.0f},
        {"impulse", impulse (100, 10, 0.5f), 100, -6.0206f - 20.0f, -6.0206f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.x.size(), c.size);
        EXPECT_TRUE (allFinite (c.x));
        EXPECT_NEAR (rmsDb (c.x), c.rms, 0.02f);
        EXPECT_NEAR (peakDb (c.x), c.peak, 0.02f);
    }
    const auto breath = breathNoise (44100.0, 0.4, -30.0f, 3);
    EXPECT_EQ (breath.size(), 17640u);
    EXPECT_NEAR (rmsDb (breath), -30.0f, 0.01f);
    EXPECT_LT (peakDb (breath), -30.0f + 20.0f); // noise, not spikes
    EXPECT_EQ (breath, breathNoise (44100.0, 0.4, -30.0f, 3));
    EXPECT_TRUE (breathNoise (48000.0, 0.0, -30.0f, 1).empty());
    std::vector<float> bad{0.0f, std::nanf ("")};
    EXPECT_FALSE (allFinite (bad));
}

TEST (TestSignals, NoiseFloorsHaveTheirLevelAndSlope)
{
    // power in the octave 250..500 Hz against 2..4 kHz: white rises 9.03 dB (eight times the
    // width), pink stays level
    const double sr = 48000.0;
    const auto octaveDb = [sr] (const std::vector<float>& x, double centre)
    {
        juce::dsp::IIR::Filter<float> a, b; // two sections for steeper skirts
        // The two sections share one set of coefficients but keep their own filter state, so they
        // work as a cascade.
        a.coefficients = b.coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (sr, centre, 1.414);
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = b.processSample (a.processSample (x[i]));
        // Drops the first 0.1 s, while the filters settle.
        return rmsDb (std::span (y).subspan ((size_t)sr / 10));
    };
    struct Case
    {
        const char* name;
        std::vector<float> x;
        float slopeDb;
    };
    const Case cases[] = {
        {"white", whiteNoise (sr, 4.0, -50.0f, 11), 9.03f},
        {"pink", pinkNoise (sr, 4.0, -50.0f, 11), 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (c.x.size(), (size_t)(4 * sr));
        EXPECT_NEAR (rmsDb (c.x), -50.0f, 0.01f);
        // The centres are the geometric means of the octave edges, such as sqrt (250 * 500) = 354.
        // The 1 dB margin covers the randomness of finite noise and the filters' skirts.
        EXPECT_NEAR (octaveDb (c.x, 2828.0) - octaveDb (c.x, 354.0), c.slopeDb, 1.0f);
    }
    EXPECT_NE (whiteNoise (sr, 0.1, -50.0f, 1), whiteNoise (sr, 0.1, -50.0f, 2));
    EXPECT_TRUE (pinkNoise (sr, 0.0, -50.0f, 1).empty());
}

TEST (TestSignals, UnusualDescriptionsStillGiveConsistentSignals)
{
    VoiceOptions sorted;
    sorted.notes = {{0.1, 0.3, 60.0f, Vowel::a}, {0.5, 0.3, 64.0f, Vowel::i}};
    auto reversed = sorted;
    std::swap (reversed.notes[0], reversed.notes[1]);
    const auto a = sungVoice (sorted), b = sungVoice (reversed);
    // Equal samples mean that the order of the list does not reach the random draws either;
    // otherwise the two notes would swap detunes.
    EXPECT_EQ (a.audio, b.audio);
    ASSERT_EQ (b.truth.notes.size(), 2u);
    EXPECT_LT (b.truth.notes[0].onset, b.truth.notes[1].onset);

    VoiceOptions none;
    none.tailSec = 0.5;
    const auto quiet = sungVoice (none);
    // Without notes only the tail is left: 0.5 s at the default 48 kHz.
    EXPECT_EQ (quiet.audio.size(), 24000u);
    EXPECT_LT (peakDb (quiet.audio), -150.0f);
    EXPECT_TRUE (quiet.truth.notes.empty());

    VoiceOptions noRate = sorted;
    noRate.sampleRate = 0.0;
    EXPECT_TRUE (sungVoice (noRate).audio.empty());
}

TEST (TestSignals, PitchScoresOfKnownEstimates)
{
    const auto s = sungPhrase (48000.0);
    const int hop = 256;
    const auto truth = s.truth.f0PerHop (hop);
    // Builds an estimate by applying f to the true pitch of each hop, so estimate and truth line
    // up by index and the expected scores follow from f alone.
    const auto mapped = [&] (auto f)
    {
        std::vector<float> e (truth.size());
        for (size_t k = 0; k < e.size(); ++k)
            e[k] = f (truth[k]);
        return e;
    };
    struct Case
    {
        const char* name;
        std::vector<float> estimate;
        float recall, falseAlarms, gross, cents;
    };
    // 20 cents is inside the default tolerance of 50, so it shows in the mean and not as a gross
    // error. An octave is 1200 cents off: every hop is gross and none is left for the mean, which
    // must then be 0. "Never voiced" likewise leaves no hop voiced in both.
    const Case cases[] = {
        {"exact", mapped ([] (float f) { return f; }), 1.0f, 0.0f, 0.0f, 0.0f},
        {"20 cents sharp", mapped ([] (float f) { return f * std::exp2 (20.0f / 1200.0f); }), 1.0f, 0.0f, 0.0f, 20.0f},
        {"an octave up", mapped ([] (float f) { return 2.0f * f; }), 1.0f, 0.0f, 1.0f, 0.0f},
        {"never voiced", mapped ([] (float) { return 0.0f; }), 0.0f, 0.0f, 0.0f, 0.0f},
        {"always 220 Hz", mapped ([] (float) { return 220.0f; }), 1.0f, 1.0f, -1.0f, -1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sc = scorePitch (c.estimate, s.truth, hop);
        EXPECT_GT (sc.voicedHops, 0);
        EXPECT_GT (sc.unvoicedHops, 0);
        EXPECT_EQ (sc.voicedHops + sc.unvoicedHops, (int)truth.size());
        EXPECT_NEAR (sc.voicingRecall, c.recall, 1e-6f);
        EXPECT_NEAR (sc.falseAlarms, c.falseAlarms, 1e-6f);
        // -1 marks scores that depend on the melody, as for a constant 220 Hz, and are not
        // checked.
        if (c.gross >= 0.0f)
        {
            EXPECT_NEAR (sc.grossErrors, c.gross, 1e-6f);
            EXPECT_NEAR (sc.meanAbsCents, c.cents, 0.01f);
        }
    }
    // a shorter estimate scores only the hops it covers
    const auto half = std::vector<float> (truth.begin(), truth.begin() + (long)truth.size() / 2);
    EXPECT_EQ (scorePitch (half, s.truth, hop).voicedHops + scorePitch (half, s.truth, hop).unvoicedHops,
               (int)half.size());
}

TEST (TestSignals, EventScoresMatchOneToOneWithinTheTolerance)
{
    const std::vector<int64_t> truth{1000, 2000, 3000};
    struct Case
    {
        const char* name;
        std::vector<int64_t> found;
        int hits, misses, falseAlarms;
    };
    // 2011 is 11 samples late with a tolerance of 10, so it costs a miss and a false alarm. 995
    // and 1005 both lie near 1000, but a true event can be matched once, so one of them is a false
    // alarm.
    const Case cases[] = {
        {"exact", {1000, 2000, 3000}, 3, 0, 0},
        {"within tolerance, any order", {3010, 990, 2005}, 3, 0, 0},
        {"one too late", {1000, 2011, 3000}, 2, 1, 1},
        {"two near one true event", {995, 1005, 2000, 3000}, 3, 0, 1},
        {"nothing found", {}, 0, 3, 0},
        {"only noise", {1500, 2500}, 0, 3, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto sc = scoreEvents (c.found, truth, 10);
        EXPECT_EQ (sc.hits, c.hits);
        EXPECT_EQ (sc.misses, c.misses);
        EXPECT_EQ (sc.falseAlarms, c.falseAlarms);
        EXPECT_FLOAT_EQ (sc.recall, (float)c.hits / 3.0f);
        EXPECT_FLOAT_EQ (sc.precision, c.found.empty() ? 1.0f : (float)c.hits / (float)c.found.size());
    }
    EXPECT_EQ (onsets (sungPhrase (44100.0).truth).size(), defaultPhrase().size());
    EXPECT_EQ (scoreEvents ({}, {}, 10).recall, 1.0f);
}
