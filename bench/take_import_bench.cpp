#include "test_signals.h"
#include "vocal/take/import/line_up.h"
#include "vocal/take/import/voice_file_reader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>

// Importing an 8-minute vocal file and lining it up with the host track, once per run.
// The file is a 44.1 kHz stereo 24-bit WAV of a sung melody; the processor runs at 48 kHz.
// "error_samples" is how far the line-up placed the take from where the track holds it.
namespace
{
constexpr double kFs = 48000.0;
constexpr double kFileRate = 44100.0;
constexpr double kSeconds = 480.0;

// A melody that never repeats (seeded), sung at `rate`.
std::vector<float> melody (double rate)
{
    trobe::testsig::VoiceOptions o;
    o.sampleRate = rate;
    o.tailSec = 0.0;
    std::mt19937 rng (8);
    for (double t = 0.2; t + 0.7 < kSeconds; t += 0.55 + 0.05 * (double)(rng() % 5))
    {
        trobe::testsig::SungNote n;
        n.startSec = t;
        n.lengthSec = 0.45;
        n.midi = 55.0f + (float)(rng() % 12);
        n.vowel = (trobe::testsig::Vowel) (rng() % 3);
        n.levelDb = -20.0f + (float)(rng() % 8);
        o.notes.push_back (n);
    }
    auto s = trobe::testsig::sungVoice (o);
    s.audio.resize ((size_t)(kSeconds * rate), 0.0f);
    return s.audio;
}

struct Material
{
    juce::TemporaryFile file{".wav"};
    std::vector<float> track48; // the same melody sung at the processor's rate
    std::vector<float> take48;  // the file as the import reads it
};

Material& material()
{
    static Material m;
    static const bool made = [] (Material& x)
    {
        const auto song = melody (kFileRate);
        juce::WavAudioFormat wav;
        auto out = std::make_unique<juce::FileOutputStream> (x.file.getFile());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), kFileRate, 2, 24, {}, 0));
        out.release();
        const float* ch[] = {song.data(), song.data()};
        writer->writeFromFloatArrays (ch, 2, (int)song.size());
        writer.reset();
        x.track48 = melody (kFs);
        x.take48 = trobe::audioimport::readVoiceFile (x.file.getFile(), kFs).samples;
        return true;
    }(m);
    juce::ignoreUnused (made);
    return m;
}

void BM_ImportEightMinutes (benchmark::State& state)
{
    auto& m = material();
    std::size_t n = 0;
    for (auto _ : state)
    {
        auto d = trobe::audioimport::readVoiceFile (m.file.getFile(), kFs);
        n = d.samples.size();
        benchmark::DoNotOptimize (d.samples.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter (kSeconds * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.SetItemsProcessed ((std::int64_t)state.iterations() * (std::int64_t)n);
}

// The track plays the song from host sample `start`; the player heard it range(1) seconds in.
void BM_LineUpEightMinutes (benchmark::State& state)
{
    auto& m = material();
    const bool resampled = state.range (0) != 0; // the take from the 44.1 kHz file, or an exact copy
    const auto& take = resampled ? m.take48 : m.track48;
    const std::int64_t start = 12 * (std::int64_t)kFs + 777;
    std::vector<float> capture ((size_t)(kFs * 60 * 8), 0.0f);
    const std::int64_t p = start + state.range (1) * (std::int64_t)kFs;
    for (std::int64_t i = p; i < p + 2 * (std::int64_t)kFs; ++i)
        capture[(size_t)i] = m.track48[(size_t)(i - start)];
    trobe::lineup::Result r;
    for (auto _ : state)
    {
        r = trobe::lineup::find (take.data(), (std::int64_t)take.size(), capture.data(), (std::int64_t)capture.size(),
                                 p, kFs);
        benchmark::DoNotOptimize (r);
    }
    state.counters["error_samples"] = (double)std::llabs (p - r.lag - start);
    state.counters["confidence"] = r.confidence;
    state.SetItemsProcessed ((std::int64_t)state.iterations() * (std::int64_t)take.size());
}
} // namespace

BENCHMARK (BM_ImportEightMinutes)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_LineUpEightMinutes)
    ->Args ({0, 180})
    ->Args ({1, 10})
    ->Args ({1, 180})
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);
