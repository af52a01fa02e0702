// Talk box finishing chain: the take's mouth as a time-varying all-pole lattice on the carrier,
// the brightness match, cut filters, consonants, width, de-esser and gate. Take worker thread.
#include "vocal/engine/talk_box.h"

#include "vocal/dsp/filters/biquad.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace trobe::choir
{
namespace
{
// Shapes the singers' summed carrier in place, with the source take as the control signal.
// singTalkBox fills left and right, then finishTalkBox runs the stages in a fixed order. The take
// drives the mouth, the consonants and the gate by sample position, so carrier and take must start
// together. Consonants join after the mouth, brightness match and cut filters and so bypass them,
// while width, de-esser and gate act on the sum. A stop makes the running stage return false and
// leaves the channels partly processed.
constexpr double kPi = 3.14159265358979323846;
constexpr int kBrightBands = 12;
// Must stay ascending: matchBrightness walks up this table to find the two bands around a
// frequency.
constexpr double kBandHz[kBrightBands] = {150, 300, 700, 1400, 2500, 3500, 4500, 5700, 7200, 9000, 11500, 14500};
// One entry per band of kBandHz, in dB against the mean power between about 500 and 2000 Hz, the
// same reference measureBands uses.
constexpr double kTargetDb[kBrightBands] = {1, 3, 2.5, -3.5, -7.5, -8, -10.5, -17.5, -20, -19.5, -22, -27};

// An empty test counts as "go on"; calling an empty std::function would throw.
bool stopAsked (const StopTest& s)
{
    return s && s();
}
long nearest (double x)
{
    return std::lround (x);
}

// Samples beyond the curve hold its last frame. At 48 kHz a frame spans 480 samples, so sample
// 1000 reads frame 2. An empty curve reads as unvoiced.
float pitchAt (const std::vector<float>& pitch, std::int64_t sample, double fs)
{
    if (pitch.empty()) return std::numeric_limits<float>::quiet_NaN();
    const auto f = std::min ((std::int64_t) ((double)sample / (0.01 * fs)), (std::int64_t)pitch.size() - 1);
    return pitch[(size_t)f];
}

// Takes the filter by value, so one design can run over several channels, each from a cleared
// state.
void runBiquad (Biquad b, std::vector<float>& x)
{
    b.reset();
    b.processBlock (x.data(), (int)x.size());
}

// One-pole smoothing forward from `from`, then backward from `from`, keeping `pick` of the two.
template <typename Pick> void smoothBothWays (std::vector<float>& x, double coeff, float from, Pick pick)
{
    // The forward result goes into its own buffer because the backward pass still needs the raw
    // input, which it overwrites only after reading it. Since one pass looks ahead, the curve
    // starts to move before an edge and settles after it; `pick` decides whether dips (min) or
    // peaks (max) are widened.
    std::vector<float> fwd (x.size());
    double y = from;
    for (size_t i = 0; i < x.size(); ++i)
    {
        y += (x[i] - y) * coeff;
        fwd[i] = (float)y;
    }
    y = from;
    for (size_t i = x.size(); i-- > 0;)
    {
        y += (x[i] - y) * coeff;
        x[i] = pick (fwd[i], (float)y);
    }
}

// The numerator is the denominator reversed, so every frequency passes at gain 1 and only its
// phase turns. The clamp keeps the centre below half the sample rate.
Biquad allPass (double fs, double hz, double q)
{
    const double w = 2.0 * kPi * std::clamp (hz, 10.0, 0.49 * fs) / fs;
    const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    Biquad b;
    b.setCoefficients (1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    return b;
}

Biquad highPass (double fs, double hz, double q = 0.7071)
{
    Biquad b;
    b.design (BiquadType::highPass, fs, hz, q, 0.0);
    return b;
}
} // namespace

// Raises the model order one step at a time; r must hold p + 1 values. For p = 1 and r = {1, 0.5},
// k is -0.5, a1 becomes -0.5 and the returned error is 0.75.
double levinson (const double* r, int p, double* a)
{
    std::fill (a, a + p, 0.0);
    // Written as a negation so that NaN also ends here, with all coefficients zero.
    if (!(r[0] > 0.0)) return 0.0;
    std::vector<double> prev ((size_t)p);
    double e = r[0];
    for (int i = 1; i <= p; ++i)
    {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc += a[j - 1] * r[i - j];
        const double k = -acc / e;
        const double next = e * (1.0 - k * k);
        // An error that is no longer positive means rounding has used up the signal's energy: the
        // coefficients of the last good order stay and the higher ones remain zero.
        if (!(next > 0.0)) return 1e-30;
        // The update reads the old coefficients from both ends, so it needs a copy.
        std::copy (a, a + p, prev.begin());
        for (int j = 1; j < i; ++j)
            a[j - 1] = prev[(size_t)j - 1] + k * prev[(size_t)(i - j) - 1];
        a[i - 1] = k;
        e = next;
    }
    return e;
}

// Undoes the Levinson recursion from order p down: the last coefficient of each order is its
// reflection coefficient. {-0.6, 0.2} gives k2 = 0.2, then (-0.6 + 0.12) / 0.96 = -0.5 for k1.
// After a false return k is only partly filled.
bool toReflection (const double* coeffs, int p, double* k)
{
    std::vector<double> a (coeffs, coeffs + p), prev ((size_t)p);
    for (int m = p; m >= 1; --m)
    {
        const double km = a[(size_t)m - 1];
        // An all-pole filter is stable when every reflection coefficient is below 1 in magnitude;
        // the margin also keeps the division by d finite, and NaN fails the test.
        if (!(std::abs (km) < 0.99995)) return false;
        k[m - 1] = km;
        prev = a;
        const double d = 1.0 - km * km;
        for (int i = 1; i < m; ++i)
            a[(size_t)i - 1] = (prev[(size_t)i - 1] - km * prev[(size_t)(m - i) - 1]) / d;
    }
    return true;
}

// Fits an all-pole model to each windowed stretch of the take by autocorrelation, softens it, and
// stores it as reflection coefficients with a gain. A bad sample rate or a stop returns a mouth
// with no frames, which apply treats as nothing to do.
TalkMouth analyseMouth (const std::vector<float>& source, const std::vector<float>& leadPitch, double fs, float tone,
                        float mouth, const StopTest& stop)
{
    TalkMouth out;
    if (!(fs > 0.0)) return out;
    // At 48 kHz this gives order 44, a hop of 240 samples and a window of 1440.
    const int p = (int)std::clamp (nearest (fs / 1100.0), 20L, 48L);
    const int hop = (int)std::max (nearest (0.005 * fs), 32L);
    // Two frames more than whole hops, so the last sample still has a following frame to
    // interpolate towards.
    const int frames = (int)(source.size() / (size_t)hop) + 2;
    const int w = (int)std::max (nearest (0.03 * fs), 256L);
    std::vector<double> window ((size_t)w);
    double windowPower = 0.0;
    for (int i = 0; i < w; ++i)
    {
        window[(size_t)i] = 0.5 - 0.5 * std::cos (2.0 * kPi * (i + 0.5) / w);
        windowPower += window[(size_t)i] * window[(size_t)i];
    }
    // Limited to half an octave either way, a reading speed between 0.71 and 1.41.
    const double ratio = std::pow (2.0, std::clamp ((double)tone, -6.0, 6.0) / 12.0);
    const double m = std::clamp ((double)mouth, 0.0, 1.0);
    // Each pole is pulled towards zero by this factor, which widens the formants: 0.9985 at full
    // mouth, 0.9705 at none.
    const double gamma = 1.0 - (std::pow (1.0 - m, 1.6) * 0.028 + 0.0015);
    // Balances the level against the mouth amount: 0 dB at 0.6, about -1.1 dB at 1 and +1.6 dB at
    // 0.
    const double g = std::pow (10.0, (m - 0.6) * -2.65 / 20.0);

    out.order = p;
    out.hop = hop;
    out.frames = frames;
    out.reflection.assign ((size_t)frames * (size_t)p, 0.0f);
    out.gain.assign ((size_t)frames, 0.0f);
    std::vector<double> v ((size_t)w), r ((size_t)p + 1), a ((size_t)p), k ((size_t)p);
    const auto n = (std::int64_t)source.size();
    for (int f = 0; f < frames; ++f)
    {
        if (f % 256 == 0 && stopAsked (stop)) return {};
        const double c = (double)f * hop;
        double last = 0.0;
        bool any = false;
        for (int i = 0; i < w; ++i)
        {
            // The formant shift reads the source faster or slower around the frame centre.
            const double at = (i - w / 2) * ratio + c;
            const double fl = std::floor (at);
            const auto i0 = (std::int64_t)fl;
            const double t = at - fl;
            // Positions before or after the take read as zero, so windows at both ends need no
            // special case.
            const double x0 = i0 >= 0 && i0 < n ? source[(size_t)i0] : 0.0;
            const double x1 = i0 + 1 >= 0 && i0 + 1 < n ? source[(size_t)(i0 + 1)] : 0.0;
            const double x = x0 + (x1 - x0) * t;
            any = any || x != 0.0;
            // The difference with the previous sample lifts the highs, so the model spends fewer
            // poles on the voice's downward tilt. It is taken on the resampled values, before the
            // window.
            v[(size_t)i] = (x - 0.95 * last) * window[(size_t)i];
            last = x;
        }
        // Skipped frames keep zero reflection and zero gain, so the carrier fades out there.
        if (!any) continue;
        for (int lag = 0; lag <= p; ++lag)
        {
            double s = 0.0;
            for (int i = lag; i < w; ++i)
                s += v[(size_t)i] * v[(size_t)(i - lag)];
            r[(size_t)lag] = s;
        }
        if (r[0] < w * 1e-14) continue;
        const float pitch = pitchAt (leadPitch, (std::int64_t)c, fs);
        // Width in Hz of the smoothing applied to the spectrum: half the fundamental, so that the
        // envelope does not trace single harmonics. The ratio is included because reading the
        // source faster raises its pitch too. For A4 with no shift it is 220 Hz; low notes stop at
        // 45.
        const double bw =
            std::isnan (pitch) ? 90.0 : std::max (ratio * 440.0 * std::pow (2.0, (pitch - 69.0) / 12.0) * 0.5, 45.0);
        for (int lag = 1; lag <= p; ++lag)
        {
            const double x = 2.0 * kPi * bw * lag / fs;
            // Multiplying the autocorrelation by a Gaussian blurs the power spectrum by the same
            // amount at every frequency.
            r[(size_t)lag] *= std::exp (-0.5 * x * x);
        }
        // A tiny noise floor keeps the recursion well conditioned on nearly pure tones.
        r[0] *= 1.000001;
        const double err = levinson (r.data(), p, a.data());
        // Coefficient i is scaled by gamma to the power i + 1, which is what moves all poles
        // inward by the same factor.
        double gk = gamma;
        for (int i = 0; i < p; ++i, gk *= gamma)
            a[(size_t)i] *= gk;
        // An unstable frame is left silent; its gain is still zero because that is written last.
        if (!toReflection (a.data(), p, k.data())) continue;
        for (int i = 0; i < p; ++i)
            out.reflection[(size_t)f * (size_t)p + (size_t)i] = (float)k[(size_t)i];
        // Dividing by the window's power turns the prediction error into a mean square per sample,
        // so the gain follows the take's loudness whatever the window length.
        out.gain[(size_t)f] = (float)(g * std::sqrt (std::max (err, 0.0) / windowPower));
    }
    return out;
}

// Runs the lattice with coefficients refreshed every 16 samples by interpolating between the two
// mouth frames around the block. The gain moves linearly inside the block, so loudness changes
// without steps.
bool TalkMouth::apply (std::vector<float>& left, std::vector<float>& right, const StopTest& stop) const
{
    // With no mouth the carrier passes unchanged, and that is not a stop.
    if (frames <= 0 || order <= 0 || hop <= 0) return true;
    const auto length = (std::int64_t)std::min (left.size(), right.size());
    const int p = order;
    std::vector<double> k ((size_t)p), bl ((size_t)p + 1, 0.0), br ((size_t)p + 1, 0.0);
    // Starting from zero fades the first 16 samples in.
    double g = 0.0;
    for (std::int64_t n0 = 0; n0 < length; n0 += 16)
    {
        // 65536 is a multiple of the block length, so the block starts do land on it.
        if (n0 % 65536 == 0 && stopAsked (stop)) return false;
        const double pos = (double)n0 / hop;
        const int i = std::max (std::min ((int)pos, frames - 2), 0);
        const int i1 = std::min (i + 1, frames - 1);
        const double u = pos - i;
        for (int m = 0; m < p; ++m)
        {
            // A value between two reflection coefficients below 1 in magnitude is below 1 too, so
            // blending keeps the filter stable. Blending direct-form coefficients would not
            // promise that.
            const double k0 = reflection[(size_t)i * (size_t)p + (size_t)m];
            const double k1 = reflection[(size_t)i1 * (size_t)p + (size_t)m];
            k[(size_t)m] = k0 + (k1 - k0) * u;
        }
        const double target = gain[(size_t)i] + (gain[(size_t)i1] - gain[(size_t)i]) * u;
        const int count = (int)std::min<std::int64_t> (16, length - n0);
        const double step = (target - g) / count;
        for (int s = 0; s < count; ++s)
        {
            g += step;
            // Both channels share coefficients and gain but keep separate delay lines, which
            // preserves the carrier's stereo picture.
            for (auto* ch : {&left, &right})
            {
                auto& b = ch == &left ? bl : br;
                double e = (*ch)[(size_t)(n0 + s)];
                // Must run from p down: b[m] takes b[m - 1] as the previous sample left it, before
                // the next step overwrites that.
                for (int m = p; m >= 1; --m)
                {
                    e -= k[(size_t)m - 1] * b[(size_t)m - 1];
                    b[(size_t)m] = b[(size_t)m - 1] + k[(size_t)m - 1] * e;
                }
                // The state is stored before the gain, so a gain change never feeds back through
                // the filter.
                b[0] = e;
                (*ch)[(size_t)(n0 + s)] = (float)(e * g);
            }
        }
        // Drops the rounding error the 16 small steps have gathered.
        g = target;
    }
    return true;
}

namespace
{
constexpr size_t kTwiddleSize = 8192; // the largest transform of this file

// cos and sin of 2 pi j / n for j < n / 2.
std::vector<std::array<double, 2>> twiddles (size_t n)
{
    std::vector<std::array<double, 2>> t (n / 2);
    for (size_t j = 0; j < n / 2; ++j)
        t[j] = {std::cos (2.0 * kPi * (double)j / (double)n), std::sin (2.0 * kPi * (double)j / (double)n)};
    return t;
}
} // namespace

// Radix-2 transform in place. Forward then inverse returns the input times n, so callers divide by
// the size. A length that is not a power of two leaves the data untouched without a report.
void fft (std::vector<std::array<double, 2>>& d, bool inverse)
{
    const size_t n = d.size();
    if (n < 2 || (n & (n - 1)) != 0) return;
    // Reorders to bit-reversed positions, with j counting in mirrored binary: for n = 8, entry 1
    // trades places with 4. The i < j test swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap (d[i], d[j]);
    }
    // Twiddles of the largest stage: the convolution runs thousands of transforms of one size,
    // and a sine and cosine per butterfly cost more than the rest. Up to kTwiddleSize one table
    // made once serves every size (a power-of-two stride into it gives the same values, bit for
    // bit); a larger transform makes its own.
    static const std::vector<std::array<double, 2>> shared = twiddles (kTwiddleSize);
    std::vector<std::array<double, 2>> own;
    if (n > kTwiddleSize) own = twiddles (n);
    const auto& twiddle = n > kTwiddleSize ? own : shared;
    const size_t scale = n > kTwiddleSize ? 1 : kTwiddleSize / n;
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t len = 2; len <= n; len <<= 1)
    {
        // Step through the table for this stage. With n = 2048 the shared table is four times too
        // fine, so the last stage reads every fourth entry.
        const size_t stride = n / len * scale;
        for (size_t i = 0; i < n; i += len)
            for (size_t j = 0; j < len / 2; ++j)
            {
                const double wr = twiddle[j * stride][0], wi = sign * twiddle[j * stride][1];
                auto& x = d[i + j];
                auto& y = d[i + j + len / 2];
                const double vr = y[0] * wr - y[1] * wi, vi = y[0] * wi + y[1] * wr;
                y = {x[0] - vr, x[1] - vi};
                x = {x[0] + vr, x[1] + vi};
            }
    }
}

