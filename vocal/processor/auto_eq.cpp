/*
 * Computes six EQ points for a character and a role, writes them to the plugin's parameters and
 * tells later whether the user has moved them. defaultPoints() starts from basePoints(), applies a
 * character row and then merges the role's list, and addTakeFit() can add what was learned from a
 * take. apply() sets the 36 parameters and returns a text record, which isAuto() compares with the
 * live values, so both must walk points and fields in the same order. TakeEqMemory keeps the
 * result of the last learning attempt and decides when another is due.
 */
#include "vocal/processor/auto_eq.h"

#include "vocal/dsp/filters/eq_point_filter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace trobe
{
namespace
{
// mergeAdjustments() relies on the numeric order of these types: both cuts lie above highShelf, so
// one comparison excludes them from taking a gain.
constexpr int bell = EqPointType::bell, lowShelf = EqPointType::lowShelf, highShelf = EqPointType::highShelf,
              lowCut = EqPointType::lowCut, highCut = EqPointType::highCut;

// What a character does to one base point: nothing, a gain added, or the whole point replaced.
struct PointEdit
{
    enum Kind : int
    {
        none,
        // Only point.gainDb is read; the frequency, Q and type of the base point stay.
        gain,
        // The base point is overwritten with its gain, so nothing of it carries through.
        whole
    } kind = none;
    AutoEqPoint point{};
};

constexpr PointEdit N{};
// The zeros for frequency, Q and type are fillers that defaultPoints() does not read for this
// kind.
constexpr PointEdit G (float db)
{
    return {PointEdit::gain, {0.0f, db, 0.0f, 0}};
}
constexpr PointEdit P (float hz, float db, float q, int type)
{
    return {PointEdit::whole, {hz, db, q, type}};
}

using CharacterRow = std::array<PointEdit, 6>;

// Indices of the built-in characters; 0, 1, 11 and 17 keep the base points.
const std::array<CharacterRow, 31>& characterTable()
{
    // Column i edits base point i. Row 4, for example, gives +1 dB at 100 Hz, -1 dB at 700 Hz and
    // -0.5 dB at 10 kHz, and leaves the other three flat.
    static const std::array<CharacterRow, 31> table = {{
        /*  0 */ {N, N, N, N, N, N},
        /*  1 */ {N, N, N, N, N, N},
        /*  2 */ {G (-0.5f), G (-1.5f), G (-0.5f), N, N, G (1.0f)},
        /*  3 */ {N, G (-1.0f), N, N, G (0.5f), G (0.5f)},
        /*  4 */ {G (1.0f), N, G (-1.0f), N, N, G (-0.5f)},
        /*  5 */ {N, G (-1.0f), G (-1.5f), N, G (1.0f), N},
        /*  6 */ {N, G (-1.5f), N, N, N, G (0.5f)},
        /*  7 */ {G (1.5f), N, G (-1.0f), N, G (-1.0f), G (-1.0f)},
        /*  8 */ {N, G (-1.0f), N, N, N, G (1.0f)},
        /*  9 */ {N, G (-1.5f), G (-0.5f), N, N, G (1.0f)},
        /* 10 */ {N, G (-1.0f), N, N, G (-0.5f), G (0.5f)},
        /* 11 */ {N, N, N, N, N, N},
        /* 12 */ {N, G (-1.0f), N, N, G (1.0f), G (1.0f)},
        /* 13 */ {G (1.0f), N, N, N, G (-1.0f), G (-0.5f)},
        /* 14 */ {N, G (-1.0f), N, N, N, G (0.5f)},
        /* 15 */ {N, G (-1.5f), G (-1.0f), N, G (1.0f), N},
        /* 16 */ {N, G (-1.5f), G (-1.0f), N, G (1.0f), N},
        /* 17 */ {N, N, N, N, N, N},
        /* 18 */ {N, G (-1.0f), N, N, N, G (1.0f)},
        /* 19 */ {N, G (-1.0f), G (-1.5f), N, G (1.0f), N},
        /* 20 */
        {P (250, -0.5f, 0.7f, lowShelf), P (650, -3, 0.9f, bell), P (600, 0, 1.0f, bell), P (1500, 0, 1.0f, bell),
         P (3500, 3, 0.7f, bell), G (9.0f)},
        /* 21 */
        {P (400, -5, 0.7f, lowShelf), P (800, -3.5f, 0.7f, bell), P (550, -5, 0.9f, bell), P (1500, 0, 1.0f, bell),
         P (3000, -10, 0.8f, bell), P (5000, 0, 0.6f, highCut)},
        /* 22 */ {N, G (-1.5f), G (-1.0f), N, G (1.0f), G (1.5f)},
        /* 23 */ {N, G (-1.0f), G (-1.0f), G (0.5f), G (1.0f), N},
        /* 24 */ {G (-8.0f), G (-4.0f), G (1.0f), G (4.0f), G (2.0f), G (-8.0f)},
        /* 25 */ {N, G (-1.0f), N, G (-1.0f), G (-1.5f), G (-1.0f)},
        /* 26 */ {G (-2.0f), G (-1.5f), G (-0.5f), N, G (-0.5f), G (-1.5f)},
        /* 27 */ {G (-2.0f), G (-1.0f), N, N, N, G (-1.0f)},
        /* 28 */ {G (-0.5f), G (-1.5f), G (-0.5f), G (1.0f), G (0.5f), N},
        /* 29 */
        {P (90, 0, 0.7f, lowShelf), P (380, 3, 1.5f, bell), P (700, 5, 1.0f, bell), P (1500, 0, 1.0f, bell),
         P (2300, -9, 0.7f, bell), N},
        /* 30 */
        {P (520, 0, 0.7f, lowCut), P (220, 0, 1.0f, bell), P (750, 7, 0.8f, bell), P (1500, 0, 1.0f, bell),
         P (3000, -3, 1.0f, bell), N},
    }};
    return table;
}

// The order is shared with the values array in apply() and with the record, and isAuto() asks for
// field 1 as the gain. Reordering it would make saved records compare against the wrong
// parameters.
constexpr const char* fieldSuffix[AutoEq::paramsPerPoint] = {"_f", "_g", "_q", "_t", "_on", "_s"};

// A stored normalised value: the whole piece must be one finite number.
bool parseValue (std::string_view piece, double& value) noexcept
{
    if (piece.empty()) return false;
    const auto* end = piece.data() + piece.size();
    const auto [ptr, ec] = std::from_chars (piece.data(), end, value);
    // Reaching the end rejects trailing text such as "0.5x"; the finite test is needed because
    // from_chars also accepts "inf" and "nan".
    return ec == std::errc() && ptr == end && std::isfinite (value);
}

juce::String sixDecimals (float v)
{
    // The largest float needs 39 digits, a sign, a point and six decimals, 47 characters in all.
    // to_chars writes no terminator, hence the explicit length below, and ignores the locale, so
    // the decimal mark is a point everywhere.
    char buf[64];
    const auto [ptr, ec] = std::to_chars (buf, buf + sizeof (buf), (double)v, std::chars_format::fixed, 6);
    return ec == std::errc() ? juce::String (buf, (size_t)(ptr - buf)) : juce::String ("0.000000");
}
} // namespace

const juce::Identifier AutoEq::stateKey{"pq_auto"};

void TakeEqMemory::remember (bool learned, std::vector<float> newCorrections, std::vector<float> newFrequencies,
                             double rate, double stamp, std::pair<float, float> targets)
{
    if (learned)
    {
        corrections = std::move (newCorrections);
        bandFrequencies = std::move (newFrequencies);
        sampleRate = rate;
    }
    else
    {
        corrections.clear();
    }
    // Stamp and targets are stored after a failure too; isStale() then stays false until one of
    // them moves.
    takeStamp = stamp;
    match = targets.first;
    warm = targets.second;
}

// Targets are not compared here: after a target change the same take still holds its fit, while
// isStale() already reports true.
bool TakeEqMemory::holdsFitFor (double currentStamp) const noexcept
{
    return !corrections.empty() && takeStamp > 0.0 && takeStamp == currentStamp;
}

bool TakeEqMemory::isStale (double currentStamp, std::pair<float, float> targets) const noexcept
{
    if (!(currentStamp > 0.0)) return false;
    if (currentStamp != takeStamp) return true;
    // Written as a negated "within tolerance" so that a NaN target counts as moved. A match going
    // from 0.5 to 0.502 is stale, one going to 0.5005 is not.
    return !(std::abs (targets.first - match) <= 0.001f) || !(std::abs (targets.second - warm) <= 0.001f);
}

const AutoEqPoints& AutoEq::basePoints() noexcept
{
    static constexpr AutoEqPoints base{{{100.0f, 0.0f, 0.7f, lowShelf},
                                        {250.0f, 0.0f, 1.2f, bell},
                                        {700.0f, 0.0f, 2.0f, bell},
                                        {2000.0f, 0.0f, 1.4f, bell},
                                        {4000.0f, 0.0f, 1.0f, bell},
                                        {10000.0f, 0.0f, 0.7f, highShelf}}};
    return base;
}

std::span<const AutoEqPoint> AutoEq::roleAdjustments (int role) noexcept
{
    static const std::array<std::vector<AutoEqPoint>, 5> lists = {{
        {},
        {{100, -1.5f, 0.7f, lowShelf}, {250, -2, 1.2f, bell}, {700, -1, 2.0f, bell}, {4000, -1.5f, 1.0f, bell}},
        {{100, -3, 0.7f, lowShelf},
         {250, -2, 1.2f, bell},
         {2000, 2, 1.4f, bell},
         {4000, 1, 1.0f, bell},
         {10000, -2, 0.7f, highShelf}},
        {{100, -2, 0.7f, lowShelf},
         {250, -1.5f, 1.2f, bell},
         {700, -1, 2.0f, bell},
         {2000, -1.5f, 1.4f, bell},
         {4000, -1, 1.0f, bell}},
        {{250, -1.5f, 1.2f, bell}, {700, -1, 2.0f, bell}, {4000, -1, 1.0f, bell}, {10000, 1, 0.7f, highShelf}},
    }};
    // The lists are static, so the returned span stays valid after the call. Role 0 has an empty
    // list, and negative roles land on it.
    return lists[(size_t)std::clamp (role, 0, 4)];
}

// A matched point receives only the adjustment's gain and keeps its own frequency and Q.
// Adjustments are served in list order, so an earlier one can claim a point that a later one would
// also have fitted.
void AutoEq::mergeAdjustments (AutoEqPoints& points, std::span<const AutoEqPoint> adjustments) noexcept
{
    constexpr double maxOctaves = 0.75 + 1e-5; // a hair over, so 0.75 octave computed in float still matches
    std::array<bool, numPoints> used{};
    for (const auto& a : adjustments)
    {
        const bool aBell = a.type == bell;
        int chosen = -1;
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < numPoints; ++i)
        {
            const auto& p = points[(size_t)i];
            // Low and high shelves count as one kind here; only the distance in octaves keeps them
            // apart.
            if (used[(size_t)i] || p.type > highShelf || (p.type == bell) != aBell) continue;
            const double d = std::abs (std::log2 ((double)p.freqHz / (double)a.freqHz));
            if (d <= maxOctaves && d <= best) // later point wins on equal distances
            {
                best = d;
                chosen = i;
            }
        }
        if (chosen < 0)
        {
            // With defaultPoints (21, 1), the 100 Hz shelf finds only a 400 Hz shelf, two octaves
            // off, so the flat 1500 Hz bell becomes a 100 Hz low shelf at -1.5 dB. The 250 Hz bell
            // then finds neither a near bell nor a flat point and is dropped.
            for (int i = 0; i < numPoints && chosen < 0; ++i)
            {
                auto& p = points[(size_t)i];
                if (!used[(size_t)i] && p.type <= highShelf && std::abs (p.gainDb) < 0.01f)
                {
                    // The gain starts at zero because the shared line below adds it for both
                    // routes.
                    p = {a.freqHz, 0.0f, a.q, a.type};
                    chosen = i;
                }
            }
            if (chosen < 0) continue; // nowhere to put it
        }
        used[(size_t)chosen] = true;
        points[(size_t)chosen].gainDb += a.gainDb;
    }
}

