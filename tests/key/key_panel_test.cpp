/*
 * Checks what the Key panel shows and what it sends back. Values travel from the processor's
 * published fields, or from a controller through the shared link blocks, into the panel's readout;
 * names, language, zoom-independent layout and theme choices are driven through the panel's own
 * controls. Slots, settings and the theme are shared by the whole process, so the fixture resets
 * them around each test. The panel picks up outside changes such as a rename or a new theme when
 * tick() runs, and the tests call it by hand.
 */
#include "../foundation/link_test_blocks.h"
#include "../foundation/temp_data_dir.h"

#include "foundation/name_text.h"
#include "key/key_editor.h"
#include "key/key_processor.h"
#include "ui/palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace tl = trobe::link;

namespace
{
juce::String u (const char* s) { return juce::String::fromUTF8 (s); }

// Builds a plain move event with no buttons down, with the component as both target and origin.
// The tests hand it straight to the panel's mouse handlers, so no real pointer or message loop is
// involved.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, pos, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, 1, false);
}

// The kit as the processors run it, settings in a fresh folder, link blocks cleared.
class KeyPanelTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        trobe::ui::applyTheme (0);
        lb = tl::linkView();
        pb = tl::prodView();
        ASSERT_NE (lb, nullptr);
        ASSERT_NE (pb, nullptr);
        // Slots taken by an earlier test in this process would otherwise still hold names and
        // controls. The producer block is set up again after its slots are zeroed; the other order
        // would wipe whatever the set-up puts in them.
        std::memset (&lb->slots, 0, sizeof (lb->slots));
        std::memset (&pb->slots, 0, sizeof (pb->slots));
        tl::initialiseProdBlock (pb, sizeof (tl::ProdBlock));
    }

    void TearDown() override
    {
        trobe::ui::applyTheme (0);
        TempDataDir::TearDown();
    }

    static std::unique_ptr<KeyEditor> open (KeyProcessor& p)
    {
        return std::unique_ptr<KeyEditor> (dynamic_cast<KeyEditor*> (p.createEditor()));
    }

    // The default block of 480 samples at 48 kHz is 10 ms of audio, which the block counts in the
    // tests rely on. The tests ask for the processor's own link slot after this call.
    static void prepare (KeyProcessor& p, double fs = 48000.0, int block = 480)
    {
        p.setPlayConfigDetails (2, 2, fs, block);
        p.prepareToPlay (fs, block);
    }

    // Reads the name from the shared block itself, not from the processor, so it shows what was
    // really published.
    juce::String slotName (int slot) const { return juce::String::fromUTF8 (lb->slots[slot].name); }

    // Views of the link's blocks, fetched in SetUp and not owned by the fixture.
    tl::LinkBlock* lb = nullptr;
    tl::ProdBlock* pb = nullptr;
};

// The values the processor publishes, and what the panel must read from them in each language.
struct ReadoutCase
{
    const char* name;
    KeyPanel::Published v;
    bool french;
    const char *keyName, *relative, *modeWord, *scale, *chord, *degree, *degreeLabel, *tuning, *reference,
        *confidence, *module;
    // What the readout flags must be: a chord outside the key, the warm confidence colour, and a
    // live controller.
    bool borrowed, warm, active;
    // The fill of the level bar from 0 to 1 on a decibel scale, not the linear level that was
    // published.
    float level;
};

// Overwrites the full set of published values, so one processor can serve case after case with
// nothing left from the last.
void publish (KeyProcessor& p, const KeyPanel::Published& v)
{
    p.beatLevel = v.beatLevel;
    p.keyCode = v.keyCode;
    p.chordCode = v.chordCode;
    p.tuningCents = v.tuningCents;
    p.keyConfidence = v.keyConfidence;
    p.beatModuleActive = v.beatModuleActive;
    p.lowPassHz = v.lowPassHz;
    p.highPassHz = v.highPassHz;
}

// Takes the high-pass before the low-pass, while Published holds the low-pass first; the return
// line swaps them. The defaults of 20 Hz and 20 kHz stand for an open filter.
KeyPanel::Published state (float level, int key, int chord, float cents, float confidence, bool active = false,
                            float hp = 20.0f, float lp = 20000.0f)
{
    return { level, key, chord, cents, confidence, active, lp, hp };
}
} // namespace

