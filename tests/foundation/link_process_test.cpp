/*
 * Forks child processes that act as separate link instances and checks that they share slots,
 * names, peaks, the key and the control lease. The parent writes fixed-size Command structs to a
 * pipe, the child runs the matching link call and writes back one Reply per Command. Sends and
 * receives must therefore pair up in order, and an instance claims its slot before it names,
 * publishes or releases it. The tests also read and age the shared blocks directly, which replaces
 * long waits.
 */
#include "link_test_blocks.h"

#include <algorithm>
#include <set>
#include <sys/wait.h>
#include <vector>

using namespace trobe;
using trobe::linktest::LinkTest;

// Instances in separate processes (fork), each driven over a pipe: the blocks are shared
// between processes exactly as between two hosts.
namespace
{
enum class Op : int
{
    claim,
    release,
    name,
    publish,
    writeKey,
    readPeak,
    findByName,
    findLead,
    findKey,
    writeControl,
};

// Crosses the pipe as raw bytes, so it must stay trivially copyable: a pointer or string member
// would not survive the trip.
struct Command
{
    Op op;
    // Meaning depends on op: the role for name, the position for publish, the key code for
    // writeKey, a slot for readPeak and writeControl.
    std::int64_t a = 0;
    std::int64_t b = 0;
    float f = 0.0f;
    char text[64] = {};
};

struct Reply
{
    bool ok = false; // false when the process did not answer (it crashed)
    // A slot index or a bool as 0/1, depending on op.
    std::int64_t i = 0;
    float f = 0.0f;
    int tonic = 0;
    bool minor = false;
};

class Remote
{
public:
    explicit Remote (std::int64_t instanceId) : id (instanceId)
    {
        int down[2], up[2];
        if (pipe (down) != 0 || pipe (up) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            for (int fd : parentEnds())
                close (fd); // other instances' pipes: they must see EOF when the parent closes
            // This instance's own parent ends are registered only after the fork, so the loop
            // above missed them.
            close (down[1]);
            close (up[0]);
            serve (down[0], up[1]);
            // Skips static destructors and exit handlers, which belong to the test process this
            // child was copied from.
            _exit (0);
        }
        // With the parent's copies closed, a dead child shows up as end of file in receive()
        // instead of a hang.
        close (down[0]);
        close (up[1]);
        toChild = down[1];
        fromChild = up[0];
        parentEnds().push_back (toChild);
        parentEnds().push_back (fromChild);
    }

    ~Remote()
    {
        auto& ends = parentEnds();
        // Must happen before the close: descriptor numbers are reused, and a stale entry would
        // make a later child close its own new pipe.
        ends.erase (std::remove_if (ends.begin(), ends.end(), [this] (int fd) { return fd == toChild || fd == fromChild; }),
                    ends.end());
        // End of file here ends the child's loop in serve(), so closing has to precede waitpid or
        // both sides would wait forever. No release is sent, so the slot stays owned.
        close (toChild);
        close (fromChild);
        if (pid > 0)
            waitpid (pid, nullptr, 0);
    }

    // Does not wait for the answer, which lets several instances work at the same time.
    void send (Command c) { (void) ! write (toChild, &c, sizeof (c)); }

    Reply receive()
    {
        Reply r;
        // With nothing read, i stays 0, which is also a valid slot; only ok tells the two apart.
        if (read (fromChild, &r, sizeof (r)) != (ssize_t) sizeof (r))
            r.ok = false;
        return r;
    }

    // Needs no reply outstanding, otherwise it returns the answer to an earlier send().
    Reply call (Command c)
    {
        send (c);
        return receive();
    }

    int claim() { return (int) call ({ Op::claim }).i; }

    void name (const char* text, int role)
    {
        Command c { Op::name, role };
        // At most 63 bytes into a zeroed 64-byte field, so the text stays terminated.
        std::strncpy (c.text, text, 63);
        call (c);
    }

    // 512 samples of one constant value, so the peak read back equals level.
    void publish (float level) { call ({ Op::publish, -1, 512, level }); }

    int findByName (const char* text)
    {
        Command c { Op::findByName };
        std::strncpy (c.text, text, 63);
        return (int) call (c).i;
    }

