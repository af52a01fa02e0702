#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "vocal/processor/status_line.h"
#include "vocal/processor/voix_processor.h"

namespace status_line_test
{
namespace
{
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// An idle instance: no take, no warnings, the tuner's own idle message.
trobe::StatusLine idle()
{
    trobe::StatusLine s;
    s.takeLines = { "Waiting" };
    return s;
}

struct StatusCase
{
    const char* name;
    std::function<void (trobe::StatusLine&)> set;
    std::vector<const char*> english, french;
};

juce::StringArray asArray (const std::vector<const char*>& list)
{
    juce::StringArray out;
    for (auto* s : list)
        out.add (utf8 (s));
    return out;
}
} // namespace

TEST (StatusLine, LinesForProcessorStates)
{
    const std::vector<StatusCase> cases {
        { "idle instance", [] (trobe::StatusLine&) {},
          { "Waiting", "CPU 0 % on this track", "INPUT +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Waiting", "CALCUL 0 % sur cette piste", "ENTRÉE +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" } },
        { "the take tuner's lines come first, as it words them",
          [] (trobe::StatusLine& s)
          {
              s.takeLines = { "KEY A minor", "7/12 held notes centred", "TAKE READY" };
              s.cpuPercent = 12.5f;
              s.inputDb = -3.25f;
              s.punchReductionDb = 4.04f;
              s.smoothReductionDb = 1.26f;
          },
          { "KEY A minor", "7/12 held notes centred", "TAKE READY", "CPU 12 % on this track", "INPUT -3.3 dB", "FET -4.0 dB",
            "OPTO -1.3 dB" },
          { "KEY A minor", "7/12 held notes centred", "TAKE READY", "CALCUL 12 % sur cette piste", "ENTRÉE -3.3 dB",
            "FET -4.0 dB", "OPTO -1.3 dB" } },
        { "lines put first stack: monitoring above chords above load above self-check",
          [] (trobe::StatusLine& s)
          {
              s.selfCheckText = "CHECK";
              s.cpuPercent = 40.0f;
              s.chordFollowing = true;
              s.choirOn = 1.0f;
              s.noChordSource = true;
              s.liveMonitoring = true;
          },
          { "● LIVE MONITORING", "CHORDS: send the beat to Tavine (sidechain in your DAW, or Key on the beat)",
            "This PC is struggling: raise your host's buffer size", "CHECK", "Waiting", "CPU 40 % on this track",
            "INPUT +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "● RETOUR CASQUE", "ACCORDS : envoie la prod à Tavine (sidechain dans ton logiciel, ou Key sur la prod)",
            "Ce PC peine : augmente la taille du buffer de ton logiciel", "CHECK", "Waiting", "CALCUL 40 % sur cette piste",
            "ENTRÉE +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" } },
        { "light mode: no load warning even when the self-check measured a slow PC",
          [] (trobe::StatusLine& s)
          {
              s.light = 1.0f;
              s.selfCheckCpu = 30.0f;
              s.cpuPercent = 50.0f;
          },
          { "Waiting", "CPU 50 % on this track · LIGHT", "INPUT +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Waiting", "CALCUL 50 % sur cette piste · LÉGER", "ENTRÉE +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" } },
        { "self-check CPU above 20 warns",
          [] (trobe::StatusLine& s) { s.selfCheckCpu = 21.0f; },
          { "This PC is struggling: raise your host's buffer size · full chain at start-up: 21 %", "Waiting", "CPU 0 % on this track", "INPUT +0.0 dB",
            "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Ce PC peine : augmente la taille du buffer de ton logiciel · chaîne complète au lancement : 21 %", "Waiting", "CALCUL 0 % sur cette piste", "ENTRÉE +0.0 dB",
            "FET 0.0 dB", "OPTO 0.0 dB" } },
        { "a minor chord with a beat source",
          [] (trobe::StatusLine& s)
          {
              s.chordFollowing = true;
              s.choirOn = 1.0f;
              s.chord = 12 + 10;
          },
          { "Waiting", "CPU 0 % on this track", "CHORD Bbm", "INPUT +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Waiting", "CALCUL 0 % sur cette piste", "ACCORD Sib m", "ENTRÉE +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" } },
        { "chords without the choir say nothing",
          [] (trobe::StatusLine& s)
          {
              s.chordFollowing = true;
              s.noChordSource = true;
              s.chord = 3;
          },
          { "Waiting", "CPU 0 % on this track", "INPUT +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Waiting", "CALCUL 0 % sur cette piste", "ENTRÉE +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" } },
        { "sit on the beat listening",
          [] (trobe::StatusLine& s)
          {
              s.prodPlace = 1.0f;
              s.placeState = 1;
          },
          { "Waiting", "CPU 0 % on this track", "INPUT +0.0 dB", "SIT ON THE BEAT · listening…", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Waiting", "CALCUL 0 % sur cette piste", "ENTRÉE +0.0 dB", "PLACE SUR LA PROD · j'écoute…", "FET 0.0 dB",
            "OPTO 0.0 dB" } },
        { "sit on the beat placed 1.26 dB down with a true minus",
          [] (trobe::StatusLine& s)
          {
              s.prodPlace = 1.0f;
              s.placeState = 2;
              s.placeDb = -1.26f;
          },
          { "Waiting", "CPU 0 % on this track", "INPUT +0.0 dB", "SIT ON THE BEAT −1.3 dB", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Waiting", "CALCUL 0 % sur cette piste", "ENTRÉE +0.0 dB", "PLACE SUR LA PROD −1.3 dB", "FET 0.0 dB", "OPTO 0.0 dB" } },
        { "sit on the beat offset of 0.2 dB is not shown",
          [] (trobe::StatusLine& s)
          {
              s.prodPlace = 1.0f;
              s.placeState = 2;
              s.placeDb = 0.2f;
          },
          { "Waiting", "CPU 0 % on this track", "INPUT +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Waiting", "CALCUL 0 % sur cette piste", "ENTRÉE +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" } },
        { "safety net with its low cut and drive",
          [] (trobe::StatusLine& s)
          {
              s.guard = 1.0f;
              s.guardLowCutDb = 2.04f;
              s.preDrive = 18.0f;
              s.inputDb = 4.0f;
          },
          { "Waiting", "CPU 0 % on this track", "INPUT +4.0 dB", "FET 0.0 dB", "OPTO 0.0 dB", "SAFETY NET LOWS −2.0 dB",
            "SAFETY NET DRIVE 15.3 dB" },
          { "Waiting", "CALCUL 0 % sur cette piste", "ENTRÉE +4.0 dB", "FET 0.0 dB", "OPTO 0.0 dB", "GARDE-FOU GRAVE −2.0 dB",
            "GARDE-FOU DRIVE 15.3 dB" } },
        { "safety net off shows no safety line",
          [] (trobe::StatusLine& s)
          {
              s.guardLowCutDb = 2.0f;
              s.preDrive = 18.0f;
          },
          { "Waiting", "CPU 0 % on this track", "INPUT +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Waiting", "CALCUL 0 % sur cette piste", "ENTRÉE +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" } },
        { "non-finite meters print as zero",
          [] (trobe::StatusLine& s)
          {
              s.cpuPercent = std::numeric_limits<float>::quiet_NaN();
              s.inputDb = std::numeric_limits<float>::infinity();
              s.punchReductionDb = std::numeric_limits<float>::quiet_NaN();
          },
          { "Waiting", "CPU 0 % on this track", "INPUT +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" },
          { "Waiting", "CALCUL 0 % sur cette piste", "ENTRÉE +0.0 dB", "FET 0.0 dB", "OPTO 0.0 dB" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = idle();
        c.set (s);
        EXPECT_EQ (s.lines (false), asArray (c.english));
        EXPECT_EQ (s.lines (true), asArray (c.french));
    }
}

// The Choir role sings without the tuner: its held-note line, in either language, says so.
TEST (StatusLine, ChoirRoleReplacesTheHeldNoteLine)
{
    auto s = idle();
    s.role = 4.0f;
    s.takeLines = { "KEY C chromatic", "0/0 held notes centred", "Waiting" };
    EXPECT_EQ (s.lines (false).joinIntoString ("|"),
               utf8 ("KEY C chromatic|TUNE OFF · CHOIR ROLE|Waiting|CPU 0 % on this track|INPUT +0.0 dB|FET 0.0 dB|OPTO 0.0 dB"));
    s.takeLines = { "GAMME Do chromatique", utf8 ("0/0 notes tenues recentrées"), "Waiting" };
    EXPECT_EQ (s.lines (true).joinIntoString ("|"),
               utf8 ("GAMME Do chromatique|TUNE COUPÉ · RÔLE CHŒUR|Waiting|CALCUL 0 % sur cette piste|ENTRÉE +0.0 dB|FET 0.0 dB|OPTO 0.0 dB"));
}

TEST (StatusLine, KeyAndChordNamesWrap)
{
    struct NameCase
    {
        int index;
        const char* keyEn;
        const char* keyFr;
        const char* chordEn;
        const char* chordFr;
    };
    const NameCase cases[] {
        { 0, "C", "Do", "C", "Do" },       { 2, "D", "Ré", "D", "Ré" },          { 3, "D#", "Ré#", "Eb", "Mib" },
        { 11, "B", "Si", "B", "Si" },      { 15, "D#", "Ré#", "Ebm", "Mib m" }, { -1, "B", "Si", "Bm", "Si m" },
        { 23, "B", "Si", "Bm", "Si m" },   { 24, "C", "Do", "C", "Do" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (trobe::StatusLine::keyName (c.index, false), utf8 (c.keyEn));
        EXPECT_EQ (trobe::StatusLine::keyName (c.index, true), utf8 (c.keyFr));
        EXPECT_EQ (trobe::StatusLine::chordName (c.index, false), utf8 (c.chordEn));
        EXPECT_EQ (trobe::StatusLine::chordName (c.index, true), utf8 (c.chordFr));
    }
}

TEST (StatusLine, ProcessorGathersItsState)
{
    VoixProcessor p (true);
    const auto set = [&p] (const char* id, float v)
    {
        auto* param = p.tree()->getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (v));
    };
    set ("in_trim", 3.0f);
    set ("guard", 1.0f);
    set ("pre_drive", 18.0f);
    set ("light", 1.0f);
    set ("prod_place", 0.0f);
    p.statusMeters.punchReductionDb = 2.0f;
    p.statusMeters.autoGainDb = -1.0f;

    const auto lines = p.statusText (false);
    ASSERT_GE (lines.size(), 5);
    EXPECT_TRUE (lines.contains ("CPU 0 % on this track · LIGHT")) << lines.joinIntoString (" | ");
    EXPECT_TRUE (lines.contains ("INPUT +2.0 dB"));
    EXPECT_TRUE (lines.contains ("FET -2.0 dB"));
    EXPECT_TRUE (lines.contains ("SAFETY NET DRIVE 15.3 dB"));
    EXPECT_EQ (p.statusText (true)[lines.indexOf ("INPUT +2.0 dB")], utf8 ("ENTRÉE +2.0 dB"));
    const auto take = p.takeTuner()->statusLines (false);
    ASSERT_FALSE (take.isEmpty());
    const int first = lines.indexOf (take[0]); // lines put first (self-check, load) may stand above
    ASSERT_GE (first, 0) << lines.joinIntoString (" | ");
    for (int i = 0; i < take.size(); ++i)
        EXPECT_EQ (lines[first + i], take[i]) << "the take tuner's own lines, as it words them";
}
} // namespace status_line_test