TEST_F (KeyPanelTest, ReadoutsOfPublishedStatesInBothLanguages)
{
    const auto none = state (0.0f, -1, -1, 0.0f, 0.0f);
    // A confidence of exactly 0.5 is not warm; the limit belongs to the accent side.
    const auto major = state (1.0f, 9, -1, 0.04f, 0.5f);                // A major, in tune
    // 0.499 prints as 50 % but is still warm, because the colour is chosen from the raw value and
    // not from the rounded text.
    const auto minorChord = state (0.5f, 14, 10, 0.0f, 0.499f);          // D minor, B flat chord
    const auto borrowed = state (0.1f, 0, 10, 0.0f, 0.9f);               // C major, B flat chord
    // Without a key the chord is still named, but tuning and confidence show a dash whatever was
    // published.
    const auto keylessChord = state (0.1f, -1, 10, 5.0f, 0.9f);          // a chord before any key
    const auto detuned = state (0.2f, 21, 16, -12.34f, 0.82f);           // A minor, E minor chord, 12 c flat
    const auto sharp = state (0.2f, 3, 19, 7.5f, 0.7f);                  // E flat major, G minor chord
    const auto driven = state (0.2f, 3, 19, 7.5f, 0.7f, true, 120.0f, 8500.0f);
    // 21 Hz and 19 kHz are not quite the ends of the range and still read as an open filter.
    const auto open = state (0.2f, 3, 19, 7.5f, 0.7f, true, 21.0f, 19000.0f);
    // The same filter values as the driven case with the active flag off: the flag alone decides,
    // so the strip shows the hint.
    const auto stale = state (0.2f, 3, 19, 7.5f, 0.7f, false, 120.0f, 8500.0f); // filter values left behind

    // The literal is split after \x9c because the "B" of Beat would be taken as another hex digit.
    // The quotes differ by language.
    const char* hintEn = "Pick \xe2\x80\x9c"
                         "Beat\xe2\x80\x9d in the Sidechain list of Tavine, Tambrel or Lirova.";
    const char* hintFr = "Choisis \xc2\xab Beat \xc2\xbb dans la liste Sidechain de Tavine, Tambrel ou Lirova.";
    const char* dash = "\xe2\x80\x94";
    // Level runs from -54 dB (0) to 0 dB (1): 0.1 is -20 dB, so (54 - 20) / 54 = 34/54. The
    // reference pitch is 440 x 2^(cents / 1200): -12.34 cents gives 436.875, shown as 436.9, and
    // +7.5 gives 441.9. With no key it reads as a plain 440 without a decimal.
    const ReadoutCase cases[] {
        { "no key yet", none, false, dash, "", "Listening\xe2\x80\xa6", "press play", dash, "", "", dash, "A = 440 Hz",
          dash, hintEn, false, true, false, 0.0f },
        { "no key yet", none, true, dash, "", "En \xc3\xa9" "coute\xe2\x80\xa6", "lance la lecture", dash, "", "", dash,
          "La = 440 Hz", dash, hintFr, false, true, false, 0.0f },
        { "a major key", major, false, "A", "relative F#m", "MAJOR", "A  B  C#  D  E  F#  G#", dash, "", "", "0.0 c",
          "A = 440.0 Hz", "50 %", hintEn, false, false, false, 1.0f },
        { "a major key", major, true, "La", "relative Fa# m", "MAJEUR", "La  Si  Do#  R\xc3\xa9  Mi  Fa#  Sol#", dash, "",
          "", "0,0 c", "La = 440,0 Hz", "50 %", hintFr, false, false, false, 1.0f },
        { "a minor key with a chord", minorChord, false, "D", "relative F maj", "MINOR", "D  E  F  G  A  Bb  C", "Bb", "VI",
          "degree", "0.0 c", "A = 440.0 Hz", "50 %", hintEn, false, true, false, (20.0f * std::log10 (0.5f) + 54.0f) / 54.0f },
        { "a minor key with a chord", minorChord, true, "R\xc3\xa9", "relative Fa maj.", "MINEUR",
          "R\xc3\xa9  Mi  Fa  Sol  La  Sib  Do", "Sib", "VI", "degr\xc3\xa9", "0,0 c", "La = 440,0 Hz", "50 %", hintFr, false,
          true, false, (20.0f * std::log10 (0.5f) + 54.0f) / 54.0f },
        { "a borrowed chord", borrowed, false, "C", "relative Am", "MAJOR", "C  D  E  F  G  A  B", "A#", "bVII", "borrowed",
          "0.0 c", "A = 440.0 Hz", "90 %", hintEn, true, false, false, 34.0f / 54.0f },
        { "a borrowed chord", borrowed, true, "Do", "relative La m", "MAJEUR", "Do  R\xc3\xa9  Mi  Fa  Sol  La  Si", "La#",
          "bVII", "emprunt\xc3\xa9", "0,0 c", "La = 440,0 Hz", "90 %", hintFr, true, false, false, 34.0f / 54.0f },
        { "a chord before any key", keylessChord, false, dash, "", "Listening\xe2\x80\xa6", "press play", "Bb", "", "", dash,
          "A = 440 Hz", dash, hintEn, false, false, false, 34.0f / 54.0f },
        { "a detuned beat", detuned, false, "A", "relative C maj", "MINOR", "A  B  C  D  E  F  G", "Em", "v", "degree",
          "-12.3 c", "A = 436.9 Hz", "82 %", hintEn, false, false, false, (20.0f * std::log10 (0.2f) + 54.0f) / 54.0f },
        { "a detuned beat", detuned, true, "La", "relative Do maj.", "MINEUR", "La  Si  Do  R\xc3\xa9  Mi  Fa  Sol", "Mi m",
          "v", "degr\xc3\xa9", "-12,3 c", "La = 436,9 Hz", "82 %", hintFr, false, false, false,
          (20.0f * std::log10 (0.2f) + 54.0f) / 54.0f },
        { "a sharp beat", sharp, false, "Eb", "relative Cm", "MAJOR", "Eb  F  G  Ab  Bb  C  D", "Gm", "iii", "degree",
          "+7.5 c", "A = 441.9 Hz", "70 %", hintEn, false, false, false, (20.0f * std::log10 (0.2f) + 54.0f) / 54.0f },
        { "a live controller", driven, false, "Eb", "relative Cm", "MAJOR", "Eb  F  G  Ab  Bb  C  D", "Gm", "iii", "degree",
          "+7.5 c", "A = 441.9 Hz", "70 %", "HP 120 Hz   \xc2\xb7   LP 8.5 kHz", false, false, true,
          (20.0f * std::log10 (0.2f) + 54.0f) / 54.0f },
        { "a live controller", driven, true, "Mib", "relative Do m", "MAJEUR", "Mib  Fa  Sol  Lab  Sib  Do  R\xc3\xa9", "Sol m",
          "iii", "degr\xc3\xa9", "+7,5 c", "La = 441,9 Hz", "70 %", "HP 120 Hz   \xc2\xb7   LP 8,5 kHz", false, false, true,
          (20.0f * std::log10 (0.2f) + 54.0f) / 54.0f },
        { "a controller with the filter open", open, true, "Mib", "relative Do m", "MAJEUR",
          "Mib  Fa  Sol  Lab  Sib  Do  R\xc3\xa9", "Sol m", "iii", "degr\xc3\xa9", "+7,5 c", "La = 441,9 Hz", "70 %",
          "filtre ouvert", false, false, true, (20.0f * std::log10 (0.2f) + 54.0f) / 54.0f },
        { "a stale controller", stale, false, "Eb", "relative Cm", "MAJOR", "Eb  F  G  Ab  Bb  C  D", "Gm", "iii", "degree",
          "+7.5 c", "A = 441.9 Hz", "70 %", hintEn, false, false, false, (20.0f * std::log10 (0.2f) + 54.0f) / 54.0f },
        { "a stale controller", stale, true, "Mib", "relative Do m", "MAJEUR", "Mib  Fa  Sol  Lab  Sib  Do  R\xc3\xa9",
          "Sol m", "iii", "degr\xc3\xa9", "+7,5 c", "La = 441,9 Hz", "70 %", hintFr, false, false, false,
          (20.0f * std::log10 (0.2f) + 54.0f) / 54.0f },
    };

    KeyProcessor p;
    p.setUserLinkName ("Beat");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + (c.french ? " (fr)" : " (en)"));
        trobe::writeSetting ("lang", c.french ? "fr" : "en");
        // Without this the panel could still be built in the language of the case before.
        trobe::LanguageCache::instance().forget();
        publish (p, c.v);
        KeyPanel panel (p, KeyPanel::designWidth, KeyPanel::designHeight);
        // Stops here if the language did not switch, since the text comparisons below would then
        // fail for that one reason.
        ASSERT_EQ (panel.isFrench(), c.french);
        const auto t = panel.readout();
        EXPECT_EQ (t.keyName, u (c.keyName));
        EXPECT_EQ (t.relative, u (c.relative));
        EXPECT_EQ (t.modeWord, u (c.modeWord));
        EXPECT_EQ (t.scaleNotes, u (c.scale));
        EXPECT_EQ (t.chord, u (c.chord));
        EXPECT_EQ (t.degree, u (c.degree));
        EXPECT_EQ (t.degreeLabel, u (c.degreeLabel));
        EXPECT_EQ (t.borrowed, c.borrowed);
        EXPECT_EQ (t.tuning, u (c.tuning));
        EXPECT_EQ (t.reference, u (c.reference));
        EXPECT_EQ (t.confidence, u (c.confidence));
        EXPECT_EQ (t.confidenceWarm, c.warm);
        EXPECT_EQ (t.moduleActive, c.active);
        EXPECT_EQ (t.module, u (c.module));
        // The expected fill is worked out in float logarithms, so it is compared with a small
        // tolerance.
        EXPECT_NEAR (t.level, c.level, 1.0e-4f);
        EXPECT_TRUE (t.footer.startsWith ("[ Beat ]"));
    }
}

