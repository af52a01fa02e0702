// Choir-scene resynthesis: one track per voice cut out of the recording by soft harmonic masks,
// the residual shared among the voices singing in the frame, and the report. Take worker thread.
#include "vocal/engine/choir_scene.h"

#include "vocal/engine/choir_scene_frames.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace trobe::cscene
{
namespace
{
double secondsSince (std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - t).count();
}

bool stopAsked (const StopCheck& s)
{
    return s && s();
}
void report (const ProgressReport& p, float v)
{
    if (p) p (v);
}

// Per voice overlap-add buffers of size + hop samples; buffer[0] sits at output position `next`.
struct OverlapAdd
{
    OverlapAdd (int voices, int size, int hop, Stems& stems) : hop (hop), stems (stems)
    {
        for (int v = 0; v < voices; ++v)
            buffers.emplace_back ((size_t)(size + hop), 0.0f);
    }

    // Writes the first count samples of every buffer to its track at `start`, then shifts.
    void flush (std::int64_t start, int count)
    {
        const double k = 2.0 / 3.0 / stems.scale; // Hann x Hann at a quarter hop sums to 1.5
        for (size_t v = 0; v < buffers.size(); ++v)
        {
            auto& b = buffers[v];
            auto& track = stems.voiceTracks[v];
            const auto n = (std::int64_t)track.size();
            for (int i = 0; i < count; ++i)
            {
                const auto at = start + i;
                if (at < 0 || at >= n) continue;
                track[(size_t)at] = (std::int16_t)std::clamp (std::lround (b[(size_t)i] * k), -32767L, 32767L);
            }
            std::memmove (b.data(), b.data() + count, (b.size() - (size_t)count) * sizeof (float));
            std::fill (b.end() - count, b.end(), 0.0f);
        }
    }

    int hop;
    Stems& stems;
    std::vector<std::vector<float>> buffers;
};
} // namespace

Stems::Stems() = default;

float Stems::sample (int voice, std::int64_t index) const noexcept
{
    if (voices <= 0 || voice < 0 || voice >= voices || voice >= 4 || index < 0) return 0.0f;
    if (index >= length()) return 0.0f;
    const auto& t = voiceTracks[(size_t)voice];
    if (index >= (std::int64_t)t.size()) return 0.0f;
    return (float)t[(size_t)index] * scale;
}

namespace
{
using Energies = std::vector<std::vector<double>>; // per voice, per frame

// The tracks' common step from the input's peak, and a track of the input's length per voice.
void prepareStems (const std::vector<float>& samples, const Scene& scene, int v, Stems& stems)
{
    float peak = 0.0f;
    for (float x : samples)
        peak = std::max (peak, std::abs (x));
    stems.scale = std::max (1.6f * peak, 1e-9f) / 32767.0f;
    stems.voices = v;
    for (int r = 0; r < 4; ++r)
    {
        stems.voiceTracks[(size_t)r].assign (r < v ? samples.size() : 0u, 0);
        stems.section[(size_t)r] = r < v ? scene.section[(size_t)r] : 0;
        stems.centre[(size_t)r] = r < v ? scene.centre[(size_t)r] : 0.0f;
    }
}

// One frame shared out among the voices: a soft mask per voice around its pitch's harmonics,
// the residual's shares, then each voice's masked spectrum overlap-added to its buffer. Holds
// the pass's work space.
struct FrameSplit
{
    FrameSplit (const FrameGrid& grid, int voices)
        : grid (grid), voices (voices), mask ((size_t)voices, std::vector<float> ((size_t)grid.half + 1)),
          frame ((size_t)grid.size), power ((size_t)grid.half + 1), out ((size_t)grid.size),
          voiceBins ((size_t)grid.half + 1)
    {
    }

