// Plays a key-tracking evaluation set through Kavro Key's processor as a host would and scores
// what it publishes against the set's truth: the generated set (tools/key_eval/generate_set.py,
// truth.tsv beside the audio) or the outside set's renders (--truth ../shared/key_outside/truth.tsv,
// the first chord read from the MIDI files beside it; --drums-only for its drum renders).
//
//   key_eval --set build/key_eval [--half held|tune|all] [--mode offline|realtime|both]
//            [--jobs N] [--every K] [--block 512] [--files] [--id PREFIX]
//            [--truth FILE] [--drums-only] [--summary] [--drum-endings N] [--tracker name=value ...]
//
// offline: the host renders offline (every frame analysed on the audio thread), files run in
// parallel on N threads. realtime: every file is its own host playing at wall-clock pace (a block
// handed in every block length), N files at once, so the shared analysis thread gets the time it
// would have; --every K plays only every K-th file of the half (real time is slow). Scores: MIREX
// weighted (1 same key, 0.5 the key a fifth above, 0.3 relative, 0.2 parallel) at 10 s, 10 s after
// the first chord, 20 s, 4 s before the end and the end, and averaged over time from 10 s to the
// end; the time from the first chord to the first key; key changes after 10 s on one-key files;
// how long after each change of a changing file its new key is published for good. --id plays only
// the files of the half whose names start with PREFIX. --summary
// prints one line of the overall figures for a fitting script, with the most note-like seconds the
// first-key wait counted over drums alone (drums-only files, drum intros) and the one-key major
// files' mean of the three scores (what a minor key's gain costs them); --drum-endings adds N
// seeded synthetic drum tracks ending on a crash that rings out (tests/support/beat_signals.h) as
// drums-only files; --tracker sets a tracker setting (HarmonyTracker::Settings, by member name)
// for the run.
#include "key/key_processor.h"
#include "beat_signals.h"
#include "hand_play_head.h"
#include "test_signals.h"
#include "test_isolation.h"

#include <juce_audio_basics/juce_audio_basics.h>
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
    // A synthetic drum track ending on a crash instead of a file (rate > 0): beat_signals.h.
    double endingRate = 0.0, endingToms = 0.0;
    int endingBars = 0;
    std::uint64_t endingSeed = 0;
};

struct Outcome
{
    std::vector<std::pair<double, int>> published; // (s, code) at every change of the published code
    double seconds = 0.0;
    double framesShare = 1.0; // analysed frames over handed-over hops (real time)
    double drumsNoteSeconds = 0.0; // the most note-like seconds counted over drums alone (offline)
    bool ok = false;
};

using HostHead = trobe::test::HandPlayHead;

std::vector<std::string> cells (const std::string& line)
{
    std::stringstream ss (line);
    std::vector<std::string> f;
    std::string cell;
    while (std::getline (ss, cell, '\t'))
        f.push_back (cell);
    return f;
}

