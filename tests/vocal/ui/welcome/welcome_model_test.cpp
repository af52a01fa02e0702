#include <gtest/gtest.h>

#include "vocal/take/take_tuner.h"
#include "vocal/ui/welcome/card_button.h"
#include "vocal/ui/welcome/welcome_model.h"

#include <cmath>

namespace welcome_model_test
{
namespace tw = trobe::welcome;

// The meter reads -54..-6 dBFS as 0..1 and falls by a fifth of the gap per tick.
TEST (WelcomeModel, MeterReadsDecibelsAndFallsSlowly)
{
    struct Case
    {
        float peak, level;
    };
    for (const auto& c : {Case{1.0f, 1.0f}, Case{0.0316f, 0.5f}, Case{0.001f, 0.0f}, Case{0.0f, 0.0f}, Case{2.0f, 1.0f}})
    {
        SCOPED_TRACE (c.peak);
        EXPECT_NEAR (tw::meterLevel (c.peak), c.level, 0.002f);
    }
    float m = 0.0f;
    m = tw::nextMeter (m, 1.0f);
    EXPECT_FLOAT_EQ (m, 1.0f) << "a louder level is taken at once";
    for (const auto expected : {0.8f, 0.64f, 0.512f})
    {
        m = tw::nextMeter (m, 0.0f);
        EXPECT_NEAR (m, expected, 1.0e-5f);
    }
}

// Which listening step the take tuner calls for.
TEST (WelcomeModel, ListeningStepFollowsTheTuner)
{
    struct Case
    {
        const char* name;
        tw::TunerReading r;
        int step;
    };
    const Case cases[]{
        {"nothing heard", {0, false, false, 0.0f}, 1},
        {"a breath of voice is not enough", {0, false, false, 0.05f}, 1},
        {"voice heard", {0, false, false, 0.2f}, 2},
        {"loading", {2, false, false, 3.0f}, 3},
        {"rendering", {3, false, false, 3.0f}, 3},
        {"render published", {4, true, false, 3.0f}, 4},
        {"render wins over loading", {3, true, true, 0.0f}, 4},
        {"file analysed and waiting: its summary", {4, false, true, 0.0f}, 4},
        {"stopped, the capture handed over", {0, false, false, 0.0f, true}, 3},
        {"file still loading", {2, false, true, 0.0f}, 3},
        {"back to idle without render", {0, false, false, 0.0f}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (tw::listeningStep (c.r), c.step);
    }
}

// Masks of the wizard scales, and the key and scale names in both languages and styles.
TEST (WelcomeModel, ScaleMasksAndNames)
{
    struct Case
    {
        int scale, note, mask;
    };
    for (const auto& c : {Case{5, 2, 1718}, Case{3, 9, 661}, Case{0, 0, 2741}, Case{6, 4, 4095}, Case{1, -1, 1453},
                          Case{9, 0, 4095}})
    {
        SCOPED_TRACE (juce::String (c.scale) + " " + juce::String (c.note));
        EXPECT_EQ (tw::scaleMask (c.scale, c.note), c.mask);
    }
    EXPECT_EQ (tw::noteName (1, false, false), "C#");
    EXPECT_EQ (tw::noteName (1, false, true), "Db");
    EXPECT_EQ (tw::noteName (6, true, true), "Solb");
    EXPECT_EQ (tw::noteName (-1, true, false), "Si") << "a negative index wraps to the top";
    EXPECT_EQ (tw::noteName (15, false, false), "D#");
    EXPECT_EQ (tw::scaleName (3, true, false), "Penta min");
    EXPECT_EQ (tw::scaleName (5, true, true), "Harmo min");
    EXPECT_EQ (tw::scaleName (5, false, false), "Harm. minor");
    EXPECT_EQ (tw::scaleName (42, false, true), "Chromatique");
    EXPECT_EQ (tw::noteNameWithOctave (59.6f, false), "C4");
    EXPECT_EQ (tw::noteNameWithOctave (55.4f, false), "G3");
    EXPECT_EQ (tw::noteNameWithOctave (55.4f, true), "Sol3");
}

tw::SummaryFacts snapshotFacts()
{
    tw::SummaryFacts f;
    f.hasSnapshot = true;
    f.keyRoot = 1;
    f.scaleKind = 1;
    f.keySource = 1;
    f.heldNotes = 41;
    f.heldCentred = 12;
    f.breathSeconds = 6.44f;
    f.clicks = 0;
    // 21 pitched frames, 50..70, among unpitched ones.
    for (int i = 0; i < 21; ++i)
    {
        f.pitch.push_back (70.0f - (float)i);
        f.pitch.push_back (std::nanf (""));
        f.pitch.push_back (12.0f);
    }
    return f;
}

// The summary's cards and lines from a snapshot, without one, and in preview.
TEST (WelcomeModel, SummaryListsWhatWasFound)
{
    std::vector<tw::SummaryCard> cards;
    juce::StringArray lines;
    auto f = snapshotFacts();
    f.levelDb = -31.1f;
    tw::buildSummary (f, false, false, cards, lines);
    ASSERT_EQ (cards.size(), 3u);
    EXPECT_EQ (cards[0].label, "KEY");
    EXPECT_EQ (cards[0].value, "C# minor");
    EXPECT_EQ (cards[0].detail, "found from your beat");
    EXPECT_EQ (cards[1].value, "around C4") << "median v[10] = 60";
    EXPECT_EQ (cards[1].detail, "from D#3 to A4") << "low v[1] = 51, high v[19] = 69";
    EXPECT_EQ (cards[2].value, "6.4 s of breaths");
    EXPECT_EQ (cards[2].detail, "no clicks");
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "Tuning: 41 held notes found, 12 centred");
    EXPECT_EQ (lines[1], "Level: voice raised by 3.2 dB before the chain");

    f.clicks = 1;
    f.scaleKind = 3;
    f.keySource = 2;
    f.levelDb = -27.5f;
    f.pitch.resize (20 * 3);
    tw::buildSummary (f, true, false, cards, lines);
    EXPECT_EQ (cards[0].value, juce::String::fromUTF8 ("Do# sur mesure"));
    EXPECT_EQ (cards[0].detail, juce::String::fromUTF8 ("trouvée dans ta voix"));
    EXPECT_EQ (cards[1].value, juce::String::fromUTF8 ("—")) << "20 pitched frames give no range";
    EXPECT_TRUE (cards[1].detail.isEmpty());
    EXPECT_EQ (cards[2].value, "6.4 s de respirations") << "a point in French too";
    EXPECT_EQ (cards[2].detail, juce::String::fromUTF8 ("1 clics retirés"));
    EXPECT_EQ (lines[1], juce::String::fromUTF8 ("Niveau : déjà au bon niveau pour la chaîne"));

    tw::SummaryFacts none;
    none.levelDb = -100.0f;
    tw::buildSummary (none, false, false, cards, lines);
    EXPECT_TRUE (cards.empty());
    EXPECT_TRUE (lines.isEmpty()) << "no snapshot, no measured level";
    none.levelDb = std::nanf ("");
    tw::buildSummary (none, false, true, cards, lines);
    ASSERT_EQ (cards.size(), 3u) << "a preview shows its fixed rows";
    EXPECT_EQ (cards[1].value, "around G3");
    EXPECT_EQ (lines.size(), 1);
    none.levelDb = -20.0f;
    tw::buildSummary (none, false, false, cards, lines);
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], "Level: voice lowered by 7.9 dB before the chain");
}

