#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "test_isolation.h"

// Every test program runs on its own data folder and shared-memory prefix, set before any
// test or plug-in reads them. JUCE's message manager and leak checks need a live JUCE
// environment for the whole run.
int main (int argc, char** argv)
{
    trobe::test::isolateTestProgram();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