// Needs no fixture: makeReadout is static and works on the values, name and language it is given.
TEST (KeyPanelReadout, OddValuesNeverShowNonsense)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Codes outside 0..23 read as none; non-finite numbers as their neutral value.
    const auto t = KeyPanel::makeReadout ({ nan, 31, -7, nan, inf, false, nan, nan }, "X", false);
    // 31 is above the last code and -7 below the first, so neither a key nor a chord is shown.
    EXPECT_FALSE (t.hasKey);
    EXPECT_FALSE (t.hasChord);
    EXPECT_EQ (t.level, 0.0f);
    EXPECT_EQ (t.reference, "A = 440 Hz");
    // Key and chord are valid here, so tuning and confidence are printed, with infinity and NaN
    // replaced by zero. The level of 4.0 is about +12 dB, or (12 + 54) / 54 = 1.22 before it is
    // held to 1. NaN cutoffs under an active controller read as an open filter.
    const auto k = KeyPanel::makeReadout ({ 4.0f, 2, 2, inf, nan, true, nan, nan }, "X", true);
    EXPECT_EQ (k.level, 1.0f) << "+12 dB fills the bar and no more";
    EXPECT_EQ (k.tuning, "0,0 c");
    EXPECT_EQ (k.confidence, "0 %");
    EXPECT_EQ (k.module, "filtre ouvert");
}

