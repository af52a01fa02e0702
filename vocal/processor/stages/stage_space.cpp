#include "vocal/processor/voix_processor.h"

#include "vocal/dsp/filters/biquad_lanes.h"
#include "vocal/dsp/space/choir_stage.h"
#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>

// Pan and 3D placement of the lead, the space bus and the choir bus, audio thread.

namespace
{
// The space bus's two low-pass sections of each side, left and right side by side in one
// register (each lane does Biquad::processBlock's steps, so the same floats), then the width.
void lowPassPairsAndWidth (trobe::Biquad& l1, trobe::Biquad& l2, trobe::Biquad& r1, trobe::Biquad& r2, float* left,
                           float* right, int n, float w) noexcept
{
    trobe::Biquad spare[2];
    trobe::BiquadLanes first { l1, r1, spare[0], spare[1] }, second { l2, r2, spare[0], spare[1] };
    for (int i = 0; i < n; ++i)
    {
        const auto u = second.process (first.process (trobe::FloatLanes { left[i], right[i], 0.0f, 0.0f }));
        const float mid = 0.5f * (u[0] + u[1]), side = 0.5f * (u[0] - u[1]) * w;
        left[i] = mid + side;
        right[i] = mid - side;
    }
    first.store();
    second.store();
}
} // namespace

void VoixProcessor::resolveOutputRefs()
{
    auto* t = tree();
    auto v = [t] (const char* id) { return t->getRawParameterValue (id); };
    auto& r = outRefs;
    r.voicePan = v ("voice_pan");
    r.s3On = v ("s3_on");
    r.s3Az = v ("s3_az");
    r.s3El = v ("s3_el");
    r.s3Dist = v ("s3_dist");
    r.s3Width = v ("s3_width");
    r.s3Room = v ("s3_room");
    r.s3Size = v ("s3_size");
    r.s3Motion = v ("s3_motion");
    r.s3Shape = v ("s3_shape");
    r.s3Rate = v ("s3_rate");
    r.s3Beat = v ("s3_beat");
    r.s3BeatHz = v ("s3_beat_hz");
    r.s3Mix = v ("s3_mix");
    r.mix = v ("mix");
    r.sortie = v ("sortie");
    r.guard = v ("guard");
    r.lvlRide = v ("lvl_ride");
    r.linkAmt = v ("link_amt");
    r.leadMute = v ("lead_mute");
    r.voixHz = v ("voix_hz");
}

// The reverbs' and placers' wobbles take their phase from the host position where it jumps:
// a passage sounds the same on every play, and a bounce repeats.
void VoixProcessor::syncSpacesToTimeline (int n) noexcept
{
    for (auto* r : {&mainReverb, &spaceReverb, &creativeReverb, &choirHall})
        r->syncToTimeline (blk.position, n, blk.playing);
    for (auto& r : layerReverbs)
        r.syncToTimeline (blk.position, n, blk.playing);
    lead.voxBass.syncToTimeline (blk.position, n, blk.playing);
    leadPlacer.syncToTimeline (blk.position, n, blk.playing);
    choirStage.syncToTimeline (blk.position, n, blk.playing);
}

