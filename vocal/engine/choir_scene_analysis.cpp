// Choir-scene analysis: frame levels, whitened spectra, iterative multi-pitch estimation with
// harmonic cancellation, pruning, the number of voices with their sections, and the frame-by-frame
// assignment of pitches to voices. Take worker thread.
#include "vocal/engine/choir_scene.h"

#include "vocal/engine/choir_scene_frames.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

namespace trobe::cscene
{
namespace
{
constexpr int kCandidates = 241;  // MIDI 38..86 in fifths of a semitone
constexpr int kMaxPitches = 6;    // per frame
constexpr double kTopHz = 6000.0; // highest harmonic looked at
constexpr double kFloorHz = 60.0; // nothing below is whitened in
constexpr float kSectionRef[4] = {70.0f, 64.0f, 57.0f, 50.0f};

double candidateMidi (int q) noexcept
{
    return 38.0 + 0.2 * q;
}
double midiHz (double m) noexcept
{
    return 440.0 * std::pow (2.0, (m - 69.0) / 12.0);
}

// Bins and weights of every candidate's harmonics, flattened.
struct Candidates
{
    std::vector<int> first, count; // per candidate: offset into bins/weights, harmonic count
    std::vector<int> bins;
    std::vector<float> weights;

    Candidates (double binHz, int halfSize)
    {
        first.resize (kCandidates);
        count.resize (kCandidates);
        for (int q = 0; q < kCandidates; ++q)
        {
            const double f0 = midiHz (candidateMidi (q));
            first[(size_t)q] = (int)bins.size();
            for (int h = 1; h * f0 <= kTopHz; ++h)
            {
                bins.push_back (std::clamp ((int)std::lround (h * f0 / binHz), 0, halfSize));
                weights.push_back ((float)((27.0 + f0) / (320.0 + h * f0)));
            }
            count[(size_t)q] = (int)bins.size() - first[(size_t)q];
        }
    }
};

// 30 triangular ERB-spaced bands and the per-bin interpolation between their centres.
struct Bands
{
    double centre[32]{};
    std::vector<int> firstBin, lastBin;      // per band 1..30 (index b - 1)
    std::vector<std::vector<float>> weights; // per band, per bin from firstBin
    std::vector<double> weightSum;
    std::vector<int> lowBand; // per bin: band index (1..30) below it
    std::vector<float> blend; // per bin: share of the band above

    Bands (double binHz, int halfSize)
    {
        const double e0 = erbRate (50.0), e1 = erbRate (8000.0);
        for (int g = 0; g < 32; ++g)
            centre[g] = erbToHz (e0 + (e1 - e0) * g / 31.0);
        for (int b = 1; b <= 30; ++b)
        {
            const int lo = std::max ((int)std::ceil (centre[b - 1] / binHz), 0);
            const int hi = std::min ((int)std::floor (centre[b + 1] / binHz), halfSize);
            std::vector<float> w;
            double sum = 0.0;
            for (int j = lo; j <= hi; ++j)
            {
                const double f = j * binHz;
                const double v = std::max (0.0, std::min ((centre[b + 1] - f) / (centre[b + 1] - centre[b]),
                                                          (f - centre[b - 1]) / (centre[b] - centre[b - 1])));
                w.push_back ((float)v);
                sum += v;
            }
            firstBin.push_back (lo);
            lastBin.push_back (hi);
            weights.push_back (std::move (w));
            weightSum.push_back (sum);
        }
        lowBand.resize ((size_t)halfSize + 1);
        blend.resize ((size_t)halfSize + 1);
        int b = 1;
        for (int j = 0; j <= halfSize; ++j)
        {
            const double f = j * binHz;
            if (f <= centre[1])
            {
                lowBand[(size_t)j] = 1;
                blend[(size_t)j] = 0.0f;
                continue;
            }
            if (f >= centre[30])
            {
                lowBand[(size_t)j] = 29;
                blend[(size_t)j] = 1.0f;
                continue;
            }
            while (b < 29 && f >= centre[b + 1])
                ++b;
            lowBand[(size_t)j] = b;
            blend[(size_t)j] = (float)((f - centre[b]) / (centre[b + 1] - centre[b]));
        }
    }
};

bool stopAsked (const StopCheck& s)
{
    return s && s();
}
void report (const ProgressReport& p, float v)
{
    if (p) p (v);
}

// The pitches of one frame, estimated on its magnitude spectrum (consumed as work space).
class FrameEstimator
{
public:
    FrameEstimator (const FrameGrid& grid)
        : grid (grid), candidates (grid.binHz, grid.half), bands (grid.binHz, grid.half), gain ((size_t)grid.half + 1),
          s ((size_t)grid.half + 1), p ((size_t)grid.half + 1), salience (kCandidates)
    {
    }

