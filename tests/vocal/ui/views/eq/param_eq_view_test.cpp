#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "tests/support/scoped_env.h"
#include "ui/look_and_feel.h"
#include "ui/palette.h"
#include "vocal/dsp/core_voice.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/eq/param_eq_view.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace param_eq_view_test
{
using trobe::eqview::ParamEqModel;

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, int clicks = 1, bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, pos, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, pos, now, clicks, dragged);
}

juce::MouseWheelDetails wheel (float dy)
{
    juce::MouseWheelDetails w {};
    w.deltaY = dy;
    return w;
}

// Counts the host gestures a view opens and closes.
struct GestureCount : juce::AudioProcessorListener
{
    int begins = 0, ends = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};

class ParamEqViewTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        proc = std::make_unique<VoixProcessor>();
        laf = std::make_unique<trobe::ui::LookAndFeel>();
        view = std::make_unique<ParamEqView> (*proc);
        view->setLookAndFeel (laf.get());
        view->setBounds (0, 0, 900, 520); // plot 844 x 322 at (40, 14)
    }

    void TearDown() override
    {
        view.reset();
        laf.reset();
        proc.reset();
        TempDataDir::TearDown();
    }

    void setPlain (const juce::String& id, float v)
    {
        auto* p = proc->tree()->getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }
    float plain (const juce::String& id) const { return proc->paramValue (id); }

    std::unique_ptr<VoixProcessor> proc;
    std::unique_ptr<trobe::ui::LookAndFeel> laf;
    std::unique_ptr<ParamEqView> view;
};

TEST (ParamEqFrequencyText, KilohertzWithTwoDecimalsThenOneAbove10k)
{
    const struct
    {
        double hz;
        const char* text;
    } cases[] = {{2500, "2.50 kHz"}, {12000, "12.0 kHz"}, {250, "250 Hz"},   {20, "20 Hz"},
                 {999.4, "999 Hz"},  {1000, "1.00 kHz"},  {9999, "10.00 kHz"}, {20000, "20.0 kHz"}};
    for (const auto& c : cases)
        EXPECT_EQ (ParamEqModel::frequencyText (c.hz), c.text) << c.hz;
}

