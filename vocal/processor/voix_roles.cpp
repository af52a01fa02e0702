/*
 * Moves a set of parameters when a voice changes role and works out the level that voice should
 * sit at. switchRole takes each listed parameter, finds what the old and new role ask for, lets
 * switchedPlain work out the new value and writes it through setPlainIfMoved. roleAdjustedPlain
 * does the same sums starting from role 0 but only returns the result. The level side adds a
 * role's fixed distance from role 0 to a lead level that all instances share through two static
 * atomics.
 */
#include "vocal/processor/voix_processor.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace
{
using PV = trobe::ParamValue;

// How a parameter follows a role change: offset keeps a difference and scale keeps a ratio, while
// the other three follow only if the user left the value alone.
enum SwitchMode
{
    offset = 0, // the user's distance from the role default is carried over
    maximum = 1,
    minimum = 2,
    scale = 3,
    override_ = 4,
};

// Ties a parameter id to its SwitchMode. A role default takes effect only if its id also has an
// entry in the list below.
struct SwitchEntry
{
    const char* id;
    int mode;
};

// Processed in this order.
constexpr SwitchEntry kSwitchList[] = {
    { "hp_freq", maximum },   { "lp_freq", minimum }, { "eq_presence", offset }, { "eq_air", offset },
    { "fet_thr", offset },    { "opto_thr", offset }, { "ds_range", offset },    { "rev_mix", scale },
    { "space_level", offset }, { "dly_on", override_ }, { "dly_mix", scale },   { "sortie", offset },
    { "breaths", offset },    { "bg_level", offset }, { "clicks", offset },
};

// dB, by role.
constexpr float kRoleTargets[] = { -17.5f, -23.6f, -21.8f, -24.7f, -23.6f };

// Two minutes: a lead level older than this gives way to the fixed -2.5 dB.
constexpr double kLeadLevelTrustMs = 120000.0;

int clampRole (int r) noexcept { return std::clamp (r, 0, 4); }

// The first match wins here, unlike the character scan in switchedPlain. The pointer leads into
// the list, so the list must outlive it.
const PV* findFirst (const std::vector<PV>& list, const char* id)
{
    for (const auto& v : list)
        if (juce::String (v.id) == id)
            return &v;
    return nullptr;
}

// getDefaultValue is normalised to 0..1, while the role lists hold plain units, so it is converted
// before the two are compared.
float defaultPlain (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (std::clamp (p.getDefaultValue(), 0.0f, 1.0f));
}

float currentPlain (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); }

// Clamped, snapped and set only when it moves, inside a gesture so the host hears it.
void setPlainIfMoved (juce::RangedAudioParameter& p, float v)
{
    const auto& range = p.getNormalisableRange();
    v = std::clamp (v, range.start, range.end);
    const auto norm = p.convertTo0to1 (range.snapToLegalValue (v));
    // Returning before the gesture opens keeps an unchanged parameter from reaching the host as an
    // edit.
    if (std::abs (norm - p.getValue()) < 0.000001f)
        return;
    p.beginChangeGesture();
    p.setValueNotifyingHost (norm);
    p.endChangeGesture();
}
// The value a switch from the role that set `fa` to the one that sets `fb` leaves in `p`,
// which holds `cur`; `character` is the character in force (null: none).
float switchedPlain (const SwitchEntry& e, const juce::RangedAudioParameter& p, float cur, const PV* fa, const PV* fb,
                     const std::vector<PV>* character)
{
    // A role without an entry counts as asking for the parameter default, so the offset and scale
    // sums need no special case.
    const float d = defaultPlain (p);
    const float a = fa != nullptr ? fa->value : d;
    const float b = fb != nullptr ? fb->value : d;
    switch (e.mode)
    {
        case offset:
            // The default cancels out: going from role 1 to 2, a sortie of -3 set against -4 lands
            // on -5 against -6.
            return cur - (a - d) + (b - d);
        case scale:
            // Keeps the ratio: a rev_mix of 0.6 under role 1 (0.5) becomes 0.3 under role 4
            // (0.25). A default near zero would make the division meaningless, so the value then
            // stays.
            return d > 0.0001f ? cur / (a / d) * (b / d) : cur;
        case maximum:
        case minimum:
        case override_:
        {
            // The character in force replaces the parameter default for max/min/override.
            float base = d;
            if (character != nullptr)
                for (const auto& cv : *character) // the last entry wins
                    if (cv.id != nullptr && juce::String (cv.id) == e.id)
                        base = cv.value;
            auto pick = [&] (const PV* entry, float value)
            {
                // A role that does not list the parameter leaves it at the character's value, or
                // at the default without one.
                if (entry == nullptr)
                    return base;
                if (e.mode == maximum)
                    return std::max (value, base);
                if (e.mode == minimum)
                    return std::min (value, base);
                return value;
            };
            // What the old role would have left here. With a base of 80, hp_freq under role 1 is
            // expected at 150: a current 150.4 is within the tolerance and moves to 220 for role
            // 2, but 180 stays. For a 0/1 switch the tolerance is about half a step, so a flipped
            // switch counts as moved.
            const float expected = pick (fa, a);
            // Untouched by the user: follow the new role; a value the user moved stays.
            if (std::abs (cur - expected) <= 0.001f * std::abs (cur) + 0.5f)
                return pick (fb, b);
            return cur;
        }
        default:
            return cur;
    }
}
} // namespace