// Gives each band's median level over the frames that carry sound, relative to the middle of the
// spectrum, so overall loudness does not matter. It needs four full frames of 2048 samples; on
// false, `levels` is not filled.
bool measureBands (const std::vector<float>& left, const std::vector<float>& right, double fs, float levels[12])
{
    const size_t n = std::min (left.size(), right.size());
    if (n < 8192 || !(fs > 0.0)) return false;
    constexpr int size = 2048;
    const int frames = (int)(n / size);
    std::vector<double> window (size);
    for (int i = 0; i < size; ++i)
        window[(size_t)i] = 0.5 - 0.5 * std::cos (2.0 * kPi * i / size);
    // 500 and 2000 Hz as bin numbers, multiplied out with the frame size: bins 21 and 85 at 48
    // kHz.
    const int refStart = std::max ((int)(1024000.0 / fs), 1);
    const int refEnd = std::max ((int)(4096000.0 / fs), refStart + 1);
    int bandStart[kBrightBands], bandEnd[kBrightBands];
    for (int b = 0; b < kBrightBands; ++b)
    {
        // Each band spans a quarter octave to either side of its centre and at least one bin.
        // Where a low sample rate puts a band past the last bin, the range is empty and the band
        // reads as -120 dB.
        bandStart[b] = std::max ((int)std::floor (kBandHz[b] * std::pow (2.0, -0.25) * size / fs), 1);
        bandEnd[b] = std::min (
            std::max ((int)std::ceil (kBandHz[b] * std::pow (2.0, 0.25) * size / fs), bandStart[b] + 1), size / 2);
    }
    std::vector<double> energy ((size_t)frames, 0.0);
    std::vector<std::array<double, kBrightBands>> frameLevels ((size_t)frames);
    std::vector<std::array<double, 2>> buf (size);
    double top = 0.0;
    for (int f = 0; f < frames; ++f)
    {
        double e = 0.0;
        for (int i = 0; i < size; ++i)
        {
            const size_t at = (size_t)f * size + (size_t)i;
            const double x = (left[at] + right[at]) * 0.5 * window[(size_t)i];
            buf[(size_t)i] = {x, 0.0};
            e += x * x;
        }
        energy[(size_t)f] = e;
        top = std::max (top, e);
        // Nearly silent frames get no levels; the selection below repeats this threshold so that
        // they are never read.
        if (e <= 1e-12) continue;
        fft (buf, false);
        auto power = [&] (int j)
        { return buf[(size_t)j][0] * buf[(size_t)j][0] + buf[(size_t)j][1] * buf[(size_t)j][1]; };
        auto meanPower = [&] (int a, int b)
        {
            double s = 0.0;
            for (int j = a; j < b; ++j)
                s += power (j);
            return b > a ? s / (b - a) : 0.0;
        };
        const double ref = meanPower (refStart, std::min (refEnd, size / 2 + 1));
        for (int b = 0; b < kBrightBands; ++b)
            frameLevels[(size_t)f][(size_t)b] =
                10.0 * std::log10 (meanPower (bandStart[b], bandEnd[b]) / (ref + 1e-30) + 1e-12);
    }
    if (!(top > 0.0)) return false;
    std::vector<int> used;
    // Keeps frames within 30 dB of the loudest, so tails and gaps do not sway the medians.
    for (int f = 0; f < frames; ++f)
        if (energy[(size_t)f] > 1e-12 && energy[(size_t)f] > 0.001 * top) used.push_back (f);
    if (used.size() < 4) return false;
    for (int b = 0; b < kBrightBands; ++b)
    {
        std::vector<double> xs;
        for (int f : used)
            xs.push_back (frameLevels[(size_t)f][(size_t)b]);
        std::sort (xs.begin(), xs.end());
        levels[b] = (float)xs[xs.size() / 2];
    }
    return true;
}