// The analysing page's progress, stage and remaining time.
TEST (WelcomeModel, AnalysisProgressAndRemainingTime)
{
    auto p = tw::analysisProgress (10.0f, 6.0f, false);
    EXPECT_FLOAT_EQ (p.p, 0.6f);
    EXPECT_EQ (p.stage, 1);
    EXPECT_EQ (tw::remainingText (4.0f, false, false), juce::String::fromUTF8 ("≈ 4 s"));
    EXPECT_FLOAT_EQ (tw::analysisProgress (0.2f, 0.25f, false).p, 0.5f) << "an estimate below 0.5 s counts as 0.5 s";
    EXPECT_FLOAT_EQ (tw::analysisProgress (10.0f, 60.0f, false).p, 0.95f);
    p = tw::analysisProgress (10.0f, 1.0f, true);
    EXPECT_FLOAT_EQ (p.p, 0.97f);
    EXPECT_EQ (p.stage, 3);
    EXPECT_EQ (tw::remainingText (8.0f, true, false), juce::String::fromUTF8 ("last second…"));
    EXPECT_EQ (tw::analysisProgress (12.0f, 4.6f, false).stage, 0);
    EXPECT_EQ (tw::analysisProgress (10.0f, 8.5f, false).stage, 2);
    EXPECT_EQ (tw::remainingText (91.0f, false, false), juce::String::fromUTF8 ("≈ 2 min"));
    EXPECT_EQ (tw::remainingText (90.0f, false, false), juce::String::fromUTF8 ("≈ 90 s"));
    EXPECT_EQ (tw::remainingText (1.5f, false, true), juce::String::fromUTF8 ("encore quelques secondes…"));
    EXPECT_EQ (tw::heardTime (24.4f), "00:24");
    EXPECT_EQ (tw::heardTime (75.0f), "01:15");
}

