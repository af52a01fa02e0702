// Plays the key-tracking evaluation set (tools/key_eval/generate_set.py) through Kavro Key's
// processor as a host would and scores what it publishes against the set's truth.
//
//   key_eval --set build/key_eval [--half held|tune|all] [--mode offline|realtime|both]
//            [--jobs N] [--every K] [--block 512] [--files] [--id PREFIX]
//
// offline: the host renders offline (every frame analysed on the audio thread), files run in
// parallel on N threads. realtime: every file is its own host playing at wall-clock pace (a block
// handed in every block length), N files at once, so the shared analysis thread gets the time it
// would have; --every K plays only every K-th file of the half (real time is slow). Scores: MIREX
// weighted (1 same key, 0.5 the key a fifth above, 0.3 relative, 0.2 parallel) at 10 s, 20 s and
// the end, time to the first key, key changes after the first key, by style and overall.
#include "key/key_processor.h"
#include "hand_play_head.h"
#include "test_isolation.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Span
{
    double start, end;
    int key; // tonic + 12 when minor, -1 none
};

struct Entry
{
    std::string id, half, style;
    double bpm = 120.0;
    std::vector<Span> spans;
    double intro = 0.0; // drums alone before the first chord, s
};

struct Outcome
{
    std::vector<std::pair<double, int>> published; // (s, code) at every change of the published code
    double seconds = 0.0;
    double framesShare = 1.0; // analysed frames over handed-over hops (real time)
    bool ok = false;
};

using HostHead = trobe::test::HandPlayHead;

std::vector<Entry> readTruth (const std::string& dir)
{
    std::vector<Entry> out;
    std::ifstream in (dir + "/truth.tsv");
    std::string line;
    std::getline (in, line);
    while (std::getline (in, line))
    {
        std::stringstream ss (line);
        std::vector<std::string> f;
        std::string cell;
        while (std::getline (ss, cell, '\t'))
            f.push_back (cell);
        if (f.size() < 8)
            continue;
        Entry e { f[0], f[1], f[2], std::stod (f[4]), {}, std::stod (f[6]) };
        std::stringstream spans (f[7]);
        while (std::getline (spans, cell, ','))
        {
            double a = 0, b = 0;
            int k = -1;
            if (std::sscanf (cell.c_str(), "%lf-%lf:%d", &a, &b, &k) == 3)
                e.spans.push_back ({ a, b, k });
        }
        out.push_back (e);
    }
    return out;
}

int truthAt (const Entry& e, double t)
{
    for (const auto& s : e.spans)
        if (t < s.end)
            return s.key;
    return e.spans.empty() ? -1 : e.spans.back().key;
}

int publishedAt (const Outcome& o, double t)
{
    int code = -1;
    for (const auto& [s, c] : o.published)
        if (s <= t + 1e-9)
            code = c;
    return code;
}

// MIREX weighted score of an estimated key against the reference.
double mirex (int ref, int est)
{
    if (ref < 0 || est < 0)
        return 0.0;
    const int rt = ref % 12, et = est % 12;
    const bool rm = ref >= 12, em = est >= 12;
    if (ref == est)
        return 1.0;
    if (rm == em && et == (rt + 7) % 12)
        return 0.5;
    if (! rm && em && et == (rt + 9) % 12)
        return 0.3;
    if (rm && ! em && et == (rt + 3) % 12)
        return 0.3;
    if (rm != em && rt == et)
        return 0.2;
    return 0.0;
}

