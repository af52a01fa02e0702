/*
 * Places up to eight choir voices around a lead singer. Once per block, process() follows the
 * lead's locked pitch, settles a held note, and writes each sounding voice's pitch ratio, delay
 * and pan; processMidi() replaces the harmony with played notes. The returned bits name the slots
 * in use, and mix() takes that mask for each sample to delay, fade and pan the slot outputs.
 * rest() moves the delays and fades on without producing sound. process() has to run before mix(),
 * which reads the seats and target gains it leaves behind.
 */
#include "vocal/voices/choir_engine.h"

#include "vocal/dsp/pitch/key_guess.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace trobe
{
namespace
{
const float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float twoPi = 6.2832f;

struct VoiceConstants
{
    // Fixed per-voice offsets, so the singers differ from each other but repeat exactly after a
    // reset. rate is the vibrato in Hz and phase its starting angle in radians; detune and timing
    // are scaled by the settings.
    float detune, timing, rate, phase;
};
constexpr VoiceConstants constants[ChoirEngine::numVoices] = {
    {-0.4156f, 0.79584f, 4.6947f, 4.9396f},  {0.01569f, 0.99847f, 4.6571f, 0.93848f},
    {-0.25034f, 0.93663f, 5.8719f, 3.073f},  {0.38082f, 0.80795f, 4.7911f, 2.0349f},
    {0.61183f, 0.42523f, 5.363f, 2.6866f},   {0.5925f, 0.26362f, 5.847f, 6.2229f},
    {-0.45801f, 0.34858f, 5.8318f, 5.5187f}, {0.93545f, 0.81291f, 5.1277f, 5.9349f},
};

// One row per harmony type and one column per section, in the order soprano, alto, tenor, bass.
// Church choir and gospel differ only in the bass, which is sent to mode 5 or 6 of harmonyNote().
constexpr VoicingEntry voicing[8][4] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},    // unison
    {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, -1, 0}},   // octaves
    {{2, 0, 0}, {0, 0, 0}, {2, -1, 0}, {0, -1, 0}},  // thirds
    {{0, 1, 0}, {4, 0, 0}, {0, 0, 0}, {4, -1, 0}},   // fifths
    {{4, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, -1, 0}},   // triad
    {{0, 0, 1}, {-2, 0, 2}, {-4, 0, 3}, {0, -1, 5}}, // church choir
    {{0, 0, 1}, {-2, 0, 2}, {-4, 0, 3}, {0, -1, 6}}, // gospel
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},    // MIDI
};

// The remainder of a negative number is negative in C++, so 12 is added before the second
// remainder: -1 gives 11.
int pitchClass (int n) noexcept
{
    return ((n % 12) + 12) % 12;
}

bool inMask (int n, int mask) noexcept
{
    return ((mask >> pitchClass (n)) & 1) != 0;
}
} // namespace

int choirSingerCount (int choice) noexcept
{
    if (choice < 0) return 4;
    if (choice > 3) return 16;
    return 4 * (choice + 1);
}

VoicingEntry harmonyVoicing (int type, int section) noexcept
{
    return voicing[std::clamp (type, 0, 7)][section & 3];
}

// Snaps the note into the mask, then walks the given number of mask notes up or down. In C major,
// 61 with 2 steps snaps to 60 and goes through 62 to 64. With zero steps it only snaps.
float scaleStep (float note, int steps, int mask) noexcept
{
    const int base = (int)note;
    int n = base;
    bool snapped = false;
    // Nearest distance first, the lower note winning a tie; +3 is tried last, below. A note with
    // nothing that close stays where it is.
    for (int d : {0, -1, 1, -2, 2, -3})
        if (inMask (base + d, mask))
        {
            n = base + d;
            snapped = true;
            break;
        }
    if (!snapped) n = inMask (base + 3, mask) ? base + 3 : base;
    const int dir = steps > 0 ? 1 : -1;
    for (int k = 0; k < std::abs (steps); ++k)
        for (int s = 0; s < 12; ++s)
        {
            n += dir;
            if (inMask (n, mask)) break;
        }
    return (float)n;
}

