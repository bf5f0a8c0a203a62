#pragma once

#include "aax/JuceAAXProcessor.h"

class QirelEQAudioProcessor;

namespace AAXClasses
{
/** The effect-parameters object of each instance: the JUCE bridge plus the DSP form's share,
    which posts the coefficient packet to field 10, zeroes the DSP module's state block in
    field 11 and forwards the module's meters to the processor. */
class PelloryAAXDSPParameters : public JuceAAX_Processor
{
public:
    static constexpr std::uint32_t dspPrivateDataSize = 780;
    static constexpr float gateOpenThreshold = 0.125f;

    PelloryAAXDSPParameters() = default;

    static AAX_CEffectParameters* Create();

    AAX_Result ResetFieldData (AAX_CFieldIndex field, void* data, std::uint32_t dataSize) const override;
    AAX_Result TimerWakeup() override;
    ~PelloryAAXDSPParameters() override = default;
    AAX_Result EffectInit() override;

    /** Sizes the field-10 packet and fills it from the processor. */
    AAX_Result updateCoefficientPacket (AAX_CPacket& packet);

private:
    QirelEQAudioProcessor* equaliser() const;
};
} // namespace AAXClasses
