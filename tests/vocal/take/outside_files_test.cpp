#include <gtest/gtest.h>

#include "fifo_guard.h"
#include "tests/foundation/temp_data_dir.h"
#include "vocal/processor/voix_processor.h"
#include "vocal/take/import/choir_midi_file.h"
#include "vocal/take/import/voice_file_reader.h"
#include "vocal/take/take_files.h"

namespace outside_files_test
{
namespace
{
using trobe::TakeTuner;
namespace tf = trobe::takefile;

const juce::String kId = "0123456789abcdef0123456789abcdef";

class OutsideFiles : public trobe::test::TempDataDir
{
};

// A FIFO where a file is expected would block an ordinary open for good (no writer ever
// comes): every reader refuses it at once, on the worker, the message thread or an import.
TEST_F (OutsideFiles, AFifoInPlaceOfAFileIsRefusedWithoutBlocking)
{
    const auto dropped = root.getChildFile ("drop");
    struct Case
    {
        const char* name;
        juce::File file;
        std::function<bool()> read; // true when the read succeeded
    };
    const Case cases[] = {
        { "take file", tf::takePath (kId),
          []
          {
              trobe::TakeRecord t;
              return tf::readTake (tf::takePath (kId), t);
          } },
        { "take file header", tf::takePath (kId),
          []
          {
              tf::Header h;
              return tf::peekHeader (tf::takePath (kId), h);
          } },
        { "fix file", tf::fixPath (kId),
          []
          {
              std::vector<trobe::clean::Fix> fixes;
              return tf::readFixes (tf::fixPath (kId), 4800, fixes);
          } },
        { "analysis speed", TakeTuner::analyseRateFile(),
          []
          {
              TakeTuner::forgetAnalysisRate();
              // Unreadable: the default rate of 0.03 s per second.
              return std::abs (TakeTuner::estimateAnalysisSeconds (100.0) - 4.2f) > 1e-4f;
          } },
        { "imported audio", dropped.getChildFile ("vocal.wav"),
          [&]
          {
              const auto d = trobe::audioimport::readVoiceFile (dropped.getChildFile ("vocal.wav"), 48000.0);
              return d.refusal == trobe::audioimport::Refusal::none || ! d.samples.empty();
          } },
        { "imported MIDI", dropped.getChildFile ("choir.mid"),
          [&]
          {
              const auto r = trobe::midiimport::readChoirMidi (dropped.getChildFile ("choir.mid"), 0, 120.0, 48000.0,
                                                                96000.0);
              return ! r.notes.empty();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (trobe::test::makeFifo (c.file));
        bool succeeded = true;
        EXPECT_TRUE (trobe::test::returnsWithoutBlocking (c.file, [&] { succeeded = c.read(); }));
        EXPECT_FALSE (succeeded);
        c.file.deleteFile();
    }
    TakeTuner::forgetAnalysisRate();
}

// The whole path: a restored state names a take whose file is a FIFO. The restore (message
// thread) and the worker's load both refuse it; closing the instance then returns.
TEST_F (OutsideFiles, AStateNamingAFifoRestoresAndCloses)
{
    const auto fifo = tf::takePath (kId);
    ASSERT_TRUE (trobe::test::makeFifo (fifo));
    ASSERT_TRUE (trobe::test::makeFifo (tf::fixPath (kId)));
    EXPECT_TRUE (trobe::test::returnsWithoutBlocking (fifo,
                                                      [&]
                                                      {
                                                          auto proc = std::make_unique<VoixProcessor> (true);
                                                          auto& t = *proc->takeTuner();
                                                          t.prepare (48000.0);
                                                          juce::ValueTree state ("KavroOrvan");
                                                          state.setProperty ("take_id", kId, nullptr);
                                                          t.restoreState (state);
                                                          EXPECT_FALSE (t.loadTakeFile (kId));
                                                          proc.reset();
                                                      }));
}
} // namespace
} // namespace outside_files_test