// The beat module strip follows a controller through the link, and falls back to the hint
// once the controller stops writing.
TEST_F (KeyPanelTest, AStaleControllerLeavesTheHint)
{
    KeyProcessor p;
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    // A transport that is always playing at 120 BPM. That is two quarter notes a second, so sample
    // 48000 is at PPQ 2.0. The run helper moves the position on; getPosition does not.
    struct Head : juce::AudioPlayHead
    {
        std::int64_t sample = 0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo i;
            i.setIsPlaying (true);
            i.setTimeInSamples (sample);
            i.setBpm (120.0);
            i.setPpqPosition ((double) sample / 48000.0 * 2.0);
            return i;
        }
    } head;
    p.setPlayHead (&head);
    prepare (p);
    p.setUserLinkName ("Beat");
    const int slot = p.ownLinkSlot();
    // The slot indexes the shared arrays below, so a negative one must stop the test.
    ASSERT_GE (slot, 0);
    // The controller writes to the slot that the processor owns, claimed here under its instance
    // id, so that the processor finds the control.
    ASSERT_TRUE (tl::claimProdSlot (slot, (std::int64_t) p.instanceId()));

    tl::ProdControl c;
    c.on = true;
    c.hpHz = 120.0f;
    c.lpHz = 8500.0f;
    ASSERT_TRUE (tl::writeControl (slot, 4242, -1, c));
    // Sets the controller's time stamp directly, which lets the test age it without sleeping. The
    // store is atomic because the field lies in a block that other readers share.
    auto heartbeat = [&] (std::int64_t ms)
    { std::atomic_ref<std::int64_t> (pb->slots[slot].controllerHeartbeat).store (ms); };
    // Feeds silent blocks and moves the play head by one block length each time, so the processor
    // sees a continuous transport.
    auto run = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            head.sample += 480;
        }
    };

    KeyPanel panel (p, KeyPanel::designWidth, KeyPanel::designHeight);
    heartbeat (tl::nowMs());
    // 200 blocks of 10 ms are two seconds of audio, during which the processor takes up the
    // control and publishes it.
    run (200);
    auto t = panel.readout();
    EXPECT_TRUE (t.moduleActive);
    EXPECT_EQ (t.moduleTitle, "TAVINE BEAT MODULE");
    // Checks the form of the text and not the figures; the exact wording is covered by the readout
    // cases.
    EXPECT_TRUE (t.module.startsWith ("HP ")) << t.module;
    EXPECT_TRUE (t.module.contains ("LP ")) << t.module;

    // Puts the last sign of life 100 ms beyond the stale limit. The control itself is left as it
    // was, with its on flag set, so the age alone ends it.
    heartbeat (tl::nowMs() - tl::controlStaleMs - 100);
    run (20);
    t = panel.readout();
    EXPECT_FALSE (t.moduleActive);
    EXPECT_EQ (t.module, u ("Pick \xe2\x80\x9c"
                            "Beat\xe2\x80\x9d in the Sidechain list of Tavine, Tambrel or Lirova."));
}

