/*
 * Builds the one-line mix report in English or French, and cuts such a line back into a header and
 * items. mixAutoReport gathers the processor's mix state and current parameters into one
 * ReportInput, then reportText runs the item builders in a fixed order. The builders only read
 * that input and append finished phrases to a shared list, and most of them stay silent until the
 * state is 2, when the take has been heard. The phrases are joined with a middle dot, and
 * splitReport depends on that same separator and on the colon that closes the header.
 */
#include "vocal/processor/mixing/mix_report.h"

#include "ui/host_word.h"
#include "vocal/processor/voix_processor.h"

#include <cmath>

namespace trobe::mixmap
{
namespace
{
// Decodes the bytes as UTF-8. The plain juce::String constructor for char pointers expects ASCII,
// so a literal with accents, arrows, the long minus sign or the middle dot has to come through
// here or through Words.
juce::String u (const char* utf8) { return juce::String (juce::CharPointer_UTF8 (utf8)); }

// The report's wording in both languages; `fr` picks one.
struct Words
{
    bool fr;
    juce::String operator() (const char* en, const char* frText) const { return u (fr ? frText : en); }
    juce::String dec (float v) const { return VoixProcessor::formatDecimal (fr, v); }
    juce::String db (float v) const { return VoixProcessor::formatDb (fr, v); }
    juce::String hz (float v) const { return VoixProcessor::formatHz (fr, v); }
    static juce::String pct (float v) { return VoixProcessor::formatPercent (v); }
    static juce::String integer (float v) { return juce::String (juce::roundToInt (v)); }
};

// The role is clamped before it indexes the tables, so -1 reads as Lead and 7 as Choir. Both
// tables must keep five entries in the same order.
juce::String roleName (int role, bool fr)
{
    static const char* en[5] = { "Lead", "Backs", "Ad-libs", "Pad", "Choir" };
    static const char* frNames[5] = { "Lead", "Backs", "Ad-libs", "Nappe", "Ch\xc5\x93ur" };
    role = std::clamp (role, 0, 4);
    return u (fr ? frNames[role] : en[role]);
}

// Linear search by change id. An id without a row falls through to the double width label, which
// is how dbl_width gets its name, so a new id that reaches the general case of changeItems needs
// its own row here.
juce::String label (const juce::String& id, const Words& w)
{
    struct Row
    {
        const char *id, *en, *fr;
    };
    // Some literals are cut in two, as in "m\xc3\xa9" "dium", because a hex escape takes in as
    // many hex digits as follow it. Joined up, the d would become part of the escape. The cut is
    // needed before a digit or any letter from a to f.
    static const Row rows[] = {
        { "ch_level", "Choir", "Ch\xc5\x93ur" },
        { "eq_presence", "Presence", "Pr\xc3\xa9sence" },
        { "eq_air", "Air", "Air" },
        { "rev_mix", "Reverb", "R\xc3\xa9verbe" },
        { "ch_spread", "Choir width", "Largeur du ch\xc5\x93ur" },
        { "s3_width", "3D width", "Largeur 3D" },
        { "high_doubles", "Doubler +12", "Doubleur +12" },
        { "low_doubles", "Doubler \xe2\x88\x92" "12", "Doubleur \xe2\x88\x92" "12" },
        { "high_level", "+12", "+12" },
        { "low_level", "\xe2\x88\x92" "12", "\xe2\x88\x92" "12" },
        { "dbl_level", "Double", "Doublage" },
        { "mix_col_lo", "Ensemble colour: low-mid", "Couleur de l'ensemble : bas-m\xc3\xa9" "dium" },
        { "mix_col_mid", "Ensemble colour: mid", "Couleur de l'ensemble : m\xc3\xa9" "dium" },
        { "mix_col_pres", "Ensemble colour: presence", "Couleur de l'ensemble : pr\xc3\xa9sence" },
        { "mix_col_air", "Ensemble colour: air", "Couleur de l'ensemble : air" },
        { "mix_col_low", "Ensemble colour: low", "Couleur de l'ensemble : grave" },
        { "eq_warmth", "Warmth (too much low)", "Chaleur (grave en trop)" },
    };
    for (const auto& r : rows)
        if (id == r.id)
            return w (r.en, r.fr);
    return w ("Double width", "Largeur du doublage");
}

// Sums up the voice in one item of comma-separated parts: pitch class, width with the layers that
// are on, then tone. Nothing is added unless the take was heard and the portrait is valid.
void portraitItem (const ReportInput& in, const Words& w, juce::StringArray& items)
{
    if (in.state != 2 || ! in.portrait.valid)
        return;
    juce::StringArray parts;
    const float pitch = in.portrait.voicePitch();
    // A pitch of 40 Hz or less is treated as no usable pitch and the part is left out, so the item
    // then starts with the width.
    if (pitch > 40.0f)
    {
        // Each limit belongs to the class above it: 150 Hz is already mid and 260 Hz already high.
        // A pitch of 180 gives "mid voice 180 Hz". The class uses the unrounded value, so 149.6
        // still reads as low although it prints as 150.
        const auto cls = pitch < 150.0f   ? w ("low voice ", "voix grave ")
                         : pitch < 260.0f ? w ("mid voice ", "voix m\xc3\xa9" "dium ")
                                          : w ("high voice ", "voix aigu\xc3\xab ");
        parts.add (cls + Words::integer (pitch) + " Hz");
    }
    const float side = in.portrait.sideShare();
    // A share of 0.08 is already a bit wide and 0.22 already wide.
    auto width = side < 0.08f ? w ("centred", "au centre") : side < 0.22f ? w ("a bit wide", "un peu large")
                                                                          : w ("wide", "large");
    // The layers that are switched on go in brackets after the width, because they help explain
    // it: "wide (double, 3D)". With none on, the brackets are left out too.
    juce::StringArray layers;
    if (in.dblOn) layers.add (w ("double", "doublage"));
    if (in.s3On) layers.add ("3D");
    if (in.choirOn) layers.add (w ("choir", "ch\xc5\x93ur"));
    if (in.lowOn) layers.add (u ("\xe2\x88\x92" "12"));
    if (in.highOn) layers.add ("+12");
    if (in.vbOn) layers.add ("Zuz Ezuv");
    if (! layers.isEmpty())
        width << " (" << layers.joinIntoString (", ") << ")";
    parts.add (width);
    const float tilt = in.portrait.tilt();
    // Tilt is negative in the usual range here: -8 is bright, -12 balanced, -18 dark. Exactly -9
    // and -17 both count as balanced.
    parts.add (tilt > -9.0f ? w ("bright", "brillante") : tilt < -17.0f ? w ("dark", "sombre") : w ("balanced", "\xc3\xa9quilibr\xc3\xa9" "e"));
    items.add (parts.joinIntoString (", "));
}

// Writes the items for the "sortie" change: the adopted beat source if there is one, one level
// phrase, then, for a heard take, the warnings and the reasons why the voice misses its level.
void levelItems (const ReportInput& in, const Words& w, const MixChange& c, juce::StringArray& items)
{
    const float delta = std::abs (c.after - c.before);
    if (in.adoptedKeySource.isNotEmpty())
        items.add (w ("now listens to the beat (", "\xc3\xa9" "coute maintenant la prod (") + in.adoptedKeySource + ")");
    // The first matching case wins, so the order carries meaning. "prod" comes before the state
    // tests, the two state 1 texts come before the kept-level ones, and a non-empty word other
    // than "short" or "timeout" ends as take not found. "Already right" needs both a change under
    // 0.05 dB and a pass that met no limit; a limited pass prints the Output figures even when
    // they are equal.
    juce::String level;
    if (in.modeWord == "prod")
    {
        // Nothing was heard: the plan's change is made from 0 dB, and the voice sits at its
        // chain's own level with it. Sit on the beat only measures; it moves no audio.
        level = w ("level: no take to listen to, Output set from 0 dB by the plan alone",
                   "niveau : pas de prise \xc3\xa0 \xc3\xa9" "couter, Sortie r\xc3\xa9gl\xc3\xa9" "e depuis 0 dB par le plan seul");
        // The leading middle dot is also the report's separator, so splitReport turns this tail
        // into an item of its own.
        if (delta >= 0.05f)
            level << w (" \xc2\xb7 Output ", " \xc2\xb7 Sortie ") << w.db (c.before) << u (" \xe2\x86\x92 ") << w.db (c.after);
    }
    else if (in.state == 1 && in.live)
        level = w ("level: no recorded take, start playback", "niveau : pas de prise enregistr\xc3\xa9" "e, lance la lecture");
    else if (in.state == 1)
        level = w ("listening to your take through your whole chain\xe2\x80\xa6",
                   "j'\xc3\xa9" "coute ta prise dans toute ta cha\xc3\xaene\xe2\x80\xa6");
    else if (in.modeWord == "short")
        level = w ("level kept: under 6 s of singing", "niveau gard\xc3\xa9 : moins de 6 s de chant");
    else if (in.modeWord == "timeout")
        level = w ("level kept: take took too long to prepare", "niveau gard\xc3\xa9 : prise trop longue \xc3\xa0 pr\xc3\xa9parer");
    else if (in.modeWord.isNotEmpty())
        level = w ("level kept: take not found", "niveau gard\xc3\xa9 : prise introuvable");
    else if (in.state == 0)
        level = w ("level: not heard", "niveau : pas entendue");
    else if (delta < 0.05f && in.passLevel.limit == PassLevel::none)
        level = w ("level already right", "niveau d\xc3\xa9j\xc3\xa0 bon");
    else
        level = w ("Output ", "Sortie ") + w.db (c.before) + u (" \xe2\x86\x92 ") + w.db (c.after);
    items.add (level);
    // What follows describes the result of listening, which exists only in state 2.
    if (in.state != 2) return;
    if (in.takeUnsettled)
        items.add (w ("Take still being rendered after 20 s: heard as it was then",
                      "Prise encore en rendu apr\xc3\xa8s 20 s : \xc3\xa9" "cout\xc3\xa9" "e telle qu'elle \xc3\xa9" "tait"));
    if (in.backgroundUnknown)
        items.add (w ("no stretch of your take without singing to hear its room: any hiss in it counted as singing",
                      "aucun passage sans chant dans ta prise pour en entendre le fond : son souffle \xc3\xa9ventuel a "
                      "compt\xc3\xa9 comme du chant"));
    // Where the listening pass heard the voice against its target (what its correction could
    // not give, or the step it stopped short by), then what the output's range kept from the
    // plan: the voice misses its level in the mix by both. Once the voice has played in the mix
    // since, where it was measured there: the live chain need not land exactly on its plan.
    const auto& pass = in.passLevel;
    // Negative when the listening pass ended below its target: reaching -20 for a target of -18
    // gives -2.
    const float passMiss = pass.reachDb - pass.targetDb;
    // Positive at the floor, negative at the ceiling. With +8 wanted and Output held at +6 this is
    // -2, which adds to a pass miss of -2 for 4 dB under in all.
    const float outputMiss = in.outputHeld ? c.after - in.wantedOutput : 0.0f;
    // A landedDb of -150 or less means nothing has been measured in the mix yet, so the miss is
    // predicted from the two parts. Once measured, it replaces the prediction: with an aim of -14
    // and a landing at -15.5 the miss is -1.5, and aimDb + missed below gives back -15.5.
    const float missed = in.landedDb > -150.0f ? in.landedDb - in.aimDb : passMiss + outputMiss;
    // Prepared once because either of the two items below may need it. The distance is printed
    // without a sign, since the words "over" or "under" already carry it.
    const auto reach = w (": in the mix the voice reaches ", " : dans le mix la voix arrive \xc3\xa0 ") +
                       w.db (in.aimDb + missed) + ", " + w.dec (std::abs (missed)) +
                       (missed > 0.0f ? w (" dB over its level", " dB au-dessus de son niveau")
                                      : w (" dB under its level", " dB sous son niveau"));
    if (pass.limit != PassLevel::none)
    {
        // A limit that is neither peak nor floor is reported as the ceiling, so a new PassLevel
        // limit needs its own case here. The -18 and +6 are part of the wording and must follow
        // the Output range if it changes; the outputHeld item below prints the real value instead.
        const auto limit =
            pass.limit == PassLevel::peak    ? w ("its peaks at the ceiling", "ses cr\xc3\xaates au plafond")
            : pass.limit == PassLevel::floor ? w ("Output at its floor -18 dB", "Sortie \xc3\xa0 son plancher -18 dB")
                                             : w ("Output at its ceiling +6 dB", "Sortie \xc3\xa0 son plafond +6 dB");
        auto text = w ("Level held while listening (", "Niveau retenu \xc3\xa0 l'\xc3\xa9"
                                                       "coute (") +
                    limit + w ("): alone the voice reaches ", ") : seule, la voix arrive \xc3\xa0 ") +
                    w.db (pass.reachDb) + " (" + w.db (pass.targetDb) + w (" wanted)", " voulus)");
        // When Output was held too, the next item ends with this sentence, so it is left out here
        // to avoid saying it twice.
        if (!in.outputHeld) text << reach;
        items.add (text);
    }
    if (in.outputHeld)
    {
        // An Output above the wanted value can only have been stopped by the floor: -20 wanted and
        // -18 set gives +2. Otherwise it was stopped by the ceiling.
        const bool floor = outputMiss > 0.0f;
        items.add ((floor ? w ("Output at its floor ", "Sortie \xc3\xa0 son plancher ")
                          : w ("Output at its ceiling ", "Sortie \xc3\xa0 son plafond ")) +
                   w.db (c.after) + " (" + w.db (in.wantedOutput) + w (" wanted)", " voulus)") + reach);
    }
    if (in.modeWord != "prod")
        // Only FL Studio's bridge tells us its fader; any other host's is assumed at unity.
        items.add (in.flLink > 0.5f
                       ? w ("FL fader ", "fader FL ") + w.db (in.flFader)
                       : ui::flOrHost (w ("FL fader taken as 0 dB", "fader FL suppos\xc3\xa9 \xc3\xa0 0 dB"),
                                       w ("Track fader taken as 0 dB", "fader de piste suppos\xc3\xa9 \xc3\xa0 0 dB"),
                                       w.fr));
}

// Serves both de-esser changes: "mix_ds_h" reads the harshness figures and dhHz, the other id the
// sibilance figures and dsHz.
void deEssItem (const ReportInput& in, const Words& w, const MixChange& c, juce::StringArray& items)
{
    const bool harsh = c.id == "mix_ds_h";
    auto text = harsh ? w ("Harshness ", "Duret\xc3\xa9 ") : w ("Sibilance ", "Sifflantes ");
    // An amount this close to zero means the de-esser is off, so frequency and measurements are
    // left out.
    if (c.after < 0.001f)
    {
        items.add (text + w ("already within the refs: de-esser removed", "d\xc3\xa9j\xc3\xa0 dans les r\xc3\xa9" "f. : d\xc3\xa9-esseur retir\xc3\xa9"));
        return;
    }
    const auto& m = in.deEss;
    const float before = harsh ? m.harshnessBefore : m.sibilanceBefore;
    const float after = harsh ? m.harshnessAfter : m.sibilanceAfter;
    const float target = harsh ? m.harshnessTarget : m.sibilanceTarget;
    // The measured figures need a valid measurement, while the amount and frequency are printed
    // either way. The text runs: level in the take, reference in brackets, arrow, level after. The
    // middle dot at the end makes splitReport cut the item here.
    if (m.valid)
        text << w ("of your take ", "de ta prise ") << w.dec (before) << " dB (" << w ("refs ", "r\xc3\xa9" "f. ")
             << w.dec (target) << u (") \xe2\x86\x92 ") << w.dec (after) << u (" dB \xc2\xb7 ");
    text << w ("de-esser ", "d\xc3\xa9-esseur ") << Words::pct (c.after) << w (" at ", " \xc3\xa0 ")
         << w.hz (harsh ? in.dhHz : in.dsHz);
    // The minus sign is written by hand, so presenceLoss and airLoss have to be positive amounts
    // to read correctly.
    if (m.valid)
        text << w (" \xc2\xb7 singing highs kept (", " \xc2\xb7 aigus du chant gard\xc3\xa9s (") << u ("\xe2\x88\x92")
             << w.dec (harsh ? m.presenceLoss : m.airLoss) << " dB)";
    text << w (" (refines itself by listening to the final sound during playback)",
               " (s'affine en \xc3\xa9" "coutant le son final pendant la lecture)");
    items.add (text);
}

// Walks the changes in the order they were given, so that order is also their order in the report.
// A change may add no item, one, or several, as "sortie" does through levelItems.
void changeItems (const ReportInput& in, const Words& w, juce::StringArray& items)
{
    const auto arrow = u (" \xe2\x86\x92 ");
    // A negative spread means there was too little singing to measure the gap between passages, so
    // the note built from it below is used only from 0 up.
    const float spread = in.portrait.values[Portrait::spreadAt];
    const auto spreadNote = w (" (gap between your passages ", " (\xc3\xa9" "cart entre tes passages ") + w.dec (spread) + " dB)";
    for (const auto& c : in.changes)
    {
        const float delta = std::abs (c.after - c.before);
        // Several ids in the chain below are skipped on purpose, as settings that go with another
        // change. Three of them, mix_dh_hz, mix_ds_hz and prod_mid_hz, still show up: their values
        // come in as dhHz, dsHz and prodMidHz and are printed inside the item for the matching
        // amount.
        const auto& id = c.id;
        if (id == "lvl_ride")
        {
            if (in.state != 2)
                continue;
            // Going from 0.500 to 0.503 counts as kept, while 0.50 to 0.51 prints both values.
            // Without a measured spread, a kept value gets no note, but a changed one says it came
            // from the role.
            if (delta < 0.004f)
                items.add ("Passages " + Words::pct (c.after) + w (" kept", " gard\xc3\xa9") + (spread >= 0.0f ? spreadNote : juce::String()));
            else
                items.add ("Passages " + Words::pct (c.before) + arrow + Words::pct (c.after)
                           + (spread >= 0.0f ? spreadNote
                                             : w (" (not enough singing to measure: role value)",
                                                  " (pas assez de chant pour mesurer : valeur du r\xc3\xb4le)")));
        }
        else if (id == "sortie")
            levelItems (in, w, c, items);
        else if (id == "voice_pan")
            items.add (w ("Pan ", "Place ") + VoixProcessor::formatPan (c.before) + arrow + VoixProcessor::formatPan (c.after)
                       + w (" (backing voices spread, centre for the lead)", " (ch\xc5\x93urs \xc3\xa9" "cart\xc3\xa9s, le centre \xc3\xa0 la lead)"));
        else if (id == "prod_on")
            items.add (w ("Beat module on: the beat's peaks (120\xe2\x80\x93" "500 Hz) dip while you sing",
                          "Module Beat allum\xc3\xa9 : les pics de la prod (120\xe2\x80\x93" "500 Hz) se creusent quand tu chantes"));
        else if (id == "mix_dh_hz" || id == "mix_ds_hz" || id == "mix_ds_live" || id == "mix_dh_thr" || id == "mix_ds_thr"
                 || id == "mix_ds_oct" || id == "mix_col_low_hz" || id == "prod_mid_hz")
            continue;
        else if (id == "prod_mid_db")
        {
            // The after value is the depth of the dip as a positive number of dB. Under 0.05 it is
            // reported as no dip at all, without the frequency or the comparison with the
            // references.
            if (c.after < 0.05f)
                items.add (w ("Mid room: the beat doesn't cover your voice (nothing dipped)",
                              "Place dans les m\xc3\xa9" "diums : la prod ne couvre pas ta voix (rien creus\xc3\xa9)"));
            else
                items.add (w ("Mid room: the beat covered your voice's body (", "Place dans les m\xc3\xa9" "diums : la prod couvrait le corps de ta voix (")
                           + w.db (in.plan.bodyDeviation) + w (" vs refs) \xe2\x86\x92 it dips by ", " vs r\xc3\xa9" "f.) \xe2\x86\x92 elle se creuse de ")
                           + w.dec (c.after) + " dB " + w ("at ", "\xc3\xa0 ") + Words::integer (in.prodMidHz)
                           + w (" Hz while you sing (Key)", " Hz quand tu chantes (Key)"));
        }
        else if (id == "mix_ds_h" || id == "mix_ds_s")
            deEssItem (in, w, c, items);
        else if (id == "pan_live")
            items.add (c.after > 0.5f ? w ("Live pan: each phrase takes the freest spot among the voices singing with you",
                                           "Pan vivant : \xc3\xa0 chaque phrase, la place la plus libre entre les voix qui chantent avec toi")
                                      : w ("Live pan off (you sing alone with the lead)", "Pan vivant retir\xc3\xa9 (tu chantes seul avec la lead)"));
        else if (id == "fx_live")
            items.add (c.after > 0.5f ? w ("Shared reverb: shared with the voices singing at the same time, opens in the lead's gaps",
                                           "R\xc3\xa9verbe partag\xc3\xa9" "e : se partage avec les voix qui chantent en m\xc3\xaame temps, s'ouvre dans les trous de la lead")
                                      : w ("Shared reverb off", "R\xc3\xa9verbe partag\xc3\xa9" "e retir\xc3\xa9" "e"));
        else if (id == "space_time" || id == "rev_time" || id == "space_pre")
        {
            // Only the pre-delay asks formatTime for milliseconds; the space and reverb times use
            // its other form.
            const bool millis = id == "space_pre";
            const auto name = id == "space_time" ? w ("Space (like the lead)", "Espace (comme la lead)")
                              : id == "rev_time" ? w ("Reverb (like the lead)", "R\xc3\xa9verbe (comme la lead)")
                                                 : w ("Pre-delay (like the lead)", "Pr\xc3\xa9-d\xc3\xa9lai (comme la lead)");
            items.add (name + " " + VoixProcessor::formatTime (millis, w.fr, c.before) + arrow
                       + VoixProcessor::formatTime (millis, w.fr, c.after));
        }
        else
        {
            // An id that gets this far is printed in dB unless it is listed here. The suffix
            // covers high_doubles and low_doubles. A new percentage setting has to be added to
            // this test as well as to the rows in label.
            const bool percent = id.endsWith ("_doubles") || id == "dbl_width" || id == "ch_spread" || id == "rev_mix"
                                 || id == "s3_width";
            auto value = [&] (float v) { return percent ? Words::pct (v) : w.db (v); };
            items.add (label (id, w) + " " + value (c.before) + arrow + value (c.after));
        }
    }
}

// Says how busy the beat is where the words sit, or, when that was not measured, what to do so it
// can be heard. The advice depends on whether a Key reference is already there, since that gives a
// level but no frequencies.
void beatItem (const ReportInput& in, const Words& w, juce::StringArray& items)
{
    if (in.state != 2)
        return;
    const auto& p = in.plan;
    // A value of -90 or less stands for beat frequencies that were never heard.
    if (p.beatMidExcess > -90.0f)
    {
        // Compares with the reference figure, which differs slightly between the lead and the
        // other roles. For a lead, an excess of 0.2 gives 0.2 + 1.4 = 1.6, over 1, so the beat is
        // busier; within 1 dB either way it counts as equal. The printed figure is this
        // difference, not the raw excess.
        const float d = p.beatMidExcess - (in.role == 0 ? -1.4f : -1.5f);
        auto text = d > 1.0f    ? w ("beat busier than in the refs where your words are (", "prod plus charg\xc3\xa9" "e que dans les r\xc3\xa9" "f. l\xc3\xa0 o\xc3\xb9 tu parles (")
                    : d < -1.0f ? w ("beat clearer than in the refs where your words are (", "prod plus d\xc3\xa9gag\xc3\xa9" "e que dans les r\xc3\xa9" "f. l\xc3\xa0 o\xc3\xb9 tu parles (")
                                : w ("beat as busy as in the refs where your words are (", "prod charg\xc3\xa9" "e comme dans les r\xc3\xa9" "f. l\xc3\xa0 o\xc3\xb9 tu parles (");
        text << w.db (d) << ", " << w ("mostly ", "surtout ") << w.hz (p.beatBusyHz) << ")";
        if (std::abs (p.midLift) >= 0.05f)
            text << u (" \xe2\x86\x92 ") << w.db (p.midLift);
        items.add (text);
    }
    else if (in.hasKeyReference)
        items.add (ui::withHost (w ("beat frequencies not heard yet: play the song (sidechain in {host}; Key only gives its level)",
                                    "fr\xc3\xa9quences de la prod pas encore entendues : lance une lecture (sidechain dans {host} ; Key ne donne que son volume)"),
                                 w.fr));
    else
        items.add (ui::withHost (w ("beat not heard (route it to a sidechain in {host} and play once so it counts)",
                                    "prod pas entendue (branche-la en sidechain dans {host} et lance une lecture pour qu'elle compte)"),
                                 w.fr));
}

// Explains how a voice makes way for the lead and for its partners. The lead itself gets none of
// these items, and neither does a take that has not been heard.
void leadItems (const ReportInput& in, const Words& w, juce::StringArray& items)
{
    if (in.state != 2 || in.role == 0)
        return;
    const auto& p = in.plan;
    // A negative overlap means it is not known. Zero is a real result and is printed.
    if (p.leadOverlap >= 0.0f)
    {
        auto text = w ("sings ", "chante ") + Words::pct (p.leadOverlap) + w (" of the time with the lead", " du temps avec la lead");
        // The room left for the lead is mentioned only if a frequency was chosen and the link
        // amount is above 0.01. 2500 Hz is written as 2.5 kHz.
        if (p.roomHz > 0.0f && in.linkAmount > 0.01f)
            text << w (", leaves it ", ", lui laisse ") << w.dec (p.roomHz / 1000.0f) << " kHz";
        items.add (text);
    }
    // Names and links are two lists matched by index, so they must be filled in the same order.
    // The loop ends with the shorter one, which keeps both lookups in range if their sizes differ.
    for (int i = 0; i < in.partnerNames.size() && (size_t) i < p.partners.size(); ++i)
    {
        const auto& link = p.partners[(size_t) i];
        items.add (w ("leaves ", "laisse ") + w.hz (link.dipHz) + u (" (\xe2\x88\x92") + w.dec (link.dipDb) + " dB) "
                   + w ("to ", "\xc3\xa0 ") + VoixProcessor::textBeforeDot (in.partnerNames[i])
                   + w (" when you sing together (", " quand vous chantez ensemble (") + Words::integer (100.0f * link.overlapShare)
                   + " %)");
    }
    // Cuts are negative and the lift further down is positive. Each appears only beyond 0.05 dB,
    // so a step too small to matter adds no item. The -10.9 is the reference level, relative to
    // the lead, that is quoted beside the measured one.
    if (p.ensembleCut < -0.05f)
        items.add (w.db (p.ensembleCut) + w (": all voices together covered the lead (", " : toutes les voix ensemble couvraient la lead (")
                   + w.db (p.ensembleLevel) + w (" under it, refs ", " sous elle, r\xc3\xa9" "f. ") + w.db (-10.9f) + ")");
    if (p.presenceChange < -0.05f)
        items.add (w ("too bright next to the lead (", "trop brillante face \xc3\xa0 la lead (") + w.db (p.brightnessExcess)
                   + w (" vs the refs) \xe2\x86\x92 presence ", " par rapport aux r\xc3\xa9" "f.) \xe2\x86\x92 pr\xc3\xa9sence ")
                   + w.db (p.presenceChange));
    if (p.crowdCut < -0.05f)
        items.add (w.db (p.crowdCut) + w (": other voices sing at the same time (", " : d'autres voix chantent en m\xc3\xaame temps (")
                   + w.dec (p.crowdFigure) + ")");
    if (p.gapLift > 0.05f)
        items.add (w.db (p.gapLift) + w (": answers in the lead's gaps", " : r\xc3\xa9pond dans les trous de la lead"));
}
} // namespace

// The calls below set the order of the report: portrait, changes, beat, lead, then the note on
// kept effects. A number of 0 or less asks for the body alone, without name and role.
juce::String reportText (const ReportInput& in, bool french, int number)
{
    const Words w { french };
    juce::StringArray items;
    portraitItem (in, w, items);
    changeItems (in, w, items);
    beatItem (in, w, items);
    leadItems (in, w, items);
    if (in.keepEffects && in.state != 0)
        items.add (w ("your effects and placements kept (pan, reverbs, echo, space, widths, 3D, doubles, octaves, choir)",
                      "tes effets et placements gard\xc3\xa9s (pan, r\xc3\xa9verbes, \xc3\xa9" "cho, espace, largeurs, 3D, doublages, octaves, ch\xc5\x93ur)"));
    // splitReport looks for exactly this separator, so the two must change together.
    const auto body = items.joinIntoString (u (" \xc2\xb7 "));
    if (number <= 0)
        return body;
    // Two instances on one track carry its name: each is told apart by its place among them.
    const auto name = in.name.isEmpty() ? "Tavine " + juce::String (number)
                      : in.twin > 0     ? in.name + " #" + juce::String (in.twin)
                                        : in.name;
    // The colon and space that close the header are what splitReport cuts at. A second instance of
    // a track called Vox, in the Backs role, starts with "Vox #2 (Backs) : ".
    return name + " (" + roleName (in.role, french) + ") : " + body;
}

// Takes a report with its header and undoes the joining. Phrases that contain the separator
// themselves, such as a measured de-esser item, come back as several pieces, so the count can be
// higher than the number of items reportText added.
ReportParts splitReport (const juce::String& text)
{
    ReportParts parts;
    const int at = text.indexOf (": ");
    // Without a colon and space there is no header to cut off; split stays as ReportParts sets it
    // by default and the caller gets no items.
    if (at < 0)
        return parts;
    parts.split = true;
    parts.header = text.substring (0, at).trim();
    auto rest = text.substring (at + 2);
    const auto sep = u (" \xc2\xb7 ");
    for (;;)
    {
        const int k = rest.indexOf (sep);
        const auto piece = (k < 0 ? rest : rest.substring (0, k)).trim();
        // Pieces that are empty after trimming are dropped, so an empty body gives no items.
        if (piece.isNotEmpty())
            parts.items.add (piece);
        // The last piece has no separator after it, so it must be added before the loop ends.
        if (k < 0)
            break;
        // length() counts characters, not bytes, which matches indexOf and substring: the
        // separator is 3 characters long although it takes 4 bytes in UTF-8.
        rest = rest.substring (k + sep.length());
    }
    return parts;
}
} // namespace trobe::mixmap

