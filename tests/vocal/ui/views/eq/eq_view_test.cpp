#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/ui/views/eq/eq_view.h"

#include <array>
#include <cmath>
#include <memory>

namespace eq_view_test
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, bool dragged)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, pos, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, dragged ? pos + juce::Point<float> (30, 0) : pos, now, 1, dragged);
}

class EqViewTest : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        proc = std::make_unique<VoixProcessor>();
        view = std::make_unique<EqView> (*proc);
        view->setBounds (0, 0, 462, 226);
    }
    void TearDown() override
    {
        view.reset();
        proc.reset();
        TempDataDir::TearDown();
    }
    std::unique_ptr<VoixProcessor> proc;
    std::unique_ptr<EqView> view;
};

// Each band is a bell of its gain at its centre; far from every centre it adds nothing.
TEST_F (EqViewTest, ResponseIsASumOfBellsAtTheBandCentres)
{
    std::array<float, 21> d {};
    EXPECT_NEAR (view->responseDb (1000.0, d.data()), 0.0, 1e-6);
    const auto& centres = proc->leadEqLearner().centreHz;
    d[9] = 6.0f;
    EXPECT_NEAR (view->responseDb (centres[9], d.data()), 6.0, 1e-4);
    EXPECT_NEAR (view->responseDb (centres[9] * 8.0, d.data()), 0.0, 0.1);
    d[9] = -12.0f;
    EXPECT_NEAR (view->responseDb (centres[9], d.data()), -12.0, 1e-4);

    EXPECT_FLOAT_EQ (view->freqToX (100.0), 48.0f);
    EXPECT_FLOAT_EQ (view->freqToX (16000.0), 462.0f - 14.0f);
    EXPECT_FLOAT_EQ (view->dbToY (12.0f), 40.0f);
    EXPECT_FLOAT_EQ (view->dbToY (-30.0f), 226.0f - 26.0f) << "beyond -12 dB at the bottom edge";
}

TEST_F (EqViewTest, ListeningLineShowsTheProgressUntilLearned)
{
    std::array<float, 21> zero {};
    EXPECT_FALSE (view->tick (zero.data(), zero.data(), 0.0f)) << "nothing moved";
    EXPECT_TRUE (view->listeningText().endsWith ("0 %"));
    EXPECT_TRUE (view->tick (zero.data(), zero.data(), 0.4f));
    EXPECT_EQ (view->listeningText(), juce::String::fromUTF8 ("Sing for a few seconds: the EQ is listening to your voice… 40 %"));
    view->french = true;
    EXPECT_EQ (view->listeningText(), juce::String::fromUTF8 ("Chante quelques secondes : l'EQ écoute ta voix… 40 %"));
    view->tick (zero.data(), zero.data(), 1.0f);
    EXPECT_TRUE (view->listeningText().isEmpty());

    // The learner's gains are followed by 35 % a tick.
    std::array<float, 21> gains {};
    gains[4] = 10.0f;
    EXPECT_TRUE (view->tick (gains.data(), zero.data(), 1.0f));
    EXPECT_FLOAT_EQ (view->staticDb[4], 3.5f);
}

TEST_F (EqViewTest, OnlyAPlainClickOpensTheParametricPage)
{
    int opened = 0;
    view->onParametric = [&opened] { ++opened; };
    view->mouseUp (mouseAt (*view, {100, 100}, true));
    EXPECT_EQ (opened, 0);
    view->mouseUp (mouseAt (*view, {100, 100}, false));
    EXPECT_EQ (opened, 1);
}
} // namespace eq_view_test
