/*
 * Turns the voice's level into two results: filter settings sent to a linked beat, and a slow
 * placement gain that sets the voice against that beat. BeatModule::process smooths a voice
 * activity from the block level, scales the dip depths by it and writes the record to the key
 * slot, then may filter the vocal with the same corners. SitOnBeat::process first takes over a
 * loaded map, then pairs metered voice powers with beat powers by timeline index, sums them per
 * cell and derives the gain from the totals. Without allocate() there is no map, so the totals
 * stay zero and no placement happens.
 */
#include "vocal/processor/stages/beat_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "foundation/diag_log.h"
#include "foundation/number_text.h"

namespace trobe
{
namespace
{
// Samples per timeline index. It spaces the control records and also converts the meter's block
// index back to samples in addReading, so both sides of the link must count with it.
constexpr std::int64_t kProdIndex = link::prodIndexSamples;

// Cells are read by the state save while the audio thread adds to them: every access is a
// relaxed atomic word, so a read is at worst one measurement off.
float loadCell (const std::vector<float>& a, std::size_t i) noexcept
{
    return std::atomic_ref<const float> (a[i]).load (std::memory_order_relaxed);
}

void storeCell (std::vector<float>& a, std::size_t i, float v) noexcept
{
    std::atomic_ref<float> (a[i]).store (v, std::memory_order_relaxed);
}

// The acquire here pairs with the release in unlock, so whoever takes the lock sees the pending
// list, rate and flag as the last holder left them. It never waits, which is what lets the audio
// thread use it.
bool tryLockOnce (std::atomic<int>& w) noexcept
{
    int expected = 0;
    return w.compare_exchange_strong (expected, 1, std::memory_order_acquire);
}

// Message thread: 20 quick tries, then yield between tries.
void lockSpin (std::atomic<int>& w) noexcept
{
    for (int i = 0; ! tryLockOnce (w); ++i)
        if (i >= 19)
            std::this_thread::yield();
}

void unlock (std::atomic<int>& w) noexcept { w.store (0, std::memory_order_release); }

void putFloat (juce::MemoryOutputStream& out, float v) { out.writeFloat (v); } // little-endian
} // namespace

//==============================================================================
// Beat module

float BeatModule::effectiveHighPass (float highPass, float mix) noexcept
{
    // Interpolates in log frequency, so equal mix steps are equal musical intervals: highPass 200
    // at mix 0.5 gives sqrt(20 * 200), about 63 Hz. A non-finite corner counts as fully open.
    const double m = std::clamp ((double) mix, 0.0, 1.0);
    const double lo = std::log (20.0);
    const double hp = std::isfinite (highPass) ? std::max ((double) highPass, 20.0) : 20.0;
    return (float) std::exp (lo + (std::log (hp) - lo) * m);
}

float BeatModule::effectiveLowPass (float lowPass, float mix) noexcept
{
    const double m = std::clamp ((double) mix, 0.0, 1.0);
    const double hi = std::log (20000.0);
    // Mirror of the high-pass: 5000 Hz at mix 0.5 gives sqrt(20000 * 5000) = 10000 Hz. The 100 Hz
    // floor keeps the logarithm valid for zero or negative input.
    const double lp = std::isfinite (lowPass) ? std::clamp ((double) lowPass, 100.0, 20000.0) : 20000.0;
    return (float) std::exp (hi + (std::log (lp) - hi) * m);
}

float BeatModule::tremPeriodBeats (const BeatModuleInput& in) noexcept
{
    if (in.tremLink > 0.5f)
    {
        const int i = (int) in.vocalTremRate;
        if (i < 0)
            return 1.0f;
        // Beats per second divided by cycles per second gives beats per cycle: 120 BPM and 18 Hz
        // give 2 / 18, about 0.11 beat. The 0.1 Hz floor prevents a division by zero.
        if (i >= 8) // "Free": the vocal tremolo's rate in Hz at this tempo
            return (float) ((in.tempo / 60.0) / std::max ((double) in.vocalTremHz, 0.1));
        return vocalPeriods[(std::size_t) i];
    }
    return prodPeriods[(std::size_t) std::clamp ((int) in.tremRate, 0, 5)];
}

link::ProdControl BeatModule::makeControl (const BeatModuleInput& in, float a) noexcept
{
    link::ProdControl c;
    c.hpHz = effectiveHighPass (in.highPass, in.mix);
    c.lpHz = effectiveLowPass (in.lowPass, in.mix);
    c.on = in.on > 0.5f;
    c.midHz = in.midHz;
    c.tremShape = 0.85f;
    c.tremStereo = 0.0f;
    // Dip, resonance and mid gain follow the activity, so they relax when the voice pauses; the
    // tremolo depth does not. When off, these depths go to zero while the corners and mid
    // frequency are still filled in.
    if (c.on)
    {
        c.dip = in.dip * a;
        c.resonance = std::clamp (in.resonance * 0.4f, 0.0f, 1.0f) * a;
        c.midDb = in.midDb * a;
        c.tremDepthDb = in.tremDb;
    }
    else
    {
        c.dip = c.resonance = c.midDb = c.tremDepthDb = 0.0f;
    }
    c.tremPeriodBeats = tremPeriodBeats (in);
    if (in.tremLink > 0.5f)
    {
        c.tremShape = in.vocalTremShape;
        c.tremStereo = in.vocalTremStereo * 0.5f;
    }
    return c;
}

void BeatModule::prepare (double) noexcept
{
    activity = 0.0f;
    heldDb = -100.0f;
    activeSum = diagSamples = 0.0;
}

void BeatModule::process (float* left, float* right, int n, const BeatModuleInput& in, BeatFilter* vocalFilter) noexcept
{
    // An empty block leaves the smoothing state and the published status as they were.
    if (n <= 0)
        return;
    const double fs = in.sampleRate > 0.0 ? in.sampleRate : 44100.0;
    const float hp = effectiveHighPass (in.highPass, in.mix);
    const float lp = effectiveLowPass (in.lowPass, in.mix);

    // Block level in dB (mean of the channels' power).
    double p = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double l = left[i];
        p += right != nullptr ? (l * l + (double) right[i] * right[i]) * 0.5 : l * l;
    }
    // One NaN or infinite sample would otherwise stay in heldDb and activity for good; such a
    // block counts as silence.
    if (! std::isfinite (p))
        p = 0.0;
    p /= n < 2 ? 1.0 : (double) n;
    // The small offset keeps the logarithm finite: digital silence reads -140 dB.
    const float m = (float) (10.0 * std::log10 (p + 1.0e-14));

