/*
 * Splits a rendered block into stereo lanes that add up to its output again. For each block,
 * prepare clears the buffers, the chain writes through the lane pointers, and formLeadLane gives
 * lane 0 what lanes 1 to 8 leave of the dry bus. processOutput then repeats the output gains,
 * tremolo and ducking on each lane, and reconcile moves the lanes onto the real output. A lane's
 * left and right sit at channels 2 * lane and 2 * lane + 1, and two flags remember whether a
 * buffer may hold old samples.
 */
#include "vocal/processor/stages/stem_capture.h"

#include <cmath>

namespace trobe
{
void StemCapture::prepareDsp (double sampleRate, int maxVoxBassDelay)
{
    for (auto& p : placers)
        p.prepare (sampleRate);
    for (auto& d : voxBassDelays)
        d.prepare (std::max (1, maxVoxBassDelay));
}

void StemCapture::prepare (int n)
{
    n = std::max (0, n);
    // Rounded up to a multiple of four: a block of 5 gets 8 samples, so a later block of 8 needs
    // no new storage.
    const int grown = (n + 3) & ~3;
    if (stereo.getNumSamples() < n)
    {
        stereo.setSize (2 * kLanes, grown, false, false, true);
        stereoClear = false; // new storage holds whatever was there
    }
    if (gains.getNumSamples() < n)
    {
        gains.setSize (kGainLanes, grown, false, false, true);
        gainsClear = false;
    }
    if (!stereoClear)
    {
        for (int ch = 0; ch < stereo.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (stereo.getWritePointer (ch), n);
        // Clean only if the whole buffer was zeroed. With 8 samples held and n = 5, samples 5 to 7
        // may still carry old audio, so the next call has to clear again.
        stereoClear = stereo.getNumSamples() == n;
    }
    if (!gainsClear)
    {
        for (int ch = 0; ch < gains.getNumChannels(); ++ch)
            juce::FloatVectorOperations::clear (gains.getWritePointer (ch), n);
        gainsClear = gains.getNumSamples() == n;
    }
    // Taken anew on each call because setSize may move the storage. Lane 22 begins at channel 44,
    // so the pointers cover channels 44 to 55, left before right within a lane.
    for (int k = 0; k < 2 * kVoxBassLanes; ++k)
        voxBassLanes[(size_t)k] = stereo.getWritePointer (2 * kVoxBassFirst + k);
}

float* StemCapture::stereoLane (int lane, int channel) noexcept
{
    stereoClear = false;
    return stereo.getWritePointer (2 * lane + channel);
}

float* StemCapture::gainLane (int lane) noexcept
{
    gainsClear = false;
    return gains.getWritePointer (lane);
}

// Lanes 1 to 8 must be complete for this block first, since whatever they lack ends up in the
// lead. With dry 0.5 and a lane sum of 0.2 the lead gets 0.3.
void StemCapture::formLeadLane (const float* dryLeft, const float* dryRight, int n) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        const float* dry = c == 0 ? dryLeft : dryRight;
        float* out = stereoLane (lead, c);
        for (int i = 0; i < n; ++i)
        {
            float s = 0.0f;
            for (int lane = 1; lane <= choir3dLast; ++lane)
                s += stereo.getReadPointer (2 * lane + c)[i];
            out[i] = dry[i] - s;
        }
    }
}

void StemCapture::copyCrossover (const Biquad* sections) noexcept
{
    // sections: left lp lp hp hp, right lp lp hp hp
    for (int lane = 0; lane < kLanes; ++lane)
        for (int k = 0; k < 8; ++k)
        {
            // Only coefficients are copied. Overwriting the whole filter would also replace the
            // lane's history and break its signal between blocks.
            auto& f = crossover[(size_t)(8 * lane + k)];
            f.b0 = sections[k].b0;
            f.b1 = sections[k].b1;
            f.b2 = sections[k].b2;
            f.a1 = sections[k].a1;
            f.a2 = sections[k].a2;
        }
}