TEST_F (ParamEqViewTest, InfoLineNamesThePinsSettingsInItsLanguage)
{
    const struct
    {
        const char* name;
        int pin;
        float hz, gain, q;
        int shape, slope;
        bool on, french;
        const char* line;
    } cases[] = {
        {"bell", 1, 250, 3, 1, 0, 0, true, false, "BODY   250 Hz   +3.0 dB   Q 1.00   Bell"},
        {"cut in kHz, slope", 0, 12000, 5, 0.7f, 3, 5, true, false, "CHEST   12.00 kHz   Q 0.70   Low cut 96 dB/oct"},
        {"negative shelf, off", 5, 8000, -4.5f, 0.7f, 2, 0, false, false,
         "AIR   8.00 kHz   -4.5 dB   Q 0.70   High shelf   (off)"},
        {"French notch, off", 2, 600, 6, 4, 5, 0, false, true, "BOÎTE   600 Hz   Q 4.00   Encoche   (éteint)"},
        {"French high cut", 4, 4000, 0, 1, 4, 1, true, true, "MORDANT   4.00 kHz   Q 1.00   Coupe-haut 24 dB/oct"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto id = [&c] (const char* s) { return ParamEqView::paramId (c.pin, s); };
        setPlain (id ("_f"), c.hz);
        setPlain (id ("_g"), c.gain);
        setPlain (id ("_q"), c.q);
        setPlain (id ("_t"), (float) c.shape);
        setPlain (id ("_s"), (float) c.slope);
        setPlain (id ("_on"), c.on ? 1.0f : 0.0f);
        EXPECT_EQ (view->model.infoLine (c.pin, c.french), juce::String::fromUTF8 (c.line));
    }
}

// Every one of the 36 pin parameters, moved away from its default in its own way.
void moveEveryPin (std::vector<float>& before, VoixProcessor& p)
{
    before.clear();
    for (int n = 0; n < 6; ++n)
        for (int k = 0; k < 6; ++k)
        {
            auto* param = p.tree()->getParameter (ParamEqModel::paramId (n, k));
            ASSERT_NE (param, nullptr);
            const float v = k == 4 ? 0.0f : std::fmod (param->getDefaultValue() + 0.137f * (float) (n + 1) + 0.05f * k, 1.0f);
            param->setValueNotifyingHost (v);
            before.push_back (param->getValue());
        }
}

TEST_F (ParamEqViewTest, ResetThenUndoGivesBackEveryFieldBitForBit)
{
    std::vector<float> before;
    moveEveryPin (before, *proc);
    view->updateResetButton();
    EXPECT_TRUE (view->resetButton.isVisible());
    EXPECT_EQ (view->resetButton.getButtonText(), "Reset EQ");

    GestureCount gestures;
    proc->addListener (&gestures);
    ASSERT_TRUE (view->resetButton.onClick != nullptr);
    view->resetButton.onClick(); // the button's own handler
    proc->removeListener (&gestures);
    EXPECT_EQ (gestures.begins, 36) << "one gesture per pin parameter";
    EXPECT_EQ (gestures.ends, 36);

    ASSERT_TRUE (view->model.resetUndoable);
    EXPECT_TRUE (view->isAtDefaults());
    EXPECT_EQ (view->resetButton.getButtonText(), juce::String::fromUTF8 ("↶ Undo reset"));

    view->resetClicked();
    EXPECT_FALSE (view->model.resetUndoable);
    EXPECT_EQ (view->resetButton.getButtonText(), "Reset EQ");
    size_t i = 0;
    for (int n = 0; n < 6; ++n)
        for (int k = 0; k < 6; ++k, ++i)
            EXPECT_EQ (proc->tree()->getParameter (ParamEqModel::paramId (n, k))->getValue(), before[i])
                << ParamEqModel::paramId (n, k);
}

TEST_F (ParamEqViewTest, AMoveAfterTheResetDropsTheUndoAndTheNextClickResetsAgain)
{
    std::vector<float> before;
    moveEveryPin (before, *proc);
    view->resetClicked();
    ASSERT_TRUE (view->model.resetUndoable);

    setPlain ("pq3_g", 4.0f);
    view->tick (std::array<float, 21> {}.data(), 0.0, false); // one timer tick
    EXPECT_FALSE (view->model.resetUndoable);
    EXPECT_EQ (view->resetButton.getButtonText(), "Reset EQ");

    view->resetClicked(); // a second reset that remembers the moved state
    EXPECT_TRUE (view->model.resetUndoable);
    EXPECT_TRUE (view->isAtDefaults());
    view->resetClicked();
    EXPECT_FLOAT_EQ (plain ("pq3_g"), 4.0f);
    EXPECT_FALSE (view->isAtDefaults());
    EXPECT_FLOAT_EQ (plain ("pq1_f"), 90.0f) << "the other pins come back at their defaults";
}

TEST_F (ParamEqViewTest, AClickAtDefaultsOffersAnUndoThatKeepsTheDefaults)
{
    // The processor starts on its first character, which moves some pins: bring them home.
    for (int n = 0; n < 6; ++n)
        for (int k = 0; k < 6; ++k)
            if (auto* p = proc->tree()->getParameter (ParamEqModel::paramId (n, k)))
                p->setValueNotifyingHost (p->getDefaultValue());
    ASSERT_TRUE (view->isAtDefaults());
    view->updateResetButton();
    EXPECT_FALSE (view->resetButton.isVisible()) << "nothing to reset, nothing to undo";

    view->resetClicked();
    EXPECT_TRUE (view->model.resetUndoable);
    EXPECT_TRUE (view->resetButton.isVisible());
    view->resetClicked();
    EXPECT_FALSE (view->model.resetUndoable);
    EXPECT_TRUE (view->isAtDefaults());
    EXPECT_FALSE (view->resetButton.isVisible());
}

TEST_F (ParamEqViewTest, FrenchCaptionsOfTheResetButton)
{
    setPlain ("pq2_g", 2.0f);
    view->setLanguage (true);
    EXPECT_EQ (view->resetButton.getButtonText(), juce::String::fromUTF8 ("Remettre l'EQ à zéro"));
    view->resetClicked();
    EXPECT_EQ (view->resetButton.getButtonText(), juce::String::fromUTF8 ("↶ Annuler la remise à zéro"));
}

TEST_F (ParamEqViewTest, GeometryOfPinsAndBubbles)
{
    auto& m = view->model;
    const auto plot = m.plotArea();
    EXPECT_EQ (plot, juce::Rectangle<float> (40, 14, 844, 322));
    EXPECT_FLOAT_EQ (m.freqToX (20.0), 40.0f);
    EXPECT_NEAR (m.freqToX (20000.0), 884.0f, 1e-3);
    EXPECT_FLOAT_EQ (m.gainToY (18.0f), 14.0f);
    EXPECT_FLOAT_EQ (m.gainToY (0.0f), 175.0f);
    EXPECT_FLOAT_EQ (m.gainToY (-30.0f), 336.0f);

    // Pin 1 (BODY, bell at 220 Hz, 0 dB) is caught strictly within 18 px.
    const auto p1 = m.pinPosition (1);
    EXPECT_EQ (m.pinAt (p1 + juce::Point<float> (17.9f, 0)), 1);
    EXPECT_EQ (m.pinAt (p1 + juce::Point<float> (18.0f, 0)), -1);

    // Two pins on one spot: the lower number wins.
    setPlain ("pq3_f", 220.0f);
    EXPECT_EQ (m.pinAt (p1), 1);
    setPlain ("pq2_f", 90.0f);
    EXPECT_EQ (m.pinAt (p1), 2);

    // A cut sits on the 0 dB line whatever its gain.
    setPlain ("pq4_t", 3.0f);
    setPlain ("pq4_g", 12.0f);
    EXPECT_FLOAT_EQ (m.pinPosition (3).y, 175.0f);

    // Bubbles: above with 26 px clear, below near the top, from x = 42 near the left edge.
    setPlain ("pq5_g", 0.0f);
    const auto p4 = m.pinPosition (4);
    EXPECT_EQ (m.bubbleArea (4), juce::Rectangle<float> (p4.x - 88, p4.y - 90, 176, 64));
    setPlain ("pq5_g", 18.0f);
    EXPECT_FLOAT_EQ (m.bubbleArea (4).getY(), 14.0f + 26.0f);
    setPlain ("pq1_f", 20.0f);
    EXPECT_FLOAT_EQ (m.bubbleArea (0).getX(), 42.0f);
    setPlain ("pq6_f", 20000.0f);
    EXPECT_FLOAT_EQ (m.bubbleArea (5).getX(), 40.0f + 844.0f - 178.0f);

    const auto b = m.bubbleArea (4);
    EXPECT_EQ (m.bubblePartAt (b.getPosition(), -1), -1);
    EXPECT_EQ (m.bubblePartAt (b.getPosition(), 4), 0);
    EXPECT_EQ (m.bubblePartAt (b.getPosition() + juce::Point<float> (29.9f, 32.0f), 4), 1);
    EXPECT_EQ (m.bubblePartAt (b.getPosition() + juce::Point<float> (30.0f, 10.0f), 4), -1);
    EXPECT_EQ (m.bubblePartAt (b.getPosition() + juce::Point<float> (150.0f, 63.0f), 4), 2);
}

TEST_F (ParamEqViewTest, DragsMoveFrequencyAndGainWithinThePlot)
{
    const struct
    {
        const char* name;
        int pin, shape;
        juce::Point<float> to;
        float hz, gain;
    } cases[] = {
        {"bell to the middle, +9 dB", 2, 0, {40 + 422, 175 - 80.5f}, 632.5f, 9.0f},
        {"beyond the left and top", 3, 1, {-50, -40}, 20.0f, 18.0f},
        {"beyond the right and bottom", 4, 2, {2000, 900}, 20000.0f, -18.0f},
        {"a low cut keeps its gain", 0, 3, {40 + 844.0f / 3.0f, 30}, 200.0f, 0.0f},
        {"a notch keeps its gain", 5, 5, {40 + 844.0f * 2.0f / 3.0f, 320}, 2000.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setPlain (ParamEqView::paramId (c.pin, "_t"), (float) c.shape);
        setPlain (ParamEqView::paramId (c.pin, "_g"), 0.0f);
        view->bubblePin = -1;
        const auto from = view->model.pinPosition (c.pin);
        GestureCount gestures;
        proc->addListener (&gestures);
        view->mouseDown (mouseAt (*view, from));
        EXPECT_EQ (view->selectedPin, c.pin);
        view->mouseDrag (mouseAt (*view, c.to, 1, true));
        EXPECT_EQ (view->bubblePin, c.pin) << "the bubble rides along";
        view->mouseUp (mouseAt (*view, c.to, 1, true));
        proc->removeListener (&gestures);
        EXPECT_EQ (gestures.begins, 2);
        EXPECT_EQ (gestures.ends, 2);
        EXPECT_EQ (view->dragPin, -1);
        EXPECT_NEAR (plain (ParamEqView::paramId (c.pin, "_f")), c.hz, c.hz * 0.003f);
        EXPECT_NEAR (plain (ParamEqView::paramId (c.pin, "_g")), c.gain, 0.051f);
    }
}

TEST_F (ParamEqViewTest, WheelWidensDoubleClickZeroesTheGainOnly)
{
    setPlain ("pq3_q", 2.0f);
    const auto p = view->model.pinPosition (2);
    view->mouseWheelMove (mouseAt (*view, p), wheel (0.25f));
    EXPECT_NEAR (plain ("pq3_q"), 2.5f, 0.006f);
    for (int i = 0; i < 40; ++i)
        view->mouseWheelMove (mouseAt (*view, p), wheel (1.0f));
    EXPECT_FLOAT_EQ (plain ("pq3_q"), 18.0f);
    for (int i = 0; i < 60; ++i)
        view->mouseWheelMove (mouseAt (*view, p), wheel (-1.0f));
    EXPECT_NEAR (plain ("pq3_q"), 0.1f, 1e-4);
    view->mouseWheelMove (mouseAt (*view, {500, 300}), wheel (1.0f)); // no pin: nothing

    setPlain ("pq3_g", 6.0f);
    setPlain ("pq3_f", 1000.0f);
    const auto at = view->model.pinPosition (2);
    view->bubblePin = 2;
    const auto inBubble = view->model.bubbleArea (2).getCentre();
    view->mouseDoubleClick (mouseAt (*view, inBubble, 2));
    EXPECT_FLOAT_EQ (plain ("pq3_g"), 6.0f) << "a double click inside the bubble changes nothing";
    view->bubblePin = -1;
    view->mouseDoubleClick (mouseAt (*view, at, 2));
    EXPECT_FLOAT_EQ (plain ("pq3_g"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("pq3_f"), 1000.0f);
    EXPECT_NEAR (plain ("pq3_q"), 0.1f, 1e-4);
}

TEST_F (ParamEqViewTest, BubbleSwitchesListensAndFollowsTheHoveredPin)
{
    const auto p3 = view->model.pinPosition (3);
    view->mouseMove (mouseAt (*view, p3));
    EXPECT_EQ (view->hoverPin, 3);
    EXPECT_EQ (view->bubblePin, 3);
    const auto b = view->model.bubbleArea (3);

    // On/off.
    view->mouseDown (mouseAt (*view, b.getPosition() + juce::Point<float> (10, 10)));
    EXPECT_FLOAT_EQ (plain ("pq4_on"), 0.0f);
    EXPECT_EQ (view->selectedPin, 3);
    view->mouseDown (mouseAt (*view, b.getPosition() + juce::Point<float> (10, 10)));
    EXPECT_FLOAT_EQ (plain ("pq4_on"), 1.0f);

    // Listen: on, off, then moved to another pin; hiding the page ends it.
    const auto listen = b.getPosition() + juce::Point<float> (170, 30);
    view->mouseDown (mouseAt (*view, listen));
    EXPECT_EQ (proc->eqAudition.load(), 3);
    EXPECT_TRUE (proc->isDirty());
    view->mouseDown (mouseAt (*view, listen));
    EXPECT_EQ (proc->eqAudition.load(), -1);
    view->clickBubble (2, 3);
    view->clickBubble (2, 4);
    EXPECT_EQ (proc->eqAudition.load(), 4);
    EXPECT_EQ (view->selectedPin, 4);
    view->setVisible (true);
    view->setVisible (false);
    EXPECT_EQ (proc->eqAudition.load(), -1);

    // Inside the bubble the hovered pin clears and the bubble stays; leaving closes it.
    view->mouseMove (mouseAt (*view, p3));
    view->mouseMove (mouseAt (*view, b.getCentre()));
    EXPECT_EQ (view->hoverPin, -1);
    EXPECT_EQ (view->bubblePin, 3);
    view->mouseExit (mouseAt (*view, {0, 0}));
    EXPECT_EQ (view->bubblePin, -1);
}

// The listened pin reaches the lead chain with its next settings; hiding the page ends it there too.
TEST_F (ParamEqViewTest, ListenReachesTheChainAndEndsWithThePage)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    proc->prepareToPlay (48000.0, 512);
    const auto block = [&]
    {
        buffer.clear();
        proc->processBlock (buffer, midi);
        return proc->leadChain().coreSettings.auditionPoint;
    };
    EXPECT_EQ (block(), -1);
    view->setVisible (true);
    view->clickBubble (2, 2);
    EXPECT_EQ (block(), 2);
    view->setVisible (false);
    EXPECT_EQ (block(), -1);
    view->clickBubble (2, 5);
    view.reset(); // the page goes away with the editor
    EXPECT_EQ (block(), -1);
}

TEST_F (ParamEqViewTest, APreviewVariableOpensOneBubbleUntilTheMouseMoves)
{
    const struct
    {
        const char* value;
        int bubble;
    } cases[] = {{"2", 2}, {"5x", 5}, {"-1", -1}, {"9", -1}, {"abc", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        trobe::test::ScopedEnv env ("KAVRO_EQ_BUBBLE", c.value);
        ParamEqView v (*proc);
        v.setBounds (0, 0, 900, 520);
        EXPECT_EQ (v.bubblePin, c.bubble);
        v.mouseMove (mouseAt (v, v.model.pinPosition (4)));
        EXPECT_EQ (v.bubblePin, 4);
    }
}

TEST_F (ParamEqViewTest, ShapeMenuShowsTheSlopeBoxOnlyForTheSelectedPinsCuts)
{
    view->select (2);
    view->setVisible (true);
    EXPECT_FALSE (view->slopeBox.isVisible());
    view->shapeChosen (2, 4); // "Low cut"
    EXPECT_FLOAT_EQ (plain ("pq3_t"), 3.0f);
    EXPECT_TRUE (view->slopeBox.isVisible());
    view->shapeChosen (2, 0); // dismissed
    EXPECT_FLOAT_EQ (plain ("pq3_t"), 3.0f);
    view->shapeChosen (4, 5); // another pin's bubble
    EXPECT_FLOAT_EQ (plain ("pq5_t"), 4.0f);
    EXPECT_TRUE (view->slopeBox.isVisible());
    view->shapeChosen (2, 1); // "Bell"
    EXPECT_FALSE (view->slopeBox.isVisible());
}

TEST_F (ParamEqViewTest, LiveLevelsRiseAtOnceAndFallByAQuarter)
{
    std::array<float, 21> powers {};
    powers.fill (1e-4f); // -40 dB
    view->tick (powers.data(), 0.0, false);
    EXPECT_FLOAT_EQ (view->live[5], -40.0f);
    powers.fill (1e-8f); // -80 dB
    view->tick (powers.data(), 0.0, false);
    EXPECT_FLOAT_EQ (view->live[5], -50.0f);
    powers[3] = std::numeric_limits<float>::quiet_NaN();
    view->tick (powers.data(), 0.0, false);
    EXPECT_TRUE (std::isfinite (view->live[3]));

    // Idle hints fade in after a second of stillness over the empty plot.
    view->mouseMove (mouseAt (*view, {600, 300}));
    view->lastMoveMs = 1000.0;
    view->tick (powers.data(), 1500.0, true);
    EXPECT_FLOAT_EQ (view->hintAlpha, 0.0f);
    view->tick (powers.data(), 2100.0, true);
    EXPECT_NEAR (view->hintAlpha, 0.3f, 1e-6);
    view->tick (powers.data(), 2200.0, false);
    EXPECT_NEAR (view->hintAlpha, 0.21f, 1e-6);
}

// A sine's amplitude through the chain's EQ stage, by correlation over whole periods after the
// filters settled.
double measuredDb (trobe::CoreVoice& voice, double hz, double fs)
{
    const int settle = (int) fs;
    const int periods = std::max (1, (int) std::round (0.25 * hz));
    const int n = (int) std::round (periods * fs / hz);
    std::vector<float> x ((size_t) (settle + n));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.1f * (float) std::sin (2.0 * std::numbers::pi * hz * (double) i / fs);
    for (size_t start = 0; start < x.size(); start += 512)
        voice.process (x.data() + start, (int) std::min<size_t> (512, x.size() - start), true, false, 1.0f);
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double ph = 2.0 * std::numbers::pi * hz * (double) (settle + i) / fs;
        re += x[(size_t) (settle + i)] * std::cos (ph);
        im += x[(size_t) (settle + i)] * std::sin (ph);
    }
    const double amp = 2.0 * std::sqrt (re * re + im * im) / n;
    return 20.0 * std::log10 (std::max (amp / 0.1, 1e-12));
}

// The curve the page paints is the response of the EQ stage that runs: for a table of pin
// settings, measured with sines from 20 Hz to 20 kHz through the lead chain's core voice.
TEST_F (ParamEqViewTest, PaintedResponseMatchesTheRunningChain)
{
    struct Pin
    {
        int pin, shape, slope;
        float hz, gain, q;
        bool on = true;
    };
    const struct
    {
        const char* name;
        std::vector<Pin> pins;
        float eqMix;
    } cases[] = {
        {"defaults: flat", {}, 1.0f},
        {"+6 dB bell", {{2, 0, 0, 1000, 6, 1}}, 1.0f},
        {"shelves and a cut bell", {{0, 1, 0, 120, -5, 0.7f}, {5, 2, 0, 9000, 7, 0.7f}, {3, 0, 0, 2500, -9, 3}}, 1.0f},
        {"96 dB/oct low cut and 24 dB/oct high cut", {{0, 3, 5, 150, 0, 0.9f}, {5, 4, 1, 8000, 0, 0.7f}}, 1.0f},
        {"narrow notch, an off pin", {{2, 5, 0, 700, 0, 6}, {4, 0, 0, 4000, 12, 1, false}}, 1.0f},
        {"bells at half EQ mix", {{1, 0, 0, 300, 10, 1.5f}, {4, 0, 0, 5000, -8, 2}}, 0.5f},
    };
    constexpr double fs = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view.reset();
        proc = std::make_unique<VoixProcessor>();
        view = std::make_unique<ParamEqView> (*proc);
        view->setBounds (0, 0, 900, 520);
        for (const auto& p : c.pins)
        {
            setPlain (ParamEqView::paramId (p.pin, "_t"), (float) p.shape);
            setPlain (ParamEqView::paramId (p.pin, "_s"), (float) p.slope);
            setPlain (ParamEqView::paramId (p.pin, "_f"), p.hz);
            setPlain (ParamEqView::paramId (p.pin, "_g"), p.gain);
            setPlain (ParamEqView::paramId (p.pin, "_q"), p.q);
            setPlain (ParamEqView::paramId (p.pin, "_on"), p.on ? 1.0f : 0.0f);
        }
        setPlain ("eq_mix", c.eqMix);

        // The chain's EQ stage with the learner held flat (no matching, taming or mud).
        trobe::CoreVoiceSettings s;
        s.eqMix = proc->paramValue ("eq_mix");
        s.eqMatch = s.eqTame = s.eqMud = s.keepWarm = 0.0f;
        for (int k = 0; k < 6; ++k)
        {
            auto& pt = s.points[(size_t) k];
            const auto id = [k] (const char* f) { return ParamEqView::paramId (k, f); };
            pt = {proc->paramValue (id ("_f")), proc->paramValue (id ("_g")), proc->paramValue (id ("_q")),
                  proc->paramValue (id ("_t")), proc->paramValue (id ("_on")), proc->paramValue (id ("_s"))};
        }
        auto voice = std::make_unique<trobe::CoreVoice>();
        voice->prepare (fs, 512, false);
        voice->updateFromParameters (s, fs, nullptr);

        const auto painted = view->model.response (proc->getSampleRate(), proc->paramValue ("eq_mix"));
        ASSERT_DOUBLE_EQ (painted.sampleRate, fs) << "an unprepared processor paints at 48 kHz";
        for (int i = 0; i <= 30; ++i)
        {
            const double hz = 20.0 * std::pow (1000.0, i / 30.0);
            const double drawn = std::clamp (painted.db (hz), -18.0, 18.0);
            const double heard = std::clamp (measuredDb (*voice, hz, fs), -18.0, 18.0);
            EXPECT_NEAR (drawn, heard, 0.5) << hz << " Hz";
        }
    }
}
} // namespace param_eq_view_test