// Overlap-add convolution that keeps the channel's length and removes the delay of a symmetric
// filter. The channel is written only at the end, so a stop leaves it as it was. An empty or too
// long filter changes nothing and returns true.
bool convolve (std::vector<float>& channel, const std::vector<float>& taps, const StopTest& stop)
{
    constexpr int size = 8192;
    const int t = (int)taps.size();
    if (t == 0 || t >= size || channel.empty()) return true;
    // A block plus the filter's tail fills the transform exactly, so nothing wraps round: 7170
    // samples for 1023 taps.
    const int block = size + 1 - t;
    std::vector<std::array<double, 2>> filter (size, {0.0, 0.0}), buf (size);
    for (int i = 0; i < t; ++i)
        filter[(size_t)i] = {taps[(size_t)i], 0.0};
    fft (filter, false);
    const size_t n = channel.size();
    // Room for a whole transform starting at the last block, and for the shifted read at the end.
    std::vector<double> acc (n + (size_t)t + (size_t)size, 0.0);
    for (size_t start = 0; start < n; start += (size_t)block)
    {
        if (stopAsked (stop)) return false;
        std::fill (buf.begin(), buf.end(), std::array<double, 2>{0.0, 0.0});
        for (int i = 0; i < block && start + (size_t)i < n; ++i)
            buf[(size_t)i] = {channel[start + (size_t)i], 0.0};
        fft (buf, false);
        for (int j = 0; j < size; ++j)
        {
            const auto x = buf[(size_t)j], h = filter[(size_t)j];
            buf[(size_t)j] = {x[0] * h[0] - x[1] * h[1], x[0] * h[1] + x[1] * h[0]};
        }
        fft (buf, true);
        for (int i = 0; i < size; ++i)
            acc[start + (size_t)i] += buf[(size_t)i][0] / size;
    }
    // Reading from the middle tap onwards lines the output up with the input.
    for (size_t i = 0; i < n; ++i)
        channel[i] = (float)acc[i + (size_t)(t / 2)];
    return true;
}