std::atomic<float> VoixProcessor::leadSitLevel { 0.0f };
// Never published: far enough in the past to be older than the trust window at any uptime.
std::atomic<double> VoixProcessor::leadSitTime { -1.0e15 };

// Values are in plain units. Role 0 is empty, which makes it the neutral role the others are
// measured from. The lists are built once, on the first call, so references and pointers into them
// stay valid.
const std::vector<trobe::ParamValue>& VoixCatalogue::roleDefaults (int role)
{
    static const std::vector<PV> lists[5] = {
        {},
        { { "hp_freq", 150 },
          { "eq_presence", -2 },
          { "eq_air", 1 },
          { "fet_thr", -16 },
          { "opto_thr", -20 },
          { "ds_range", 9 },
          { "rev_mix", 0.5f },
          { "space_level", -4 },
          { "sortie", -4 },
          { "dly_on", 0 },
          { "breaths", -36 },
          { "bg_level", -30 },
          { "clicks", -48 } },
        { { "hp_freq", 220 },
          { "lp_freq", 9000 },
          { "eq_presence", 1 },
          { "fet_thr", -16 },
          { "dly_on", 1 },
          { "dly_mix", 0.5f },
          { "rev_mix", 0.45f },
          { "sortie", -6 },
          { "ds_range", 9 },
          { "breaths", -36 },
          { "bg_level", -30 },
          { "clicks", -48 } },
        { { "hp_freq", 180 },
          { "lp_freq", 7000 },
          { "eq_presence", -4 },
          { "fet_thr", -20 },
          { "opto_thr", -24 },
          { "rev_mix", 0.7f },
          { "space_level", -2 },
          { "sortie", -8 },
          { "dly_mix", 0.3f },
          { "breaths", -48 },
          { "bg_level", -36 },
          { "clicks", -48 } },
        { { "hp_freq", 70 },
          { "eq_presence", -2 },
          { "fet_thr", -6 },
          { "opto_thr", -18 },
          { "ds_range", 9 },
          { "rev_mix", 0.25f },
          { "space_level", -8 },
          { "sortie", -7 },
          { "dly_on", 0 },
          { "bg_level", -12 } },
    };
    return lists[clampRole (role)];
}

float VoixCatalogue::roleTargetLevel (int role) noexcept
{
    if (role < 0)
        return kRoleTargets[0];
    return kRoleTargets[std::min (role, 4)];
}

// Returns 2 when the role parameter reads 0, and 0 for any other role or when the parameter can't
// be found.
int VoixProcessor::linkRole() const
{
    auto* t = tree();
    if (t == nullptr)
        return 0;
    auto* role = t->getRawParameterValue ("role");
    return role != nullptr && role->load (std::memory_order_relaxed) < 0.5f ? 2 : 0;
}

float VoixProcessor::sitTargetFor (int role, float leadLevelDb, double leadTimeMs, double nowMs) noexcept
{
    if (role == 0)
        return -2.5f;
    // The finite test comes before the clamp because std::clamp would let a NaN through.
    const float lead = nowMs - leadTimeMs < kLeadLevelTrustMs && std::isfinite (leadLevelDb)
                           ? std::clamp (leadLevelDb, -11.5f, 3.5f)
                           : -2.5f;
    // Adding 17.5 turns the role's target into its distance from role 0's -17.5. Role 1 gives
    // -23.6 + 17.5 = -6.1, so with the fallback lead of -2.5 it sits at -8.6.
    return roleTargetLevel (clampRole (role)) + 17.5f + lead;
}

