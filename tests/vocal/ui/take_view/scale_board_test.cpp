/*
 * Tests the scale board at three levels: how a key is resolved from plain inputs, how clicks turn
 * into parameter values, and how the painted board looks. The resolution tables need no painting:
 * each row goes through ScaleBoard::resolve and the result is compared field by field or worded by
 * sourceText. The click tests drive a live board and read the processor's parameters back, since
 * the board and the tuner's status lines meet there. A guessed key reaches the board through a
 * synthetic take view published to the tuner, so a test publishes before it presses or paints.
 */
#include <gtest/gtest.h>

#include "foundation/texts.h"
#include "key/key_processor.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/ui/glyph_recorder.h"
#include "tests/vocal/ui/take_view/synthetic_take.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/take_view/scale_board.h"

namespace scale_board_test
{
namespace
{
using trobe::ui::ScaleBoard;

// A left press on `c` at `at`, the `clicks`-th of a series.
juce::MouseEvent press (juce::Component& c, juce::Point<float> at, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The position and time are given twice, as the event's and as the press's, and the last
    // argument says nothing was dragged: the board gets a still press that differs from the next
    // only in its click count.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, clicks, false);
}

// Builds a real processor and a board on its tuner and parameter tree. The tuner pointer is
// borrowed from the processor, so it must not be used after proc is reset.
class ScaleBoardTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        proc = std::make_unique<VoixProcessor>();
        tuner = proc->takeTuner();
        laf = std::make_unique<trobe::ui::LookAndFeel>();
        board = std::make_unique<ScaleBoard> (*tuner, *proc->tree());
        board->setLookAndFeel (laf.get());
    }

    void TearDown() override
    {
        // Taken down in the reverse order of building: the board goes first because it was built
        // on the tuner and the tree and still points to the look and feel.
        board.reset();
        laf.reset();
        proc.reset();
        trobe::LanguageCache::instance().forget();
        TempDataDir::TearDown();
    }

    // Reads a parameter in its own units, not JUCE's 0..1 range, so it can be compared with a
    // choice index or a note mask. The id must exist, as the result is dereferenced unchecked.
    float plain (const char* id) const { return proc->tree()->getRawParameterValue (id)->load(); }

    std::unique_ptr<VoixProcessor> proc;
    trobe::TakeTuner* tuner = nullptr;
    std::unique_ptr<trobe::ui::LookAndFeel> laf;
    std::unique_ptr<ScaleBoard> board;
};

// A found key with tonic 0 for C up to 11 for B. The tuning in cents travels in auxValue and comes
// out of resolve as cents. Rows without a reading pass {} instead.
trobe::link::KeyReading reading (int tonic, bool minor, float confidence, float cents = 0.0f)
{
    trobe::link::KeyReading r;
    r.found = true;
    r.tonic = tonic;
    r.minor = minor;
    r.confidence = confidence;
    r.auxValue = cents;
    r.name = "Beat";
    return r;
}
} // namespace

