/*
 * Listens to the beat passing through, works out its key, tuning, chords and resonances, and
 * filters the audio as the link's control entries ask. Each block refreshes the transport, feeds
 * the analysers with the untouched beat, then applies the filter and tremolo in place and measures
 * the result. Findings go out to the link slot and into atomics for other threads. Resonance
 * analysis runs on the timer and returns its result to the filter. prepareToPlay must run before
 * audio, and treeLock guards the state tree wherever it is loaded or written.
 */
#include "key/key_processor.h"

#include "foundation/diag_log.h"
#include "foundation/finite_parameter.h"
#include "foundation/link.h"
#include "foundation/name_text.h"
#include "foundation/number_text.h"
#include "foundation/texts.h"
#include "key/key_editor.h"
#include "ui/palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// These are properties on the state tree and not parameters, so they are absent from layout() and
// the host cannot automate them.
const juce::Identifier kLinkName ("link_name");
const juce::Identifier kPremasterReq ("pm_req");

// The same property can come back as a number or as text, since a tree restored from XML holds
// strings. Text that gives no integer in range reads as 0.
std::int64_t readInt64 (const juce::ValueTree& state, const juce::Identifier& id)
{
    const auto v = state.getProperty (id);
    if (v.isInt() || v.isInt64() || v.isBool())
        return (std::int64_t) (juce::int64) v;
    if (v.isDouble())
    {
        // Within +/- 2^62 before the cast: a larger double does not fit an int64.
        const double d = v;
        // NaN and infinities become 0, and 1e30 is held to 2^62. Casting an out-of-range double
        // would be undefined behaviour.
        return std::isfinite (d) ? (std::int64_t) std::clamp (d, -0x1p62, 0x1p62) : 0;
    }
    return trobe::readInteger (v.toString(), std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max())
        .value_or (0);
}
} // namespace

KeyProcessor::KeyProcessor()
{
    productName = "Kavro Key";
    trobe::ui::suiteLook = true; // the kit's one look, for every editor of the process
    setTree (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "KavroKey", layout()));
    // Started last, once the tree that the callback may read is in place. It fires about five
    // times a second.
    startTimer (200);
}

KeyProcessor::~KeyProcessor()
{
    // Stopped before the members go away, because the callback uses the tree, the history and the
    // resonance analyser.
    stopTimer();
    // The prod slot is left to go stale: readers treat it as dead 3 s after the last write.
}

