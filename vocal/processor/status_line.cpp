/*
 * Builds the status texts in English or French. VoixProcessor::statusText copies parameters, meter
 * values and self-check results into a StatusLine, and lines turns that snapshot into an ordered
 * list. Ordinary lines are appended, while urgent ones are inserted at the front. The small
 * helpers above it handle wrapping, number formatting and note names.
 */
#include "vocal/processor/status_line.h"

#include "foundation/texts.h"
#include "ui/host_word.h"

#include <array>
#include <cmath>

namespace trobe
{
namespace
{
const std::array<Txt, 12> kKeys { {
    { "C", "Do" }, { "C#", "Do#" }, { "D", "Ré" }, { "D#", "Ré#" }, { "E", "Mi" }, { "F", "Fa" },
    { "F#", "Fa#" }, { "G", "Sol" }, { "G#", "Sol#" }, { "A", "La" }, { "A#", "La#" }, { "B", "Si" },
} };

// Chord roots are spelled with flats where a chord symbol usually has them.
const std::array<Txt, 12> kChordRoots { {
    { "C", "Do" }, { "C#", "Do#" }, { "D", "Ré" }, { "Eb", "Mib" }, { "E", "Mi" }, { "F", "Fa" },
    { "F#", "Fa#" }, { "G", "Sol" }, { "G#", "Sol#" }, { "A", "La" }, { "Bb", "Sib" }, { "B", "Si" },
} };

// The remainder keeps the sign of index in C++, so size is added before the second one: -1 with
// size 12 gives 11.
int wrap (int index, int size) noexcept { return ((index % size) + size) % size; }

// One decimal with a point; a value that rounds to zero prints without a sign.
juce::String oneDecimal (double v)
{
    // -0.04 rounds to negative zero, which equals 0.0 and is replaced, so the text has no stray
    // minus. NaN and infinity also end up as 0.0.
    auto r = std::round (v * 10.0) / 10.0;
    if (r == 0.0 || ! std::isfinite (r))
        r = 0.0;
    return juce::String (r, 1);
}

// "+" before values that print as zero or more.
juce::String signedOneDecimal (double v)
{
    auto text = oneDecimal (v);
    // Works on the finished text, not the value: -0.04 reads "+0.0", while -0.06 reads "-0.1".
    return text.startsWithChar ('-') ? text : "+" + text;
}

juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
} // namespace

juce::String StatusLine::keyName (int index, bool french) { return kKeys[(size_t) wrap (index, 12)].text (french); }

// Index 14 wraps to itself and takes root 2, giving "Dm" or "Ré m". An index of -1 would wrap to
// 23 and read as B minor, so callers must test for "no chord" first.
juce::String StatusLine::chordName (int index, bool french)
{
    const auto i = wrap (index, 24);
    auto name = kChordRoots[(size_t) (i % 12)].text (french);
    if (i >= 12)
        name << (french ? " m" : "m");
    return name;
}

juce::StringArray StatusLine::lines (bool french) const
{
    juce::StringArray out;
    const auto tx = [french] (const char* en, const char* fr) { return Txt { en, fr }.text (french); };

    out.addArray (takeLines);

    // Each insert at 0 pushes earlier ones down. When all are present, the order is live
    // monitoring, chord advice, load warning, self-check, then the tuner's lines.
    if (selfCheckText.isNotEmpty())
        out.insert (0, selfCheckText);

    {
        // This instance's own load while it runs; the load warning below may come from the
        // self-check's figure instead, so each line says what it measured.
        auto line = tx ("CPU ", "CALCUL ") + juce::String (juce::roundToInt (std::isfinite (cpuPercent) ? cpuPercent : 0.0f))
                    + tx (" % on this track", " % sur cette piste");
        if (light > 0.5f)
            line << tx (" · LIGHT", " · LÉGER");
        out.add (line);
    }

    // Either figure can raise the warning, and light mode silences it. An unmeasured self-check is
    // -1 and never passes 20.
    if (light < 0.5f && (selfCheckCpu > 20.0f || cpuPercent > 35.0f))
    {
        // The window has no control named "role menu" (the role button shows the role): the advice
        // names what every host offers.
        auto warning = tx ("This PC is struggling: raise your host's buffer size",
                           "Ce PC peine : augmente la taille du buffer de ton logiciel");
        // The start-up figure is added only if it is itself too high. With a self-check of 12 and
        // a track load of 40, the advice appears without it.
        if (selfCheckCpu > 20.0f)
            warning << tx (" · full chain at start-up: ", " · chaîne complète au lancement : ")
                    << juce::roundToInt (selfCheckCpu) << " %";
        out.insert (0, warning);
    }

    // A missing source takes precedence over the chord name, so an old chord is not shown beside
    // the request for a beat.
    if (chordFollowing && choirOn > 0.5f)
    {
        if (noChordSource)
            out.insert (0, ui::withHost (tx ("CHORDS: send the beat to Tavine (sidechain in {host}, or Key on the beat)",
                                             "ACCORDS : envoie la prod à Tavine (sidechain dans {host}, ou Key sur la prod)"),
                                         french));
        else if (chord >= 0)
            out.add (tx ("CHORD ", "ACCORD ") + chordName (chord, french));
    }

    if (liveMonitoring)
        out.insert (0, tx ("● LIVE MONITORING", "● RETOUR CASQUE"));

    // The Choir role sings without the tuner: its held-note line would mislead.
    if (role >= 4.0f && role < 5.0f)
    {
        // The match relies on the tuner's wording in the same language; if those words change
        // there, they must change here too. The whole line is replaced, not just the phrase.
        const auto held = french ? "notes tenues" : "held notes";
        const auto off = tx ("TUNE OFF · CHOIR ROLE", "TUNE COUPÉ · RÔLE CHŒUR");
        for (auto& line : out)
            if (line.contains (held))
                line = off;
    }

    out.add (tx ("INPUT ", "ENTRÉE ") + signedOneDecimal (inputDb) + " dB");

    if (prodPlace > 0.5f)
    {
        // State 1 shows progress and state 2 the result, but offsets under 0.3 dB stay hidden. The
        // sign is written separately from the absolute value, so -1.5 reads "−1.5 dB".
        if (placeState == 1)
            out.add (tx ("SIT ON THE BEAT · listening…", "PLACE SUR LA PROD · j'écoute…"));
        else if (placeState == 2 && std::abs (placeDb) >= 0.3f)
            out.add (tx ("SIT ON THE BEAT ", "PLACE SUR LA PROD ") + (placeDb >= 0.0f ? "+" : utf8 ("−"))
                     + oneDecimal (std::abs (placeDb)) + " dB");
    }

    // Reductions are stored as positive dB and negated for display: 3.2 reads "FET -3.2 dB", and 0
    // reads "0.0" thanks to oneDecimal.
    out.add ("FET " + oneDecimal (-punchReductionDb) + " dB");
    out.add ("OPTO " + oneDecimal (-smoothReductionDb) + " dB");

    if (guard > 0.5f)
    {
        if (guardLowCutDb >= 0.5f)
            out.add (tx ("SAFETY NET LOWS −", "GARDE-FOU GRAVE −") + oneDecimal (guardLowCutDb) + " dB");
        // Drive above 14 counts for a third in the displayed figure: a setting of 20 reads 6 / 3 +
        // 14 = 16.0 dB.
        if (preDrive > 14.0f)
            out.add (tx ("SAFETY NET DRIVE ", "GARDE-FOU DRIVE ") + oneDecimal ((preDrive - 14.0f) / 3.0f + 14.0f)
                     + " dB");
    }
    return out;
}
} // namespace trobe

