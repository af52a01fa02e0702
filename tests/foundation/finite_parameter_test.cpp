#include <gtest/gtest.h>

#include "foundation/finite_parameter.h"
#include "foundation/inert_processor.h"
#include "foundation/param_factories.h"
#include "foundation/toggle.h"

#include <cmath>
#include <functional>
#include <limits>

// Our parameters stand in for JUCE's four: a value that is not finite keeps the last finite one
// by every path a host or our own code takes, and everything else reads as JUCE's did, since
// saved projects and hosts' automation were written with those.
namespace finite_parameter_test
{
namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

juce::AudioProcessorValueTreeState::ParameterLayout layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    l.add (trobe::range ("presence", "Presence", -6.0f, 6.0f, 0.0f, "dB", 1, 1.0e9f));      // linear
    l.add (trobe::range ("freq", "Frequency", 20.0f, 20000.0f, 1000.0f, "Hz", 0, 1000.0f)); // skewed
    l.add (trobe::choice ("mode", "Mode", {"Soft", "Medium", "Hard"}, 0));
    l.add (trobe::toggle ("sw", "Switch", false));
    l.add (std::make_unique<trobe::IntParameter> (juce::ParameterID{"notes", 1}, "Notes", 0, 10, 0));
    return l;
}

// Every value heard by a listener of the parameter and of the tree, the last one kept.
struct LastHeard : juce::AudioProcessorParameter::Listener, juce::AudioProcessorValueTreeState::Listener
{
    float normalised = -1.0f, plain = -1.0f;
    int notices = 0;
    void parameterValueChanged (int, float v) override
    {
        normalised = v;
        ++notices;
    }
    void parameterGestureChanged (int, bool) override {}
    void parameterChanged (const juce::String&, float v) override { plain = v; }
};

struct Path
{
    const char* name;
    std::function<void (juce::AudioProcessorParameter&, float)> send;
    bool notifies;
};

const Path kPaths[] = {
    {"setValue", [] (juce::AudioProcessorParameter& p, float v) { p.setValue (v); }, false},
    {"setValueNotifyingHost", [] (juce::AudioProcessorParameter& p, float v) { p.setValueNotifyingHost (v); }, true},
    // JUCE's VST3 process path: the value set, then the raw value sent to the listeners.
    {"process queue",
     [] (juce::AudioProcessorParameter& p, float v)
     {
         p.setValue (v);
         p.sendValueChangedMessageToListeners (v);
     },
     true},
};
} // namespace

TEST (FiniteParameter, ValuesThatAreNoNumberKeepTheLastFiniteOneByEveryPath)
{
    struct Kind
    {
        const char* id;
        float plain; // set before, inside the range
    };
    const Kind kinds[] = {{"presence", 2.5f}, {"freq", 440.0f}, {"mode", 1.0f}, {"sw", 0.0f}, {"notes", 4.0f}};
    for (const auto& kind : kinds)
        for (const auto& path : kPaths)
            for (const float bad : {kNaN, kInf, -kInf})
            {
                SCOPED_TRACE (juce::String (kind.id) + ", " + path.name + ", " + juce::String (bad));
                trobe::InertProcessor proc ("Params");
                juce::AudioProcessorValueTreeState tree (proc, nullptr, "Params", layout());
                auto& param = *tree.getParameter (kind.id);
                LastHeard heard;
                param.addListener (&heard);
                tree.addParameterListener (kind.id, &heard);
                const auto before = param.convertTo0to1 (kind.plain);
                const auto plain = param.convertFrom0to1 (before);
                param.setValueNotifyingHost (before);
                ASSERT_EQ (heard.plain, plain);
                heard.notices = 0;

                path.send (param, bad);
                EXPECT_EQ (param.getValue(), before);
                EXPECT_EQ (tree.getRawParameterValue (kind.id)->load(), plain);
                EXPECT_EQ (heard.plain, plain);
                // A listener may hear the value as it was sent, but it ends on the one kept.
                EXPECT_EQ (heard.notices > 0, path.notifies);
                if (path.notifies) EXPECT_EQ (heard.normalised, before);
                tree.removeParameterListener (kind.id, &heard);
                param.removeListener (&heard);
            }
}

// Before any finite value, the default is kept.
TEST (FiniteParameter, AnInfinityFirstKeepsTheDefault)
{
    trobe::InertProcessor proc ("Params");
    juce::AudioProcessorValueTreeState tree (proc, nullptr, "Params", layout());
    for (auto* p : proc.getParameters())
        for (const float bad : {kInf, -kInf, kNaN})
        {
            SCOPED_TRACE (p->getName (32));
            p->setValueNotifyingHost (bad);
            EXPECT_EQ (p->getValue(), p->getDefaultValue());
        }
}

