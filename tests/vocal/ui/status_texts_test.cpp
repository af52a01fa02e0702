#include <gtest/gtest.h>

#include "tests/foundation/temp_data_dir.h"
#include "tests/support/scoped_env.h"
#include "ui/palette.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/render/tavine_self_check.h"
#include "vocal/take/take_texts.h"
#include "vocal/ui/voix_editor.h"

#include <functional>
#include <memory>

namespace
{
namespace tt = trobe::taketext;

// Every text a control of the window shows: names and titles, button and label texts, menu items.
// JUCE's generic parameter list builds only its visible rows: it offers every parameter by name.
void collectControlTexts (juce::Component& c, juce::StringArray& out)
{
    if (auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (&c))
        for (auto* param : generic->getAudioProcessor()->getParameters())
            out.add (param->getName (100));
    out.add (c.getName());
    out.add (c.getTitle());
    if (auto* b = dynamic_cast<juce::Button*> (&c)) out.add (b->getButtonText());
    if (auto* l = dynamic_cast<juce::Label*> (&c)) out.add (l->getText());
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        for (int i = 0; i < box->getNumItems(); ++i)
            out.add (box->getItemText (i));
    for (auto* child : c.getChildren())
        collectControlTexts (*child, out);
}

bool offers (const juce::StringArray& controls, const juce::String& name)
{
    for (const auto& t : controls)
        if (t.trim().equalsIgnoreCase (name)) return true;
    return false;
}

// The controls the status texts of this system have ever sent the user to (English, French).
struct ControlName
{
    const char* en;
    const char* fr;
};
const ControlName kNamedControls[] = {
    {"CAPTURE", "CAPTURE"},
    {"Light mode", "Light mode"},
    {"role menu", "menu du rôle"},
};

// Words that ask the user to sing or play now: true only while the tuner captures or waits armed.
const char* const kInvitations[] = {"play your vocal", "listens to your track", "lance ta voix", "écoute ta piste"};

class StatusTexts : public trobe::test::TempDataDir
{
protected:
    void SetUp() override
    {
        TempDataDir::SetUp();
        trobe::ui::applyTheme (0);
        installVoixEditor();
    }
};
} // namespace

// A fresh instance walked through the states its status line can show, in both languages: no
// line names a control its window lacks, and none invites the user to sing while nothing listens.
TEST_F (StatusTexts, FreshInstanceNamesOnlyWhatItsWindowOffers)
{
    VoixProcessor p; // a live instance, listening by itself as a host's would
    const float measuredCpu = TavineSelfCheck::measuredCpu;
    auto& t = *p.takeTuner();

    struct State
    {
        const char* name;
        std::function<void()> set;
    };
    std::vector<State> states{
        {"fresh", [] {}},
        {"cleaning off", [&p] { p.tree()->getParameter ("clean_on")->setValueNotifyingHost (0.0f); }},
        {"listening switched off", [&t] { t.autoListen = false; }},
        {"track changed, listening", [&t] { t.inputMismatch = true; }},
        {"track changed, not listening",
         [&t]
         {
             t.inputMismatch = true;
             t.autoListen = false;
         }},
        {"rate changed", [&t] { t.status = 5; }},
        {"struggling machine, chords without a beat",
         [&p]
         {
             TavineSelfCheck::measuredCpu = 60.0f;
             p.tree()->getParameter ("choir_on")->setValueNotifyingHost (1.0f);
             p.tree()->getParameter ("ch_chords")->setValueNotifyingHost (1.0f);
         }},
    };
    // Every text the tuner itself sets, in a fresh instance otherwise.
    juce::StringArray tunerTexts{tt::foundFile ("take2.wav"), tt::punchIn (2.5)};
    for (int i = 0; i < tt::count(); ++i)
        tunerTexts.add (tt::englishAt (i));
    for (const auto& text : tunerTexts)
        states.push_back ({"tuner text", [&t, text]
                           {
                               t.setStatus (text);
                               t.captureArmed = text == tt::capturing; // the only state it is set in
                           }});

    for (const bool french : {false, true})
    {
        trobe::test::ScopedEnv lang ("KAVRO_LANG", french ? "fr" : "en");
        const std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        ASSERT_NE (editor, nullptr);
        juce::StringArray controls;
        collectControlTexts (*editor, controls);

        for (const auto& s : states)
        {
            SCOPED_TRACE (juce::String (s.name) + (french ? " (fr)" : " (en)"));
            // The state starts over from a fresh tuner each time.
            t.autoListen = true;
            t.inputMismatch = false;
            t.captureArmed = false;
            t.status = 0;
            t.setStatus (tt::pressCapture);
            TavineSelfCheck::measuredCpu = measuredCpu;
            for (const char* id : {"clean_on", "choir_on", "ch_chords"})
            {
                auto* param = p.tree()->getParameter (id);
                param->setValueNotifyingHost (param->getDefaultValue());
            }
            s.set();

            const bool armed = t.captureArmed.load() || t.autoCaptureArmed.load() != 0;
            for (const auto& line : p.statusText (french))
            {
                for (const auto& c : kNamedControls)
                {
                    const auto name = juce::String (juce::CharPointer_UTF8 (french ? c.fr : c.en));
                    if (line.contains (name)) // as the texts write them: CAPTURE in capitals
                        EXPECT_TRUE (offers (controls, name)) << "\"" << line << "\" names " << name;
                }
                if (!armed)
                    for (const char* words : kInvitations)
                        EXPECT_FALSE (line.contains (juce::CharPointer_UTF8 (words))) << line;
            }
        }
    }
    TavineSelfCheck::measuredCpu = measuredCpu;
}
