// The audio-thread side of the take tuner: capture into the buffer, pickup of the newest render
// and its playback in step with the host position. Never allocates, blocks or waits.
#include "vocal/take/take_tuner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

#include "foundation/spin_lock.h"
#include "vocal/dsp/voice_block.h"
#include "vocal/engine/choir_scene.h"
#include "vocal/engine/vbass_track.h"

namespace trobe
{
namespace
{
inline float at (const std::vector<float>& v, std::int64_t k) noexcept
{
    return k >= 0 && k < (std::int64_t)v.size() ? v[(size_t)k] : 0.0f;
}

inline float at (const std::shared_ptr<const std::vector<float>>& v, std::int64_t k) noexcept
{
    return v != nullptr ? at (*v, k) : 0.0f;
}

inline void zero (float* x, int n) noexcept
{
    if (x != nullptr) std::fill (x, x + n, 0.0f);
}

// Widens the span [first, end) that two atomics hold (first -1 while empty) over [a, b).
void widenSpan (std::atomic<std::int64_t>& first, std::atomic<std::int64_t>& end, std::int64_t a,
                std::int64_t b) noexcept
{
    const auto f = first.load (std::memory_order_relaxed);
    if (f < 0 || f > a) first.store (a, std::memory_order_release);
    if (end.load (std::memory_order_relaxed) < b) end.store (b, std::memory_order_release);
}

// ---- playBlock's steps ----

// Every output of a block starts silent.
void silenceOutputs (int n, fx::State& fx, float* const* choirLanes, TakeTuner::ChoirLaneRecord* laneRecord,
                     VoiceBlock* voice, std::initializer_list<float*> lanes) noexcept
{
    fx = fx::State{};
    if (choirLanes != nullptr)
        for (int lane = 0; lane < 4; ++lane)
            zero (choirLanes[lane], n);
    if (laneRecord != nullptr)
    {
        laneRecord->valid.store (0, std::memory_order_release);
        laneRecord->laneCount = 0;
        laneRecord->first = {};
        laneRecord->pitch = {};
        laneRecord->levelDb = {};
    }
    if (voice != nullptr) voice->clear (n);
    for (auto* out : lanes)
        zero (out, n);
}

// The transport for the worker and the views; while stopped the position is the editor's listen
// position.
void publishTransport (TakeTuner& t, bool isPlaying, std::int64_t position) noexcept
{
    t.playing.store (isPlaying, std::memory_order_release);
    const auto listenAt = t.listenPosition.load (std::memory_order_acquire);
    t.playPosition.store (isPlaying ? position : (listenAt >= 0 ? listenAt : -1), std::memory_order_release);
}

// What the player does this block: a manual capture, else the automatic mode that watches the voice
// while a capture buffer exists and cleaning is on, capturing while a take or a capture is wanted.
struct PlayModes
{
    bool manualCapture = false, automatic = false, automaticCapture = false;
};

PlayModes playModes (const TakeTuner& t, bool cleanOff) noexcept
{
    PlayModes m;
    m.manualCapture =
        t.captureArmed.load (std::memory_order_acquire) && t.captureReady.load (std::memory_order_acquire);
    // The automatic mode is the user's listening switch ("auto_scan"), off in offline copies.
    m.automatic = !m.manualCapture && t.captureEnabled.load (std::memory_order_acquire) &&
                  t.autoListen.load (std::memory_order_acquire) && t.captureReady.load (std::memory_order_acquire) &&
                  !cleanOff;
    m.automaticCapture =
        m.automatic &&
        (t.autoCaptureArmed.load (std::memory_order_relaxed) != 0 || t.renderReady.load (std::memory_order_relaxed) ||
         t.savedTakePending.load (std::memory_order_relaxed) || t.takeSpanLength.load (std::memory_order_relaxed) > 0 ||
         t.importAligning.load (std::memory_order_relaxed));
    return m;
}

// A new transport pass: the detectors and the match test start over.
void startTransportPass (TakeTuner& t, double (&envelopeSums)[6], double (&correlationSums)[3], float& fitSeconds,
                         float& misfitSeconds) noexcept
{
    std::fill (std::begin (envelopeSums), std::end (envelopeSums), 0.0);
    std::fill (std::begin (correlationSums), std::end (correlationSums), 0.0);
    fitSeconds = 0.0f;
    if (!t.inputMismatch.load (std::memory_order_relaxed)) misfitSeconds = 0.0f;
    t.heardFirst.store (-1, std::memory_order_relaxed);
    t.heardEnd.store (-1, std::memory_order_relaxed);
}

// Makes the newest published render the one that plays: the one it replaces fades out under it, the
// first render fades in. A render published during a crossfade waits for its end.
void pickUp (const TakeTuner::Render* newest, const TakeTuner::Render*& current, const TakeTuner::Render*& previous,
             int& currentId, int& crossfadeLeft, int crossfadeLength, float& renderLevel) noexcept
{
    if (newest == nullptr)
    {
        current = previous = nullptr;
        currentId = -1;
        crossfadeLeft = 0;
    }
    else if (newest->id != currentId && crossfadeLeft == 0)
    {
        previous = current;
        current = newest;
        currentId = newest->id;
        if (previous != nullptr)
            crossfadeLeft = crossfadeLength;
        else
            renderLevel = 0.0f;
    }
}

// The automatic mode's stop: more than a second of voice outside the take, or 1.5 s against it,
// asks for a punch-in (not while an import is aligned); the pass's counts start over.
void endVoiceWatch (TakeTuner& t, float& outsideSeconds, float& againstSeconds, bool halfSecondCaught) noexcept
{
    if (!t.importAligning.load (std::memory_order_relaxed) && (outsideSeconds > 1.0f || againstSeconds > 1.5f) &&
        halfSecondCaught)
        t.punchRequest.store (true, std::memory_order_release);
    outsideSeconds = againstSeconds = 0.0f;
    t.unmatchedSeconds.store (0.0f, std::memory_order_relaxed);
}

// ---- playAtHost's steps (the per-sample ones inlined: the loop must not get slower) ----

// Input gate: silence on the track where the take sings closes it; a block where the take is silent
// keeps the target. k0: the take index of the block's first sample.
float inputGateTarget (float target, const float* left, const float* right, int n, std::int64_t k0,
                       const std::vector<float>& take, std::int64_t len) noexcept
{
    double takeEnergy = 0.0, inputEnergy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto k = k0 + i;
        if (k >= 0 && k < len)
        {
            const float m = (left[i] + right[i]) * 0.5f;
            const float y = at (take, k);
            takeEnergy += (double)y * y;
            inputEnergy += (double)m * m;
        }
    }
    if (takeEnergy > n * 1e-8) return inputEnergy < takeEnergy * 0.001 ? 0.0f : 1.0f;
    return target;
}

// A block's sums for the match test: correlation of input and take, and their envelopes (every 32nd
// sample).
struct MatchSums
{
    double env[6]{}, corr[3]{};
};

// Sample i of the input (m, mono) and the take (y) into the sums; 4-ms envelopes.
__attribute__ ((always_inline)) inline void addMatchSample (MatchSums& s, float m, float y, int i, float a4,
                                                            float& inputEnvelope, float& takeEnvelope) noexcept
{
    s.corr[0] += (double)y * m;
    s.corr[1] += (double)m * m;
    s.corr[2] += (double)y * y;
    inputEnvelope += (std::abs (m) - inputEnvelope) * (1.0f - a4);
    takeEnvelope += (std::abs (y) - takeEnvelope) * (1.0f - a4);
    if (i % 32 == 0)
    {
        const double x = inputEnvelope, ye = takeEnvelope;
        s.env[0] += x;
        s.env[1] += ye;
        s.env[2] += x * x;
        s.env[3] += ye * ye;
        s.env[4] += x * ye;
        s.env[5] += 1.0;
    }
}

// The lead and choir samples one take index plays.
struct LeadSample
{
    float x = 0.0f, choirL = 0.0f, choirR = 0.0f;
};

__attribute__ ((always_inline)) inline LeadSample leadSample (const TakeTuner::Render& r, std::int64_t k) noexcept
{
    return {r.lead[(size_t)k], at (r.choirLeft, k), at (r.choirRight, k)};
}

// Over a host jump the sound before it, at take index `old`, fades out by weight w.
__attribute__ ((always_inline)) inline void fadeOutJump (LeadSample& s, const TakeTuner::Render& r, std::int64_t old,
                                                         float w) noexcept
{
    s.x += (at (r.lead, old) - s.x) * w;
    s.choirL += (at (r.choirLeft, old) - s.choirL) * w;
    s.choirR += (at (r.choirRight, old) - s.choirR) * w;
}

// Where a crossfade stands: the previous render's index j and the new render's share t.
struct Crossfade
{
    bool on = false;
    float t = 0.0f;
    std::int64_t j = 0;
};

__attribute__ ((always_inline)) inline Crossfade crossfadeAt (const TakeTuner::Render* previous, int left, int length,
                                                              std::int64_t hostPosition) noexcept
{
    if (left <= 0 || previous == nullptr) return {};
    return {true, 1.0f - (float)left / (float)length, hostPosition - previous->takeStart};
}

// During a crossfade the previous render p gives way; outside its lead the input m stands for it.
__attribute__ ((always_inline)) inline void crossfadeFrom (LeadSample& s, const TakeTuner::Render& p,
                                                           const Crossfade& c, float m) noexcept
{
    const auto j = c.j;
    const float w = j >= 0 && j < (std::int64_t)p.lead.size() ? p.lead[(size_t)j] : m;
    s.x = w + (s.x - w) * c.t;
    s.choirL = at (p.choirLeft, j) + (s.choirL - at (p.choirLeft, j)) * c.t;
    s.choirR = at (p.choirRight, j) + (s.choirR - at (p.choirRight, j)) * c.t;
}

// A glitch at one take index: the lead index it plays, its gain and its depth.
struct GlitchSample
{
    bool on = false;
    std::int32_t source = 0;
    float gain = 1.0f, depth = 0.0f;
};

// The lead over the input channels by gain g (the unprocessed take's share left out). Under a
// glitch they take the glitched sound (lead and take at the glitch's index, as mixed; reads outside
// them give silence) by the glitch's depth, and so does the choir.
__attribute__ ((always_inline)) inline void mixLead (float* left, float* right, LeadSample& s,
                                                     const TakeTuner::Render& r, const std::vector<float>& take,
                                                     const GlitchSample& gl, float unprocessedMix, float g) noexcept
{
    const float mix = (1.0f - unprocessedMix) * g;
    if (!gl.on)
    {
        *left += (s.x - *left) * mix;
        *right += (s.x - *right) * mix;
        return;
    }
    const float wet =
        ((1.0f - unprocessedMix) * at (r.lead, gl.source) + unprocessedMix * at (take, gl.source)) * gl.gain;
    for (float* ch : {left, right})
    {
        const float dry = *ch + (s.x - *ch) * mix;
        *ch = dry + ((wet - *ch) * g + *ch - dry) * gl.depth;
    }
    s.choirL += (gl.gain * at (r.choirLeft, gl.source) - s.choirL) * gl.depth;
    s.choirR += (gl.gain * at (r.choirRight, gl.source) - s.choirR) * gl.depth;
}

// A harmony layer's sample at k by gain g, moved toward the glitched sample under a glitch.
__attribute__ ((always_inline)) inline float layerSample (const std::vector<float>& v, std::int64_t k, float g,
                                                          const GlitchSample& gl) noexcept
{
    const float h = at (v, k);
    return g * (gl.on ? h + (gl.gain * at (v, gl.source) - h) * gl.depth : h);
}

// Choir-scene voice v of render r at take index k (its 16-bit track scaled), 0 outside it.
inline float stemSample (const TakeTuner::Render& r, int voice, std::int64_t k) noexcept
{
    const auto& s = r.stemTracks;
    if (voice >= s.voices || voice >= 4 || s.track[(size_t)voice] == nullptr || k < 0 || k >= s.length[(size_t)voice])
        return 0.0f;
    return (float)s.track[(size_t)voice][(size_t)k] * s.scale;
}

// Sample i of the stems by gain g, moved toward the glitched sample under a glitch; during a
// crossfade the previous render's stems fade out under them. False when no stem is wanted.
__attribute__ ((always_inline)) inline bool writeStems (float* const* stemsOut, int i, const TakeTuner::Render& r,
                                                        std::int64_t k, float g, const GlitchSample& gl,
                                                        const TakeTuner::Render* previous,
                                                        const Crossfade& fade) noexcept
{
    bool written = false;
    for (int v = 0; v < 4; ++v)
    {
        if (stemsOut[v] == nullptr) continue;
        float value = stemSample (r, v, k);
        if (gl.on) value += (gl.gain * stemSample (r, v, gl.source) - value) * gl.depth;
        if (previous != nullptr)
        {
            const float prev = stemSample (*previous, v, fade.j);
            value = prev + (value - prev) * fade.t;
        }
        stemsOut[v][i] = value * g;
        written = true;
    }
    return written;
}
} // namespace