juce::AudioProcessorValueTreeState::ParameterLayout KeyProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    addBaseParameters (l);
    using juce::ParameterID, juce::NormalisableRange;
    // Saved sessions and host automation find a parameter by its ID, so an ID must stay as it is
    // once in use; the display name can change. The 1 is JUCE's version hint.
    l.add (std::make_unique<trobe::BoolParameter> (ParameterID { "pm_on", 1 }, "Premaster", false));
    l.add (std::make_unique<trobe::FloatParameter> (ParameterID { "pm_queue", 1 }, "Premaster 808 tail",
                                                  NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    l.add (std::make_unique<trobe::FloatParameter> (ParameterID { "pm_qlen", 1 }, "Premaster tail length",
                                                  NormalisableRange<float> (0.0f, 1.0f), 0.3f));
    l.add (std::make_unique<trobe::FloatParameter> (ParameterID { "pm_eclat", 1 }, "Premaster sparkle",
                                                  NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    return l;
}

const std::vector<trobe::ProcessorBase::FactoryPreset>& KeyProcessor::factoryPresets() const
{
    // Built on the first call and shared by all instances, so the returned reference stays valid.
    static const std::vector<FactoryPreset> presets { { "Init", "", {}, false } };
    return presets;
}

juce::AudioProcessorEditor* KeyProcessor::createEditor()
{
    return new KeyEditor (*this);
}

// A name that cleans to nothing is ignored and the earlier one stays. Storing it in the tree is
// what lets it win over the track name later and come back in prepareToPlay.
void KeyProcessor::setUserLinkName (const juce::String& name)
{
    const auto clean = trobe::cleanName (name);
    if (clean.isEmpty())
        return;
    {
        // Held for the tree write alone; the two setters below run after it is released.
        const juce::ScopedLock sl (treeLock);
        tree()->state.setProperty (kLinkName, clean, nullptr);
    }
    setInstanceName (clean);
    setLinkName (clean);
}

void KeyProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // A name the user chose in the panel wins over the host's track name.
    if (tree()->state.getProperty (kLinkName).toString().isNotEmpty())
        return;
    ProcessorBase::updateTrackProperties (properties);
    // A track name is outside input too: the link carries what the panel shows.
    const auto name = linkName(), clean = trobe::cleanName (name);
    // Read back after the base class has handled the track name. It is written again just when
    // cleaning changed it, and a name that cleans to nothing is left as it stands.
    if (clean != name && clean.isNotEmpty())
        setLinkName (clean);
}

// Order matters here: the services come first, then the slot, because the fallback name uses its
// number, and the prepared flag last, because it lets the timer write to the state.
void KeyProcessor::prepareToPlay (double fs, int maxBlock)
{
    // Zero, negative or non-finite rates fall back to 44100, as the rate is a divisor further on.
    // The timer gets its own atomic copy.
    sampleRate = fs > 0.0 && std::isfinite (fs) ? fs : 44100.0;
    timerRate.store (sampleRate, std::memory_order_relaxed);
    const int block = std::max (1, maxBlock);

    juce::String savedName;
    std::int64_t savedRequest = 0;
    {
        // The two values are copied out under the lock so that the rest of the preparation can run
        // without it.
        const juce::ScopedLock sl (treeLock);
        // A state may come from anywhere: its name is made fit to show and publish.
        savedName = trobe::cleanName (tree()->state.getProperty (kLinkName).toString());
        savedRequest = readInt64 (tree()->state, kPremasterReq);
    }

    prepareServices (sampleRate, block);
    const int slot = claimLinkSlot();
    // The name is chosen in order: the saved one, the current link name, then the product's name
    // with the slot number counted from one, so slot 0 shows as 1.
    auto name = savedName;
    if (name.isEmpty())
        name = trobe::cleanName (linkName());
    if (name.isEmpty())
        name = trobe::stripBrandPrefix (productName) + " " + juce::String (slot + 1);
    // A name the user chose is the instance's name too, as a host's track name would be.
    if (savedName.isNotEmpty())
        setInstanceName (savedName);
    setLinkName (name);
    // The key source's slot, found again now that this instance holds its own.
    setKeySource (keySourceName());

    tracker.prepare (sampleRate);
    kWeightingDesign (levelMeter, sampleRate);
    chords.prepare (sampleRate);
    beatFilter.prepare (sampleRate);
    tremolo.prepare (sampleRate);
    tremoloHold = {};

    const double decimated = sampleRate / chords.decimation();
    // The chord analysis lags by 4915.2 decimated samples, converted here to full-rate ones: a
    // decimation of 4 would give 19661. writeBeatCodes uses it to date a chord. It delays the
    // analysis and not the audio, so it is not reported to the host.
    chordLatencySamples = (std::int64_t) std::llround (sampleRate * (2048.0 + 2867.2) / decimated);
    // Half a second in samples, 22050 at 44100 Hz.
    publishPeriodSamples = (int) std::floor (0.5 * sampleRate);
    publishCounter = 0;
    monoScratch.assign ((size_t) block, 0.0f);
    doseDip = doseResonance = doseSamples = 0.0;
    diagCounter = 0;

    if (getLatencySamples() != 0)
        setLatencySamples (0);

    // Map the prod block and touch our slot's pages here, so the first beat write on the
    // audio thread neither waits for the mapping nor faults in 640 KiB of pages.
    if (auto* prod = trobe::link::prodView(); prod != nullptr && slot >= 0 && slot < trobe::link::numSlots)
    {
        // One read for each 4096-byte step is enough to bring a page in. The volatile keeps the
        // compiler from dropping a loop whose result is unused.
        const auto* bytes = reinterpret_cast<const volatile unsigned char*> (&prod->slots[slot]);
        unsigned char sink = 0;
        for (size_t i = 0; i < sizeof (trobe::link::ProdSlot); i += 4096)
            sink ^= bytes[i];
        juce::ignoreUnused (sink);
    }

    // Stored before the flag, both with release order: a timer that sees prepared as true also
    // sees this request. The other way round, it could overwrite the loaded request with an old
    // one.
    premasterReq.store (savedRequest, std::memory_order_release);
    prepared.store (true, std::memory_order_release);
}

void KeyProcessor::setStateInformation (const void* data, int size)
{
    // Keeps the timer and the other lock holders out while the base class loads the state. JUCE's
    // critical section is re-entrant, so the same thread may take it again inside.
    const juce::ScopedLock sl (treeLock);
    ProcessorBase::setStateInformation (data, size);
}

void KeyProcessor::timerCallback()
{
    // The request id only moves at preparation: a state loaded while running gets it back. One
    // loaded before the first preparation keeps its own, which that preparation adopts.
    if (prepared.load (std::memory_order_acquire))
    {
        const juce::ScopedLock sl (treeLock);
        auto& state = tree()->state;
        const auto request = premasterReq.load (std::memory_order_acquire);
        // If the running request is 7 and the loaded state says 3, the state is set back to 7. A
        // state that already agrees is left alone.
        if (readInt64 (state, kPremasterReq) != request)
            state.setProperty (kPremasterReq, (juce::int64) request, nullptr);
    }
    analyseResonances();
}

void KeyProcessor::analyseResonances()
{
    // When nothing is pulled, the filter keeps the resonances it was last given. This runs on the
    // timer, so the analysis costs the audio thread nothing.
    if (! resonance.pull (history, timerRate.load (std::memory_order_relaxed)))
        return;
    const auto& r = resonance.result();
    beatFilter.resonances.write (r.hz, r.depthDb);
    resonancesFound.store (r.count);
}

// Analysis comes before beatControl, so key and chords are read from the beat as it arrived and
// not from the filtered one.
void KeyProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    auto io = getBusBuffer (buffer, true, 0);
    if (io.getNumChannels() == 0)
        return;
    const juce::AudioBuffer<float>* sidechain = nullptr;
    // Declared outside the branch because the sidechain pointer refers to it during the call
    // below. It is a view of the block's channels, not a copy.
    juce::AudioBuffer<float> sc;
    if (getBusCount (true) > 1 && getBus (true, 1) != nullptr && getBus (true, 1)->isEnabled())
    {
        sc = getBusBuffer (buffer, true, 1);
        if (sc.getNumChannels() > 0)
            sidechain = &sc;
    }
    updateTransportAndLink (io, sidechain, n);

    // A mono input feeds both outputs.
    auto out = getBusBuffer (buffer, false, 0);
    // Input and output share the buffer, so channel 0 already holds the beat and only the second
    // channel has to be filled.
    if (io.getNumChannels() == 1 && out.getNumChannels() > 1)
        out.copyFrom (1, 0, out, 0, 0, n);
    const int chans = std::min (2, out.getNumChannels());
    auto* left = out.getWritePointer (0);
    auto* right = chans > 1 ? out.getWritePointer (1) : nullptr;

    const bool playing = transport.playing;
    const std::int64_t p = transport.hostSamplePosition;

    float peak = 0.0f;
    if (! out.hasBeenCleared())
        for (int ch = 0; ch < chans; ++ch)
            peak = std::max (peak, out.getMagnitude (ch, 0, n));
    // An infinite peak would otherwise stay for good, since 0.8 times infinity is still infinity.
    if (! std::isfinite (peak))
        peak = 0.0f;
    // Rises at once and falls by a fifth each block: after a peak of 1, silence gives 0.8, then
    // 0.64.
    beatLevel.store (std::max (beatLevel.load (std::memory_order_relaxed) * 0.8f, peak), std::memory_order_relaxed);

    // Offline, every frame is analysed here: the shared thread would fall behind and skip frames.
    tracker.setInline (isNonRealtime());
    for (int i = 0; i < n; ++i)
    {
        // A non-finite sample is fed as 0, which keeps it out of the tracker while the count of
        // samples stays right.
        const float x = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        tracker.feed (std::isfinite (x) ? x : 0.0f);
    }

    // Written while playing only, because the samples are filed under the host position. The
    // tracker and the chord analysis need no position and go on when the transport stops.
    if (playing)
        history.write (left, right, n, p);

    chords.feed (left, right, n);
    chordCode.store (chords.publishedChord(), std::memory_order_relaxed);

    if (playing)
        writeBeatCodes (p, n);

    publishCounter += n;
    // Checked once a block, so the real period is rounded up to whole blocks: at 44100 Hz with 512
    // samples it takes 44 blocks, or 22528 samples.
    if (publishCounter >= publishPeriodSamples)
    {
        publishCounter = 0;
        publishKey();
    }

    // Changes the audio in place. The level measured further down therefore includes the filter
    // and the tremolo.
    beatControl (out, n);
    logDiagnostics (n);
    lowPassHz.store (beatFilter.currentLowPass(), std::memory_order_relaxed);
    highPassHz.store (beatFilter.currentHighPass(), std::memory_order_relaxed);
    measureBeatLevel (out, n);

    // The sidechain's channels can lie in this same buffer, so those past the stereo pair are
    // silenced before the host takes it as output.
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);
}

