/*
 * Turns readings of the take tuner into the numbers and words the wizard shows, with free
 * functions that keep no state between calls. readTuner gathers the tuner's flags and
 * listeningStep ranks them into a page number. readSummaryFacts copies an analysis into plain
 * values, which buildSummary then words without touching the tuner. Whatever carries over from one
 * tick to the next comes from the caller: nextMeter takes the previous meter value and
 * analysisProgress the progress shown last, so passing a stale or reset value makes the display
 * jump.
 */
#include "vocal/ui/welcome/welcome_model.h"

#include "vocal/take/take_tuner.h"
#include "vocal/ui/welcome/welcome_texts.h"

#include <algorithm>
#include <cmath>

namespace trobe::welcome
{
namespace
{
juce::String tr (bool french, const char* en, const char* fr)
{
    return Txt{en, fr}.text (french);
}

juce::String oneDecimal (double v)
{
    return juce::String (v, 1); // a point in both languages
}
} // namespace

// Clamping first means any x past 1 gives exactly 1, which paintOverChildren relies on to know its
// fade has ended. Halfway, x = 0.5 already gives 1 - 0.125 = 0.875.
float easeOutCubic (float x) noexcept
{
    const auto c = 1.0f - std::clamp (x, 0.0f, 1.0f);
    return 1.0f - c * c * c;
}

float meterLevel (float peak) noexcept
{
    // The small offset keeps the logarithm finite: silence reads as -120 dB, not minus infinity,
    // and clamps to 0. A peak of 0.0316 is about -30 dB, so (−30 + 54) / 48 gives 0.5.
    const auto db = 20.0f * std::log10 (std::max (0.0f, peak) + 0.000001f);
    return std::clamp ((db + 54.0f) / 48.0f, 0.0f, 1.0f);
}

float nextMeter (float meter, float level) noexcept
{
    // The fall is geometric: from 1 with silence behind it the meter shows 0.8, then 0.64. Its
    // speed therefore depends on how often the caller ticks.
    return level > meter ? level : meter + (level - meter) * 0.2f;
}

float syntheticHistory (int pos) noexcept
{
    // Depends on `pos` alone, so a preview draws the same picture each time. Values stay between
    // 0.25 (at pos 0) and 0.85.
    return std::abs (std::sin (0.37f * (float)pos) * std::sin (0.11f * (float)pos)) * 0.6f + 0.25f;
}

// Each relaxed load stands alone, so the fields may come from slightly different moments. They are
// not one consistent snapshot, and listeningStep has to cope with mixed combinations.
TunerReading readTuner (const TakeTuner& t) noexcept
{
    TunerReading r;
    r.state = t.status.load (std::memory_order_relaxed);
    r.renderReady = t.renderReady.load (std::memory_order_relaxed);
    r.fileTake = t.importAligning.load (std::memory_order_relaxed);
    r.heardSeconds = heardVoiceSeconds (t);
    r.handOver = t.punchRequest.load (std::memory_order_relaxed);
    return r;
}

float heardVoiceSeconds (const TakeTuner& t) noexcept
{
    float live = 0.0f;
    if (t.isCapturing())
        live = (float)t.capturedSeconds();
    else if (!t.hasTake())
        live = t.unmatchedSeconds.load (std::memory_order_relaxed);
    // The larger of the two counts wins. With a take present and no capture running, `live` stays
    // 0 and the take's own voiced seconds show.
    return std::max (live, t.voicedSeconds.load (std::memory_order_relaxed));
}

// The order of the tests is the priority. A published render wins even while state is 2 or 3, so a
// new render in progress does not pull the page back from the summary to analysing. State 4 with
// neither a render nor a file take falls through to the heard seconds and gives 1 or 2.
int listeningStep (const TunerReading& r) noexcept
{
    if (r.renderReady) return 4;
    if (r.state == 2 || r.state == 3 || r.handOver) return 3;
    if (r.fileTake && r.state == 4) return 4; // analysed, waiting to be lined up: its summary
    if (r.heardSeconds > 0.05f) return 2;
    return 1;
}

std::vector<float> takeOutline (const std::vector<float>& samples)
{
    return TakeTuner::overviewPeaks (samples.data(), samples.size());
}

int scaleMask (int scale, int note) noexcept
{
    // A scale outside 0..6 is clamped to the nearest row. A row ends at its first negative entry,
    // or after twelve intervals.
    const auto& row = scaleIntervals[std::clamp (scale, 0, 6)];
    int mask = 0;
    for (int i = 0; i < 12 && row[i] >= 0; ++i)
        mask |= 1 << ((row[i] + std::max (note, 0)) % 12);
    return mask;
}

juce::String noteName (int index, bool french, bool flats)
{
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder: -1 becomes 11 and stays inside the table.
    const auto i = (size_t)(((index % 12) + 12) % 12);
    const auto& names = french ? (flats ? flatNamesFr : sharpNamesFr) : (flats ? flatNamesEn : sharpNamesEn);
    return juce::String (juce::CharPointer_UTF8 (names[i]));
}

juce::String scaleName (int index, bool shortForm, bool french)
{
    const auto i = (size_t)std::clamp (index, 0, 6);
    return (shortForm ? shortScaleNames[i] : longScaleNames[i]).text (french);
}

juce::String noteNameWithOctave (float midi, bool french)
{
    const auto n = (int)std::lround (midi);
    const auto pc = ((n % 12) + 12) % 12;
    // Division truncates toward zero, so negative notes are shifted by 11 to round down: -1 gives
    // -12 / 12 - 1 = -2, one octave below note 0, which is in octave -1.
    const auto octave = (n >= 0 ? n / 12 : (n - 11) / 12) - 1;
    return noteName (pc, french, false) + juce::String (octave);
}

SummaryFacts readSummaryFacts (const TakeTuner& tuner)
{
    SummaryFacts f;
    if (const auto v = tuner.view())
    {
        f.hasSnapshot = true;
        f.pitch = v->pitch;
        f.keyRoot = v->scale.root;
        f.scaleKind = v->scaleMode;
        f.keySource = v->keySource;
        f.heldNotes = v->heldNotes;
        f.heldCentred = v->heldNotesShown;
        f.breathSeconds = v->breathSeconds;
        f.clicks = v->clicksRepaired;
    }
    // Read outside the snapshot test, so a level can be reported even when there is no analysis to
    // view.
    f.levelDb = tuner.takeLevelDb.load (std::memory_order_relaxed);
    return f;
}

void buildSummary (const SummaryFacts& f, bool french, bool preview, std::vector<SummaryCard>& cards,
                   juce::StringArray& lines)
{
    cards.clear();
    lines.clear();
    if (f.hasSnapshot)
    {
        const auto scaleWord = f.scaleKind == 1   ? tr (french, "minor", "mineur")
                               : f.scaleKind == 2 ? tr (french, "chromatic", "chromatique")
                               : f.scaleKind == 3 ? tr (french, "custom", "sur mesure")
                                                  : tr (french, "major", "majeur");
        const auto source = f.keySource == 0   ? tr (french, "chosen by you", "choisie par toi")
                            : f.keySource == 1 ? tr (french, "found from your beat", "trouvée avec ta prod")
                                               : tr (french, "found in your voice", "trouvée dans ta voix");
        cards.push_back ({tr (french, "KEY", "TONALITÉ"), noteName (f.keyRoot, french, false) + " " + scaleWord, source});

        std::vector<float> v;
        for (auto m : f.pitch)
            if (!std::isnan (m) && m > 20.0f) v.push_back (m);
        SummaryCard voice{tr (french, "YOUR VOICE", "TA VOIX"), juce::String (juce::CharPointer_UTF8 ("—")), {}};
        // With fewer than 21 pitched frames the card keeps its dash. From 21 on, n / 20 is at
        // least 1, so the range drops extremes at both ends: for n = 21 it runs from v[1] to
        // v[19], around the median v[10].
        if (v.size() >= 21)
        {
            std::sort (v.begin(), v.end());
            const auto n = v.size();
            voice.value = tr (french, "around ", "autour de ") + noteNameWithOctave (v[n / 2], french);
            voice.detail = tr (french, "from ", "de ") + noteNameWithOctave (v[n / 20], french) +
                           tr (french, " to ", " à ") + noteNameWithOctave (v[19 * n / 20], french);
        }
        cards.push_back (voice);

        cards.push_back ({tr (french, "CLEANING", "NETTOYAGE"),
                          oneDecimal (f.breathSeconds) + tr (french, " s of breaths", " s de respirations"),
                          f.clicks < 1 ? tr (french, "no clicks", "aucun clic")
                                       : juce::String (f.clicks) + tr (french, " clicks removed", " clics retirés")});
        lines.add (french ? "Justesse : " + juce::String (f.heldNotes) + " notes tenues repérées, " +
                                juce::String (f.heldCentred) + juce::String (juce::CharPointer_UTF8 (" recentrées"))
                          : "Tuning: " + juce::String (f.heldNotes) + " held notes found, " +
                                juce::String (f.heldCentred) + " centred");
    }
    // A snapshot has already added its three cards, so the sample cards stand in only when there
    // is none and never mix with real ones.
    if (cards.empty() && preview)
    {
        cards.push_back ({tr (french, "KEY", "TONALITÉ"), tr (french, "C# minor", "Do# mineur"),
                          tr (french, "found from your beat", "trouvée avec ta prod")});
        cards.push_back ({tr (french, "YOUR VOICE", "TA VOIX"), tr (french, "around G3", "autour de Sol3"),
                          tr (french, "from D3 to C4", "de Ré3 à Do4")});
        cards.push_back ({tr (french, "CLEANING", "NETTOYAGE"),
                          tr (french, "6.4 s of breaths", "6.4 s de respirations"),
                          tr (french, "3 clicks removed", "3 clics retirés")});
        lines.add (tr (french, "Tuning: 41 held notes found, 12 centred", "Justesse : 41 notes tenues repérées, 12 recentrées"));
    }
    const auto level = f.levelDb;
    if (!(level > -90.0f)) return; // not measured (or NaN)
    // The gain that would bring the voice to -27.9 dB: a level of -35 gives +7.1, worded as
    // raised, and -20 gives -7.9, worded as lowered.
    const auto g = -level - 27.9f;
    juce::String text;
    if (std::abs (g) < 0.5f)
        text = tr (french, "already at the right level for the chain", "déjà au bon niveau pour la chaîne");
    else
        text = tr (french, "voice ", "voix ") +
               (g > 0.0f ? tr (french, "raised by ", "remontée de ") : tr (french, "lowered by ", "baissée de ")) +
               oneDecimal (std::abs (g)) + tr (french, " dB before the chain", " dB avant la chaîne");
    lines.add (tr (french, "Level: ", "Niveau : ") + text);
}

bool analysisStarted (double stampMs, double openedMs) noexcept
{
    // The first test matters soon after start-up: with openedMs at 1000 the limit is -500, and a
    // stamp of 0 would pass the second test.
    return stampMs > 0.0 && stampMs >= openedMs - 1500.0;
}

Progress analysisProgress (float estimateSeconds, float elapsedSeconds, bool rendering, float shownBefore, bool started,
                           float share, float sinceMoved) noexcept
{
    Progress r;
    if (!started && !rendering)
    {
        // Holds the bar where it was. A page that just opened passes -1, which gives p = 0 and
        // known = false.
        r.p = std::clamp (shownBefore, 0.0f, 0.97f);
        r.known = shownBefore > 0.0f;
        return r;
    }
    const auto e = std::max (estimateSeconds, 0.5f);
    r.remaining = e - elapsedSeconds;
    if (!rendering && std::isfinite (share) && share >= 0.0f)
    {
        using Steps = TakeTuner::AnalysisSteps;
        const auto s = std::min (share, 1.0f);
        // Within a step the worker reports nothing until its end: the bar moves on toward the next
        // step at the speed the work went so far, and stops short of it.
        const auto next = s < Steps::pitch        ? Steps::pitch
                          : s < Steps::separation ? Steps::separation
                          : s < Steps::repairs    ? Steps::repairs
                                                  : 1.0f;
        // The measured speed is used only once 2 % is done, because a tiny share makes a poor
        // divisor. Until then the estimate sets the pace.
        const auto rate = s >= 0.02f && elapsedSeconds > 0.0f ? s / elapsedSeconds : 1.0f / e; // share per second
        const auto still = std::max (std::isfinite (sinceMoved) ? sinceMoved : 0.0f, 0.0f);
        // Approaches 90 % of the gap without passing it. With a gap of 0.1, a rate of 0.02 per
        // second and 5 s without news, the exponent is -1 and the creep about 0.057. The 1e-3
        // floor avoids dividing by zero when s is 1.
        const auto creep = 0.9f * (next - s) * (1.0f - std::exp (-still * rate / std::max (next - s, 1e-3f)));
        r.p = std::max (std::min (s + creep, 0.97f), std::min (shownBefore, 0.97f));
        // Taken from the reported share, not from r.p, so creeping alone never moves the stage on.
        r.stage = s < Steps::pitch ? 0 : s < Steps::separation ? 1 : s < Steps::repairs ? 2 : 3;
        if (s >= 0.02f && elapsedSeconds > 0.0f)
            r.remaining = elapsedSeconds * (1.0f - s) / s;
        else
            r.remaining = std::max (r.remaining, 2.0f); // nothing done yet says how long it takes
        return r;
    }
    r.finishing = rendering;
    const auto p = rendering ? 0.97f : elapsedSeconds / e;
    // Without a share the bar waits at 0.95 when the analysis outlasts its estimate, which leaves
    // room for the jump to 0.97 once rendering starts.
    r.p = std::max (std::clamp (std::isfinite (p) ? p : 0.0f, 0.0f, rendering ? 0.97f : 0.95f),
                    std::min (shownBefore, 0.97f));
    r.stage = rendering ? 3 : r.p < 0.5f ? 0 : r.p < 0.8f ? 1 : r.p < 0.92f ? 2 : 3;
    return r;
}

juce::String remainingText (float r, bool finishing, bool french)
{
    if (finishing) return lastSecond.text (french);
    const auto approx = juce::String (juce::CharPointer_UTF8 ("≈ "));
    if (r > 90.0f) return approx + juce::String ((int)std::lround (r / 60.0f)) + " min";
    if (r > 1.5f) return approx + juce::String ((int)std::lround (r)) + " s";
    // Negative time, from an analysis that overran its estimate, ends up here, as does NaN, which
    // fails both comparisons.
    return fewMoreSeconds.text (french);
}

juce::String heardTime (float seconds)
{
    // Rounded before the split, so 59.6 reads 01:00 and not 00:60.
    const auto n = std::max (0, (int)std::lround (seconds));
    return juce::String (n / 60).paddedLeft ('0', 2) + ":" + juce::String (n % 60).paddedLeft ('0', 2);
}

juce::Rectangle<int> contentBox (int w, int h) noexcept
{
    // Keeps at least 20 free at each side and 25 above and below, up to the maximum size. A 1000 x
    // 700 view gives a 900 x 640 box at (50, 30).
    const auto cw = std::min (w - 40, 900), ch = std::min (h - 50, 640);
    return {(w - cw) / 2, (h - ch) / 2, cw, ch};
}
} // namespace trobe::welcome
