/*
 * Builds a coefficient packet from the current parameter values. Every parameter is read once into
 * a local array, switches are thresholded, decibel gains are turned into linear ones, and each
 * section's coefficients are designed from its table entry at the current sample rate. The
 * checksum is computed last, over the finished packet. The tables map each section and band to
 * parameter indices, which parameterIndex resolves at compile time, so an unknown id stops the
 * build.
 */
#include "plugin/PluginProcessor.h"

#include "plugin/ParameterTables.h"
#include "plugin/SectionArrays.h"
#include "plugin/SectionDesigns.h"

#include <algorithm>
#include <cstring>

using quorvane::pellorydsp::CoefficientPacket;

namespace
{
    using quorvane::parameterIndex;

    // Says where a section's design, frequency, Q and gain come from; noParameter marks a value
    // that is not taken from a parameter.
    struct SectionSource { quorvane::SectionDesign design; int frequency, q, gain; };
    constexpr int noParameter = -1;

    // Indexed by packet section: 0 is the high-pass, 1 the low-pass, then the six EQ bands, in the
    // same order as the section target bits.
    constexpr SectionSource sectionSources[CoefficientPacket::numSections] = {
        { quorvane::SectionDesign::highPass,  parameterIndex ("highPass"),    noParameter,                 noParameter },
        { quorvane::SectionDesign::lowPass,   parameterIndex ("lowPass"),     noParameter,                 noParameter },
        { quorvane::SectionDesign::lowShelf,  parameterIndex ("lowFreq"),     noParameter,                 parameterIndex ("lowGain") },
        { quorvane::SectionDesign::peak,      parameterIndex ("lowMidFreq"),  parameterIndex ("lowMidQ"),  parameterIndex ("lowMidGain") },
        { quorvane::SectionDesign::peak,      parameterIndex ("mid1Freq"),    parameterIndex ("mid1Q"),    parameterIndex ("mid1Gain") },
        { quorvane::SectionDesign::peak,      parameterIndex ("mid2Freq"),    parameterIndex ("mid2Q"),    parameterIndex ("mid2Gain") },
        { quorvane::SectionDesign::peak,      parameterIndex ("highMidFreq"), parameterIndex ("highMidQ"), parameterIndex ("highMidGain") },
        { quorvane::SectionDesign::highShelf, parameterIndex ("highFreq"),    noParameter,                 parameterIndex ("highGain") },
    };

    constexpr int bandSwitches[CoefficientPacket::numBands] = {
        parameterIndex ("lowOn"), parameterIndex ("lowMidOn"), parameterIndex ("mid1On"),
        parameterIndex ("mid2On"), parameterIndex ("highMidOn"), parameterIndex ("highOn")
    };
}

void QirelEQAudioProcessor::fillAaxDspCoefficientPacket (CoefficientPacket& packet) const
{
    // raw[i] comes from the i-th entry of coefficientParameterValues; every lookup by
    // parameterIndex assumes that array follows the order of coefficientParameterIds.
    float raw[std::size (quorvane::coefficientParameterIds)];

    for (size_t i = 0; i < std::size (raw); ++i)
        raw[i] = coefficientParameterValues[i]->load();

    // Any value of 0.5 or more counts as on.
    const auto isOn = [&raw] (int index) { return raw[index] >= 0.5f ? 1u : 0u; };

    // Zeroing first leaves every byte, padding included, defined before the checksum is taken.
    std::memset (&packet, 0, sizeof (packet));
    packet.magic = CoefficientPacket::magicValue;

    packet.bypass = isOn (parameterIndex ("bypass"));
    packet.phase = isOn (parameterIndex ("phase"));
    packet.filtersOn = isOn (parameterIndex ("filtersOn"));
    packet.highPassOn = isOn (parameterIndex ("highPassOn"));
    packet.lowPassOn = isOn (parameterIndex ("lowPassOn"));
    packet.eqOn = isOn (parameterIndex ("eqOn"));

    for (int band = 0; band < CoefficientPacket::numBands; ++band)
        packet.bandOn[band] = isOn (bandSwitches[band]);

    packet.inputGain = quorvane::decibelsToGain (raw[parameterIndex ("inputGain")]);
    packet.outputGain = quorvane::decibelsToGain (raw[parameterIndex ("outputGain")]);

    const auto sampleRate = currentSampleRate.load (std::memory_order_relaxed);

    for (int section = 0; section < CoefficientPacket::numSections; ++section)
    {
        const auto& source = sectionSources[section];
        // Sections with no Q parameter use shelfQ, and sections with no gain parameter use unity
        // gain; for example, the low shelf gets shelfQ and lowGain converted from dB.
        const auto q = source.q != noParameter ? raw[source.q] : quorvane::shelfQ;
        const auto gain = source.gain != noParameter ? quorvane::decibelsToGain (raw[source.gain]) : 1.0f;
        const auto coefficients = quorvane::designSection (source.design, sampleRate, raw[source.frequency], q, gain);
        std::copy (coefficients.begin(), coefficients.end(), packet.sections[section]);
    }

    // Must stay last: a field changed after this would no longer match the checksum.
    packet.checksum = quorvane::pellorydsp::computeChecksum (packet);
}