    heldDb = std::max (heldDb - 3.0f * (float) (n / fs), m);
    // The voice counts as active above -50 dB and within 20 dB of its recent peak. With a held
    // peak of -12 dB, a block at -35 dB is therefore treated as a pause.
    const float active = (m > -50.0f && m > heldDb - 20.0f) ? 1.0f : 0.0f;
    // Rises with a 20 ms time constant and falls with 300 ms, so word onsets act quickly and short
    // gaps do not pump. The exponential uses the block's duration, which makes the speed
    // independent of block size: 512 samples at 48 kHz close about 41% of a rising gap.
    const double tau = active > activity ? 0.02 : 0.3;
    const float r = (float) std::exp (-(n / fs) / tau);
    activity += (1.0f - r) * (active - activity);

    const int slot = in.keySlot;
    const auto now = in.linkMs >= 0 ? in.linkMs : link::nowMs();
    int st = in.sidechainState == 1 ? sidechainOnly : noLink;
    lastWrites = 0;

    bool send = true;
    if (in.on <= 0.5f)
    {
        const auto fsInt = (std::int64_t) fs;
        // The counter stops growing soon after four seconds, though only the one-second mark
        // matters. Until that mark records still go out with `on` false and zero depths, so the
        // receiver is told of the switch-off before the writes cease.
        if (offSamples < 4 * fsInt)
            offSamples += n;
        if (offSamples >= fsInt)
        {
            // Off for a second: stop sending and let the key plug-in's lease lapse.
            if (slot >= 0 && link::isProdAlive (slot, now))
                st = noLink;
            send = false;
        }
    }
    else
    {
        offSamples = 0;
    }