    bool writeControl (int prodSlot, float hpHz) { return call ({ Op::writeControl, prodSlot, -1, hpHz }).i != 0; }

    const std::int64_t id;

private:
    pid_t pid = -1;
    int toChild = -1, fromChild = -1;

    static std::vector<int>& parentEnds()
    {
        static std::vector<int> ends;
        return ends;
    }

    // The child: one link instance, one command at a time.
    void serve (int in, int out)
    {
        // Lives in the child only, and is -1 until a claim succeeds; a release does not reset it.
        int own = -1;
        Command c {};
        while (read (in, &c, sizeof (c)) == (ssize_t) sizeof (c))
        {
            Reply r;
            r.ok = true;
            switch (c.op)
            {
            case Op::claim: r.i = own = link::claimSlot (id); break;
            case Op::release: link::releaseSlot (own, id); break;
            case Op::name: link::writeSlotName (own, juce::String::fromUTF8 (c.text), (std::int32_t) c.a); break;
            case Op::publish:
            {
                std::vector<float> mono ((std::size_t) c.b, c.f);
                link::publishPeaks (own, c.a, mono.data(), (int) c.b);
                break;
            }
            case Op::writeKey: link::writeKey (own, (int) c.a, c.f, 0.0f); break;
            case Op::readPeak: r.f = link::readPeak ((int) c.a, -1, 0); break;
            case Op::findByName: r.i = link::findSlotByName (c.text, own); break;
            case Op::findLead: r.i = link::findLeadSlot (own); break;
            case Op::findKey:
            {
                const auto k = link::findKey ("");
                r.i = k.found;
                r.tonic = k.tonic;
                r.minor = k.minor;
                r.f = k.confidence;
                break;
            }
            case Op::writeControl:
            {
                link::ProdControl pc;
                pc.hpHz = c.f;
                r.i = link::writeControl ((int) c.a, id, c.b, pc);
                break;
            }
            }
            if (write (out, &r, sizeof (r)) != (ssize_t) sizeof (r))
                break;
        }
    }
};
} // namespace

TEST_F (LinkTest, InstancesInTwoProcessesSeeEachOther)
{
    Remote vox (0x1001), beat (0x2001);
    // Both claim at once.
    vox.send ({ Op::claim });
    beat.send ({ Op::claim });
    // Which claim wins is up to the scheduler, so the checks below compare the smaller and larger
    // slot rather than fixed ones.
    const auto sv = vox.receive(), sb = beat.receive();
    ASSERT_TRUE (sv.ok && sb.ok);
    EXPECT_NE (sv.i, sb.i);
    EXPECT_EQ (std::min (sv.i, sb.i), 0);
    EXPECT_EQ (std::max (sv.i, sb.i), 1);

    vox.name ("Vox \xc2\xb7 Tavine", link::roleLead);
    beat.name ("Beat \xc2\xb7 Key", link::roleKey);
    vox.publish (0.5f);
    beat.publish (0.25f);
    // 14 is 12 + 2: the 12 marks minor and 2 is the tonic, as findKey returns them below.
    beat.call ({ Op::writeKey, 14, 0, 0.8f }); // D minor

    // Each finds the other by name, reads its peak; the vocal sees the key.
    EXPECT_EQ (vox.findByName ("Beat \xc2\xb7 Key"), sb.i);
    EXPECT_EQ (beat.findByName ("Vox \xc2\xb7 Tavine"), sv.i);
    EXPECT_EQ (vox.findByName ("Vox \xc2\xb7 Tavine"), -1); // never its own slot
    EXPECT_FLOAT_EQ (vox.call ({ Op::readPeak, sb.i }).f, 0.25f);
    EXPECT_FLOAT_EQ (beat.call ({ Op::readPeak, sv.i }).f, 0.5f);
    EXPECT_EQ (beat.call ({ Op::findLead }).i, sv.i);
    // The only lead is the asker itself, and its own slot does not count.
    EXPECT_EQ (vox.call ({ Op::findLead }).i, -1);
    const auto key = vox.call ({ Op::findKey });
    EXPECT_EQ (key.i, 1);
    EXPECT_EQ (key.tonic, 2);
    EXPECT_TRUE (key.minor);
    EXPECT_FLOAT_EQ (key.f, 0.8f);

    // A third process (this one) lists both.
    const auto list = link::listSlots (-1);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[(std::size_t) sb.i].name, juce::String::fromUTF8 ("Beat \xc2\xb7 Key"));
    EXPECT_TRUE (list[(std::size_t) sb.i].isKey);

    vox.call ({ Op::release });
    EXPECT_EQ (beat.findByName ("Vox \xc2\xb7 Tavine"), -1);
}