void StemCapture::processOutput (int n, float sumGain, bool tremolo, bool ducking, const float* dryLeft,
                                 const float* dryRight) noexcept
{
    const float* gSpaceL = gains.getReadPointer (gSpace);
    const float* gChoirL = gains.getReadPointer (gChoir);
    const float* gVbL = gains.getReadPointer (gVoxBass);
    const float* gRemL = gains.getReadPointer (gRemoved);
    const float* mix = gains.getReadPointer (gMix);
    const float* outGain = gains.getReadPointer (gOutput);
    const float* safety = gains.getReadPointer (gSafety);
    const float* duckAmount = gains.getReadPointer (gDuckAmount);
    const float* duckScale = gains.getReadPointer (gDuckScale);
    const float* tremMix = gains.getReadPointer (gTremMix);

    for (int lane = 0; lane < kLanes; ++lane)
    {
        const float* pre = nullptr; // null: the constant sum gain
        if (lane == space)
            pre = gSpaceL;
        else if (lane == choir || lane == choirReverb)
            pre = gChoirL;
        else if (lane >= kVoxBassFirst && lane < kVoxBassFirst + kVoxBassLanes)
            pre = gVbL;
        else if (lane == silences)
            pre = gRemL;

        for (int c = 0; c < 2; ++c)
        {
            float* x = stereo.getWritePointer (2 * lane + c);
            const float* tremGain = gains.getReadPointer (c == 0 ? gTremLeft : gTremRight);
            const float* dry = c == 0 ? dryLeft : dryRight;
            auto* xo = &crossover[(size_t)(8 * lane + 4 * c)];
            auto& dipFilter = dip[(size_t)(2 * lane + c)];
            for (int i = 0; i < n; ++i)
            {
                // Lanes with a gain curve of their own use it instead of sumGain, not on top of
                // it.
                float v = (pre != nullptr ? pre[i] : sumGain) * x[i];
                if (tremolo)
                {
                    const float lo = xo[1].process (xo[0].process (v));
                    const float hi = xo[3].process (xo[2].process (v));
                    // Crossfades between the plain signal and the split one: tremMix 0 gives v
                    // back, 1 gives the steady lows plus the highs times the tremolo gain.
                    v = (lo + hi * tremGain[i] - v) * tremMix[i] + v;
                }
                // duckAmount blends towards the dip-filtered signal, then duckScale sets the level
                // of the blend.
                if (ducking) v = ((dipFilter.process (v) - v) * duckAmount[i] + v) * duckScale[i];
                float y = mix[i] * outGain[i] * v;
                // The dry share of the bypass crossfade goes to the lead alone; added to all lanes
                // it would count once per lane in their sum. With mix 0.75 the lead takes a
                // quarter of the dry signal.
                if (lane == lead) y += (1.0f - mix[i]) * dry[i] * outGain[i];
                x[i] = y * safety[i];
            }
        }
    }
    stereoClear = false;
}

void StemCapture::reconcile (const float* outLeft, const float* outRight, int n) noexcept
{
    std::array<float*, kLanes> lanes{};
    for (int c = 0; c < 2; ++c)
    {
        const float* out = c == 0 ? outLeft : outRight;
        for (int lane = 0; lane < kLanes; ++lane)
            lanes[(size_t)lane] = stereo.getWritePointer (2 * lane + c);
        for (int i = 0; i < n; ++i)
        {
            double s = 0.0;
            for (auto* l : lanes)
                s += l[i];
            const float o = out[i];
            // Near silence the quotient would be huge or undefined, so such samples skip the
            // scaling and rely on the correction below.
            if (std::abs (s) > 1e-4)
            {
                const double q = o / s;
                // Moderate gain differences are shared by all lanes in proportion. With a sum of
                // 0.5 and an output of 0.45, q is 0.9 and each lane is scaled by it. With an
                // output of 0.2, q is 0.4, so nothing is scaled and the lead takes the whole -0.3.
                if (q > 0.5 && q < 1.05 && std::abs (q - 1.0) > 1e-6)
                {
                    s = 0.0;
                    for (auto* l : lanes)
                    {
                        l[i] = (float)(l[i] * q);
                        s += l[i];
                    }
                }
            }
            // What scaling did not settle goes into lane 0. The two energies add up over blocks
            // and channels and are not reset here.
            const double r = o - s;
            lanes[0][i] += (float)r;
            residualEnergy += r * r;
            outputEnergy += (double)o * o;
        }
    }
    stereoClear = false;
}
} // namespace trobe
