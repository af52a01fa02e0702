#include "vocal/take/render_cleaning.h"

#include "vocal/engine/noise_floor.h"
#include "vocal/engine/region_repair.h"
#include "vocal/engine/take_cancel.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace trobe
{
namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float dbToGain (double db)
{
    return (float)std::pow (10.0, db / 20.0);
}

// Floor division, so a span before the take start still rounds down.
std::int64_t floorDiv2 (std::int64_t v)
{
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

size_t sizeOf (const std::vector<float>* v)
{
    return v != nullptr ? v->size() : 0;
}

// Developer switch: a path to dump the breath mask and the noise-floor gains to.
const juce::String& cleanDumpPath()
{
    static const juce::String path = juce::SystemStats::getEnvironmentVariable ("KAVRO_CLEAN_DUMP", {});
    return path;
}

void dumpCurves (const clean::BreathMask& mask, const std::vector<float>& gains)
{
    const auto& path = cleanDumpPath();
    if (path.isEmpty() || !juce::File::isAbsolutePath (path)) return;
    juce::FileOutputStream out{juce::File (path)};
    if (!out.openedOk()) return;
    out.setPosition (0);
    out.truncate();
    out.writeInt ((int)mask.size());
    out.write (mask.data(), mask.size());
    out.writeInt ((int)gains.size());
    for (float g : gains)
        out.writeFloat (g);
}

struct Stage
{
    const CleanInput& in;
    int n = 0;
    bool anyRepairMod = false;

    bool isKept (std::int64_t i) const
    {
        return in.keepMask != nullptr && i >= 0 && i < (std::int64_t)in.keepMask->size() &&
               (*in.keepMask)[(size_t)i] != 0;
    }

    // Host position of the middle of take samples [a, b).
    std::int64_t middle (std::int64_t a, std::int64_t b) const { return floorDiv2 (a + b) + in.takeStart; }

    // Per point, the value of the first mod of `kind` whose host span holds it, NaN where none.
    std::vector<float> modValuesAt (int kind, const std::vector<std::int64_t>& points) const
    {
        const auto first = TakeEdits::firstHolding (in.mods, 1u << kind, points);
        std::vector<float> values (points.size(), kNaN);
        for (size_t i = 0; i < points.size(); ++i)
            if (first[i] >= 0) values[i] = in.mods[(size_t)first[i]].value;
        return values;
    }

    void repairCrackles (std::vector<float>& signal) const
    {
        if (in.fixes == nullptr) return;
        const auto& s = in.settings;
        float base = 0.0f;
        if (s.ckMute > 0.5f)
            base = 1.0f;
        else if (s.clicks < -0.5f)
            base = s.clicks <= -47.5f ? 1.0f : 1.0f - dbToGain (s.clicks);
        std::vector<float> zoneAmount, repairAmount;
        if (anyRepairMod)
        {
            std::vector<std::int64_t> middles;
            middles.reserve (in.fixes->size());
            for (const auto& f : *in.fixes)
                middles.push_back (middle (f.start, f.start + (std::int64_t)f.delta.size()));
            zoneAmount = modValuesAt (4, middles);
            repairAmount = modValuesAt (1, middles);
        }
        for (size_t j = 0; j < in.fixes->size(); ++j)
        {
            const auto& f = (*in.fixes)[j];
            const auto length = (std::int64_t)f.delta.size();
            float b = anyRepairMod ? zoneAmount[j] : kNaN;
            if (!std::isfinite (b))
            {
                // Keeps hold off the automatic repair; only a repair zone reaches inside.
                if (isKept (f.start) || isKept (f.start + length / 2)) continue;
                b = anyRepairMod ? repairAmount[j] : kNaN;
            }
            const float e = std::isnan (b) ? base : std::clamp (b, 0.0f, 1.0f);
            if (e <= 0.0f) continue;
            for (std::int64_t i = 0; i < length; ++i)
            {
                const auto k = (std::int64_t)f.start + i;
                if (k >= 0 && k < (std::int64_t)signal.size()) signal[(size_t)k] -= e * f.delta[(size_t)i];
            }
        }
    }
};

// Repairs of [v, u) on a copy of the samples around it (`pad` either side, the window starting
// on a multiple of `grid`), blended back with the amount: old + amount * (repaired - old). The
// blend covers the repair's cross-fades too, so a partial repair has no step at the region's
// edges. A window rather than the whole take: each zone costs its own length, not the take's.
template <typename Repair>
int blendRepair (std::vector<float>& x, int v, int u, int pad, int grid, float amount, Repair&& repair)
{
    const int n = (int)x.size();
    int w0 = std::max (v - pad, 0);
    w0 -= w0 % std::max (grid, 1);
    const int w1 = std::min (u + pad, n);
    std::vector<float> window (x.begin() + w0, x.begin() + w1);
    const int count = repair (window, v - w0, u - w0);
    for (int i = w0; i < w1; ++i)
        x[(size_t)i] += amount >= 0.999f ? window[(size_t)(i - w0)] - x[(size_t)i]
                                         : amount * (window[(size_t)(i - w0)] - x[(size_t)i]);
    return count;
}

// The zones a render works through: those reaching within `reach` of the take's n samples and
// at least `minLength` long (as the editor draws them), and where zones of one kind overlap (no
// edit makes that; a saved state may), one zone over their union with the first one's value.
std::vector<TakeEdits::ZoneInfo> workZones (const std::vector<TakeEdits::ZoneInfo>& zones, std::int64_t takeStart,
                                            int n, int minLength, int reach)
{
    std::vector<TakeEdits::ZoneInfo> sorted;
    for (const auto& z : zones)
        if (z.end - z.start >= minLength && z.end > takeStart - reach && z.start < takeStart + n + reach)
            sorted.push_back (z);
    std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<TakeEdits::ZoneInfo> out;
    int lastOfKind[2] = {-1, -1};
    for (const auto& z : sorted)
    {
        const int k = z.kind == 1 ? 1 : 0;
        if (lastOfKind[k] >= 0 && z.start <= out[(size_t)lastOfKind[k]].end)
        {
            auto& into = out[(size_t)lastOfKind[k]];
            into.end = std::max (into.end, z.end);
            continue;
        }
        lastOfKind[k] = (int)out.size();
        out.push_back (z);
    }
    return out;
}
} // namespace

std::vector<std::uint8_t> keepMaskOf (const std::vector<TakeEdits::Span>& keeps, std::int64_t takeStart, int n)
{
    std::vector<std::uint8_t> mask;
    for (const auto& k : keeps)
    {
        const auto a = std::clamp<std::int64_t> (k.start - takeStart, 0, n);
        const auto b = std::clamp<std::int64_t> (k.end - takeStart + 1, 0, n);
        if (b <= a) continue;
        if (mask.empty()) mask.assign ((size_t)n, 0);
        std::fill (mask.begin() + a, mask.begin() + b, 1);
    }
    return mask;
}

// The sample loops below check the abort flag every 2^16 samples (1.4 s of take, a few ms): a
// closing instance waits no longer than that.
constexpr int kCheckMask = (1 << 16) - 1;

namespace
{
// Where the repairs of a zone look: `pad` samples either side, the window starting on a multiple
// of `grid`; wide enough that the repairs see what they would in the whole take.
struct RepairWindow
{
    int pad = 0, grid = 1;
};

// The crackle repairs at full amount, one value per take sample.
std::vector<float> crackleLayer (const std::vector<clean::Fix>& fixes, int n)
{
    auto layer = tune::filledChecked ((size_t)n);
    for (const auto& f : fixes)
        for (size_t i = 0; i < f.delta.size(); ++i)
            if (const auto k = (std::int64_t)f.start + (std::int64_t)i; k >= 0 && k < n) layer[(size_t)k] += f.delta[i];
    return layer;
}

// Zones: repairs on the breath layer B, levels as a gain layer (NaN outside the level zones,
// empty without one).
std::vector<float> applyZones (const Stage& st, const std::vector<TakeEdits::ZoneInfo>& zones, RepairWindow w,
                               std::vector<float>& B)
{
    const auto& in = st.in;
    const int n = st.n;
    const double sr = in.sampleRate;
    std::vector<float> zoneGain;
    for (const auto& z : zones)
    {
        tune::throwIfAborted();
        const int v = (int)std::clamp<std::int64_t> (z.start - in.takeStart, 0, n);
        const int u = (int)std::clamp<std::int64_t> (z.end - in.takeStart, 0, n);
        if (u - v <= 32) continue;
        if (z.kind == 1)
        {
            if (z.value > 0.001f)
                blendRepair (B, v, u, w.pad, w.grid, z.value,
                             [&] (std::vector<float>& x, int a, int b)
                             {
                                 clean::patchRegion (x, sr, a, b);
                                 return 0;
                             });
        }
        else
        {
            if (zoneGain.empty()) zoneGain.assign ((size_t)n, kNaN);
            const float g = z.value <= -47.9f ? 0.0f : dbToGain (std::min (z.value, 6.0f));
            std::fill (zoneGain.begin() + v, zoneGain.begin() + u, g);
        }
    }
    return zoneGain;
}

// The gain of each breath block of U samples that a breath-level adjustment holds (NaN
// elsewhere); empty without such an adjustment.
std::vector<float> breathBlockGains (const Stage& st, const clean::BreathMask& mask, int U)
{
    const auto& mods = st.in.mods;
    std::vector<float> blockGain;
    if (U > 0 && std::any_of (mods.begin(), mods.end(), [] (const auto& m) { return m.kind == 0; }))
    {
        blockGain.assign (mask.size(), kNaN);
        std::vector<std::int64_t> middles;
        std::vector<size_t> marked;
        for (size_t k = 0; k < mask.size(); ++k)
            if (mask[k] != 0)
            {
                marked.push_back (k);
                middles.push_back (st.middle ((std::int64_t)k * U, (std::int64_t) (k + 1) * U));
            }
        const auto levels = st.modValuesAt (0, middles);
        for (size_t j = 0; j < marked.size(); ++j)
            if (const float w = levels[j]; std::isfinite (w)) blockGain[marked[j]] = w <= -47.9f ? 0.0f : dbToGain (w);
    }
    return blockGain;
}

// Lowering with 5-ms glides: mark 1 lowers the breath layer, mark 2 both layers. The breath
// gain is the parameter's, or the block's adjustment; a level zone sets both. The work signal and
// the removed breath are written once, sample by sample, as they are worked out.
void lowerBreaths (const Stage& st, const std::vector<float>& B, const clean::BreathMask& mask, int U,
                   const std::vector<float>& blockGain, const std::vector<float>& zoneGain, CleanResult& r)
{
    const auto& in = st.in;
    const auto& s = in.settings;
    const int n = st.n;
    const double sr = in.sampleRate;
    const float R = (s.breaths <= -47.9f || s.brMute > 0.5f) ? 0.0f : dbToGain (s.breaths);
    tune::throwIfAborted();
    r.work.reserve ((size_t)n);
    r.removedBreath.reserve ((size_t)n);
    const float z = std::exp (-1.0f / (float)(0.005 * sr));
    float gB = 1.0f, gV = 1.0f, rB = 0.0f, rV = 0.0f;
    const auto& voice = *in.voice;
    for (int i = 0; i < n; ++i)
    {
        if ((i & kCheckMask) == 0) tune::throwIfAborted();
        const auto k = U > 0 ? (size_t)(i / U) : mask.size();
        int m = k < mask.size() && !st.isKept (i) ? mask[k] : 0;
        float c = k < blockGain.size() && std::isfinite (blockGain[k]) ? blockGain[k] : R;
        if (m == 0) c = 1.0f;
        float d = m >= 2 ? c : 1.0f;
        if (!zoneGain.empty() && std::isfinite (zoneGain[(size_t)i]))
        {
            c = d = zoneGain[(size_t)i];
            m = 2;
        }
        gB = c + z * (gB - c);
        gV = d + z * (gV - d);
        r.work.push_back (gB * B[(size_t)i] + gV * voice[(size_t)i]);
        const float tB = m != 0 ? 1.0f : 0.0f, tV = m >= 2 ? 1.0f : 0.0f;
        rB = tB + z * (rB - tB);
        rV = tV + z * (rV - tV);
        r.removedBreath.push_back (rV * voice[(size_t)i] + rB * B[(size_t)i]);
    }
}

// Click pass of the repair zones, widened 30 ms before and 80 ms after. The 40-dB floor is
// measured once on the whole take, as each window is only part of it.
void repairZoneClicks (const Stage& st, const std::vector<TakeEdits::ZoneInfo>& zones, RepairWindow w, CleanResult& r)
{
    const auto& in = st.in;
    const int n = st.n;
    const double sr = in.sampleRate;
    float peak = -1.0f;
    for (const auto& zn : zones)
    {
        if (zn.kind != 1 || zn.value <= 0.001f) continue;
        tune::throwIfAborted();
        const int v = (int)std::clamp<std::int64_t> (zn.start - (std::int64_t) (0.03 * sr) - in.takeStart, 0, n);
        const int u = (int)std::clamp<std::int64_t> (zn.end + (std::int64_t) (0.08 * sr) - in.takeStart, 0, n);
        if (u - v <= 32) continue;
        if (peak < 0.0f) peak = clean::lowBandPeak (r.work, sr);
        r.clicksRepaired += blendRepair (r.work, v, u, w.pad, w.grid, zn.value,
                                         [&] (std::vector<float>& x, int a, int b)
                                         { return clean::repairClick (x, sr, a, b, 8.0f, peak); });
    }
}

// With the separated layers: the breath layer repaired like the take, the zones, the breath
// lowering that writes the work signal whole from the two layers, and the repair zones' clicks.
void cleanLayers (const Stage& st, bool crackleOn, CleanResult& r)
{
    const auto& in = st.in;
    const int n = st.n;
    const double sr = in.sampleRate;
    // The breath layer, repaired like the take.
    auto B = tune::copyChecked (*in.breath);
    B.resize ((size_t)n);
    if (crackleOn) st.repairCrackles (B);

    const RepairWindow window{(int)(0.1 * sr) + 4096, std::max ((int)(0.005 * sr), 1)};
    const auto zones = workZones (in.zones, in.takeStart, n, (int)(0.009 * sr), (int)(0.1 * sr));
    const auto zoneGain = applyZones (st, zones, window, B);

    const int U = (int)(0.005 * sr);
    const auto& mask = in.breaths != nullptr ? *in.breaths : clean::BreathMask{};
    const auto blockGain = breathBlockGains (st, mask, U);
    lowerBreaths (st, B, mask, U, blockGain, zoneGain, r);
    // Seconds of breath the mask marks.
    r.breathSeconds = 0.005f * (float)std::count_if (mask.begin(), mask.end(), [] (auto b) { return b != 0; });
    repairZoneClicks (st, zones, window, r);
}

// The mean power (dB) of blocks of a take, leaving out digital silence: backgroundSilent when
// they are all silent, backgroundNone when fewer than 200 ms (40 blocks) are left to measure.
float blocksLevelDb (const std::vector<double>& powers)
{
    std::vector<double> heard;
    for (double p : powers)
        if (p > 1e-13) heard.push_back (p); // quieter than any converter's floor: digital silence
    if (heard.size() < 40) return powers.size() >= 40 ? backgroundSilent : backgroundNone;
    double sum = 0.0;
    for (double p : heard)
        sum += p;
    return (float)(10.0 * std::log10 (sum / (double)heard.size()));
}

// The room's background under a take (dB): the mean power of its 5-ms blocks where only the room
// is left. Those are the blocks the floor reduction lowers to nothing (gain 0); where it leaves
// under 200 ms of them (a take that sings little, or whose singing sits close over its hiss), its
// unvoiced blocks that are neither breath nor within 300 ms of a voiced frame. f0: Hz per 10 ms. Level measures use it to tell a
// take's hiss from its singing.
float backgroundLevelDb (const std::vector<float>& take, const std::vector<float>& gains, int blockLength,
                         double sampleRate, const std::vector<float>& f0, const clean::BreathMask& breaths)
{
    if (blockLength <= 0) return backgroundNone;
    const auto blocks = std::min (gains.size(), take.size() / (size_t)blockLength);
    std::vector<double> power (blocks);
    std::vector<double> lowered;
    for (size_t b = 0; b < blocks; ++b)
    {
        if ((b & 255) == 0) tune::throwIfAborted();
        double sum = 0.0;
        for (auto i = b * (size_t)blockLength; i < (b + 1) * (size_t)blockLength; ++i)
            sum += (double)take[i] * take[i];
        power[b] = sum / (double)blockLength;
        if (gains[b] <= 0.0f) lowered.push_back (power[b]);
    }
    if (const float db = blocksLevelDb (lowered); db != backgroundNone) return db;

    // Voiced blocks and each block's distance (in blocks) to the nearest one.
    const double framesPerBlock = (double)blockLength / (0.01 * sampleRate);
    constexpr std::int64_t far = std::numeric_limits<std::int64_t>::max() / 4;
    std::vector<std::int64_t> distance (blocks, far);
    bool anyVoiced = false;
    for (size_t b = 0; b < blocks; ++b)
    {
        const auto f = (size_t)((double)b * framesPerBlock);
        if (f < f0.size() && f0[f] > 0.0f)
        {
            distance[b] = 0;
            anyVoiced = true;
        }
    }
    if (!anyVoiced) return backgroundNone; // no singing to tell the room from
    for (size_t b = 1; b < blocks; ++b)
        distance[b] = std::min (distance[b], distance[b - 1] + 1);
    for (size_t b = blocks - 1; b-- > 0;)
        distance[b] = std::min (distance[b], distance[b + 1] + 1);
    std::vector<double> rests;
    for (size_t b = 0; b < blocks; ++b)
        if (distance[b] > 60 && (b >= breaths.size() || breaths[b] == 0)) rests.push_back (power[b]);
    // A noise in a rest stands over the room's steady floor: blocks more than 3 dB over the
    // median of those heard are left out.
    std::sort (rests.begin(), rests.end());
    const auto silent = (size_t)std::count_if (rests.begin(), rests.end(), [] (double p) { return p <= 1e-13; });
    if (rests.size() > silent)
    {
        const double median = rests[silent + (rests.size() - silent) / 2];
        rests.erase (std::upper_bound (rests.begin(), rests.end(), 2.0 * median), rests.end());
    }
    return blocksLevelDb (rests);
}

// Noise floor, whatever clean_on says: the work signal lowered by the floor's gains, and what
// that takes away.
void lowerNoiseFloor (const Stage& st, const std::vector<float>& take, CleanResult& r)
{
    const auto& in = st.in;
    const auto& s = in.settings;
    const int n = st.n;
    const double sr = in.sampleRate;
    tune::throwIfAborted();
    static const std::vector<float> noPitch;
    static const clean::BreathMask noMask;
    const auto gains = clean::reduceNoiseFloor (take, sr, in.f0 != nullptr ? *in.f0 : noPitch,
                                                in.breaths != nullptr ? *in.breaths : noMask);
    dumpCurves (in.breaths != nullptr ? *in.breaths : noMask, gains);
    const float P = s.bgMute > 0.5f ? 0.0f : (*s.bgLevel >= -0.05f ? 1.0f : dbToGain (*s.bgLevel));
    r.noise = tune::filledChecked ((size_t)n);
    const int S = (int)(0.005 * sr);
    const int L = (int)gains.size() - 1;
    r.backgroundDb = backgroundLevelDb (take, gains, S, sr, in.f0 != nullptr ? *in.f0 : noPitch,
                                        in.breaths != nullptr ? *in.breaths : noMask);
    if (S > 0 && L >= 0)
        for (int i = 0; i < n; ++i)
        {
            if ((i & kCheckMask) == 0) tune::throwIfAborted();
            const double x = std::max (0.0, (double)i / S - 0.5);
            const int i0 = std::min ((int)x, L), i1 = std::min ((int)x + 1, L);
            const double t = x - std::floor (x);
            const float g = (float)(gains[(size_t)i0] + t * (gains[(size_t)i1] - gains[(size_t)i0]));
            if (st.isKept (i) || g >= 0.9999f) continue;
            r.noise[(size_t)i] = (1.0f - g) * r.work[(size_t)i];
            r.work[(size_t)i] *= g + P * (1.0f - g);
        }
    r.hasNoise = true;
}

// Clean mix: the work signal drawn back toward the take.
void mixClean (const std::vector<float>& take, float cleanMix, std::vector<float>& work)
{
    const int n = (int)take.size();
    const float mix = std::isfinite (cleanMix) ? std::max (cleanMix, 0.0f) : 1.0f;
    for (int i = 0; i < n; ++i)
    {
        if ((i & kCheckMask) == 0) tune::throwIfAborted();
        work[(size_t)i] = take[(size_t)i] + mix * (work[(size_t)i] - take[(size_t)i]);
    }
}
} // namespace

CleanResult runCleaningStage (const CleanInput& in)
{
    CleanResult r;
    if (in.samples == nullptr) return r;
    const auto& take = *in.samples;
    const int n = (int)take.size();
    const auto& s = in.settings;
    Stage st{in, n};
    st.anyRepairMod =
        std::any_of (in.mods.begin(), in.mods.end(), [] (const auto& m) { return m.kind == 1 || m.kind == 4; });

    // Switches and the full-amount crackle layer.
    const bool hasLayers = sizeOf (in.breath) >= (size_t)n && sizeOf (in.voice) >= (size_t)n && n > 0;
    const bool cleanOn = in.cleaning && hasLayers && s.cleanOn > 0.5f;
    const bool hasFixes = in.fixes != nullptr && !in.fixes->empty();
    if (hasFixes) r.removedCrackle = crackleLayer (*in.fixes, n);
    const bool crackleOn = s.cleanOn > 0.5f && (s.clicks < -0.5f || s.ckMute > 0.5f || st.anyRepairMod) && hasFixes;
    // With the layers, the work signal is written whole from them below: no copy of the take first.
    if (!cleanOn) r.work = tune::copyChecked (take);
    tune::throwIfAborted();

    if (cleanOn)
        cleanLayers (st, crackleOn, r);
    else if (crackleOn)
        st.repairCrackles (r.work);
    if (in.cleaning && s.bgLevel.has_value() && n > 0) lowerNoiseFloor (st, take, r);
    if (s.cleanMix < 0.999f) mixClean (take, s.cleanMix, r.work);
    return r;
}

namespace
{
bool sameSettings (const CleanSettings& a, const CleanSettings& b)
{
    return a.cleanOn == b.cleanOn && a.clicks == b.clicks && a.ckMute == b.ckMute && a.breaths == b.breaths &&
           a.brMute == b.brMute && a.bgLevel == b.bgLevel && a.bgMute == b.bgMute && a.cleanMix == b.cleanMix;
}

bool sameZones (const std::vector<TakeEdits::ZoneInfo>& a, const std::vector<TakeEdits::ZoneInfo>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (const auto& x, const auto& y)
                       { return x.start == y.start && x.end == y.end && x.kind == y.kind && x.value == y.value; });
}

std::shared_ptr<const std::vector<float>> shareUnlessEmpty (std::vector<float>& v)
{
    return v.empty() ? nullptr : std::make_shared<const std::vector<float>> (std::move (v));
}
} // namespace

