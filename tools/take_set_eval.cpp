// take_set_eval: measures the take cleaning's click repair and the take's key on the broadened
// generated set (four voices, clicks of several shapes at -6 to -20 dB, melodies in every key
// and mode), per voice and per half (tuning / held-out).
//
//   take_set_eval [--per-voice N] [--half tuning|held|both] [--no-clicks] [--no-key] [--clicks-per-take N]
//                 [--detail]
//   take_set_eval --kinds [--per-kind N] [--half tuning|held|both] [--detail] [--cache DIR]
//   take_set_eval --fit [--per-kind N] [--cache DIR]
//
// --kinds measures only the take's key, per melody kind and half, on the tracked pitch: the scale
// right (every sung note's pitch class in the chosen key's scale), the key right (MIREX weighted:
// 1 the key, 0.5 a fifth away, 0.3 the relative, 0.2 the parallel; not for the modes, whose tonic
// no major or minor key names), the sung notes the key moves by a semitone, and the takes read as
// their relative that move a note; for the take key and for the plain frame count through
// KeyGuess::fromChroma. --fit searches the take key's weights on the tuning half only (the scale
// right plus the weighted key, averaged per kind, each kind counting alike) and prints the best.
//
// A click counts as removed when the error around it (2.5 ms each side) ends at least 15 dB
// under the click's own energy, as untouched when no repair reaches it, as badly repaired
// otherwise; "exact fill" counts the clicks a fill of exactly their own samples would remove (a
// fill's ceiling: the voice's noise under the click is no fill's to guess). On the same takes
// without clicks every repair is a false one; with --detail the time-domain stage's own finds
// there are listed too.