    void estimate (const std::vector<float>& mag, std::vector<FramePitch>& out)
    {
        out.clear();
        whiten (mag);
        float first = -1.0f;
        for (int iteration = 0; iteration < kMaxPitches; ++iteration)
        {
            peaks();
            saliences (out);
            int best = -1;
            float s0 = 0.0f;
            for (int q = 0; q < kCandidates; ++q)
                if (best < 0 || salience[(size_t)q] > s0)
                {
                    best = q;
                    s0 = salience[(size_t)q];
                }
            if (best < 0 || s0 <= 0.0f) break;
            if (first < 0.0f) first = s0;
            if (s0 < 0.3f * first) break;
            double midi = candidateMidi (best);
            if (best >= 1 && best <= kCandidates - 2)
            {
                const double sl = salience[(size_t)best - 1], sr = salience[(size_t)best + 1];
                const double d = sl + sr - 2.0 * s0;
                if (d < 0.0) midi += 0.2 * ((sl - sr) * 0.5 / d);
            }
            const double f0 = midiHz (midi);
            if (f0 > kTopHz) break;
            FramePitch fp;
            fp.midi = (float)midi;
            fp.salience = s0;
            cancel (f0, fp.amplitudes);
            out.push_back (std::move (fp));
        }
    }

private:
    void whiten (const std::vector<float>& mag)
    {
        double bandGain[31]{};
        for (int b = 1; b <= 30; ++b)
        {
            const auto& w = bands.weights[(size_t)b - 1];
            double sum = 0.0;
            const int lo = bands.firstBin[(size_t)b - 1];
            for (size_t i = 0; i < w.size(); ++i)
            {
                const double m = mag[(size_t)lo + i];
                sum += m * m * w[i];
            }
            const double e = std::sqrt (sum / std::max (bands.weightSum[(size_t)b - 1], 1e-9));
            bandGain[b] = std::pow (e + 1e-12, -0.67);
        }
        const int low = (int)(kFloorHz / grid.binHz);
        for (int j = 0; j <= grid.half; ++j)
        {
            const int b = bands.lowBand[(size_t)j];
            const float t = bands.blend[(size_t)j];
            gain[(size_t)j] = (float)(bandGain[b] * (1.0 - t) + bandGain[b + 1] * t);
            s[(size_t)j] = j >= low ? gain[(size_t)j] * mag[(size_t)j] : 0.0f;
        }
    }

    void peaks()
    {
        const int k = grid.half;
        for (int j = 0; j <= k; ++j)
        {
            float v = s[(size_t)j];
            if (j > 0) v = std::max (v, s[(size_t)j - 1]);
            if (j < k) v = std::max (v, s[(size_t)j + 1]);
            p[(size_t)j] = v;
        }
    }

    void saliences (const std::vector<FramePitch>& found)
    {
        for (int q = 0; q < kCandidates; ++q)
        {
            const double m = candidateMidi (q);
            bool near = false;
            for (const auto& f : found)
                near = near || std::abs (m - f.midi) <= 1.0;
            if (near)
            {
                salience[(size_t)q] = 0.0f;
                continue;
            }
            const int o = candidates.first[(size_t)q], c = candidates.count[(size_t)q];
            const int* bins = candidates.bins.data() + o;
            const float* w = candidates.weights.data() + o;
            float sum = 0.0f;
            for (int h = 0; h < c; ++h)
                sum += p[(size_t)bins[h]] * w[h];
            // Odd harmonics missing: this is an octave below the real pitch.
            if (c >= 4 && 0.3f * std::max (p[(size_t)bins[1]], p[(size_t)bins[3]]) >
                              std::max (p[(size_t)bins[0]], p[(size_t)bins[2]]))
                sum *= 0.2f;
            salience[(size_t)q] = sum;
        }
    }

