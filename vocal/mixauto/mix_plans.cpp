#include "vocal/mixauto/mix_plans.h"

#include "vocal/mixauto/chain_dips.h"
#include "vocal/mixauto/tone_colour.h"

#include <algorithm>
#include <cmath>

namespace trobe::mixmap
{
namespace
{
constexpr int kLead = 0, kBacks = 1, kAdLibs = 2, kNappe = 3, kChoir = 4;

int roleOf (const Voice& v) noexcept
{
    return std::clamp (v.role, 0, 4);
}

bool inPlay (const Voice& v) noexcept
{
    return usable (v.portrait) && !v.mask.empty();
}

const ProdTone* toneFor (const Voice& v, const ProdTone* best) noexcept
{
    return v.beatTone.valid ? &v.beatTone : best;
}

double meanOf (const std::array<float, numBands>& bands, int first, int last) noexcept
{
    double sum = 0.0;
    for (int b = first; b <= last; ++b)
        sum += bands[(size_t)b];
    return sum / (double)(last - first + 1);
}

// 1. The mid stage: how much the beat outweighs each voice in 1..4 kHz.
void midStage (const std::vector<Voice>& voices, std::vector<Plan>& plans, const ProdTone* best)
{
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const auto& v = voices[i];
        const auto* tone = toneFor (v, best);
        if (!usable (v.portrait) || tone == nullptr) continue;
        auto& plan = plans[i];
        int worst = 5;
        plan.beatMidExcess = v.portrait.midDeviation (*tone, worst);
        plan.beatBusyHz = bandHz (worst);
        const bool lead = roleOf (v) == kLead;
        plan.midLift = roundTo (std::clamp ((plan.beatMidExcess + (lead ? 1.4f : 1.5f)) * 0.5f, -1.0f, 2.0f), 0.1f);
        if (lead) leadMidDip (v.portrait, *tone, plan);
    }
}

// 2. Levels and partners of the non-lead voices.
void levelStage (const std::vector<Voice>& voices, std::vector<Plan>& plans, const ActivityMask& leadMask,
                 int leadIndex)
{
    for (auto& plan : plans)
        plan.levelChange = plan.midLift;

    for (size_t j = 0; j < voices.size(); ++j)
    {
        const auto& vj = voices[j];
        if (roleOf (vj) == kLead || !inPlay (vj)) continue;
        auto& plan = plans[j];
        if (!leadMask.empty())
        {
            plan.leadOverlap = overlap (vj.mask, leadMask);
            plan.leadCoverage = overlap (leadMask, vj.mask);
        }
        if (leadIndex >= 0) plan.roomHz = bandHz (voices[(size_t)leadIndex].portrait.brightestBand (vj.portrait, 6, 8));

        for (size_t k = 0; k < voices.size(); ++k)
        {
            const auto& vk = voices[k];
            if (k == j || roleOf (vk) == kLead || !inPlay (vk)) continue;
            const float a = overlap (vj.mask, vk.mask);
            if (a < 0.02f) continue;
            const float s = vj.portrait.similarity (vk.portrait);
            plan.crowdFigure += (0.7f * s + 0.3f) * a;
            if (rolePriority (roleOf (vk)) > rolePriority (roleOf (vj)) && a >= 0.08f && s >= 0.15f)
            {
                PlanLink link;
                link.voice = (int)k;
                link.dipHz = bandHz (vk.portrait.brightestBand (vj.portrait, 4, 9));
                link.dipDb = roundTo (1.5f + 2.5f * s * std::min (a / 0.3f, 1.0f), 0.5f);
                link.duckDb = roundTo (s + 0.5f, 0.5f);
                link.overlapShare = a;
                link.similarity = s;
                plan.partners.push_back (link);
            }
        }
        // Equal weights keep voice order.
        std::stable_sort (plan.partners.begin(), plan.partners.end(),
                          [] (const PlanLink& x, const PlanLink& y)
                          { return x.overlapShare * x.similarity > y.overlapShare * y.similarity; });
        if (plan.partners.size() > 2) plan.partners.resize (2);

        plan.crowdCut = std::clamp (-6.0f * std::log10 (plan.crowdFigure + 1.0f), -3.5f, 0.0f);
        const int role = roleOf (vj);
        if ((role == kBacks || role == kAdLibs) && plan.leadOverlap >= 0.0f) plan.gapLift = 1.0f - plan.leadOverlap;
        plan.levelChange = roundTo (plan.crowdCut + plan.gapLift + plan.midLift, 0.1f);
    }
}

// 3. The backing voices under the lead are cut together until their sum sits 10.9 dB below.
void ensembleStage (const std::vector<Voice>& voices, std::vector<Plan>& plans, const ActivityMask& leadMask)
{
    if (leadMask.empty()) return;
    std::vector<int> members;
    for (size_t i = 0; i < voices.size(); ++i)
        if (roleOf (voices[i]) != kLead && usable (voices[i].portrait) && plans[i].leadOverlap > 0.02f)
            members.push_back ((int)i);
    if (members.empty()) return;

    constexpr double limitDb = -10.9;
    const double level = ensemblePower (voices, plans, members, 0.0);
    double cut = 0.0;
    if (level > limitDb)
    {
        double lo = 0.0, hi = 12.0;
        for (int round = 0; round < 40; ++round)
        {
            const double mid = 0.5 * (lo + hi);
            if (ensemblePower (voices, plans, members, mid) > limitDb)
                lo = mid;
            else
                hi = mid;
        }
        cut = hi;
    }
    for (auto i : members)
    {
        auto& plan = plans[(size_t)i];
        const float w = std::clamp (plan.leadOverlap / 0.6f, 0.25f, 1.0f);
        plan.ensembleLevel = (float)level;
        plan.ensembleCut = 0.0f - roundTo ((float)(w * cut), 0.1f);
        plan.levelChange = roundTo (plan.levelChange + plan.ensembleCut, 0.1f);
    }
}

// 4. Pan: the backing voices alternate right and left, loudest against the lead first.
void panStage (const std::vector<Voice>& voices, std::vector<Plan>& plans)
{
    struct Entry
    {
        int voice;
        double key;
    };
    std::vector<Entry> entries;
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const int role = roleOf (voices[i]);
        if ((role != kBacks && role != kNappe && role != kChoir) || !inPlay (voices[i])) continue;
        // A voice that never meets the lead (or no lead at all) sorts 30 dB down, by its level.
        const double share = std::max ((double)plans[i].leadOverlap, 0.001);
        entries.push_back ({(int)i, voices[i].targetOffset + plans[i].levelChange + 10.0 * std::log10 (share)});
    }
    if (entries.size() < 2) return;
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.key > b.key; });
    float side = voices[(size_t)entries[0].voice].pan > 0.05f ? 0.65f : -0.65f;
    for (const auto& e : entries)
    {
        auto& plan = plans[(size_t)e.voice];
        const auto& v = voices[(size_t)e.voice];
        plan.panTarget = side;
        // What the pass measured the pan to narrow, else the portrait's side (which also holds
        // the buses the pan leaves wide).
        if (v.panShare >= 0.0f)
            plan.panLoss = roundTo (panShareLossDb (v.panShare, v.pan, side), 0.1f);
        else if (usable (v.portrait))
            plan.panLoss = roundTo (panSideLossDb (v.portrait.sideShare(), v.pan, side), 0.1f);
        side = -side;
    }
}

