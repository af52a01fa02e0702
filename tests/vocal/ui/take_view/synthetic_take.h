#pragma once

// A display snapshot of a sung take with known notes, for the take view's tests, snapshots and
// benchmarks. Deterministic: notes cycle through C major around C4, each sung 0.3 semitone
// sharp with a little vibrato and tuned back onto its note.

#include "vocal/take/take_tuner.h"

#include <cmath>
#include <limits>
#include <memory>

namespace trobe::test
{
inline std::shared_ptr<TakeTuner::View> syntheticTakeView (double seconds, double rate = 48000.0,
                                                           std::int64_t start = 96000)
{
    auto v = std::make_shared<TakeTuner::View>();
    v->sampleRate = rate;
    v->takeStart = start;
    const int frames = (int)(seconds * 100.0);
    v->sampleCount = (std::int64_t) (seconds * rate);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    v->pitch.assign ((size_t)frames, nan);
    v->tuned.assign ((size_t)frames, nan);
    v->inputPeaks.assign ((size_t)frames, 0.01f);
    v->leadPeaks.assign ((size_t)frames, 0.005f);
    v->leadRms.assign ((size_t)frames, 0.003f);
    const int melody[]{60, 62, 64, 65, 67, 69, 67, 64, 62, 60, 59, 60};
    const int lengths[]{45, 30, 60, 8, 40, 55, 25, 50, 9, 35, 45, 70};
    int f = 10, k = 0;
    while (f + 80 < frames)
    {
        const int midi = melody[k % 12], len = lengths[k % 12];
        tune::Note n;
        n.first = f;
        n.last = f + len - 1;
        n.centre = midi + 0.3;
        n.held = len >= 20;
        n.target = midi;
        n.correction = n.held ? -0.3 : 0.0;
        v->notes.push_back (n);
        for (int i = n.first; i <= n.last; ++i)
        {
            const float vib = 0.2f * (float)std::sin ((i - f) * 0.35);
            v->pitch[(size_t)i] = (float)n.centre + vib;
            v->tuned[(size_t)i] = (float)(n.centre + n.correction) + 0.3f * vib;
            v->inputPeaks[(size_t)i] = 0.4f + 0.1f * (float)std::sin (i * 0.1);
            v->leadPeaks[(size_t)i] = 0.35f + 0.1f * (float)std::sin (i * 0.1);
        }
        // A breath in the gap after every fourth note, a click in every seventh.
        const int gap = k % 4 == 3 ? 30 : 12;
        if (k % 4 == 3)
            v->regions.push_back ({0, start + (std::int64_t) ((n.last + 5) * rate * 0.01),
                                   start + (std::int64_t) ((n.last + 25) * rate * 0.01), 1, false, nan, 1});
        if (k % 7 == 6)
        {
            const auto at = start + (std::int64_t) ((n.first + 10) * rate * 0.01);
            v->regions.push_back ({1, at, at + 96, 1, false, nan, 1});
        }
        f = n.last + 1 + gap;
        ++k;
    }
    v->noteEffects.assign (v->notes.size(), NoteEdit{});
    v->heldNotes = v->heldNotesShown = (int)v->notes.size();
    return v;
}
} // namespace trobe::test
