#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "vocal/processor/voix_processor.h"
#include "vocal/ui/voix_editor.h"

// Parameter values are outside input wherever they come from: a host, damaged automation, a
// saved state or MIX AUTO's put-back. A value that is not finite leaves the parameter at its
// last finite value, so the audio, the window and the next save never see it.
namespace finite_params_test
{
namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Path
{
    const char* name;
    // Sends `bad` (plain for the state texts, normalised otherwise) to eq_presence.
    std::function<void (VoixProcessor&, float bad)> send;
    // A restored state sets every parameter, so a value it lacks reads as the default; the other
    // paths keep the last value.
    bool toDefault;
};

juce::String badText (float bad)
{
    return std::isnan (bad) ? "nan" : (bad > 0.0f ? "inf" : "-inf");
}

juce::RangedAudioParameter& presence (VoixProcessor& p)
{
    return *p.tree()->getParameter ("eq_presence");
}

const Path kPaths[] = {
    {"host or automation, notified", [] (VoixProcessor& p, float bad) { presence (p).setValueNotifyingHost (bad); },
     false},
    {"host, set without notice",
     [] (VoixProcessor& p, float bad) { static_cast<juce::AudioProcessorParameter&> (presence (p)).setValue (bad); },
     false},
    {"saved state",
     [] (VoixProcessor& p, float bad)
     {
         juce::MemoryBlock blob;
         p.getStateInformation (blob);
         auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
         ASSERT_NE (xml, nullptr);
         for (auto* child : xml->getChildIterator())
             if (child->getStringAttribute ("id") == "eq_presence") child->setAttribute ("value", badText (bad));
         juce::MemoryBlock damaged;
         juce::AudioProcessor::copyXmlToBinary (*xml, damaged);
         p.setStateInformation (damaged.getData(), (int)damaged.getSize());
     },
     true},
    {"MIX AUTO put back",
     [] (VoixProcessor& p, float bad)
     {
         p.tree()->state.setProperty ("mix_pres_orig", badText (bad) + "," + badText (bad), nullptr);
         p.mixAutoPutBack();
         EXPECT_FALSE (p.tree()->state.hasProperty ("mix_pres_orig"));
     },
     false},
};

std::unique_ptr<juce::XmlElement> savedXml (VoixProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
}

// The ids of the save's PARAMs that hold a finite value; a PARAM without one fails.
juce::StringArray savedParams (VoixProcessor& p)
{
    juce::StringArray ids;
    const auto xml = savedXml (p);
    EXPECT_NE (xml, nullptr);
    if (xml == nullptr) return ids;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        EXPECT_TRUE (child->hasAttribute ("value")) << id;
        if (child->hasAttribute ("value") && std::isfinite (child->getDoubleAttribute ("value"))) ids.add (id);
    }
    ids.sort (false); // a restored state may hold them in another order
    return ids;
}

void expectFinite (VoixProcessor& p, float expected)
{
    EXPECT_NEAR (p.paramValue ("eq_presence"), expected, 0.01f);
    EXPECT_TRUE (std::isfinite (p.tree()->getRawParameterValue ("eq_presence")->load()));
    EXPECT_TRUE (std::isfinite (presence (p).getValue()));

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute ("value"))
            EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->getStringAttribute ("id");

    juce::AudioBuffer<float> buf (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 8; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buf.setSample (ch, i, 0.3f * std::sin (0.05f * (float) (512 * block + i)));
        p.processBlock (buf, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buf.getSample (ch, i)));
    }
}

// The window's status poll and a whole paint; a paint looping on a value never returns here.
void pollAndPaint (juce::AudioProcessorEditor& editor)
{
    dynamic_cast<VoixEditor&> (editor).panel().watchTick();
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), editor.getWidth());
}
} // namespace