// 5. Brightness of the voices that sing with the lead, against the lead's own.
void brightnessStage (const std::vector<Voice>& voices, std::vector<Plan>& plans, int leadIndex)
{
    if (leadIndex < 0) return;
    const auto& lead = voices[(size_t)leadIndex].portrait;
    const float d = lead.bandMean (6, 10) - lead.bandMean (3, 5);
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const auto& v = voices[i];
        if (roleOf (v) == kLead || !usable (v.portrait) || plans[i].leadOverlap < 0.3f) continue;
        plans[i].brightnessExcess = (v.portrait.bandMean (6, 10) - v.portrait.bandMean (3, 5)) - d + 2.8f;
        plans[i].presenceChange = 0.0f;
    }
}
// The sends' share of a voice's output where the plan pans it: the pan narrows part of the sends
// (the reverb before it) and part of the rest, and leaves the space bus after it as wide.
float wetShareAt (const Voice& v, const Plan& plan)
{
    const float from = 1.0f - std::min (std::abs (v.pan), 1.0f);
    if (plan.panTarget <= -9.0f || v.panShare < 0.0f || v.wetShareHard < 0.0f || v.wetShare < 0.0f || from < 1e-3f)
        return v.wetShare;
    const float k = (1.0f - std::min (std::abs (plan.panTarget), 1.0f)) / from;
    const float kept = 1.0f - v.panShare;                            // what a hard pan leaves, of the heard output
    const float wetKept = v.wetShareHard * kept;                     // the sends' part of it
    const float wetNarrowed = std::max (0.0f, v.wetShare - wetKept); // the sends' part the pan narrows
    const float total = kept + v.panShare * k * k;
    return total > 1e-6f ? std::clamp ((wetKept + wetNarrowed * k * k) / total, 0.0f, 1.0f) : v.wetShare;
}