    if (send && ! in.offline && slot >= 0 && link::isProdAlive (slot, now))
    {
        lastControl = makeControl (in, activity);
        bool ok = true;
        if (in.playing && in.position >= 0)
        {
            // With 512-sample indices, position 1000 and n = 512 give first = 1 and last = 1511 /
            // 512 + 1 = 3, so indices 1, 2 and 3 are written. The extra index means the next one
            // is already there when the beat's side reaches it.
            const auto first = in.position / kProdIndex;
            const auto last = (in.position + n - 1) / kProdIndex + 1; // one index beyond the block
            for (auto k = first; k <= last; ++k)
            {
                // The write stands before `&& ok` so that it is still attempted after an earlier
                // one failed; a single failure is enough to report `leased`.
                ok = link::writeControl (slot, in.ownId, k, lastControl, now) && ok;
                ++lastWrites;
            }
        }
        // Index -1 gets the record whether or not the transport runs, so a stopped host still
        // delivers settings.
        ok = link::writeControl (slot, in.ownId, -1, lastControl, now) && ok;
        ++lastWrites;
        st = ok ? delivered : leased;
    }

    // Diagnostics, once a second of audio.
    activeSum += n * (double) activity;
    auto& log = kavro::diag::Log::instance();
    if (log.isEnabled())
    {
        diagSamples += n;
        if (diagSamples >= fs)
        {
            const auto id = (std::uint64_t) in.ownId;
            log.record (id, "Tavine", "TAV_ACT", (float) (activeSum * 100.0 / diagSamples), in.placementGainDb);
            activeSum = diagSamples = 0.0;
            const bool slotAlive = slot >= 0 && link::isProdAlive (slot, now);
            // Packs four facts into decimal digits: thousands for playing, hundreds for
            // non-realtime, tens for a live slot, units for the status. 1012 means playing, slot
            // alive, settings delivered.
            const float code = (in.playing ? 1000.0f : 0.0f) + (float) st + (in.nonRealtime ? 100.0f : 0.0f)
                               + (slotAlive ? 10.0f : 0.0f);
            log.record (id, "Tavine", "TAV_CTL", code, (float) (in.position / fs));
        }
    }

    status.store (st, std::memory_order_relaxed);
    highPassHz.store (hp, std::memory_order_relaxed);
    lowPassHz.store (lp, std::memory_order_relaxed);

    if (vocalFilter != nullptr)
    {
        // The vocal is filtered only with a key reference or in an offline run.
        if (in.on > 0.5f && in.voice > 0.5f && (in.hasKeyReference || in.offline))
        {
            vocalFilter->setRange (hp, lp, 0.0f);
            vocalFilter->process (left, right, n);
        }
        else
        {
            vocalFilter->setRange (0.0f, 1.0e9f, 0.0f); // passes the vocal unchanged
        }
    }
}

//==============================================================================
// Sit-on-the-beat

void SitOnBeat::allocate()
{
    // 65536 cells of 4096 samples cover about 93 minutes at 48 kHz; readings beyond that are not
    // mapped.
    vocal.assign ((std::size_t) numCells, 0.0f);
    beat.assign ((std::size_t) numCells, 0.0f);
    count.assign ((std::size_t) numCells, 0.0f);
}

void SitOnBeat::prepare (double sampleRate) noexcept { kWeightingDesign (meter, sampleRate); }

SitOnBeat::Result SitOnBeat::process (const float* left, const float* right, int n, const SitOnBeatInput& in) noexcept
{
    Result res;
    const double fs = in.sampleRate > 0.0 ? in.sampleRate : 44100.0;
    // Runs before the off and offline exits, so a loaded map is taken over even while placement is
    // switched off.
    applyPendingMap (fs);
    // Forgetting the cell on stop makes the next start measure its first cell afresh, even if
    // playback resumes in the same one.
    if (! in.playing)
        lastCell = -1;
    if (in.placeOn <= 0.5f || in.offline)
    {
        glideHome (n, fs);
        publish (0);
        return res;
    }
    const bool measuring = in.playing && in.sourceMode != 0 && in.bypass < 0.5f && (int) in.solo == 0;
    measure (left, right, n, in, fs, measuring);
    // Four seconds' worth of accepted readings, 375 at 48 kHz with 512-sample indices, must be in
    // the map before the ratio is trusted to move the gain. Until then gainDb stays where it is.
    if (totalCount < 4.0 * fs / (double) kProdIndex)
    {
        publish (in.sourceMode);
        return res;
    }
    const auto ratio = (float) (10.0 * std::log10 ((totalVocal + 1.0e-20) / (totalBeat + 1.0e-20)));
    if (! std::isfinite (ratio))
    {
        publish (in.sourceMode);
        return res;
    }
    place (ratio, n, fs, in, res);
    publish (2);
    return res;
}

