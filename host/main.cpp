/*
 * Starts JUCE's GUI runtime for the run and passes the arguments, without the program name, to the
 * command line.
 */
#include "host/CommandLine.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    return qirel::host::runCommandLine (std::vector<std::string> (argv + 1, argv + argc), std::cout, std::cerr);
}