void TakeTuner::Render::linkViews() noexcept
{
    stemTracks = {};
    if (stems != nullptr)
    {
        const auto& st = *stems;
        stemTracks.voices = std::clamp<int> (st.voices, 0, 4);
        stemTracks.scale = st.scale;
        for (size_t v = 0; v < 4; ++v)
        {
            stemTracks.track[v] = st.voiceTracks[v].empty() ? nullptr : st.voiceTracks[v].data();
            stemTracks.length[v] = (std::int64_t)st.voiceTracks[v].size();
            stemTracks.section[v] = st.section[v];
            stemTracks.centre[v] = st.centre[v];
            stemTracks.levelDb[v] = st.levelDb[v];
        }
    }
    bassLanes = {};
    if (bass != nullptr && bass->hop > 0.0)
    {
        const auto& b = *bass;
        auto& l = bassLanes;
        l.hop = b.hop;
        l.frames = (int)std::min ({b.note.size(), b.level.size(), b.confidence.size(), (size_t)INT_MAX});
        l.note = b.note.data();
        l.level = b.level.data();
        l.confidence = b.confidence.data();
        l.bassFrames = (int)std::min ({b.bass.size(), b.octaveOffset.size(), (size_t)INT_MAX});
        l.bass = l.bassFrames > 0 ? b.bass.data() : nullptr;
        l.octave = l.bassFrames > 0 ? b.octaveOffset.data() : nullptr;
        l.bandFrames = (int)std::min (b.bandLevels.size() / 10, (size_t)INT_MAX);
        l.bands = l.bandFrames > 0 ? b.bandLevels.data() : nullptr;
        l.droppedLength = (std::int64_t)std::min (b.droppedLeft.size(), b.droppedRight.size());
        l.droppedLeft = l.droppedLength > 0 ? b.droppedLeft.data() : nullptr;
        l.droppedRight = l.droppedLength > 0 ? b.droppedRight.data() : nullptr;
        l.octaveDrop = b.octaveDrop;
        if (l.frames == 0) l.note = nullptr;
    }
}