// Everything but a value that is not finite reads as JUCE's own parameter of the same kind:
// values, snapping, texts both ways, steps, flags and the host's value list.
TEST (FiniteParameter, ReadsAsJucesOwnParameterOfTheSameKind)
{
    using FloatText = juce::AudioParameterFloatAttributes;
    const auto dB = FloatText().withStringFromValueFunction ([] (float v, int) { return juce::String (v, 1) + " dB"; });
    struct Case
    {
        const char* name;
        std::unique_ptr<juce::RangedAudioParameter> ours, juces;
    };
    Case cases[] = {
        {"float with a text",
         std::make_unique<trobe::FloatParameter> ("f", "F", juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f, dB),
         std::make_unique<juce::AudioParameterFloat> ("f", "F", juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f,
                                                      dB)},
        {"float, skewed, stepped, JUCE's text",
         std::make_unique<trobe::FloatParameter> ("f", "F",
                                                  juce::NormalisableRange<float> (20.0f, 20000.0f, 0.5f, 0.3f), 440.0f),
         std::make_unique<juce::AudioParameterFloat> (
             "f", "F", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.5f, 0.3f), 440.0f)},
        {"float, min and max", std::make_unique<trobe::FloatParameter> ("f", "F", -1.0f, 1.0f, 0.25f),
         std::make_unique<juce::AudioParameterFloat> ("f", "F", -1.0f, 1.0f, 0.25f)},
        {"choice", std::make_unique<trobe::ChoiceParameter> ("c", "C", juce::StringArray{"A", "B", "C", "D"}, 2),
         std::make_unique<juce::AudioParameterChoice> ("c", "C", juce::StringArray{"A", "B", "C", "D"}, 2)},
        {"bool, off", std::make_unique<trobe::BoolParameter> ("b", "B", false),
         std::make_unique<juce::AudioParameterBool> ("b", "B", false)},
        {"bool, on", std::make_unique<trobe::BoolParameter> ("b", "B", true),
         std::make_unique<juce::AudioParameterBool> ("b", "B", true)},
        {"int", std::make_unique<trobe::IntParameter> ("i", "I", -3, 4095, 2741),
         std::make_unique<juce::AudioParameterInt> ("i", "I", -3, 4095, 2741)},
    };
    const juce::StringArray texts{"0", "1", "2", "-5", "440", "3.7 dB", "B", "on", "off", "yes", "Hard", "x"};
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& a = static_cast<juce::AudioProcessorParameter&> (*c.ours);
        auto& b = static_cast<juce::AudioProcessorParameter&> (*c.juces);
        EXPECT_EQ (a.getDefaultValue(), b.getDefaultValue());
        EXPECT_EQ (a.getValue(), b.getValue());
        EXPECT_EQ (a.getNumSteps(), b.getNumSteps());
        EXPECT_EQ (a.isDiscrete(), b.isDiscrete());
        EXPECT_EQ (a.isBoolean(), b.isBoolean());
        EXPECT_EQ (a.getAllValueStrings(), b.getAllValueStrings());
        EXPECT_EQ (c.ours->getParameterID(), c.juces->getParameterID());
        EXPECT_EQ (c.ours->getVersionHint(), c.juces->getVersionHint());
        for (int i = 0; i <= 40; ++i)
        {
            const auto v = (float)i / 40.0f;
            a.setValue (v);
            b.setValue (v);
            ASSERT_EQ (a.getValue(), b.getValue()) << v;
            EXPECT_EQ (c.ours->convertFrom0to1 (a.getValue()), c.juces->convertFrom0to1 (b.getValue()));
            EXPECT_EQ (a.getText (v, 0), b.getText (v, 0));
            EXPECT_EQ (a.getText (v, 3), b.getText (v, 3));
        }
        // Finite values outside 0..1 are a host's too: limited to the range as JUCE did.
        for (const float v : {-0.5f, 1.5f})
        {
            a.setValue (v);
            b.setValue (v);
            EXPECT_EQ (a.getValue(), b.getValue()) << v;
        }
        for (const auto& t : texts)
            EXPECT_EQ (a.getValueForText (t), b.getValueForText (t)) << t;
    }
}
} // namespace finite_parameter_test
