/*
 * Measures a lead voice frame by frame, turns its pitch curve into held notes, and can move those
 * into a bass register and render an octave-dropped stereo copy of the voice. renderTrack runs the
 * full chain: measureLead fills loudness, hiss and band levels, finishAnalysis combines them with
 * the pitch into note, level and confidence, and segmentNotes reads those three to write bass and
 * octaveOffset. Track::analyse is the short path, without bands. LeadMeasures can be kept between
 * calls; its filter states at checkpoints let a later call measure only the changed stretches and
 * the filter tails behind them.
 */
#include "vocal/engine/vbass_track.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "vocal/dsp/filters/biquad.h"
#include "vocal/engine/psola.h"
#include "vocal/engine/take_cancel.h"

namespace trobe::vbass
{
namespace
{
constexpr float nanf = std::numeric_limits<float>::quiet_NaN();
constexpr double bandHz[10] = {200, 300, 450, 650, 950, 1400, 2000, 2900, 4200, 6000};

// Samples [first, end) of frame i.
void frameSpan (double hop, size_t i, size_t n, size_t& first, size_t& end) noexcept
{
    // A frame's end and the next one's start come from the same expression, so frames meet without
    // gap or overlap at a fractional hop: 220.5 gives [0, 220) and [220, 441). Frames past the
    // signal come out empty.
    first = std::min (n, (size_t)((double)i * hop));
    end = std::min (n, (size_t)((double)(i + 1) * hop));
}

// Upper median (element size / 2 after partial sorting); `v` is reordered.
template <typename T> T upperMedian (std::vector<T>& v)
{
    // The list must not be empty. With an even count the higher middle value wins: {1, 2, 3, 4}
    // gives 3, so the result is a value that really occurs.
    std::nth_element (v.begin(), v.begin() + (std::ptrdiff_t) (v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Neighbours are indexes into the same vector. Dropped segments stay in place with alive cleared,
// which keeps those indexes valid while segments merge.
struct Segment
{
    int start = 0, end = 0; // frames, end exclusive
    float note = 0.0f;
    int prev = -1, next = -1;
    bool alive = true;
    int length() const noexcept { return end - start; }
};
} // namespace

namespace
{
constexpr size_t kFilters = 14;          // voice high and low pass, two air sections, ten bands
constexpr size_t kCheckpointFrames = 50; // filter states kept every half second

// The filters of the lead's measures, designed for a sample rate; their states start at zero.
std::array<Biquad, kFilters> leadFilters (double fs)
{
    // The position in this array is also the slot in the saved states and the wiring in
    // measureFrame, so the order of the three must change together.
    std::array<Biquad, kFilters> f;
    f[0].design (BiquadType::highPass, fs, 80.0, 0.7071, 0.0);
    f[1].design (BiquadType::lowPass, fs, 2500.0, 0.7071, 0.0);
    // Two second-order sections with these Q values in series form one fourth-order Butterworth
    // high pass at 4 kHz.
    f[2].design (BiquadType::highPass, fs, 4000.0, 0.54, 0.0);
    f[3].design (BiquadType::highPass, fs, 4000.0, 1.31, 0.0);
    for (size_t k = 0; k < 10; ++k)
        f[4 + k].design (BiquadType::bandPass, fs, bandHz[k], 1.4, 0.0);
    return f;
}

// Measures frame i with the filters' running states.
void measureFrame (LeadMeasures& m, std::array<Biquad, kFilters>& f, const std::vector<float>& lead, double hop,
                   size_t i)
{
    size_t a = 0, b = 0;
    frameSpan (hop, i, lead.size(), a, b);
    double voiceSum = 0.0, airSum = 0.0;
    for (auto s = a; s < b; ++s)
    {
        // The filters carry their state from sample to sample, so frames have to be measured in
        // ascending order or restarted from a saved state.
        const float vb = f[1].process (f[0].process (lead[s]));
        const float ai = f[3].process (f[2].process (lead[s]));
        voiceSum += (double)vb * vb;
        airSum += (double)ai * ai;
    }
    m.rms[i] = b > a ? (float)std::sqrt (voiceSum / (double)(b - a)) : 0.0f;
    // A frame counts as hiss when the energy above 4 kHz is more than twice that of the 80 to 2500
    // Hz voice band; finishAnalysis then ignores its pitch.
    m.hiss[i] = b > a && airSum > 2.0 * voiceSum ? 1 : 0;
    // Without bands the ten band filters are never run, so their states stay at zero and still
    // compare equal at the checkpoints.
    if (!m.withBands) return;
    for (size_t k = 0; k < 10; ++k)
    {
        auto& band = f[4 + k];
        double sum = 0.0;
        for (auto s = a; s < b; ++s)
        {
            const float y = band.process (lead[s]);
            sum += (double)y * y;
        }
        // The small constant keeps the logarithm finite: a silent frame reads -140 dB, and an
        // empty one divides by 1 instead of 0.
        m.bandDb[i * 10 + k] = (float)(10.0 * std::log10 (sum / (double)std::max<size_t> (1, b - a) + 1e-14));
    }
}

void saveStates (std::vector<float>& to, size_t checkpoint, const std::array<Biquad, kFilters>& f)
{
    // Two floats per filter, filters side by side within a checkpoint: checkpoint 1, filter 3 sits
    // at (14 + 3) * 2 = 34 and 35.
    for (size_t k = 0; k < kFilters; ++k)
    {
        to[(checkpoint * kFilters + k) * 2] = f[k].s1;
        to[(checkpoint * kFilters + k) * 2 + 1] = f[k].s2;
    }
}

// Compares the running filters with what an earlier run stored at this checkpoint, so it has to be
// asked before saveStates overwrites that slot.
bool sameStates (const std::vector<float>& at, size_t checkpoint, const std::array<Biquad, kFilters>& f)
{
    // Bit patterns: once every state equals the old run's, every later frame does too.
    for (size_t k = 0; k < kFilters; ++k)
        if (std::memcmp (&at[(checkpoint * kFilters + k) * 2], &f[k].s1, sizeof (float)) != 0 ||
            std::memcmp (&at[(checkpoint * kFilters + k) * 2 + 1], &f[k].s2, sizeof (float)) != 0)
            return false;
    return true;
}
} // namespace

// Ranges in `changed` are sample positions with the end exclusive. The audio itself is not
// compared with the earlier run, so a change left out of the list keeps its old measures. Without
// a list, or when length, rate, hop, frame count or band choice differ, everything is measured
// afresh.
void measureLead (LeadMeasures& m, const std::vector<float>& lead, double sampleRate, double hop, size_t frames,
                  const std::vector<std::pair<std::int64_t, std::int64_t>>* changed, bool withBands)
{
    // One for each started half second and one to spare: 120 frames give 3, at frames 0, 50 and
    // 100.
    const size_t checkpoints = frames / kCheckpointFrames + 1;
    const bool again = changed != nullptr && m.valid && m.frames == frames && m.samples == lead.size() &&
                       m.sampleRate == sampleRate && m.hop == hop && m.withBands == withBands;
    if (!again)
    {
        m = {};
        m.sampleRate = sampleRate;
        m.hop = hop;
        m.frames = frames;
        m.samples = lead.size();
        m.withBands = withBands;
        m.rms.assign (frames, 0.0f);
        m.hiss.assign (frames, 0);
        m.bandDb.assign (withBands ? frames * 10 : 0, 0.0f);
        m.states.assign (checkpoints * kFilters * 2, 0.0f);
        auto f = leadFilters (sampleRate);
        for (size_t i = 0; i < frames; ++i)
        {
            if ((i & 7) == 0) tune::throwIfAborted(); // long takes: the instance may be closing
            // Saved before the frame is measured, so checkpoint c holds the states on entry to
            // frame c * 50.
            if (i % kCheckpointFrames == 0) saveStates (m.states, i / kCheckpointFrames, f);
            measureFrame (m, f, lead, hop, i);
        }
        m.valid = true;
        m.framesMeasured = frames;
        return;
    }

    // The frames each changed range reaches, in order.
    std::vector<std::pair<size_t, size_t>> spans; // [first, last] frames
    for (const auto& [a, b] : *changed)
    {
        if (b <= a || frames == 0) continue;
        // One frame of margin on each side covers the rounding of fractional hops. With a hop of
        // 441, samples 1000 to 1500 reach frames 1 to 4. Clamping happens in double, before the
        // cast, because a negative value has no place in size_t.
        const auto first = (size_t)std::clamp<double> (std::floor ((double)a / hop) - 1.0, 0.0, (double)(frames - 1));
        const auto last =
            (size_t)std::clamp<double> (std::floor ((double)(b - 1) / hop) + 1.0, 0.0, (double)(frames - 1));
        spans.push_back ({first, last});
    }
    // The loop below only moves forward and looks one range ahead, so the ranges must be in order.
    std::sort (spans.begin(), spans.end());
    m.valid = false; // until the run ends: a cancelled one leaves nothing to continue from
    m.framesMeasured = 0;
    auto f = leadFilters (sampleRate);
    size_t done = 0; // frames before this are measured
    for (size_t s = 0; s < spans.size(); ++s)
    {
        const auto [first, last] = spans[s];
        // An earlier run has already gone past this range.
        if (last < done) continue;
        // From the checkpoint before the change, with the states the old run had there.
        size_t i = std::max (done, first / kCheckpointFrames * kCheckpointFrames);
        // Here i lies on a checkpoint: `first` is rounded down to one, and `done` is zero, a
        // checkpoint where a run stopped, or `frames`, for which nothing is restored.
        for (size_t k = 0; k < kFilters && i < frames; ++k)
        {
            const size_t c = i / kCheckpointFrames;
            f[k].s1 = m.states[(c * kFilters + k) * 2];
            f[k].s2 = m.states[(c * kFilters + k) * 2 + 1];
        }
        size_t reach = last; // the last frame that must be measured again
        for (; i < frames; ++i)
        {
            // The larger of reach and i is used because a filter tail may have carried the run
            // past the last change. With reach at 120, a change starting at frame 165 joins this
            // run.
            while (s + 1 < spans.size() && spans[s + 1].first <= std::max (reach, i) + kCheckpointFrames)
                reach = std::max (reach, spans[++s].second); // the next change is near: one run
            if (i % kCheckpointFrames == 0)
            {
                const size_t c = i / kCheckpointFrames;
                // Being past the change is not enough: the filters still ring from it, and the old
                // measures hold again only once their states agree. If they never do, the run goes
                // on to the end.
                if (i > reach && sameStates (m.states, c, f)) break;
                saveStates (m.states, c, f);
            }
            if ((m.framesMeasured & 7) == 0) tune::throwIfAborted(); // a frame costs up to a ms
            measureFrame (m, f, lead, hop, i);
            // Counts what this call really measured, and also paces the abort check above.
            ++m.framesMeasured;
        }
        done = i;
    }
    m.valid = true;
}

int registerBase (int reg) noexcept
{
    static constexpr int base[5] = {24, 29, 35, 16, 20}; // deep, normal, high, sub, heavy
    // Numbers outside the table take its nearest end: -1 reads as 0 and 9 as 4.
    return base[std::clamp (reg, 0, 4)];
}

// One-off measurement that keeps no filter states for later. sampleRate and hop must be set on the
// track before the call.
float Track::analyse (const std::vector<float>& voice, const std::vector<double>& pitch,
                      const std::vector<double>& correction, std::vector<float>& rms)
{
    LeadMeasures m;
    measureLead (m, voice, sampleRate, hop, pitch.size(), nullptr, false);
    rms = m.rms;
    return finishAnalysis (m, pitch, correction);
}

// Fills note, level and confidence with one entry per pitch frame, and returns the loudness that
// counts as full level. The measures must cover at least as many frames as the pitch.
float Track::finishAnalysis (const LeadMeasures& m, const std::vector<double>& pitch,
                             const std::vector<double>& correction)
{
    const size_t frames = pitch.size();
    const auto& rms = m.rms;
    const auto& hiss = m.hiss;
    std::vector<float> loud;
    // Near-silent frames stay out, so long pauses do not pull the reference down.
    for (const auto r : rms)
        if (r > 1e-6f) loud.push_back (r);
    float reference = 1e-6f;
    if (!loud.empty())
    {
        // The 99th percentile instead of the maximum, so that a few stray peaks do not set the
        // scale: of 1000 loud frames the one ranked 989 from zero is taken.
        const auto k = (size_t)((double)(loud.size() - 1) * 0.99);
        std::nth_element (loud.begin(), loud.begin() + (std::ptrdiff_t)k, loud.end());
        reference = std::max (loud[k], 1e-6f);
    }

    note.assign (frames, nanf);
    level.assign (frames, 0.0f);
    confidence.assign (frames, 0.0f);
    long lastVoiced = -1;
    for (size_t i = 0; i < frames; ++i)
    {
        const double p = hiss[i] != 0 ? std::numeric_limits<double>::quiet_NaN() : pitch[i];
        bool voiced = false;
        if (std::isfinite (p))
        {
            const double c = i < correction.size() && std::isfinite (correction[i]) ? correction[i] : 0.0;
            note[i] = (float)(p + c);
            voiced = true;
            lastVoiced = (long)i;
        }
        else if (lastVoiced >= 0 && (long)i - lastVoiced <= 18)
        {
            // A gap keeps the last sung note for up to 18 frames. The held frames do not move
            // lastVoiced, so the limit counts from the last real pitch and cannot extend itself.
            note[i] = note[(size_t)lastVoiced];
            voiced = true;
        }
        level[i] = std::min (rms[i] / reference, 1.0f);
        if (voiced)
        {
            // Maps -48 dB to 0 and -38 dB to 1 with a smooth curve between; -43 dB gives 0.5. A
            // confidence of zero also takes the frame out of the note search in
            // roundedMedianCurve.
            const float u = std::clamp ((20.0f * std::log10 (level[i] + 1e-9f) + 48.0f) / 10.0f, 0.0f, 1.0f);
            confidence[i] = u * u * (3.0f - 2.0f * u);
        }
    }
    return reference;
}

namespace
{
// The rounded median of nine frames around each frame of a voiced run (NaN outside the runs).
std::vector<float> roundedMedianCurve (const std::vector<float>& note, const std::vector<float>& confidence)
{
    const int frames = (int)note.size();
    const auto valid = [&] (int f)
    { return std::isfinite (note[(size_t)f]) && f < (int)confidence.size() && confidence[(size_t)f] > 0.0f; };
    std::vector<float> r ((size_t)frames, nanf), window;
    for (int f = 0; f < frames;)
    {
        if (!valid (f))
        {
            ++f;
            continue;
        }
        int end = f;
        while (end < frames && valid (end))
            ++end;
        for (int k = f; k < end; ++k)
        {
            // The window is cut at the edges of the run, so notes on the far side of a gap have no
            // say. The first frame of a long run sees five values, those further in see nine.
            window.assign (note.begin() + std::max (f, k - 4), note.begin() + std::min (k + 4, end - 1) + 1);
            // Rounding to whole semitones is what lets splitIntoSegments compare neighbouring
            // frames for exact equality.
            r[(size_t)k] = std::round (upperMedian (window));
        }
        f = end;
    }
    return r;
}

// Runs of one note in the curve, linked in order.
std::vector<Segment> splitIntoSegments (const std::vector<float>& r)
{
    const int frames = (int)r.size();
    std::vector<Segment> seg;
    for (int f = 0; f < frames;)
    {
        if (!std::isfinite (r[(size_t)f]))
        {
            ++f;
            continue;
        }
        int end = f + 1;
        while (end < frames && r[(size_t)end] == r[(size_t)f])
            ++end;
        Segment s;
        s.start = f;
        s.end = end;
        s.note = r[(size_t)f];
        // Links run across gaps as well, so being linked does not mean touching;
        // mergeShortSegments compares end and start for that.
        s.prev = (int)seg.size() - 1;
        if (!seg.empty()) seg.back().next = (int)seg.size();
        seg.push_back (s);
        f = end;
    }
    return seg;
}

// Only takes the segment out of the chain. The frames it covered go to a neighbour only if the
// caller has moved that neighbour's edge.
void unlink (std::vector<Segment>& seg, int i)
{
    auto& s = seg[(size_t)i];
    s.alive = false;
    if (s.prev >= 0) seg[(size_t)s.prev].next = s.next;
    if (s.next >= 0) seg[(size_t)s.next].prev = s.prev;
}

// Short segments merge into a touching neighbour, the closest in pitch first; short ones with
// none die.
void mergeShortSegments (std::vector<Segment>& seg)
{
    // Ordered by length, then index: the shortest is handled first, and the leftmost among equals.
    std::set<std::pair<int, int>> shortOnes;
    for (int i = 0; i < (int)seg.size(); ++i)
        if (seg[(size_t)i].length() < 10) shortOnes.insert ({seg[(size_t)i].length(), i});
    while (!shortOnes.empty())
    {
        const auto [len, i] = *shortOnes.begin();
        shortOnes.erase (shortOnes.begin());
        auto& s = seg[(size_t)i];
        if (!s.alive) continue;
        const int p = s.prev >= 0 && seg[(size_t)s.prev].end == s.start ? s.prev : -1;
        const int q = s.next >= 0 && seg[(size_t)s.next].start == s.end ? s.next : -1;
        if (p < 0 && q < 0)
        {
            // An isolated segment of 6 to 9 frames survives; only those of 5 or fewer are dropped.
            if (len <= 5) unlink (seg, i);
            continue;
        }
        int target = p >= 0 ? p : q;
        if (p >= 0 && q >= 0)
        {
            const float dp = std::abs (seg[(size_t)p].note - s.note), dq = std::abs (seg[(size_t)q].note - s.note);
            // On equal pitch distance the longer neighbour wins, and on equal length the earlier
            // one. A 60 between 59 and 64 goes to the 59.
            target = dp < dq || (dp == dq && seg[(size_t)p].length() >= seg[(size_t)q].length()) ? p : q;
        }
        auto& t = seg[(size_t)target];
        // The length is part of the key, so the old entry has to go before the edge moves;
        // afterwards it could not be found.
        shortOnes.erase ({t.length(), target});
        if (target == p)
            t.end = s.end;
        else
            t.start = s.start;
        unlink (seg, i);
        // The neighbour keeps its own note and may still be short: 4 frames merged into 5 make 9,
        // which go back in the queue.
        if (t.length() <= 9) shortOnes.insert ({t.length(), target});
    }
}

// The upper median of a segment's frame levels in dB; `dbs` is scratch.
float medianDb (const Segment& s, const std::vector<float>& level, std::vector<float>& dbs)
{
    // Frames without a level count as silence, at -180 dB; an empty segment gives -200.
    dbs.clear();
    for (int f = s.start; f < s.end; ++f)
        dbs.push_back (20.0f * std::log10 ((f < (int)level.size() ? level[(size_t)f] : 0.0f) + 1e-9f));
    return dbs.empty() ? -200.0f : upperMedian (dbs);
}

// Quiet stretches: alone they die; right after a louder note they take its pitch.
void settleQuietStretches (std::vector<Segment>& seg, const std::vector<float>& level, std::vector<float>& dbs)
{
    // c is the last segment that stood on its own, and cDb its level; the stretches after it are
    // judged against these.
    int c = -1;
    float cDb = -200.0f;
    for (int i = 0; i < (int)seg.size(); ++i)
    {
        auto& s = seg[(size_t)i];
        if (!s.alive) continue;
        const float m = medianDb (s, level, dbs);
        // More than three frames of pause make a stretch stand alone, and it then has to reach -30
        // dB against the reference to stay.
        if (c < 0 || s.start - seg[(size_t)c].end > 3)
        {
            if (m < -30.0f)
            {
                unlink (seg, i);
                continue;
            }
        }
        else if (cDb - m >= 9.0f && m < -14.0f && s.length() < 40)
        {
            s.note = seg[(size_t)c].note;
            // c is left on the louder note, so the next stretch is again compared with that one in
            // both pause and level.
            continue;
        }
        c = i;
        cDb = m;
    }
}

// A quiet scoop that opens a phrase takes the pitch of the louder note it leads into.
void liftOpeningScoops (std::vector<Segment>& seg, const std::vector<int>& alive, const std::vector<float>& level,
                        std::vector<float>& dbs)
{
    // Written as k + 1 < size because size() - 1 would wrap around on an empty list.
    for (size_t k = 0; k + 1 < alive.size(); ++k)
    {
        auto& e = seg[(size_t)alive[k]];
        const auto& h = seg[(size_t)alive[k + 1]];
        const bool opens = k == 0 || e.start - seg[(size_t)alive[k - 1]].end > 3;
        if (!opens || h.start - e.end > 3 || e.length() >= 15) continue;
        const float me = medianDb (e, level, dbs);
        // Levels are compared only after the cheaper length and pause tests. An opening at -15 dB
        // before a note at -8 dB is lifted, as 7 dB meets the limit of 6.
        if (me < -10.0f && medianDb (h, level, dbs) >= me + 6.0f) e.note = h.note;
    }
}

// The living segments in order, touching ones of one note joined.
std::vector<Segment> joinSameNotes (const std::vector<Segment>& seg, const std::vector<int>& alive)
{
    std::vector<Segment> list;
    for (const int i : alive)
    {
        const auto& s = seg[(size_t)i];
        // Merging and relabelling can leave two touching segments on the same pitch; joined here,
        // they count as one held note.
        if (!list.empty() && list.back().end == s.start && list.back().note == s.note)
            list.back().end = s.end;
        else
            list.push_back (s);
    }
    return list;
}

// Each phrase (notes less than 30 frames apart) moved by whole octaves around the register's
// centre, each note then into [lowest, highest].
void placePhrases (const std::vector<Segment>& list, int reg, std::vector<float>& bass,
                   std::vector<float>& octaveOffset)
{
    const int base = registerBase (reg);
    const int table = std::clamp (reg, 0, 4);
    // Each register's range spans at least 18 semitones, more than an octave, so a whole-octave
    // shift that fits always exists.
    const float lowest = (float)(table == 3 ? 17 : (table == 4 ? 21 : base - 4));
    const float highest = (float)(base + 19);
    std::vector<float> phraseNotes;
    for (size_t a = 0; a < list.size();)
    {
        size_t b = a + 1;
        // A pause of more than 30 frames starts a new phrase with its own octave choice.
        while (b < list.size() && list[b].start - list[b - 1].end <= 30)
            ++b;
        phraseNotes.clear();
        // Each note is entered once per frame it lasts, which weights the median by duration.
        for (auto k = a; k < b; ++k)
            phraseNotes.insert (phraseNotes.end(), (size_t)list[k].length(), list[k].note);
        const float median = upperMedian (phraseNotes);
        // For register 1 the centre is 36.5, so a phrase around 60 moves by round(-23.5 / 12) = -2
        // octaves and lands on 36.
        const float offset = 12.0f * std::round ((base + 7.5f - median) / 12.0f);
        for (auto k = a; k < b; ++k)
        {
            // Whole octaves into [lowest, highest], counted at once: a stepping loop never ends
            // on a note far out of range.
            float t = offset;
            if (list[k].note + t < lowest) t += 12.0f * std::ceil ((lowest - list[k].note - t) / 12.0f);
            // With an upper limit of 48, a 73 shifted by -24 stands at 49 and drops one more
            // octave to 37; the rest of the phrase keeps its offset.
            if (list[k].note + t > highest) t -= 12.0f * std::ceil ((list[k].note + t - highest) / 12.0f);
            for (int f = list[k].start; f < list[k].end; ++f)
            {
                bass[(size_t)f] = list[k].note + t;
                octaveOffset[(size_t)f] = t;
            }
        }
        a = b;
    }
}
} // namespace

// Works on the note, level and confidence left by finishAnalysis, which must have run first.
// Frames without a note hold NaN in bass.
void Track::segmentNotes (int reg, bool placeOctaves)
{
    const size_t frames = note.size();
    bass.assign (frames, nanf);
    octaveOffset.assign (frames, 0.0f);

    auto seg = splitIntoSegments (roundedMedianCurve (note, confidence));
    mergeShortSegments (seg);
    std::vector<float> dbs;
    settleQuietStretches (seg, level, dbs);
    // Collected after the steps that can drop segments. liftOpeningScoops only changes pitches, so
    // the list still fits when joinSameNotes uses it.
    std::vector<int> alive;
    for (int i = 0; i < (int)seg.size(); ++i)
        if (seg[(size_t)i].alive) alive.push_back (i);
    liftOpeningScoops (seg, alive, level, dbs);
    const auto list = joinSameNotes (seg, alive);

    // When notes are not placed, octaveOffset stays at zero throughout.
    if (placeOctaves)
        placePhrases (list, reg, bass, octaveOffset);
    else
        for (const auto& s : list)
            for (int f = s.start; f < s.end; ++f)
                bass[(size_t)f] = s.note;
}

// Runs four all-pass stages one after another in place: they smear the sound in time but leave the
// level of each frequency as it was.
void diffuse (std::vector<float>& x, double sampleRate, const int (&lengths)[4])
{
    static constexpr float gains[4] = {0.6f, 0.55f, 0.5f, 0.45f};
    std::vector<float> in, out;
    for (int s = 0; s < 4; ++s)
    {
        // Lengths are given in samples at 44.1 kHz and scaled, so 113 becomes 123 at 48 kHz. At
        // least one sample remains, which keeps the ring index valid.
        auto d = (size_t)std::max (0L, std::lround (lengths[s] * sampleRate / 44100.0));
        if (d < 2) d = 1;
        in.assign (d, 0.0f);
        out.assign (d, 0.0f);
        const float g = gains[s];
        size_t index = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Eight passes over a take-long signal: the abort check every 2^18 samples.
            if ((i & 0x3FFFF) == 0) tune::throwIfAborted();
            auto& v = x[i];
            // Both rings still hold the values from d samples ago at this index, so they must be
            // read before the two writes below.
            const float y = in[index] - g * v + g * out[index];
            in[index] = v;
            out[index] = y;
            v = y;
            if (++index == d) index = 0;
        }
    }
}

// Always returns a track; an empty lead or pitch gives one with only rate and hop set. Measures
// passed in are updated and can serve the next call together with its changed ranges.
std::shared_ptr<Track> renderTrack (const std::vector<float>& lead, const std::vector<float>& cleaned,
                                    const std::vector<double>& pitch, const std::vector<double>& correction,
                                    const psola::Analysis& analysis, double sampleRate, bool droppedWanted, int reg,
                                    LeadMeasures* measures,
                                    const std::vector<std::pair<std::int64_t, std::int64_t>>* changed)
{
    auto track = std::make_shared<Track>();
    track->sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    track->hop = track->sampleRate * 0.01;
    const size_t frames = pitch.size(), n = lead.size();
    if (frames == 0 || n == 0)
    {
        // Old measures would describe a different lead, so they are cleared.
        if (measures != nullptr) *measures = {};
        return track;
    }

    LeadMeasures own;
    auto& lm = measures != nullptr ? *measures : own;
    measureLead (lm, lead, track->sampleRate, track->hop, frames, changed, true);
    const auto& rms = lm.rms;
    tune::throwIfAborted();
    const float reference = track->finishAnalysis (lm, pitch, correction);
    tune::throwIfAborted();
    track->segmentNotes (reg, true);
    tune::throwIfAborted();

    // Band levels of the rendered lead, against each frame's mean.
    track->bandLevels.assign (frames * 10, 0.0f);
    const auto& db = lm.bandDb;
    for (size_t i = 0; i < frames; ++i)
    {
        // Frames below 3 percent of the reference, about -30 dB, keep zeros, so background noise
        // adds no colour.
        if (rms[i] < 0.03f * reference) continue;
        float mean = 0.0f;
        for (int k = 0; k < 10; ++k)
            mean += db[i * 10 + (size_t)k];
        // Taking off the frame's mean leaves the shape of the spectrum without its loudness.
        mean /= 10.0f;
        for (int k = 0; k < 10; ++k)
            track->bandLevels[i * 10 + (size_t)k] = std::clamp (db[i * 10 + (size_t)k] - mean, -18.0f, 18.0f);
    }

    if (!droppedWanted || analysis.period.empty() || cleaned.empty()) return track;

    // The dropped voice: the cleaned take an octave or more down, two slightly detuned copies.
    std::vector<float> notes;
    for (const auto v : track->note)
        if (std::isfinite (v)) notes.push_back (v);
    const float m = notes.empty() ? 55.0f : upperMedian (notes);
    const int base = registerBase (reg);
    const float target = reg >= 0 && reg <= 2 ? (float)(base + 11) : 35.0f;
    // For register 1 the target is 40: a median of 60 lands on 48, 36 or 24, and 36 is closest, so
    // the drop is -24. On a tie the smaller drop stays.
    int drop = -12;
    for (const int d : {-24, -36})
        if (std::abs ((float)d + m - target) < std::abs ((float)drop + m - target)) drop = d;
    track->octaveDrop = drop;

    std::vector<double> up (frames), down (frames);
    for (size_t f = 0; f < frames; ++f)
    {
        const double c = f < correction.size() && std::isfinite (correction[f]) ? correction[f] : 0.0;
        // The copies sit 8 cents above and below the dropped pitch, 16 cents apart.
        up[f] = c + drop + 0.08;
        down[f] = c + drop - 0.08;
    }
    tune::throwIfAborted();
    track->droppedLeft = psola::render (analysis, cleaned, up, 0.0, 0.0, 0.8f, nullptr, false);
    track->droppedRight = psola::render (analysis, cleaned, down, 0.0, 0.0, 0.8f, nullptr, false);

    auto& right = track->droppedRight;
    // The right copy comes 12 ms later than the left, 529 samples at 44.1 kHz.
    const auto d = (size_t)std::max (0L, std::lround (0.012 * track->sampleRate));
    constexpr size_t slice = 1 << 18; // take-long passes: the abort check between slices
    if (d > 0 && d < right.size())
    {
        // Later by d samples, from the end backwards.
        for (size_t end = right.size(); end > d; end -= std::min (slice, end - d))
        {
            tune::throwIfAborted();
            // Taking the slices from the end means each one is read before a later move writes
            // over it; the last slice is cut short so that it starts exactly at d.
            const auto from = end - std::min (slice, end - d);
            std::move_backward (right.begin() + (std::ptrdiff_t)(from - d), right.begin() + (std::ptrdiff_t)(end - d),
                                right.begin() + (std::ptrdiff_t)end);
        }
        // The first d samples still hold the old beginning and would be heard twice.
        std::fill (right.begin(), right.begin() + (std::ptrdiff_t)d, 0.0f);
    }
    tune::throwIfAborted();
    // Different lengths per side give the two copies different echoes, which keeps them from
    // collapsing into one.
    static constexpr int leftLengths[4] = {37, 113, 271, 449}, rightLengths[4] = {53, 151, 307, 397};
    diffuse (track->droppedLeft, track->sampleRate, leftLengths);
    diffuse (right, track->sampleRate, rightLengths);

    // One peak is taken over both sides, so the shared gain keeps their balance and brings the
    // louder one to 0.5. The small starting value keeps the division finite when both are silent.
    float peak = 1e-6f;
    for (const auto* v : {&track->droppedLeft, &right})
        for (size_t i = 0; i < v->size(); ++i)
        {
            if (i % slice == 0) tune::throwIfAborted();
            peak = std::max (peak, std::abs ((*v)[i]));
        }
    const float g = 0.5f / peak;
    for (auto* v : {&track->droppedLeft, &right})
        for (size_t i = 0; i < v->size(); ++i)
        {
            if (i % slice == 0) tune::throwIfAborted();
            (*v)[i] *= g;
        }
    return track;
}
} // namespace trobe::vbass