#include "take_set.h"
#include "vocal/dsp/pitch/key_guess.h"
#include "vocal/engine/crackle.h"
#include "vocal/engine/pitch_track.h"
#include "vocal/engine/take_key.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace
{
namespace ts = trobe::testsig;
using trobe::clean::Fix;

constexpr const char* keyNames[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

struct Tally
{
    int takes = 0, clicks = 0, found = 0, removed = 0, badly = 0, untouched = 0, reachable = 0;
    int falseOnClean = 0, falseOnClicked = 0;
    int keys = 0, keyRight = 0, keyRightTrue = 0;
    double searchSec = 0.0, audioSec = 0.0;
    void add (const Tally& o)
    {
        takes += o.takes;
        clicks += o.clicks;
        found += o.found;
        removed += o.removed;
        badly += o.badly;
        untouched += o.untouched;
        reachable += o.reachable;
        falseOnClean += o.falseOnClean;
        falseOnClicked += o.falseOnClicked;
        keys += o.keys;
        keyRight += o.keyRight;
        keyRightTrue += o.keyRightTrue;
        searchSec += o.searchSec;
        audioSec += o.audioSec;
    }
};

struct KindTally
{
    int clicks = 0, removed = 0, untouched = 0;
};

std::vector<float> applied (const std::vector<float>& x, const std::vector<Fix>& fixes)
{
    auto y = x;
    for (const auto& f : fixes)
        for (size_t i = 0; i < f.delta.size() && (size_t)f.start + i < y.size(); ++i)
            y[(size_t)f.start + i] -= f.delta[i];
    return y;
}

double cpuNow()
{
    return (double)std::clock() / CLOCKS_PER_SEC;
}

void print (const char* voice, const char* half, const Tally& t, bool clicks, bool key)
{
    std::printf ("%-15s %-8s takes %2d", voice, half, t.takes);
    if (clicks)
        std::printf (" | clicks %3d found %3d removed %3d (%5.1f %%) badly %3d untouched %3d (exact fill %3d) | false "
                     "repairs: click-free %2d, beside clicks %2d | search %.1f ms/s",
                     t.clicks, t.found, t.removed, t.clicks ? 100.0 * t.removed / t.clicks : 0.0, t.badly, t.untouched,
                     t.reachable, t.falseOnClean, t.falseOnClicked,
                     t.audioSec > 0 ? 1000.0 * t.searchSec / t.audioSec : 0.0);
    if (key) std::printf (" | key right %2d/%2d (true pitch %2d)", t.keyRight, t.keys, t.keyRightTrue);
    std::printf ("\n");
}
struct Options
{
    int perVoice = 12, clicksPerTake = 16;
    bool doClicks = true, doKey = true, detail = false;
    int halves = 3; // bit 0 tuning, bit 1 held-out
    bool kinds = false, fit = false;
    int perKind = 48;
    std::string cache; // folder for the tracked curves
};

// False when the arguments are not understood.
bool parseArgs (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--per-voice" && i + 1 < argc)
            o.perVoice = std::max (1, std::atoi (argv[++i]));
        else if (a == "--clicks-per-take" && i + 1 < argc)
            o.clicksPerTake = std::max (1, std::atoi (argv[++i]));
        else if (a == "--half" && i + 1 < argc)
        {
            const std::string h = argv[++i];
            o.halves = h == "tuning" ? 1 : h == "held" ? 2 : 3;
        }
        else if (a == "--no-clicks")
            o.doClicks = false;
        else if (a == "--no-key")
            o.doKey = false;
        else if (a == "--detail")
            o.detail = true;
        else if (a == "--kinds")
            o.kinds = true;
        else if (a == "--fit")
            o.fit = true;
        else if (a == "--cache" && i + 1 < argc)
            o.cache = argv[++i];
        else if (a == "--per-kind" && i + 1 < argc)
            o.perKind = std::max (1, std::atoi (argv[++i]));
        else
            return false;
    }
    return true;
}

const char* voiceName (const ts::SetTake& take)
{
    return ts::setVoices()[(size_t)take.voice].name;
}

// The key read from the tracked pitch, and from the true pitch for comparison.
void measureKey (const ts::SetTake& take, const ts::Signal& clean, bool detail, Tally& t)
{
    const auto tracked = trobe::tune::trackPitch (clean.audio, clean.sampleRate, trobe::tune::kTakePitchSettings, {});
    const auto k = trobe::tune::guessTakeKey (ts::midiOfHz (tracked));
    const auto kt = trobe::tune::guessTakeKey (ts::trueMidiPerFrame (clean));
    ++t.keys;
    const bool right = k.found && k.root == take.root && k.minor == take.minor;
    t.keyRight += right ? 1 : 0;
    t.keyRightTrue += kt.found && kt.root == take.root && kt.minor == take.minor ? 1 : 0;
    if (detail && !right)
        std::printf ("  key %s take %d: %s %s read %s %s (true pitch %s %s)\n", voiceName (take), take.index,
                     keyNames[take.root], take.minor ? "minor" : "major", keyNames[k.root], k.minor ? "minor" : "major",
                     keyNames[kt.root], kt.minor ? "minor" : "major");
}

// The repair of the take without clicks: every fix is a false one.
void measureCleanTake (const ts::SetTake& take, const ts::Signal& clean, bool detail, Tally& t)
{
    const double fs = clean.sampleRate;
    const double c0 = cpuNow();
    const auto fixes = trobe::clean::findCrackle (clean.audio, fs);
    t.searchSec += cpuNow() - c0;
    t.audioSec += (double)clean.audio.size() / fs;
    t.falseOnClean += (int)fixes.size();
    if (!detail) return;
    // Which stage: the time-domain stage alone on the same take.
    auto work = clean.audio;
    for (const auto& ev : trobe::clean::removeImpulses (work, fs, [] {}))
        std::printf ("  time-domain event %s take %d at %d..%d score %.1f\n", voiceName (take), take.index, ev.start,
                     ev.end, ev.score);
    for (const auto& f : fixes)
        std::printf ("  false repair %s take %d at %d (%zu samples)\n", voiceName (take), take.index, f.start,
                     f.delta.size());
}

double errorNear (const std::vector<float>& y, const std::vector<float>& clean, std::int64_t from, std::int64_t to)
{
    double e = 0.0;
    for (auto i = from; i < to; ++i)
        e += (y[(size_t)i] - clean[(size_t)i]) * (y[(size_t)i] - clean[(size_t)i]);
    return e;
}

// Which samples the repair changed around a click it did not remove, from the click's first sample.
void printMissedClick (const ts::SetTake& take, const ts::SetClick& c, const std::vector<float>& x,
                       const std::vector<float>& repaired, bool touched, double drop)
{
    long long lo = 99, hi = -99;
    for (auto i = c.start - 20; i < c.end + 20; ++i)
        if (std::abs (repaired[(size_t)i] - x[(size_t)i]) > 1e-7f)
        {
            lo = std::min (lo, (long long)(i - c.start));
            hi = std::max (hi, (long long)(i - c.start));
        }
    std::printf ("  click %s take %d at %lld %s (%lld) %.1f dB: %s, %.1f dB under, changed %lld..%lld\n",
                 voiceName (take), take.index, (long long)c.start, ts::clickKindName (c.kind),
                 (long long)(c.end - c.start), c.relDb, touched ? "repaired" : "untouched", drop, lo, hi);
}

// The repair of the take with clicks added: each click removed, badly repaired or untouched, and
// the fixes far from every click.
void measureClickedTake (const ts::SetTake& take, const ts::Signal& clean, const Options& o, Tally& t, KindTally* kinds)
{
    const double fs = clean.sampleRate;
    auto x = clean.audio;
    const auto clicks = ts::addSetClicks (clean, x, o.clicksPerTake, -20.0f, -6.0f, take.seed ^ 0xc11cull);
    const double c0 = cpuNow();
    const auto fixes = trobe::clean::findCrackle (x, fs);
    t.searchSec += cpuNow() - c0;
    t.audioSec += (double)x.size() / fs;
    const auto repaired = applied (x, fixes);
    const auto near = (std::int64_t) (0.0025 * fs);
    // What a fill can reach at best: every click's own samples, and only those, filled.
    auto bestFill = x;
    {
        std::vector<trobe::clean::ImpulseEvent> exact;
        for (const auto& c : clicks)
            exact.push_back ({(std::int32_t)c.start, (std::int32_t)c.end, 1.0f});
        trobe::clean::interpolateImpulses (bestFill, exact);
    }
    for (const auto& c : clicks)
    {
        ++t.clicks;
        const bool touched = std::any_of (
            fixes.begin(), fixes.end(),
            [&] (const Fix& f) { return f.start < c.end && f.start + (std::int64_t)f.delta.size() > c.start; });
        const double e = errorNear (repaired, clean.audio, c.start - near, c.end + near);
        const double drop = 10.0 * std::log10 (c.energy / std::max (e, 1e-30));
        const double eBest = errorNear (bestFill, clean.audio, c.start - near, c.end + near);
        t.reachable += 10.0 * std::log10 (c.energy / std::max (eBest, 1e-30)) >= 15.0 ? 1 : 0;
        auto& kt = kinds[(int)c.kind];
        ++kt.clicks;
        t.found += touched ? 1 : 0;
        if (drop >= 15.0)
        {
            ++t.removed;
            ++kt.removed;
        }
        else if (!touched)
        {
            ++t.untouched;
            ++kt.untouched;
        }
        else
            ++t.badly;
        if (o.detail && drop < 15.0) printMissedClick (take, c, x, repaired, touched, drop);
    }
    for (const auto& f : fixes)
    {
        const auto end = f.start + (std::int64_t)f.delta.size();
        t.falseOnClicked +=
            std::none_of (clicks.begin(), clicks.end(),
                          [&] (const ts::SetClick& c) { return c.end + near > f.start && c.start - near < end; })
                ? 1
                : 0;
    }
}

void printHalves (const Options& o, const std::vector<Tally>& tallies, KindTally (*kinds)[(int)ts::ClickKind::count])
{
    static constexpr const char* halfNames[] = {"tuning", "held-out"};
    const auto voices = ts::setVoices();
    for (int h = 0; h < 2; ++h)
    {
        if (!(o.halves & (1 << h))) continue;
        Tally all;
        for (size_t v = 0; v < voices.size(); ++v)
        {
            print (voices[v].name, halfNames[h], tallies[v * 2 + (size_t)h], o.doClicks, o.doKey);
            all.add (tallies[v * 2 + (size_t)h]);
        }
        print ("all voices", halfNames[h], all, o.doClicks, o.doKey);
        if (o.doClicks)
        {
            std::printf ("  by kind (%s):", halfNames[h]);
            for (int k = 0; k < (int)ts::ClickKind::count; ++k)
                std::printf (" %s %d/%d (untouched %d);", ts::clickKindName ((ts::ClickKind)k), kinds[h][k].removed,
                             kinds[h][k].clicks, kinds[h][k].untouched);
            std::printf ("\n");
        }
    }
}

// The plain reading: frames per pitch class (rounded MIDI) through KeyGuess::fromChroma.
trobe::tune::TakeKey plainKey (const std::vector<double>& midi)
{
    float counts[12]{};
    bool any = false;
    for (double m : midi)
        if (std::isfinite (m))
        {
            counts[((std::lround (m) % 12) + 12) % 12] += 1.0f;
            any = true;
        }
    trobe::KeyGuess g;
    g.fromChroma (counts);
    return {g.root, g.minor, any};
}

// MIREX's weighting of a key against the truth.
double keyCredit (int root, bool minor, int trueRoot, bool trueMinor)
{
    if (root == trueRoot && minor == trueMinor) return 1.0;
    if (minor == trueMinor && (root == (trueRoot + 7) % 12 || root == (trueRoot + 5) % 12)) return 0.5;
    if (minor != trueMinor && root == (trueMinor ? (trueRoot + 3) % 12 : (trueRoot + 9) % 12)) return 0.3;
    if (minor != trueMinor && root == trueRoot) return 0.2;
    return 0.0;
}

struct KeyTally
{
    int takes = 0, scaleRight = 0, notes = 0, moved = 0, relativeMoves = 0, keyed = 0;
    double credit = 0.0;
    void add (const trobe::tune::TakeKey& k, const ts::SetTake& take, const std::vector<int>& sung)
    {
        static constexpr bool inMajor[12] = {true,  false, true,  false, true,  true,
                                             false, true,  false, true,  false, true};
        const int major = k.minor ? (k.root + 3) % 12 : k.root; // the key's scale as a major one's
        int out = 0;
        for (int m : sung)
            out += inMajor[((m - major) % 12 + 12) % 12] ? 0 : 1;
        ++takes;
        notes += (int)sung.size();
        moved += out;
        scaleRight += out == 0 ? 1 : 0;
        if (!ts::kindNamesKey (take.kind)) return;
        ++keyed;
        const double c = keyCredit (k.root, k.minor, take.root, take.minor);
        credit += c;
        relativeMoves += c == 0.3 && out > 0 ? 1 : 0;
    }
    void print() const
    {
        std::printf (" scale %5.1f %%", takes ? 100.0 * scaleRight / takes : 0.0);
        if (keyed)
            std::printf (" key %.3f", credit / keyed);
        else
            std::printf (" key   -  ");
        std::printf (" moved %4d/%5d rel.moves %d |", moved, notes, relativeMoves);
    }
};

// A take's tracked MIDI curve and the written pitches of its notes; with a cache folder, read
// from there when an earlier run stored them (the tracker's work is most of a run).
struct TakeCurve
{
    std::vector<double> midi;
    std::vector<int> sung;
};

TakeCurve curveOf (const ts::SetTake& take, const std::string& cache)
{
    TakeCurve c;
    const auto path = cache.empty() ? std::string()
                                    : cache + "/" + std::to_string ((int)take.kind) + "_" +
                                          std::to_string (take.index) + "_" + std::to_string (take.seed) + ".curve";
    if (!path.empty())
        if (auto* f = std::fopen (path.c_str(), "rb"))
        {
            std::uint64_t n = 0, m = 0;
            bool ok =
                std::fread (&n, 8, 1, f) == 1 && std::fread (&m, 8, 1, f) == 1 && n < (1u << 24) && m < (1u << 16);
            if (ok)
            {
                c.midi.resize (n);
                c.sung.resize (m);
                ok = std::fread (c.midi.data(), 8, n, f) == n && std::fread (c.sung.data(), sizeof (int), m, f) == m;
            }
            std::fclose (f);
            if (ok) return c;
            c = {};
        }
    const auto clean = ts::setTakeVoice (take);
    c.midi =
        ts::midiOfHz (trobe::tune::trackPitch (clean.audio, clean.sampleRate, trobe::tune::kTakePitchSettings, {}));
    for (const auto& n : clean.truth.notes)
        c.sung.push_back ((int)std::lround (n.writtenMidi));
    if (!path.empty())
        if (auto* f = std::fopen (path.c_str(), "wb"))
        {
            const std::uint64_t n = c.midi.size(), m = c.sung.size();
            std::fwrite (&n, 8, 1, f);
            std::fwrite (&m, 8, 1, f);
            std::fwrite (c.midi.data(), 8, n, f);
            std::fwrite (c.sung.data(), sizeof (int), m, f);
            std::fclose (f);
        }
    return c;
}

// The take's key per melody kind and half, against the plain reading.
int measureKinds (const Options& o)
{
    constexpr int kinds = (int)ts::MelodyKind::count;
    KeyTally mine[kinds][2], plain[kinds][2];
    for (const auto& take : ts::melodySet (o.perKind))
    {
        const int half = take.heldOut ? 1 : 0;
        if (!(o.halves & (1 << half))) continue;
        const auto curve = curveOf (take, o.cache);
        const auto k = trobe::tune::guessTakeKey (curve.midi);
        const auto p = plainKey (curve.midi);
        mine[(int)take.kind][half].add (k, take, curve.sung);
        plain[(int)take.kind][half].add (p, take, curve.sung);
        if (o.detail)
            std::printf ("  %-10s %-8s take %2d %s: %s %s read %s %s, plain %s %s\n", ts::melodyKindName (take.kind),
                         take.heldOut ? "held-out" : "tuning", take.index, voiceName (take), keyNames[take.root],
                         take.minor ? "minor" : "major", keyNames[k.root], k.minor ? "minor" : "major",
                         keyNames[p.root], p.minor ? "minor" : "major");
        std::fflush (stdout);
    }
    static constexpr const char* halfNames[] = {"tuning", "held-out"};
    for (int h = 0; h < 2; ++h)
    {
        if (!(o.halves & (1 << h))) continue;
        for (int k = 0; k < kinds; ++k)
        {
            std::printf ("%-10s %-8s takes %3d | take key:", ts::melodyKindName ((ts::MelodyKind)k), halfNames[h],
                         mine[k][h].takes);
            mine[k][h].print();
            std::printf (" plain:");
            plain[k][h].print();
            std::printf ("\n");
        }
    }
    return 0;
}
// The take key's weights searched on a grid over the tuning half's takes.
int fitKeyWeights (const Options& o)
{
    struct Seen
    {
        ts::SetTake take;
        trobe::tune::KeyEvidence evidence;
        std::vector<int> sung; // written pitch classes
    };
    std::vector<Seen> seen;
    for (const auto& take : ts::melodySet (o.perKind))
    {
        if (take.heldOut) continue;
        auto curve = curveOf (take, o.cache);
        seen.push_back ({take, trobe::tune::gatherKeyEvidence (curve.midi), std::move (curve.sung)});
    }
    constexpr int kinds = (int)ts::MelodyKind::count;
    auto score = [&] (const trobe::tune::KeyWeights& w)
    {
        double sum[kinds]{}, count[kinds]{};
        for (const auto& s : seen)
        {
            const auto k = trobe::tune::chooseTakeKey (s.evidence, w);
            const int major = k.minor ? (k.root + 3) % 12 : k.root;
            static constexpr bool inMajor[12] = {true,  false, true,  false, true,  true,
                                                 false, true,  false, true,  false, true};
            const bool kept = std::all_of (s.sung.begin(), s.sung.end(),
                                           [&] (int m) { return inMajor[((m - major) % 12 + 12) % 12]; });
            double v = kept ? 1.0 : 0.0;
            if (ts::kindNamesKey (s.take.kind)) v += keyCredit (k.root, k.minor, s.take.root, s.take.minor);
            sum[(int)s.take.kind] += v;
            count[(int)s.take.kind] += 1.0;
        }
        double total = 0.0;
        for (int k = 0; k < kinds; ++k)
            total += count[k] > 0.0 ? sum[k] / count[k] : 0.0;
        return total;
    };
    // Each stray share with its best outside cost and long-note weight: the share is the one
    // weight where neighbouring values tie and a choice among them is made elsewhere.
    trobe::tune::KeyWeights best;
    double bestScore = -1.0;
    for (double stray : {0.0, 0.005, 0.01, 0.015, 0.02, 0.03, 0.05, 0.08, 1.0})
    {
        trobe::tune::KeyWeights bestHere;
        double here = -1.0;
        for (double outside : {1.0, 3.0, 5.0, 10.0})
            for (double held : {0.0, 0.25, 0.5, 1.0, 2.0})
            {
                const trobe::tune::KeyWeights w{stray, outside, held};
                const double v = score (w);
                if (v > here + 1e-9)
                {
                    here = v;
                    bestHere = w;
                }
            }
        std::printf ("  stray %.3f: outside %.1f held %.2f score %.3f\n", stray, bestHere.outside, bestHere.held, here);
        if (here > bestScore + 1e-9)
        {
            bestScore = here;
            best = bestHere;
        }
    }
    const auto defaults = score ({});
    std::printf ("tuning half, %zu takes: best stray %.3f outside %.1f held %.2f (score %.3f of %d); defaults %.3f\n",
                 seen.size(), best.stray, best.outside, best.held, bestScore, 2 * kinds - 2, defaults);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    Options o;
    if (!parseArgs (argc, argv, o))
    {
        std::fprintf (stderr,
                      "usage: take_set_eval [--per-voice N] [--half tuning|held|both] [--no-clicks] "
                      "[--no-key] [--clicks-per-take N] [--detail]\n"
                      "       take_set_eval --kinds [--per-kind N] [--half tuning|held|both] [--detail] [--cache DIR]\n"
                      "       take_set_eval --fit [--per-kind N] [--cache DIR]\n");
        return 2;
    }
    if (o.fit) return fitKeyWeights (o);
    if (o.kinds) return measureKinds (o);
    std::vector<Tally> tallies (ts::setVoices().size() * 2);
    KindTally kinds[2][(int)ts::ClickKind::count]{};
    for (const auto& take : ts::takeSet (o.perVoice))
    {
        const int half = take.heldOut ? 1 : 0;
        if (!(o.halves & (1 << half))) continue;
        auto& t = tallies[(size_t)take.voice * 2 + (size_t)half];
        const auto clean = ts::setTakeVoice (take);
        ++t.takes;
        if (o.doKey) measureKey (take, clean, o.detail, t);
        if (o.doClicks)
        {
            measureCleanTake (take, clean, o.detail, t);
            measureClickedTake (take, clean, o, t, kinds[half]);
        }
        std::fflush (stdout);
    }
    printHalves (o, tallies, kinds);
    return 0;
}
