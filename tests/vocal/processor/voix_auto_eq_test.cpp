/*
 * Checks the automatic EQ of the processor: six points that follow from the character and the
 * voice role, and that can be refined by corrections learned from a sung take. The fixture drives
 * everything through the parameter tree and compares the live parameters with the points the
 * processor's own tables give. While isAutoEq holds, a role change rewrites the points; once one
 * has been moved by hand, all of them stay put. A learned fit counts only for the take whose stamp
 * it carries, so the order is publish, learn, apply.
 */
#include "vocal/processor/auto_eq.h"
#include "vocal/processor/voix_processor.h"

#include "test_signals.h"
#include "vocal/dsp/filters/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace voix_auto_eq_test
{
namespace
{
using trobe::AutoEq;

// Each test gets a fresh fixture and processor, but the rows of a table share one, so a row has to
// set up its own starting point.
struct VoixAutoEq : ::testing::Test
{
    VoixProcessor processor;
    // Bound from processor, which must therefore stay declared above it.
    juce::AudioProcessorValueTreeState& tree = *processor.tree();

    // Returns the value in its own unit, such as Hz or dB, not the 0..1 position.
    float plain (const juce::String& id) { return tree.getRawParameterValue (id)->load(); }
    // Takes a value in the parameter's own unit and sends it as a complete gesture, the way a host
    // sees a control being moved.
    void setPlain (const juce::String& id, float v)
    {
        auto* p = tree.getParameter (id);
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (v));
        p->endChangeGesture();
    }
    // Roles are numbered 0 Lead, 1 Backs, 2 Ad-libs, 3 Pad and 4 Choir.
    int role() { return (int)plain ("role"); }

    // What the panel does on a role change: remember whether the EQ was automatic, move the
    // role, switch its defaults, and refresh the points only when they were automatic.
    void changeRole (int to)
    {
        // Both this and the old role must be read before the parameter moves. Read afterwards,
        // from would equal to and switchRole would be skipped.
        const bool wasAuto = processor.isAutoEq();
        const int from = role();
        setPlain ("role", (float)to);
        if (from != to) processor.switchRole (from, to);
        if (wasAuto) processor.applyAutoEq();
    }

    // Points count from 1 in the identifiers and from 0 in the array. Fields 0 to 3 are compared
    // with the point, while fields 4 and 5 must be 1 and 0 for all six. Frequency gets a wider
    // tolerance because near 10000 Hz neighbouring floats are already about 0.001 apart.
    void expectPointsAre (const trobe::AutoEqPoints& points)
    {
        for (int i = 1; i <= 6; ++i)
        {
            SCOPED_TRACE ("point " + std::to_string (i));
            const auto& p = points[(size_t)i - 1];
            EXPECT_NEAR (plain (AutoEq::paramId (i, 0)), p.freqHz, 0.5f);
            EXPECT_NEAR (plain (AutoEq::paramId (i, 1)), p.gainDb, 1e-3f);
            EXPECT_NEAR (plain (AutoEq::paramId (i, 2)), p.q, 1e-3f);
            EXPECT_EQ ((int)plain (AutoEq::paramId (i, 3)), p.type);
            EXPECT_EQ (plain (AutoEq::paramId (i, 4)), 1.0f);
            EXPECT_EQ (plain (AutoEq::paramId (i, 5)), 0.0f);
        }
    }
};

TEST_F (VoixAutoEq, PointsFollowCharactersAndRoles)
{
    struct Case
    {
        const char* name;
        int roleBefore;
        int character;
        int roleAfter; // characters grouped under Backs or Ad-libs take their group
    };
    const Case cases[] = {
        {"Original Signature as Lead", 0, 17, 0},
        {"Signature as Pad", 3, 0, 3},
        {"Silk R&B as Choir", 4, 21, 4},
        {"Gang Shout moves a Lead to Backs", 0, 28, 1},
        {"Slapback moves a Pad to Ad-libs", 3, 19, 2},
        {"Gospel Choir keeps Pad", 3, 9, 3},
        {"Drill Lead as Ad-libs", 2, 20, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        changeRole (c.roleBefore);
        processor.applyPreset (c.character);
        EXPECT_EQ (role(), c.roleAfter);
        // The expected points use the role after the preset, since applyPreset may move it:
        // character 28 applied to a Lead must give the points of role 1, not those of role 0.
        expectPointsAre (VoixProcessor::defaultEqPoints (c.character, c.roleAfter));
        EXPECT_TRUE (processor.isAutoEq());
    }
}

TEST_F (VoixAutoEq, RoleChangesRefreshAutomaticPointsAndKeepMovedOnes)
{
    struct Case
    {
        const char* name;
        int character, from, to;
        const char* moved; // a point parameter the user moved first, or nullptr
    };
    const Case cases[] = {
        {"Lead to Backs, untouched", 0, 0, 1, nullptr},
        {"Backs to Choir, untouched", 26, 1, 4, nullptr},
        {"Choir to Lead, untouched", 21, 4, 0, nullptr},
        {"Lead to Pad, a gain moved", 0, 0, 3, "pq3_g"},
        {"Lead to Ad-libs, a frequency moved", 17, 0, 2, "pq5_f"},
        {"Pad to Choir, a point switched off", 18, 3, 4, "pq2_on"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        changeRole (c.from);
        processor.applyPreset (c.character);
        // The preset may have moved the role to its own group, so the starting role is set a
        // second time.
        changeRole (c.from);
        // A previous row may have left moved points behind; applying the preset must have made
        // them automatic again, or the rest of the row proves nothing.
        ASSERT_TRUE (processor.isAutoEq());
        if (c.moved != nullptr)
        {
            auto* p = tree.getParameter (c.moved);
            // Jumps to the other side of the middle so that the value is sure to change: a switch
            // at 1 goes to 0, a gain at 0.5 goes to 0.9.
            p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 0.9f);
            ASSERT_FALSE (processor.isAutoEq());
        }
        std::array<float, 36> before{};
        // The 36 values are six points of six fields; k = 14 is point 3, field 2.
        for (int k = 0; k < 36; ++k)
            before[(size_t)k] = tree.getParameter (AutoEq::paramId (k / 6 + 1, k % 6))->getValue();

        changeRole (c.to);
        if (c.moved == nullptr)
        {
            expectPointsAre (VoixProcessor::defaultEqPoints (c.character, c.to));
            EXPECT_TRUE (processor.isAutoEq());
        }
        else
        {
            // Compared exactly, because moved points must not be rewritten at all, not even with
            // nearly equal values.
            for (int k = 0; k < 36; ++k)
                EXPECT_EQ (tree.getParameter (AutoEq::paramId (k / 6 + 1, k % 6))->getValue(), before[(size_t)k]);
            EXPECT_FALSE (processor.isAutoEq());
        }
    }
}

TEST_F (VoixAutoEq, AutomaticModeSurvivesTheSavedState)
{
    processor.applyPreset (21);
    changeRole (4);
    ASSERT_TRUE (processor.isAutoEq());
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    VoixProcessor restored;
    restored.setStateInformation (blob.getData(), (int)blob.getSize());
    EXPECT_TRUE (restored.isAutoEq());
    // The record goes on into the next save.
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    // Reads the automatic EQ record out of a saved state. An unreadable state gives an empty
    // string, which then fails the count of 36 entries.
    const auto record = [] (const juce::MemoryBlock& b)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int)b.getSize());
        return xml != nullptr ? xml->getStringAttribute (AutoEq::stateKey) : juce::String();
    };
    EXPECT_EQ (juce::StringArray::fromTokens (record (blob), " ", "").size(), 36);
    // A restored processor must write the same record again, otherwise automatic mode would
    // survive one save and be lost at the next.
    EXPECT_EQ (record (again), record (blob));
}