// Returns the absolute note a section sings over the lead. A known chord steers the result towards
// chord tones; without one, or for entries the chord branch leaves alone, the scale decides.
float harmonyNote (int type, int section, float lead, int scaleMask, int chord) noexcept
{
    const auto e = harmonyVoicing (type, section);
    // Modes 1 to 6 hang below the lead, so a low lead is first lifted an octave to leave room for
    // the parts beneath it.
    const float raised = lead < 57.0f ? lead + 12.0f : lead;
    if (chord >= 0)
    {
        const int root = chord % 12;
        // Chords 0 to 11 are major and those from 12 minor. Chord 21 has root 9 and a minor third,
        // giving the classes 9, 0 and 4.
        const int chordMask = (1 << root) | (1 << ((root + 7) % 12)) | (1 << ((root + (chord < 12 ? 4 : 3)) % 12));
        switch (e.mode)
        {
        case 0:
            if (e.steps != 0)
            {
                const int n = (int)(scaleStep (lead, e.steps, scaleMask) + 12.0f * e.octave);
                if (inMask (n, chordMask)) return (float)n;
                // A scale note outside the chord moves to a chord tone at most two semitones away,
                // trying the direction of the harmony first. Over lead 60 in C major, a third
                // gives 64; with an F major chord it becomes 65.
                const int up[4] = {1, -1, 2, -2}, down[4] = {-1, 1, -2, 2};
                for (int o : e.steps > 0 ? up : down)
                    if (inMask (n + o, chordMask)) return (float)(n + o);
                return (float)n;
            }
            break;
        case 2:
            return scaleStep (raised, -1, chordMask);
        case 3:
            return scaleStep (raised, -2, chordMask);
        case 4:
            return scaleStep (raised, -2, chordMask) - 12.0f;
        case 5:
        {
            // Puts the bass on the chord's root: from 60 over C major, the second chord tone down
            // is 52, less 5 is 47, the next root below is 36, and the final octave gives 24.
            int m = (int)scaleStep (raised, -2, chordMask) - 5;
            for (int k = 0; k < 12 && pitchClass (m) != root; ++k)
                --m;
            return (float)(m - 12);
        }
        default:
            break;
        }
    }
    // In C major with a lead of 60, modes 1 to 4 give 60, 57, 53 and 41: the parts lie two and
    // four scale steps down, the bass an octave under the tenor.
    switch (e.mode)
    {
    case 1:
        return raised;
    case 2:
        return scaleStep (raised, -2, scaleMask);
    case 3:
        return scaleStep (raised, -4, scaleMask);
    case 4:
    case 5:
        return scaleStep (raised, -4, scaleMask) - 12.0f;
    case 6:
        return raised - 12.0f;
    default:
        return (e.steps != 0 ? scaleStep (lead, e.steps, scaleMask) : lead) + 12.0f * e.octave;
    }
}

void ChoirEngine::prepare (double fs)
{
    sampleRate = fs > 0.0 ? fs : 44100.0;
    // One-pole coefficient per sample with a 12 ms time constant, so gain changes in mix() and
    // rest() are ramps and not clicks.
    gainCoefficient = (float)(1.0 - std::exp (-1.0 / (0.012 * sampleRate)));
    for (auto& d : delay)
        d.prepare ((int)(sampleRate * 0.07));
    reset();
}

void ChoirEngine::reset() noexcept
{
    for (int v = 0; v < numVoices; ++v)
    {
        delay[v].clear();
        pitch[v] = nan;
        phase[v] = constants[v].phase;
        currentGain[v] = targetGain[v] = 1.0f;
        delaySamples[v] = 1.0f;
    }
    midiMode = false;
    std::fill (std::begin (chroma), std::end (chroma), 0.0f);
    chromaTimer = 0.0f;
    estimatedMask = 0xFFF;
    leadNote = nan;
    std::fill (std::begin (noteRing), std::end (noteRing), nan);
    ringIndex = 0;
    heldNote = candidateNote = nan;
    // Starts beyond the 60 ms gap that process() looks for, so the first sung note counts as a
    // fresh entry.
    unvoicedTime = 1.0f;
    voicedTime = candidateTime = 0.0f;
}

