/*
 * Doubles the rate of a block and brings it back down, each way through two parallel chains of
 * first-order all-passes. prepare() designs both cascades and must come first; each chunk then
 * goes through upsample(), which fills the shared buffer, the caller's shaping of that buffer, and
 * downsample(), which reads it back for the same length. Stage states and downDelay carry over
 * from chunk to chunk until reset() or prepare(). Two stage layouts run as two-lane vectors, the
 * rest through a scalar loop.
 */
#include "vocal/dsp/filters/oversampler.h"

namespace trobe
{
namespace
{
constexpr float kUpWidth = 0.05f, kUpStopDb = -90.0f;     // normalised transition width, stop band
constexpr float kDownWidth = 0.06f, kDownStopDb = -75.0f;

// JUCE's coefficient order: every direct-path stage, then the delayed path's after its delay.
void design (Oversampler::Cascade& c, float width, float stopDb)
{
    const auto s = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (width, stopDb);
    c = {};
    int count = 0;
    for (int i = 0; i < s.directPath.size() && count < Oversampler::kMaxStages; ++i, ++c.direct)
        c.alpha[(size_t) count++] = s.directPath.getObjectPointer (i)->coefficients[0];
    // Entry 0 is the path's plain delay and is skipped: interleaving the outputs replaces it going
    // up, downDelay coming down.
    for (int i = 1; i < s.delayedPath.size() && count < Oversampler::kMaxStages; ++i, ++c.delayed)
        c.alpha[(size_t) count++] = s.delayedPath.getObjectPointer (i)->coefficients[0];
}

// Values this small become zero after every chunk, as JUCE's stages do.
inline void snapToZero (Oversampler::Cascade& c) noexcept
{
    // The negated test is true for NaN as well, so a NaN state is also cleared here rather than
    // circulating in the recursion.
    for (auto& v : c.state)
        if (! (v < -1.0e-8f || v > 1.0e-8f))
            v = 0.0f;
}

// out = a in + s, s = in - a out, stage after stage, for designs other than the two below.
struct AnyStages
{
    Oversampler::Cascade& c;
    int direct, total;

