/*
 * Checks how a beat module turns its settings and the voice it hears into control records for
 * another instance's prod slot, and when it filters the voice itself. The first tests call its
 * pure calculations directly. The later ones push blocks through process() and then read the slot
 * in shared memory, the module's status and its last control. The fixture plants a live slot owner
 * before each test, because without one nothing is delivered. The last test takes the same path
 * through the whole processor, from parameters and key source to the slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "tests/foundation/link_test_blocks.h"
#include "vocal/processor/stages/beat_module.h"
#include "vocal/processor/voix_processor.h"

namespace beat_module_test
{
namespace
{
using trobe::BeatModule;
using trobe::BeatModuleInput;
using trobe::linktest::LinkTest;
namespace link = trobe::link;

constexpr double kRate = 48000.0;
// Two different ids, so the controller field shows who is steering: the module signs as kOwnId in
// a slot that belongs to kKeyId.
constexpr std::int64_t kOwnId = 0x1234567;
constexpr std::int64_t kKeyId = 0x7654321;

// Each call starts at phase 0, so feeding the result block after block repeats the same samples
// instead of continuing one long tone.
std::vector<float> sine (int n, double hz, float amp, double fs = kRate)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amp * (float) std::sin (2.0 * M_PI * hz * i / fs);
    return x;
}

// Holds one module and one input that live for a whole test. Tests that loop over cases call
// SetUp() again or assign fields themselves, since SetUp() sets only four fields of the input and
// leaves the others as the previous case left them.
class BeatModuleTest : public LinkTest
{
protected:
    static constexpr int slot = 3;
    BeatModule module;
    BeatModuleInput in;

    void SetUp() override
    {
        LinkTest::SetUp();
        plantProdOwner (slot, kKeyId);
        module.prepare (kRate);
        in.sampleRate = kRate;
        in.ownId = kOwnId;
        in.keySlot = slot;
        in.on = 1.0f;
    }

    // Grows by 2 with one write of the current record, so an unchanged value across a block means
    // that nothing was sent.
    std::int64_t sequence() const { return pb->slots[slot].sequence; }
    // Runs blocks of n samples of a quiet sine; position advances when playing.
    void run (int blocks, int n = 512)
    {
        auto x = sine (n, 220.0, 0.1f);
        for (int b = 0; b < blocks; ++b)
        {
            // A copy per block, because process() may alter the buffer it is given. The null
            // arguments stand for a missing right channel and no vocal filter, so this helper
            // exercises only the sending side. The position stays in the input, so a later run()
            // carries on where this one ended.
            auto y = x;
            module.process (y.data(), nullptr, n, in, nullptr);
            if (in.playing)
                in.position += n;
        }
    }
};
} // namespace

TEST (BeatModuleMath, EffectiveCornersMoveGeometricallyWithTheMix)
{
    struct Case
    {
        float hp, lp, mix, wantHp, wantLp;
    };
    // The corner moves by ratio, not by hertz: 180 Hz at mix 0.5 gives 20 * (180 / 20)^0.5 = 60
    // Hz, where a linear blend would give 100 Hz.
    const Case cases[] = {
        { 180.0f, 8000.0f, 0.5f, 60.0f, 12649.1f },     // sqrt (20 * 180), sqrt (20000 * 8000)
        { 180.0f, 8000.0f, 0.0f, 20.0f, 20000.0f },     // unfiltered
        { 180.0f, 8000.0f, 1.0f, 180.0f, 8000.0f },
        { 180.0f, 8000.0f, 3.0f, 180.0f, 8000.0f },     // mix clamped to 1
        { 5.0f, 50.0f, 1.0f, 20.0f, 100.0f },           // corners clamped to 20 Hz and 100 Hz
        { 2000.0f, 40000.0f, 1.0f, 2000.0f, 20000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hp << " " << c.lp << " " << c.mix);
        EXPECT_NEAR (BeatModule::effectiveHighPass (c.hp, c.mix), c.wantHp, c.wantHp * 1e-4f);
        EXPECT_NEAR (BeatModule::effectiveLowPass (c.lp, c.mix), c.wantLp, c.wantLp * 1e-4f);
    }
}

TEST (BeatModuleMath, TremoloPeriodFromEitherRhythm)
{
    struct Case
    {
        const char* name;
        float prodRate, link, vocalRate, vocalHz;
        double tempo;
        float beats;
    };
    // Periods are in beats, so 1/8 is 0.5. An index outside the table takes the value at its
    // nearer end. Linked index 8 runs free, in hertz: 120 BPM is 2 beats per second, and at 4 Hz
    // that makes 2 / 4 = 0.5 beats. A speed of 0 must not divide by zero: at 90 BPM the result is
    // 15 beats, as 0.1 Hz would give. The unused 18 Hz would yield 0.111 beats, which matches no
    // expected value.
    const Case cases[] = {
        { "beat 1/8", 1, 0, 0, 18, 120, 0.5f },
        { "beat 1/16 triplet", 4, 0, 0, 18, 120, 1.0f / 6.0f },
        { "beat index above the table", 9, 0, 0, 18, 120, 0.125f },
        { "beat index below the table", -2, 0, 0, 18, 120, 1.0f },
        { "linked 1/64", 1, 1, 7, 18, 120, 1.0f / 16.0f },
        { "linked 1/32 triplet", 1, 1, 6, 18, 120, 1.0f / 12.0f },
        { "linked free at 4 Hz, 120 BPM", 1, 1, 8, 4, 120, 0.5f },
        { "linked free with no speed", 1, 1, 8, 0, 90, 15.0f },
        { "linked negative index", 1, 1, -1, 4, 120, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BeatModuleInput in;
        in.tremRate = c.prodRate;
        in.tremLink = c.link;
        in.vocalTremRate = c.vocalRate;
        in.vocalTremHz = c.vocalHz;
        in.tempo = c.tempo;
        EXPECT_NEAR (BeatModule::tremPeriodBeats (in), c.beats, 1e-6f);
    }
}

TEST (BeatModuleMath, ControlScalesTheVoiceDependentCutsByActivity)
{
    BeatModuleInput in;
    in.on = 1.0f;
    in.dip = 0.8f;
    in.resonance = 1.0f;
    in.midDb = 3.0f;
    in.midHz = 700.0f;
    in.tremDb = 12.0f;
    in.tremLink = 1.0f;
    in.vocalTremShape = 0.6f;
    in.vocalTremStereo = 0.5f;
    auto c = BeatModule::makeControl (in, 0.5f);
    EXPECT_TRUE (c.on);
    EXPECT_FLOAT_EQ (c.dip, 0.4f);
    // Full resonance arrives as 0.2, less than the 0.5 that multiplying by the activity alone
    // would give.
    EXPECT_FLOAT_EQ (c.resonance, 0.2f);
    EXPECT_FLOAT_EQ (c.midDb, 1.5f);
    EXPECT_FLOAT_EQ (c.midHz, 700.0f);
    // The tremolo depth is not scaled by the activity: 12 dB stays 12 dB at activity 0.5.
    EXPECT_FLOAT_EQ (c.tremDepthDb, 12.0f);
    EXPECT_FLOAT_EQ (c.tremShape, 0.6f);
    EXPECT_FLOAT_EQ (c.tremStereo, 0.25f);

    in.on = 0.0f;
    in.tremLink = 0.0f;
    // Full activity here, so the zeros below come from the switch and not from a silent voice.
    // With the link off, the shape falls back to 0.85 and the stereo to 0, although the input
    // still carries the vocal's 0.6 and 0.5.
    c = BeatModule::makeControl (in, 1.0f);
    EXPECT_FALSE (c.on);
    EXPECT_EQ (c.dip, 0.0f);
    EXPECT_EQ (c.resonance, 0.0f);
    EXPECT_EQ (c.midDb, 0.0f);
    EXPECT_EQ (c.tremDepthDb, 0.0f);
    EXPECT_FLOAT_EQ (c.tremShape, 0.85f);
    EXPECT_EQ (c.tremStereo, 0.0f);
}

// A 512-sample block at position 1,000 writes indices 1, 2 and 3, then the current record.
TEST_F (BeatModuleTest, SendsEveryIndexOfTheBlockAndOneBeyond)
{
    in.playing = true;
    in.position = 1000;
    in.highPass = 180.0f;
    in.mix = 1.0f;
    // The block covers samples 1,000 to 1,511. Divided by 512 these fall in indices 1 and 2, and
    // one more is written ahead, which gives 3. A tag of -1 marks an entry that was not written.
    const auto seq = sequence();
    run (1);
    auto& s = pb->slots[slot];
    for (int k = 0; k <= 5; ++k)
        EXPECT_EQ (s.entries[k].controlTag, (k >= 1 && k <= 3) ? k : -1) << k;
    EXPECT_EQ (sequence(), seq + 2); // one write of the current record
    // Three indexed entries plus the current record.
    EXPECT_EQ (module.lastWrites, 4);
    EXPECT_EQ (module.status.load(), BeatModule::delivered);
    EXPECT_EQ (s.controller, kOwnId);

    link::ProdControl c;
    ASSERT_TRUE (link::readControl (slot, 2, c));
    EXPECT_NEAR (c.hpHz, 180.0f, 0.01f);
    EXPECT_TRUE (c.on);
    EXPECT_NEAR (module.highPassHz.load(), 180.0f, 0.01f);
}

TEST_F (BeatModuleTest, StoppedTransportWritesOnlyTheCurrentRecord)
{
    in.playing = false;
    run (3);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (pb->slots[slot].entries[k].controlTag, -1);
    // Counts the writes of the latest block, not of all three.
    EXPECT_EQ (module.lastWrites, 1);
    EXPECT_EQ (module.status.load(), BeatModule::delivered);
}

// Switched off, the module keeps sending (on = false, nothing scaled) for one second, then stops.
TEST_F (BeatModuleTest, KeepsSendingForOneSecondAfterSwitchingOff)
{
    // Starts with the module on, so that the second is counted from the moment it is switched off.
    // The dip and tremolo set afterwards are deliberately large: they must still arrive as 0.
    run (4);
    in.on = 0.0f;
    in.dip = 0.9f;
    in.tremDb = 20.0f;
    int sent = 0, blocks = 0;
    // The limit of 200 blocks only ends the loop if sending never stops; normally the first block
    // that leaves the sequence unchanged does.
    for (; blocks < 200; ++blocks)
    {
        const auto before = sequence();
        run (1);
        if (sequence() == before)
            break;
        ++sent;
        ASSERT_FALSE (module.lastControl.on);
        ASSERT_EQ (module.lastControl.dip, 0.0f);
        ASSERT_EQ (module.lastControl.tremDepthDb, 0.0f);
    }
    EXPECT_EQ (sent, (int) (kRate / 512)); // 93 blocks of 512 are less than a second; the 94th is not
    EXPECT_EQ (module.status.load(), BeatModule::noLink);
    run (400); // the counter stops growing, nothing more is sent
    EXPECT_EQ (module.lastWrites, 0);
    // Switching on again must send with the very first block, however long the module was silent.
    in.on = 1.0f;
    const auto before = sequence();
    run (1);
    EXPECT_GT (sequence(), before);
}

TEST_F (BeatModuleTest, StatusWithoutLinkLeaseOrOffline)
{
    struct Case
    {
        const char* name;
        int keySlot, sidechain;
        bool offline, otherController, deadOwner;
        int status;
        bool writes;
    };
    // The order of precedence shows in the last row: a reachable key slot counts as delivered even
    // with a sidechain state of 2. A state of 1 decides the status only when there is no key slot.
    const Case cases[] = {
        { "no key source", -1, 0, false, false, false, BeatModule::noLink, false },
        { "sidechain only", -1, 1, false, false, false, BeatModule::sidechainOnly, false },
        { "offline copy", slot, 0, true, false, false, BeatModule::noLink, false },
        { "dead prod owner", slot, 0, false, false, true, BeatModule::noLink, false },
        { "another instance's lease", slot, 0, false, true, false, BeatModule::leased, false },
        { "delivered", slot, 2, false, false, false, BeatModule::delivered, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Plants the slot anew, so that a stale heartbeat or a foreign controller from one case
        // does not decide the next.
        SetUp();
        auto& s = pb->slots[slot];
        if (c.otherController)
        {
            // The lease needs both fields: another controller's id and a heartbeat of now, which
            // keeps that controller alive.
            s.controller = 99;
            s.controllerHeartbeat = link::nowMs();
        }
        if (c.deadOwner)
            s.heartbeat = link::nowMs() - 5000;
        in.keySlot = c.keySlot;
        in.sidechainState = c.sidechain;
        in.offline = c.offline;
        const auto seq = sequence();
        run (1);
        EXPECT_EQ (module.status.load(), c.status);
        EXPECT_EQ (sequence() != seq, c.writes);
    }
}

// Loud singing drives the activity to 1 within a few blocks; silence lets it fall slowly.
TEST_F (BeatModuleTest, ActivityFollowsTheVoice)
{
    in.dip = 0.5f;
    auto loud = sine (512, 300.0, 0.5f);
    for (int b = 0; b < 40; ++b)
    {
        auto y = loud;
        module.process (y.data(), y.data(), 512, in, nullptr);
    }
    EXPECT_GT (module.activity, 0.99f);
    // The dip is scaled by the activity after this block's update, not by the value from the block
    // before.
    EXPECT_NEAR (module.lastControl.dip, 0.5f * module.activity, 1e-6f);

    std::vector<float> quiet (512, 0.0f);
    module.process (quiet.data(), nullptr, 512, in, nullptr);
    // one block of silence: a -= (1 - exp (-T / 0.3)) a with T = 512 / 48,000
    EXPECT_NEAR (module.activity, std::exp (-(512.0 / kRate) / 0.3) * 0.99, 0.02);
    // 400 blocks last about 4.3 s, some 14 time constants of 0.3 s, so the activity has ample time
    // to drop below 0.01.
    for (int b = 0; b < 400; ++b)
        module.process (quiet.data(), nullptr, 512, in, nullptr);
    EXPECT_LT (module.activity, 0.01f);
}

// The vocal filter runs only with the module on, prod_voice on and a key reference (or offline).
TEST_F (BeatModuleTest, FiltersTheVocalOnlyWhenAsked)
{
    struct Case
    {
        const char* name;
        float on, voice;
        bool keyRef, offline, filtered;
    };
    // The offline copy has no key reference and still filters, although an offline module sends
    // nothing to the slot.
    const Case cases[] = {
        { "all on", 1, 1, true, false, true },       { "offline copy", 1, 1, false, true, true },
        { "no key reference", 1, 1, false, false, false }, { "voice off", 1, 0, true, false, false },
        { "module off", 0, 1, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new filter for every case, so no state carries over from a case that filtered.
        trobe::BeatFilter filter;
        filter.prepare (kRate);
        in.on = c.on;
        in.voice = c.voice;
        in.hasKeyReference = c.keyRef;
        in.offline = c.offline;
        in.highPass = 1000.0f;
        in.mix = 1.0f;
        double inEnergy = 0.0, outEnergy = 0.0;
        for (int b = 0; b < 100; ++b)
        {
            auto x = sine (512, 60.0, 0.3f);
            auto y = x;
            module.process (y.data(), nullptr, 512, in, &filter);
            // Leaves out the first 80 blocks, about 0.85 s, so the filter's settling does not
            // enter the energies. Input and output are summed over the same samples, which makes
            // their ratio the gain.
            if (b >= 80)
                for (size_t i = 0; i < x.size(); ++i)
                {
                    inEnergy += x[i] * x[i];
                    outEnergy += y[i] * y[i];
                }
        }
        const double db = 10.0 * std::log10 (outEnergy / inEnergy);
        if (c.filtered)
            EXPECT_LT (db, -20.0); // 60 Hz under a 1 kHz fourth-order high-pass
        else
            EXPECT_NEAR (db, 0.0, 0.1);
    }
}

// Through the processor: its parameters and its key source reach the prod slot.
TEST_F (BeatModuleTest, ProcessorDrivesTheBeatOfItsKeySource)
{
    // Gives the slot the name that setKeySource() looks up below, under the same id as the prod
    // owner planted by SetUp().
    plantKeySlot (slot, kKeyId, "Beat", 2, 0.9f);
    VoixProcessor proc (false);
    proc.prepareToPlay (kRate, 512);
    proc.setKeySource ("Beat");
    ASSERT_EQ (proc.keySourceSlot(), slot);
    auto set = [&] (const char* id, float v)
    {
        auto* p = proc.tree()->getParameter (id);
        // The host-facing setter takes a value from 0 to 1, so the plain value is converted
        // through the parameter's own range first.
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    };
    set ("prod_on", 1.0f);
    set ("prod_hp", 250.0f);
    // At full mix the corner arrives as set; at a lower mix it would be pulled towards 20 Hz and
    // the 250 Hz below would not match.
    set ("prod_mix", 1.0f);
    auto x = sine (512, 220.0, 0.1f);
    proc.processBeatModule (x.data(), x.data(), 512);
    EXPECT_EQ (proc.beatModule().status.load(), BeatModule::delivered);
    EXPECT_EQ (pb->slots[slot].controller, (std::int64_t) proc.instanceId());
    link::ProdControl c;
    ASSERT_TRUE (link::readControl (slot, 0, c));
    EXPECT_NEAR (c.hpHz, 250.0f, 0.5f);
    EXPECT_TRUE (c.on);
}
} // namespace beat_module_test