void VoixProcessor::runPlacement (float* left, float* right, int n) noexcept
{
    const auto& r = outRefs;

    // Pan with a constant-power ramp over the block; skipped while centred.
    const float p = std::clamp (raw (r.voicePan) + altOffset + livePanOffset, -1.0f, 1.0f);
    if (std::abs (lastPan) > 1e-4f || std::abs (p) > 1e-4f)
    {
        trobe::PanRamp pan;
        pan.count = n;
        pan.from = lastPan;
        pan.to = p;
        pan.process (left, right);
        if (stems != nullptr)
            for (int lane = 1; lane <= trobe::StemCapture::choir3dLast; ++lane)
                pan.process (stems->stereoLane (lane, 0), stems->stereoLane (lane, 1));
    }
    lastPan = p;

    // 3D placement: runs every block so that it fades with its active flag. For the Lead it
    // never acts; for the Choir role the choir stage places the voices instead.
    static constexpr float rates[5] = {0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    trobe::SpatialSettings s;
    s.azimuth = raw (r.s3Az);
    s.elevation = raw (r.s3El);
    s.distance = raw (r.s3Dist);
    s.width = raw (r.s3Width);
    s.room = raw (r.s3Room);
    s.size = raw (r.s3Size);
    s.motion = raw (r.s3Motion);
    s.shape = std::clamp ((int)raw (r.s3Shape), 0, 3);
    s.rate = rates[std::clamp ((int)raw (r.s3Rate), 0, 4)];
    s.beatRate = raw (r.s3Beat) > 0.5f ? raw (r.s3BeatHz) : 0.0f;
    s.mix = raw (r.s3Mix);
    const bool choirStageOn = blk.role == 4 && lead.choirLanesInUse && raw (r.s3On) > 0.5f;
    const bool active = blk.role != 0 && raw (r.s3On) > 0.5f && !choirStageOn;
    const double bps = transport.beatsPerSample();
    leadPlacer.process (left, right, n, s, active, transport.position, bps, transport.beatsPerBar);
    if (stems != nullptr)
    {
        for (int k = 0; k < 4; ++k)
            stems->placers[(size_t)k].process (stems->stereoLane (1 + k, 0), stems->stereoLane (1 + k, 1), n, s, active,
                                               transport.position, bps, transport.beatsPerBar);
        stems->formLeadLane (left, right, n);
    }

    // The processed sum: placed dry bus plus the wet bus.
    const float* wetL = work[wetSum].getReadPointer (0);
    const float* wetR = work[wetSum].getReadPointer (1);
    for (int i = 0; i < n; ++i)
        left[i] += wetL[i];
    if (right != left)
        for (int i = 0; i < n; ++i)
            right[i] += wetR[i];
}

void VoixProcessor::runSpaceBus (float*, float*, int n) noexcept
{
    // A second, darker and compressed reverb of the space feed; it leaves in its own buffer.
    auto* outL = work[lowRightSpace].getWritePointer (0);
    auto* outR = work[lowRightSpace].getWritePointer (1);
    if (! blk.space)
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        return;
    }
    const float* feed = work[highLayer].getReadPointer (0);
    const float* mono = work[leadLane].getReadPointer (0);

    // While its reverb rests and the feed stays under the level that would wake it, the bus only
    // turns zeros into zeros: once its last block left silent (the buffer still holds it), it
    // stays silent without running. The ducker keeps following the lead for the return.
    if (skipIdle && stems == nullptr && spaceReverb.resting())
    {
        bool quiet = true;
        for (int i = 0; i < n; ++i)
            quiet = quiet && std::abs (feed[i]) <= trobe::FdnReverb::kQuiet && outL[i] == 0.0f && outR[i] == 0.0f;
        if (quiet)
        {
            for (int i = 0; i < n; ++i)
                spaceDucker.gain (mono[i]);
            return;
        }
    }

    const float w = std::clamp (lead.value (lpar::space_width), 0.0f, 100.0f) * 0.01f;
    // Filters run over the block (their state stays in registers); the reverb takes the
    // filtered feed from the left output buffer, which it overwrites sample by sample.
    std::copy (feed, feed + n, outL);
    for (int k = 0; k < 3; ++k)
        spaceFilters[(size_t) k].processBlock (outL, n);
    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        spaceReverb.process (outL[i], l, r);
        const float d = spaceDucker.gain (mono[i]);
        outL[i] = d * l;
        outR[i] = d * r;
    }
    lowPassPairsAndWidth (spaceFilters[3], spaceFilters[4], spaceFilters[5], spaceFilters[6], outL, outR, n, w);
    spaceSaturators[0].process (outL, n);
    spaceSaturators[1].process (outR, n);
    trobe::MultibandCompressor::processPair (spaceMultiband[0], spaceMultiband[1], outL, outR, n);
    spaceComp.processStereoLinked (outL, outR, n);
    trobe::CalibrationEq::processPair (spaceCalEq[0], spaceCalEq[1], outL, outR, n);
    if (stems != nullptr)
    {
        std::copy (outL, outL + n, stems->stereoLane (trobe::StemCapture::space, 0));
        std::copy (outR, outR + n, stems->stereoLane (trobe::StemCapture::space, 1));
    }
}

