#include "hosted_plugin_fixture.h"

#include <cmath>
#include <limits>
#include <random>

namespace tavine_state_test
{
using namespace trobe;

namespace
{
const test::Bundle& tavine() { return test::kBundles[0]; }

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

// Lets the plug-in's asynchronous parameter links settle.
void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

// Two place-map records (cell, vocal power, beat power, count) at 48 kHz.
juce::String placeMapText()
{
    juce::MemoryOutputStream out;
    for (float f : { 10.0f, 0.25f, 0.5f, 3.0f, 700.0f, 0.125f, 0.75f, 9.0f })
        out.writeFloat (f);
    return "PM1;48000.0;" + out.getMemoryBlock().toBase64Encoding();
}

// An automation lane of "tune" with two points, in the saved encoding.
juce::String lanePoints()
{
    juce::MemoryOutputStream out;
    for (const auto& [beat, value, shape] : { std::tuple { 0.0, 0.25f, 0.0f }, std::tuple { 8.0, 0.75f, 3.0f } })
    {
        out.writeDouble (beat);
        out.writeFloat (value);
        out.writeFloat (shape);
    }
    return out.getMemoryBlock().toBase64Encoding();
}

// What a project saved by a used instance carries beside the parameters.
const std::pair<const char*, const char*> kExtras[] = {
    { "learned", "6.500,3.250,180.50,0.000123456789,0.500000000000,4000,-2.500,0.010000000000,1.750,3.500,1200" },
    { "mix_portrait", "-9.000,-8.00,-7.0,-6.00,-5,-20.00,-19.00,-18.00,-17.00,-16.00,-15.00,-14.00,-13.00,-12.00,"
                      "-11.00,-10.00,-4.00,-3.00,-2.00,-1.00" },
    { "ds_live", "1.500,-2.250" },
    { "mix_prod", "300,-30.00,-29.00,-28.00,-27.00,-26.00,-25.00,-24.00,-23.00,-22.00,-21.00,-20.00" },
    { "choir_midi", "1000:5000:60;6000:9000:64" },
    { "choir_midi_loop", "480:96000" },
    { "key_source", "Beat" },
    { "uiZoom", "1.2" },
    { "ui_page5", "3" },
    { "setup_done", "1" },
    { "auto_scan", "0" },
};

// Every parameter to a seeded value of its own, then the extras and one automation lane.
std::unique_ptr<juce::XmlElement> usedProject (juce::AudioPluginInstance& p)
{
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost (u (rng));
    settle();

    auto xml = xmlOf (testsig::componentState (p));
    if (xml == nullptr)
        return nullptr;
    for (const auto& [key, value] : kExtras)
        xml->setAttribute (key, value);
    xml->setAttribute ("place_map", placeMapText());
    auto* rec = xml->getChildByName ("AUTOREC");
    if (rec == nullptr)
        rec = xml->createNewChildElement ("AUTOREC");
    rec->setAttribute ("read", 0);
    rec->setAttribute ("pv", 2);
    auto* lane = rec->createNewChildElement ("LANE");
    lane->setAttribute ("id", "tune");
    lane->setAttribute ("pts", lanePoints());
    return xml;
}

// The RMS level of the plug-in's answer to a steady tone over its second half (past any
// latency and start-up ramp); NaN when the output is not finite.
float toneLevelDb (juce::AudioPluginInstance& p)
{
    juce::AudioBuffer<float> in (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (ch, i, 0.3f * std::sin (0.05f * (float) i));
    const auto out = testsig::processInBlocks (p, in, 512);
    if (! testsig::allFinite (out))
        return std::numeric_limits<float>::quiet_NaN();
    const int half = out.getNumSamples() / 2;
    juce::AudioBuffer<float> tail (out.getNumChannels(), half);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        tail.copyFrom (ch, 0, out, ch, half, half);
    return testsig::rmsDb (tail);
}
} // namespace

using TavineState = test::HostedPlugin;

TEST_F (TavineState, AFullStateRoundTripsThroughTheHost)
{
    auto a = load (tavine());
    ASSERT_NE (a, nullptr);
    auto project = usedProject (*a);
    ASSERT_NE (project, nullptr);

    auto b = load (tavine());
    ASSERT_NE (b, nullptr);
    testsig::setComponentState (*b, blobOf (*project));
    settle();

    // Until a block runs, the learned values are saved exactly as they were loaded; after it
    // they are the chain's live ones (a guard switched off starts releasing its cut).
    const auto loaded = xmlOf (testsig::componentState (*b));
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->getStringAttribute ("learned"), kExtras[0].second);

    // The place map is taken over by the next block.
    testsig::prepare (*b, 48000.0, 512);
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    (void) testsig::processInBlocks (*b, silence, 512);

