#include "cli/PrivateSettingsHome.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // The editors that the benchmarks open remember their size in a settings place of this run's
    // own, never in the user's.
    const qirel::cli::PrivateSettingsHome home ("qirel-bench");
    // The processor's parameter state runs a timer, which needs JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
