#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/take_tuner.h"
#include "vocal/ui/voix_editor.h"

#include <memory>

namespace welcome_flow_test
{
namespace
{
// The editor of a fresh instance, as a new user opens it.
class WelcomeFlow : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::suiteLook = true;
        trobe::ui::applyTheme (0);
        installVoixEditor();
    }

    std::unique_ptr<VoixEditor> open()
    {
        return std::unique_ptr<VoixEditor> (dynamic_cast<VoixEditor*> (proc.createEditor()));
    }

    VoixProcessor proc;
};
} // namespace

// The wizard walks role, key and listening inside the editor; the summary lists what the take
// gave; Open, then Open on the beat page, hands over to the panel on its Tune page, set up for good.
TEST_F (WelcomeFlow, WalksEveryPhaseAndLandsOnTheTunePage)
{
    auto ed = open();
    ASSERT_NE (ed, nullptr);
    auto& panel = ed->panel();
    auto& w = panel.welcomeView;
    ASSERT_TRUE (w.isVisible());
    EXPECT_EQ (w.getBounds(), panel.getLocalBounds());
    double t = 100.0;
    w.clock = [&t] { return t; };

    w.roleCards[1].onClick();
    EXPECT_EQ (proc.paramValue ("role"), 1.0f) << "the panel sets the role the card names";
    w.nextButton.onClick();
    ASSERT_EQ (w.phase, 1);
    w.noteButtons[9].onClick();
    w.scaleButtons[1].onClick();
    w.nextButton.onClick();
    ASSERT_EQ (w.phase, 2);
    EXPECT_EQ (proc.paramValue ("key"), 10.0f);
    EXPECT_EQ (proc.paramValue ("scale"), 2.0f);
    EXPECT_EQ ((int)proc.tree()->state["welcome_step"], 2);

    auto& tuner = *proc.takeTuner();
    tuner.takeLevelDb = -31.1f;
    tuner.renderReady = true;
    t += 0.033;
    w.timerCallback();
    ASSERT_EQ (w.step, 4);
    EXPECT_TRUE (w.summaryLines.contains ("Level: voice raised by 3.2 dB before the chain"));

    w.openButton.onClick();
    ASSERT_EQ (w.step, 6) << "no key source yet: the beat page";
    EXPECT_TRUE (w.isVisible());
    w.openButton.onClick();
    EXPECT_FALSE (w.isVisible());
    EXPECT_TRUE ((bool)proc.tree()->state["setup_done"]);
    EXPECT_EQ (panel.currentPage, 3);
    tuner.renderReady = false;
    tuner.takeLevelDb = -100.0f;

    auto again = (ed.reset(), open());
    EXPECT_FALSE (again->panel().welcomeView.isVisible()) << "set up: the wizard stays closed";
}
} // namespace welcome_flow_test
