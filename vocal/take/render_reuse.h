#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "vocal/engine/note.h"
#include "vocal/engine/psola.h"
#include "vocal/engine/vbass_track.h"
#include "vocal/take/take_edits.h"

// What a render of a take keeps for the next one, so that an edit of the notes' pitch lays again
// only the voiced segments whose curves it changed: PSOLA is local, each segment a run of grains
// around its own pitch marks, so the layers elsewhere are the last render's samples. Take worker
// only (under the render lock).
namespace trobe
{
// Take-sample ranges [first, end).
using SampleSpans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// One PSOLA call of a render.
struct PsolaCall
{
    const psola::Analysis& analysis;
    const std::vector<float>& samples;
    const std::vector<double>& shift;
    double minShift = 0.0;
    double formantShift = 0.0;
    float gain = 1.0f;
    const std::vector<float>* formantCurve = nullptr;
    bool unvoicedPass = false;
    psola::UnvoicedShift unvoiced;
};

// A layer as it was last laid: its settings and curves, and what a partial render needs.
struct LaidLayer
{
    bool valid = false;
    double minShift = 0.0, formantShift = 0.0;
    float gain = 1.0f;
    bool unvoicedPass = false;
    std::vector<double> shift;
    std::vector<float> formantCurve;
    psola::EdgeSamples edges;
    int segmentsLaid = -1; // segments the last call laid again; -1 when it rendered in full
};

// Lays a layer. With `previous` (the output `memo` describes) and the same settings, only the
// segments reached by a changed frame of the curves or by `samplesChanged` (where the samples
// differ from the last call's) are laid again, which gives the same samples as a full render;
// otherwise, or with `samplesChanged` null, it renders in full. `rewritten` gets where the result
// may differ from `previous`, null meaning everywhere.
std::vector<float> layLayer (LaidLayer& memo, const std::vector<float>* previous, const PsolaCall& call,
                             const SampleSpans* samplesChanged, std::unique_ptr<SampleSpans>& rewritten);

// Frames of two curves that differ (bit for bit: NaN frames are equal to each other). False when
// their lengths differ.
bool changedFrames (const std::vector<double>& a, const std::vector<double>& b, std::vector<std::uint8_t>& changed);
bool changedFrames (const std::vector<float>& a, const std::vector<float>& b, std::vector<std::uint8_t>& changed);

// The notes' level edits as a dB curve per 10-ms frame (empty when none applies), and the work
// signal scaled by it.
std::vector<float> noteLevelCurve (const std::vector<tune::Note>& notes, const std::vector<TakeEdits::NoteFx>& noteFx,
                                   size_t frames);
void applyLevelCurve (std::vector<float>& work, const std::vector<float>& curve, double sampleRate);

// What the next render may take from the last one.
struct RenderReuse
{
    bool valid = false;                       // set when a render was published with these
    std::weak_ptr<const void> take, clean;    // what the last render was made from
    double sampleRate = 0.0;
    size_t samples = 0, frames = 0;
    std::vector<float> levels;                // the notes' level curve it applied
    int leadMode = -1;                        // 0 the work signal, 1 the retune, 2 the formant or shift render
    LaidLayer lead, high, low;
    vbass::LeadMeasures bassMeasures;         // of the last lead, for the vox-bass track
    std::vector<double> leadSquares;          // the last lead's mean square per 50-ms block

    // Where the work signal differs from the last render's (the same cleaning, other note levels).
    SampleSpans workChanges (const std::vector<float>& newLevels) const;
};
} // namespace trobe