    void process (const std::vector<float>& samples, const Scene& scene, int k, OverlapAdd& ola, Energies& energy)
    {
        const auto& x = grid.spectrum (samples, k, frame.data());
        for (int j = 0; j <= grid.half; ++j)
            power[(size_t)j] = std::norm (x[(size_t)j]);
        const auto& assigned = scene.assignments[(size_t)k];
        maskHarmonics (scene.pitches[(size_t)k], assigned);
        shareResidual (assigned);
        for (int r = 0; r < voices; ++r)
            energy[(size_t)r][(size_t)k] = splitVoice (x, r, ola.buffers[(size_t)r]);
    }

private:
    void maskHarmonics (const std::vector<FramePitch>& pitches, const std::vector<Assignment>& assigned)
    {
        for (auto& m : mask)
            std::fill (m.begin(), m.end(), 0.0f);
        for (const auto& a : assigned)
        {
            if (a.pitch < 0 || a.pitch >= (int)pitches.size() || a.voice < 0 || a.voice >= voices) continue;
            int share = 0;
            for (const auto& b : assigned)
                share += b.pitch == a.pitch ? 1 : 0;
            const auto& p = pitches[(size_t)a.pitch];
            const double f0 = 440.0 * std::pow (2.0, (p.midi - 69.0) / 12.0);
            auto& m = mask[(size_t)a.voice];
            for (size_t h = 0; h < p.amplitudes.size(); ++h)
            {
                const double pos = (double)(h + 1) * f0 / grid.binHz;
                const double amp2 = (double)p.amplitudes[h] * p.amplitudes[h] / share;
                const int lo = std::max ((int)std::floor (pos - 2.0), 0);
                const int hi = std::min ((int)std::ceil (pos + 2.0), grid.half);
                for (int j = lo; j <= hi; ++j)
                {
                    const double t = std::max (1.0 - 0.5 * std::abs (j - pos), 0.0);
                    m[(size_t)j] += (float)(t * t * amp2);
                }
            }
        }
    }

    // What no voice explains goes to the voices singing here, or to all when none does.
    void shareResidual (const std::vector<Assignment>& assigned)
    {
        std::fill (std::begin (residualShare), std::end (residualShare), 0.0);
        int present = 0;
        for (int r = 0; r < voices; ++r)
            for (const auto& a : assigned)
                if (a.voice == r)
                {
                    residualShare[r] = 1.0;
                    ++present;
                    break;
                }
        for (int r = 0; r < voices; ++r)
            residualShare[r] = present == 0 ? 1.0 / voices : residualShare[r] / present;
    }

    // Voice r's share of the frame x into its overlap-add buffer; gives the share's energy.
    double splitVoice (const std::vector<std::complex<float>>& x, int r, std::vector<float>& buf)
    {
        double e = 0.0;
        for (int j = 0; j <= grid.half; ++j)
        {
            double total = 0.0;
            for (int q = 0; q < voices; ++q)
                total += mask[(size_t)q][(size_t)j];
            const double pw = power[(size_t)j];
            const double noise = 1e-20 + 0.05 * pw + std::max (pw - total, 0.0);
            const double g = (residualShare[r] * noise + mask[(size_t)r][(size_t)j]) / (total + noise);
            voiceBins[(size_t)j] = x[(size_t)j] * (float)g;
            e += g * g * pw;
        }
        grid.fft.inverse (voiceBins.data(), out.data());
        for (int i = 0; i < grid.size; ++i)
            buf[(size_t)i] += out[(size_t)i] * grid.window[(size_t)i];
        return e;
    }