// The voices read the beat this instance wrote, and a Kavro Key counts as live for them, as long
// as its prod slot's heartbeat is fresh. A host that stops its transport stops the writes: the
// timer keeps the heartbeat, or three seconds after stopping the voices would lose the beat,
// MIX AUTO would not switch the beat module on and the chords would ask for a source.
void KeyProcessor::linkSlotKept (int slot)
{
    trobe::link::keepProdSlot (slot, (std::int64_t) instanceId());
}

bool KeyProcessor::claimProd() noexcept
{
    // The result tells whether this instance may write to its prod slot. Callers write only after
    // a true.
    return trobe::link::claimProdSlot (ownLinkSlot(), (std::int64_t) instanceId());
}

void KeyProcessor::writeBeatCodes (std::int64_t blockStart, int n) noexcept
{
    // The chord known now describes the beat chordLatencySamples earlier, so the range written is
    // moved back by that much. Nothing is written while the range lies wholly before position 0.
    const auto d = blockStart - chordLatencySamples;
    if (d + n <= 0 || ownLinkSlot() < 0)
        return;
    if (! claimProd())
        return;
    const int code = chords.publishedChord();
    // Each 512-sample block touched by the range gets the code: d = 1000 and n = 512 cover samples
    // 1000 to 1511, so blocks 1 and 2. A block shared with the next call is written again, and the
    // later code stands.
    for (auto k = std::max<std::int64_t> (d, 0) / 512; k <= (d + n - 1) / 512; ++k)
        trobe::link::writeBeatCode (ownLinkSlot(), k, code);
}

