/*
 * Turns the lead voice into control signals for a bass voice, one 10 ms frame at a time. process()
 * filters each sample into energy sums and calls detect() when a frame fills; detect() empties the
 * sums, settles the level, confidence and held note, and moves that note by octaves into the
 * register's window. Per-sample lanes then ramp between the last two frames. A separate path
 * delays, smears and levels the dropped voice. rest() stands in for process() once settled() finds
 * nothing left to decay, and runs the same detect() so that frame timing and counters carry on
 * unbroken. prepare() must come first, as it sizes the rings.
 */
#include "vocal/voices/bass_follower.h"

#include "vocal/dsp/lane_width.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace trobe
{
namespace
{
const float nan = std::numeric_limits<float>::quiet_NaN();
constexpr double bandHz[10] = {200, 300, 450, 650, 950, 1400, 2000, 2900, 4200, 6000};
constexpr int registerBase[5] = {24, 29, 35, 16, 20}; // deep, normal, high, sub, heavy
// Ring lengths in samples at 44100 Hz, one row per side. The sides differ so that the same source
// comes out of the two chains with unlike phases.
constexpr int allpassLengths[2][4] = {{37, 113, 271, 449}, {53, 151, 307, 397}};
constexpr float allpassGains[4] = {0.6f, 0.55f, 0.5f, 0.45f};

float roundHalfAway (float x) noexcept
{
    return std::round (x);
}
} // namespace

// Schroeder all-pass over two rings: the output is the input from length samples ago, minus gain
// times the new input, plus gain times the output from length samples ago. Both old values must be
// read before their cells are overwritten, since the index marks the oldest entry.
float BassFollower::Allpass::process (float x) noexcept
{
    const float y = in[(size_t)index] - gain * x + gain * out[(size_t)index];
    in[(size_t)index] = x;
    out[(size_t)index] = y;
    if (++index >= length) index = 0;
    return y;
}

void BassFollower::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    hop = (int)std::lround (0.01 * sampleRate);
    if (hop < 2) hop = 1;
    voiceHigh.design (BiquadType::highPass, sampleRate, 80.0, 0.7071, 0.0);
    voiceLow.design (BiquadType::lowPass, sampleRate, 2500.0, 0.7071, 0.0);
    air[0].design (BiquadType::highPass, sampleRate, 4000.0, 0.54, 0.0);
    air[1].design (BiquadType::highPass, sampleRate, 4000.0, 1.31, 0.0);
    for (int k = 0; k < 10; ++k)
        bands[k].design (BiquadType::bandPass, sampleRate, bandHz[k], 1.4, 0.0);
    rightDelay.prepare ((int)(0.02 * sampleRate));
    rightDelaySamples = std::max (1, (int)std::lround (0.012 * sampleRate));
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 4; ++k)
        {
            auto& a = allpasses[side][k];
            // Scaling by the rate keeps the delays equal in time: 37 samples at 44100 Hz become 40
            // at 48000. The floor of one keeps the index wrap and the modulo in rest() valid.
            a.length = std::max (1, (int)std::lround (allpassLengths[side][k] * sampleRate / 44100.0));
            a.in.assign ((size_t)a.length, 0.0f);
            a.out.assign ((size_t)a.length, 0.0f);
            a.gain = allpassGains[k];
        }
    reset();
}

void BassFollower::reset() noexcept
{
    voiceHigh.reset();
    voiceLow.reset();
    air[0].reset();
    air[1].reset();
    for (auto& b : bands)
        b.reset();
    rightDelay.clear();
    for (auto& side : allpasses)
        for (auto& a : side)
        {
            std::fill (a.in.begin(), a.in.end(), 0.0f);
            std::fill (a.out.begin(), a.out.end(), 0.0f);
            a.index = 0;
        }
    frameCount = 0;
    voiceEnergy = airEnergy = pitchSum = 0.0f;
    std::fill (std::begin (bandEnergy), std::end (bandEnergy), 0.0f);
    pitchCount = 0;
    peak = 0.0f;
    dropPeak = 0.001f;
    lastValidNote = nan;
    // Starts past the 19-frame echo limit in detect(), so no old note is repeated after a reset;
    // invalidCount likewise starts past 30, so the first note picks its octave afresh.
    unvoicedCount = 1000;
    heldNote = candidateNote = nan;
    candidateCount = newNoteCount = 0;
    invalidCount = 1000;
    octaveChosen = false;
    std::fill (std::begin (noteRing), std::end (noteRing), nan);
    ringIndex = 0;
    previousLevel = level = previousConfidence = confidence = 0.0f;
    frameNote = frameBass = nan;
    std::fill (std::begin (bandLevels), std::end (bandLevels), 0.0f);
    octaveDrop = -24;
    averageNote = 0.0f;
    averageCount = 0;
    restedBlock = dropsEmpty = false;
}