void VoixProcessor::runChoirBus (float*, float*, int n) noexcept
{
    // Filtered, spread and hall-reverberated choir; it leaves in the choir lane.
    auto* cl = work[choirLane].getWritePointer (0);
    auto* cr = work[choirLane].getWritePointer (1);
    float meter = choirPeak.load (std::memory_order_relaxed) * 0.85f;
    if (blk.choir)
    {
        choirComp.processStereoLinked (cl, cr, n);
        const float dist = std::clamp (lead.value (lpar::ch_dist), 0.0f, 1.0f);
        choirHallRamp.setTargetValue (lead.value (lpar::ch_hall) * (0.6f * dist + 0.55f));
        const float spread = lead.value (lpar::ch_spread) * 0.9f;
        const float direct = 1.0f - 0.3f * dist;
        const float* mono = work[leadLane].getReadPointer (0);
        float* stemDry[2] = { nullptr, nullptr };
        float* stemHall[2] = { nullptr, nullptr };
        if (stems != nullptr)
            for (int c = 0; c < 2; ++c)
            {
                stemDry[c] = stems->stereoLane (trobe::StemCapture::choir, c);
                stemHall[c] = stems->stereoLane (trobe::StemCapture::choirReverb, c);
            }
        float peak = 0.0f;
        // Left and right filters side by side (the same samples as one after the other).
        trobe::Biquad spare[2];
        auto& f = choirFilters;
        trobe::BiquadLanes filters[5] = { { f[0], f[5], spare[0], spare[1] }, { f[1], f[6], spare[0], spare[1] },
                                          { f[2], f[7], spare[0], spare[1] }, { f[3], f[8], spare[0], spare[1] },
                                          { f[4], f[9], spare[0], spare[1] } };
        for (int i = 0; i < n; ++i)
        {
            trobe::FloatLanes lr = { cl[i], cr[i], 0.0f, 0.0f };
            for (auto& stage : filters)
                lr = stage.process (lr);
            const float l = lr[0], r = lr[1];
            const float mid = 0.5f * (l + r), side = 0.5f * (l - r) * spread;
            const bool hallMoving = choirHallRamp.isSmoothing();
            const float h = choirHallRamp.getNextValue();
            float hl = 0.0f, hr = 0.0f;
            if (h > 1.0e-5f || hallMoving)
                choirHall.process (mid, hl, hr);
            const float d = choirDucker.gain (mono[i]);
            const float dryL = (mid + side) * direct * d, dryR = (mid - side) * direct * d;
            const float wetL = hl * h * 2.6f * d, wetR = hr * h * 2.6f * d;
            cl[i] = wetL + dryL;
            cr[i] = wetR + dryR;
            peak = std::max (peak, std::max (std::abs (cl[i]), std::abs (cr[i])));
            if (stemDry[0] != nullptr)
            {
                stemDry[0][i] = dryL;
                stemDry[1][i] = dryR;
                stemHall[0][i] = wetL;
                stemHall[1][i] = wetR;
            }
        }
        for (auto& stage : filters)
            stage.store();
        meter = std::max (std::isfinite (peak) ? peak : 0.0f, meter);
    }
    else
    {
        std::fill (cl, cl + n, 0.0f);
        std::fill (cr, cr + n, 0.0f);
    }
    choirPeak.store (meter, std::memory_order_relaxed);
}

void VoixProcessor::setOutputGainTargets() noexcept
{
    auto& c = lead;
    const int solo = blk.solo;
    const bool choirGain = blk.choir && c.value (lpar::choir_mute) < 0.5f && (solo == 0 || solo == 5);
    choirGainRamp.setTargetValue (choirGain ? trobe::dbToGain (c.value (lpar::ch_level) + 24.0f) : 0.0f);
    const bool spaceGain = blk.space && c.value (lpar::space_mute) < 0.5f && (solo == 0 || solo == 4);
    spaceGainRamp.setTargetValue (spaceGain ? trobe::dbToGain (c.value (lpar::space_level) + calSpace[0] + 2.5f)
                                                  * c.value (lpar::space_mix) * crowdGain
                                            : 0.0f);
    const bool bassGain = blk.voxBass && c.value (lpar::vb_mute) < 0.5f && (solo == 0 || solo == 6);
    voxBassRamp.setTargetValue (bassGain ? trobe::dbToGain (c.value (lpar::vb_level)) : 0.0f);
    removedRamp.setTargetValue (solo >= 7 && solo <= 9 ? trobe::dbToGain (9.0f) : 0.0f);
}
