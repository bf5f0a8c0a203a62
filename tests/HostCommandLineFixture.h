#pragma once

// The qirel-host command line run in this process, with a scratch folder per test.

#include "ProcessorFixture.h"
#include "ScratchFolder.h"
#include "cli/CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace cli_test
{
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Run
{
    int status = -1;
    std::string out, err;
};

inline Run run (std::vector<std::string> arguments)
{
    std::ostringstream out, err;
    Run result;
    result.status = qirel::cli::runCommandLine (arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

/** A refusal as every bad argument gets one: status 2, one line naming the fault, nothing printed to out. */
inline void expectRefused (const Run& result, const std::string& mentions)
{
    EXPECT_EQ (result.status, 2);
    EXPECT_THAT (result.err, StartsWith ("qirel-host: "));
    EXPECT_THAT (result.err, HasSubstr (mentions));
    EXPECT_EQ (std::count (result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_TRUE (result.out.empty());
}

/** Runs the command; if it is still running after ten seconds, blocked on the FIFO, releases it and fails. */
inline Run runUnlessItHangsOn (const std::vector<std::string>& arguments, const std::string& fifo)
{
    auto pending = std::async (std::launch::async, [&] { return run (arguments); });
    if (pending.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        // Opening the other end releases a reader or a writer waiting for it.
        for (const auto mode : { O_WRONLY, O_RDONLY })
            if (const auto end = ::open (fifo.c_str(), mode | O_NONBLOCK); end >= 0)
                ::close (end);
        ADD_FAILURE() << "the run hangs";
    }
    return pending.get();
}

/** A scratch folder per test, removed afterwards. */
class HostCommandLine : public ScratchFolderTest
{
protected:
    HostCommandLine() : ScratchFolderTest ("qirel-host-test") {}

    void writeWav (const char* name, int channels, double rate, int samples)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < samples; ++i)
                audio.setSample (channel, i, 0.25f * std::sin (0.05f * float (i)));

        juce::WavAudioFormat wav;
        auto stream = folder.getChildFile (name).createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, unsigned (channels), 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, samples);
    }

    std::unique_ptr<juce::AudioFormatReader> readWav (const char* name) const
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (folder.getChildFile (name).createInputStream().release(), true));
    }

    int filesIn() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};

inline std::vector<std::uint8_t> contentsOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    return { bytes, bytes + data.getSize() };
}

/** Whether the file starts with the bytes, as a format's magic number. */
inline bool startsWithBytes (const juce::File& file, const std::string& magic)
{
    const auto bytes = contentsOf (file);
    return bytes.size() >= magic.size()
        && std::equal (magic.begin(), magic.end(), bytes.begin(), [] (char m, std::uint8_t b) { return static_cast<std::uint8_t> (m) == b; });
}

/** The 32 control parameters as the plug-in defines them; the meters after them cannot be set. */
inline std::vector<juce::RangedAudioParameter*> controlParametersOf (QirelEQAudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> controls;
    for (size_t i = 0; i < 32; ++i)
        controls.push_back (processor.parameters.getParameter (qirel_test::allParameterIds()[i]));
    return controls;
}

/** A number as a person writes it: the shortest decimal that gives the same value. */
template <typename Number>
std::string written (Number value)
{
    char text[32] {};
    const auto end = std::to_chars (std::begin (text), std::end (text), value).ptr;
    return { text, end };
}

/** The words with a space between each two, as a trace names a case. */
inline std::string spaced (const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

inline float defaultOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}
} // namespace cli_test