// A value a restored state refuses, or a PARAM it lacks, leaves the parameter at a finite value
// that the next save and every later one write: a save with holes is no save to restore from.
TEST (FiniteParams, EverySaveAfterARefusedValueHoldsEveryParameter)
{
    VoixProcessor fresh;
    const auto all = savedParams (fresh);
    ASSERT_GT (all.size(), 100);
    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> damage;
    };
    const Case cases[] = {
        {"one nan",
         [] (juce::XmlElement& x) { x.getChildByAttribute ("id", "eq_presence")->setAttribute ("value", "nan"); }},
        {"every value nan",
         [] (juce::XmlElement& x)
         {
             for (auto* c : x.getChildWithTagNameIterator ("PARAM"))
                 c->setAttribute ("value", "nan");
         }},
        {"every value -inf",
         [] (juce::XmlElement& x)
         {
             for (auto* c : x.getChildWithTagNameIterator ("PARAM"))
                 c->setAttribute ("value", "-inf");
         }},
        {"one PARAM missing",
         [] (juce::XmlElement& x) { x.removeChildElement (x.getChildByAttribute ("id", "eq_presence"), true); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoixProcessor p;
        p.prepareToPlay (48000.0, 512);
        auto xml = savedXml (p);
        ASSERT_NE (xml, nullptr);
        c.damage (*xml);
        juce::MemoryBlock damaged;
        juce::AudioProcessor::copyXmlToBinary (*xml, damaged);
        p.setStateInformation (damaged.getData(), (int)damaged.getSize());
        EXPECT_EQ (savedParams (p), all);
        // and a save of that save once more
        VoixProcessor q;
        juce::MemoryBlock again;
        p.getStateInformation (again);
        q.setStateInformation (again.getData(), (int)again.getSize());
        EXPECT_EQ (savedParams (q), all);
        EXPECT_NEAR (q.paramValue ("eq_presence"), 0.0f, 0.01f);
    }
}

TEST (FiniteParams, ValuesThatAreNoNumberKeepTheLastOneByEveryPath)
{
    installVoixEditor();
    for (const bool editorOpen : { false, true })
        for (const auto& path : kPaths)
            for (const float bad : { kNaN, kInf, -kInf })
            {
                SCOPED_TRACE (juce::String (path.name) + ", " + badText (bad)
                              + (editorOpen ? ", window open" : ", window closed"));
                VoixProcessor p;
                p.prepareToPlay (48000.0, 512);
                p.setParam ("eq_presence", 2.5f);
                std::unique_ptr<juce::AudioProcessorEditor> editor (editorOpen ? p.createEditor() : nullptr);
                if (editor != nullptr)
                    pollAndPaint (*editor);
                path.send (p, bad);
                expectFinite (p, path.toDefault ? 0.0f : 2.5f);
                if (editor != nullptr)
                    pollAndPaint (*editor);
                // A window opened afterwards paints too.
                editor.reset (p.createEditor());
                pollAndPaint (*editor);
            }
}

// Every parameter given a value that is no number at once, as a damaged host's storm does, with
// or without the notice: none moves (an infinity once moved each to its range's end).
TEST (FiniteParams, EveryParameterRefusesValuesThatAreNoNumberWithTheWindowOpen)
{
    installVoixEditor();
    for (const bool notified : {true, false})
        for (const float bad : {kNaN, kInf, -kInf})
        {
            SCOPED_TRACE (badText (bad) + (notified ? ", notified" : ", set without notice"));
            VoixProcessor p;
            p.prepareToPlay (48000.0, 512);
            std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
            std::vector<float> before;
            for (auto* param : p.getParameters())
                before.push_back (param->getValue());
            for (auto* param : p.getParameters())
                notified ? param->setValueNotifyingHost (bad) : param->setValue (bad);
            pollAndPaint (*editor);
            const auto params = p.getParameters();
            for (int i = 0; i < params.size(); ++i)
            {
                SCOPED_TRACE (params[i]->getName (64));
                EXPECT_EQ (params[i]->getValue(), before[(size_t)i]);
            }
            expectFinite (p, 0.0f);
        }
}
} // namespace finite_params_test