// A take sung without gaps at the tuner's rate, its highs shelved by `shelfDb` at 2 kHz.
std::shared_ptr<const trobe::TakeTuner::Take> sungTake (double rate, double seconds, float shelfDb)
{
    namespace ts = trobe::testsig;
    ts::VoiceOptions o;
    o.sampleRate = rate;
    o.tailSec = 0.0;
    const float notes[] = {57, 60, 62, 64, 59};
    const ts::Vowel vowels[] = {ts::Vowel::a, ts::Vowel::e, ts::Vowel::o, ts::Vowel::i, ts::Vowel::a};
    // Notes start every 0.6 s and the last is cut to fit: 2 s gives four, the fourth lasting 0.2
    // s. The small margin avoids an extra note of almost no length when the duration is a multiple
    // of 0.6.
    for (int i = 0; i * 0.6 < seconds - 1e-9; ++i)
        o.notes.push_back ({i * 0.6, std::min (0.6, seconds - i * 0.6), notes[i % 5], vowels[i % 5], -14.0f, false});
    auto take = std::make_shared<trobe::TakeTuner::Take>();
    take->samples = ts::sungVoice (o).audio;
    take->samples.resize ((size_t)std::llround (seconds * rate));
    trobe::Biquad shelf;
    shelf.design (trobe::BiquadType::highShelf, rate, 2000.0, 0.7, shelfDb);
    shelf.processBlock (take->samples.data(), (int)take->samples.size());
    return take;
}