bool TakeTuner::cleanOff() const noexcept
{
    return cleanOnRaw != nullptr && cleanOnRaw->load (std::memory_order_relaxed) < 0.5f;
}

namespace
{
// A held span packed into one atomic word: [first, end) as two 32-bit capture indices.
std::uint64_t packSpan (std::int64_t first, std::int64_t end) noexcept
{
    return first < end ? (std::uint64_t) first | ((std::uint64_t) end << 32) : 0;
}

std::pair<std::int64_t, std::int64_t> unpackSpan (std::uint64_t span) noexcept
{
    return { (std::int64_t) (span & 0xffffffffu), (std::int64_t) (span >> 32) };
}

// The block's mono mix over [first, end) of the capture buffer (host positions).
void mixInto (float* data, std::int64_t position, const float* left, const float* right, std::int64_t first,
              std::int64_t end) noexcept
{
    for (auto p = first; p < end; ++p)
    {
        const auto i = (size_t) (p - position);
        data[(size_t) p] = (left[i] + right[i]) * 0.5f;
    }
}
} // namespace

TakeTuner::CaptureHold::CaptureHold (TakeTuner& tuner, std::int64_t first, std::int64_t end)
    : t (tuner), turn (tuner.captureHoldTurn)
{
    const auto* c = t.captureBuffer();
    const auto length = c != nullptr ? c->length : 0;
    t.captureHold.store (
        packSpan (std::clamp<std::int64_t> (first, 0, length), std::clamp<std::int64_t> (end, 0, length)));
    // A write that started before the hold was seen may still be in the span: one block's copy.
    while (t.captureWriting.load())
        std::this_thread::yield();
}

