/*
 * Runs the work that surrounds a processor's main audio processing in each block.
 * updateTransportAndLink refreshes the transport and fills scLevels, a key level per sample, which
 * applyDuck turns into gain; captureDry copies and delays the buffer it is given into dryBuffer,
 * which applyBypass blends in and trackPeaks measures beside the output. Within a block, the
 * transport and capture steps therefore come before the steps that read their results.
 * prepareServices sizes the shared buffers and has to precede setDryDelay, whose ring is sized
 * from dryBuffer. Ramps, envelopes and bin peaks carry over from block to block.
 */
#include "foundation/processor_base.h"

#include "foundation/fast_log2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/link.h"
#include "platform/clock.h"

// The base's per-block services: preparation, the dry delay, transport and link feed, the dry
// capture, ducking, bypass and the peak history.

namespace trobe
{
void ProcessorBase::prepareServices (double sampleRate, int maxBlock)
{
    const auto fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto block = std::max (1, maxBlock);
    transport.sampleRate = fs;
    scan.prepare (fs);
    // Twice the announced block and at least 1024 samples, so a host block somewhat over the
    // maximum still fits without allocating in captureDry.
    dryBuffer.setSize (2, 2 * std::max (512, block), false, true, false);
    dryBuffer.clear();
    for (auto* ramp : { &bypassRamp, &duckRamp })
    {
        ramp->reset (fs, 0.03);
        ramp->setCurrentAndTargetValue (ramp->getTargetValue());
    }
    // One-pole coefficients, exp(-1 / (seconds * fs)), for time constants of 1 ms, 90 ms and 2 s.
    // At 44100 Hz the attack is exp(-1 / 44.1), about 0.9776, so each sample closes about 2.24 %
    // of the gap.
    duckAttack = (float) std::exp (-1.0 / (0.001 * fs));
    duckRelease = (float) std::exp (-1.0 / (0.09 * fs));
    duckPeakDecay = (float) std::exp (-1.0 / (2.0 * fs));
    scLevels.assign ((size_t) (2 * std::max (512, block)), 0.0f);
    monoBuf.assign ((size_t) std::max (8192, block), 0.0f);
    const auto name = keySourceName();
    // Maps the link here, on the message thread, so the audio thread never waits for it.
    keySlot.store (name.isNotEmpty() && ! offline ? link::findKeySlot (name, ownLinkSlot()) : -1,
                   std::memory_order_release);
}

// Sets the dry path's delay, clamped to 0..65536 samples, and clears the ring so that old audio
// cannot come out at the new delay. It may allocate, and zero frees the ring.
void ProcessorBase::setDryDelay (int samples)
{
    dryDelay = std::clamp (samples, 0, 1 << 16);
    dryDelayWrite = 0;
    if (dryDelay == 0)
    {
        dryDelayRing.setSize (2, 0);
        dryDelayMask = 0;
        return;
    }
    // Room for a whole block beside the delay, so the block passes through in runs of memory.
    const auto size = (int) juce::nextPowerOfTwo (dryDelay + 1 + std::max (512, dryBuffer.getNumSamples()));
    // A delay of 100 with a dryBuffer of 1024 samples needs 1125, so the ring gets 2048. The power
    // of two lets dryDelayMask wrap indices with one AND, negative ones included.
    dryDelayRing.setSize (2, size);
    dryDelayRing.clear();
    dryDelayMask = size - 1;
}

namespace
{
// Mono mix of a buffer: the channel sum over max(1, channels); 0 without channels.
void monoMix (const juce::AudioBuffer<float>& b, float* dest, int n) noexcept
{
    const auto chans = b.getNumChannels();
    if (chans <= 0)
    {
        std::fill (dest, dest + n, 0.0f);
        return;
    }
    const auto scale = 1.0f / (float) chans;
    const auto* c0 = b.getReadPointer (0);
    if (chans == 2)
    {
        const auto* c1 = b.getReadPointer (1);
        for (int i = 0; i < n; ++i)
            dest[i] = (c0[i] + c1[i]) * scale;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        auto sum = c0[i];
        for (int ch = 1; ch < chans; ++ch)
            sum += b.getReadPointer (ch)[i];
        dest[i] = sum * scale;
    }
}

float magnitudeOf (const juce::AudioBuffer<float>& b, int n) noexcept
{
    float m = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        m = std::max (m, b.getMagnitude (ch, 0, n));
    return m;
}
} // namespace

// Returns the key meter, or 0 while the scan is enabled. Levels come from the sidechain if it
// carries signal, otherwise from the linked key slot, otherwise they are zero. Only the first n
// entries of scLevels are written for this block.
float ProcessorBase::updateTransportAndLink (const juce::AudioBuffer<float>& main,
                                             const juce::AudioBuffer<float>* sidechain, int n) noexcept
{
    transport.update (getPlayHead(), n);
    // The transport gets the requested n; from here on n is limited to what main holds, and a
    // negative count becomes 0. Without channels n is kept, so monoMix writes silence and the key
    // levels are still worked out.
    n = std::max (0, std::min (n, main.getNumChannels() > 0 ? main.getNumSamples() : n));
    // Only a block longer than the preparation allowed for allocates here.
    if ((int) monoBuf.size() < n)
        monoBuf.resize ((size_t) n);
    if ((int) scLevels.size() < n)
        scLevels.resize ((size_t) n);

    monoMix (main, monoBuf.data(), n);
    linkNowMs = link::nowMs(); // the block's one clock read for the link
    // A failed publish clears the slot by compare-exchange, so a different slot stored in the
    // meantime is not overwritten with -1.
    if (auto slot = linkSlot.load (std::memory_order_acquire); slot >= 0 && ! offline)
        if (! link::publishPeaks (slot, (std::int64_t) id, transport.playing ? transport.hostSamplePosition : -1,
                                  monoBuf.data(), n, linkNowMs))
            linkSlot.compare_exchange_strong (slot, -1, std::memory_order_acq_rel); // lost: the keeper claims again

    const auto scChannels = sidechain != nullptr ? sidechain->getNumChannels() : 0;
    const auto scN = scChannels > 0 ? std::min (n, sidechain->getNumSamples()) : 0;
    // A connected sidechain whose peak stays at or below 0.0001 (-80 dBFS) does not count, so the
    // linked key can still take over.
    const bool realSidechain = scChannels > 0 && magnitudeOf (*sidechain, scN) > 0.0001f;

    // Retries a missing key slot once in 64 blocks, about every 0.74 s with 512 samples at 44100
    // Hz, so that the name lookup does not burden each block.
    if (++blockCounter >= 64)
    {
        blockCounter = 0;
        int expected = 0;
        // One try: a writer holding the lock means a new name that it resolves itself.
        if (keySrcLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        {
            if (! offline && keySlot.load (std::memory_order_relaxed) < 0 && keySrcName.isNotEmpty())
                keySlot.store (link::findKeySlot (keySrcName.toRawUTF8(), ownLinkSlot()), std::memory_order_release);
            keySrcLock.store (0, std::memory_order_release);
        }
    }

    const auto slot = keySlot.load (std::memory_order_acquire);
    const auto now = linkNowMs;
    // Look back one bar when the source has not reached the position yet.
    const auto lookBack = (std::int64_t) (transport.samplesPerBeat() * transport.beatsPerBar);
    float blockLevel = 0.0f;
    if (! realSidechain && slot < 0)
        std::fill (scLevels.begin(), scLevels.begin() + n, 0.0f); // no beat to follow
    else
        for (int i = 0; i < n; ++i)
        {
            float level = 0.0f;
            if (realSidechain)
            {
                for (int ch = 0; ch < scChannels; ++ch)
                    level = std::max (level, std::abs (i < scN ? sidechain->getReadPointer (ch)[i] : 0.0f));
            }
            else
            {
                // A stopped transport passes -1 in place of a sample position. With 22050 samples
                // per beat and 4 beats per bar, lookBack is 88200 samples.
                level = link::readPeak (slot, transport.playing ? transport.hostSamplePosition + i : -1, lookBack, now);
            }
            scLevels[(size_t) i] = level;
            blockLevel = std::max (blockLevel, level);
        }

    if (realSidechain)
    {
        // Source codes: 1 is a sidechain with signal, 2 a linked slot, 0 neither.
        // hasRecentSidechain measures from the time stored next.
        sidechainSource.store (1, std::memory_order_relaxed);
        lastSidechainMs.store (platform::hiResMs(), std::memory_order_relaxed);
    }
    else
    {
        sidechainSource.store (slot >= 0 ? 2 : 0, std::memory_order_relaxed);
    }
    // Rises at once and falls by 15 % per block: after 1.0, silent blocks leave 0.85 and then
    // 0.7225. Shorter blocks therefore make it fall faster in real time.
    const auto meter = std::max (0.85f * sidechainMeter.load (std::memory_order_relaxed), blockLevel);
    sidechainMeter.store (meter, std::memory_order_relaxed);

    // monoBuf still holds main's mix here, and a sidechain with signal overwrites it. That has to
    // wait until publishPeaks has been given the main mix above.
    if (scan.isEnabled())
    {
        const bool fromSidechain = scChannels > 0 && magnitudeOf (*sidechain, scN) > 0.0001f;
        if (fromSidechain)
            monoMix (*sidechain, monoBuf.data(), scN);
        scan.push (monoBuf.data(), fromSidechain ? scN : n);
        return 0.0f;
    }
    return meter;
}

std::int64_t ProcessorBase::blockLinkMs() const noexcept { return linkNowMs >= 0 ? linkNowMs : link::nowMs(); }

// Bridges pauses in the key: stays true for 4 seconds after the last block whose sidechain carried
// signal.
bool ProcessorBase::hasRecentSidechain() const noexcept
{
    const auto last = lastSidechainMs.load (std::memory_order_relaxed);
    return last > 0.0 && platform::hiResMs() - last < 4000.0;
}

// Keeps the buffer as it stands at the call, delayed by dryDelay, as the dry reference for the
// block. With diagnostics enabled it first records stalls and changes of bypass and playback.
void ProcessorBase::captureDry (const juce::AudioBuffer<float>& out, int n) noexcept
{
    if (diagLog->isEnabled())
    {
        bool playing = false;
        if (auto* ph = getPlayHead())
            if (const auto pos = ph->getPosition())
                playing = pos->getIsPlaying();
        const auto bypass = bypassValue != nullptr ? bypassValue->load (std::memory_order_relaxed) : 0.0f;
        const auto now = diagClock();
        diag.blockDuration = n / std::max (1.0, getSampleRate());
        // A host that stops calling for a while (a stall or a dropout) leaves a gap.
        if (diag.lastBlockTime > 0.0 && now - diag.lastBlockTime > std::max (4.0 * diag.blockDuration, 0.1))
            record ("TROU_ms", (float) ((now - diag.lastBlockTime) * 1000.0), 0.0f);
        diag.lastBlockTime = now;
        if (bypass != diag.lastBypass)
        {
            // A negative lastBypass means that no value has been seen, so the first one is
            // remembered without being recorded as a change; lastPlaying uses -1 in the same way.
            if (diag.lastBypass >= 0.0f)
                record ("BYPASS", bypass, 0.0f);
            diag.lastBypass = bypass;
        }
        if ((int) playing != diag.lastPlaying)
        {
            if (diag.lastPlaying != -1)
                record (playing ? "LECTURE" : "STOP", 0.0f, 0.0f);
            diag.lastPlaying = (int) playing;
        }
    }

    n = std::min (n, out.getNumSamples());
    if (dryBuffer.getNumSamples() < n)
        dryBuffer.setSize (2, n, false, false, true);
    if (out.getNumChannels() <= 0 || n <= 0)
    {
        dryBuffer.clear();
        return;
    }
    // copyFrom zeroes the channel instead when the output is marked clear.
    dryBuffer.copyFrom (0, 0, out, 0, 0, n);
    dryBuffer.copyFrom (1, 0, out, out.getNumChannels() > 1 ? 1 : 0, 0, n);

    if (dryDelay > 0 && dryDelayRing.getNumSamples() > dryDelay && n + dryDelay <= dryDelayRing.getNumSamples())
    {
        // The block goes into the ring first, then comes out `delay` later: with the block and
        // the delay inside the ring no write lands where a read of this block still has to look,
        // so the runs of memory give what the sample-by-sample exchange gives.
        const auto size = dryDelayRing.getNumSamples(), delay = dryDelay, w = dryDelayWrite;
        // With size 2048, delay 100 and w 50, r is 1998. A block of 512 then reads 50 samples up
        // to the ring's end and the other 462 from its start.
        const auto r = (w - delay + size) & dryDelayMask;
        for (int c = 0; c < 2; ++c)
        {
            auto* ring = dryDelayRing.getWritePointer (c);
            auto* d = dryBuffer.getWritePointer (c);
            const auto first = std::min (n, size - w);
            std::copy (d, d + first, ring + w);
            std::copy (d + first, d + n, ring);
            const auto back = std::min (n, size - r);
            std::copy (ring + r, ring + r + back, d);
            std::copy (ring, ring + (n - back), d + back);
        }
        dryDelayWrite = (dryDelayWrite + n) & dryDelayMask;
    }
    else if (dryDelay > 0 && dryDelayRing.getNumSamples() > dryDelay)
    {
        // A block too long to share the ring with the delay is exchanged sample by sample, so a
        // slot is read delay samples after it was filled and before it is overwritten. Both
        // channels start from the same dryDelayWrite, which moves on once afterwards.
        const auto mask = dryDelayMask, delay = dryDelay;
        for (int c = 0; c < 2; ++c)
        {
            auto* ring = dryDelayRing.getWritePointer (c);
            auto* d = dryBuffer.getWritePointer (c);
            auto w = dryDelayWrite;
            for (int i = 0; i < n; ++i)
            {
                ring[w] = d[i];
                d[i] = ring[(w - delay) & mask];
                w = (w + 1) & mask;
            }
        }
        dryDelayWrite = (dryDelayWrite + n) & mask;
    }
}

// Lowers the output while the key is loud compared with its own recent peak, so the key's absolute
// level matters little. Envelope and reference stand still while ducking is fully off.
void ProcessorBase::applyDuck (juce::AudioBuffer<float>& out, int n) noexcept
{
    const bool on = duckValue != nullptr && duckValue->load (std::memory_order_relaxed) > 0.5f;
    duckRamp.setTargetValue (on ? 1.0f : 0.0f);
    if (! duckRamp.isSmoothing() && duckRamp.getCurrentValue() < 0.0001f)
        return;
    n = std::min ({ n, out.getNumSamples(), (int) scLevels.size() });
    const auto depth = duckDepthValue != nullptr ? duckDepthValue->load (std::memory_order_relaxed) : 0.0f;
    const auto chans = std::min (2, out.getNumChannels());
    float* ch[2] = { chans > 0 ? out.getWritePointer (0) : nullptr, chans > 1 ? out.getWritePointer (1) : nullptr };
    auto env = duckEnv, ref = duckRefPeak;
    for (int i = 0; i < n; ++i)
    {
        const auto x = scLevels[(size_t) i];
        // Follows a rising key with the 1 ms coefficient and a falling one with the 90 ms
        // coefficient. ref then takes the larger of env and its own slow decay, so it does not
        // drop below env.
        env = x + (env - x) * (env < x ? duckAttack : duckRelease);
        ref = std::max (duckPeakDecay * ref, env);
        float f = 0.0f;
        // Maps the envelope's distance below the reference onto 1..0 over 24 dB: equal levels give
        // 1, half the reference is about -6 dB and gives 0.75, a sixteenth gives 0. A reference of
        // 0.0001 or less leaves f at 0, so faint noise does not duck.
        if (ref > 0.0001f)
            f = std::clamp ((6.0206f * fastLog2 ((env + 0.000001f) / (ref + 0.000001f)) + 24.0f) / 24.0f, 0.0f, 1.0f);
        // With the ramp, depth and f all at 1 the gain is 0.08, so some signal remains; a depth of
        // 0.5 leaves 0.54.
        const auto g = 1.0f - duckRamp.getNextValue() * depth * 0.92f * f;
        for (int c = 0; c < chans; ++c)
            ch[c][i] *= g;
    }
    duckEnv = env;
    duckRefPeak = ref;
}

// Crossfades the output towards dryBuffer, which captureDry must have filled for the same block.
// With the ramp settled at 0 the output is left untouched.
void ProcessorBase::applyBypass (juce::AudioBuffer<float>& out, int n) noexcept
{
    // The hold is tested before it is reduced, so a remainder still covers a whole block: 700 held
    // samples force bypass for two blocks of 512.
    const bool on = (bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) > 0.5f) || bypassHold > 0;
    bypassHold = std::max (0, bypassHold - n);
    bypassRamp.setTargetValue (on ? 1.0f : 0.0f);
    if (! bypassRamp.isSmoothing() && bypassRamp.getCurrentValue() < 0.0001f)
        return;
    n = std::min ({ n, out.getNumSamples(), dryBuffer.getNumSamples() });
    const auto chans = std::min (2, out.getNumChannels());
    if (! bypassRamp.isSmoothing())
    {
        // Settled: every sample takes the same share, channel by channel.
        const auto x = bypassRamp.getTargetValue();
        for (int c = 0; c < chans; ++c)
        {
            auto* o = out.getWritePointer (c);
            const auto* d = dryBuffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                o[i] = (1.0f - x) * o[i] + x * d[i];
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const auto x = bypassRamp.getNextValue();
        for (int c = 0; c < chans; ++c)
        {
            auto* o = out.getWritePointer (c);
            o[i] = (1.0f - x) * o[i] + x * dryBuffer.getReadPointer (c)[i];
        }
    }
}

// Looks at the parameter alone, so a bypass forced by bypassHold does not make this true. The ramp
// must also have arrived at 1, where the mix is fully dry.
bool ProcessorBase::bypassSettled() const noexcept
{
    const bool on = bypassValue != nullptr && bypassValue->load (std::memory_order_relaxed) > 0.5f;
    return on && ! bypassRamp.isSmoothing() && bypassRamp.getCurrentValue() >= 1.0f;
}

// Folds the song position into a loop of span beats cut into historyBins bins, and stores a bin's
// dry and wet peaks when the position leaves it. The running bin peaks outlive the call, because
// one bin can last several blocks.
void ProcessorBase::trackPeaks (const juce::AudioBuffer<float>& out, int n) noexcept
{
    const auto span = std::max (0.25, historyBeats());
    historySpan.store (span, std::memory_order_relaxed);

    // Publishes the peaks gathered before this call, then starts over, so the meters run a block
    // behind the audio. Without new peaks they fall by 10 % per call.
    dryMeter.store (std::max (0.9f * dryMeter.load (std::memory_order_relaxed), blockDryPeak), std::memory_order_relaxed);
    wetMeter.store (std::max (0.9f * wetMeter.load (std::memory_order_relaxed), blockWetPeak), std::memory_order_relaxed);
    blockDryPeak = blockWetPeak = 0.0f;

    n = std::min ({ n, out.getNumSamples(), dryBuffer.getNumSamples() });
    if (out.getNumChannels() <= 0)
        n = 0;
    const auto* d0 = dryBuffer.getReadPointer (0);
    const auto* d1 = dryBuffer.getReadPointer (1);
    const auto* o0 = n > 0 ? out.getReadPointer (0) : nullptr;
    const auto* o1 = n > 0 ? out.getReadPointer (out.getNumChannels() > 1 ? 1 : 0) : nullptr;
    const auto step = transport.beatsPerSample();
    const auto start = transport.position - transport.barOffset;
    auto binAt = [&] (int i)
    {
        // With a span of 4, beat 5 gives p = 1.25 and lands a quarter of the way through the bins.
        // floor also wraps positions before the start: -1 beat gives 0.75. The clamp catches a
        // fraction that rounds up to 1.
        const auto p = (step * i + start) / span;
        return std::clamp ((int) ((p - std::floor (p)) * historyBins), 0, historyBins - 1);
    };
    // In a block shorter than half the span the bin only climbs, or falls once where the span
    // starts again, so each bin holds one run of samples: its end is found by halving instead of
    // working the bin out sample by sample. Longer blocks go sample by sample.
    const bool runs = step >= 0.0 && step * n < 0.5 * span;
    for (int i = 0; i < n;)
    {
        const int bin = binAt (i);
        int end = i + 1;
        // If the block's last sample shares this bin, the samples between do too: in less than
        // half a span the position cannot go round and come back.
        if (runs && binAt (n - 1) == bin)
            end = n;
        else if (runs)
        {
            // If the bin ends at sample 300 of a 512-sample block, the first middles are 255 and
            // 383. The search closes on lo 299 and hi 300 in about nine steps, and end becomes
            // 300.
            int lo = i, hi = n - 1; // this bin at lo, another at hi
            while (hi - lo > 1)
            {
                const int mid = lo + (hi - lo) / 2;
                (binAt (mid) == bin ? lo : hi) = mid;
            }
            end = hi;
        }
        if (bin != curBin)
        {
            dryHistory[(size_t) curBin].store (binDryPeak, std::memory_order_relaxed);
            wetHistory[(size_t) curBin].store (binWetPeak, std::memory_order_relaxed);
            curBin = bin;
            binDryPeak = binWetPeak = 0.0f;
        }
        // The run's largest magnitudes four samples at a time: a largest value is the same in any
        // order, and a NaN is passed over as the running maxima pass it over.
        using Lanes = float __attribute__ ((vector_size (16)));
        using Bits = std::int32_t __attribute__ ((vector_size (16)));
        // memcpy puts no alignment demand on x, and clearing the top bit of each 32-bit lane
        // yields the absolute value.
        auto magnitudes = [] (const float* x)
        {
            Bits b;
            std::memcpy (&b, x, sizeof (b));
            return (Lanes) (b & 0x7fffffff);
        };
        // A NaN in a makes the comparison false and selects b, so the running maximum has to be
        // the second argument in the calls below.
        auto larger = [] (Lanes a, Lanes b) { return a > b ? a : b; };
        auto largest = [] (Lanes a) { return std::max (std::max (a[0], a[1]), std::max (a[2], a[3])); };
        if (end - i >= 4)
        {
            Lanes binDry = Lanes {} + binDryPeak, binWet = Lanes {} + binWetPeak;
            Lanes blockDry = Lanes {} + blockDryPeak, blockWet = Lanes {} + blockWetPeak;
            for (; i + 4 <= end; i += 4)
            {
                const auto a0 = magnitudes (d0 + i), a1 = magnitudes (d1 + i);
                // Bins keep the sum of both channel magnitudes, block peaks the larger single one:
                // 0.5 and 0.3 give 0.8 and 0.5.
                binDry = larger (a0 + a1, binDry);
                blockDry = larger (a1, larger (a0, blockDry));
                const auto w0 = magnitudes (o0 + i), w1 = magnitudes (o1 + i);
                blockWet = larger (w1, larger (w0, blockWet));
                binWet = larger (w0 + w1, binWet);
            }
            binDryPeak = largest (binDry);
            binWetPeak = largest (binWet);
            blockDryPeak = largest (blockDry);
            blockWetPeak = largest (blockWet);
        }
        // Takes the samples left after the groups of four, or a whole run shorter than four. It
        // brings i to end, which is how the outer loop advances.
        for (; i < end; ++i)
        {
            const auto a0 = std::abs (d0[i]), a1 = std::abs (d1[i]);
            binDryPeak = std::max (binDryPeak, a0 + a1);
            blockDryPeak = std::max ({ blockDryPeak, a0, a1 });
            const auto w0 = std::abs (o0[i]), w1 = std::abs (o1[i]);
            blockWetPeak = std::max ({ blockWetPeak, w0, w1 });
            binWetPeak = std::max (binWetPeak, w0 + w1);
        }
    }

    if (diagLog->isEnabled())
    {
        const auto now = diagClock();
        const int sound = blockWetPeak > 0.0001f ? 1 : 0;
        if (sound != diag.lastSound)
        {
            // The first measured block only sets the starting state. SON carries the length of the
            // silence before it, and the small constant keeps the logarithm finite, giving -180 dB
            // for a peak of 0.
            if (diag.lastSound != -1)
                record (sound ? "SON" : "SILENCE", 20.0f * std::log10 (blockWetPeak + 0.000000001f),
                        sound ? (float) (now - diag.silenceStart) : 0.0f);
            diag.lastSound = sound;
            if (! sound)
                diag.silenceStart = now;
        }
    }
}
} // namespace trobe
