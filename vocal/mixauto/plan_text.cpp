/*
 * Writes the live part of an applied plan as one line of text and reads it back. Writing strips
 * the separators out of partner names, so splitting on ";" and then "|" finds the same fields
 * again. Reading checks size and encoding first, then numbers, then limits each value to its
 * range; a failure after that start yields a fresh empty plan, not a half-filled one.
 */
#include "vocal/mixauto/plan_text.h"

#include "foundation/number_text.h"
#include "vocal/mixauto/mix_records.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace trobe::mixmap
{
namespace
{
// Two names and four numbers each: anything longer was not written by us.
constexpr int kMaxTextLength = 4096;

// The clamp keeps the narrowing to float finite: a double may reach 1e308, a float only about
// 3.4e38.
std::optional<float> finiteNumber (const juce::String& field)
{
    const auto v = readDecimal (field, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    if (!v) return std::nullopt;
    return (float)std::clamp (*v, -1.0e30, 1.0e30);
}
} // namespace

juce::String writePlanText (const SavedPlan& plan)
{
    juce::StringArray fields;
    fields.add (juce::String (plan.roomHz));
    for (const auto& p : plan.partners)
    {
        // A nameless place leaves no gap in the text, so a partner saved from the second place
        // alone is read back into the first.
        if (p.name.isEmpty()) continue;
        fields.add (p.name.replace ("|", "/").replace (";", ",") + "|" + juce::String (p.dipHz) + "|" +
                    juce::String (p.dipDb, 1) + "|" + juce::String (p.duckDb, 1));
    }
    return fields.joinIntoString (";");
}

PlanTextResult readPlanText (const juce::String& text)
{
    PlanTextResult result;
    if (text.isEmpty()) return result;
    const PlanTextResult damaged{PlanTextStatus::damaged, {}};
    // A character takes at most four UTF-8 bytes, so more than 16384 bytes cannot fit the
    // 4096-character limit.
    if (text.getNumBytesAsUTF8() > (size_t)kMaxTextLength * 4 || !isWellFormed (text) || text.length() > kMaxTextLength)
        return damaged;

    juce::StringArray fields;
    fields.addTokens (text, ";", "");
    const auto room = finiteNumber (fields[0]);
    if (!room) return damaged;
    result.plan.roomHz = std::clamp (*room, 0.0f, 8000.0f);

    size_t place = 0;
    for (int f = 1; f <= 2 && f < fields.size(); ++f)
    {
        juce::StringArray parts;
        parts.addTokens (fields[f], "|", "");
        if (parts.size() != 4) continue;
        const auto hz = finiteNumber (parts[1]), dip = finiteNumber (parts[2]), duck = finiteNumber (parts[3]);
        if (!hz || !dip || !duck) return damaged;
        // place advances only for a field that was accepted, so a skipped field leaves no empty
        // partner before a good one.
        auto& p = result.plan.partners[place++];
        p.name = parts[0];
        p.dipHz = std::clamp (*hz, 200.0f, 12000.0f);
        p.dipDb = std::clamp (*dip, 0.0f, 6.0f);
        p.duckDb = std::clamp (*duck, 0.0f, 3.0f);
    }
    result.status = PlanTextStatus::read;
    return result;
}

Txt planTextStatusText (PlanTextStatus status)
{
    if (status == PlanTextStatus::damaged)
        return {"The saved MIX AUTO plan is unreadable: it was left out",
                "Le plan MIX AUTO enregistré est illisible : il a été ignoré"};
    return {"", ""};
}
} // namespace trobe::mixmap