void ChoirEngine::seat (int v, int position, int litCount, const ChoirSettings& s, float humanFactor) noexcept
{
    // Spreads the lit sections evenly from -0.75 to 0.75, and shifts the two voices of a section
    // apart by 0.12 each way so they don't coincide. A single section is centred, which also
    // avoids dividing by zero.
    float x = (v < 4 ? -0.12f : 0.12f) + (litCount == 1 ? 0.0f : position * 1.5f / (litCount - 1) - 0.75f);
    x = std::clamp (x * s.fixed / 0.85f, -1.0f, 1.0f);
    // Equal-power pan: the angle runs from 0 to a quarter turn, so the squares of the two gains
    // sum to 1 at each position.
    const float angle = (x + 1.0f) * 0.7854f;
    panLeft[v] = std::cos (angle);
    panRight[v] = std::sin (angle);
    const float seconds =
        std::clamp ((constants[v].timing * 0.8f + 0.2f) * s.timing * 0.001f * humanFactor, 0.0f, 0.06f);
    delaySamples[v] = seconds * (float)sampleRate + 1.0f;
}

std::uint32_t ChoirEngine::process (HarmonyLayers& layers, const ChoirSettings& s, int scaleMask, float cents,
                                    int blockSize) noexcept
{
    const double dt = std::max (blockSize, 0) / sampleRate;
    const float f = layers.tracker.isLocked() ? layers.tracker.lockedPitch() : 0.0f;
    if (f > 0.0f)
    {
        leadNote = 12.0f * std::log2 (f / 440.0f) + 69.0f;
        // The tuning offset is removed before rounding: 60.55 with 40 cents becomes 60.15 and
        // counts as 60, not 61. Each class gathers the seconds sung on it, fading over about 20 s.
        chroma[pitchClass ((int)std::round (leadNote - cents / 100.0f))] += (float)dt;
    }
    const float leak = (float)std::exp (-dt / 20.0);
    for (auto& c : chroma)
        c *= leak;
    chromaTimer += (float)dt;
    if (chromaTimer > 0.5f)
    {
        chromaTimer = 0.0f;
        KeyGuess guess;
        guess.fromChroma (chroma);
        // A weak guess falls back to all twelve notes, so harmonies then move in semitones rather
        // than in a doubtful key.
        if (guess.confidence > 0.05f)
        {
            estimatedMask = 0;
            for (int pc : guess.scale)
                estimatedMask |= 1 << pitchClass (pc);
        }
        else
            estimatedMask = 0xFFF;
    }
    int mask = scaleMask & 0xFFF;
    // A full or empty mask says nothing about the key, so the estimate from the singing takes
    // over; a real scale from the caller wins.
    if (mask == 0xFFF || mask == 0) mask = estimatedMask;

    const bool litFlags[4] = {s.soprano, s.alto, s.tenor, s.bass};
    int lit[4], litCount = 0;
    for (int k = 0; k < 4; ++k)
        if (litFlags[k]) lit[litCount++] = k;

    // Branches off only after the pitch and key tracking above, so both stay current while MIDI
    // notes drive the choir.
    if (s.harmony == 7 && s.midiDriven != 0) return processMidi (layers, s, lit, litCount, dt);
    if (midiMode)
    {
        midiMode = false;
        // pitch holds notes in MIDI mode but intervals here, so the old values must be dropped, or
        // the voices would glide from a number such as 60 as if it were an interval.
        for (int v = 0; v < numVoices; ++v)
        {
            pitch[v] = nan;
            currentGain[v] = targetGain[v] = 1.0f;
        }
    }
    if (litCount == 0 || std::isnan (leadNote)) return 0;

    // The held note: a median of the last five calls that must agree for 30 ms to move.
    noteRing[ringIndex] = f > 0.0f ? std::round (leadNote - cents / 100.0f) : nan;
    ringIndex = (ringIndex + 1) % 5;
    bool restart = false;
    if (f <= 0.0f)
    {
        unvoicedTime += (float)dt;
        voicedTime = candidateTime = 0.0f;
    }
    else
    {
        voicedTime += (float)dt;
        float sorted[5];
        int count = 0;
        for (float v : noteRing)
            if (!std::isnan (v)) sorted[count++] = v;
        for (int a = 1; a < count; ++a) // at most five: a plain insertion sort
            for (int b = a; b > 0 && sorted[b - 1] > sorted[b]; --b)
                std::swap (sorted[b - 1], sorted[b]);
        // count is at least 1, because this voiced call has just put a number in the ring.
        const float median = sorted[count / 2];
        // After a gap, 15 ms of voice are enough to take a new note, and restart makes the voices
        // start on their intervals instead of gliding from the previous phrase.
        if (std::isnan (heldNote) || unvoicedTime > 0.06f)
        {
            if (voicedTime >= 0.015f)
            {
                heldNote = median;
                unvoicedTime = 0.0f;
                restart = true;
            }
        }
        else if (median == heldNote)
            candidateTime = 0.0f;
        else
        {
            if (median == candidateNote)
                candidateTime += (float)dt;
            else
            {
                candidateNote = median;
                candidateTime = (float)dt;
            }
            // Time is counted rather than calls, so block size hardly matters: at 512 samples and
            // 48 kHz each call adds 10.7 ms, and the note moves on the third.
            if (candidateTime >= 0.03f)
            {
                heldNote = median;
                candidateTime = 0.0f;
            }
        }
    }
    if (std::isnan (heldNote)) return 0;

    int type = s.harmony;
    // With no MIDI driving it, type 7 sings the church voicing when a chord is known and unison
    // otherwise.
    if (type == 7) type = s.chord >= 0 ? 5 : 0;
    // Share of the remaining distance covered in this block, derived from its duration so the
    // glide time doesn't depend on block size. The 5 ms floor prevents a division by zero.
    const float glide = (float)(1.0 - std::exp (-dt / std::max (s.glide / 1000.0, 0.005)));
    const float wordsLevel = s.words == 0 ? 0.6f : (s.words == 1 ? 0.3f : 0.08f);
    const float humanFactor = s.human * 1.2f + 0.4f;

    std::uint32_t out = 0;
    for (int v = 0; v < numVoices; ++v)
    {
        const int section = v & 3;
        int position = -1;
        for (int k = 0; k < litCount; ++k)
            if (lit[k] == section) position = k;
        // Voices 4 to 7 double the four sections and join only from eight singers up. Clearing the
        // pitch makes a returning voice start on its note rather than glide from an old one.
        if (position < 0 || (v >= 4 && s.singers < 8))
        {
            pitch[v] = nan;
            continue;
        }
        // The interval is smoothed, not the note. Held 60 with a triad soprano in C major gives
        // 67, so 7 semitones and a ratio of about 1.498.
        const float interval = harmonyNote (type, section, heldNote, mask, s.chord) - heldNote;
        if (std::isnan (pitch[v]) || restart)
            pitch[v] = interval;
        else
            pitch[v] += (interval - pitch[v]) * glide;
        phase[v] += constants[v].rate * twoPi * (float)dt;
        if (phase[v] > twoPi) phase[v] -= twoPi;
        // Vibrato and detune are in cents; the factor 0.01 turns them into semitones. They are
        // added after the glide, so they don't feed back into the stored pitch.
        const float p = pitch[v] + (std::sin (phase[v]) * humanFactor * s.vibrato * 0.5f +
                                    constants[v].detune * s.detune * humanFactor) *
                                       0.01f;
        auto& slot = layers.slots[v + 4];
        slot.ratio = std::exp2 (std::clamp (p, -30.0f, 30.0f) / 12.0f);
        slot.note = nan;
        slot.noiseGain = wordsLevel;
        seat (v, position, litCount, s, humanFactor);
        out |= 1u << (v + 4);
    }
    return out;
}