//==============================================================================
// The processor's status lines: gathered here, worded by trobe::StatusLine.

#include "vocal/processor/voix_processor.h"

// Without a tuner the take lines stay empty and the rest is still built. The tuner must be asked
// in the same language as lines, which searches its text for a phrase.
juce::StringArray VoixProcessor::statusText (bool french) const
{
    trobe::StatusLine s;
    if (const auto* t = tuner.get())
        s.takeLines = t->statusLines (french);
    s.selfCheckText = offline_jobs::selfCheckText (french);
    s.selfCheckCpu = offline_jobs::selfCheckCpu();
    s.cpuPercent = cpuLoad();
    s.light = paramValue ("light");
    // Chord following has two triggers: its own switch, or choice 7 of the harmony parameter.
    s.chordFollowing = paramValue ("ch_chords") > 0.5f || (int) paramValue ("ch_harmony") == 7;
    s.choirOn = paramValue ("choir_on");
    s.noChordSource = missingChordSource();
    s.chord = chords.publishedChord();
    // Relaxed loads are enough for display: each value is read whole, but neighbouring ones may
    // come from different blocks.
    s.liveMonitoring = statusMeters.liveMonitoring.load (std::memory_order_relaxed);
    s.role = paramValue ("role");
    s.inputDb = paramValue ("in_trim") + statusMeters.autoGainDb.load (std::memory_order_relaxed);
    s.prodPlace = paramValue ("prod_place");
    s.placeState = sit.placeState.load (std::memory_order_relaxed);
    s.placeDb = sit.publishedGainDb.load (std::memory_order_relaxed);
    s.punchReductionDb = statusMeters.punchReductionDb.load (std::memory_order_relaxed);
    s.smoothReductionDb = statusMeters.smoothReductionDb.load (std::memory_order_relaxed);
    s.guard = paramValue ("guard");
    s.guardLowCutDb = statusMeters.guardLowCutDb.load (std::memory_order_relaxed);
    s.preDrive = paramValue ("pre_drive");
    return s.lines (french);
}