TakeTuner::CaptureHold::~CaptureHold() { t.captureHold.store (0); }

void TakeTuner::keepSamples (const CaptureStore& c, std::int64_t position, const float* left, const float* right,
                             std::int64_t first, std::int64_t end) noexcept
{
    const auto n = (int) (end - first);
    if (n <= 0) return;
    auto& k = c.kept;
    const auto* last = k.count > 0 ? &k.runs[(size_t) k.count - 1] : nullptr;
    const bool follows = last != nullptr && last->at + last->length == first && last->from + last->length == k.used;
    // Without room, or a run to put them in, the samples are lost (and counted).
    const int kept = follows || k.count < (int) k.runs.size() ? std::min (n, (int) k.room.size() - k.used) : 0;
    if (kept > 0)
    {
        if (! follows) k.runs[(size_t) k.count++] = { first, k.used, 0 };
        for (int i = 0; i < kept; ++i)
        {
            const auto j = (size_t) (first + i - position);
            k.room[(size_t) (k.used + i)] = (left[j] + right[j]) * 0.5f;
        }
        k.runs[(size_t) k.count - 1].length += kept;
        k.used += kept;
    }
    if (kept < n) captureLost.fetch_add (n - kept, std::memory_order_relaxed);
}

void TakeTuner::writeKeptSamples (const CaptureStore& c, std::int64_t heldFirst, std::int64_t heldEnd) noexcept
{
    auto& k = c.kept;
    float* data = c.data.get();
    int left = 0;
    for (int r = 0; r < k.count; ++r)
    {
        const auto run = k.runs[(size_t) r];
        const auto end = run.at + run.length;
        // Written but where the worker holds the buffer now; that part waits on.
        const auto a = std::clamp (heldFirst, run.at, end), b = std::clamp (heldEnd, run.at, end);
        const bool held = a < b;
        const auto writeTo = held ? a : end;
        std::copy (k.room.begin() + run.from, k.room.begin() + run.from + (writeTo - run.at), data + run.at);
        if (held)
        {
            std::copy (k.room.begin() + run.from + (b - run.at), k.room.begin() + run.from + run.length, data + b);
            k.runs[(size_t) left++] = { a, run.from + (int) (a - run.at), (int) (b - a) };
        }
    }
    k.count = left;
    if (left == 0) k.used = 0;
}

std::pair<std::int64_t, std::int64_t> TakeTuner::writeCapture (const CaptureStore& c, std::int64_t position,
                                                               const float* left, const float* right, int n) noexcept
{
    const auto first = std::max<std::int64_t> (position, 0);
    const auto end = std::min<std::int64_t> (position + n, c.length);
    // Marked before the held span is read: a worker that holds a span meanwhile waits for this
    // write to end, or this write sees its span (both sequentially consistent).
    captureWriting.store (true);
    const auto [heldFirst, heldEnd] = unpackSpan (captureHold.load());
    if (c.kept.count > 0) writeKeptSamples (c, heldFirst, heldEnd);
    if (first < end)
    {
        // The part of the block inside the held span is kept for later; the rest is written now.
        auto a = std::clamp (heldFirst, first, end), b = std::clamp (heldEnd, first, end);
        if (a >= b) a = b = end;
        mixInto (c.data.get(), position, left, right, first, a);
        keepSamples (c, position, left, right, a, b);
        mixInto (c.data.get(), position, left, right, b, end);
    }
    captureWriting.store (false);
    if (first < end) widenSpan (capturedFirst, capturedEnd, first, end);
    return {first, end};
}