TEST_F (VoixAutoEq, NoTakeMeansNoFitAndNoRetry)
{
    // Without a captured take the attempt fails; the stamp it saw (0) is remembered.
    EXPECT_FALSE (processor.learnEqFromTake());
    EXPECT_TRUE (processor.eqMemory().corrections.empty());
    EXPECT_FALSE (processor.eqTargetChanged (0.0));
    processor.applyPreset (17);
    // With no corrections in memory the preset yields the plain points of character 17 as Lead.
    expectPointsAre (VoixProcessor::defaultEqPoints (17, 0));
}

TEST_F (VoixAutoEq, LearnedTakeRefinesThePointsUntilTheTakeChanges)
{
    auto* tuner = processor.takeTuner();
    ASSERT_NE (tuner, nullptr);
    const double rate = tuner->sampleRate();
    processor.applyPreset (17);
    const auto plainPoints = VoixProcessor::defaultEqPoints (17, 0);

    // Two takes one after the other, each learned and fitted.
    const float shelves[] = {-8.0f, 8.0f};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (shelves[i]);
        // The stamp identifies the take, so the second round must count as new although the first
        // has been learned.
        const double stamp = 1000.0 + i;
        tuner->publishTake (sungTake (rate, 6.0, shelves[i]), 0, stamp);
        EXPECT_TRUE (processor.eqTargetChanged (stamp));
        ASSERT_TRUE (processor.learnEqFromTake());
        EXPECT_EQ (processor.eqMemory().takeStamp, stamp);
        EXPECT_EQ (processor.eqMemory().corrections.size(), 21u);
        EXPECT_FALSE (processor.eqTargetChanged (stamp)) << "learned: no retry for the same take";

        processor.applyAutoEq();
        EXPECT_TRUE (processor.isAutoEq());
        auto fitted = plainPoints;
        // The expectation is built from the plain points and the processor's own memory, so this
        // checks that applyAutoEq uses the fit. The inequality below keeps the check from passing
        // with corrections that do nothing.
        trobe::AutoEq::addTakeFit (fitted, processor.eqMemory());
        EXPECT_NE (fitted, plainPoints) << "a shelved voice needs some correction";
        expectPointsAre (fitted);
    }

    // Changed targets make the take stale; the fit still belongs to it.
    setPlain ("natural", plain ("natural") > 0.5f ? 0.0f : 1.0f);
    // 1001 is the stamp of the take learned last, so the change reported here comes from the
    // natural switch alone.
    EXPECT_TRUE (processor.eqTargetChanged (1001.0));

    // A new take that was not learned yet: no fit, the plain points come back.
    tuner->publishTake (sungTake (rate, 6.0, 0.0f), 0, 2000.0);
    EXPECT_TRUE (processor.eqTargetChanged (2000.0));
    // The memory still holds the corrections for stamp 1001, and they must not be applied to the
    // take stamped 2000.
    processor.applyAutoEq();
    expectPointsAre (plainPoints);

    // A take too short to learn: the attempt is remembered, corrections are dropped.
    tuner->publishTake (sungTake (rate, 2.0, 0.0f), 0, 3000.0);
    // Two seconds are too little to learn from, whereas the four-second take below is enough.
    EXPECT_FALSE (processor.learnEqFromTake());
    EXPECT_TRUE (processor.eqMemory().corrections.empty());
    EXPECT_FALSE (processor.eqTargetChanged (3000.0));
    processor.applyAutoEq();
    expectPointsAre (plainPoints);

    // A stamp that is not a number never matches the memory.
    tuner->publishTake (sungTake (rate, 4.0, 0.0f), 0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE (processor.learnEqFromTake());
    // NaN is unequal even to itself, so a bare comparison would report a change every time and
    // cause endless relearning. The fit is still left out below, because the stamps cannot match.
    EXPECT_FALSE (processor.eqTargetChanged (std::numeric_limits<double>::quiet_NaN()));
    processor.applyAutoEq();
    expectPointsAre (plainPoints);
}
} // namespace
} // namespace voix_auto_eq_test