void KeyProcessor::publishKey() noexcept
{
    const auto& r = tracker.result();
    // A key counts once at least 9 frames are in and the confidence is above 0.05. A tonic of 9 is
    // coded 9 in major and 21 in minor, and -1 means no key. Confidence and tuning are published
    // either way.
    const bool valid = r.frames >= 9 && r.confidence > 0.05f;
    const int code = valid ? r.tonic + (r.minor ? 12 : 0) : -1;
    if (ownLinkSlot() >= 0)
        trobe::link::writeKey (ownLinkSlot(), (std::int64_t) instanceId(), code, r.confidence, r.tuningCents);
    keyCode.store (code);
    keyConfidence.store (r.confidence);
    tuningCents.store (r.tuningCents);
}

// Cuts the block at multiples of 512 in the host position, so that each piece is ruled by a single
// control entry. When stopped, the whole block is one piece with index -1.
void KeyProcessor::beatControl (juce::AudioBuffer<float>& io, int n) noexcept
{
    const bool playing = transport.playing;
    const std::int64_t p = transport.hostSamplePosition;
    const double fs = sampleRate;
    auto* left = io.getWritePointer (0);
    auto* right = io.getNumChannels() > 1 ? io.getWritePointer (1) : nullptr;
    bool active = false;

    for (int w = 0; w < n;)
    {
        int len = n - w;
        std::int64_t index = -1;
        if (playing)
        {
            const auto pos = p + w;
            // The double modulo keeps the remainder positive before the song's start. Position
            // 1000 has remainder 488 and runs 24 samples to the boundary; position -100 has 412
            // and runs 100 samples to zero.
            len = (int) std::min<std::int64_t> (512 - ((pos % 512) + 512) % 512, n - w);
            index = pos >= 0 ? pos / 512 : -1;
        }

        trobe::link::ProdControl c;
        const bool have = ownLinkSlot() >= 0 && trobe::link::readControl (ownLinkSlot(), index, c);
        trobe::BeatTremolo::Control trem;
        if (have && c.on)
        {
            // Control values arrive through the link, so they are held to the filter's ranges
            // before use.
            const float mid = std::clamp (c.midDb, 0.0f, 4.0f);
            beatFilter.setRange (c.hpHz, c.lpHz, std::clamp (c.dip, 0.0f, 1.0f));
            beatFilter.setResonanceAmount (std::clamp (c.resonance, 0.0f, 1.0f));
            // Turns the cut in dB into the share of the band to remove: 0 dB gives 0 and 4 dB
            // gives about 0.37.
            beatFilter.setMidCut (1.0f - std::pow (10.0f, -mid / 20.0f), std::clamp (c.midHz, 150.0f, 2000.0f));
            // Weighted by the piece's length, so that logDiagnostics can divide by the sample
            // count to get a true average.
            doseDip += (double) c.dip * len;
            doseResonance += (double) c.resonance * len;
            active = true;
            trem = { c.tremDepthDb, c.tremPeriodBeats, c.tremShape, c.tremStereo };
            tremoloHold = trem;
        }
        else
        {
            // Neutral settings: the range is wide open and both cuts are zero. The filter still
            // runs, which keeps its state in step with the audio.
            beatFilter.setRange (20.0f, 1.0e9f, 0.0f);
            beatFilter.setResonanceAmount (0.0f);
            beatFilter.setMidCut (0.0f, 400.0f);
            // With an entry that is switched off, only the depth drops to zero and the rest of its
            // shape is kept. Fixed values stand in when there is no entry.
            if (have)
                trem = { 0.0f, c.tremPeriodBeats, c.tremShape, c.tremStereo };
            else
                trem = { 0.0f, 0.5f, 0.85f, 0.0f };
        }
        if (! playing)
            trem.depthDb = 0.0f;
        doseSamples += len;

        beatFilter.process (left + w, right != nullptr ? right + w : nullptr, len);
        // The beat position at the start of the piece and not of the block: at 120 BPM and 44100
        // Hz, w = 22050 adds one beat.
        const double ppq = transport.position + transport.tempo * w / 60.0 / fs;
        tremolo.process (left + w, right != nullptr ? right + w : nullptr, len, trem, transport.tempo, ppq);
        w += len;
    }
    // True if at least one piece of the block had its control switched on.
    beatModuleActive.store (active, std::memory_order_relaxed);
}