float VoixProcessor::sitTarget() const noexcept
{
    const auto role = (int) rawOr (beatRefs.role, 0.0f);
    // The age is measured on this clock, so leadSitTime must be stamped from the same one.
    return sitTargetFor (role, leadSitLevel.load (std::memory_order_acquire), leadSitTime.load (std::memory_order_acquire),
                         trobe::platform::hiResMs());
}

// The caller names both roles, and fromRole must be the one the current values were set under,
// since user changes are measured against it.
void VoixProcessor::switchRole (int fromRole, int toRole)
{
    auto* t = tree();
    if (t == nullptr)
        return;
    const int from = clampRole (fromRole), to = clampRole (toRole);
    const auto& fromList = roleDefaults (from);
    const auto& toList = roleDefaults (to);

    // The character in force, whose value replaces the parameter default for max/min/override.
    const std::vector<PV>* character = nullptr;
    const auto& chars = factoryPresets();
    const int ci = currentPresetIndex();
    if (ci >= 0 && ci < (int) chars.size())
        character = &chars[(std::size_t) ci].values;

    for (const auto& e : kSwitchList)
    {
        auto* p = t->getParameter (e.id);
        if (p == nullptr)
            continue;
        const auto* fa = findFirst (fromList, e.id);
        const auto* fb = findFirst (toList, e.id);
        // Neither role has an opinion on this parameter, so the user's value is left alone.
        if (fa == nullptr && fb == nullptr)
            continue;
        setPlainIfMoved (*p, switchedPlain (e, *p, currentPlain (*p), fa, fb, character));
    }

    auto setIfPresent = [t] (const char* id, float v)
    {
        if (auto* p = t->getParameter (id))
            setPlainIfMoved (*p, v);
    };
    auto resetIfPresent = [t] (const char* id)
    {
        if (auto* p = t->getParameter (id))
            setPlainIfMoved (*p, defaultPlain (*p));
    };

    // Leaving role 2 writes 0 rather than the parameter default. This pair and the role 4 pair
    // below are independent, so going from 2 to 4 runs both.
    if (to == 2)
        setIfPresent ("adl_alt", 0.6f);
    else if (from == 2)
        setIfPresent ("adl_alt", 0.0f);

    if (to == 4)
    {
        setIfPresent ("tune_on", 0.0f);
        setIfPresent ("s3_on", 1.0f);
        setIfPresent ("s3_mix", 1.0f);
    }
    else if (from == 4)
    {
        // Leaving role 4 returns these three to their defaults, even if the user changed them
        // while in that role.
        resetIfPresent ("tune_on");
        resetIfPresent ("s3_on");
        resetIfPresent ("s3_mix");
    }
}

// Gives the value a character's setting should take under a role, without touching the parameter.
// An unknown id comes back unchanged.
float VoixProcessor::roleAdjustedPlain (const juce::String& id, float characterPlain, int role) const
{
    auto* t = tree();
    auto* p = t != nullptr ? t->getParameter (id) : nullptr;
    if (p == nullptr)
        return characterPlain;
    const auto to = clampRole (role);
    const std::vector<PV>* character = nullptr;
    const auto& chars = factoryPresets();
    if (const int ci = currentPresetIndex(); ci >= 0 && ci < (int) chars.size())
        character = &chars[(std::size_t) ci].values;
    for (const auto& e : kSwitchList)
        if (id == e.id)
        {
            // Role 0's list is empty, so the character's value is treated as set under the
            // defaults. If the character in force has hp_freq at 90, role 3 turns 90 into 180.
            const auto* fa = findFirst (roleDefaults (0), e.id);
            const auto* fb = findFirst (roleDefaults (to), e.id);
            if (fa == nullptr && fb == nullptr)
                return characterPlain;
            const auto& range = p->getNormalisableRange();
            // Clamped and snapped as setPlainIfMoved does, so the result is a value the parameter
            // can really hold.
            return range.snapToLegalValue (std::clamp (switchedPlain (e, *p, characterPlain, fa, fb, character), range.start, range.end));
        }
    // These fixed values repeat the ones switchRole sets on entering roles 4 and 2, so the two
    // places must change together.
    if (to == 4 && (id == "tune_on" || id == "s3_on" || id == "s3_mix"))
        return id == "tune_on" ? 0.0f : 1.0f;
    if (to == 2 && id == "adl_alt")
        return 0.6f;
    return characterPlain;
}
