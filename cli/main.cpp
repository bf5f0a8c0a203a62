#include "cli/CommandLine.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    // A JUCE build with its debug checks announces its version on std::cerr, which carries this
    // command's one-line errors.
    auto* errors = std::cerr.rdbuf (nullptr);
    const juce::ScopedJuceInitialiser_GUI juce;
    std::cerr.rdbuf (errors);
    return qirel::cli::runCommandLine (std::vector<std::string> (argv + 1, argv + argc), std::cout, std::cerr);
}