// The character goes first because the merge searches the frequencies and flat gains it leaves
// behind. Character 26 with role 1 gives -2 - 1.5 = -3.5 dB at 100 Hz and -0.5 - 1 = -1.5 dB at
// 700 Hz.
AutoEqPoints AutoEq::defaultPoints (int character, int role)
{
    auto points = basePoints();
    if (character >= 0 && character < (int)characterTable().size())
    {
        const auto& row = characterTable()[(size_t)character];
        for (size_t i = 0; i < points.size(); ++i)
        {
            if (row[i].kind == PointEdit::gain)
                points[i].gainDb += row[i].point.gainDb;
            else if (row[i].kind == PointEdit::whole)
                points[i] = row[i].point;
        }
    }
    mergeAdjustments (points, roleAdjustments (role));
    return points;
}

void AutoEq::addTakeFit (AutoEqPoints& points, const TakeEqMemory& memory)
{
    std::array<float, numPoints> offsets{};
    analyseTakeEq (points, memory.corrections, memory.bandFrequencies, memory.sampleRate, offsets);
    // The limit applies to the sum, not to the offset: a point at 17 dB with an offset of 3 dB
    // ends at 18 dB.
    for (size_t i = 0; i < points.size(); ++i)
        points[i].gainDb = std::clamp (points[i].gainDb + offsets[i], -maxGainDb, maxGainDb);
}