    explicit AnyStages (Oversampler::Cascade& cascade) noexcept
        : c (cascade), direct (cascade.direct), total (cascade.direct + cascade.delayed)
    {
    }
    // Empty because run() updates the cascade through the reference; PairedStages works on copies
    // and must write them back.
    void store (Oversampler::Cascade&) const noexcept {}
    float run (float in, int from, int to) noexcept
    {
        for (int k = from; k < to; ++k)
        {
            const float out = c.alpha[(size_t) k] * in + c.state[(size_t) k];
            c.state[(size_t) k] = in - c.alpha[(size_t) k] * out;
            in = out;
        }
        return in;
    }
};

template <typename S> void runUp (S st, Oversampler::Cascade& c, const float* x, float* u, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Both paths filter the same input sample; the direct result becomes the even output and
        // the delayed result the odd one.
        u[2 * i] = st.run (x[i], 0, st.direct);
        u[2 * i + 1] = st.run (x[i], st.direct, st.total);
    }
    st.store (c);
}

template <typename S>
void runDown (S st, Oversampler::Cascade& c, float& delay, const float* u, float* x, int n) noexcept
{
    float d = delay;
    for (int i = 0; i < n; ++i)
    {
        const float direct = st.run (u[2 * i], 0, st.direct);
        const float delayed = st.run (u[2 * i + 1], st.direct, st.total);
        // Averages the direct output with the delayed path's previous one: x[0] joins the carried
        // delay with u[0], x[1] joins u[1] with u[2].
        x[i] = (d + direct) * 0.5f;
        d = delayed;
    }
    delay = d;
    st.store (c);
}

// The direct and delayed paths side by side as two lanes, stage k of one beside stage k of the
// other; a direct path one stage longer runs its last stage alone. Lane by lane the operations
// are the scalar ones.
using Pair = float __attribute__ ((vector_size (8)));

template <int Paired, bool ExtraDirect> struct PairedStages
{
    Pair a[Paired], s[Paired];
    float lastA = 0.0f, lastS = 0.0f;

    explicit PairedStages (const Oversampler::Cascade& c) noexcept
    {
        // With four direct and three delayed stages, alpha[0..2] pair with alpha[4..6], and
        // alpha[3] is left for lastA.
        const int direct = Paired + (ExtraDirect ? 1 : 0);
        for (int k = 0; k < Paired; ++k)
        {
            a[k] = Pair { c.alpha[(size_t) k], c.alpha[(size_t) (direct + k)] };
            s[k] = Pair { c.state[(size_t) k], c.state[(size_t) (direct + k)] };
        }
        if (ExtraDirect)
            lastA = c.alpha[(size_t) Paired], lastS = c.state[(size_t) Paired];
    }
    void store (Oversampler::Cascade& c) const noexcept
    {
        const int direct = Paired + (ExtraDirect ? 1 : 0);
        for (int k = 0; k < Paired; ++k)
        {
            c.state[(size_t) k] = s[k][0];
            c.state[(size_t) (direct + k)] = s[k][1];
        }
        if (ExtraDirect)
            c.state[(size_t) Paired] = lastS;
    }
    Pair run (Pair in) noexcept
    {
        for (int k = 0; k < Paired; ++k)
        {
            const Pair out = a[k] * in + s[k];
            s[k] = in - a[k] * out;
            in = out;
        }
        // Lane 1 has finished by now, so only lane 0 passes through the extra stage.
        if (ExtraDirect)
        {
            const float out = lastA * in[0] + lastS;
            lastS = in[0] - lastA * out;
            in[0] = out;
        }
        return in;
    }
};

template <int Paired, bool ExtraDirect>
void runUpPaired (Oversampler::Cascade& c, const float* x, float* u, int n) noexcept
{
    PairedStages<Paired, ExtraDirect> st (c);
    for (int i = 0; i < n; ++i)
    {
        const Pair y = st.run (Pair { x[i], x[i] });
        u[2 * i] = y[0];
        u[2 * i + 1] = y[1];
    }
    st.store (c);
}

template <int Paired>
void runDownPaired (Oversampler::Cascade& c, float& delay, const float* u, float* x, int n) noexcept
{
    PairedStages<Paired, false> st (c);
    float d = delay;
    for (int i = 0; i < n; ++i)
    {
        const Pair y = st.run (Pair { u[2 * i], u[2 * i + 1] });
        x[i] = (d + y[0]) * 0.5f;
        d = y[1];
    }
    delay = d;
    st.store (c);
}
} // namespace

void Oversampler::prepare (double sampleRate, int blockSize)
{
    juce::ignoreUnused (sampleRate); // the half-band design is rate-independent
    // At least 1, because a maxBlock of 0 is how processUpsampled() and latencySamples() recognise
    // an unprepared object.
    maxBlock = std::max (blockSize, 1);
    design (up, kUpWidth, kUpStopDb);
    design (down, kDownWidth, kDownStopDb);
    downDelay = 0.0f;
    buffer.assign ((size_t) (2 * maxBlock), 0.0f);
    // The latency JUCE's own oversampler reports for this design (its phase at DC).
    juce::dsp::Oversampling<float> reference (1);
    // Built only to be asked for its latency, from the same constants as the cascades above, so a
    // changed design keeps the two in step.
    reference.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, kUpWidth, kUpStopDb,
                                    kDownWidth, kDownStopDb);
    reference.setUsingIntegerLatency (false);
    latency = reference.getLatencyInSamples();
}

void Oversampler::reset() noexcept
{
    // Coefficients, stage counts, buffer and latency stay, so streaming can restart without
    // another prepare().
    up.state = {};
    down.state = {};
    downDelay = 0.0f;
}

int Oversampler::latencySamples() const noexcept
{
    return maxBlock > 0 ? static_cast<int> (latency) : 0;
}

void Oversampler::upsample (const float* x, int len) noexcept
{
    // The paired code reads fixed positions in alpha and state, so it may run only for exactly
    // this layout; changed design constants can alter the counts and lead to AnyStages.
    if (up.direct == 4 && up.delayed == 3)
        runUpPaired<3, true> (up, x, buffer.data(), len);
    else
        runUp (AnyStages (up), up, x, buffer.data(), len);
    snapToZero (up);
}

void Oversampler::downsample (float* x, int len) noexcept
{
    if (down.direct == 3 && down.delayed == 3)
        runDownPaired<3> (down, downDelay, buffer.data(), x, len);
    else
        runDown (AnyStages (down), down, downDelay, buffer.data(), x, len);
    snapToZero (down);
}
} // namespace trobe
