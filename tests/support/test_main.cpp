#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "platform/worker_thread.h"
#include "test_isolation.h"

// Every test program runs on its own data folder and shared-memory prefix, set before any
// test or plug-in reads them. JUCE's message manager and leak checks need a live JUCE
// environment for the whole run.
int main (int argc, char** argv)
{
    trobe::test::isolateTestProgram();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // A thread that outlived its instance's close may still be reading the private data folder
    // that the exit removes.
    trobe::platform::WorkerThread::waitForStragglers (60000);
    return failed;
}
