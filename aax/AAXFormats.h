#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "platform/aax/AAX_StemFormats.h"

#include <array>

namespace AAXClasses
{
/** Every stem format the client knows, mono first and stereo second: the order in which
    layouts are offered to the host. */
extern const std::array<AAX_EStemFormat, 34> aaxFormats;

/** The channel set of a stem format; the disabled set for AAX_eStemFormat_None or an unknown format. */
juce::AudioChannelSet channelSetFromStemFormat (AAX_EStemFormat format);

/** The stem format of a channel set; AAX_eStemFormat_None when it has none. */
AAX_EStemFormat getFormatForAudioChannelSet (const juce::AudioChannelSet& set);
} // namespace AAXClasses
