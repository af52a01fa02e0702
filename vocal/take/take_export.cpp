// Removed-sound export: what the cleaning took away from the current render, as a WAV file that
// lines up with the project from its start. Message thread.
#include "vocal/take/take_tuner.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

#include "foundation/spin_lock.h"
#include "platform/locked_temp_file.h"
#include "vocal/dsp/dsp_math.h"
#include "vocal/dsp/dynamics/noise_gate.h"
#include "vocal/engine/level_measures.h"
#include "vocal/take/take_files.h"

namespace trobe
{
namespace
{
// The noise-floor part of a take: what a gate 20 dB under its active level takes away, with a
// floor of -30 dB so the gate never closes fully.
std::vector<float> noiseFloorPart (const std::vector<float>& take, double sampleRate)
{
    NoiseGate gate;
    gate.prepare (sampleRate);
    const float threshold = clean::activeLevelDb (take, sampleRate) - 20.0f;
    const float floorGain = fastExp2 (-4.982892f);
    float e = 0.0f, held = 0.0f;
    int hold = 0;
    std::vector<float> out (take.size());
    for (size_t i = 0; i < take.size(); ++i)
    {
        const float x = take[i];
        const float p = x * x;
        e = p + (e - p) * (e < p ? gate.powerAttackCoeff : gate.powerReleaseCoeff);
        const float u = threshold - powerToDb (e);
        float r = u <= -4.0f ? 0.0f : (u < 4.0f ? (u + 4.0f) * (u + 4.0f) / 16.0f : u);
        r = std::min (r, 30.0f);
        if (held > r)
        {
            held = r + (held - r) * gate.openCoeff;
            hold = gate.holdSamples;
        }
        else if (hold == 0)
            held = r + (held - r) * gate.closeCoeff;
        else
            --hold;
        const float g = std::clamp ((fastExp2 (-0.1660964f * held) - floorGain) / (1.0f - floorGain), 0.0f, 1.0f);
        out[i] = x * (1.0f - g);
    }
    return out;
}
} // namespace

bool TakeTuner::exportCleanLayer (int kind, const juce::File& file, juce::String& error) const
{
    std::shared_ptr<const Render> r;
    {
        SpinGuard g (publishLock);
        r = published;
    }
    if (r == nullptr || r->take == nullptr || r->take->samples.empty())
    {
        error = "notake";
        return false;
    }
    std::vector<float> layer;
    const auto copyOf = [] (const std::shared_ptr<const std::vector<float>>& v)
    { return v != nullptr ? *v : std::vector<float>{}; };
    if (kind == 0)
        layer = copyOf (r->removedBreath);
    else if (kind == 2)
        layer = copyOf (r->removedClicks);
    else if (kind == 1)
        layer = r->removedNoise != nullptr ? *r->removedNoise : noiseFloorPart (r->take->samples, sampleRate());

    float peak = 0.0f;
    for (float v : layer)
        peak = std::max (peak, std::abs (v));
    if (layer.empty() || peak < 0.000001f)
    {
        error = "empty";
        return false;
    }

    // The start comes from the take file: the file it places must end within a song's length,
    // checked before anything is written.
    const auto start = std::max<std::int64_t> (0, r->takeStart);
    const auto songSamples = (std::int64_t)(takefile::kMaxSongSeconds * sampleRate());
    if (start > songSamples - (std::int64_t)layer.size())
    {
        error = "toolong";
        return false;
    }

    // Written beside the target and renamed over it once whole: a failed write leaves no half
    // file, and a killed one leaves a temporary the next start clears.
    if (!file.getParentDirectory().createDirectory().wasOk())
    {
        error = "write";
        return false;
    }
    platform::LockedTempFile temp (file);
    if (!temp.isOk())
    {
        error = "write";
        return false;
    }
    auto stream = std::make_unique<juce::FileOutputStream> (temp.file(), 32768);
    if (!stream->openedOk() || !stream->setPosition (0) || !stream->truncate().wasOk())
    {
        error = "write";
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate(), 1, 24, {}, 0));
    if (writer == nullptr)
    {
        error = "write";
        return false; // the stream closes with its owner
    }
    stream.release(); // the writer owns and closes it

    std::vector<float> zeros (8192, 0.0f);
    const float* chans[1] = {zeros.data()};
    for (auto left = start; left > 0;)
    {
        const int m = (int)std::min<std::int64_t> (left, 8192);
        if (!writer->writeFromFloatArrays (chans, 1, m))
        {
            error = "write";
            return false;
        }
        left -= m;
    }
    chans[0] = layer.data();
    if (!writer->writeFromFloatArrays (chans, 1, (int)layer.size()))
    {
        error = "write";
        return false;
    }
    writer.reset(); // completes the header and closes the stream
    if (!temp.replaceTarget())
    {
        error = "write";
        return false;
    }
    return true;
}
} // namespace trobe