void BassFollower::process (const float* lead, const float* pitchHz, const float* dropLeft, const float* dropRight,
                            int n, int reg, bool droppedWanted, VoiceBlock& block) noexcept
{
    restedBlock = dropsEmpty = false;
    // The whole body, built twice: as it is, and in the processor's three-operand AVX2 encoding
    // where it has it (the same operations in the same order, so the same floats; the target
    // leaves out fused multiply-adds).
    auto body = [&] () __attribute__ ((always_inline))
    {
        for (int i = 0; i < n; ++i)
        {
            // A NaN or infinity would stay in the recursive filters and spoil every later frame,
            // so it is replaced by silence here.
            const float x = std::isfinite (lead[i]) ? lead[i] : 0.0f;
            const float y = voiceLow.process (voiceHigh.process (x));
            voiceEnergy += y * y;
            const float a = air[1].process (air[0].process (x));
            airEnergy += a * a;
            for (int k = 0; k < 10; ++k)
            {
                const float b = bands[k].process (x);
                bandEnergy[k] += b * b;
            }
            if (pitchHz != nullptr && pitchHz[i] > 0.0f)
            {
                pitchSum += pitchHz[i];
                ++pitchCount;
            }
            // The frame closes before this sample's lanes are written. detect() moves the old
            // level to previousLevel and zeroes frameCount, so the ramp restarts exactly where it
            // ended. The lanes therefore trail the analysis by one frame but have no steps, while
            // both pitch outputs do step.
            if (++frameCount >= hop) detect (reg);

            const float t = (float)frameCount / (float)hop;
            if (block.lanes[0] != nullptr) block.lanes[0][i] = previousLevel + (level - previousLevel) * t;
            if (block.lanes[1] != nullptr) block.lanes[1][i] = previousConfidence + (confidence - previousConfidence) * t;
            if (block.pitch != nullptr) block.pitch[i] = frameNote;
            if (block.pitch2 != nullptr) block.pitch2[i] = frameBass;

            if (droppedWanted && dropLeft != nullptr && dropRight != nullptr)
            {
                float l = std::isfinite (dropLeft[i]) ? dropLeft[i] : 0.0f;
                rightDelay.push (std::isfinite (dropRight[i]) ? dropRight[i] : 0.0f);
                float r = rightDelay.read (rightDelaySamples);
                for (auto& ap : allpasses[0])
                    l = ap.process (l);
                for (auto& ap : allpasses[1])
                    r = ap.process (r);
                // The peak follower rises at once and falls slowly. It is updated before the gain
                // is taken, so the current sample is already covered and neither side exceeds 0.5.
                dropPeak = std::max ({std::abs (l), std::abs (r), dropPeak * 0.99999f});
                // A peak of 0.25 gives a gain of 2; the 0.001 floor caps it at 500, so
                // near-silence isn't blown up without limit. Zero confidence mutes the output
                // while the rings keep running.
                const float s = 0.5f / std::max (dropPeak, 0.001f) * (confidence > 0.0f ? 1.0f : 0.0f);
                if (block.lanes[2] != nullptr) block.lanes[2][i] = l * s;
                if (block.lanes[3] != nullptr) block.lanes[3][i] = r * s;
            }
        }
        std::copy (std::begin (bandLevels), std::end (bandLevels), std::begin (block.bands));
        block.analysis = (float)octaveDrop;
        block.valid = true;
        block.mode = droppedWanted ? 1 : 0;
    };
#if defined(__x86_64__) || defined(__i386__)
    if (wideLanes())
        return [&] () __attribute__ ((target ("avx2"))) { body(); }();
#endif
    body();
}

bool BassFollower::settled() const noexcept
{
    // Exact zeros are required, not small values: rest() skips the filters entirely, so any
    // leftover energy, pitch or ramp would make its block differ from what process() writes.
    bool still = voiceEnergy == 0.0f && airEnergy == 0.0f && pitchCount == 0 && voiceHigh.quiet() &&
                 voiceLow.quiet() && air[0].quiet() && air[1].quiet();
    for (int k = 0; k < 10; ++k)
        still = still && bandEnergy[k] == 0.0f && bands[k].quiet();
    // Unvoiced past the echo of the last note: every frame from here reads no note and holds none.
    return still && unvoicedCount >= 19 && std::isnan (frameNote) && std::isnan (frameBass) && level == 0.0f &&
           previousLevel == 0.0f && confidence == 0.0f && previousConfidence == 0.0f;
}

bool BassFollower::dropRingsEmpty() const noexcept
{
    bool empty = true;
    for (const auto& side : allpasses)
        for (const auto& a : side)
        {
            for (float v : a.in)
                empty &= v == 0.0f;
            for (float v : a.out)
                empty &= v == 0.0f;
        }
    for (float v : rightDelay.ring)
        empty &= v == 0.0f;
    return empty;
}