void TakeTuner::playBlock (float* left, float* right, int n, bool isPlaying, std::int64_t position,
                           float* const* highLayer, float* const* lowLayer, float* choirLeft, float* choirRight,
                           fx::State& fx, float* const* choirLanes, ChoirLaneRecord* laneRecord, VoiceBlock* voice,
                           float* removedLane, int removedCode, float* tailLeft, float* tailRight,
                           float* wetCut) noexcept
{
    n = std::max (0, n);
    float* highOut = highLayer != nullptr ? highLayer[0] : nullptr;
    float* lowOut = lowLayer != nullptr ? lowLayer[0] : nullptr;
    float* const* stemsOut = laneRecord != nullptr ? choirLanes : nullptr;
    if (tailLeft == nullptr || tailRight == nullptr) tailLeft = tailRight = nullptr; // swells need both
    silenceOutputs (n, fx, choirLanes, laneRecord, voice,
                    {removedLane, wetCut, highOut, lowOut, choirLeft, choirRight, tailLeft, tailRight});
    fxPlay.clear();
    if (left == nullptr || right == nullptr || n == 0) return;

    const double fs = sampleRate();
    publishTransport (*this, isPlaying, position);
    const bool off = cleanOff();
    const auto mode = playModes (*this, off);
    const bool justStopped = wasPlaying && !isPlaying;
    if (!(mode.automatic && isPlaying)) unmatchedVoice.store (false, std::memory_order_relaxed);
    if (isPlaying && !wasPlaying) startTransportPass (*this, envelopeSums, correlationSums, fitSeconds, misfitSeconds);

    // Capture into the buffer the worker allocated and keeps resident ahead of the position.
    bool captured = false;
    if (const auto* c = captureBuffer(); c != nullptr)
    {
        if ((mode.manualCapture || mode.automaticCapture) && isPlaying)
        {
            const auto [first, end] = writeCapture (*c, position, left, right, n);
            if (first < end && mode.automaticCapture) widenSpan (heardFirst, heardEnd, first, end);
            captured = true;
        }
        else if (c->kept.count > 0)
            writeCapture (*c, position, left, right, 0); // what a hold kept back, before a punch-in reads it
    }
    const bool halfSecondCaught = capturedFirst.load (std::memory_order_acquire) + (std::int64_t) (0.5 * fs) <
                                  capturedEnd.load (std::memory_order_acquire);
    if (mode.manualCapture && justStopped && halfSecondCaught)
    {
        captureArmed.store (false, std::memory_order_release);
        punchRequest.store (true, std::memory_order_release); // the worker builds the take
    }
    importWatch (left, right, n, isPlaying, position, captured);
    wasPlaying = isPlaying;

    // Pickup: one try of the publish lock per block. Raw pointers stay valid: the renders list
    // keeps the held ids.
    if (tryLock (publishLock))
    {
        pickUp (published.get(), current, previous, currentId, crossfadeLeft, crossfadeLength, renderLevel);
        heldIds[0].store (current != nullptr ? current->id : -1, std::memory_order_release);
        heldIds[1].store (previous != nullptr ? previous->id : -1, std::memory_order_release);
        spinUnlock (publishLock);
    }
    renderHasNoise.store (current != nullptr && current->hasNoise, std::memory_order_relaxed);

    // Automatic mode: stopping after voice the take does not cover asks for a punch-in; while
    // the host plays the voice is watched.
    if (mode.automatic && justStopped) endVoiceWatch (*this, outsideSeconds, againstSeconds, halfSecondCaught);
    if (mode.automatic && isPlaying) watchVoice (left, right, n, position, mode.manualCapture);

    // A render of another sample rate is never played: it would sound at the wrong pitch and
    // drift from the host.
    const bool playable = current != nullptr && current->take != nullptr && !current->lead.empty() &&
                          std::abs (current->take->sampleRate - fs) <= 1.0;
    bool playedAtHost = false;
    if (!isPlaying && playable && !mode.manualCapture && !off)
    {
        expectedPosition = -1;
        const auto p = listenPosition.load (std::memory_order_acquire);
        if (p >= 0)
            listen (left, right, n, p, highOut, lowOut, choirLeft, choirRight, stemsOut, laneRecord, removedLane,
                    removedCode, voice, fx, tailLeft, tailRight, wetCut);
    }
    else
    {
        listenPosition.store (-1, std::memory_order_release);
        listenStop.store (false, std::memory_order_release);
        listenLevel = 0.0f;
        if (isPlaying && playable && !mode.manualCapture && !(off && renderLevel <= 0.0001f))
        {
            playedAtHost = true;
            playAtHost (left, right, n, position, highOut, lowOut, choirLeft, choirRight, removedLane, removedCode,
                        stemsOut, laneRecord, voice, fx, tailLeft, tailRight, wetCut);
        }
        else
            expectedPosition = isPlaying ? position + n : -1;
    }

    if (!playedAtHost && crossfadeLeft > 0) crossfadeLeft = std::max (0, crossfadeLeft - n);
    if (crossfadeLeft == 0) previous = nullptr;
}

void TakeTuner::noteLane (std::int64_t hostPosition, int n, std::uint8_t* out) const noexcept
{
    if (out == nullptr || n <= 0) return;
    std::fill (out, out + n, std::uint8_t{0});
    if (current == nullptr || current->take == nullptr) return;
    const auto& f0 = current->take->f0;
    const double frame = 0.01 * current->take->sampleRate;
    if (f0.empty() || !(frame > 0.0)) return;
    for (int i = 0; i < n; ++i)
    {
        const auto k = hostPosition + i - current->takeStart;
        if (k < 0) continue;
        const auto f = (std::int64_t) ((double)k / frame);
        if (f >= (std::int64_t)f0.size()) break;
        out[i] = f0[(size_t)f] > 0.0f ? 1 : 0;
    }
}