    // Harmonic amplitudes of the winner, then their smoothed share taken out of the spectrum.
    void cancel (double f0, std::vector<float>& amplitudes)
    {
        const int k = grid.half;
        std::vector<double> pos, a;
        for (int h = 1; h * f0 <= kTopHz; ++h)
        {
            const double x = h * f0 / grid.binHz;
            if (std::ceil (x + 1.0) >= k + 1) break;
            const int lo = std::max ((int)std::floor (x - 1.0), 0), hi = (int)std::ceil (x + 1.0);
            float m = 0.0f;
            for (int j = lo; j <= hi; ++j)
                m = std::max (m, s[(size_t)j]);
            pos.push_back (x);
            a.push_back (m);
        }
        const int count = (int)a.size();
        amplitudes.resize ((size_t)count);
        for (int h = 0; h < count; ++h)
        {
            double sum = 0.0;
            int n = 0;
            for (int i = std::max (h - 1, 0); i <= std::min (h + 1, count - 1); ++i, ++n)
                sum += a[(size_t)i];
            const double c = std::min (sum / n, a[(size_t)h]);
            const double x = pos[(size_t)h];
            const double width = std::max (0.03 * x, 2.0);
            const int lo = std::max ((int)std::floor (x - width), 0), hi = std::min ((int)std::ceil (x + width), k);
            for (int j = lo; j <= hi; ++j)
            {
                const double v = s[(size_t)j] - c * std::max (1.0 - std::abs (j - x) / width, 0.0);
                s[(size_t)j] = (float)std::max (v, 0.0);
            }
            const int bin = std::clamp ((int)std::lround (x), 0, k);
            amplitudes[(size_t)h] = (float)(c / std::max ((double)gain[(size_t)bin], 1e-20));
        }
    }