bool BassFollower::rest (int n, int reg, bool droppedWanted, VoiceBlock& block) noexcept
{
    if (n <= 0 || !settled()) return false;
    // The dropped voice's rings are read once; nothing reaches them while resting.
    if (droppedWanted && !dropsEmpty)
    {
        // The rings matter only when the dropped voice is wanted, and a refusal here comes before
        // any state has changed, so the caller can still run process() on the same block.
        if (!dropRingsEmpty()) return false;
        dropsEmpty = true;
    }
    restedBlock = true;

    // Frames end where process() ends them, on their empty sums (the peak decays, the counts run).
    for (int left = n; left > 0;)
    {
        // Cuts the block at frame ends. With a hop of 441, 400 samples already counted and 512 to
        // go, the steps are 41, 441 and 30, and detect() runs twice.
        const int step = std::min (left, hop - frameCount);
        frameCount += step;
        left -= step;
        if (frameCount >= hop) detect (reg);
    }
    auto fill = [n] (float* x, float v)
    {
        if (x != nullptr) std::fill (x, x + n, v);
    };
    fill (block.lanes[0], 0.0f);
    fill (block.lanes[1], 0.0f);
    fill (block.pitch, frameNote);
    fill (block.pitch2, frameBass);
    if (droppedWanted)
    {
        // Empty rings give silence wherever they stand: only their places move.
        rightDelay.skip (n);
        for (auto& side : allpasses)
            for (auto& a : side)
                a.index = (a.index + n) % a.length;
        // Multiplies once per sample instead of using a power, so the rounding matches process();
        // it stops early once the peak reaches zero.
        for (int i = 0; i < n && dropPeak > 0.0f; ++i)
            dropPeak = std::max (0.0f, dropPeak * 0.99999f);
        fill (block.lanes[2], 0.0f);
        fill (block.lanes[3], 0.0f);
    }
    std::copy (std::begin (bandLevels), std::end (bandLevels), std::begin (block.bands));
    block.analysis = (float)octaveDrop;
    block.valid = true;
    block.mode = droppedWanted ? 1 : 0;
    return true;
}