void TakeTuner::watchVoice (const float* left, const float* right, int n, std::int64_t position,
                            bool manualCapture) noexcept
{
    const double fs = sampleRate();
    const auto d = (float)(n / fs);
    double e = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double m = ((double)left[i] + right[i]) * 0.5;
        e += m * m;
    }
    if (resetUnmatchedRequest.exchange (false, std::memory_order_acq_rel)) outsideSeconds = againstSeconds = 0.0f;

    // Voiced against the lead's level (30 dB below it), never below a fixed floor.
    const float lead = leadLevelDb.load (std::memory_order_relaxed);
    const double p = lead > -90.0f ? std::pow (10.0, (lead - 30.0) / 10.0) : 0.0;
    const bool voiced = e > std::max (p, 0.000003) * n;

    bool inside = false;
    if (current != nullptr)
        inside =
            position >= current->takeStart && position + n <= current->takeStart + (std::int64_t)current->lead.size();
    else if (const auto length = takeSpanLength.load (std::memory_order_relaxed); length >= 1)
    {
        const auto start = takeSpanStart.load (std::memory_order_relaxed);
        inside = position >= start && position + n <= start + length;
    }
    const bool mismatch = inputMismatch.load (std::memory_order_relaxed);
    bool unmatched = unmatchedVoice.load (std::memory_order_relaxed);
    if (voiced && !inside)
    {
        outsideSeconds += d;
        unmatched = true;
    }
    else if (voiced && mismatch)
    {
        againstSeconds += d;
        unmatched = true;
    }
    else if (inside && !mismatch)
        unmatched = false;
    unmatchedVoice.store (unmatched, std::memory_order_relaxed);
    unmatchedSeconds.store (outsideSeconds + againstSeconds, std::memory_order_relaxed);
}

void TakeTuner::listen (float* left, float* right, int n, std::int64_t p, float* highOut, float* lowOut,
                        float* choirLeft, float* choirRight, float* const* stemsOut, ChoirLaneRecord* laneRecord,
                        float* removedOut, int removedCode, VoiceBlock* voice, fx::State& fx, float* tailLeft,
                        float* tailRight, float* glitchOut) noexcept
{
    // Listen playback from the editor's position, 12-ms fades in and out.
    const double fs = sampleRate();
    const double e10 = 0.01 * fs;
    const Render& r = *current;
    const auto& lead = r.lead;
    const auto len = (std::int64_t)lead.size();
    const bool fadingOut = listenStop.load (std::memory_order_acquire) || p - r.takeStart >= len;
    const float step = (float)(1.0 / (0.012 * fs));
    const bool unprocessed = playUnprocessed.load (std::memory_order_relaxed);
    const auto& take = r.take->samples;
    const auto* removed = removedLayer (r, removedOut, removedCode);
    if (const auto* plan = r.planSlot.current.load (std::memory_order_acquire); plan != nullptr)
        fx = fx::stateAt (*plan, p - r.takeStart, n);
    chooseFxBlocks (r, p - r.takeStart, n);
    const auto& source = unprocessed ? take : lead;
    bool stemsWritten = false, firstBass = true;
    for (int i = 0; i < n; ++i)
    {
        listenLevel = std::clamp (listenLevel + (fadingOut ? -step : step), 0.0f, 1.0f);
        const auto k = p + i - r.takeStart;
        float q = 0.0f;
        if (k >= 0 && k < len) q = (float)std::min ({(double)k / e10, (double)(len - k - 1) / e10, 1.0}) * listenLevel;
        float x = unprocessed && k < (std::int64_t)take.size() ? at (take, k) : at (lead, k);
        if (tailLeft != nullptr) fxPlay.addTails (k, q, tailLeft[i], tailRight[i]);
        std::int32_t src = 0;
        float ga = 1.0f, gv = 0.0f;
        const bool glitched = fxPlay.glitchCount > 0 && fxPlay.glitchAt (k, src, ga, gv);
        if (glitched)
        {
            if (glitchOut != nullptr) glitchOut[i] = std::clamp ((1.0f - ga) * gv * listenLevel, 0.0f, 1.0f);
            x += (ga * at (source, src) - x) * gv; // reads outside the lead give silence
        }
        left[i] += (x * q - left[i]) * listenLevel;
        right[i] += (x * q - right[i]) * listenLevel;
        if (k >= 0 && k < len)
        {
            const auto layer = [&] (const auto& v)
            {
                const float h = at (v, k);
                return q * (glitched ? h + (ga * at (v, src) - h) * gv : h);
            };
            if (highOut != nullptr) highOut[i] = layer (r.high);
            if (lowOut != nullptr) lowOut[i] = layer (r.low);
            if (removed != nullptr) removedOut[i] = q * at (*removed, k);
            // Under a glitch the vox-bass lanes fade as the glitched voice does.
            if (voice != nullptr)
                fillBassLanes (r, k, glitched ? q * ((ga - 1.0f) * gv + 1.0f) : q, nullptr, 0, 0.0f, *voice, i,
                               firstBass);
            if (choirLeft != nullptr && choirRight != nullptr)
            {
                choirLeft[i] = layer (r.choirLeft);
                choirRight[i] = layer (r.choirRight);
            }
            if (stemsOut != nullptr)
                for (int v = 0; v < 4; ++v)
                    if (stemsOut[v] != nullptr)
                    {
                        float value = stemAt (r, v, k);
                        if (glitched) value += (ga * stemAt (r, v, src) - value) * gv;
                        stemsOut[v][i] = value * q;
                        stemsWritten = true;
                    }
        }
    }
    if (stemsWritten) fillStemsInfo (r, laneRecord);
    auto expected = p;
    if (fadingOut && listenLevel <= 0.0f)
    {
        listenStop.store (false, std::memory_order_release);
        listenPosition.compare_exchange_strong (expected, -1, std::memory_order_acq_rel);
    }
    else // an editor's new position written during the block wins
        listenPosition.compare_exchange_strong (expected, p + n, std::memory_order_acq_rel);
}