// Builds one fixed filter for the whole take from the gap between the target and measured levels,
// so it corrects the average colour and not single notes. Audio too short or too quiet to measure
// passes unchanged.
bool matchBrightness (std::vector<float>& left, std::vector<float>& right, double fs, float amountIn,
                      const StopTest& stop)
{
    const double amount = std::clamp ((double)amountIn, 0.0, 1.0);
    float measured[kBrightBands];
    if (amount <= 0.001 || !measureBands (left, right, fs, measured)) return true;
    double c[kBrightBands];
    for (int b = 0; b < kBrightBands; ++b)
    {
        // A target of -7.5 dB with -20 measured asks for +12.5, which amount 0.5 turns into 6.25
        // dB.
        c[b] = std::clamp (kTargetDb[b] - measured[b], -12.0, 20.0);
        if (b < 2) c[b] = std::min (c[b], 0.0); // the lows only get cuts
        c[b] *= amount;
    }
    constexpr int size = 8192, taps = 1023;
    std::vector<std::array<double, 2>> h (size, {0.0, 0.0});
    for (int j = 0; j <= size / 2; ++j)
    {
        // The floor of 1 Hz keeps the logarithm below finite for bin 0.
        const double f = std::max (j * fs / size, 1.0);
        double db;
        if (f <= kBandHz[0])
            db = c[0];
        else if (f >= kBandHz[kBrightBands - 1])
            db = c[kBrightBands - 1];
        else
        {
            int b = 0;
            while (f > kBandHz[b + 1])
                ++b;
            // Interpolates over octaves, not Hz; outside the table the end bands' corrections
            // hold.
            const double u =
                (std::log2 (f) - std::log2 (kBandHz[b])) / (std::log2 (kBandHz[b + 1]) - std::log2 (kBandHz[b]));
            db = c[b] + (c[b + 1] - c[b]) * u;
        }
        const double mag = std::pow (10.0, db / 20.0);
        h[(size_t)j] = {mag, 0.0};
        // The mirrored half makes the impulse response real and symmetric about time 0. Bins 0 and
        // size / 2 have no partner.
        if (j > 0 && j < size / 2) h[(size_t)(size - j)] = {mag, 0.0};
    }
    fft (h, true);
    std::vector<float> fir (taps);
    for (int i = 0; i < taps; ++i)
    {
        // Negative times sit at the end of the transform: lag -1 reads index 8191. Windowing the
        // cut ends limits ripple in the response.
        const int lag = i - taps / 2; // -511 .. +511 around time 0
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * (i + 0.5) / taps);
        fir[(size_t)i] = (float)(h[(size_t)((lag + size) % size)][0] / size * w);
    }
    auto energy = [] (const std::vector<float>& l, const std::vector<float>& r)
    {
        double s = 0.0;
        for (float x : l)
            s += (double)x * x;
        for (float x : r)
            s += (double)x * x;
        return s;
    };
    const double before = energy (left, right);
    if (!convolve (left, fir, stop) || !convolve (right, fir, stop)) return false;
    const double after = energy (left, right);
    if (before > 1e-20 && after > 1e-20)
    {
        // Energy to the power 0.25 is half the full level correction: if the filter quadruples the
        // energy (+6 dB), the gain is 0.71 (-3 dB). One factor for both channels keeps their
        // balance.
        const auto k = (float)std::pow (before / after, 0.25);
        for (auto* ch : {&left, &right})
            for (auto& x : *ch)
                x *= k;
    }
    return true;
}

