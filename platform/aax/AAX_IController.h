#pragma once

#include "platform/aax/AAX_StemFormats.h"

/** The host's side of one instance, as the effect-parameters object reaches it. */
class AAX_IController
{
public:
    virtual ~AAX_IController() = default;

    virtual AAX_Result GetSampleRate (AAX_CSampleRate* sampleRate) const = 0;
    virtual AAX_Result GetInputStemFormat (AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetOutputStemFormat (AAX_EStemFormat* format) const = 0;
    virtual AAX_Result SetSignalLatency (std::int32_t samples) = 0;
    /** Delivers a packet's bytes to a data-in port of the algorithm context. */
    virtual AAX_Result PostPacket (AAX_CFieldIndex field, const void* data, std::uint32_t size) = 0;
    /** The value the algorithm last reported on a meter tap; 0 on success. */
    virtual AAX_Result GetCurrentMeterValue (AAX_CTypeID meterID, float* value) const = 0;
};