// The page's progress never goes back while it stays: a re-estimate, a restarted analysis or a
// render that ends before its render flag is seen all hold the bar where it was.
TEST (WelcomeModel, AnalysisProgressNeverGoesBack)
{
    struct Step
    {
        const char* what;
        float estimate, elapsed;
        bool rendering;
        float want;
    };
    const Step steps[]{
        {"past its estimate", 10.0f, 12.0f, false, 0.95f},
        {"re-estimated longer after the host stopped", 13.5f, 12.0f, false, 0.95f},
        {"an analysis started again", 10.0f, 0.5f, false, 0.95f},
        {"rendering", 10.0f, 1.0f, true, 0.97f},
        {"back to the analysis", 10.0f, 2.0f, false, 0.97f},
    };
    float shown = -1.0f;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        const auto p = tw::analysisProgress (s.estimate, s.elapsed, s.rendering, shown);
        EXPECT_FLOAT_EQ (p.p, s.want);
        EXPECT_EQ (p.stage, 3);
        shown = p.p;
    }
    EXPECT_FLOAT_EQ (tw::analysisProgress (10.0f, 2.0f, false, -1.0f).p, 0.2f) << "a page just opened starts low";
}

// A first analysis on a new install has no speed to go by: its estimate (from 0.03 s a second of
// voice) was a sixth of what a busy machine took. With the worker's share of the work, the bar and
// its stages follow the work and the time left is what the work done so far took for what is left:
// 9 s into what was expected to take 1.7 s, with 30 % done, the page reads 30 % and about 21 s,
// never the 95 % the estimate gives. Within a step that reports only its end the bar moves on at
// the speed so far, never to the step's end; the work done but its view not out yet reads 97 %.
TEST (WelcomeModel, AFirstAnalysisOnASlowMachineFollowsTheWork)
{
    using Steps = trobe::TakeTuner::AnalysisSteps;
    EXPECT_FLOAT_EQ (tw::analysisProgress (1.7f, 9.0f, false).p, 0.95f) << "the estimate alone";
    struct Case
    {
        const char* what;
        float share, elapsed, still, shownBefore;
        float low, high;
        int stage;
        const char* left;
    };
    const auto mid = [] (float a, float b) { return 0.5f * (a + b); };
    const Case cases[]{
        {"30 % done", 0.3f, 9.0f, 0.1f, -1.0f, 0.30f, 0.31f, 1, "\xe2\x89\x88 21 s"},
        {"nothing reported yet", 0.0f, 9.0f, 9.0f, -1.0f, 0.0f, Steps::pitch, 0, "\xe2\x89\x88 2 s"},
        {"the separation half done", mid (Steps::pitch, Steps::separation), 12.0f, 0.0f, 0.2f,
         mid (Steps::pitch, Steps::separation), mid (Steps::pitch, Steps::separation) + 0.001f, 1, nullptr},
        {"a repair step reporting nothing for 30 s", Steps::separation, 20.0f, 30.0f, -1.0f, Steps::separation + 0.1f,
         Steps::repairs - 0.05f, 2, nullptr},
        {"the key and notes", Steps::repairs, 20.0f, 0.0f, -1.0f, 0.97f, 0.97f, 3, nullptr},
        {"done, its view not out yet", 1.0f, 20.0f, 0.5f, -1.0f, 0.97f, 0.97f, 3, nullptr},
        {"a page that showed more keeps it", 0.3f, 9.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto p = tw::analysisProgress (1.7f, c.elapsed, false, c.shownBefore, true, c.share, c.still);
        EXPECT_TRUE (p.known);
        EXPECT_GE (p.p, c.low);
        EXPECT_LE (p.p, c.high);
        EXPECT_EQ (p.stage, c.stage);
        const auto next = c.share < Steps::pitch        ? Steps::pitch
                          : c.share < Steps::separation ? Steps::separation
                          : c.share < Steps::repairs    ? Steps::repairs
                                                        : 1.0f;
        EXPECT_LT (p.p, std::max ({next, c.shownBefore, 0.97f})) << "never the step's end before the work reaches it";
        if (c.left != nullptr)
            EXPECT_EQ (tw::remainingText (p.remaining, p.finishing, false), juce::String::fromUTF8 (c.left));
    }
    const auto render = tw::analysisProgress (1.7f, 12.0f, true, 0.6f, true, 1.0f, 0.0f);
    EXPECT_TRUE (render.finishing);
    EXPECT_FLOAT_EQ (render.p, 0.97f);
}

// An analysis not started yet has no progress: the last analysis's stamp, a minute old, says
// nothing of it. A stamp from just before the page opened is this analysis's (the worker may
// start first); a render under way is known whatever the stamp.
TEST (WelcomeModel, NoProgressBeforeTheAnalysisStarts)
{
    const double opened = 100000.0;
    EXPECT_FALSE (tw::analysisStarted (opened - 60000.0, opened));
    EXPECT_FALSE (tw::analysisStarted (0.0, opened));
    EXPECT_TRUE (tw::analysisStarted (opened - 1000.0, opened));
    EXPECT_TRUE (tw::analysisStarted (opened + 20.0, opened));
    const auto waiting = tw::analysisProgress (5.0f, 60.0f, false, -1.0f, false);
    EXPECT_FALSE (waiting.known);
    EXPECT_FLOAT_EQ (waiting.p, 0.0f);
    EXPECT_EQ (waiting.stage, 0);
    const auto render = tw::analysisProgress (5.0f, 60.0f, true, -1.0f, false);
    EXPECT_TRUE (render.known);
    EXPECT_FLOAT_EQ (render.p, 0.97f);
}

// The content box keeps 20 px sides and 25 px ends up to 900 x 640, centred.
TEST (WelcomeModel, ContentBoxAndEasing)
{
    EXPECT_EQ (tw::contentBox (900, 780), juce::Rectangle<int> (20, 70, 860, 640));
    EXPECT_EQ (tw::contentBox (940, 690), juce::Rectangle<int> (20, 25, 900, 640));
    EXPECT_EQ (tw::contentBox (939, 600).getWidth(), 899);
    EXPECT_EQ (tw::contentBox (1200, 800).getX(), 150);
    EXPECT_FLOAT_EQ (tw::easeOutCubic (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (tw::easeOutCubic (0.5f), 0.875f);
    EXPECT_FLOAT_EQ (tw::easeOutCubic (3.0f), 1.0f);
}
} // namespace welcome_model_test

namespace welcome_model_test
{
// The role card's parts at the wizard's size and on a card too short for its texts.
TEST (CardButtonGeometry, PartsFollowTheCardSize)
{
    EXPECT_EQ (CardButton::iconBox (313, 100), juce::Rectangle<float> (16.0f, 33.0f, 34.0f, 34.0f));
    EXPECT_EQ (CardButton::titleBox (313, 100), juce::Rectangle<float> (68.0f, 10.0f, 229.0f, 44.0f));
    EXPECT_EQ (CardButton::subtitleBox (313, 100), juce::Rectangle<float> (68.0f, 57.0f, 229.0f, 33.0f));
    EXPECT_EQ (CardButton::iconBox (313, 12).getY(), -7.0f);
    EXPECT_EQ (CardButton::titleBox (313, 12).getHeight(), 0.0f);
    EXPECT_EQ (CardButton::subtitleBox (313, 12).getHeight(), 0.0f);
    EXPECT_EQ (CardButton::titleBox (40, 100).getWidth(), 0.0f);
}
} // namespace welcome_model_test