// Two Kavro Keys on one track carry its name, and Tavine's list shows them as one entry: each
// window says how many carry the name and asks to rename one; English keeps English quotes.
TEST_F (KeyPanelTest, TwoKavroKeysWithOneNameSaySo)
{
    KeyProcessor a, b;
    for (auto* p : {&a, &b})
    {
        prepare (*p);
        p->setUserLinkName ("Beat");
    }
    // Both need a slot of their own, since the namesake is found through the link.
    ASSERT_GE (a.ownLinkSlot(), 0);
    ASSERT_GE (b.ownLinkSlot(), 0);
    for (const bool french : {false, true})
    {
        SCOPED_TRACE (french ? "fr" : "en");
        trobe::writeSetting ("lang", french ? "fr" : "en");
        trobe::LanguageCache::instance().forget();
        std::unique_ptr<juce::AudioProcessorEditor> ed (a.createEditor());
        const auto png = juce::File (TROBE_EDITOR_SNAPSHOTS)
                             .getChildFile (juce::String ("kavro_key_namesake_") + (french ? "fr" : "en") + ".png");
        png.getParentDirectory().createDirectory();
        // Removed first because the stream would write after the old picture's bytes.
        png.deleteFile();
        {
            juce::FileOutputStream stream (png);
            ASSERT_TRUE (stream.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (
                ed->createComponentSnapshot (ed->getLocalBounds(), true, 1.0f), stream));
        }
        KeyPanel panel (a, KeyPanel::designWidth, KeyPanel::designHeight);
        // Counts the others and not the panel's own processor: one other namesake here, which the
        // caption shows as a total of two.
        EXPECT_EQ (panel.sameNamed(), 1);
        const auto t = panel.readout();
        EXPECT_TRUE (t.nameCaption.endsWith (u ("(\xc3\x97"
                                                "2)")))
            << t.nameCaption;
        EXPECT_TRUE (t.module.contains (french ? "Un autre Kavro Key" : "Another Kavro Key")) << t.module;
        EXPECT_EQ (t.module.contains (u ("\xc2\xab")), french) << "guillemets in French only";
    }
    // Built while both still share the name, so it starts from a count of one and the ticks have
    // something to correct.
    KeyPanel panel (a, KeyPanel::designWidth, KeyPanel::designHeight);
    b.setUserLinkName ("Keys");
    // 15 ticks of 33 ms are 495 ms, so the recount has to happen within that span.
    for (int i = 0; i < 15; ++i)
        panel.tick();
    EXPECT_EQ (panel.sameNamed(), 0) << "renamed: counted again within half a second";
    EXPECT_FALSE (panel.readout().nameCaption.contains (u ("\xc3\x97")));
}