void SitOnBeat::publish (int state) noexcept
{
    placeState.store (state, std::memory_order_relaxed);
    publishedGainDb.store (gainDb, std::memory_order_relaxed);
}

void SitOnBeat::glideHome (int n, double fs) noexcept
{
    // Back to 0 dB at 1 dB per second, never crossing it.
    const auto step = (float) (n / fs);
    gainDb = gainDb > 0.0f ? std::max (0.0f, gainDb - step) : std::min (0.0f, gainDb + step);
}

bool SitOnBeat::silentBlock (const float* left, const float* right, int n) const noexcept
{
    // Silence into a meter whose filters hold nothing: only its block count moves.
    if (! meter.filtersQuiet())
        return false;
    const float* other = right != nullptr ? right : left;
    int loud = 0;
    for (int i = 0; i < n; ++i)
        loud += (left[i] != 0.0f ? 1 : 0) | (other[i] != 0.0f ? 1 : 0);
    return loud == 0;
}

void SitOnBeat::measure (const float* left, const float* right, int n, const SitOnBeatInput& in, double fs,
                         bool measuring) noexcept
{
    // The clock is read at most once per block, and only when the link will be queried, so all
    // readings in the block are judged at the same time.
    const auto linkNow = measuring && in.sourceMode != 1 ? (in.linkMs >= 0 ? in.linkMs : link::nowMs()) : 0;
    // Applied once per finished 512-sample reading: 1536 / fs dB is 3 dB per second times 512 / fs
    // seconds, or 0.032 dB at 48 kHz.
    const auto decay = (float) std::pow (10.0, -1536.0 / fs / 10.0);
    // With no beat to set the voice against, no reading is taken: the meter keeps its block clock
    // as on silence, and its filters start again from rest when a beat comes.
    if (! measuring)
        for (auto* f : { &meter.shelfL, &meter.shelfR, &meter.highPassL, &meter.highPassR })
            f->clear();
    const bool silent = ! measuring || silentBlock (left, right, n);
    for (int i = 0; i < n; ++i)
    {
        if (silent)
        {
            bool published = false;
            // skipZeros returns how many samples it consumed; the -1 makes up for the loop's own
            // ++i.
            i += meter.skipZeros (in.playing ? in.position + i : -1, in.playing, n - i, published) - 1;
            if (! published)
                continue;
        }
        else
        {
            // Divides the output gain ramp back out, so fades and output level do not change the
            // measured voice. The floor limits the boost to 1000 times and avoids dividing by zero
            // when the ramp reaches silence.
            const float g = std::max ((in.rampStart + (float) (i + 1) * in.rampIncrement) * in.rampScale, 0.001f);
            const float l = left[i] / g;
            const float r = (right != nullptr ? right[i] : left[i]) / g;
            if (! meter.process (in.playing ? in.position + i : -1, l, r))
                continue;
        }
        const std::int64_t o = meter.lastBlockIndex;
        if (o < 0)
            continue;
        float t = meter.lastMeanSquare;
        vocalHold = std::max (decay * vocalHold, t);
        float v = 0.0f;
        if (measuring && readBeat (o, in, linkNow, t, v))
            addReading (o, t, v, in.nowMs);
    }
}

bool SitOnBeat::readBeat (std::int64_t index, const SitOnBeatInput& in, std::int64_t linkNow, float& voice,
                          float& beatPower) const noexcept
{
    if (in.sourceMode == 1)
    {
        // The ring reuses an entry every 64 indices, so the stored index must match. On a mismatch
        // beatPower keeps the caller's 0 and the threshold below rejects the reading.
        const IndexedLoudness* e = in.sidechainRing != nullptr ? &in.sidechainRing[index & 63] : nullptr;
        if (e != nullptr && e->index == index)
            beatPower = e->power;
        else
            voice = 0.0f;
    }
    else if (! link::readBeatLevel (in.keySlot, index, beatPower, linkNow))
    {
        return false;
    }
    // 1e-7 is -70 dB in power; a quieter beat gives no usable ratio.
    return beatPower >= 1.0e-7f;
}