void BassFollower::detect (int reg) noexcept
{
    const float c = (float)frameCount;
    const float rms = std::sqrt (voiceEnergy / c);
    // A frame with far more energy above 4 kHz than in the voice band is taken as breath or a
    // consonant, and its pitch reading is ignored below.
    const bool hiss = airEnergy > 2.0f * voiceEnergy;
    float bandDb[10];
    // The small offset keeps the logarithm finite, so a silent band reads -140 dB.
    for (int k = 0; k < 10; ++k)
        bandDb[k] = 10.0f * std::log10 (bandEnergy[k] / c + 1e-14f);
    const float meanPitch = pitchCount >= 1 ? pitchSum / (float)pitchCount : 0.0f;
    voiceEnergy = airEnergy = pitchSum = 0.0f;
    std::fill (std::begin (bandEnergy), std::end (bandEnergy), 0.0f);
    pitchCount = 0;
    frameCount = 0;

    // The peak jumps to 90% of a louder frame and otherwise decays slowly. A steady loud voice
    // thus sits at a relative level of 1 after the clamp below, whatever its absolute loudness.
    peak = std::max (peak * peakDecay, 0.9f * rms);
    const float p = std::max (peak, 1e-6f);

    frameNote = meanPitch > 0.0f && !hiss ? 12.0f * std::log2 (meanPitch / 440.0f) + 69.0f : nan;
    bool valid;
    if (std::isnan (frameNote))
    {
        ++unvoicedCount;
        // Bridges short gaps: for up to 18 unvoiced frames, about 180 ms, the last sung note still
        // counts as valid. Before the first voiced frame there is nothing to repeat.
        valid = unvoicedCount < 19 && !std::isnan (lastValidNote);
        if (valid) frameNote = lastValidNote;
    }
    else
    {
        unvoicedCount = 0;
        lastValidNote = frameNote;
        valid = true;
    }

    const float rel = std::min (rms / p, 1.0f);
    // Maps the range from -48 to -38 dB below the peak onto 0 to 1, which is then smoothed by a
    // cubic: -43 dB gives 0.5 and a confidence of 0.5.
    const float x = std::clamp ((20.0f * std::log10 (rel + 1e-9f) + 48.0f) / 10.0f, 0.0f, 1.0f);
    previousLevel = level;
    previousConfidence = confidence;
    level = rel;
    confidence = valid ? x * x * (3.0f - 2.0f * x) : 0.0f;

    if (rms < 0.03f * p)
        std::fill (std::begin (bandLevels), std::end (bandLevels), 0.0f);
    else
    {
        // Subtracting the mean of the ten bands leaves the spectrum's shape without its loudness.
        // Frames below 3% of the peak get a flat shape instead, as theirs would be noise.
        float mean = 0.0f;
        for (float b : bandDb)
            mean += b;
        mean /= 10.0f;
        for (int k = 0; k < 10; ++k)
            bandLevels[k] = std::clamp (bandDb[k] - mean, -18.0f, 18.0f);
    }

    // Unusable frames enter as NaN and are left out of the median, so old notes drain from the
    // ring within five frames.
    noteRing[ringIndex] = valid && confidence > 0.0f ? frameNote : nan;
    ringIndex = (ringIndex + 1) % 5;
    float sorted[5];
    int count = 0;
    for (float v : noteRing)
        if (!std::isnan (v)) sorted[count++] = v;
    float median = nan;
    // One reading alone is not trusted. With 60.2, 60.4, 72.1, 60.3 and 60.1 the median is 60.3,
    // rounded to 60, so a single octave error has no effect.
    if (count >= 2)
    {
        for (int a = 1; a < count; ++a) // at most five: a plain insertion sort
            for (int b = a; b > 0 && sorted[b - 1] > sorted[b]; --b)
                std::swap (sorted[b - 1], sorted[b]);
        median = roundHalfAway (sorted[count / 2]);
    }

    const int r = std::clamp (reg, 0, 4);
    const int base = registerBase[r];
    const int lowest = r == 3 ? 17 : (r == 4 ? 21 : base - 4);
    const int highest = base + 19;
    const int target = r <= 2 ? base + 11 : 35;

    // The held note survives a missing median but not an invalid frame. The octave choice outlasts
    // both for 30 frames, so a short breath doesn't move the bass to another octave.
    if (std::isnan (median) || !valid)
    {
        candidateCount = newNoteCount = 0;
        if (!valid) heldNote = nan;
        if (++invalidCount > 30) octaveChosen = false;
    }
    else if (std::isnan (heldNote))
    {
        // Two usable frames in a row are needed to start a note; the count is cleared in the
        // branch above, the same place that drops the held note.
        if (++newNoteCount >= 2)
        {
            if (invalidCount > 30 || !octaveChosen)
            {
                // Picks the whole octave shift that lands nearest to 7.5 semitones above the base.
                // In register 1, base 29 and median 60 give -23.5 / 12, rounded to -2, so the
                // shift is -24 and the bass sings 36.
                octaveOffset = 12.0f * roundHalfAway ((base + 7.5f - median) / 12.0f);
                octaveChosen = true;
                const float reference = averageCount > 0 ? averageNote : median;
                int best = -12;
                float bestDistance = 1e30f;
                // Chooses the drop that brings the singer's average nearest the target: with 60
                // and a target of 40 the distances are 8, 4 and 16, so -24 wins. A tie keeps the
                // smaller drop.
                for (int drop : {-12, -24, -36})
                {
                    const float distance = std::abs ((float)drop + reference - (float)target);
                    if (distance < bestDistance)
                    {
                        bestDistance = distance;
                        best = drop;
                    }
                }
                octaveDrop = best;
            }
            heldNote = median;
            invalidCount = 0;
        }
    }
    else if (median == heldNote)
    {
        candidateCount = 0;
        invalidCount = 0;
    }
    else
    {
        if (median == candidateNote)
        {
            // A change of note needs three frames on the same new median, so slides and vibrato
            // don't drag the bass through the notes between.
            if (++candidateCount >= 3)
            {
                heldNote = median;
                candidateCount = 0;
            }
        }
        else
        {
            candidateNote = median;
            candidateCount = 1;
        }
        invalidCount = 0;
    }

    if (!std::isnan (frameNote) && confidence > 0.0f)
    {
        // Slow average with a time constant of about 400 frames, or 4 s. It must be taken before
        // frameNote is transposed below, as the octave drop is measured from the sung pitch.
        averageNote = averageCount == 0 ? frameNote : averageNote + (frameNote - averageNote) * 0.0025f;
        ++averageCount;
    }

    if (!std::isnan (heldNote))
    {
        float t = octaveOffset;
        // The window is wider than an octave in each register, so the second loop can't undo the
        // first. In register 1 (25 to 48), a held 76 with a shift of -24 gives 52, which folds to
        // 40.
        while (heldNote + t < (float)lowest)
            t += 12.0f;
        while (heldNote + t > (float)highest)
            t -= 12.0f;
        frameBass = heldNote + t;
        // frameNote keeps the singer's fine pitch and takes the same shift, while frameBass stays
        // on whole semitones.
        frameNote += t;
    }
    else
        frameBass = nan;
}
} // namespace trobe