TEST_F (KeyPanelTest, RenamingReachesTheLinkNameAndTheState)
{
    KeyProcessor p;
    prepare (p);
    const int slot = p.ownLinkSlot();
    ASSERT_GE (slot, 0);
    auto ed = open (p);
    ASSERT_NE (ed, nullptr);
    auto& panel = ed->panel();
    auto& label = panel.linkNameLabel;
    EXPECT_EQ (label.getText(), p.linkName()) << "the default name";

    // The synchronous notification runs the label's handler before setText returns, so the results
    // can be checked without a message loop. The spaces at both ends are trimmed on the way.
    label.setText ("  Beat bus ", juce::sendNotificationSync);
    EXPECT_EQ (p.linkName(), "Beat bus");
    EXPECT_EQ (slotName (slot), "Beat bus") << "the other plug-ins list it under the new name";
    EXPECT_EQ (p.tree()->state.getProperty ("link_name").toString(), "Beat bus");
    EXPECT_EQ (label.getText(), "Beat bus");

    // The host's track name no longer renames it.
    juce::AudioProcessor::TrackProperties track;
    // A name typed by the user takes precedence over the track name; a processor without one does
    // take it, as the test of names from a state shows.
    track.name = "Drums";
    p.updateTrackProperties (track);
    EXPECT_EQ (p.linkName(), "Beat bus");

    // A blank name is ignored; the next tick puts the stored one back.
    label.setText ("   ", juce::sendNotificationSync);
    // The label itself still shows blanks at this point; the processor keeps its name, and the
    // tick restores the text from it.
    EXPECT_EQ (p.linkName(), "Beat bus");
    panel.tick();
    EXPECT_EQ (label.getText(), "Beat bus");

    // Pasted rubbish is shown and published cleaned and whole.
    const auto pasted = juce::String::fromUTF8 ("Prod\n\xff" "final ") + juce::String::repeatedString (u ("\xc3\xa9"), 50);
    // The text holds a line break, a byte that is not valid UTF-8 and 50 two-byte letters, so
    // cleaning and shortening are both tried at once.
    label.setText (pasted, juce::sendNotificationSync);
    const auto name = p.linkName();
    EXPECT_TRUE (name.startsWith ("Prod final "));
    // The limit is in bytes, not letters. "Prod final " takes 11, leaving 52 for at most 26
    // two-byte letters. A cut through the middle of a letter would make the slot's text differ
    // from the processor's name in the next check.
    EXPECT_LE (std::strlen (name.toRawUTF8()), 63u);
    EXPECT_EQ (slotName (slot), name);
    EXPECT_EQ (label.getText(), name);
    // Takes the footer up to and including the first closing bracket, which leaves the bracketed
    // name.
    EXPECT_EQ (panel.readout().footer.upToFirstOccurrenceOf ("]", true, false), "[ " + name + " ]");

    // Typed in place: the editor takes at most what one link slot holds, and Return commits.
    label.showEditor();
    // The label has a text editor while it is being edited, so this is fetched after showEditor.
    auto* typing = label.getCurrentTextEditor();
    ASSERT_NE (typing, nullptr);
    typing->setText ({}, false);
    // Inserted at the caret, as typing or pasting does, because the input limit applies to this
    // route; setText on the editor would go past it. Of 60 letters 40 remain.
    typing->insertTextAtCaret (juce::String::repeatedString ("z", 60));
    EXPECT_EQ (typing->getText().length(), 40);
    typing->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5); // the editor posts its Return
    EXPECT_FALSE (label.isBeingEdited());
    EXPECT_EQ (p.linkName(), juce::String::repeatedString ("z", 40));
    EXPECT_EQ (slotName (slot), p.linkName());

    // A rename made elsewhere (a state loaded by the host) shows up on the next tick.
    p.setUserLinkName ("Loop");
    // The processor does not push its name to the label; the panel compares them when it ticks.
    panel.tick();
    EXPECT_EQ (label.getText(), "Loop");
}