// One resonance value sets the Q of both edges, from 0.7071 (no peak) to about 5.
void cutFilters (std::vector<float>& left, std::vector<float>& right, double fs, float lowCut, float highCut,
                 float resonance)
{
    const double q = std::pow (std::clamp ((double)resonance, 0.0, 1.0), 1.5) * 4.3 + 0.7071;
    // Lowers the level as the resonant peaks grow, down to about 0.38 at full resonance.
    const auto comp = (float)(q > 0.72 ? 1.0 / std::sqrt (q / 0.7071) : 1.0);
    Biquad hp, lp;
    hp.design (BiquadType::highPass, fs, std::max (std::min ((double)lowCut, 0.45 * fs), 10.0), q, 0.0);
    // A high cut of 19.5 kHz or more, the default included, or one too close to half the sample
    // rate leaves the low pass out.
    const bool lowPassOn = highCut < 19500.0f && highCut < 0.45 * fs;
    lp.design (BiquadType::lowPass, fs, std::max ((double)highCut, 10.0), q, 0.0);
    for (auto* ch : {&left, &right})
    {
        runBiquad (hp, *ch);
        if (lowPassOn) runBiquad (lp, *ch);
        for (auto& x : *ch)
            x *= comp;
    }
}

// Keeps the take's unvoiced stretches, high-passed, as a layer as long as the source. With no
// pitch curve the layer is silent, since nothing tells consonants from vowels.
std::vector<float> consonantLayer (const std::vector<float>& source, const std::vector<float>& leadPitch, double fs)
{
    std::vector<float> out (source.size(), 0.0f);
    if (source.empty() || leadPitch.empty() || !(fs > 0.0)) return out;
    std::vector<float> mask (source.size());
    for (size_t i = 0; i < source.size(); ++i)
        mask[i] = std::isnan (pitchAt (leadPitch, (std::int64_t)i, fs)) ? 1.0f : 0.0f;
    const double c = 1.0 - std::exp (-1.0 / (0.006 * fs));
    // Forward, then backward over the forward result.
    double y = 0.0;
    // Here the passes are chained, unlike in smoothBothWays, so their lags cancel and the fade
    // lies evenly around each voicing edge. Starting both from zero also fades the layer at the
    // ends of the take.
    for (auto& m : mask)
    {
        y += (m - y) * c;
        m = (float)y;
    }
    y = 0.0;
    for (size_t i = mask.size(); i-- > 0;)
    {
        y += (mask[i] - y) * c;
        mask[i] = (float)y;
    }
    out = source;
    // Two passes double the slope to 24 dB per octave, which keeps more of the voice's low end out
    // of the layer.
    runBiquad (highPass (fs, 1600.0), out);
    runBiquad (highPass (fs, 1600.0), out);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] *= mask[i];
    return out;
}

