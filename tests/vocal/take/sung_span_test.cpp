#include <gtest/gtest.h>

#include "test_signals.h"
#include "vocal/take/sung_span.h"

#include <algorithm>

namespace sung_span_test
{
namespace ts = trobe::testsig;
constexpr double kFs = 48000.0;

// The voice a build counts runs from the first to the last sung block: the silence or the
// noise floor around it is not voice, the pauses inside the phrase are.
TEST (SungSpan, SecondsRunFromTheFirstToTheLastSungBlock)
{
    ts::VoiceOptions o;
    o.notes = ts::defaultPhrase();
    const auto sung = ts::sungVoice (o);
    // The phrase's sound: its first "s" comes before the first note, the last note's release
    // rings on a little after its end.
    auto from = sung.truth.notes.front().onset;
    for (const auto& s : sung.truth.sibilants)
        from = std::min (from, s.start);
    const double sungLength = (double)(sung.truth.notes.back().end - from) / kFs;
    const auto place = [&] (std::vector<float> floor, double at)
    {
        const auto from = (size_t)(at * kFs);
        for (size_t i = 0; i < sung.audio.size() && from + i < floor.size(); ++i)
            floor[from + i] += sung.audio[i];
        return floor;
    };
    struct Case
    {
        const char* name;
        std::vector<float> take;
        double seconds, tolerance;
    };
    const Case cases[]{
        {"phrase early in a long run", place (ts::silence (kFs, 40.0), 3.0), sungLength, 0.2},
        {"over a -70 dB noise floor", place (ts::whiteNoise (kFs, 40.0, -70.0f, 3), 20.0), sungLength, 0.2},
        {"the phrase alone", sung.audio, sungLength, 0.2},
        {"silence", ts::silence (kFs, 5.0), 0.0, 0.0},
        {"empty", {}, 0.0, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (trobe::sungSeconds (c.take, kFs), c.seconds, c.tolerance);
    }
    EXPECT_EQ (trobe::sungSeconds (sung.audio, 0.0), 0.0);
}

// The views open on the singing: a long silence the capture kept before the first note or
// after the last is cut to a second; a short one, or a take without notes, shows whole.
TEST (SungSpan, ShownFramesCutLongSilenceAroundTheNotes)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> notes; // first and last frame
        std::pair<int, int> shown;
    };
    const Case cases[]{
        {"no note: the whole take", {}, {0, 3999}},
        {"3 s or less of silence stays", {{300, 500}, {900, 3699}}, {0, 3999}},
        {"silence after the singing", {{50, 400}, {500, 1000}}, {0, 1100}},
        {"silence before it", {{2500, 3900}}, {2400, 3999}},
        {"both, notes out of order", {{1500, 1700}, {1000, 1200}}, {900, 1800}},
        {"a note past the take's end", {{3500, 4500}}, {3400, 3999}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        trobe::TakeTuner::View v;
        v.pitch.assign (4000, 60.0f);
        for (const auto& [first, last] : c.notes)
            v.notes.push_back ({first, last});
        EXPECT_EQ (trobe::shownFrames (v), c.shown);
    }
}
} // namespace sung_span_test