// 6. The live chain ducks each backing voice under the Lead and its partners while they sing,
// and the ensemble colour's cuts take level from every voice: the plan notes what both take
// (ducking over the voice's own sung steps) and the output makes it up on top of the level
// change, so the voice sits where the stages above put it with everyone playing. So does what the
// crowd trim takes from its shared reverb's sends while the others sing (made up where it is on).
void chainStage (const std::vector<Voice>& voices, std::vector<Plan>& plans)
{
    const Voice* lead = nullptr;
    for (const auto& v : voices)
        if (roleOf (v) == kLead && !v.steps.empty())
        {
            lead = &v;
            break;
        }
    for (size_t j = 0; j < voices.size(); ++j)
    {
        const auto& v = voices[j];
        auto& plan = plans[j];
        float loss = 0.0f;
        if (plan.colourValid && usable (v.portrait))
            loss = colourLevelDb (v.portrait, v.colourGains, v.colourLowHz, plan.colourGains, plan.lowHz);
        if (roleOf (v) != kLead && !v.steps.empty() && v.linkAmount > 0.001f)
        {
            std::vector<ChainDip> dips;
            if (lead != nullptr)
                dips.push_back ({&lead->steps, std::min (v.linkAmount, 1.0f),
                                 plan.roomHz > 0.0f ? plan.roomHz : 2800.0f, 0.9f, 6.0f,
                                 -20.0f * std::log10 (1.0f - leadDuckScale)});
            for (const auto& link : plan.partners)
            {
                if (link.voice < 0 || (size_t)link.voice >= voices.size()) continue;
                const auto& partner = voices[(size_t)link.voice];
                if (!partner.steps.empty())
                    dips.push_back ({&partner.steps, 1.0f, link.dipHz, 1.1f, link.dipDb, link.duckDb});
            }
            loss += chainLossDb (v.steps, v.portrait, dips);
        }
        plan.chainLoss = roundTo (loss, 0.1f);
        // The crowd trim of the voice's sends, under every other voice with a take.
        if (roleOf (v) != kLead && !v.steps.empty())
        {
            std::vector<CrowdVoice> others;
            for (size_t i = 0; i < voices.size(); ++i)
                if (i != j && !voices[i].steps.empty())
                    others.push_back ({&voices[i].steps, roleOf (voices[i]) == kLead});
            plan.crowdLoss = roundTo (crowdLossDb (v.steps, wetShareAt (v, plan), others), 0.1f);
        }
    }
}
} // namespace

bool usable (const Portrait& portrait) noexcept
{
    if (!portrait.valid) return false;
    for (auto v : portrait.values)
        if (!std::isfinite (v) || std::abs (v) > 1.0e6f) return false;
    return true;
}

const ProdTone* bestBeatTone (const std::vector<Voice>& voices) noexcept
{
    const ProdTone* best = nullptr;
    for (const auto& v : voices)
        if (v.beatTone.valid && (best == nullptr || v.beatTone.frames > best->frames)) best = &v.beatTone;
    return best;
}

void leadMidDip (const Portrait& portrait, const ProdTone& tone, Plan& plan) noexcept
{
    const double meanP = portrait.bandMean (2, 9), meanT = meanOf (tone.bandsDb, 2, 9);
    const auto r = [&] (int b) { return (portrait.band (b) - meanP) - (tone.bandsDb[(size_t)b] - meanT); };
    const double d1 = r (1) + 7.0, d2 = r (2) + 3.8, d3 = r (3) + 1.0, d4 = r (4) - 0.7, d5 = r (5) - 2.0,
                 d6 = r (6) - 1.6;
    const double groups[4] = {(2.0 * d2 + d1 + d3) / 4.0, (2.0 * d3 + d2 + d4) / 4.0, (2.0 * d4 + d3 + d5) / 4.0,
                              (2.0 * d5 + d4 + d6) / 4.0};
    int smallest = 0;
    for (int g = 1; g < 4; ++g)
        if (groups[g] < groups[smallest]) smallest = g;
    plan.bodyDeviation = (float)groups[smallest];
    if (plan.bodyDeviation < -1.0f)
    {
        plan.beatDipHz = bandHz (smallest + 2);
        plan.beatDipDb = roundTo (std::clamp (-0.75f * plan.bodyDeviation, 0.0f, 3.0f), 0.1f);
    }
}

double ensemblePower (const std::vector<Voice>& voices, const std::vector<Plan>& plans, const std::vector<int>& members,
                      double cutDb) noexcept
{
    double sum = 0.0;
    for (auto i : members)
    {
        const auto& plan = plans[(size_t)i];
        const double w = std::clamp (plan.leadOverlap / 0.6, 0.25, 1.0);
        const double db = voices[(size_t)i].targetOffset + plan.levelChange - w * cutDb;
        sum += std::pow (10.0, db / 10.0) * plan.leadCoverage;
    }
    return 10.0 * std::log10 (sum + 1.0e-20);
}

std::vector<Plan> buildPlans (const std::vector<Voice>& voices)
{
    std::vector<Plan> plans (voices.size());
    const auto* best = bestBeatTone (voices);
    midStage (voices, plans, best);

    ActivityMask leadMask;
    int leadIndex = -1;
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const auto& v = voices[i];
        if (roleOf (v) != kLead) continue;
        if (v.mask.size() > leadMask.size()) leadMask.resize (v.mask.size(), 0);
        for (size_t f = 0; f < v.mask.size(); ++f)
            leadMask[f] = leadMask[f] != 0 || v.mask[f] != 0 ? 1 : 0;
        if (leadIndex < 0 && inPlay (v)) leadIndex = (int)i;
    }

    levelStage (voices, plans, leadMask, leadIndex);
    ensembleStage (voices, plans, leadMask);
    panStage (voices, plans);
    brightnessStage (voices, plans, leadIndex);
    applyToneColour (voices, plans, best);
    chainStage (voices, plans);
    return plans;
}
} // namespace trobe::mixmap