void SitOnBeat::addReading (std::int64_t index, float t, float v, double nowMs) noexcept
{
    // With 512-sample indices a cell holds eight readings: index 1000 falls in cell 125.
    const std::int64_t cell = index * kProdIndex / cellSamples;
    if (cell > numCells - 1)
        return;
    const bool mapped = hasMap();
    // Clearing comes before the voice level test, so a cell where the voice has since gone quiet
    // ends up empty instead of keeping its old take. The cell's sums leave the totals first, which
    // keeps the totals equal to the sum of the cells.
    if (mapped && cell != lastCell)
    {
        // Each pass of the song measures the cell afresh.
        const auto c = (std::size_t) cell;
        totalVocal -= loadCell (vocal, c);
        totalBeat -= loadCell (beat, c);
        totalCount -= loadCell (count, c);
        storeCell (vocal, c, 0.0f);
        storeCell (beat, c, 0.0f);
        storeCell (count, c, 0.0f);
        // With no readings left, whatever remains in the totals is rounding residue, and it would
        // distort the next ratio.
        if (totalCount < 0.5)
            totalVocal = totalBeat = totalCount = 0.0;
        lastCell = cell;
    }
    if (t >= 1.0e-7f && t >= 0.01f * vocalHold) // within 20 dB of the voice's held level
    {
        if (mapped)
        {
            const auto c = (std::size_t) cell;
            storeCell (vocal, c, loadCell (vocal, c) + t);
            storeCell (beat, c, loadCell (beat, c) + v);
            storeCell (count, c, loadCell (count, c) + 1.0f);
            totalVocal += t;
            totalBeat += v;
            totalCount += 1.0;
        }
        // Counted even without a map; the timestamp is what allows place() to keep moving the
        // gain.
        accepted += 1.0;
        lastAcceptedMs = nowMs;
    }
}

void SitOnBeat::place (float ratio, int n, double fs, const SitOnBeatInput& in, Result& res) noexcept
{
    ratioDb.store (ratio, std::memory_order_relaxed);
    // A target of -2.5 dB and a measured ratio of -6 dB ask for +3.5 dB; a ratio of +10 dB would
    // ask for -12.5 and is held at -9.
    lastWantedDb = std::clamp (in.targetDb - ratio, -maxGainDb, maxGainDb);
    if (in.role == 0 && in.bypass < 0.5f)
    {
        res.publishLead = true;
        res.leadLevelDb = ratio + gainDb + in.sortieDb + (in.flLink > 0.5f ? in.flFaderDb : 0.0f);
    }
    if (in.nowMs - lastAcceptedMs < 1500.0)
    {
        // The gain moves at most 1.5 dB per second, and freezes in place once the last accepted
        // reading is 1.5 s old, so pauses in the song do not shift it.
        const auto step = 1.5f * (float) (n / fs);
        gainDb += std::clamp (lastWantedDb - gainDb, -step, step);
        gainDb = std::clamp (gainDb, -maxGainDb, maxGainDb);
    }
    // At 48 kHz with 512-sample blocks this is 93, so one block in 93 is due. The minimum of 1
    // avoids a modulo by zero when a block is longer than a second.
    const auto perSecond = std::max ((std::int64_t) (fs / n), (std::int64_t) 1);
    res.debugDue = (in.position / n) % perSecond == 0;
    if (res.debugDue)
    {
        debug.seconds.store (in.position / fs, std::memory_order_relaxed);
        debug.gainDb.store (gainDb, std::memory_order_relaxed);
        debug.ratioDb.store (ratio, std::memory_order_relaxed);
        debug.wantedDb.store (lastWantedDb, std::memory_order_relaxed);
        debug.accepted.store (accepted, std::memory_order_relaxed);
        debug.total.store (totalCount, std::memory_order_relaxed);
        // Raised last with release order, so a reader that acquires the new serial also sees the
        // values stored above.
        debug.serial.fetch_add (1, std::memory_order_release);
    }
}