// Adds a delayed, phase-turned copy of the mid signal to the left and subtracts it from the right,
// so the sum of the two channels stays what it was.
void addWidth (std::vector<float>& left, std::vector<float>& right, double fs, float amountIn)
{
    const double amount = std::clamp ((double)amountIn, 0.0, 1.0);
    if (amount <= 0.001) return;
    const size_t n = std::min (left.size(), right.size());
    std::vector<float> mid (n);
    for (size_t i = 0; i < n; ++i)
        mid[i] = (left[i] + right[i]) * 0.5f;
    for (double hz : {310.0, 970.0, 2300.0, 5100.0})
        runBiquad (allPass (fs, hz, 0.55), mid);
    // 9 ms, 432 samples at 48 kHz. Audio shorter than that gets a silent side signal and no width.
    const auto delay = (size_t)(0.009 * fs);
    std::vector<float> side (n, 0.0f);
    for (size_t i = delay; i < n; ++i)
        side[i] = mid[i - delay];
    // Keeps the lows out of the side signal, so they stay in the centre.
    runBiquad (highPass (fs, std::max (std::min (220.0, 0.45 * fs), 10.0)), side);
    const auto k = (float)(amount * 0.85);
    for (size_t i = 0; i < n; ++i)
    {
        left[i] += side[i] * k;
        right[i] -= side[i] * k;
    }
}