TEST_F (KeyPanelTest, ANameFromAStateIsCleanedBeforeItIsPublished)
{
    juce::MemoryBlock blob;
    {
        KeyProcessor writer;
        // Written straight into the state tree, past setUserLinkName and its cleaning, so the
        // saved blob really carries the raw name.
        writer.tree()->state.setProperty ("link_name",
                                          juce::String::fromUTF8 ("\t808\x01 ") + juce::String::repeatedString ("x", 100), nullptr);
        writer.getStateInformation (blob);
    }
    KeyProcessor p;
    // Loaded before prepare, so the slot gets the restored name as soon as the processor publishes
    // itself.
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    prepare (p);
    const auto name = p.linkName();
    // The tab and the control character become spaces and the leading one is trimmed. "808" and
    // two spaces make 5 characters, so 35 of the 100 letters fit into 40.
    EXPECT_EQ (name, "808  " + juce::String::repeatedString ("x", 35));
    EXPECT_EQ (slotName (p.ownLinkSlot()), name);

    // So is a host's track name.
    KeyProcessor q;
    prepare (q);
    juce::AudioProcessor::TrackProperties track;
    track.name = "Drum\nbus " + juce::String::repeatedString ("y", 60);
    // Comes after prepare, so this also covers renaming a slot already in use. "Drum bus " is 9
    // characters, which leaves room for 31 of the 60 letters.
    q.updateTrackProperties (track);
    EXPECT_TRUE (q.linkName().startsWith ("Drum bus yyy")) << q.linkName();
    EXPECT_EQ (q.linkName().length(), 40);
    EXPECT_EQ (slotName (q.ownLinkSlot()), q.linkName());
}

TEST_F (KeyPanelTest, LanguageSwitchRewritesTextsAndTheSetting)
{
    KeyProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    ASSERT_FALSE (panel.isFrench());
    EXPECT_EQ (panel.languageButton.getButtonText(), "EN");
    EXPECT_TRUE (panel.themeButton.getTooltip().startsWith ("Theme:"));

    panel.languageButton.triggerClick();
    // The click arrives as a message, so the language changes while the loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_TRUE (panel.isFrench());
    EXPECT_EQ (panel.languageButton.getButtonText(), "FR");
    EXPECT_TRUE (panel.linkNameLabel.getTooltip().startsWith ("Clique pour renommer"));
    EXPECT_EQ (trobe::readSettings().getProperty ("lang", {}).toString(), "fr");
    EXPECT_TRUE (trobe::isFrench()) << "views asking the language see it at once";
    // No key has been published, so the mode word is the waiting text, now in French.
    EXPECT_EQ (panel.readout().modeWord, u ("En \xc3\xa9" "coute\xe2\x80\xa6"));

    // A new window opens in the chosen language.
    ed = nullptr;
    // The old editor was released on the line before; assigning directly would build the new one
    // while the old one still existed.
    ed = open (p);
    EXPECT_TRUE (ed->panel().isFrench());
    // Called directly instead of through the button, so it takes effect at once and needs no
    // message loop.
    ed->panel().toggleLanguage();
    EXPECT_EQ (trobe::readSettings().getProperty ("lang", {}).toString(), "en");
    EXPECT_FALSE (trobe::isFrench());
}