bool CleanCache::matches (const CleanInput& in, const std::shared_ptr<const void>& take,
                          const std::vector<TakeEdits::Span>& spans) const
{
    // A take that died and another made at its address never match: the weak owner has expired.
    const auto current = owner.lock();
    return kept != nullptr && current != nullptr && current == take && in.cleaning == cleaning &&
           in.takeStart == takeStart && in.sampleRate == sampleRate && spans == keeps && in.mods == mods &&
           sameZones (in.zones, zones) && sameSettings (in.settings, settings);
}

std::shared_ptr<const SharedClean> CleanCache::get (const CleanInput& in, const std::shared_ptr<const void>& take,
                                                    const std::vector<TakeEdits::Span>& spans)
{
    if (matches (in, take, spans)) return kept;
    kept.reset(); // its memory goes before the new run takes its own
    auto result = runCleaningStage (in);
    ++runCount;
    auto shared = std::make_shared<SharedClean>();
    shared->work = std::move (result.work);
    shared->removedBreath = shareUnlessEmpty (result.removedBreath);
    shared->removedCrackle = shareUnlessEmpty (result.removedCrackle);
    if (result.hasNoise) shared->noise = std::make_shared<const std::vector<float>> (std::move (result.noise));
    shared->hasNoise = result.hasNoise;
    shared->backgroundDb = result.backgroundDb;
    shared->clicksRepaired = result.clicksRepaired;
    owner = take;
    cleaning = in.cleaning;
    takeStart = in.takeStart;
    sampleRate = in.sampleRate;
    keeps = spans;
    mods = in.mods;
    zones = in.zones;
    settings = in.settings;
    kept = std::move (shared);
    return kept;
}

void CleanCache::clear()
{
    kept.reset();
    owner.reset();
}
} // namespace trobe