// Turns down only the band above the split, when it holds more than 12 % of the energy. Both
// channels share one gain, so an "s" does not move across the stereo picture.
void deEss (std::vector<float>& left, std::vector<float>& right, double fs, float amountIn)
{
    const double amount = std::clamp ((double)amountIn, 0.0, 1.0);
    if (amount <= 0.001) return;
    const size_t n = std::min (left.size(), right.size());
    const auto split = highPass (fs, std::max (std::min (4500.0, 0.45 * fs), 10.0));
    std::vector<float> hl (left.begin(), left.begin() + (std::ptrdiff_t)n),
        hr (right.begin(), right.begin() + (std::ptrdiff_t)n);
    runBiquad (split, hl);
    runBiquad (split, hr);
    const double a = std::exp (-1.0 / (0.004 * fs));
    double full = 0.0, high = 0.0;
    std::vector<float> gain (n, 1.0f);
    for (size_t i = 0; i < n; ++i)
    {
        full = a * full + (1.0 - a) * ((double)left[i] * left[i] + (double)right[i] * right[i]) * 0.5;
        high = a * high + (1.0 - a) * ((double)hl[i] * hl[i] + (double)hr[i] * hr[i]) * 0.5;
        if (full > 1e-14 && high / full > 0.12)
        {
            // The cut grows with the excess: a share of 0.48 is four times the limit, giving 6 dB,
            // or half the band's amplitude at full amount.
            const double cut = std::min (10.0 * std::log10 (high / full / 0.12), 18.0);
            gain[i] = (float)std::pow (10.0, -cut * amount / 20.0);
        }
    }
    // Taking the smaller value makes the gain dip ahead of the "s" and recover after it.
    smoothBothWays (gain, 1.0 - std::exp (-1.0 / (0.002 * fs)), 1.0f,
                    [] (float x, float y) { return std::min (x, y); });
    for (size_t i = 0; i < n; ++i)
    {
        // Subtracting part of the band scales it without splitting the signal, so samples with
        // gain 1 come through unaltered.
        left[i] -= (1.0f - gain[i]) * hl[i];
        right[i] -= (1.0f - gain[i]) * hr[i];
    }
}

// Derives the gate from the take, so the choir falls silent where the singer does, whatever the
// synth does there.
std::vector<float> gateCurve (const std::vector<float>& source, double fs, float amountIn)
{
    const double amount = std::clamp ((double)amountIn, 0.0, 1.0);
    std::vector<float> gate (source.size(), 1.0f);
    if (amount <= 0.001 || source.empty()) return gate;
    const double a = std::exp (-1.0 / (0.01 * fs));
    std::vector<float> env (source.size());
    double e = 0.0;
    for (size_t i = 0; i < source.size(); ++i)
    {
        e = a * e + (1.0 - a) * (double)source[i] * source[i];
        env[i] = (float)e;
    }
    // Every 256th value is enough for a percentile and keeps the sort short.
    std::vector<float> samples;
    for (size_t i = 0; i < env.size(); i += 256)
        samples.push_back (env[i]);
    std::sort (samples.begin(), samples.end());
    const double h = samples[std::min ((size_t)((double)samples.size() * 0.95), samples.size() - 1)];
    // The envelope is a power, hence the division by 10. The threshold lies 30 dB below the loud
    // level at amount 0.5 and 10 dB below it at 1.
    const double threshold = h * std::pow (10.0, -(50.0 - 40.0 * amount) / 10.0);
    // The strict comparison keeps the gate shut for an all-silent take, where the threshold is
    // zero.
    for (size_t i = 0; i < env.size(); ++i)
        gate[i] = env[i] > threshold ? 1.0f : 0.0f;
    // Taking the larger value opens the gate before the sound and closes it after, so onsets are
    // not clipped.
    smoothBothWays (gate, 1.0 - std::exp (-1.0 / (0.006 * fs)), 0.0f,
                    [] (float x, float y) { return std::max (x, y); });
    return gate;
}