Outcome play (const std::string& path, const Entry& e, bool realtime, int block)
{
    Outcome o;
    juce::AudioFormatManager fm;
    fm.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (fm.createReaderFor (juce::File (path)));
    if (reader == nullptr)
        return o;
    const double fs = reader->sampleRate;
    const int total = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (2, total);
    reader->read (&audio, 0, total, 0, true, true);

    auto proc = std::make_unique<KeyProcessor>();
    HostHead head;
    head.bpm = e.bpm;
    head.fs = fs;
    proc->setPlayConfigDetails (2, 2, fs, block);
    proc->setPlayHead (&head);
    proc->setNonRealtime (! realtime);
    proc->prepareToPlay (fs, block);
    juce::AudioBuffer<float> buf (2, block);
    juce::MidiBuffer midi;
    int last = -2;
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos + block <= total; pos += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buf.copyFrom (ch, 0, audio, ch, pos, block);
        proc->processBlock (buf, midi);
        head.sample += block;
        const double t = (double) (pos + block) / fs;
        const int code = proc->keyCode.load();
        if (code != last)
        {
            o.published.emplace_back (t, code);
            last = code;
        }
        if (realtime)
            std::this_thread::sleep_until (start + std::chrono::duration<double> (t));
    }
    o.seconds = (double) total / fs;
    const int hops = total / trobe::HarmonyTracker::hop;
    o.framesShare = hops > 0 ? (double) proc->harmonyTracker().result().frames / hops : 1.0;
    o.ok = true;
    return o;
}

struct Scores
{
    int files = 0, drums = 0, drumsPublishing = 0;
    double at10 = 0, at20 = 0, atEnd = 0;
    int firstWithin5 = 0, noKey = 0, fewChanges = 0, changes = 0, minorAsMajor = 0, rightEnd = 0;
    std::vector<double> firstKey, afterIntro;
    void add (const Entry& e, const Outcome& o)
    {
        if (e.spans.size() == 1 && e.spans[0].key < 0)
        {
            ++drums;
            bool any = false;
            for (const auto& p : o.published)
                any = any || p.second >= 0;
            drumsPublishing += any ? 1 : 0;
            return;
        }
        ++files;
        at10 += mirex (truthAt (e, 10.0), publishedAt (o, 10.0));
        at20 += mirex (truthAt (e, 20.0), publishedAt (o, 20.0));
        const int endRef = truthAt (e, o.seconds), endEst = publishedAt (o, o.seconds);
        atEnd += mirex (endRef, endEst);
        rightEnd += endRef == endEst ? 1 : 0;
        minorAsMajor += endRef >= 12 && endEst >= 0 && endEst < 12 ? 1 : 0;
        double first = -1.0;
        int n = 0;
        for (size_t i = 0; i < o.published.size(); ++i)
            if (o.published[i].second >= 0)
            {
                if (first < 0.0)
                    first = o.published[i].first;
                else
                    ++n;
            }
            else if (first >= 0.0)
                ++n;
        if (first < 0.0)
            ++noKey;
        else
        {
            firstKey.push_back (first);
            afterIntro.push_back (first - e.intro);
        }
        firstWithin5 += first >= 0.0 && first <= 5.0 ? 1 : 0;
        // A file that changes key for real may change once more than one in one key.
        fewChanges += n <= (int) e.spans.size() ? 1 : 0;
        changes += n;
    }
    std::string line (const std::string& name) const
    {
        char b[400];
        if (files == 0)
        {
            std::snprintf (b, sizeof b, "%-12s drums-only files publishing a key: %d of %d", name.c_str(), drumsPublishing, drums);
            return b;
        }
        const auto medianOf = [] (std::vector<double> v)
        {
            std::sort (v.begin(), v.end());
            return v.empty() ? -1.0 : v[v.size() / 2];
        };
        const double median = medianOf (firstKey), medianAfterIntro = medianOf (afterIntro);
        std::snprintf (b, sizeof b,
                       "%-12s n=%3d  10s %.3f  20s %.3f  end %.3f  right %3d  first key median %4.1f s (%4.1f after the intro), <=5 s %3d, none %2d"
                       "  <=1 change %3d  changes %3d  minor->major %2d",
                       name.c_str(), files, at10 / files, at20 / files, atEnd / files, rightEnd, median, medianAfterIntro, firstWithin5, noKey,
                       fewChanges, changes, minorAsMajor);
        return b;
    }
};

const char* keyName (int code)
{
    static const char* names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B",
                                   "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "Abm", "Am", "Bbm", "Bm" };
    return code >= 0 && code < 24 ? names[code] : "-";
}