juce::String SitOnBeat::mapText (double sampleRate) const
{
    if (! hasMap())
        return {};
    juce::MemoryOutputStream out;
    for (std::size_t c = 0; c < (std::size_t) numCells; ++c)
    {
        // Only cells with readings are written, 16 bytes each, so a sparse map stays small.
        const auto k = loadCell (count, c);
        if (! (k > 0.0f))
            continue;
        putFloat (out, (float) c);
        putFloat (out, loadCell (vocal, c));
        putFloat (out, loadCell (beat, c));
        putFloat (out, k);
    }
    if (out.getDataSize() == 0)
        return {};
    return "PM1;" + juce::String (sampleRate, 1) + ";" + out.getMemoryBlock().toBase64Encoding();
}

void SitOnBeat::parseMap (const juce::String& text)
{
    // Decoding happens before the lock is taken, so the audio thread is rarely turned away. Text
    // that fails a check leaves the list empty and the rate 0, which later clears the map.
    std::vector<float> list;
    double rate = 0.0;
    juce::StringArray tokens;
    tokens.addTokens (text, ";", "");
    if (tokens.size() == 3 && tokens[0] == "PM1")
    {
        juce::MemoryBlock bytes;
        if (bytes.fromBase64Encoding (tokens[2]))
        {
            rate = readDecimal (tokens[1], 0.0, 1.0e6).value_or (0.0);
            juce::MemoryInputStream in (bytes, false);
            // Caps the list at one record per cell and drops an incomplete trailing record.
            const auto records = std::min (bytes.getSize() / 16, (std::size_t) numCells);
            list.reserve (records * 4);
            for (std::size_t i = 0; i < records * 4; ++i)
                list.push_back (in.readFloat());
        }
    }
    lockSpin (pendingLock);
    // The audio thread only reads the list; the one replaced is freed here, after the unlock.
    pendingList.swap (list);
    pendingRate = rate;
    pending = true;
    unlock (pendingLock);
}

void SitOnBeat::applyPendingMap (double sampleRate) noexcept
{
    // If the message thread holds the lock, the map simply waits for a later block; `pending`
    // stays set until then.
    if (! hasMap() || ! tryLockOnce (pendingLock))
        return;
    if (! pending)
    {
        unlock (pendingLock);
        return;
    }
    pending = false;
    for (auto* a : { &vocal, &beat, &count })
        for (std::size_t c = 0; c < a->size(); ++c)
            storeCell (*a, c, 0.0f);
    totalVocal = totalBeat = totalCount = 0.0;
    lastCell = -1;
    // Cells are counted in samples, so a map from another rate would point at the wrong places in
    // the song; it is dropped and the map starts empty. The 1 Hz tolerance absorbs the one-decimal
    // rounding in mapText.
    if (std::abs (pendingRate - sampleRate) <= 1.0)
    {
        for (std::size_t i = 0; i + 3 < pendingList.size(); i += 4)
        {
            const auto cellF = pendingList[i];
            const auto k = pendingList[i + 3];
            if (! std::isfinite (cellF) || ! (k > 0.0f) || ! std::isfinite (k))
                continue;
            const auto cell = (std::int64_t) cellF;
            const auto v = pendingList[i + 1], b = pendingList[i + 2];
            // Powers are never negative or infinite; such a record is damage, not a measurement.
            if (cell < 0 || cell > numCells - 1 || ! (v >= 0.0f) || ! (b >= 0.0f) || ! std::isfinite (v)
                || ! std::isfinite (b))
                continue;
            const auto c = (std::size_t) cell;
            // A cell listed twice keeps its last record and the totals stay the sum of the cells.
            totalVocal -= loadCell (vocal, c);
            totalBeat -= loadCell (beat, c);
            totalCount -= loadCell (count, c);
            storeCell (vocal, c, v);
            storeCell (beat, c, b);
            storeCell (count, c, k);
            // Restoring the totals along with the cells lets placement resume without gathering
            // four seconds of new readings.
            totalVocal += v;
            totalBeat += b;
            totalCount += k;
        }
    }
    unlock (pendingLock);
}
} // namespace trobe