// "Eb major", "C# minor": tonic + 12 when minor, -1 when unreadable.
int keyCodeOf (const std::string& name)
{
    static const char* sharps[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    static const char* flats[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    const auto space = name.find (' ');
    if (space == std::string::npos)
        return -1;
    const std::string tonic = name.substr (0, space), mode = name.substr (space + 1);
    for (int i = 0; i < 12; ++i)
        if (tonic == sharps[i] || tonic == flats[i])
            return mode == "minor" ? i + 12 : mode == "major" ? i : -1;
    return -1;
}

// Seconds to the first note off the drum channel (MIDI channel 10), 0 when unreadable.
double firstChordSeconds (const std::string& midiPath)
{
    juce::FileInputStream in (juce::File { juce::String (midiPath) });
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return 0.0;
    midi.convertTimestampTicksToSeconds();
    double first = -1.0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOn() && e->message.getChannel() != 10
                && (first < 0.0 || e->message.getTimeStamp() < first))
                first = e->message.getTimeStamp();
    return std::max (0.0, first);
}

// The generated set's truth (id, split, style, rate, bpm, detune, intro, spans, loop) or the
// outside set's (file, key, tempo_bpm, sample_rate, duration_s, detune, method, style).
std::vector<Entry> readTruth (const std::string& path, bool drumsOnly)
{
    std::vector<Entry> out;
    std::ifstream in (path);
    std::string line;
    std::getline (in, line);
    const bool outside = cells (line).size() > 1 && cells (line)[1] == "key";
    const auto dir = juce::File (juce::String (path)).getParentDirectory();
    while (std::getline (in, line))
    {
        const auto f = cells (line);
        if (outside && f.size() >= 8)
        {
            Entry e { f[0].substr (0, f[0].size() - 4), "outside", f[7], std::stod (f[2]), {}, 0.0 };
            e.spans.push_back ({ 0.0, std::stod (f[4]), keyCodeOf (f[1]) });
            e.intro = firstChordSeconds (dir.getChildFile ("midi/" + e.id + ".mid").getFullPathName().toStdString());
            out.push_back (e);
            continue;
        }
        if (f.size() < 8)
            continue;
        Entry e { f[0], f[1], f[2], std::stod (f[4]), {}, std::stod (f[6]) };
        std::stringstream spans (f[7]);
        std::string cell;
        while (std::getline (spans, cell, ','))
        {
            double a = 0, b = 0;
            int k = -1;
            if (std::sscanf (cell.c_str(), "%lf-%lf:%d", &a, &b, &k) == 3)
                e.spans.push_back ({ a, b, k });
        }
        out.push_back (e);
    }
    if (drumsOnly)
        for (auto& e : out)
        {
            e.style = "drums";
            e.spans = { { 0.0, e.spans.empty() ? 0.0 : e.spans.back().end, -1 } };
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

Outcome play (const std::string& path, const Entry& e, bool realtime, int block, const trobe::HarmonyTracker::Settings& settings)
{
    Outcome o;
    juce::AudioBuffer<float> audio;
    double fs = e.endingRate;
    if (fs > 0.0)
    {
        const auto mono = trobe::testsig::drumTrackEndingOnACrash (fs, e.bpm, e.endingBars, e.endingToms, e.endingSeed);
        audio.setSize (2, (int) mono.size());
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, 0, mono.data(), (int) mono.size());
    }
    else
    {
        juce::AudioFormatManager fm;
        fm.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (fm.createReaderFor (juce::File (path)));
        if (reader == nullptr)
            return o;
        fs = reader->sampleRate;
        audio.setSize (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }
    const int total = audio.getNumSamples();

    auto proc = std::make_unique<KeyProcessor>();
    HostHead head;
    head.bpm = e.bpm;
    head.fs = fs;
    proc->setPlayConfigDetails (2, 2, fs, block);
    proc->setPlayHead (&head);
    proc->setNonRealtime (! realtime);
    proc->harmonyTracker().setSettings (settings);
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
        const bool drumsAlone = (e.spans.size() == 1 && e.spans[0].key < 0) || t < e.intro;
        if (! realtime && drumsAlone)
            o.drumsNoteSeconds = std::max (o.drumsNoteSeconds, proc->harmonyTracker().noteSeconds());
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
    int files = 0, drums = 0, drumsPublishing = 0, oneKeyFiles = 0;
    double at10 = 0, afterChord10 = 0, at20 = 0, before4 = 0, atEnd = 0, timeWeighted = 0;
    double drumsNoteSeconds = 0; // the most note-like seconds of the first-key wait over drums alone
    int noKeyAt10 = 0, noKey = 0, changesOneKey = 0, minorAsMajor = 0, rightEnd = 0, keyedInIntro = 0;
    int majorFiles = 0;
    double majorScore = 0; // one-key major files: the mean of the scores at 10 s, from 10 s to the end and at the end
    std::vector<double> afterIntro;
    void add (const Entry& e, const Outcome& o)
    {
        drumsNoteSeconds = std::max (drumsNoteSeconds, o.drumsNoteSeconds);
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
        const auto scoreAt = [&] (double t) { return mirex (truthAt (e, t), publishedAt (o, t)); };
        at10 += scoreAt (10.0);
        afterChord10 += scoreAt (std::min (e.intro + 10.0, o.seconds));
        at20 += scoreAt (20.0);
        before4 += scoreAt (std::max (0.0, o.seconds - 4.0));
        atEnd += scoreAt (o.seconds);
        noKeyAt10 += publishedAt (o, 10.0) < 0 ? 1 : 0;
        double sum = 0.0;
        int steps = 0;
        for (double t = 10.0; t <= o.seconds; t += 0.1, ++steps)
            sum += scoreAt (t);
        const double weighted = steps > 0 ? sum / steps : scoreAt (o.seconds);
        timeWeighted += weighted;
        if (e.spans.size() == 1 && e.spans[0].key < 12)
        {
            ++majorFiles;
            majorScore += (scoreAt (10.0) + weighted + scoreAt (o.seconds)) / 3.0;
        }
        const int endRef = truthAt (e, o.seconds), endEst = publishedAt (o, o.seconds);
        rightEnd += endRef == endEst ? 1 : 0;
        minorAsMajor += endRef >= 12 && endEst >= 0 && endEst < 12 ? 1 : 0;
        double first = -1.0;
        for (const auto& p : o.published)
            if (p.second >= 0)
            {
                first = p.first;
                break;
            }
        if (first < 0.0)
            ++noKey;
        else
            afterIntro.push_back (first - e.intro);
        keyedInIntro += first >= 0.0 && first < e.intro ? 1 : 0;
        if (e.spans.size() == 1)
        {
            ++oneKeyFiles;
            for (size_t i = 1; i < o.published.size(); ++i)
                changesOneKey += o.published[i].first > 10.0 ? 1 : 0;
        }
    }
    double changesPerFile() const { return oneKeyFiles > 0 ? (double) changesOneKey / oneKeyFiles : 0.0; }
    std::string line (const std::string& name) const
    {
        char b[500];
        if (files == 0)
        {
            std::snprintf (b, sizeof b, "%-12s drums-only files publishing a key: %d of %d, most note-like %.2f s", name.c_str(),
                           drumsPublishing, drums, drumsNoteSeconds);
            return b;
        }
        auto v = afterIntro;
        std::sort (v.begin(), v.end());
        const double median = v.empty() ? -1.0 : v[v.size() / 2];
        std::snprintf (b, sizeof b,
                       "%-12s n=%3d  10s %.3f  chord+10s %.3f  20s %.3f  10s-end %.3f  end-4s %.3f  end %.3f  right %3d"
                       "  first key %4.1f s after the first chord (median), none at 10 s %2d, never %2d"
                       "  changes after 10 s %.2f per one-key file  minor->major %2d  keyed over a drums intro %d (most note-like %.2f s)",
                       name.c_str(), files, at10 / files, afterChord10 / files, at20 / files, timeWeighted / files,
                       before4 / files, atEnd / files, rightEnd, median, noKeyAt10, noKey, changesPerFile(), minorAsMajor, keyedInIntro, drumsNoteSeconds);
        return b;
    }
};

const char* keyName (int code)
{
    static const char* names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B",
                                   "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "Abm", "Am", "Bbm", "Bm" };
    return code >= 0 && code < 24 ? names[code] : "-";
}

// Seconds from each change of key to the publication of the new key for the rest of its span,
// -1 when it never is.
std::vector<double> followTimes (const Entry& e, const Outcome& o)
{
    std::vector<double> out;
    for (size_t s = 1; s < e.spans.size(); ++s)
    {
        const double change = e.spans[s].start, end = std::min (e.spans[s].end, o.seconds);
        double since = -1.0;
        for (const auto& [t, c] : o.published)
        {
            if (t > end)
                break;
            if (c == e.spans[s].key && since < 0.0)
                since = std::max (t, change);
            else if (c != e.spans[s].key && t > change)
                since = -1.0;
        }
        if (since < 0.0 && publishedAt (o, change) == e.spans[s].key)
            since = change;
        out.push_back (since < 0.0 ? -1.0 : since - change);
    }
    return out;
}

void report (const char* title, const std::vector<Entry>& set, const std::vector<Outcome>& out, bool perFile, bool summary)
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
            if (set[i].endingRate > 0.0)
                std::printf ("  (%.0f BPM at %.0f Hz, toms from %.0f Hz, crash at %.1f s)", set[i].bpm, set[i].endingRate,
                             set[i].endingToms, set[i].endingBars * 240.0 / set[i].bpm);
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
    for (size_t i = 0; i < set.size(); ++i)
        if (out[i].ok && set[i].spans.size() > 1)
        {
            std::printf ("  change %-14s", set[i].id.c_str());
            for (size_t s = 1; s < set[i].spans.size(); ++s)
            {
                const double t = followTimes (set[i], out[i])[s - 1];
                std::printf ("  %s->%s at %.1f s: ", keyName (set[i].spans[s - 1].key), keyName (set[i].spans[s].key), set[i].spans[s].start);
                if (t < 0.0)
                    std::printf ("not followed");
                else
                    std::printf ("followed after %.1f s", t);
            }
            std::printf ("\n");
        }
    if (summary)
    {
        const double n = std::max (1, all.files);
        std::printf ("SUMMARY at10=%.4f tw=%.4f end=%.4f before4=%.4f changes=%.3f drums=%d/%d nokey10=%d never=%d intro=%d"
                     " drumsnote=%.3f major=%.4f\n",
                     all.at10 / n, all.timeWeighted / n, all.atEnd / n, all.before4 / n, all.changesPerFile(), all.drumsPublishing,
                     all.drums, all.noKeyAt10, all.noKey, all.keyedInIntro, all.drumsNoteSeconds,
                     all.majorScore / std::max (1, all.majorFiles));
    }
}

std::vector<Outcome> runAll (const std::string& dir, const std::vector<Entry>& set, bool realtime, int jobs, int block,
                             const trobe::HarmonyTracker::Settings& settings)
{
    std::vector<Outcome> out (set.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    for (int j = 0; j < std::max (1, jobs); ++j)
        workers.emplace_back ([&]
        {
            for (size_t i; (i = next.fetch_add (1)) < set.size();)
                out[i] = play (dir + "/" + set[i].id + ".wav", set[i], realtime, block, settings);
        });
    for (auto& w : workers)
        w.join();
    return out;
}
// "--tracker switchMargin=0.05": one of HarmonyTracker::Settings by its member's name.
bool setTracker (trobe::HarmonyTracker::Settings& s, const std::string& arg)
{
    const auto eq = arg.find ('=');
    if (eq == std::string::npos)
        return false;
    const std::string name = arg.substr (0, eq);
    const double v = std::atof (arg.c_str() + eq + 1);
    const std::pair<const char*, double*> fields[] = {
        { "switchMargin", &s.switchMargin },         { "switchSeconds", &s.switchSeconds },
        { "recentSeconds", &s.recentSeconds },       { "modulationMargin", &s.modulationMargin },
        { "modulationSeconds", &s.modulationSeconds }, { "modulationForeign", &s.modulationForeign },
        { "modulationLeak", &s.modulationLeak },     { "notesFit", &s.notesFit },
        { "classShare", &s.classShare },             { "firstKeySeconds", &s.firstKeySeconds },
        { "firstKeyWindow", &s.firstKeyWindow },     { "notesPeakPower", &s.notesPeakPower },
        { "notesInTune", &s.notesInTune },           { "notesLasting", &s.notesLasting },
        { "minorLift", &s.minorLift },
    };
    for (const auto& [n, p] : fields)
        if (name == n)
        {
            *p = v;
            return true;
        }
    if (name == "notesMinClasses")
    {
        s.notesMinClasses = (int) v;
        return true;
    }
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    trobe::test::isolateTestProgram();
    const juce::ScopedJuceInitialiser_GUI juceForTheRun;
    std::string dir = "build/key_eval", half = "held", mode = "offline";
    int jobs = 4, every = 1, block = 512, endings = 0;
    bool perFile = false, drumsOnly = false, summary = false;
    std::string only, truth;
    auto settings = trobe::HarmonyTracker::defaults();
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
        else if (a == "--truth") truth = value();
        else if (a == "--drums-only") drumsOnly = true;
        else if (a == "--summary") summary = true;
        else if (a == "--drum-endings") endings = std::max (0, std::stoi (value()));
        else if (a == "--tracker" && setTracker (settings, value()))
            ;
        else
        {
            std::fprintf (stderr, "usage: key_eval --set DIR [--half held|tune|all] [--mode offline|realtime|both]"
                                  " [--jobs N] [--every K] [--block N] [--files] [--id PREFIX] [--truth FILE]"
                                  " [--drums-only] [--summary] [--drum-endings N] [--tracker name=value]\n");
            return 2;
        }
    }
    std::vector<Entry> set;
    int k = 0;
    for (auto& e : readTruth (truth.empty() ? dir + "/truth.tsv" : truth, drumsOnly))
    {
        // The outside set has no halves; a drums-only render skips the pieces without drums.
        const bool inHalf = half == "all" || e.half == half || e.half == "outside";
        if (! juce::File (juce::String (dir + "/" + e.id + ".wav")).existsAsFile())
            continue;
        if (inHalf && (! only.empty() ? e.id.rfind (only, 0) == 0 : (k++ % every) == 0))
            set.push_back (e);
    }
    // Seeded drum tracks ending on a crash that rings out, apart from the tests' own.
    trobe::testsig::Rng endingRng (4242);
    for (int i = 0; i < endings; ++i)
    {
        Entry e;
        e.id = "ending_" + std::to_string (i);
        e.half = "synthetic";
        e.style = "drums";
        e.bpm = endingRng.uniform (70.0f, 170.0f);
        e.endingRate = endingRng.uniform() < 0.5f ? 44100.0 : 48000.0;
        e.endingBars = 4 + (int) (endingRng.uniform() * 12.0f);
        e.endingToms = endingRng.uniform (120.0f, 250.0f);
        e.endingSeed = 5000 + (std::uint64_t) i;
        e.spans = { { 0.0, (e.endingBars + 3) * 240.0 / e.bpm, -1 } };
        set.push_back (e);
    }
    if (set.empty())
    {
        std::fprintf (stderr, "no files in %s/truth.tsv for half %s\n", dir.c_str(), half.c_str());
        return 1;
    }
    const std::string setName = truth.empty() ? "half " + half : "outside set" + std::string (drumsOnly ? ", drums only" : "");
    std::vector<Outcome> offline, realtime;
    if (mode == "offline" || mode == "both")
    {
        offline = runAll (dir, set, false, jobs, block, settings);
        report (("offline, " + setName).c_str(), set, offline, perFile, summary);
    }
    if (mode == "realtime" || mode == "both")
    {
        realtime = runAll (dir, set, true, jobs, block, settings);
        report (("real time, " + setName).c_str(), set, realtime, perFile, summary);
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
