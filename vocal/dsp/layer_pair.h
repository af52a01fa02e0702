#pragma once

#include "vocal/dsp/core_voice.h"

namespace trobe
{
// Buffers of both harmony-layer cores for one block: each layer's mono input (run through its
// core in place) and its stereo pair out.
struct LayerPairIo
{
    float* highIn;
    float* highLeft;
    float* highRight;
    bool highActive;
    float* lowIn;
    float* lowLeft;
    float* lowRight;
    bool lowActive;
};

// CoreVoice::processLayer on the high and then the low layer core, with the same samples; the
// layers' width shifters run side by side, which costs little more than one layer's.
// Audio thread, never allocates.
void processLayerPair (CoreVoice& high, CoreVoice& low, const LayerPairIo& io, int count, bool eqOn) noexcept;
} // namespace trobe
