#include "vocal/take/render_view.h"

#include "vocal/engine/take_cancel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trobe
{
namespace
{
constexpr float nanf = std::numeric_limits<float>::quiet_NaN();

// Spans sorted by start with the running maximum of their ends: whether any overlaps [a, b)
// in log time, so a view of a state holding the most spans it accepts is built in moments.
class SpanIndex
{
public:
    template <typename Spans, typename Keep> SpanIndex (const Spans& spans, Keep&& keep)
    {
        for (const auto& s : spans)
            if (keep (s)) sorted.emplace_back (s.start, s.end);
        std::sort (sorted.begin(), sorted.end());
        maxEnd.reserve (sorted.size());
        for (const auto& [start, end] : sorted)
            maxEnd.push_back (maxEnd.empty() ? end : std::max (maxEnd.back(), end));
    }

    bool empty() const noexcept { return sorted.empty(); }

    bool overlaps (std::int64_t a, std::int64_t b) const noexcept
    {
        // Spans starting before b; one of them overlaps when the furthest end passes a.
        const auto k =
            std::lower_bound (sorted.begin(), sorted.end(), std::pair{b, std::numeric_limits<std::int64_t>::min()}) -
            sorted.begin();
        return k > 0 && maxEnd[(size_t)(k - 1)] > a;
    }

private:
    std::vector<std::pair<std::int64_t, std::int64_t>> sorted;
    std::vector<std::int64_t> maxEnd;
};
} // namespace

bool keepOverlaps (const std::vector<TakeEdits::Span>& keeps, std::int64_t a, std::int64_t b) noexcept
{
    for (const auto& k : keeps)
        if (k.start < b && a < k.end) return true;
    return false;
}

namespace
{
// Peak and RMS of overview frame k: samples [trunc(k len), trunc((k + 1) len)) within the signal.
void framePeak (const std::vector<float>& x, int k, double len, float& peak, float* rms) noexcept
{
    const auto n = (std::int64_t)x.size();
    const auto a = std::min (n, (std::int64_t) ((double)k * len));
    const auto b = std::min (n, (std::int64_t) ((double)(k + 1) * len));
    float p = 0.0f;
    double sum = 0.0;
    for (auto i = a; i < b; ++i)
    {
        p = std::max (p, std::abs (x[(size_t)i]));
        sum += (double)x[(size_t)i] * x[(size_t)i];
    }
    peak = p;
    if (rms != nullptr) *rms = b > a ? (float)std::sqrt (sum / (double)(b - a)) : 0.0f;
}
} // namespace

void overviewPeaks (const std::vector<float>& x, int frames, double len, std::vector<float>& peaks,
                    std::vector<float>* rms)
{
    frames = std::max (frames, 0);
    peaks.assign ((size_t)frames, 0.0f);
    if (rms != nullptr) rms->assign ((size_t)frames, 0.0f);
    for (int k = 0; k < frames; ++k)
    {
        if ((k & 1023) == 0) tune::throwIfAborted(); // a take-long pass on the worker
        framePeak (x, k, len, peaks[(size_t)k], rms != nullptr ? &(*rms)[(size_t)k] : nullptr);
    }
}

namespace
{
// The pitch curves: as sung, as tuned (the total correction on top) and as drawn.
void fillCurves (TakeTuner::View& v, const RenderViewInputs& in, const TakeEdits::Lists& edits)
{
    const auto& t = in.take;
    const auto frames = (int)t.midi.size();
    v.pitch.assign (t.midi.begin(), t.midi.end());
    v.tuned.resize ((size_t)frames);
    for (int f = 0; f < frames; ++f)
        v.tuned[(size_t)f] =
            (float)(t.midi[(size_t)f] + ((size_t)f < in.correction.size() ? in.correction[(size_t)f] : 0.0));
    v.drawn.assign ((size_t)frames, nanf);
    for (const auto& [frame, pitch] : edits.drawn)
        if (frame >= 0 && frame < frames) v.drawn[(size_t)frame] = pitch;
}

// The key, the notes with their held counts and each note's effect edit.
void fillNotes (TakeTuner::View& v, const RenderViewInputs& in, const TakeEdits::Lists& edits)
{
    v.scale = in.key;
    v.key = in.key.root;
    v.scaleMode = in.scaleMode;
    v.keySource = in.keySource;
    v.keySourceName = in.keyName;
    v.notes = in.notes;
    for (const auto& note : in.notes)
    {
        v.heldNotes += note.held ? 1 : 0;
        v.heldNotesShown += in.tuneOn && note.held && std::abs (note.correction) > 1e-6 ? 1 : 0;
    }
    v.noteEffects.assign (in.notes.size(), NoteEdit{});
    for (const auto& fx : edits.noteFx)
        for (size_t i = 0; i < in.notes.size(); ++i)
            if (in.notes[i].first <= fx.frame && fx.frame <= in.notes[i].last)
            {
                v.noteEffects[i] = fx.edit;
                break;
            }
}

// Breath regions: breath blocks joined over gaps of up to 60 ms while their kept flag holds;
// blocks under a breath zone are left to the zone. Returns the breath blocks of the take.
int addBreathRegions (TakeTuner::View& v, const TakeRecord& t, const std::vector<TakeEdits::ZoneInfo>& zones,
                      const SpanIndex& keeps)
{
    const double sr = t.sampleRate;
    const auto minLength = (std::int64_t) (0.06 * sr);
    const auto block = std::max<std::int64_t> (1, (std::int64_t) (0.005 * sr));
    const SpanIndex breathZones (zones, [] (const auto& z) { return z.kind == 0; });
    int breathBlocks = 0;
    bool open = false, openKept = false;
    std::int64_t openStart = 0, openEnd = 0;
    const auto closeBreath = [&]
    {
        if (open && openEnd - openStart >= minLength)
            v.regions.push_back ({0, openStart, openEnd, 1, openKept, nanf, 1});
        open = false;
    };
    for (size_t k = 0; k < t.breaths.size(); ++k)
    {
        if (t.breaths[k] == 0) continue;
        ++breathBlocks;
        const auto a = t.start + (std::int64_t)k * block, b = a + block;
        if (breathZones.overlaps (a, b))
        {
            closeBreath();
            continue;
        }
        const bool kept = keeps.overlaps (a, b);
        if (!open || a - openEnd > minLength || kept != openKept)
        {
            closeBreath();
            open = true;
            openKept = kept;
            openStart = a;
        }
        openEnd = b;
    }
    closeBreath();
    return breathBlocks;
}

// Click clusters: fixes less than 40 ms apart; fixes under a repair zone are left to the zone.
void addClickClusters (TakeTuner::View& v, const TakeRecord& t, const std::vector<TakeEdits::ZoneInfo>& zones,
                       const SpanIndex& keeps)
{
    const auto clusterGap = (std::int64_t) (0.04 * t.sampleRate);
    const SpanIndex repairZones (zones, [] (const auto& z) { return z.kind == 1; });
    int count = 0;
    std::int64_t clusterStart = 0, clusterEnd = 0;
    const auto closeCluster = [&]
    {
        if (count > 0)
            v.regions.push_back (
                {1, clusterStart, clusterEnd, count, keeps.overlaps (clusterStart, clusterEnd), nanf, 1});
        count = 0;
    };
    for (const auto& fix : t.fixes)
    {
        const auto a = t.start + fix.start, b = a + (std::int64_t)fix.delta.size();
        if (repairZones.overlaps (a, b))
        {
            closeCluster();
            continue;
        }
        if (count == 0 || a - clusterEnd > clusterGap)
        {
            closeCluster();
            clusterStart = a;
            clusterEnd = b;
            count = 1;
        }
        else
        {
            clusterEnd = std::max (clusterEnd, b);
            ++count;
        }
    }
    closeCluster();
}

// A breath, click or zone region shows the setting of the adjustment of its kind at its middle.
void showAdjustments (TakeTuner::View& v, const std::vector<TakeEdits::Mod>& mods)
{
    for (const int kind : {0, 1, 2})
    {
        std::vector<std::int64_t> middles;
        std::vector<size_t> which;
        for (size_t i = 0; i < v.regions.size(); ++i)
            if (v.regions[i].kind == kind)
            {
                which.push_back (i);
                middles.push_back ((v.regions[i].start + v.regions[i].end) / 2);
            }
        const auto first = TakeEdits::firstHolding (mods, 1u << kind, middles);
        for (size_t j = 0; j < which.size(); ++j)
            if (first[j] >= 0) v.regions[which[j]].value = mods[(size_t)first[j]].value;
    }
}

// The overview peaks of the take and the lead, and the lead's RMS, per 10-ms frame.
void fillOverviews (TakeTuner::View& v, const RenderViewInputs& in)
{
    const auto& t = in.take;
    const auto frames = (int)t.midi.size();
    const double len = 0.01 * t.sampleRate;
    const auto* before = in.previous;
    const auto sized = [frames] (const std::vector<float>& c) { return c.size() == (size_t)std::max (frames, 0); };
    if (before != nullptr && in.leadChanged != nullptr && before->sampleCount == v.sampleCount &&
        sized (before->inputPeaks) && sized (before->leadPeaks) && sized (before->leadRms))
    {
        // The same take, its lead changed in places: the other frames keep their peaks.
        v.inputPeaks = before->inputPeaks;
        v.leadPeaks = before->leadPeaks;
        v.leadRms = before->leadRms;
        for (const auto& [a, b] : *in.leadChanged)
        {
            const int k0 = std::max (0, (int)std::floor ((double)a / len) - 1);
            const int k1 = std::min (frames, (int)std::ceil ((double)b / len) + 1);
            for (int k = k0; k < k1; ++k)
                framePeak (in.lead, k, len, v.leadPeaks[(size_t)k], &v.leadRms[(size_t)k]);
        }
        return;
    }
    overviewPeaks (t.samples, frames, len, v.inputPeaks, nullptr);
    overviewPeaks (in.lead, frames, len, v.leadPeaks, &v.leadRms);
}
} // namespace

std::shared_ptr<TakeTuner::View> buildRenderView (const RenderViewInputs& in)
{
    const auto& t = in.take;
    static const TakeEdits::Lists noEdits;
    static const std::vector<TakeEdits::ZoneInfo> noZones;
    const auto& edits = in.edits != nullptr ? *in.edits : noEdits;
    const auto& zones = in.zones != nullptr ? *in.zones : noZones;

    auto v = std::make_shared<TakeTuner::View>();
    v->sampleRate = t.sampleRate;
    v->takeStart = t.start;
    v->sampleCount = (std::int64_t)t.samples.size();
    fillCurves (*v, in, edits);
    fillNotes (*v, in, edits);
    v->plan = in.plan;
    v->crackleCount = (int)t.fixes.size();
    v->clicksRepaired = in.clicksRepaired;

    const SpanIndex keeps (edits.keeps, [] (const auto&) { return true; });
    const int breathBlocks = addBreathRegions (*v, t, zones, keeps);
    v->breathSeconds = in.cleaningRan ? 0.005f * (float)breathBlocks : 0.0f;
    addClickClusters (*v, t, zones, keeps);
    for (const auto& z : zones)
        v->regions.push_back ({2, z.start, z.end, 1, false, z.value, z.kind});
    std::stable_sort (v->regions.begin(), v->regions.end(),
                      [] (const TakeTuner::Region& a, const TakeTuner::Region& b) { return a.start < b.start; });
    showAdjustments (*v, edits.mods);
    fillOverviews (*v, in);
    return v;
}
} // namespace trobe
