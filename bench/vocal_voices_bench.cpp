#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "vocal/voices/bass_follower.h"
#include "vocal/voices/choir_engine.h"
#include "vocal/voices/doubler.h"
#include "vocal/voices/harmony_layers.h"
#include "vocal/voices/mod_fx.h"
#include "vocal/dsp/space/spatializer_3d.h"
#include "vocal/voices/vox_bass.h"

// The voice generators one by one at 48 kHz, per block, on a sung-like input (a sawtooth-rich
// 196 Hz tone with vibrato and phrase gaps, so trackers lock and let go). Items are samples.

namespace
{
constexpr double rate = 48000.0;

const std::vector<float>& voice()
{
    static const auto x = []
    {
        std::vector<float> v ((size_t)(4 * rate));
        double phase = 0.0;
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double t = (double)i / rate;
            phase += 196.0 * (1.0 + 0.01 * std::sin (2.0 * std::numbers::pi * 5.5 * t)) / rate;
            phase -= std::floor (phase);
            v[i] = std::fmod (t, 1.0) < 0.8 ? (float)(0.25 * (2.0 * phase - 1.0)) : 0.0f;
        }
        return v;
    }();
    return x;
}

// Walks the input block by block, wrapping at its end.
struct Feed
{
    size_t pos = 0;
    const float* next (int n)
    {
        if (pos + (size_t)n > voice().size()) pos = 0;
        const float* p = voice().data() + pos;
        pos += (size_t)n;
        return p;
    }
};

void BM_Doubler (benchmark::State& state)
{
    const int n = (int)state.range (0);
    trobe::Doubler d;
    d.prepare (rate);
    d.setGrain (0.3f);
    d.set (4, 0.8f, 12.0f, 20.0f, 2.0f);
    Feed feed;
    std::vector<float> l ((size_t)n), r ((size_t)n);
    std::int64_t position = 0;
    for (auto _ : state)
    {
        const float* x = feed.next (n);
        d.syncToTimeline (position, n, true);
        for (int i = 0; i < n; ++i)
            d.process (x[i], l[(size_t)i], r[(size_t)i]);
        position += n;
        benchmark::DoNotOptimize (l.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_Doubler)->Arg (128)->Arg (512);

// Types: 0 chorus (8 voices, with fuzz), 2 flanger, 3 phaser (8 stages), 4 rotary.
void BM_ModFx (benchmark::State& state)
{
    const int n = (int)state.range (0);
    trobe::ModFx fx;
    fx.prepare (rate);
    trobe::ModFxSettings s;
    s.type = (int)state.range (1);
    s.taps = 8;
    s.fuzz = s.type == 0 ? 0.5f : 0.0f;
    s.feedback = 0.4f;
    Feed feed;
    std::vector<float> l ((size_t)n), r ((size_t)n);
    for (auto _ : state)
    {
        fx.process (feed.next (n), l.data(), r.data(), n, s);
        benchmark::DoNotOptimize (l.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_ModFx)->Args ({128, 0})->Args ({128, 2})->Args ({128, 3})->Args ({128, 4})->Args ({512, 0});

// A moving source in a room with the binaural beat on: every part of the placer runs.
void BM_Spatializer3D (benchmark::State& state)
{
    const int n = (int)state.range (0);
    trobe::Spatializer3D p;
    p.prepare (rate);
    trobe::SpatialSettings s;
    s.azimuth = 30.0f;
    s.motion = 0.5f;
    s.shape = 1;
    s.room = 0.5f;
    s.beatRate = 4.0f;
    Feed feed;
    std::vector<float> l ((size_t)n), r ((size_t)n);
    double ppq = 0.0;
    const double qps = 2.0 / rate;
    for (auto _ : state)
    {
        const float* x = feed.next (n);
        std::copy (x, x + n, l.begin());
        std::copy (x, x + n, r.begin());
        p.process (l.data(), r.data(), n, s, true, ppq, qps, 4.0);
        ppq += n * qps;
        benchmark::DoNotOptimize (l.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_Spatializer3D)->Arg (128)->Arg (512);

// Harmony layers with the high and low layers (mask 3) or every slot sounding (mask 0xFFF).
void BM_HarmonyLayers (benchmark::State& state)
{
    const int n = (int)state.range (0);
    const auto mask = (std::uint32_t)state.range (1);
    trobe::HarmonyLayers h;
    h.prepare (rate);
    for (int k = 4; k < 12; ++k)
        h.setVoiceShift (k, (float)(k - 8) * 2.0f);
    Feed feed;
    float out[trobe::HarmonyLayers::numVoices];
    for (auto _ : state)
    {
        const float* x = feed.next (n);
        for (int i = 0; i < n; ++i)
            h.process (x[i], mask, out);
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_HarmonyLayers)->Args ({128, 3})->Args ({128, 0xFFF})->Args ({512, 0xFFF});

// The real-time choir: its block decision, the layers rendering its eight voices and its mix.
void BM_ChoirEngine (benchmark::State& state)
{
    const int n = (int)state.range (0);
    trobe::HarmonyLayers h;
    h.prepare (rate);
    trobe::ChoirEngine choir;
    choir.prepare (rate);
    trobe::ChoirSettings s;
    s.harmony = 5;
    Feed feed;
    float out[trobe::HarmonyLayers::numVoices];
    float l = 0.0f, r = 0.0f;
    for (auto _ : state)
    {
        const float* x = feed.next (n);
        const auto mask = choir.process (h, s, 0xAB5, 0.0f, n);
        for (int i = 0; i < n; ++i)
        {
            h.process (x[i], mask, out);
            choir.mix (out, mask, l, r);
        }
        benchmark::DoNotOptimize (l);
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_ChoirEngine)->Arg (128)->Arg (512);

// Bass follower and vox bass ("Both", with the gap filler and the room) on a fixed pitch lane.
void BM_VoxBass (benchmark::State& state)
{
    const int n = (int)state.range (0);
    trobe::BassFollower follower;
    follower.prepare (rate);
    trobe::VoxBass bass;
    bass.prepare (rate);
    trobe::VoxBassSettings s;
    s.form = 2;
    s.gap = 0.5f;
    s.room = 0.3f;
    s.thresh = -40.0f;
    std::vector<float> lanes[6];
    for (auto& lane : lanes)
        lane.resize ((size_t)n);
    trobe::VoiceBlock vb;
    vb.pitch = lanes[0].data();
    vb.pitch2 = lanes[1].data();
    for (int k = 0; k < 4; ++k)
        vb.lanes[k] = lanes[2 + k].data();
    const std::vector<float> pitch ((size_t)n, 196.0f);
    std::vector<float> l ((size_t)n), r ((size_t)n);
    Feed feed;
    for (auto _ : state)
    {
        const float* x = feed.next (n);
        follower.process (x, pitch.data(), x, x, n, s.reg, true, vb);
        bass.process (vb, n, s, l.data(), r.data(), nullptr);
        benchmark::DoNotOptimize (l.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (BM_VoxBass)->Arg (128)->Arg (512);
} // namespace