void report (const char* title, const std::vector<Entry>& set, const std::vector<Outcome>& out, bool perFile)
{
    std::map<std::string, Scores> byStyle;
    Scores all;
    double worstShare = 1.0;
    for (size_t i = 0; i < set.size(); ++i)
    {
        if (! out[i].ok)
            continue;
        byStyle[set[i].style].add (set[i], out[i]);
        all.add (set[i], out[i]);
        worstShare = std::min (worstShare, out[i].framesShare);
        if (perFile)
        {
            std::printf ("  %-16s truth %-4s", set[i].id.c_str(), keyName (set[i].spans.front().key));
            if (set[i].spans.size() > 1)
                std::printf ("->%-4s", keyName (set[i].spans.back().key));
            std::printf ("  published:");
            for (const auto& [s, c] : out[i].published)
                std::printf (" %.1f:%s", s, keyName (c));
            std::printf ("\n");
        }
    }
    std::printf ("== %s (fewest frames analysed %.2f of hops)\n", title, worstShare);
    for (const auto& [name, s] : byStyle)
        std::printf ("%s\n", s.line (name).c_str());
    std::printf ("%s\n", all.line ("all").c_str());
}

std::vector<Outcome> runAll (const std::string& dir, const std::vector<Entry>& set, bool realtime, int jobs, int block)
{
    std::vector<Outcome> out (set.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    for (int j = 0; j < std::max (1, jobs); ++j)
        workers.emplace_back ([&]
        {
            for (size_t i; (i = next.fetch_add (1)) < set.size();)
                out[i] = play (dir + "/" + set[i].id + ".wav", set[i], realtime, block);
        });
    for (auto& w : workers)
        w.join();
    return out;
}
} // namespace

int main (int argc, char** argv)
{
    trobe::test::isolateTestProgram();
    const juce::ScopedJuceInitialiser_GUI juceForTheRun;
    std::string dir = "build/key_eval", half = "held", mode = "offline";
    int jobs = 4, every = 1, block = 512;
    bool perFile = false;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string (argv[++i]) : std::string(); };
        if (a == "--set") dir = value();
        else if (a == "--half") half = value();
        else if (a == "--mode") mode = value();
        else if (a == "--jobs") jobs = std::stoi (value());
        else if (a == "--every") every = std::max (1, std::stoi (value()));
        else if (a == "--block") block = std::max (32, std::stoi (value()));
        else if (a == "--files") perFile = true;
        else if (a == "--id") only = value();
        else
        {
            std::fprintf (stderr, "usage: key_eval --set DIR [--half held|tune|all] [--mode offline|realtime|both]"
                                  " [--jobs N] [--every K] [--block N] [--files] [--id PREFIX]\n");
            return 2;
        }
    }
    std::vector<Entry> set;
    int k = 0;
    for (auto& e : readTruth (dir))
        if (! only.empty() ? e.id.rfind (only, 0) == 0 : (half == "all" || e.half == half) && (k++ % every) == 0)
            set.push_back (e);
    if (set.empty())
    {
        std::fprintf (stderr, "no files in %s/truth.tsv for half %s\n", dir.c_str(), half.c_str());
        return 1;
    }
    std::vector<Outcome> offline, realtime;
    if (mode == "offline" || mode == "both")
    {
        offline = runAll (dir, set, false, jobs, block);
        report (("offline, half " + half).c_str(), set, offline, perFile);
    }
    if (mode == "realtime" || mode == "both")
    {
        realtime = runAll (dir, set, true, jobs, block);
        report (("real time, half " + half).c_str(), set, realtime, perFile);
    }
    if (mode == "both")
    {
        int same = 0;
        for (size_t i = 0; i < set.size(); ++i)
            same += publishedAt (offline[i], offline[i].seconds) == publishedAt (realtime[i], realtime[i].seconds)
                            && publishedAt (offline[i], 10.0) == publishedAt (realtime[i], 10.0)
                        ? 1
                        : 0;
        std::printf ("offline and real time agree at 10 s and at the end on %d of %zu files\n", same, set.size());
    }
    return 0;
}