// The credit follows who set what: with Kavro Key reading C major and MINOR clicked, the board
// and the status bar both give the root to Key and the mode to the hand, never "C minor" to Key;
// a root guessed from the voice keeps its credit the same way, and a key picked by hand is all
// by hand.
TEST_F (ScaleBoardTest, CreditFollowsWhoSetTheMode)
{
    struct Case
    {
        const char* name;
        ScaleBoard::Inputs in;
        // The first line of the text credits the root; a second line, if there is one, names the
        // mode set by hand or tells what is being waited for.
        const char* en;
        const char* fr;
    };
    // The inputs hold a bare pointer to this view, so it has to outlive the table below.
    auto view = trobe::test::syntheticTakeView (5.0);
    // Some French literals are split after \xc3\xa9 because the next letter, e, is a hex digit and
    // would otherwise be read as part of the escape.
    const Case cases[]{
        {"Key's root, MINOR clicked",
         {0, 2, 0, true, reading (0, false, 0.8f), nullptr},
         "Kavro Key \xc2\xb7 Beat\nminor by hand",
         "Kavro Key \xc2\xb7 Beat\nmineur \xc3\xa0 la main"},
        {"Key's root and mode",
         {0, 0, 0, true, reading (0, false, 0.8f), nullptr},
         "Kavro Key \xc2\xb7 Beat",
         "Kavro Key \xc2\xb7 Beat"},
        {"the voice's root, CHROMATIC clicked",
         {0, 3, 0, true, {}, view.get()},
         "guessed from your voice\nchromatic by hand",
         "devin\xc3\xa9"
         "e sur ta voix\nchromatique \xc3\xa0 la main"},
        {"a key picked by hand",
         {3, 2, 0, true, reading (0, false, 0.8f), nullptr},
         "picked by hand",
         "choisie \xc3\xa0 la main"},
        {"the voice's root while a linked Kavro Key waits for the beat",
         {0, 0, 0, true, {}, view.get(), true},
         "guessed from your voice\npress play: it waits for the beat",
         "devin\xc3\xa9"
         "e sur ta voix\nlance la lecture : il attend la prod"},
        {"Key's reading: nothing to wait for",
         {0, 0, 0, true, reading (0, false, 0.8f), nullptr, true},
         "Kavro Key \xc2\xb7 Beat",
         "Kavro Key \xc2\xb7 Beat"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto k = ScaleBoard::resolve (c.in);
        board->setLanguage (false);
        EXPECT_EQ (board->sourceText (k), juce::String::fromUTF8 (c.en));
        board->setLanguage (true);
        EXPECT_EQ (board->sourceText (k), juce::String::fromUTF8 (c.fr));
    }

    // The status bar's key line from a render that followed Key's C major, MINOR clicked since.
    auto keyed = trobe::test::syntheticTakeView (5.0);
    keyed->keySource = 1;
    keyed->keySourceName = "Beat";
    keyed->scale = {0, 0, 0.0f};
    keyed->scaleMode = 1;
    tuner->publishRender (nullptr, keyed);
    auto* scale = proc->tree()->getParameter ("scale");
    // setValueNotifyingHost takes a 0..1 value, so choice 2, minor, is converted first.
    scale->setValueNotifyingHost (scale->convertTo0to1 (2.0f));
    EXPECT_EQ (tuner->statusLines (false)[0],
               juce::String::fromUTF8 ("KEY C minor \xc2\xb7 Kavro Key Beat \xc2\xb7 minor by hand"));
    EXPECT_EQ (tuner->statusLines (true)[0],
               juce::String::fromUTF8 ("GAMME Do mineur \xc2\xb7 Kavro Key Beat \xc2\xb7 mineur \xc3\xa0 la main"));
    // Back to automatic, the line still reads C minor because that comes from the published
    // render; only the "by hand" credit follows the parameter.
    scale->setValueNotifyingHost (scale->convertTo0to1 (0.0f));
    EXPECT_EQ (tuner->statusLines (false)[0], juce::String::fromUTF8 ("KEY C minor \xc2\xb7 Kavro Key Beat"));
}

// Where the key comes from and what scale it gives, by parameters, key plug-in and take.
TEST_F (ScaleBoardTest, KeyResolution)
{
    auto view = trobe::test::syntheticTakeView (5.0);
    view->scale = {9, 0, 0.0f};
    view->scaleMode = 1; // A minor guessed from the take
    struct Case
    {
        const char* name;
        // In order: key (0 automatic, 1 to 12 for C to B), scale (0 automatic, 1 major, 2 minor, 3
        // chromatic, 4 custom), custom note mask, take on, reading, take view. Key 5 thus resolves
        // to root 4, E.
        ScaleBoard::Inputs in;
        // Bit n of the mask is note n counted from C: C major is 1 + 4 + 16 + 32 + 128 + 512 +
        // 2048 = 2741, and all twelve notes give 4095. The mode is one less than the scale choice
        // it matches (0 major to 3 custom). The source is 0 for the hand, 1 for the key plug-in, 2
        // for the take and 3 for none.
        int root, mask, mode, source;
        float cents;
    };
    const Case cases[]{
        {"nothing at all: C major, no source", {0, 0, 0, true, {}, nullptr}, 0, 2741, 0, 3, 0.0f},
        {"take off and nothing heard: chromatic", {0, 0, 0, false, {}, nullptr}, 0, 4095, 2, 3, 0.0f},
        {"take off with a custom scale: kept", {0, 4, 0x91, false, {}, nullptr}, 0, 0x91, 3, 3, 0.0f},
        {"key plug-in: D minor with its tuning",
         {0, 0, 0, true, reading (2, true, 0.6f, 12.0f), nullptr},
         2,
         (1 << 2) | (1 << 4) | (1 << 5) | (1 << 7) | (1 << 9) | (1 << 10) | (1 << 0),
         1,
         1,
         12.0f},
        {"a reading of 0.15 is ignored: the take's A minor",
         {0, 0, 0, true, reading (2, true, 0.15f), view.get()},
         9,
         (1 << 9) | (1 << 11) | (1 << 0) | (1 << 2) | (1 << 4) | (1 << 5) | (1 << 7),
         1,
         2,
         0.0f},
        {"by hand: E, major button, the beat's tuning kept",
         {5, 1, 0, true, reading (2, true, 0.6f, -8.0f), nullptr},
         4,
         (1 << 4) | (1 << 6) | (1 << 8) | (1 << 9) | (1 << 11) | (1 << 1) | (1 << 3),
         0,
         0,
         -8.0f},
        {"chromatic button", {1, 3, 0, true, {}, nullptr}, 0, 4095, 2, 0, 0.0f},
        {"custom mask 0 falls back to the automatic mode",
         {0, 4, 0, true, {}, view.get()},
         9,
         (1 << 9) | (1 << 11) | (1 << 0) | (1 << 2) | (1 << 4) | (1 << 5) | (1 << 7),
         1,
         2,
         0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto k = ScaleBoard::resolve (c.in);
        EXPECT_EQ (k.root, c.root);
        EXPECT_EQ (k.mask, c.mask);
        EXPECT_EQ (k.mode, c.mode);
        EXPECT_EQ (k.source, c.source);
        EXPECT_FLOAT_EQ (k.cents, c.cents);
    }
}

// Clicks build a custom scale but never an empty one; the root is chosen by right or double
// click, which first freezes the automatic mode; AUTO clears both.
TEST_F (ScaleBoardTest, CellsAndButtonsWriteTheParameters)
{
    board->setSize (900, 120);
    // The strip is laid out by setSize, so it is copied after it; the copy holds as long as the
    // board keeps this size.
    const auto s = board->strip;
    ASSERT_GT (s.getWidth(), 100.0f);
    // 4.5 twelfths of the width is the middle of the fifth cell, number 4 (E). One pixel left of
    // the strip is no cell.
    EXPECT_EQ (board->cellAt ({s.getX() + s.getWidth() * 4.5f / 12.0f, s.getCentreY()}), 4);
    EXPECT_EQ (board->cellAt ({s.getX() - 1.0f, s.getCentreY()}), -1);

    // With false the press flips a note, with true it picks the root. The flip starts from the
    // scale shown, here C major, and stores the result as a custom mask: 2741 | 2 = 2743.
    board->pressCell (1, false); // C# into C major
    EXPECT_EQ ((int)plain ("scale"), 4);
    EXPECT_EQ ((int)plain ("notes"), 2741 | 2);
    EXPECT_EQ (board->current().mode, 3);

    board->setParam ("notes", 1.0f); // only C left
    board->pressCell (0, false);
    EXPECT_EQ ((int)plain ("notes"), 1) << "the last note stays";

    board->setParam ("scale", 0.0f);
    auto view = trobe::test::syntheticTakeView (5.0);
    view->scale = {9, 0, 0.0f};
    view->scaleMode = 1;
    tuner->publishRender (nullptr, view);
    // G is cell 7 but key 8, because key 0 is kept for automatic.
    board->pressCell (7, true);
    EXPECT_EQ ((int)plain ("scale"), 2) << "the shown minor is frozen first";
    EXPECT_EQ ((int)plain ("key"), 8);

    // A double click as JUCE delivers it: two presses (the second counting 2 clicks), then the
    // double click. The root moves and the mode stays; the first press's flip is taken back.
    for (const bool automatic : {true, false})
    {
        SCOPED_TRACE (automatic ? "automatic minor shown" : "minor chosen");
        board->setParam ("key", 0.0f);
        board->setParam ("scale", automatic ? 0.0f : 2.0f);
        // The first press overwrites the mask with its flip, so the value is noted before it and
        // has to be back after the double click.
        const auto notesBefore = plain ("notes");
        const juce::Point<float> at{s.getX() + s.getWidth() * 4.5f / 12.0f, s.getCentreY()};
        board->mouseDown (press (*board, at, 1));
        EXPECT_EQ ((int)plain ("scale"), 4) << "a single click flips the note";
        board->mouseDown (press (*board, at, 2));
        board->mouseDoubleClick (press (*board, at, 2));
        EXPECT_EQ ((int)plain ("scale"), 2) << "the minor is kept, not CUSTOM";
        EXPECT_EQ ((int)plain ("key"), 5);
        EXPECT_EQ (plain ("notes"), notesBefore);
        EXPECT_EQ (board->current().mode, 1);
    }
    board->setParam ("key", 8.0f);

    // The toggle states follow the parameters only on a tick, hence one before each look at them.
    // The buttons are indexed like the scale choices: 0 is AUTO, 2 is MINOR.
    board->tick();
    EXPECT_FALSE (board->buttons[0].getToggleState());
    EXPECT_TRUE (board->buttons[2].getToggleState());
    board->buttons[0].onClick();
    EXPECT_EQ ((int)plain ("key"), 0);
    EXPECT_EQ ((int)plain ("scale"), 0);
    board->tick();
    EXPECT_TRUE (board->buttons[0].getToggleState());
}

// The board wide and narrow, both languages, three zooms, with the key guessed from the voice,
// with its mode picked by hand apart, and while a linked Kavro Key waits for the beat (the
// credits' longest words); every text whole inside its box.
TEST_F (ScaleBoardTest, Snapshots)
{
    tuner->publishRender (nullptr, trobe::test::syntheticTakeView (30.0));
    const auto out = juce::File (TROBE_EDITOR_SNAPSHOTS);
    out.createDirectory();
    enum class Credit
    {
        voice,
        modeByHand,
        keyWaits
    };
    for (const auto credit : {Credit::voice, Credit::modeByHand, Credit::keyWaits})
    {
        // Lives for one pass of the loop, so the plug-in is present only for the pictures that
        // need it. No audio is run through it, which leaves the tuner waiting for its reading.
        std::unique_ptr<KeyProcessor> key;
        if (credit == Credit::keyWaits)
        {
            key = std::make_unique<KeyProcessor>();
            key->setPlayConfigDetails (2, 2, 48000.0, 480);
            key->prepareToPlay (48000.0, 480);
            // This name must equal the one given to setKeySource, which is how the tuner finds the
            // plug-in.
            key->setUserLinkName ("Beat");
            ASSERT_GE (key->ownLinkSlot(), 0);
            proc->setKeySource ("Beat");
            ASSERT_TRUE (tuner->keySourceWaits());
        }
        const bool byHand = credit == Credit::modeByHand;
        const char* prefix = byHand ? "mode_by_hand_" : credit == Credit::keyWaits ? "key_waits_" : "";
        for (const int width : {760, 470})
            for (const bool french : {false, true})
                for (const float zoom : {0.7f, 1.0f, 1.8f})
                {
                    // Choice 3 keeps the voice's root but sets the mode to chromatic, giving the
                    // two-line credit.
                    board->setParam ("scale", byHand ? 3.0f : 0.0f);
                    // Every varied value is in the name, so no picture overwrites another, as in
                    // scale_board_mode_by_hand_470_fr_0.7.
                    const auto name = "scale_board_" + juce::String (prefix) + juce::String (width) + "_" +
                                      (french ? "fr" : "en") + "_" + juce::String (zoom, 1);
                    SCOPED_TRACE (name);
                    board->setLanguage (french);
                    board->setSize (width, 120);
                    // Set directly, so the hovered look is painted without a mouse.
                    board->hoverCell = 4;
                    juce::Image image (juce::Image::ARGB, juce::roundToInt (width * zoom),
                                       juce::roundToInt (120 * zoom), true);
                    trobe::test::GlyphRecorder recorder (image);
                    {
                        // The graphics context ends with this block, before the image is written
                        // and the glyphs are read.
                        juce::Graphics g (recorder);
                        g.addTransform (juce::AffineTransform::scale (zoom));
                        board->paintEntireComponent (g, true);
                    }
                    juce::FileOutputStream png (out.getChildFile (name + ".png"));
                    // JUCE opens an existing file at its end, so without the rewind and the
                    // truncate a second run would append to the old picture.
                    png.setPosition (0);
                    png.truncate();
                    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));
                    // Checked after the picture is written, so a failing layout can still be
                    // looked at. The minimum keeps a board without texts from passing for lack of
                    // faults.
                    ASSERT_GT (recorder.glyphs.size(), 20u);
                    const auto faults = trobe::test::textFaults (recorder.glyphs, 1.0f);
                    for (size_t i = 0; i < faults.size() && i < 6; ++i)
                        ADD_FAILURE() << faults[i];
                }
        // The source is cleared while the plug-in still exists, so the processor no longer names
        // it when it goes.
        if (key != nullptr) proc->setKeySource ({});
    }
}
} // namespace scale_board_test