juce::String AutoEq::paramId (int point, int field)
{
    return "pq" + juce::String (point) + fieldSuffix[std::clamp (field, 0, paramsPerPoint - 1)];
}

juce::String AutoEq::apply (juce::AudioProcessorValueTreeState& tree, const AutoEqPoints& points)
{
    juce::StringArray pieces;
    for (int i = 0; i < numPoints; ++i)
    {
        const auto& p = points[(size_t)i];
        // Every point on, at 12 dB/oct.
        const float values[paramsPerPoint] = {p.freqHz, p.gainDb, p.q, (float)p.type, 1.0f, 0.0f};
        for (int field = 0; field < paramsPerPoint; ++field)
        {
            auto* param = tree.getParameter (paramId (i + 1, field));
            if (param == nullptr)
            {
                // The filler keeps later values in their positions and the piece count at 36.
                pieces.add (sixDecimals (0.0f));
                continue;
            }
            const float target = param->convertTo0to1 (values[field]); // snapped to the range
            if (std::abs (target - param->getValue()) > setThreshold)
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (target);
                param->endChangeGesture();
            }
            // Read back after the set, so the record holds what the parameter really took, or its
            // old value when the move was below the threshold.
            pieces.add (sixDecimals (param->getValue()));
        }
    }
    return pieces.joinIntoString (" ");
}