std::uint32_t ChoirEngine::processMidi (HarmonyLayers& layers, const ChoirSettings& s, const int* lit, int litCount,
                                        double dt) noexcept
{
    if (!midiMode)
    {
        midiMode = true;
        for (auto& p : pitch)
            p = nan;
    }
    const float glide = (float)(1.0 - std::exp (-dt / std::max (s.glide / 1000.0, 0.005)));
    const float wordsLevel = s.words == 0 ? 0.6f : (s.words == 1 ? 0.3f : 0.08f);
    const float humanFactor = s.human * 1.2f + 0.4f;
    const int count = std::clamp (s.midiCount, 0, 16);
    std::uint32_t out = 0;
    for (int v = 0; v < numVoices; ++v)
    {
        const int section = v & 3;
        int position = -1;
        for (int k = 0; k < litCount; ++k)
            if (lit[k] == section) position = k;
        float note = nan;
        if (position >= 0 && !(v >= 4 && s.singers < 8) && count >= 1)
        {
            int index = 0;
            // Spreads the played notes over the lit sections, end to end: three notes over four
            // sections give the indices 0, 1, 1 and 2. With one section lit, the first note is
            // used.
            if (litCount > 1) index = (int)std::round ((double)(count - 1) * position / (litCount - 1));
            note = (float)s.midiNotes[std::clamp (index, 0, count - 1)];
        }
        if (std::isnan (note))
        {
            targetGain[v] = 0.0f;
            // A voice that has lost its note keeps its slot and last pitch while mix() fades it,
            // about 83 ms from full gain to 0.001, and is released only then.
            if (currentGain[v] < 0.001f)
            {
                currentGain[v] = 0.0f;
                pitch[v] = nan;
                continue;
            }
            if (std::isnan (pitch[v])) continue;
        }
        else
        {
            targetGain[v] = 1.0f;
            // A silent voice starts straight on its note; one still sounding glides there, even in
            // the middle of a fade.
            if (std::isnan (pitch[v]) || currentGain[v] < 0.001f)
                pitch[v] = note;
            else
                pitch[v] += (note - pitch[v]) * glide;
        }
        phase[v] += constants[v].rate * twoPi * (float)dt;
        if (phase[v] > twoPi) phase[v] -= twoPi;
        const float cents =
            std::sin (phase[v]) * humanFactor * s.vibrato * 0.5f + constants[v].detune * s.detune * humanFactor;
        auto& slot = layers.slots[v + 4];
        slot.note = pitch[v] + cents * 0.01f;
        // The ratio is measured from the lead's live pitch and leaves out vibrato and detune,
        // which go into slot.note. With no lead heard yet it is 1.
        const float b = std::isnan (leadNote) ? 0.0f : pitch[v] - leadNote;
        slot.ratio = std::exp2 (std::clamp (b, -30.0f, 30.0f) / 12.0f);
        slot.noiseGain = wordsLevel;
        // A fading voice may belong to a section no longer lit; it is seated at position 0.
        seat (v, std::max (position, 0), litCount, s, humanFactor);
        out |= 1u << (v + 4);
    }
    return out;
}