// An instance that died without releasing keeps its slot until its heartbeat is 3 s old.
TEST_F (LinkTest, StaleSlotOfADeadProcessIsTakenOver)
{
    int deadSlot = -1;
    {
        Remote crashed (0x3001);
        deadSlot = crashed.claim();
        crashed.publish (0.1f);
    } // the process ends without releasing
    ASSERT_EQ (deadSlot, 0);
    EXPECT_EQ (lb->slots[0].owner, 0x3001);

    Remote late (0x3003);
    EXPECT_EQ (late.claim(), 1);

    // Three seconds of silence, written rather than waited for.
    lb->slots[0].heartbeat = link::nowMs() - link::aliveMs;
    Remote later (0x3005);
    // Slot 0 is now at least aliveMs old, and an age of exactly aliveMs already counts as stale.
    EXPECT_EQ (later.claim(), 0);
    EXPECT_EQ (lb->slots[0].owner, 0x3005);
    // The takeover cleared the peak position left by the crashed instance's publish.
    EXPECT_EQ (lb->slots[0].peakPos, -1);
}

TEST_F (LinkTest, TwentyFourProcessesFillTheTable)
{
    std::vector<std::unique_ptr<Remote>> remotes;
    for (int i = 0; i < link::numSlots + 1; ++i)
        remotes.push_back (std::make_unique<Remote> (0x5001 + 2 * i));
    for (auto& r : remotes)
        r->send ({ Op::claim }); // all claim at once
    // A set drops duplicates, so reaching numSlots entries proves no slot was handed out twice.
    std::set<std::int64_t> slots;
    int refused = 0;
    for (auto& r : remotes)
    {
        const auto reply = r->receive();
        ASSERT_TRUE (reply.ok);
        if (reply.i < 0)
            ++refused;
        else
            slots.insert (reply.i);
    }
    EXPECT_EQ (refused, 1);
    ASSERT_EQ (slots.size(), (std::size_t) link::numSlots);
    EXPECT_EQ (*slots.begin(), 0);
    EXPECT_EQ (*slots.rbegin(), link::numSlots - 1);
    EXPECT_EQ (link::claimSlot (0x7777), -1);
}

// One Tavine drives a Kavro Key's beat module; a second is refused until the first has
// been silent for 1,000 ms.
TEST_F (LinkTest, ControlLeaseAcrossProcesses)
{
    plantProdOwner (3, 0x4001); // this process plays Kavro Key
    Remote first (0x4003), second (0x4005);

    EXPECT_TRUE (first.writeControl (3, 100.0f));
    EXPECT_FALSE (second.writeControl (3, 200.0f));
    link::ProdControl seen;
    // Still 100 Hz: the refused write left the stored control untouched.
    ASSERT_TRUE (link::readControl (3, -1, seen));
    EXPECT_EQ (seen.hpHz, 100.0f);

    // 50 ms short of the lease, which leaves time for the round trip to the child before it
    // expires.
    pb->slots[3].controllerHeartbeat = link::nowMs() - 950;
    EXPECT_FALSE (second.writeControl (3, 200.0f));
    pb->slots[3].controllerHeartbeat = link::nowMs() - link::leaseMs;
    EXPECT_TRUE (second.writeControl (3, 200.0f));
    // The takeover renewed the heartbeat under the second's id, so the lease now shuts out its
    // former holder.
    EXPECT_FALSE (first.writeControl (3, 100.0f)); // now the first waits
    ASSERT_TRUE (link::readControl (3, -1, seen));
    EXPECT_EQ (seen.hpHz, 200.0f);
    EXPECT_EQ (pb->slots[3].controller, 0x4005);
}