TEST_F (KeyPanelTest, ThemeMenuOrderTickAndChoice)
{
    KeyProcessor p;
    auto ed = open (p);
    auto& panel = ed->panel();
    // Brings the panel up to the current theme generation, so that a later difference comes from
    // the choice made below.
    panel.tick();
    ASSERT_EQ (panel.appliedThemeGeneration(), trobe::ui::themeGeneration);
    // Changes the stored setting without applying the theme; the menu is expected to tick the
    // stored one.
    trobe::writeSetting ("theme", 2);

    std::vector<int> ids;
    int ticked = 0;
    juce::String header, first;
    const auto menu = panel.themeMenu();
    // Section headers carry the title, and entries that can be chosen have an id above 0, since 0
    // is what a menu returns when dismissed.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            header = item.text;
        else if (item.itemID > 0)
        {
            if (ids.empty())
                first = item.text;
            ids.push_back (item.itemID);
            if (item.isTicked)
                ticked = item.itemID;
        }
    }
    EXPECT_EQ (header, "KAVRO SUITE THEME");
    // An id is the theme's index plus one and says nothing about its place in the menu: id 5,
    // shown second, is theme 4. The stored theme 2 is therefore ticked as id 3. Reordering the
    // menu must leave the ids alone, or saved choices would change meaning.
    EXPECT_EQ (ids, (std::vector<int> { 1, 5, 3, 4, 2 }));
    EXPECT_EQ (ticked, 3);
    EXPECT_EQ (first, u ("Kavro (base)  \xc2\xb7  steel and amber"));

    const auto generation = trobe::ui::themeGeneration;
    KeyPanel::chooseThemeItem (0); // dismissed
    EXPECT_EQ (trobe::ui::themeGeneration, generation);
    KeyPanel::chooseThemeItem (4); // Ember
    // The choice reaches the saved setting and the cached theme together, and raises the
    // generation by one so that open panels notice.
    EXPECT_EQ (trobe::currentTheme(), 3);
    EXPECT_EQ (trobe::ui::cachedTheme, 3);
    EXPECT_EQ (trobe::ui::themeGeneration, generation + 1);
    // The label keeps its own copies of the colours, so they follow the theme once the tick sees
    // the new generation and sets them again.
    panel.tick();
    EXPECT_EQ (panel.appliedThemeGeneration(), trobe::ui::themeGeneration);
    EXPECT_EQ (panel.linkNameLabel.findColour (juce::Label::textColourId), trobe::ui::textColour());
    EXPECT_EQ (panel.linkNameLabel.findColour (juce::CaretComponent::caretColourId), trobe::ui::accentColour());
    KeyPanel::chooseThemeItem (9); // beyond the list: the last theme
    EXPECT_EQ (trobe::ui::cachedTheme, 4);
}

TEST_F (KeyPanelTest, LayoutAndLogoHover)
{
    KeyProcessor p;
    KeyPanel panel (p, KeyPanel::designWidth, KeyPanel::designHeight);
    // The buttons run leftwards from x 736 with gaps of 8: zoom ends at 614 + 62 = 676 and theme
    // at 562 + 44 = 606. The name label leaves 44 on both sides of the 760-wide panel.
    EXPECT_EQ (panel.languageButton.getBounds(), juce::Rectangle<int> (684, 17, 52, 30));
    EXPECT_EQ (panel.zoomBtn.getBounds(), juce::Rectangle<int> (614, 17, 62, 30));
    EXPECT_EQ (panel.themeButton.getBounds(), juce::Rectangle<int> (562, 17, 44, 30));
    EXPECT_EQ (panel.linkNameLabel.getBounds(), juce::Rectangle<int> (44, 102, 672, 38));
    EXPECT_EQ (panel.themeButton.getProperties()["icon"].toString(), "palette");

    // The zone is 96 wide and centred on x 380. Its left edge at 332 belongs to it and its right
    // edge at 428 does not.
    EXPECT_TRUE (panel.inLogoZone ({ 332.0f, 3.0f }));
    EXPECT_FALSE (panel.inLogoZone ({ 428.0f, 30.0f }));
    EXPECT_FALSE (panel.inLogoZone ({ 380.0f, 61.0f }));
    EXPECT_FALSE (panel.inLogoZone ({ 331.9f, 30.0f }));

    // The logo morphs by at most 0.07 per 33 ms tick: about half a second each way.
    EXPECT_EQ (panel.logo(), 0.0f);
    panel.mouseMove (mouseAt (panel, { 380.0f, 30.0f }));
    EXPECT_TRUE (panel.logoHovered());
    panel.tick();
    EXPECT_NEAR (panel.logo(), 0.07f, 1.0e-6f);
    // With the first tick this makes 15 steps, or 1.05, held to 1. After 14 steps the logo would
    // still be at 0.98.
    for (int i = 0; i < 14; ++i)
        panel.tick();
    EXPECT_EQ (panel.logo(), 1.0f);
    panel.mouseExit (mouseAt (panel, { 0.0f, 0.0f }));
    EXPECT_FALSE (panel.logoHovered());
    // Fading out uses the same step, so one tick from 1 gives 0.93.
    panel.tick();
    EXPECT_NEAR (panel.logo(), 0.93f, 1.0e-6f);
}
