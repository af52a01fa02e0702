#include "vocal/processor/voix_processor.h"

#include "vocal/dsp/choir_stage.h"

#include <algorithm>
#include <cmath>

// Pan and 3D placement of the lead, audio thread. The space and choir buses follow once the
// effects stage hands them their inputs.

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
    const bool choirStageOn = blk.role == 4;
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

void VoixProcessor::runSpaceBus (float*, float*, int) noexcept {}

void VoixProcessor::runChoirBus (float*, float*, int) noexcept {}