    const FrameGrid& grid;
    int voices;
    std::vector<std::vector<float>> mask;
    std::vector<float> frame, power, out;
    std::vector<std::complex<float>> voiceBins;
    double residualShare[4]{};
};

// The frames in order, each shared out among the voices (quiet frames no voice sings are left
// out), the tracks written as the overlap-add moves past them. False when stopped.
bool splitFrames (const std::vector<float>& samples, const Scene& scene, const FrameGrid& grid, int v, int frames,
                  Stems& stems, Energies& energy, const StopCheck& shouldStop, const ProgressReport& progress)
{
    OverlapAdd ola (v, grid.size, grid.hop, stems);
    FrameSplit split (grid, v);
    std::int64_t next = -grid.half;
    for (int k = 0; k < frames && v > 0; ++k)
    {
        if (k % 32 == 0)
        {
            if (stopAsked (shouldStop)) return false;
            report (progress, 0.62f + 0.38f * (float)k / (float)frames);
        }
        while (next < grid.frameStart (k))
        {
            ola.flush (next, grid.hop);
            next += grid.hop;
        }
        if (scene.assignments[(size_t)k].empty() && scene.levelDb[(size_t)k] < scene.threshold - 25.0) continue;
        split.process (samples, scene, k, ola, energy);
    }
    while (v > 0 && next < (std::int64_t)samples.size())
    {
        ola.flush (next, grid.hop);
        next += grid.hop;
    }
    return true;
}

// The report's pitch figures: the mean polyphony, and per voice its range, level and presence.
void reportVoices (const Scene& scene, int v, int frames, const Energies& energy, Stems& stems, Info& info)
{
    info.voices = v;
    int withPitch = 0;
    double pitchCount = 0.0;
    for (int k = 0; k < frames; ++k)
        if (!scene.pitches[(size_t)k].empty())
        {
            ++withPitch;
            pitchCount += (double)scene.pitches[(size_t)k].size();
        }
    info.polyphony = withPitch > 0 ? (float)(pitchCount / withPitch) : 0.0f;
    for (int r = 0; r < v; ++r)
    {
        // The range reads what the voice sang: a pitch at a lower pitch's harmonic may be that
        // pitch's partial (a room, a strong second harmonic), so it counts only when nothing else does.
        std::vector<double> assignedPitches, shadowPitches;
        double energySum = 0.0;
        int sung = 0;
        for (int k = 0; k < frames; ++k)
        {
            bool has = false;
            for (const auto& a : scene.assignments[(size_t)k])
                if (a.voice == r && a.pitch >= 0 && a.pitch < (int)scene.pitches[(size_t)k].size())
                {
                    const auto midi = scene.pitches[(size_t)k][(size_t)a.pitch].midi;
                    (isHarmonicShadow (scene, k, midi) ? shadowPitches : assignedPitches).push_back (midi);
                    has = true;
                }
            if (has)
            {
                ++sung;
                energySum += energy[(size_t)r][(size_t)k];
            }
        }
        info.section[r] = scene.section[(size_t)r];
        info.centre[r] = scene.centre[(size_t)r];
        if (assignedPitches.empty()) assignedPitches = std::move (shadowPitches);
        info.low[r] = (float)percentile (assignedPitches, 0.1);
        info.high[r] = (float)percentile (assignedPitches, 0.9);
        info.levelDb[r] = sung > 0 ? (float)(10.0 * std::log10 (1e-20 + energySum / sung)) : -100.0f;
        info.presence[r] = withPitch > 0 ? (float)sung / (float)withPitch : 0.0f;
        stems.levelDb[(size_t)r] = info.levelDb[r];
    }
}

// The report's envelopes: per voice, the loudest frame of each 480th of the take against the
// loudest frame of all, 48 dB deep.
void reportEnvelopes (const Energies& energy, int v, int frames, Info& info)
{
    double loudest = 1e-20;
    for (const auto& e : energy)
        for (double x : e)
            loudest = std::max (loudest, x);
    for (int r = 0; r < v; ++r)
        for (int s = 0; s < 480; ++s)
        {
            const int a = (int)std::floor ((double)s * frames / 480.0);
            const int b = std::min (std::max ((int)std::floor ((double)(s + 1) * frames / 480.0), a + 1), frames);
            double e = 0.0;
            for (int k = a; k < b; ++k)
                e = std::max (e, energy[(size_t)r][(size_t)k]);
            const double db = 48.0 + 10.0 * std::log10 (1e-12 + e / loudest);
            info.envelope[r][s] = (std::uint8_t)std::clamp (std::lround (255.0 * db / 48.0), 0L, 255L);
        }
}
} // namespace

bool resynthesise (const std::vector<float>& samples, const Scene& scene, Stems& stems, Info& info,
                   const StopCheck& shouldStop, const ProgressReport& progress)
{
    const auto began = std::chrono::steady_clock::now();
    const FrameGrid grid (scene.sampleRate);
    const int v = std::clamp (scene.voices, 0, 4);
    const int frames = std::min (scene.frameCount(), (int)std::min (scene.pitches.size(), scene.assignments.size()));

    prepareStems (samples, scene, v, stems);
    Energies energy ((size_t)v, std::vector<double> ((size_t)frames, 0.0));
    if (!splitFrames (samples, scene, grid, v, frames, stems, energy, shouldStop, progress)) return false;
    reportVoices (scene, v, frames, energy, stems, info);
    reportEnvelopes (energy, v, frames, info);
    report (progress, 1.0f);
    info.elapsed = secondsSince (began);
    return true;
}

bool separate (const std::vector<float>& samples, double sampleRate, Stems& stems, Info& info,
               const StopCheck& shouldStop, const ProgressReport& progress)
{
    const auto began = std::chrono::steady_clock::now();
    stems = Stems{};
    info = Info{};
    if (!(sampleRate >= 1000.0 && sampleRate <= 1.0e6)) return true; // no usable frame grid
    info.duration = (double)samples.size() / sampleRate;
    // A damaged sample would poison every spectrum and sort it meets: it counts as silence.
    std::vector<float> cleaned;
    const bool finite = std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
    if (!finite)
    {
        cleaned = samples;
        for (auto& x : cleaned)
            if (!std::isfinite (x)) x = 0.0f;
    }
    const auto& input = finite ? samples : cleaned;
    Scene scene;
    if (!analyse (input, sampleRate, scene, shouldStop, progress)) return false;
    if (scene.voices > 0 && !resynthesise (input, scene, stems, info, shouldStop, progress)) return false;
    if (scene.frameCount() > 0) info.elapsed = secondsSince (began);
    return true;
}
} // namespace trobe::cscene
