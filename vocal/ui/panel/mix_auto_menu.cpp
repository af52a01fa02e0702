/*
 * Works out what the MIX AUTO button shows and builds its menu. Counts of voices done and still
 * listening, plus a snapshot of this instance and the project, decide the caption, the light, the
 * tooltip and which actions are offered. look, entryFor and buildMenu work from their arguments
 * alone, while collectReports and hereFor fetch the data from VoixProcessor. The caller is
 * expected to take a new snapshot when it refreshes, since nothing here keeps one up to date.
 */
#include "vocal/ui/panel/mix_auto_menu.h"

#include "vocal/processor/mixing/mix_report.h"
#include "vocal/processor/voix_processor.h"

namespace trobe::mixbutton
{
namespace
{
// The texts hold accents as UTF-8 bytes, which a juce::String must be told about or they come out
// garbled. A literal is split after an escape when the next letter could be a hex digit: in "\xa9"
// followed by "borde", the b would otherwise be read as part of the escape.
juce::String tr (bool french, const char* en, const char* fr) { return juce::String (juce::CharPointer_UTF8 (french ? fr : en)); }
} // namespace

// Shared by the menu and the tooltip, which quotes this line, so the two cannot drift apart.
juce::String runAgainText (bool french)
{
    return tr (french, "Run MIX AUTO again\xe2\x80\xa6", "Relancer MIX AUTO\xe2\x80\xa6");
}

namespace
{
// What a run does, as the project stands: a voice with a take is heard from it at once, the
// transport stopped; one without is heard live, during one play of the song.
juce::String runText (const Here& here, bool french)
{
    // Tested first, so an empty overview of 0 takes among 0 instances gets the live wording rather
    // than the "all have takes" one. With 3 instances, 0 takes leads here, 3 to the next text, and
    // 1 or 2 to the last.
    if (here.withTakes <= 0)
        return tr (
            french,
            "Sets every Tavine in the project at once: brings back what overflows (a lead's choir, doublers, "
            "double), then, during one play of the song, sets each voice to its role's level. Can be undone.",
            "R\xc3\xa8gle d'un coup toutes les Tavine du projet : ram\xc3\xa8ne ce qui d\xc3\xa9"
            "borde (ch\xc5\x93ur "
            "d'une lead, doubleurs, doublage), puis, pendant une lecture du morceau, met chaque voix au niveau de "
            "son r\xc3\xb4le. Annulable.");
    if (here.withTakes >= here.instances)
        return tr (french,
                   "Sets every Tavine in the project at once: brings back what overflows (a lead's choir, doublers, "
                   "double), then listens to each voice's take, no need to play, and sets it to its role's level. "
                   "Can be undone.",
                   "R\xc3\xa8gle d'un coup toutes les Tavine du projet : ram\xc3\xa8ne ce qui d\xc3\xa9"
                   "borde (ch\xc5\x93ur "
                   "d'une lead, doubleurs, doublage), puis \xc3\xa9"
                   "coute la prise de chaque voix, sans lecture, et la met "
                   "au niveau de son r\xc3\xb4le. Annulable.");
    return tr (french,
               "Sets every Tavine in the project at once: brings back what overflows (a lead's choir, doublers, "
               "double), then sets each voice to its role's level: at once from its take where it has one, else "
               "during one play of the song. Can be undone.",
               "R\xc3\xa8gle d'un coup toutes les Tavine du projet : ram\xc3\xa8ne ce qui d\xc3\xa9"
               "borde (ch\xc5\x93ur "
               "d'une lead, doubleurs, doublage), puis met chaque voix au niveau de son r\xc3\xb4le : tout de suite "
               "d'apr\xc3\xa8s "
               "sa prise quand elle en a une, sinon pendant une lecture du morceau. Annulable.");
}
} // namespace

// Fills the caption, light and tooltip from one set of counts, so they agree with each other. A
// run in progress comes before any earlier result.
Look look (const MixAutoCounts& c, const Here& here, bool french)
{
    Look l;
    // "OK" only where this instance's settings came from the last run: one added since is not mixed.
    const bool reportHere = c.anyReport && here.mixed;
    // The total is what is done plus what still listens: 2 done and 3 listening reads "MIX 2/5".
    if (c.listening >= 1)
        l.caption = "MIX " + juce::String (c.done) + "/" + juce::String (c.done + c.listening);
    else
        l.caption = reportHere ? "MIX OK" : "MIX AUTO";
    // Lit during a run even if this instance has no result yet; afterwards it stays lit under the
    // same condition as "MIX OK".
    l.lit = c.listening >= 1 || reportHere;
    // The order of cases matters: an instance added after a run is told so before the general
    // explanation is tried. During a run, the text asking to start playback appears when every
    // listening voice is measured live. If at least one is working from its take, the replay text
    // is used.
    if (c.listening == 0 && c.anyReport && !here.mixed)
        l.tooltip =
            tr (french, "This Tavine came after the last MIX AUTO run: it is not mixed yet. Click here, then \"",
                "Cette Tavine est arriv\xc3\xa9"
                "e apr\xc3\xa8s le dernier MIX AUTO : elle n'est pas encore mix\xc3\xa9"
                "e. "
                "Clique ici, puis \xc2\xab ") +
            runAgainText (french) +
            tr (french, "\", to set it with the others.", " \xc2\xbb, pour la r\xc3\xa9gler avec les autres.");
    else if (c.listening == 0)
        l.tooltip = runText (here, french);
    else if (c.measuringLive != c.listening)
        l.tooltip = tr (french,
                        "Each Tavine replays its take and sets itself to its role's level. Click to see the progress or stop.",
                        "Chaque Tavine rejoue sa prise et se met au niveau de son r\xc3\xb4le. Clique pour voir o\xc3\xb9 on en "
                        "est ou arr\xc3\xaater.");
    else
        l.tooltip = tr (french,
                        "These voices have no recorded take: start playback, they set themselves while listening. Click for "
                        "details or to stop.",
                        "Ces voix n'ont pas de prise enregistr\xc3\xa9" "e : lance la lecture, elles se r\xc3\xa8glent en "
                        "\xc3\xa9" "coutant. Clique pour voir le d\xc3\xa9tail ou arr\xc3\xaater.");
    // The tooltip follows the project's takes too: the key holds all it depends on.
    l.key = l.caption + (french ? "f" : "e") + (here.mixed ? "m" : "n") + juce::String (here.withTakes) + "/" +
            juce::String (here.instances);
    return l;
}

// Turns a report into either a plain line or a submenu titled with its header and item count. A
// report that does not split is shown whole.
Entry entryFor (const juce::String& report, bool french)
{
    Entry e;
    const auto parts = trobe::mixmap::splitReport (report);
    if (! parts.split)
    {
        e.label = report;
        return e;
    }
    e.submenu = true;
    e.items = parts.items;
    // The count is part of the title, so the size of a report can be read without opening it: 3
    // items end in "3 items", a single one in "1 item".
    const int n = parts.items.size();
    e.label = parts.header + juce::String (juce::CharPointer_UTF8 ("   \xe2\x80\x94   ")) + juce::String (n)
              + (french ? (n < 2 ? " point" : " points") : (n < 2 ? " item" : " items"));
    return e;
}

// Report lines are disabled because they are there to be read; the actions at the bottom can be
// chosen and have fixed ids.
juce::PopupMenu buildMenu (const MixAutoCounts& counts, const Here& here, const juce::StringArray& reports, bool french)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (counts.listening >= 1 ? tr (french, "MIX AUTO: working\xe2\x80\xa6", "MIX AUTO : en cours\xe2\x80\xa6")
                                                 : tr (french, "MIX AUTO: what changed", "MIX AUTO : ce qui a chang\xc3\xa9"));
    // One counter runs through plain lines and submenu items alike, so no two share an id. It
    // grows with the reports, so the action ids must stay outside the range that begins here.
    int id = firstReportItem;
    // Held back while voices are listening, since this instance may still be about to get its
    // settings.
    if (counts.listening == 0 && !here.mixed)
        menu.addItem (id++,
                      tr (french, "This Tavine: not mixed yet (added after the last run)",
                          "Cette Tavine : pas encore mix\xc3\xa9"
                          "e (ajout\xc3\xa9"
                          "e apr\xc3\xa8s le dernier passage)"),
                      false);
    for (const auto& report : reports)
    {
        const auto e = entryFor (report, french);
        if (! e.submenu)
        {
            menu.addItem (id++, e.label, false);
            continue;
        }
        // The submenu itself is enabled so that it opens, although its items are not.
        juce::PopupMenu sub;
        for (const auto& item : e.items)
            sub.addItem (id++, item, false);
        menu.addSubMenu (e.label, sub, true);
    }
    menu.addSeparator();
    // Stopping takes the place of running again, so this menu cannot start a second run during the
    // first. Putting everything back is offered in both cases.
    if (counts.listening >= 1)
        menu.addItem (stopListening, tr (french, "Stop listening (keep what is done)", "Arr\xc3\xaater l'\xc3\xa9" "coute (garder ce qui est fait)"));
    else
        menu.addItem (runAgain, runAgainText (french));
    menu.addItem (putBack, tr (french, "\xe2\x86\xb6 Put everything back as it was", "\xe2\x86\xb6 Tout remettre comme avant"));
    return menu;
}

// Goes through a static function, so it needs no particular instance, unlike hereFor.
juce::StringArray collectReports (bool french)
{
    return VoixProcessor::mixAutoReports (french);
}

// Combines one fact about this instance, whether it took part in the run, with two counts for the
// whole project. The overview is read once, so both counts come from the same moment.
Here hereFor (const VoixProcessor& self)
{
    const auto o = VoixProcessor::instanceOverview();
    Here h;
    h.mixed = self.mixAutoTookPart();
    h.instances = o.instances;
    h.withTakes = o.withTakes;
    return h;
}
} // namespace trobe::mixbutton
