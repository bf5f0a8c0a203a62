#pragma once

#include "cli/Arguments.h"
#include "host/HostInstance.h"
#include "cli/ParameterSettings.h"
#include "host/Registration.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qirel::cli
{
// What snapshot and show share: their options, the audio they play in a loop and the instance behind the window.

struct WindowOptions
{
    std::optional<std::string> input, output;
    std::optional<std::pair<int, int>> size;
    std::vector<Setting> settings;
};

/** The window sizes --size takes, as "WxH to WxH". */
std::string windowSizeLimits();

std::pair<int, int> parseSize (const std::string& text);

WindowOptions parseWindowOptions (const std::vector<std::string>& arguments, bool forSnapshot);

/** Audio held whole, for playing in a loop. */
struct LoadedAudio
{
    juce::AudioBuffer<float> audio;
    double rate = defaultRate;
    std::string description;
};

/** The input file (or the test signal), up to its first maximumSeconds, read into memory. */
LoadedAudio windowSource (const WindowOptions& options, double maximumSeconds);

/** An instance at the audio's rate and channel count, with the settings applied (their notes
    written to notes) and its coefficients generated. */
std::unique_ptr<host::HostInstance> startEditorInstance (const host::Registration& registration, const LoadedAudio& source,
                                                         const std::vector<Setting>& settings, std::ostream& notes);

std::string sourceText (const LoadedAudio& source);
} // namespace qirel::cli
