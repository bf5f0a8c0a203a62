#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "platform/aax/AAX_ICollection.h"

namespace AAXClasses
{
namespace Description
{
inline constexpr const char* productName = "Qirel-EQ";
inline constexpr const char* effectID = "com.quorvane.qirel-eq";
inline constexpr const char* manufacturerName = "Quorvane";
inline constexpr const char* packageDescription = "Six-band graphical equalizer and filters";
inline constexpr std::uint32_t packageVersion = 0x00010000;
inline constexpr AAX_CTypeID manufacturerID = AAX_FourCC ('Q', 'v', 'r', 'n');
inline constexpr AAX_CTypeID productID = AAX_FourCC ('P', 'L', 'E', 'Q');
inline constexpr AAX_CTypeID firstMeterID = AAX_FourCC ('M', 'e', 't', 'r');
inline constexpr AAX_CTypeID dspIdMask = AAX_FourCC ('D', 'S', 'P', ' ');
inline constexpr std::uint32_t coefficientPacketSize = 372;
inline constexpr std::int32_t dspPrivateDataSize = 780;
inline constexpr AAX_CPropertyValue dspAudioBufferLengthCode = 2;   // 4-sample DSP buffers
inline constexpr AAX_CPropertyValue monoInstanceCycles = 2100;
inline constexpr AAX_CPropertyValue stereoInstanceCycles = 3400;
inline constexpr AAX_CPropertyValue sharedCycles = 250;
inline constexpr const char* monoModule = "Pellory_Mono_TI.dll";
inline constexpr const char* monoEntry = "Pellory_DSP_Algorithm_Mono";
inline constexpr const char* stereoModule = "Pellory_Stereo_TI.dll";
inline constexpr const char* stereoEntry = "Pellory_DSP_Algorithm_Stereo";
} // namespace Description

/** Describes one component for a full bus layout: its context fields, one shared property
    map and its native and DSP process procedures. Appends the native plug-in ID to
    nativePluginIDs. The results of the descriptor calls are not checked. */
void createDescriptor (AAX_IComponentDescriptor& descriptor, const juce::AudioProcessor::BusesLayout& fullLayout,
                       juce::AudioProcessor& processor, juce::Array<int>& nativePluginIDs, int numMeters);
} // namespace AAXClasses