    const auto saved = xmlOf (testsig::componentState (*b));
    ASSERT_NE (saved, nullptr);
    // Every parameter as the first instance saved it (the plug-in's own plain values).
    int params = 0;
    for (auto* param : project->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        SCOPED_TRACE (id);
        auto* restored = saved->getChildByAttribute ("id", id);
        ASSERT_NE (restored, nullptr);
        const auto want = param->getDoubleAttribute ("value");
        EXPECT_NEAR (restored->getDoubleAttribute ("value"), want, 1e-6 * std::max (1.0, std::abs (want)));
        ++params;
    }
    EXPECT_EQ (params, 332);

    for (const auto& [key, value] : kExtras)
        if (juce::String (key) != "learned")
            EXPECT_EQ (saved->getStringAttribute (key), value) << key;
    juce::StringArray learned;
    learned.addTokens (saved->getStringAttribute ("learned"), ",", "");
    EXPECT_EQ (learned.size(), 11);
    EXPECT_EQ (saved->getStringAttribute ("place_map"), placeMapText());
    auto* rec = saved->getChildByName ("AUTOREC");
    ASSERT_NE (rec, nullptr);
    EXPECT_EQ (rec->getIntAttribute ("read", 1), 0);
    auto* lane = rec->getChildByName ("LANE");
    ASSERT_NE (lane, nullptr);
    EXPECT_EQ (lane->getStringAttribute ("id"), "tune");
    EXPECT_EQ (lane->getStringAttribute ("pts"), lanePoints());
}

TEST_F (TavineState, DamagedStatesLoadWithoutHarm)
{
    auto source = load (tavine());
    ASSERT_NE (source, nullptr);
    auto project = usedProject (*source);
    ASSERT_NE (project, nullptr);
    const auto good = blobOf (*project);

    auto wrongRoot = std::make_unique<juce::XmlElement> (*project);
    wrongRoot->setTagName ("KavroKey");

    auto nanValues = std::make_unique<juce::XmlElement> (*project);
    for (auto* param : nanValues->getChildWithTagNameIterator ("PARAM"))
        param->setAttribute ("value", "nan");
    nanValues->setAttribute ("learned", "nan,nan,nan,nan,nan,nan,nan,nan,nan,nan,nan");
    nanValues->setAttribute ("ds_live", "inf,nan");
    nanValues->setAttribute ("uiZoom", "nan");

    auto absurd = std::make_unique<juce::XmlElement> (*project);
    absurd->setAttribute ("place_map", "PM1;48000.0;4294967280.AAAA");
    const char* absurdLearned = "1e300,99,99999,1e300,1e300,99999999999999,1e9,1e300,1e9,1e9,99999999999";
    absurd->setAttribute ("learned", absurdLearned);
    absurd->setAttribute ("choir_midi", juce::String::repeatedString ("1:99999999999999999999:99999;", 2000));
    absurd->setAttribute ("take_back", juce::String::repeatedString ("|", 100000));
    auto* lane = absurd->getChildByName ("AUTOREC")->createNewChildElement ("LANE");
    lane->setAttribute ("id", "rev_mix");
    lane->setAttribute ("pts", "-16.AAAA");
    lane->setAttribute ("flpts", "999999999999.AAAA");

    // What the absurd case should sound like: the project with its learned values pinned to the ends
    // of their ranges (out-of-range learned values are clamped, which rightly changes the sound) and
    // none of the other damage.
    auto undamaged = std::make_unique<juce::XmlElement> (*project);
    undamaged->setAttribute ("learned", absurdLearned);

    // Each case against the instance it should sound like on the same input: a fresh one where the
    // state must be refused whole or its values dropped, else the project without the damaged parts.
    const juce::MemoryBlock none;
    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        juce::MemoryBlock reference;
    };
    const Case cases[] {
        { "truncated in the header", juce::MemoryBlock (good.getData(), 7), none },
        { "truncated in the text", juce::MemoryBlock (good.getData(), good.getSize() * 2 / 3), none },
        { "wrong root", blobOf (*wrongRoot), none },
        { "NaN values", blobOf (*nanValues), none },
        { "absurd counts and ranges", blobOf (*absurd), blobOf (*undamaged) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = load (tavine());
        ASSERT_NE (p, nullptr);
        testsig::setComponentState (*p, c.blob);
        for (auto* param : p->getParameters())
            ASSERT_TRUE (std::isfinite (param->getValue())) << param->getName (64);
        testsig::prepare (*p, 48000.0, 512);
        const float level = toneLevelDb (*p);
        ASSERT_TRUE (std::isfinite (level));

        auto clean = load (tavine());
        ASSERT_NE (clean, nullptr);
        if (c.reference.getSize() > 0)
            testsig::setComponentState (*clean, c.reference);
        settle();
        testsig::prepare (*clean, 48000.0, 512);
        const float want = toneLevelDb (*clean);
        // Neither silenced nor blown up by what was damaged.
        EXPECT_NEAR (level, want, 3.0f);
        // It still saves a state that loads.
        const auto again = xmlOf (testsig::componentState (*p));
        ASSERT_NE (again, nullptr);
        EXPECT_TRUE (again->hasTagName ("KavroOrvan"));
    }
}
} // namespace tavine_state_test