const std::vector<float>* TakeTuner::removedLayer (const Render& r, float* removedOut, int removedCode) noexcept
{
    if (removedOut == nullptr) return nullptr;
    const auto& layer = removedCode == 1 ? r.removedBreath : removedCode == 3 ? r.removedNoise : r.removedClicks;
    return layer.get();
}

float TakeTuner::stemAt (const Render& r, int voice, std::int64_t k) noexcept
{
    return stemSample (r, voice, k);
}

void TakeTuner::fillBassLanes (const Render& r, std::int64_t k, float c, const Render* from, std::int64_t kFrom,
                               float fade, VoiceBlock& vb, int i, bool& first) noexcept
{
    const auto& b = r.bassLanes;
    if (b.frames <= 0 || b.note == nullptr || b.hop <= 0.0) return;
    const double f = (double)k / b.hop;
    const auto j = (int)f;
    if (j < 0 || j >= b.frames) return;
    const int j1 = std::min (j + 1, b.frames - 1);
    const auto t = (float)(f - j);
    auto lerp = [&] (const float* x) { return x != nullptr ? x[j] + (x[j1] - x[j]) * t : 0.0f; };
    float note = b.note[j];
    if (!std::isnan (b.note[j]) && !std::isnan (b.note[j1])) note = lerp (b.note);
    const bool inBass = j < b.bassFrames;
    if (vb.pitch != nullptr)
        vb.pitch[i] = !std::isnan (note) && inBass && b.octave != nullptr ? note + b.octave[j] : note;
    if (vb.pitch2 != nullptr) vb.pitch2[i] = inBass && b.bass != nullptr ? b.bass[j] : note;

    auto dropped = [] (const Render::BassLanes& x, const float* lane, std::int64_t at)
    { return lane != nullptr && at >= 0 && at < x.droppedLength ? lane[at] : 0.0f; };
    float level = lerp (b.level), confidence = c * lerp (b.confidence);
    float dl = c * dropped (b, b.droppedLeft, k), dr = c * dropped (b, b.droppedRight, k);
    if (from != nullptr && from->bassLanes.frames > 0)
    {
        // The previous track's lanes fade out under the new ones.
        const auto& p = from->bassLanes;
        float pl = 0.0f, pc = 0.0f;
        const double pf = p.hop > 0.0 ? (double)kFrom / p.hop : -1.0;
        if (pf >= 0.0 && (int)pf < p.frames)
        {
            const int a = (int)pf, a1 = std::min (a + 1, p.frames - 1);
            const auto pt = (float)(pf - a);
            if (p.level != nullptr) pl = p.level[a] + (p.level[a1] - p.level[a]) * pt;
            if (p.confidence != nullptr) pc = c * (p.confidence[a] + (p.confidence[a1] - p.confidence[a]) * pt);
        }
        const float pdl = c * dropped (p, p.droppedLeft, kFrom), pdr = c * dropped (p, p.droppedRight, kFrom);
        level = pl + (level - pl) * fade;
        confidence = pc + (confidence - pc) * fade;
        dl = pdl + (dl - pdl) * fade;
        dr = pdr + (dr - pdr) * fade;
    }
    const float values[4] = {level, confidence, dl, dr};
    for (int lane = 0; lane < 4; ++lane)
        if (vb.lanes[lane] != nullptr) vb.lanes[lane][i] = values[lane];
    if (first)
    {
        first = false;
        if (b.bands != nullptr && j < b.bandFrames)
            for (int band = 0; band < 10; ++band)
                vb.bands[band] = b.bands[(size_t)j * 10 + (size_t)band];
        vb.analysis = (float)b.octaveDrop;
        vb.valid = true;
        vb.mode = b.droppedLeft != nullptr && b.droppedLength > 0 ? 1 : 0;
    }
}

void TakeTuner::fillStemsInfo (const Render& r, ChoirLaneRecord* record) noexcept
{
    if (record == nullptr || r.stemTracks.voices <= 0) return;
    const auto& s = r.stemTracks;
    record->laneCount = std::clamp (s.voices, 0, 4);
    for (size_t v = 0; v < 4; ++v)
    {
        record->first[v] = (float)s.section[v];
        record->pitch[v] = s.centre[v];
        record->levelDb[v] = s.levelDb[v];
    }
    record->valid.store (1, std::memory_order_release);
}

