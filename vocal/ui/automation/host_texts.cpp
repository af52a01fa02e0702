/*
 * Builds the texts, in English and French, that the automation views show about the host's own
 * automation. The sentences that depend on the host go through pick, which is given four versions:
 * FL Studio or another host, each in both languages. The two badges test for FL Studio themselves,
 * because they need a fixed FL label or a shortened host name instead of a sentence. Nothing is
 * stored here, so a text follows the language passed with each call.
 */
#include "vocal/ui/automation/host_texts.h"

#include "ui/host_word.h"
#include "vocal/ui/automation/auto_paint.h"

namespace kavro::autodraw::hosttext
{
namespace
{
using trobe::ui::flOrHost;

// The language is settled first, so flOrHost receives one FL text and one general text in the same
// language. English comes before French in both pairs; swapping two arguments would still compile
// and show the wrong language. Only the general texts carry the {host} mark, since the FL ones
// name FL outright.
juce::String pick (bool french, const char* flEn, const char* flFr, const char* en, const char* fr)
{
    return flOrHost (tr (french, flEn, flFr), tr (french, en, fr), french);
}

// The host's name short enough for a badge ("ARDOUR"), else "DAW".
juce::String shortHost()
{
    // A name of up to 10 characters is kept in capitals, so "Ardour" gives "ARDOUR". One of 11 or
    // more, or the general wording "your DAW", becomes "DAW" to keep the badge narrow.
    const auto name = trobe::ui::hostWord (false);
    return name == "your DAW" || name.length() > 10 ? juce::String ("DAW") : name.toUpperCase();
}
} // namespace

// Joins two paragraphs: the first holds in every host, the second depends on it. The blank line
// between them is the end of the first text, so both languages must keep it.
juce::String recHelp (bool french)
{
    // Some literals break in mid-word on purpose. A hex escape takes every hex digit that follows,
    // so a "c" or "e" straight after \xa9 would be read as part of the byte; closing and reopening
    // the quotes ends the escape.
    return tr (french,
               "Arms recording: while the song plays, every control you move is recorded. Move it again over the same "
               "passage: that passage is rewritten. Let go and it follows what was recorded.\n\n",
               "Arme l'enregistrement : pendant la lecture du morceau, chaque r\xc3\xa9glage que tu bouges est "
               "enregistr\xc3\xa9. Repasse dessus en le bougeant : ce passage est r\xc3\xa9\xc3\xa9"
               "crit. L\xc3\xa2"
               "ch\xc3\xa9, il suit ce qui \xc3\xa9tait enregistr\xc3\xa9.\n\n") +
           pick (french,
                 "To an FL clip: right-click FL's Record \xe2\x80\xba Automation, Record, play: FL records the moves "
                 "from here into its automation. An FL clip comes before what is recorded here; deleted in FL, it "
                 "disappears from here.",
                 "Vers un clip FL : clic droit sur Record de FL \xe2\x80\xba Automation, Record, lecture : FL "
                 "enregistre les trac\xc3\xa9s d'ici dans son automation. Un clip FL passe avant ce qui est "
                 "enregistr\xc3\xa9 ici ; supprim\xc3\xa9 dans FL, il dispara\xc3\xaet d'ici.",
                 "Automation that {host} plays on a control comes before what is recorded here; when it stops, what is "
                 "recorded here takes over again.",
                 "L'automation que {host} joue sur un r\xc3\xa9glage passe avant ce qui est enregistr\xc3\xa9 ici ; "
                 "quand elle s'arr\xc3\xaate, ce qui est enregistr\xc3\xa9 ici reprend.");
}

// Both results say that the host records; held decides whether the user is told that the moves
// arrive there or that there is nothing to send.
juce::String hostRecording (bool held, bool french)
{
    if (held)
        return pick (french, "\xe2\x97\x8f FL is recording: your moves go into its automation",
                     "\xe2\x97\x8f FL enregistre : tes trac\xc3\xa9s partent dans son automation",
                     "\xe2\x97\x8f {host} is recording: your moves go into its automation",
                     "\xe2\x97\x8f {host} enregistre : tes trac\xc3\xa9s partent dans son automation");
    return pick (french, "FL is recording \xc2\xb7 nothing to send here",
                 "FL enregistre \xc2\xb7 rien \xc3\xa0 lui envoyer ici",
                 "{host} is recording \xc2\xb7 nothing to send here",
                 "{host} enregistre \xc2\xb7 rien \xc3\xa0 lui envoyer ici");
}

juce::String hostEnded (bool french)
{
    return pick (french, "FL clip deleted: the move recorded here takes over again.",
                 "Clip FL supprim\xc3\xa9 : le trac\xc3\xa9 d'ici reprend.",
                 "{host}'s automation stopped: the move recorded here takes over again.",
                 "L'automation de {host} s'est arr\xc3\xaat\xc3\xa9"
                 "e : le trac\xc3\xa9 d'ici reprend.");
}

// FL gets two whole phrases because the word order changes with the language. Elsewhere the name
// leads in both, so a suffix is enough: "ARDOUR FIRST" or "DAW D'ABORD".
juce::String laneBadge (bool french)
{
    if (trobe::ui::hostIsFlStudio()) return tr (french, "FL CLIP FIRST", "CLIP FL D'ABORD");
    return shortHost() + tr (french, " FIRST", " D'ABORD");
}

// The two versions give different limits for the click: no automation clip in FL, or until another
// host plays its automation again.
juce::String laneBadgeTip (bool french)
{
    return pick (
        french, "Click = this line's curve takes over again (no automation clip in FL).",
        "Clic = le trac\xc3\xa9 de cette ligne reprend la main (sans clip d'automation dans FL).",
        "Click = this line's curve takes over again (until {host} plays its automation again).",
        "Clic = le trac\xc3\xa9 de cette ligne reprend la main (jusqu'\xc3\xa0 ce que {host} rejoue son automation).");
}

juce::String laneCurveTip (bool french)
{
    // Named by what holds in every theme: the host's curve is drawn in colour over this lane's
    // own, which goes grey while the host plays (the colour itself changes with the theme).
    return pick (french,
                 "Coloured line: FL's automation clip. It comes before the move recorded here (in grey); delete "
                 "it in FL and it disappears from here.",
                 "Ligne en couleur : le clip d'automation de FL. Il passe avant le trac\xc3\xa9 enregistr\xc3\xa9 "
                 "ici (en gris) ; supprime-le dans FL et il dispara\xc3\xaet d'ici.",
                 "Coloured line: the automation {host} plays. It comes before the move recorded here (in grey); "
                 "when it stops, the move recorded here takes over again.",
                 "Ligne en couleur : l'automation que joue {host}. Elle passe avant le trac\xc3\xa9 enregistr\xc3\xa9 "
                 "ici (en gris) ; quand elle s'arr\xc3\xaate, le trac\xc3\xa9 d'ici reprend.");
}

// The words in brackets warn that taking the control back is not final, as the host's next value
// takes it again.
juce::String takenBackToast (bool french)
{
    return pick (
        french, "The drawn curve takes over again (a real FL clip takes over at its next value)",
        "Le trac\xc3\xa9 reprend la main (s'il y a un vrai clip dans FL, il la reprendra \xc3\xa0 sa prochaine valeur)",
        "The drawn curve takes over again (automation {host} plays takes over at its next value)",
        "Le trac\xc3\xa9 reprend la main (une automation que joue {host} la reprendra \xc3\xa0 sa prochaine valeur)");
}

// Takes no language because the result is only a name, the same in both.
juce::String listBadge()
{
    return trobe::ui::hostIsFlStudio() ? juce::String ("FL") : shortHost();
}

juce::String listRowTip (bool french)
{
    return pick (french,
                 "An FL automation clip drives this control: it comes before what is recorded here. Click: open the "
                 "advanced view.",
                 "Un clip d'automation de FL pilote ce r\xc3\xa9glage : il passe avant ce qui est enregistr\xc3\xa9 "
                 "ici. Clic : ouvrir la vue avanc\xc3\xa9"
                 "e.",
                 "Automation from {host} drives this control: it comes before what is recorded here. Click: open the "
                 "advanced view.",
                 "Une automation de {host} pilote ce r\xc3\xa9glage : elle passe avant ce qui est enregistr\xc3\xa9 "
                 "ici. Clic : ouvrir la vue avanc\xc3\xa9"
                 "e.");
}
} // namespace kavro::autodraw::hosttext
