#include "cli/CommandLine.h"
#include "cli/Signals.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    // A JUCE build with its debug checks announces its version on std::cerr, which carries this
    // command's one-line errors.
    auto* errors = std::cerr.rdbuf (nullptr);
    const juce::ScopedJuceInitialiser_GUI juce;
    std::cerr.rdbuf (errors);
    const auto status = qirel::cli::runCommandLine (std::vector<std::string> (argv + 1, argv + argc), std::cout, std::cerr);
    // A run a signal stopped has removed what it made; it now ends as that signal ends a program.
    std::cout.flush();
    qirel::cli::endByRecordedSignal();
    return status;
}