void KeyProcessor::measureBeatLevel (const juce::AudioBuffer<float>& io, int n) noexcept
{
    const auto* left = io.getReadPointer (0);
    const auto* right = io.getNumChannels() > 1 ? io.getReadPointer (1) : left;
    const bool playing = transport.playing;
    const std::int64_t p = transport.hostSamplePosition;
    // The meter comes first in the condition, so it takes in each sample even without a slot. The
    // slot is claimed only when the meter reports a value to write. Position -1 stands for a
    // stopped transport.
    for (int i = 0; i < n; ++i)
        if (levelMeter.process (playing ? p + i : -1, left[i], right[i]) && ownLinkSlot() >= 0 && claimProd())
            trobe::link::writeBeatLevel (ownLinkSlot(), levelMeter.lastBlockIndex, levelMeter.lastMeanSquare);
}

void KeyProcessor::logDiagnostics (int n) noexcept
{
    auto& log = kavro::diag::Log::instance();
    if (! log.isEnabled())
        return;
    diagCounter += n;
    // Lets a record through about once per second of audio.
    if (diagCounter < (int) std::floor (sampleRate))
        return;
    diagCounter = 0;
    const auto id = instanceId();
    // Packs three flags into decimal digits: 11 means playing in real time with the beat module
    // active, and 110 means playing offline without it.
    const float mode = (isNonRealtime() ? 100.0f : 0.0f) + (transport.playing ? 10.0f : 0.0f)
                       + (beatModuleActive.load (std::memory_order_relaxed) ? 1.0f : 0.0f);
    log.record (id, "Key", "KEY_CTL", mode, (float) trobe::link::controllerAge (ownLinkSlot()));
    log.record (id, "Key", "KEY_POS", (float) ((double) transport.hostSamplePosition / sampleRate), (float) n);
    // The floor of 1 avoids a division by zero. A dip of 0.5 during half of the time is logged as
    // 25 percent, since samples without control count too.
    const double samples = std::max (doseSamples, 1.0);
    log.record (id, "Key", "KEY_DOSE", (float) (100.0 * doseDip / samples), (float) (100.0 * doseResonance / samples));
    doseDip = doseResonance = doseSamples = 0.0;
}
