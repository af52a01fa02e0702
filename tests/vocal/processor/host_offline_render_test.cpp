#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "test_signals.h"
#include "tests/foundation/temp_data_dir.h"
#include "tests/vocal/processor/voix_test_rig.h"
#include "vocal/processor/voix_processor.h"

// A host's offline render (an export) runs faster than the take worker: whatever the worker
// has not finished yet must not change what the export sounds like.
namespace host_offline_render_test
{
constexpr double fs = 48000.0;
constexpr int block = 512;

double rmsDb (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double)x[i] * x[i];
    return 10.0 * std::log10 (s / (double)std::max<size_t> (1, to - from) + 1e-20);
}

class HostOfflineRender : public trobe::test::TempDataDir
{
protected:
    // A session's vocal instance, prepared for an export; its worker stays idle so the take
    // stays exactly where the case puts it.
    std::unique_ptr<VoixProcessor> instance (bool offline)
    {
        auto p = std::make_unique<VoixProcessor>();
        for (const auto& [id, v] : {std::pair<const char*, float>{"tune_on", 1.0f},
                                    {"key", 10.0f},
                                    {"scale", 1.0f},
                                    {"high_on", 1.0f},
                                    {"low_on", 1.0f},
                                    {"space_on", 1.0f}})
            trobe::test::setPlain (*p, id, v);
        p->takeTuner()->renderAdopted = true;
        p->setPlayHead (&head);
        p->setNonRealtime (offline);
        p->prepareToPlay (fs, block);
        EXPECT_TRUE (p->takeTuner()->ensureCaptureBuffer());
        return p;
    }

    // One playing pass of `song` from host sample 0.
    std::vector<float> pass (VoixProcessor& p, const std::vector<float>& song)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<float> out (song.size(), 0.0f);
        head.playing = true;
        for (head.samples = 0; head.samples < (std::int64_t)song.size(); head.samples += block)
        {
            const int n = (int)std::min<std::int64_t> (block, (std::int64_t)song.size() - head.samples);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, song.data() + head.samples, n);
            p.processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + head.samples);
        }
        return out;
    }

    trobe::test::PlayingHead head;
};

// A quiet vocal (about -37 dBFS, which the chain's automatic gain lifts) exported while the
// take is still on its way: REC armed for a capture, or a take analysed or captured whose
// render is not out yet (a capture marks its render ready with the view, before it exists). The export is the one with no take at all, tuned and voiced live; it never passes
// the unprocessed input (about 20 dB below) or drops the live tuning and voices.
TEST_F (HostOfflineRender, AnExportSoundsTheSameWhereverTheTakeWorkerIs)
{
    auto song = trobe::testsig::sungPhrase (fs, 1).audio;
    for (auto& x : song)
        x *= 0.1f;
    song.insert (song.begin(), 24000, 0.0f);

    const auto reference = pass (*instance (true), song);
    const double whole = rmsDb (reference, 0, reference.size());
    ASSERT_GT (whole - rmsDb (song, 0, song.size()), 10.0) << "the chain lifts the quiet vocal";

    struct Case
    {
        const char* name;
        bool armed, analysed, captured;
    };
    const Case cases[] = {
        {"REC armed, nothing captured yet", true, false, false},
        {"take analysed, its render not out yet", false, true, false},
        {"take captured, its render not out yet", false, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = instance (true);
        auto* t = p->takeTuner();
        t->autoCaptureArmed = c.armed ? 1 : 0;
        t->takePresent = c.analysed ? 1 : 0;
        t->renderReady = c.captured;
        const auto out = pass (*p, song);
        double diff = 0.0, level = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            diff += (double)(out[i] - reference[i]) * (out[i] - reference[i]);
            level += (double)reference[i] * reference[i];
        }
        EXPECT_LT (10.0 * std::log10 (diff / level + 1e-30), -60.0) << "dB of difference against the export";
    }
}

// Playing live in real time the capture monitor stays: REC armed with no take passes the dry
// input, so a singer hears the track while it is captured.
TEST_F (HostOfflineRender, RealTimePlaybackKeepsTheCaptureMonitor)
{
    auto song = trobe::testsig::sungPhrase (fs, 1).audio;
    for (auto& x : song)
        x *= 0.1f;
    auto p = instance (false);
    p->takeTuner()->autoCaptureArmed = 1;
    const auto out = pass (*p, song);
    EXPECT_TRUE (p->dryMonitoring());
    EXPECT_NEAR (rmsDb (out, 24000, out.size()),
                 rmsDb (song, 24000 - (size_t)p->getLatencySamples(), song.size() - (size_t)p->getLatencySamples()),
                 0.5);
}
} // namespace host_offline_render_test