// Feeds silence to the chosen voices' delays and moves their gains exactly as mix() would, so
// sound from before the pause isn't replayed when they resume.
void ChoirEngine::rest (std::uint32_t mask, int count) noexcept
{
    for (int v = 0; v < numVoices; ++v)
    {
        if (((mask >> (v + 4)) & 1u) == 0) continue;
        for (int i = 0; i < count; ++i)
        {
            delay[v].push (0.0f);
            currentGain[v] += (targetGain[v] - currentGain[v]) * gainCoefficient;
        }
    }
}

// Handles one sample. The input is pushed before the fractional read, and left and right are
// overwritten, not added to, so an empty mask gives silence.
void ChoirEngine::mix (const float* slotOutputs, std::uint32_t mask, float& left, float& right) noexcept
{
    float l = 0.0f, r = 0.0f;
    for (int v = 0; v < numVoices; ++v)
    {
        if (((mask >> (v + 4)) & 1u) == 0) continue;
        delay[v].push (slotOutputs[v + 4]);
        currentGain[v] += (targetGain[v] - currentGain[v]) * gainCoefficient;
        const float y = delay[v].readHermite (delaySamples[v]) * level * currentGain[v];
        l += y * panLeft[v];
        r += y * panRight[v];
    }
    left = l;
    right = r;
}
} // namespace trobe
