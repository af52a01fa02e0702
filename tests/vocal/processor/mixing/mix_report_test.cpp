/*
 * Checks the text that reportText builds from a ReportInput, in English and French, down to signs,
 * decimals and separators. Most tests start from the same finished backing voice made by backs(),
 * change a few fields and compare the whole text or look for one item in it. The second argument
 * picks French and the third is a number that heads a voice with no name, 0 leaving the header
 * out. One test goes through real VoixProcessor objects instead, whose static mixAutoReports
 * gathers a report per voice that took part, and the last one also feeds a report to splitReport.
 */
#include "vocal/processor/mixing/mix_report.h"

#include "ui/host_word.h"
#include "vocal/processor/voix_processor.h"

#include <gtest/gtest.h>

namespace mix_report_test
{
namespace
{
using trobe::mixmap::ReportInput;
using trobe::mixmap::reportText;

// The expected texts are written as raw UTF-8 bytes, while a juce::String built straight from a
// const char* expects plain ASCII. Going through CharPointer_UTF8 makes accents, arrows and middle
// dots decode as characters.
juce::String u (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// A Backs voice at the end of a run that sang with the lead and left it room.
ReportInput backs()
{
    ReportInput in;
    // The role chooses the word in brackets: 1 prints Backs here, and the tests below get Lead
    // from 0 and Nappe from 3.
    in.role = 1;
    in.name = "Chorus";
    // State 2 gives the full end-of-run report. HeaderAndEdges sets 1 to get the shorter text
    // shown while listening.
    in.state = 2;
    // At 0 the track fader is reported as taken to be 0 dB; the FL Studio case below sets 1 to
    // have flFader printed instead.
    in.flLink = 0.0f;
    in.linkAmount = 0.6f;
    // Each change is an id, the value before and the value after. The first has equal values and
    // still yields an item, "Passages 50 % kept"; the second reads "Output 0.0 dB" to "-3.2 dB".
    in.changes = { { "lvl_ride", 0.5f, 0.5f }, { "sortie", 0.0f, -3.2f } };
    // Shares are fractions and frequencies are in Hz, turned into readable units by the report:
    // 0.42 prints as 42 %, 2800 as 2.8 kHz.
    in.plan.leadOverlap = 0.42f;
    in.plan.roomHz = 2800.0f;
    in.plan.ensembleCut = -1.5f;
    in.plan.ensembleLevel = -8.0f;
    return in;
}

// Compares the complete text, so the order of the items, the separators and the wording are all
// pinned; rewording any item that backs() triggers means updating both strings.
TEST (MixReport, ItemsInBothLanguages)
{
    struct Case
    {
        const char* name;
        bool french;
        const char* expected;
    };
    // A \x escape swallows every hex digit after it, so a literal is closed and reopened where the
    // next letter could be one: "r\xc3\xa9" "f." would otherwise read the f as part of the escape.
    // The French text also takes a decimal comma, -3,2 for -3.2.
    const Case cases[] = {
        { "English", false,
          "Chorus (Backs) : Passages 50 % kept \xc2\xb7 Output 0.0 dB \xe2\x86\x92 -3.2 dB \xc2\xb7 Track fader taken as 0 dB \xc2\xb7 "
          "beat not heard (route it to a sidechain in your DAW and play once so it counts) \xc2\xb7 sings 42 % of the time with the lead, "
          "leaves it 2.8 kHz \xc2\xb7 -1.5 dB: all voices together covered the lead (-8.0 dB under it, refs -10.9 dB)" },
        { "French", true,
          "Chorus (Backs) : Passages 50 % gard\xc3\xa9 \xc2\xb7 Sortie 0,0 dB \xe2\x86\x92 -3,2 dB \xc2\xb7 fader de piste suppos\xc3\xa9 \xc3\xa0 0 dB \xc2\xb7 "
          "prod pas entendue (branche-la en sidechain dans ton logiciel et lance une lecture pour qu'elle compte) \xc2\xb7 chante 42 % du temps avec "
          "la lead, lui laisse 2,8 kHz \xc2\xb7 -1,5 dB : toutes les voix ensemble couvraient la lead (-8,0 dB sous elle, r\xc3\xa9" "f. -10,9 dB)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The number 2 does not show in either expected text, because the voice has a name and the
        // header uses that.
        EXPECT_EQ (reportText (backs(), c.french, 2), u (c.expected));
    }
}

// Only FL Studio's bridge reports its fader: elsewhere the report names no FL control.
TEST (MixReport, TheFaderItemNamesFlOnlyInsideFlStudio)
{
    struct Case
    {
        const char* host;
        float flLink;
        const char *en, *fr;
    };
    // The host decides the wording and flLink decides whether a value is known. "Unknown" must
    // read like any host other than FL Studio, and FL Studio with no link still names the FL fader
    // but takes it as 0 dB.
    const Case cases[] = {
        { "Ardour", 0.0f, "Track fader taken as 0 dB", "fader de piste suppos\xc3\xa9 \xc3\xa0 0 dB" },
        { "Unknown", 0.0f, "Track fader taken as 0 dB", "fader de piste suppos\xc3\xa9 \xc3\xa0 0 dB" },
        { "FL Studio", 0.0f, "FL fader taken as 0 dB", "fader FL suppos\xc3\xa9 \xc3\xa0 0 dB" },
        { "FL Studio", 1.0f, "FL fader -4.0 dB", "fader FL -4,0 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        // Declared inside the loop so that each case runs under its own host and the override ends
        // with the iteration.
        const trobe::ui::ScopedHostForTests host (c.host);
        auto in = backs();
        in.flLink = c.flLink;
        // Set in every case, so the rows with flLink at 0 also show that a stored fader value is
        // ignored without the link.
        in.flFader = -4.0f;
        const auto en = reportText (in, false, 2), fr = reportText (in, true, 2);
        EXPECT_TRUE (en.contains (c.en)) << en;
        EXPECT_TRUE (fr.contains (u (c.fr))) << fr;
        // Wrapping the host in a juce::String compares the characters; two const char* would
        // compare addresses. The check covers the whole report in both languages, so no other item
        // may contain "FL" either.
        if (juce::String (c.host) != "FL Studio")
            EXPECT_FALSE (en.contains ("FL") || fr.contains ("FL")) << en << "\n" << fr;
    }
}

TEST (MixReport, HeaderAndEdges)
{
    // A default input has no items, so with number 0 the text is empty, and with a number it is
    // the bare header. Having no name, it is headed "Tavine" and the number.
    ReportInput idle;
    EXPECT_EQ (reportText (idle, false, 0), "") << "nothing to say, no header";
    EXPECT_EQ (reportText (idle, false, 3), "Tavine 3 (Lead) : ");
    idle.role = 3;
    EXPECT_EQ (reportText (idle, true, 1), "Tavine 1 (Nappe) : ");
    idle.name = "Lead";
    idle.role = 0;
    // A twin above 0 adds "#2" after the name, and the number 4 passed below stays out of the
    // header.
    idle.twin = 2;
    EXPECT_EQ (reportText (idle, false, 4), "Lead #2 (Lead) : ") << "the second of two instances on the track";

    // The changes and plan from backs() are still filled in, so the exact comparison shows that
    // the state, not missing data, keeps those items out.
    auto listening = backs();
    listening.state = 1;
    listening.live = true;
    EXPECT_EQ (reportText (listening, false, 0), "level: no recorded take, start playback")
        << "no Passages, beat or lead items before the end";

    // leadOverlap and ensembleLevel keep their values from backs(), yet a lead must not be
    // described against itself. The expected text ends with the separator and "Output" to pin this
    // item right before the Output change.
    auto lead = backs();
    lead.role = 0;
    lead.modeWord = "prod";
    const auto text = reportText (lead, false, 1);
    EXPECT_FALSE (text.contains ("with the lead"));
    EXPECT_FALSE (text.contains ("under the lead"));
    EXPECT_TRUE (text.contains ("level: no take to listen to, Output set from 0 dB by the plan alone \xc2\xb7 Output"))
        << "nothing moves the level on the beat: the report says what sets it";
    EXPECT_TRUE (reportText (lead, true, 1).contains (
        u ("niveau : pas de prise \xc3\xa0 \xc3\xa9" "couter, Sortie r\xc3\xa9gl\xc3\xa9" "e depuis 0 dB par le plan seul")));

    // The flag adds its item to an otherwise finished report, and both languages are checked.
    auto unsettled = backs();
    unsettled.takeUnsettled = true;
    EXPECT_TRUE (reportText (unsettled, false, 1).contains ("Take still being rendered after 20 s: heard as it was then"));
    EXPECT_TRUE (reportText (unsettled, true, 1).contains (
        u ("Prise encore en rendu apr\xc3\xa8s 20 s : \xc3\xa9" "cout\xc3\xa9" "e telle qu'elle \xc3\xa9" "tait")));

    // Two partners against one name: the lists are read in parallel, so the report must stop after
    // the first pair.
    auto partners = backs();
    partners.plan.partners.resize (2);
    partners.plan.partners[0].dipHz = 2500.0f;
    // The dip is stored as a positive amount and printed with a true minus sign (U+2212), not the
    // ASCII hyphen used for the Output values.
    partners.plan.partners[0].dipDb = 2.0f;
    partners.plan.partners[0].overlapShare = 0.3f;
    // The name holds the same middle dot that separates items, and the expected text keeps just
    // the part before it, "Ad".
    partners.partnerNames = { u ("Ad \xc2\xb7 Tavine") };
    const auto withPartner = reportText (partners, false, 0);
    EXPECT_TRUE (withPartner.contains (u ("leaves 2.5 kHz (\xe2\x88\x92" "2.0 dB) to Ad when you sing together (30 %)")));
    // Equal first and last positions mean a single occurrence; the contains check above has
    // already ruled out both being -1.
    EXPECT_EQ (withPartner.indexOf ("leaves 2.5"), withPartner.lastIndexOf ("leaves 2.5")) << "stops at the shorter list";
}

// Two Tavines on one track carry its name: each report tells its own apart by its place among
// them, the one a run missed counted too; a name alone stays plain.
TEST (MixReport, InstancesSharingATrackAreToldApart)
{
    // The processors must stay alive until the reports are read, since mixAutoReports is static
    // and finds them by their registration rather than through an argument.
    std::vector<std::unique_ptr<VoixProcessor>> voices;
    for (const char* name : {"Lead", "Backs", "Lead", "Lead"})
    {
        voices.push_back (std::make_unique<VoixProcessor>()); // registered, as a host makes it
        voices.back()->setLinkName (name);
    }
    // Marks the first Lead, Backs and the second Lead as having taken part. The last Lead exists
    // but gets no report, hence three reports for four voices.
    for (size_t i = 0; i < 3; ++i) // the fourth came after the run
        voices[i]->mixState().tookPart = true;
    const auto reports = VoixProcessor::mixAutoReports (false);
    // An ASSERT, so that a wrong count ends the test before the indexing below can run past the
    // end.
    ASSERT_EQ (reports.size(), 3);
    EXPECT_TRUE (reports[0].startsWith ("Lead #1 (Lead) : ")) << reports[0];
    // The bracket right after the name proves that a name used once gets no "#1".
    EXPECT_TRUE (reports[1].startsWith ("Backs (")) << reports[1];
    EXPECT_TRUE (reports[2].startsWith ("Lead #2 (Lead) : ")) << reports[2];
}

// The output's range held the plan's output: the report says which limit, what was wanted and
// the level the voice reaches in the mix, from where the listening pass heard it: a pass that
// stopped its correction short of its target (within a step, no limit) leaves the voice short by
// that too. Once the voice has played in the mix, the level measured there, in both languages.
TEST (MixReport, OutputHeldByItsRange)
{
    struct Case
    {
        const char* name;
        bool french;
        float after, wanted;
        const char* expected;
        float passShort = 0.0f; // dB the pass heard the voice under its target
        float landed = -200.0f; // measured in the mix since the plan; below -150 not yet
    };
    // The level reached is the aim plus what the limit added or took: at the floor, -18.0 against
    // -21.4 wanted is 3.4 dB too much, so -30.5 becomes -27.1. At the ceiling, 6.0 against 7.5 is
    // 1.5 short, giving -32.0, and a pass 0.7 short brings that to -32.7, 2.2 under. With a
    // measured level the sum is dropped: -31.9 is 1.4 under the aim, whatever passShort says.
    const Case cases[] = {
        { "floor", false, -18.0f, -21.4f,
          "Output 0.0 dB \xe2\x86\x92 -18.0 dB \xc2\xb7 Output at its floor -18.0 dB (-21.4 dB wanted): in the mix the voice "
          "reaches -27.1 dB, 3.4 dB over its level \xc2\xb7 Track fader" },
        { "plancher", true, -18.0f, -21.4f,
          "Sortie 0,0 dB \xe2\x86\x92 -18,0 dB \xc2\xb7 Sortie \xc3\xa0 son plancher -18,0 dB (-21,4 dB voulus) : dans le mix la voix "
          "arrive \xc3\xa0 -27,1 dB, 3,4 dB au-dessus de son niveau \xc2\xb7 fader de piste" },
        { "ceiling", false, 6.0f, 7.5f,
          "Output 0.0 dB \xe2\x86\x92 +6.0 dB \xc2\xb7 Output at its ceiling +6.0 dB (+7.5 dB wanted): in the mix the voice "
          "reaches -32.0 dB, 1.5 dB under its level \xc2\xb7 Track fader" },
        { "plafond", true, 6.0f, 7.5f,
          "Sortie 0,0 dB \xe2\x86\x92 +6,0 dB \xc2\xb7 Sortie \xc3\xa0 son plafond +6,0 dB (+7,5 dB voulus) : dans le mix la voix "
          "arrive \xc3\xa0 -32,0 dB, 1,5 dB sous son niveau \xc2\xb7 fader de piste" },
        { "ceiling, the pass short", false, 6.0f, 7.5f,
          "Output 0.0 dB \xe2\x86\x92 +6.0 dB \xc2\xb7 Output at its ceiling +6.0 dB (+7.5 dB wanted): in the mix the voice "
          "reaches -32.7 dB, 2.2 dB under its level \xc2\xb7 Track fader", 0.7f },
        { "plafond, la passe en dessous", true, 6.0f, 7.5f,
          "Sortie \xc3\xa0 son plafond +6,0 dB (+7,5 dB voulus) : dans le mix la voix arrive \xc3\xa0 -32,7 dB, 2,2 dB sous "
          "son niveau", 0.7f },
        { "ceiling, measured in the mix", false, 6.0f, 7.5f,
          "Output at its ceiling +6.0 dB (+7.5 dB wanted): in the mix the voice reaches -31.9 dB, 1.4 dB under its level",
          0.7f, -31.9f },
        { "plancher, mesur\xc3\xa9 dans le mix", true, -18.0f, -21.4f,
          "Sortie \xc3\xa0 son plancher -18,0 dB (-21,4 dB voulus) : dans le mix la voix arrive \xc3\xa0 -26,3 dB, 4,2 dB "
          "au-dessus de son niveau", 0.0f, -26.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = backs();
        in.changes = { { "sortie", 0.0f, c.after } };
        in.outputHeld = true;
        in.wantedOutput = c.wanted;
        // aimDb is the level meant for the voice in the mix, while targetDb and reachDb are levels
        // of the voice alone. Just the difference between those two carries over to the mix
        // figure.
        in.aimDb = -30.5f;
        in.passLevel.targetDb = -23.6f;
        in.passLevel.reachDb = -23.6f - c.passShort;
        in.landedDb = c.landed;
        EXPECT_TRUE (reportText (in, c.french, 0).contains (u (c.expected))) << reportText (in, c.french, 0);
    }
    // outputHeld keeps its default here and the wanted value equals the -3.2 dB that backs() sets,
    // so no limit is reported.
    auto free = backs();
    free.wantedOutput = -3.2f;
    EXPECT_FALSE (reportText (free, false, 0).contains ("Output at its")) << "no limit, no item";
}

// A take with no stretch of room alone to measure its hiss on: the report says its hiss counted
// as singing, in both languages; a take whose room was heard says nothing of it.
TEST (MixReport, ATakeWithoutRoomToMeasureSaysItsHissCountedAsSinging)
{
    // The untouched input is checked first, so the sentence is shown to come from the flag alone.
    auto in = backs();
    EXPECT_FALSE (reportText (in, false, 0).contains ("hiss"));
    in.backgroundUnknown = true;
    EXPECT_TRUE (reportText (in, false, 0).contains (
        "no stretch of your take without singing to hear its room: any hiss in it counted as singing"));
    EXPECT_TRUE (reportText (in, true, 0).contains (u ("aucun passage sans chant dans ta prise pour en entendre le fond : "
                                                       "son souffle \xc3\xa9ventuel a compt\xc3\xa9 comme du chant")));
}

// The listening pass's own limits: alone the voice misses its target, and in the mix it misses
// its level by that and by what the output's range kept, said in both languages.
TEST (MixReport, LevelHeldWhileListening)
{
    using trobe::mixmap::PassLevel;
    struct Case
    {
        const char* name;
        bool french;
        int limit;
        float reach, after, wanted;
        bool outputHeld;
        const char* expected;
    };
    // The floor row leaves the voice at -12.0 against -23.6, 11.6 dB over, so the mix level is
    // -30.5 + 11.6 = -18.9. The peak row adds two shortfalls, 16.4 dB from the pass and 1.5 dB
    // from the output's ceiling: -30.5 - 17.9 = -48.4. When both limits apply, the mix level is
    // said once, at the end of the Output item.
    const Case cases[] = {
        {"floor", false, PassLevel::floor, -12.0f, -18.0f, -18.0f, false,
         "Level held while listening (Output at its floor -18 dB): alone the voice reaches -12.0 dB (-23.6 dB wanted): "
         "in the mix the voice reaches -18.9 dB, 11.6 dB over its level"},
        {"plancher", true, PassLevel::floor, -12.0f, -18.0f, -18.0f, false,
         "Niveau retenu \xc3\xa0 l'\xc3\xa9"
         "coute (Sortie \xc3\xa0 son plancher -18 dB) : seule, la voix arrive \xc3\xa0 -12,0 dB "
         "(-23,6 dB voulus) : dans le mix la voix arrive \xc3\xa0 -18,9 dB, 11,6 dB au-dessus de son niveau"},
        {"peaks, then the output's ceiling", false, PassLevel::peak, -40.0f, 6.0f, 7.5f, true,
         "Level held while listening (its peaks at the ceiling): alone the voice reaches -40.0 dB (-23.6 dB wanted) "
         "\xc2\xb7 "
         "Output at its ceiling +6.0 dB (+7.5 dB wanted): in the mix the voice reaches -48.4 dB, 17.9 dB under its "
         "level"},
        {"cr\xc3\xaates, puis le plafond", true, PassLevel::peak, -40.0f, 6.0f, 7.5f, true,
         "Niveau retenu \xc3\xa0 l'\xc3\xa9"
         "coute (ses cr\xc3\xaates au plafond) : seule, la voix arrive \xc3\xa0 -40,0 dB (-23,6 dB voulus) \xc2\xb7 "
         "Sortie \xc3\xa0 son plafond +6,0 dB (+7,5 dB voulus) : dans le mix la voix arrive \xc3\xa0 -48,4 dB, 17,9 dB "
         "sous son niveau"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto in = backs();
        // In the floor rows the value before and after is the same -18 dB.
        in.changes = {{"sortie", -18.0f, c.after}};
        in.passLevel.limit = c.limit;
        in.passLevel.targetDb = -23.6f;
        in.passLevel.reachDb = c.reach;
        in.outputHeld = c.outputHeld;
        in.wantedOutput = c.wanted;
        in.aimDb = -30.5f;
        EXPECT_TRUE (reportText (in, c.french, 0).contains (u (c.expected))) << reportText (in, c.french, 0);
        // An unchanged Output must not be called already right when a limit is what kept it there.
        EXPECT_FALSE (reportText (in, c.french, 0).contains ("already right"));
    }
}

TEST (MixReport, DeEsserItemCarriesItsOwnSeparators)
{
    auto in = backs();
    // Three kinds of move: the first de-esser goes from 0 to 35 %, the second from 20 % to nothing
    // and is reported as removed, and the frequency change gets no item of its own, its new value
    // showing inside the sibilance item as 7.2 kHz.
    in.changes = { { "mix_ds_s", 0.0f, 0.35f }, { "mix_ds_h", 0.2f, 0.0f }, { "mix_ds_hz", 8000.0f, 7200.0f } };
    in.dsHz = 7200.0f;
    in.deEss.valid = true;
    in.deEss.sibilanceBefore = -2.0f;
    in.deEss.sibilanceTarget = -6.0f;
    in.deEss.sibilanceAfter = -5.8f;
    // Stored as a positive loss and printed with a minus sign, like the partner dip.
    in.deEss.airLoss = 0.4f;
    const auto text = reportText (in, false, 0);
    EXPECT_TRUE (text.startsWith (u ("Sibilance of your take -2.0 dB (refs -6.0) \xe2\x86\x92 -5.8 dB \xc2\xb7 de-esser 35 % at 7.2 kHz "
                                     "\xc2\xb7 singing highs kept (\xe2\x88\x92" "0.4 dB) (refines itself"))) << text;
    EXPECT_TRUE (text.contains ("Harshness already within the refs: de-esser removed"));
    EXPECT_FALSE (text.contains ("8000")) << "frequency moves are not items";

    // Number 0 gave a text without a header, so one is put in front by hand. splitReport returns
    // it without the " : " that ends it.
    const auto parts = trobe::mixmap::splitReport ("Lead (Lead) : " + text);
    EXPECT_EQ (parts.header, "Lead (Lead)");
    EXPECT_GE (parts.items.size(), 5);
    // Text with no " : " in it has no header to cut off, and the split flag tells the caller so.
    EXPECT_FALSE (trobe::mixmap::splitReport ("no header here").split);
}
} // namespace
} // namespace mix_report_test
