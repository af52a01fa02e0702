#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

// Every benchmark program runs inside one JUCE environment that outlives the benchmarks and is
// torn down before static destruction, when JUCE's singletons still expect it.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceForTheRun;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
