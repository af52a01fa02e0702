/*
 * Passes a block through two shelves and a biased tanh, which runs at twice the sample rate in the
 * oversampler's callback. The low shelf comes before the shaper in both routings; only the high
 * shelf changes sides. The shaper works from a per-block copy of the settings, while gain is
 * computed ahead from bias and drive and has to match them.
 */
#include "vocal/dsp/colour/tube_stage.h"

#include "vocal/dsp/dsp_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trobe
{
void TubeStage::prepare (double sampleRate, int blockSize)
{
    oversampler.prepare (sampleRate, blockSize);
    designEmphasis (sampleRate, 0.0, 0.0);
    lowShelf.reset();
    highShelf.reset();
}

void TubeStage::designEmphasis (double sampleRate, double lfGainDb, double hfGainDb) noexcept
{
    lowShelf.design (BiquadType::lowShelf, sampleRate, std::min (100.0, 0.49 * sampleRate), 0.7, lfGainDb);
    highShelf.design (BiquadType::highShelf, sampleRate, std::min (10000.0, 0.49 * sampleRate), 0.7, hfGainDb);
}

// Both branches give 14 at 14 dB, so the drive has no jump where the guard sets in.
float TubeStage::guardedDriveDb (float driveDb, bool guard) noexcept
{
    return guard && driveDb > 14.0f ? (driveDb - 14.0f) / 3.0f + 14.0f : driveDb;
}

void TubeStage::setDriveDb (float driveDb) noexcept
{
    drive = dbToGain (std::clamp (driveDb, -60.0f, 60.0f));
    const double b = bias, g = drive;
    // The denominator is what an input of 1 yields once the offset is removed: at drive 1 and bias
    // 0.18 it is about 0.649, so gain is about 1.54. The added 1e-6 keeps the division finite when
    // both tanh terms saturate. A later change of bias needs a new gain.
    gain = static_cast<float> (1.0 / (std::tanh ((b + 1.0) * g) - std::tanh (b * g) + 1e-6));
}

void TubeStage::process (float* x, int n) noexcept
{
    ShaperSettings s;
    s.drive = drive;
    s.bias = bias;
    s.gain = gain;
    s.offset = static_cast<float> (std::tanh (static_cast<double> (bias) * drive));

    // After the shaper the high shelf also scales the harmonics made there; before it, the shelf
    // changes how hard the highs are driven.
    if (shelvesAroundShaper)
    {
        lowShelf.processBlock (x, n);
        shapeOversampled (x, n, s);
        highShelf.processBlock (x, n);
    }
    else
    {
        lowShelf.processBlock (x, n);
        highShelf.processBlock (x, n);
        shapeOversampled (x, n, s);
    }
}

void TubeStage::shapeOversampled (float* x, int n, const ShaperSettings& s) noexcept
{
    // Four 2x samples at a time, the tail one by one: the same curve either way.
    oversampler.processUpsampled (x, n,
                                  [s] (float* w, int len)
                                  {
                                      int i = 0;
                                      for (; i + 4 <= len; i += 4)
                                      {
                                          FloatLanes v;
                                          std::memcpy (&v, w + i, sizeof v);
                                          const FloatLanes y = (fastTanhLanes ((v + s.bias) * s.drive) - s.offset) * s.gain;
                                          std::memcpy (w + i, &y, sizeof y);
                                      }
                                      for (; i < len; ++i)
                                          w[i] = (fastTanh ((w[i] + s.bias) * s.drive) - s.offset) * s.gain;
                                  });
}
} // namespace trobe
