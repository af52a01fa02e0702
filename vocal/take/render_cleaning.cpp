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

    // The value of the first mod of `kind` whose host span holds the middle of [a, b).
    float modValueAt (int kind, std::int64_t a, std::int64_t b) const
    {
        const auto p = floorDiv2 (a + b) + in.takeStart;
        for (const auto& m : in.mods)
            if (m.kind == kind && m.start <= p && p <= m.end) return m.value;
        return kNaN;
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
        for (const auto& f : *in.fixes)
        {
            const auto length = (std::int64_t)f.delta.size();
            float b = anyRepairMod ? modValueAt (4, f.start, f.start + length) : kNaN;
            if (!std::isfinite (b))
            {
                // Keeps hold off the automatic repair; only a repair zone reaches inside.
                if (isKept (f.start) || isKept (f.start + length / 2)) continue;
                b = anyRepairMod ? modValueAt (1, f.start, f.start + length) : kNaN;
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

// Repairs on a copy blended back with the amount: old + amount * (repaired - old). The blend
// covers the repair's cross-fades too, so a partial repair has no step at the region's edges.
template <typename Repair> int blendRepair (std::vector<float>& x, float amount, Repair&& repair)
{
    if (amount >= 0.999f) return repair (x);
    std::vector<float> copy (x);
    const int count = repair (copy);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += amount * (copy[i] - x[i]);
    return count;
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

CleanResult runCleaningStage (const CleanInput& in)
{
    CleanResult r;
    if (in.samples == nullptr) return r;
    const auto& take = *in.samples;
    const int n = (int)take.size();
    const double sr = in.sampleRate;
    const auto& s = in.settings;
    r.work = take;
    Stage st{in, n};
    st.anyRepairMod =
        std::any_of (in.mods.begin(), in.mods.end(), [] (const auto& m) { return m.kind == 1 || m.kind == 4; });

    // 1. Switches and the full-amount crackle layer.
    const bool hasLayers = sizeOf (in.breath) >= (size_t)n && sizeOf (in.voice) >= (size_t)n && n > 0;
    const bool cleanOn = in.cleaning && hasLayers && s.cleanOn > 0.5f;
    const bool hasFixes = in.fixes != nullptr && !in.fixes->empty();
    if (hasFixes)
    {
        r.removedCrackle.assign ((size_t)n, 0.0f);
        for (const auto& f : *in.fixes)
            for (size_t i = 0; i < f.delta.size(); ++i)
                if (const auto k = (std::int64_t)f.start + (std::int64_t)i; k >= 0 && k < n)
                    r.removedCrackle[(size_t)k] += f.delta[i];
    }
    const bool crackleOn = s.cleanOn > 0.5f && (s.clicks < -0.5f || s.ckMute > 0.5f || st.anyRepairMod) && hasFixes;

    if (cleanOn)
    {
        // 3.1 The breath layer, repaired like the take.
        std::vector<float> B (in.breath->begin(), in.breath->begin() + n);
        if (crackleOn) st.repairCrackles (B);

        // 3.2 Zones: repairs on the breath layer, levels as a gain layer.
        std::vector<float> zoneGain;
        for (const auto& z : in.zones)
        {
            tune::throwIfAborted();
            const int v = (int)std::clamp<std::int64_t> (z.start - in.takeStart, 0, n);
            const int u = (int)std::clamp<std::int64_t> (z.end - in.takeStart, 0, n);
            if (u - v <= 32) continue;
            if (z.kind == 1)
            {
                if (z.value > 0.001f)
                    blendRepair (B, z.value,
                                 [&] (std::vector<float>& x)
                                 {
                                     clean::patchRegion (x, sr, v, u);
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

        // 3.3-3.4 Breath gains: the parameter, or a breath-level adjustment over the block.
        const float R = (s.breaths <= -47.9f || s.brMute > 0.5f) ? 0.0f : dbToGain (s.breaths);
        const int U = (int)(0.005 * sr);
        const auto& mask = in.breaths != nullptr ? *in.breaths : clean::BreathMask{};
        std::vector<float> blockGain;
        if (U > 0 && std::any_of (in.mods.begin(), in.mods.end(), [] (const auto& m) { return m.kind == 0; }))
        {
            blockGain.assign (mask.size(), kNaN);
            for (size_t k = 0; k < mask.size(); ++k)
                if (mask[k] != 0)
                {
                    const float w = st.modValueAt (0, (std::int64_t)k * U, (std::int64_t) (k + 1) * U);
                    if (std::isfinite (w)) blockGain[k] = w <= -47.9f ? 0.0f : dbToGain (w);
                }
        }

        // 3.5 Lowering with 5-ms glides: mark 1 lowers the breath layer, mark 2 both layers.
        tune::throwIfAborted();
        r.removedBreath.assign ((size_t)n, 0.0f);
        const float z = std::exp (-1.0f / (float)(0.005 * sr));
        float gB = 1.0f, gV = 1.0f, rB = 0.0f, rV = 0.0f;
        const auto& voice = *in.voice;
        for (int i = 0; i < n; ++i)
        {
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
            r.work[(size_t)i] = gB * B[(size_t)i] + gV * voice[(size_t)i];
            const float tB = m != 0 ? 1.0f : 0.0f, tV = m >= 2 ? 1.0f : 0.0f;
            rB = tB + z * (rB - tB);
            rV = tV + z * (rV - tV);
            r.removedBreath[(size_t)i] = rV * voice[(size_t)i] + rB * B[(size_t)i];
        }

        // 3.6
        r.breathSeconds = 0.005f * (float)std::count_if (mask.begin(), mask.end(), [] (auto b) { return b != 0; });

        // 3.7 Click pass of the repair zones, widened 30 ms before and 80 ms after.
        for (const auto& zn : in.zones)
        {
            if (zn.kind != 1 || zn.value <= 0.001f) continue;
            tune::throwIfAborted();
            const int v = (int)std::clamp<std::int64_t> (zn.start - (std::int64_t) (0.03 * sr) - in.takeStart, 0, n);
            const int u = (int)std::clamp<std::int64_t> (zn.end + (std::int64_t) (0.08 * sr) - in.takeStart, 0, n);
            if (u - v <= 32) continue;
            r.clicksRepaired += blendRepair (
                r.work, zn.value, [&] (std::vector<float>& x) { return clean::repairClick (x, sr, v, u, 8.0f); });
        }
    }
    else if (crackleOn)
        st.repairCrackles (r.work); // 4.

    // 5. Noise floor, whatever clean_on says.
    if (in.cleaning && s.bgLevel.has_value() && n > 0)
    {
        tune::throwIfAborted();
        static const std::vector<float> noPitch;
        static const clean::BreathMask noMask;
        const auto gains = clean::reduceNoiseFloor (take, sr, in.f0 != nullptr ? *in.f0 : noPitch,
                                                    in.breaths != nullptr ? *in.breaths : noMask);
        dumpCurves (in.breaths != nullptr ? *in.breaths : noMask, gains);
        const float P = s.bgMute > 0.5f ? 0.0f : (*s.bgLevel >= -0.05f ? 1.0f : dbToGain (*s.bgLevel));
        r.noise.assign ((size_t)n, 0.0f);
        const int S = (int)(0.005 * sr);
        const int L = (int)gains.size() - 1;
        if (S > 0 && L >= 0)
            for (int i = 0; i < n; ++i)
            {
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

    // 6. Clean mix.
    if (s.cleanMix < 0.999f)
    {
        const float mix = std::isfinite (s.cleanMix) ? std::max (s.cleanMix, 0.0f) : 1.0f;
        for (int i = 0; i < n; ++i)
            r.work[(size_t)i] = take[(size_t)i] + mix * (r.work[(size_t)i] - take[(size_t)i]);
    }
    return r;
}
} // namespace trobe