bool finishTalkBox (std::vector<float>& left, std::vector<float>& right, const std::vector<float>& source,
                    const std::vector<float>& leadPitch, double fs, const TalkSettings& st,
                    const std::vector<TalkNoteSpan>* midiNotes, const StopTest& stop, const ProgressReport& progress)
{
    const auto mouth = analyseMouth (source, leadPitch, fs, st.tone, st.tbMouth, stop);
    // Must come before apply: a stopped analysis returns a mouth with no frames, which apply would
    // accept and pass the carrier through.
    if (stopAsked (stop)) return false;
    if (progress) progress (0.85f);
    if (!mouth.apply (left, right, stop)) return false;
    if (!matchBrightness (left, right, fs, st.svBright, stop)) return false;
    if (stopAsked (stop)) return false;
    // A fixed lift of about 4.9 dB before the consonants join, so it shifts the balance between
    // the two.
    for (auto* ch : {&left, &right})
        for (auto& x : *ch)
            x *= 1.76f;
    cutFilters (left, right, fs, st.svLowCut, st.svHighCut, st.svResonance);

    auto consonants = consonantLayer (source, leadPitch, fs);
    const auto c = (float)(std::clamp ((double)st.tbConsonants, 0.0, 1.0) * 0.9);
    if (midiNotes != nullptr && !leadPitch.empty())
    {
        // MIDI mode: consonants only while a choir note sounds.
        const int frames = (int)leadPitch.size();
        std::vector<float> frameMask ((size_t)frames, 0.0f);
        for (const auto& note : *midiNotes)
        {
            // Clamped before the cast: a note may reach far outside the take.
            const int a = (int)std::clamp (std::floor (note.start), 0.0, (double)frames);
            // Rounding outwards covers frames a note only touches: 2.3 to 4.1 opens frames 2, 3
            // and 4. Overlapping notes simply set a frame twice.
            const int b = (int)std::clamp (std::ceil (note.end), 0.0, (double)frames);
            for (int f = a; f < b; ++f)
                frameMask[(size_t)f] = 1.0f;
        }
        // An 8 ms glide in one direction, so the consonants fade in just after a note starts and
        // out just after it ends.
        const double k = std::exp (-1.0 / (0.008 * fs));
        double g = 0.0;
        for (size_t i = 0; i < consonants.size(); ++i)
        {
            const int f = std::min ((int)((double)i / (0.01 * fs)), frames - 1);
            g = frameMask[(size_t)f] + (g - frameMask[(size_t)f]) * k;
            consonants[i] *= (float)g;
        }
    }
    const size_t n = std::min ({left.size(), right.size(), consonants.size()});
    for (size_t i = 0; i < n; ++i)
    {
        // The same signal on both sides places the consonants in the centre.
        left[i] += c * consonants[i];
        right[i] += c * consonants[i];
    }
    addWidth (left, right, fs, st.svWidth);
    deEss (left, right, fs, st.svDeEss);
    if (st.svGate > 0.001f)
    {
        const auto gate = gateCurve (source, fs, st.svGate);
        for (auto* ch : {&left, &right})
            for (size_t i = 0; i < std::min (ch->size(), gate.size()); ++i)
                (*ch)[i] *= gate[i];
    }
    if (progress) progress (1.0f);
    return true;
}

// Hands out copies of the finished voices. Capturing by reference is fine because the call returns
// before `voices` can go away.
bool singTalkBox (std::vector<float>& left, std::vector<float>& right, const std::vector<TalkVoice>& voices,
                  const std::vector<float>& source, const std::vector<float>& leadPitch, double fs,
                  const TalkSettings& settings, const std::vector<TalkNoteSpan>* midiNotes, const StopTest& stop,
                  const ProgressReport& progress)
{
    return singTalkBox (
        left, right, (int)voices.size(), [&] (int i, TalkVoice& v) { v = voices[(size_t)i]; }, source, leadPitch, fs,
        settings, midiNotes, stop, progress);
}

// Sings, then finishes. `source` must not be one of the output channels, since these are cleared
// first.
bool singTalkBox (std::vector<float>& left, std::vector<float>& right, int seats, const VoiceMaker& voiceOf,
                  const std::vector<float>& source, const std::vector<float>& leadPitch, double fs,
                  const TalkSettings& settings, const std::vector<TalkNoteSpan>* midiNotes, const StopTest& stop,
                  const ProgressReport& progress)
{
    // Comes before the early return, so output of the right length and silent is promised even
    // when there is nothing to sing.
    left.assign (source.size(), 0.0f);
    right.assign (source.size(), 0.0f);
    if (seats <= 0 || source.empty() || leadPitch.empty() || !(fs > 0.0)) return true;
    // A damaged take sample would poison the mouth and the gate: it counts as silence.
    if (!std::all_of (source.begin(), source.end(), [] (float x) { return std::isfinite (x); }))
    {
        auto cleaned = source;
        for (auto& x : cleaned)
            if (!std::isfinite (x)) x = 0.0f;
        // Calls itself once at most: the cleaned copy has only finite samples and passes the test.
        return singTalkBox (left, right, seats, voiceOf, cleaned, leadPitch, fs, settings, midiNotes, stop, progress);
    }
    // Reused for every singer, so `voiceOf` must set both fields or the previous singer's values
    // carry over.
    TalkVoice voice;
    for (int i = 0; i < seats; ++i)
    {
        if (stopAsked (stop)) return false;
        voiceOf (i, voice);
        addSingerCarrier (left, right, voice.synthNotes, voice.singer, seats, settings, fs);
        // Singing takes the first 70 % of the bar: with four seats, 0.175 after the first.
        if (progress) progress ((float)(i + 1) * 0.7f / (float)seats);
    }
    return finishTalkBox (left, right, source, leadPitch, fs, settings, midiNotes, stop, progress);
}
} // namespace trobe::choir