// Fills the input from two sources: the stored results of the mix pass, and parameters as they
// stand now. Layer switches, fader and frequencies therefore follow later edits, while the before
// and after values stay those of the pass.
juce::String VoixProcessor::mixAutoReport (bool french, int number, int twin) const
{
    trobe::mixmap::ReportInput in;
    in.role = std::clamp ((int) paramValue ("role"), 0, 4);
    in.name = textBeforeDot (linkName());
    in.twin = twin;
    // Loaded once, so all the builders work from the same state even if it changes while the text
    // is being built.
    in.state = mix.state.load();
    in.portrait = mix.portrait;
    in.plan = mix.appliedPlan;
    in.partnerNames = mix.partnerNames;
    in.changes = mix.changes;
    in.adoptedKeySource = adoptedKeySource;
    in.deEss = mix.deEss;
    in.live = mix.liveMeasure.load();
    in.modeWord = mix.modeWord;
    in.keepEffects = mixAutoKeepEffects();
    in.hasKeyReference = hasKeyReference();
    in.dblOn = paramValue ("dbl_on") > 0.5f;
    in.s3On = paramValue ("s3_on") > 0.5f;
    in.choirOn = paramValue ("choir_on") > 0.5f;
    in.lowOn = paramValue ("low_on") > 0.5f;
    in.highOn = paramValue ("high_on") > 0.5f;
    in.vbOn = paramValue ("vb_on") > 0.5f;
    in.flFader = paramValue ("fl_fader");
    in.flLink = paramValue ("fl_link");
    in.linkAmount = paramValue ("link_amt");
    in.outputHeld = mix.outputHeld;
    in.passLevel = mix.passLevel;
    in.takeUnsettled = mix.takeUnsettled;
    in.backgroundUnknown = mix.backgroundUnknown;
    in.wantedOutput = mix.wantedOutput;
    // The level the voice should have in the mix: the general target plus the change the applied
    // plan asks for. levelItems measures landedDb against it, so both must be on the same scale.
    in.aimDb = mixTargetLevel() + mix.appliedPlan.levelChange;
    // Relaxed order is enough for a single figure that is only displayed; it gives no ordering for
    // the other fields read here.
    in.landedDb = mix.landedDb.load (std::memory_order_relaxed);
    in.prodMidHz = paramValue ("prod_mid_hz");
    in.dhHz = paramValue ("mix_dh_hz");
    in.dsHz = paramValue ("mix_ds_hz");
    return trobe::mixmap::reportText (in, french, number);
}