void TakeTuner::playAtHost (float* left, float* right, int n, std::int64_t position, float* highOut, float* lowOut,
                            float* choirLeft, float* choirRight, float* removedOut, int removedCode,
                            float* const* stemsOut, ChoirLaneRecord* laneRecord, VoiceBlock* voice, fx::State& fx,
                            float* tailLeft, float* tailRight, float* glitchOut) noexcept
{
    const double fs = sampleRate();
    const Render& r = *current;
    const auto& take = r.take->samples;
    const auto len = (std::int64_t)r.lead.size();
    const double e10 = 0.01 * fs;

    // A host jump or loop: the sound before it fades out over 10 ms while the new place fades
    // in, so the lead never steps.
    if (expectedPosition >= 0 && position != expectedPosition)
    {
        jumpDelta = expectedPosition - position;
        jumpLeft = jumpLength;
    }
    expectedPosition = position + n;
    gateTarget = inputGateTarget (gateTarget, left, right, n, position - r.takeStart, take, len);

    const auto a4 = (float)std::exp (-1.0 / (0.004 * fs));
    const auto a15 = (float)std::exp (-1.0 / (0.015 * fs));
    const float levelTarget = cleanOff() || inputMismatch.load (std::memory_order_relaxed) ? 0.0f : 1.0f;
    const float mixTarget = playUnprocessed.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    MatchSums sums;
    // The effect blocks of this block; a different performance on the track silences them.
    if (!inputMismatch.load (std::memory_order_relaxed))
    {
        if (const auto* plan = r.planSlot.current.load (std::memory_order_acquire); plan != nullptr)
            fx = fx::stateAt (*plan, position - r.takeStart, n);
        chooseFxBlocks (r, position - r.takeStart, n);
    }
    const auto* removed = removedLayer (r, removedOut, removedCode);
    bool stemsWritten = false, firstBass = true;

    for (int i = 0; i < n; ++i)
    {
        gate = gateTarget + (gate - gateTarget) * a4;
        renderLevel = levelTarget + (renderLevel - levelTarget) * a15;
        unprocessedMix = mixTarget + (unprocessedMix - mixTarget) * a15;
        const auto k = position + i - r.takeStart;
        if (k >= 0 && k < len)
            addMatchSample (sums, (left[i] + right[i]) * 0.5f, at (take, k), i, a4, inputEnvelope, takeEnvelope);
        if (k >= 0 && k < len && renderLevel > 0.0001f)
        {
            const auto fade = crossfadeAt (previous, crossfadeLeft, crossfadeLength, position + i);
            auto s = leadSample (r, k);
            if (jumpLeft > 0) fadeOutJump (s, r, k + jumpDelta, (float)jumpLeft / (float)jumpLength);
            if (fade.on) crossfadeFrom (s, *previous, fade, (left[i] + right[i]) * 0.5f);
            const float g = gate * (float)std::min ({(double)k / e10, (double)(len - k - 1) / e10, 1.0}) * renderLevel;
            if (tailLeft != nullptr) fxPlay.addTails (k, g, tailLeft[i], tailRight[i]);
            GlitchSample gl;
            gl.on = fxPlay.glitchCount > 0 && fxPlay.glitchAt (k, gl.source, gl.gain, gl.depth);
            if (gl.on && glitchOut != nullptr)
                glitchOut[i] = std::clamp ((1.0f - gl.gain) * gl.depth * gate * renderLevel, 0.0f, 1.0f);
            mixLead (left + i, right + i, s, r, take, gl, unprocessedMix, g);
            if (highOut != nullptr) highOut[i] = layerSample (r.high, k, g, gl);
            if (lowOut != nullptr) lowOut[i] = layerSample (r.low, k, g, gl);
            if (removed != nullptr) removedOut[i] = g * at (*removed, k);
            if (voice != nullptr)
                fillBassLanes (r, k, gl.on ? g * ((gl.gain - 1.0f) * gl.depth + 1.0f) : g, fade.on ? previous : nullptr,
                               fade.j, fade.t, *voice, i, firstBass);
            if (choirLeft != nullptr && choirRight != nullptr)
            {
                choirLeft[i] = s.choirL * g;
                choirRight[i] = s.choirR * g;
            }
            if (stemsOut != nullptr && writeStems (stemsOut, i, r, k, g, gl, fade.on ? previous : nullptr, fade))
                stemsWritten = true;
        }
        if (crossfadeLeft > 0) --crossfadeLeft;
        if (jumpLeft > 0) --jumpLeft;
    }
    if (crossfadeLeft == 0) previous = nullptr;
    if (stemsWritten) fillStemsInfo (r, laneRecord);
    matchTest (sums.env, sums.corr, n);
}

void TakeTuner::matchTest (const double* env, const double* corr, int n) noexcept
{
    const double fs = sampleRate();
    const double d = n / fs;
    const double k1 = std::exp (-n / (0.2 * fs)), k2 = std::exp (-n / (0.7 * fs));
    for (int i = 0; i < 3; ++i)
        correlationSums[i] = k1 * correlationSums[i] + corr[i];
    for (int i = 0; i < 6; ++i)
        envelopeSums[i] = k2 * envelopeSums[i] + env[i];
    const double ty = correlationSums[0], xx = correlationSums[1], yy = correlationSums[2];
    if (!(xx > 2e-8 * fs)) return;
    const double c = yy > 0.02 * xx ? ty / std::sqrt (xx * yy + 1e-30) : 0.0;
    double e = 0.0;
    const double count = envelopeSums[5];
    if (count > 300.0)
    {
        const double vx = envelopeSums[2] - envelopeSums[0] * envelopeSums[0] / count;
        const double vy = envelopeSums[3] - envelopeSums[1] * envelopeSums[1] / count;
        if (vx > 1e-12 && vy > 1e-12)
            e = (envelopeSums[4] - envelopeSums[0] * envelopeSums[1] / count) / std::sqrt (vx * vy);
    }
    if (c < 0.5 && !(e > 0.6))
    {
        fitSeconds = 0.0f;
        misfitSeconds += (float)d;
    }
    else if (c > 0.7 || e > 0.6)
    {
        fitSeconds += (float)d;
        misfitSeconds = std::max (0.0f, misfitSeconds - 2.0f * (float)d);
        if (fitSeconds > 0.08f)
        {
            inputMismatch.store (false, std::memory_order_relaxed);
            misfitSeconds = 0.0f;
        }
    }
    if (misfitSeconds > 0.6f) inputMismatch.store (true, std::memory_order_relaxed);
}
} // namespace trobe