    const FrameGrid& grid;
    Candidates candidates;
    Bands bands;
    std::vector<float> gain, s, p, salience;
};

double roundHalfEven (double x)
{
    const int mode = std::fegetround();
    std::fesetround (FE_TONEAREST);
    const double r = std::nearbyint (x);
    std::fesetround (mode);
    return r;
}

} // namespace

// Keeps the pitches above the salience floor that continue over at least three frames.
void prunePitches (std::vector<std::vector<FramePitch>>& frames, const std::vector<double>& firsts)
{
    const double floor = 0.08 * percentile (firsts, 0.5);
    for (auto& list : frames)
        list.erase (
            std::remove_if (list.begin(), list.end(), [&] (const FramePitch& p) { return p.salience <= floor; }),
            list.end());

    const int count = (int)frames.size();
    auto holds = [&] (int k, float midi)
    {
        for (const auto& p : frames[(size_t)k])
            if (std::abs (p.midi - midi) <= 0.7f) return true;
        return false;
    };
    std::vector<std::vector<bool>> keep (frames.size());
    for (int k = 0; k < count; ++k)
    {
        keep[(size_t)k].resize (frames[(size_t)k].size());
        for (size_t i = 0; i < frames[(size_t)k].size(); ++i)
        {
            const float m = frames[(size_t)k][i].midi;
            int run = 1;
            for (int j = k - 1; j >= 0 && run < 3 && holds (j, m); --j)
                ++run;
            for (int j = k + 1; j < count && run < 3 && holds (j, m); ++j)
                ++run;
            keep[(size_t)k][i] = run >= 3;
        }
    }
    for (int k = 0; k < count; ++k)
    {
        auto& list = frames[(size_t)k];
        std::vector<FramePitch> kept;
        for (size_t i = 0; i < list.size(); ++i)
            if (keep[(size_t)k][i]) kept.push_back (std::move (list[i]));
        list = std::move (kept);
    }
}

// Number of voices, their centre pitches and sections. False when no frame holds a pitch.
bool findVoices (Scene& scene)
{
    std::vector<double> counts, all;
    for (const auto& list : scene.pitches)
        if (!list.empty())
        {
            counts.push_back ((double)list.size());
            for (const auto& p : list)
                all.push_back (p.midi);
        }
    if (counts.empty()) return false;
    const int v = std::clamp ((int)roundHalfEven (percentile (counts, 0.75)), 1, 4);
    scene.voices = v;

    int exact = 0;
    for (const auto& list : scene.pitches)
        exact += (int)list.size() == v ? 1 : 0;
    if (exact >= 11 && exact >= 0.05 * (double)counts.size())
    {
        for (int r = 0; r < v; ++r)
        {
            std::vector<double> xs;
            for (const auto& list : scene.pitches)
                if ((int)list.size() == v) xs.push_back (list[(size_t)r].midi);
            scene.centre[(size_t)r] = (float)percentile (xs, 0.5);
        }
    }
    else
    {
        std::sort (all.begin(), all.end());
        double c[4]{};
        for (int r = 0; r < v; ++r)
            c[r] = percentile (all, (0.5 + v - r - 1) / v);
        for (int round = 0; round < 20; ++round)
        {
            double sum[4]{};
            int n[4]{};
            for (double x : all)
            {
                int best = 0;
                for (int r = 1; r < v; ++r)
                    if (std::abs (x - c[r]) < std::abs (x - c[best])) best = r;
                sum[best] += x;
                ++n[best];
            }
            for (int r = 0; r < v; ++r)
                if (n[r] > 0) c[r] = sum[r] / n[r];
        }
        std::sort (c, c + v, std::greater<double>());
        for (int r = 0; r < v; ++r)
            scene.centre[(size_t)r] = (float)c[r];
    }

    double bestCost = std::numeric_limits<double>::infinity();
    for (int mask = 0; mask < 16; ++mask)
    {
        int members[4], m = 0;
        for (int s = 0; s < 4; ++s)
            if ((mask >> s) & 1) members[m++] = s;
        if (m != v) continue;
        double cost = 0.0;
        for (int r = 0; r < v; ++r)
            cost += std::abs (scene.centre[(size_t)r] - kSectionRef[members[r]]);
        if (cost < bestCost)
        {
            bestCost = cost;
            for (int r = 0; r < v; ++r)
                scene.section[(size_t)r] = members[r];
        }
    }
    return true;
}

// Frame-by-frame assignment of the pitches to voices that move smoothly around their centres.
void trackVoices (Scene& scene)
{
    const int v = scene.voices;
    double pos[4];
    for (int r = 0; r < v; ++r)
        pos[r] = scene.centre[(size_t)r];
    scene.assignments.assign (scene.pitches.size(), {});
    for (size_t k = 0; k < scene.pitches.size(); ++k)
    {
        const auto& list = scene.pitches[k];
        double expected[4];
        for (int r = 0; r < v; ++r)
            expected[r] = 0.6 * pos[r] + 0.4 * scene.centre[(size_t)r];
        auto& out = scene.assignments[k];
        const int e = (int)list.size();
        if (e > 0)
        {
            // Monotone assignment: a lower pitch never goes to a higher voice.
            double d[kMaxPitches][4];
            int from[kMaxPitches][4]{};
            for (int r = 0; r < v; ++r)
                d[0][r] = std::abs (list[0].midi - expected[r]);
            for (int l = 1; l < e; ++l)
                for (int r = 0; r < v; ++r)
                {
                    int arg = 0;
                    for (int q = 1; q <= r; ++q)
                        if (d[l - 1][q] < d[l - 1][arg]) arg = q;
                    d[l][r] = std::abs (list[(size_t)l].midi - expected[r]) + d[l - 1][arg];
                    from[l][r] = arg;
                }
            int r = 0;
            for (int q = 1; q < v; ++q)
                if (d[e - 1][q] < d[e - 1][r]) r = q;
            std::vector<int> voiceOf ((size_t)e);
            for (int l = e - 1; l >= 0; --l)
            {
                voiceOf[(size_t)l] = r;
                r = from[l][r];
            }
            for (int l = 0; l < e; ++l)
                out.push_back ({l, voiceOf[(size_t)l]});

            // A voice left without a pitch borrows the nearest one of a neighbouring voice.
            const auto made = out;
            for (int w = 0; w < v; ++w)
            {
                bool has = false;
                for (const auto& a : made)
                    has = has || a.voice == w;
                if (has) continue;
                int pick = -1;
                double bestGap = 2.5;
                for (const auto& a : made)
                    if (std::abs (a.voice - w) == 1)
                    {
                        const double gap = std::abs (list[(size_t)a.pitch].midi - expected[w]);
                        if (gap < bestGap)
                        {
                            bestGap = gap;
                            pick = a.pitch;
                        }
                    }
                if (pick >= 0) out.push_back ({pick, w});
            }
        }
        for (int w = 0; w < v; ++w)
        {
            double sum = 0.0;
            int n = 0;
            for (const auto& a : out)
                if (a.voice == w)
                {
                    sum += list[(size_t)a.pitch].midi;
                    ++n;
                }
            pos[w] += n > 0 ? 0.5 * (sum / n - pos[w]) : 0.02 * (scene.centre[(size_t)w] - pos[w]);
        }
    }
}
namespace
{
// `high` within 0.6 semitone of the 2nd, 3rd or 4th harmonic of `low`.
bool atHarmonic (float high, float low) noexcept
{
    for (const double k : {2.0, 3.0, 4.0})
        if (std::abs (high - low - 12.0 * std::log2 (k)) <= 0.6) return true;
    return false;
}
} // namespace

bool isHarmonicShadow (const Scene& scene, int frame, float midi)
{
    const int count = (int)scene.pitches.size();
    for (int g = std::max (0, frame - 2); g <= std::min (count - 1, frame + 2); ++g)
        for (const auto& p : scene.pitches[(size_t)g])
            if (atHarmonic (midi, p.midi)) return true;
    return false;
}

bool dropHarmonicShadows (Scene& scene)
{
    const int v = scene.voices, frames = (int)scene.pitches.size();
    if (v <= 0 || (int)scene.assignments.size() != frames) return false;
    const auto valid = [&] (int k, const Assignment& a)
    { return a.voice >= 0 && a.voice < v && a.pitch >= 0 && a.pitch < (int)scene.pitches[(size_t)k].size(); };

    std::array<int, 4> given{}, shadows{};
    std::vector<std::vector<bool>> shadow ((size_t)frames);
    for (int k = 0; k < frames; ++k)
    {
        const auto& list = scene.pitches[(size_t)k];
        shadow[(size_t)k].resize (list.size());
        for (size_t i = 0; i < list.size(); ++i)
            shadow[(size_t)k][i] = isHarmonicShadow (scene, k, list[i].midi);
        for (const auto& a : scene.assignments[(size_t)k])
            if (valid (k, a))
            {
                ++given[(size_t)a.voice];
                shadows[(size_t)a.voice] += shadow[(size_t)k][(size_t)a.pitch] ? 1 : 0;
            }
    }
    // The voice most made of shadows, when more than half of it is and it is not the only one.
    int ghost = -1;
    for (int w = 0; w < v && v > 1; ++w)
        if (2 * shadows[(size_t)w] > given[(size_t)w] &&
            (ghost < 0 || shadows[(size_t)w] * given[(size_t)ghost] > shadows[(size_t)ghost] * given[(size_t)w]))
            ghost = w;

    bool dropped = false;
    for (int k = 0; k < frames; ++k)
    {
        auto& list = scene.pitches[(size_t)k];
        const auto& assigned = scene.assignments[(size_t)k];
        std::vector<bool> drop (list.size(), false);
        for (const auto& a : assigned)
        {
            if (!valid (k, a) || !shadow[(size_t)k][(size_t)a.pitch]) continue;
            bool ownPartial = a.voice == ghost;
            for (const auto& b : assigned)
                ownPartial = ownPartial || (valid (k, b) && b.voice == a.voice && b.pitch != a.pitch &&
                                            atHarmonic (list[(size_t)a.pitch].midi, list[(size_t)b.pitch].midi));
            drop[(size_t)a.pitch] = drop[(size_t)a.pitch] || ownPartial;
        }
        std::vector<FramePitch> kept;
        for (size_t i = 0; i < list.size(); ++i)
            if (!drop[i])
                kept.push_back (std::move (list[i]));
            else
                dropped = true;
        list = std::move (kept);
    }
    return dropped;
}

double erbRate (double hz) noexcept
{
    return 21.4 * std::log10 (1.0 + 0.00437 * hz);
}
double erbToHz (double erb) noexcept
{
    return (std::pow (10.0, erb / 21.4) - 1.0) / 0.00437;
}

double percentile (std::vector<double> values, double q)
{
    if (values.empty()) return 0.0;
    std::sort (values.begin(), values.end());
    const double at = std::clamp (q, 0.0, 1.0) * (double)(values.size() - 1);
    const auto i = (size_t)std::floor (at);
    const auto j = std::min (i + 1, values.size() - 1);
    return values[i] + (values[j] - values[i]) * (at - (double)i);
}

bool analyse (const std::vector<float>& samples, double sampleRate, Scene& scene, const StopCheck& shouldStop,
              const ProgressReport& progress)
{
    scene = Scene{};
    const FrameGrid grid (sampleRate);
    scene.fftOrder = grid.order;
    scene.hop = grid.hop;
    scene.sampleRate = sampleRate;
    scene.sampleCount = (std::int64_t)samples.size();
    if ((std::int64_t)samples.size() < grid.size) return true;

    const int frames = grid.frameCount (scene.sampleCount);
    std::vector<float> frame ((size_t)grid.size);
    scene.levelDb.resize ((size_t)frames);
    float top = -1e30f;
    for (int k = 0; k < frames; ++k)
    {
        grid.windowed (samples, k, frame.data());
        double sum = 1e-12;
        for (float x : frame)
            sum += (double)x * x;
        scene.levelDb[(size_t)k] = (float)(10.0 * std::log10 (sum));
        top = std::max (top, scene.levelDb[(size_t)k]);
    }
    std::vector<double> loud;
    for (float l : scene.levelDb)
        if (l > top - 60.0f) loud.push_back (l);
    scene.threshold = percentile (loud, 0.9) - 35.0;

    FrameEstimator estimator (grid);
    std::vector<float> mag ((size_t)grid.half + 1);
    std::vector<double> firsts;
    scene.pitches.assign ((size_t)frames, {});
    for (int k = 0; k < frames; ++k)
    {
        if (k % 32 == 0)
        {
            if (stopAsked (shouldStop)) return false;
            report (progress, 0.6f * (float)k / (float)frames);
        }
        if (scene.levelDb[(size_t)k] < scene.threshold) continue;
        grid.magnitudes (samples, k, frame.data(), mag.data());
        auto& list = scene.pitches[(size_t)k];
        estimator.estimate (mag, list);
        if (!list.empty()) firsts.push_back (list.front().salience);
    }
    for (auto& list : scene.pitches)
        std::sort (list.begin(), list.end(), [] (const FramePitch& a, const FramePitch& b) { return a.midi > b.midi; });

    prunePitches (scene.pitches, firsts);
    if (stopAsked (shouldStop)) return false;
    report (progress, 0.62f);

    // Each round drops at most one voice's shadows.
    for (int round = 0;; ++round)
    {
        if (!findVoices (scene))
        {
            scene.voices = 0;
            scene.assignments.assign ((size_t)frames, {});
            return true;
        }
        trackVoices (scene);
        if (round == 4 || !dropHarmonicShadows (scene)) break;
    }
    return !stopAsked (shouldStop);
}
} // namespace trobe::cscene
