#pragma once

#include <vector>

// Repairs of regions the user marked in the take editor, in place on the render's copy of the
// take. Take worker thread only.
namespace trobe::clean
{
// Flattens transients in [regionStart, regionEnd): each spectral bin is lowered to its smallest
// magnitude over the seven frames around it, cross-faded in over 20 ms at each side.
void patchRegion (std::vector<float>& samples, double sampleRate, int regionStart, int regionEnd);

// Rebuilds 10-80 ms stretches in the region where the band above 2 kHz collapsed while the band
// below 1 kHz kept its level: the spectrum above 1.2 kHz is interpolated from the frames either
// side. Returns the number of stretches rebuilt.
// peakRms: the loudest 5-ms RMS of the band below 1 kHz that the 40-dB floor is measured from;
// below 0 it is measured on `samples`. A caller repairing a window cut from a longer signal
// passes the whole signal's (lowBandPeak).
int repairClick (std::vector<float>& samples, double sampleRate, int regionStart, int regionEnd, float marginDb,
                 float peakRms = -1.0f);

// The loudest 5-ms block RMS of the band below 1 kHz.
float lowBandPeak (const std::vector<float>& samples, double sampleRate);
} // namespace trobe::clean