bool AutoEq::isAuto (const juce::AudioProcessorValueTreeState& tree, const juce::String& record)
{
    const auto stored = record.toStdString();
    if (stored.empty())
    {
        // Never applied: automatic while every point is flat.
        for (int i = 1; i <= numPoints; ++i)
        {
            // This is the plain value in dB, unlike getValue() further down, which is normalised.
            // Only the gains are looked at.
            const auto* gain = tree.getRawParameterValue (paramId (i, 1));
            if (gain == nullptr || !(std::abs (gain->load()) <= 0.05f)) return false;
        }
        return true;
    }

    std::string_view rest (stored);
    for (int k = 0; k < numParams; ++k)
    {
        const auto space = rest.find (' ');
        const auto piece = rest.substr (0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr (space + 1);
        const bool last = k == numParams - 1;
        // With 35 pieces the separator is missing one step early, and with 37, or a trailing
        // space, one is still found at the last step; both fail here.
        if ((space == std::string_view::npos) != last) return false; // not exactly 36 pieces

        double value = 0.0;
        // k = 13 gives point 13 / 6 + 1 = 3 and field 13 % 6 = 1, hence "pq3_g".
        const auto* param = tree.getParameter (paramId (k / paramsPerPoint + 1, k % paramsPerPoint));
        if (param == nullptr || !parseValue (piece, value)) return false;
        if (!(std::abs ((double)param->getValue() - value) <= autoTolerance)) return false;
    }
    return true;
}
} // namespace trobe
