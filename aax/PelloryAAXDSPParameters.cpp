/*
 * Adds the DSP form's share on top of the JUCE bridge. EffectInit runs the bridge's init first,
 * then registers one packet handler per host parameter ID against field 10, so
 * updateCoefficientPacket fills that field from the processor. ResetFieldData passes fields 6 to 8
 * to the bridge, zeroes field 11 and leaves the others to the host. TimerWakeup reads four meter
 * taps and forwards input and output levels only when every read succeeds and the gate-open tap
 * clears the threshold.
 */
#include "aax/PelloryAAXDSPParameters.h"

#include "plugin/PluginProcessor.h"

#include <cstring>

namespace AAXClasses
{
namespace
{
using quorvane::pellorydsp::CoefficientPacket;

// Tap IDs read, in this order, by TimerWakeup.
constexpr AAX_CTypeID gainReductionTap = AAX_FourCC ('M', 'e', 't', 'r');
constexpr AAX_CTypeID outputTap = AAX_FourCC ('M', 'e', 't', 's');
constexpr AAX_CTypeID inputTap = AAX_FourCC ('M', 'e', 't', 't');
constexpr AAX_CTypeID gateOpenTap = AAX_FourCC ('M', 'e', 't', 'v');
} // namespace

AAX_CEffectParameters* PelloryAAXDSPParameters::Create()
{
    return new PelloryAAXDSPParameters();
}

QirelEQAudioProcessor* PelloryAAXDSPParameters::equaliser() const
{
    // Null when the instance is not a QirelEQAudioProcessor; every caller checks for that.
    return dynamic_cast<QirelEQAudioProcessor*> (&getPluginInstance());
}

AAX_Result PelloryAAXDSPParameters::EffectInit()
{
    if (const auto result = JuceAAX_Processor::EffectInit(); result != AAX_SUCCESS)
        return result;

    // One handler shared by every registration below.
    const AAX_CPacketHandler<PelloryAAXDSPParameters> handler (this, &PelloryAAXDSPParameters::updateCoefficientPacket);

    for (std::int32_t index = 0; index < mParameterManager.NumParameters(); ++index)
    {
        const auto* parameter = mParameterManager.GetParameter (index);
        // A parameter missing by index or by its own ID fails the whole init, leaving later
        // parameters unregistered.
        if (parameter == nullptr)
            return AAX_ERROR_INVALID_PARAMETER_ID;

        const auto* identifier = parameter->Identifier().c_str();
        if (mParameterManager.GetParameterByID (identifier) == nullptr)
            return AAX_ERROR_INVALID_PARAMETER_ID;

        mPacketDispatcher.RegisterPacket (identifier, JUCEAlgorithmIDs::coefficientPacket, &handler);
    }

    return AAX_SUCCESS;
}

AAX_Result PelloryAAXDSPParameters::ResetFieldData (AAX_CFieldIndex field, void* data, std::uint32_t dataSize) const
{
    switch (field)
    {
        case JUCEAlgorithmIDs::pluginInstance:
        case JUCEAlgorithmIDs::preparedFlag:
        case JUCEAlgorithmIDs::meterTapBuffers:
            return JuceAAX_Processor::ResetFieldData (field, data, dataSize);

        case JUCEAlgorithmIDs::dspPrivateData:
            // A block under 780 bytes is rejected; a larger one is zeroed in full, not just the
            // first 780 bytes.
            if (data == nullptr || dataSize < dspPrivateDataSize)
                return AAX_ERROR_INVALID_ARGUMENT;
            std::memset (data, 0, dataSize);
            return AAX_SUCCESS;

        default:
            // Fields 9 and 10 and any other: the host's contents stand.
            return AAX_SUCCESS;
    }
}

AAX_Result PelloryAAXDSPParameters::updateCoefficientPacket (AAX_CPacket& packet)
{
    // Sized before the null check, so the packet has its full size even when filling fails.
    packet.SetSize (sizeof (CoefficientPacket));

    auto* processor = equaliser();
    if (processor == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // Zero-initialised, so anything the processor leaves unset is sent as zero.
    CoefficientPacket filled {};
    processor->fillAaxDspCoefficientPacket (filled);
    std::memcpy (packet.GetData(), &filled, sizeof (filled));
    return AAX_SUCCESS;
}

AAX_Result PelloryAAXDSPParameters::TimerWakeup()
{
    auto* processor = equaliser();
    auto* controller = Controller();
    if (processor == nullptr || controller == nullptr)
        return AAX_SUCCESS;

    float gainReduction = 0.0f, output = 0.0f, input = 0.0f, gateOpen = 1.0f;
    for (const auto& [tap, value] : { std::pair { gainReductionTap, &gainReduction }, std::pair { outputTap, &output },
                                      std::pair { inputTap, &input }, std::pair { gateOpenTap, &gateOpen } })
    {
        // One failed read ends the tick with no update, though the host still sees success.
        if (controller->GetCurrentMeterValue (tap, value) != AAX_SUCCESS)
            return AAX_SUCCESS;
    }

    // The module reports gate-open at 0.125 or more while its level taps are valid; NaN is not.
    if (gateOpen >= gateOpenThreshold)
        processor->setAaxDspTelemetry (input, output);

    return AAX_SUCCESS;
}
} // namespace AAXClasses
