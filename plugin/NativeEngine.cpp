/*
 * Runs the audio side of the equaliser: each block takes the latest coefficient packet, checks it,
 * normalises it into the active packet and decides per section whether it is mixed in, fading or
 * switched off, then processes the samples. The active packet, the three section bitmasks (active,
 * ramping, smoothing), the mix levels, the current coefficients and the filter state are shared by
 * these methods and have to agree. resetEngine puts them all in a neutral state, applyPacket moves
 * them toward a new packet, and recoverFromNonFiniteValues pulls any NaN or infinite value back to
 * the packet's targets after processing. Levels and analyser samples go out through atomics for
 * other threads to read.
 */
#include "plugin/PluginProcessor.h"

#include "plugin/EngineArithmetic.h"
#include "plugin/SectionDesigns.h"

#include <cstring>

using quorvane::pellorydsp::CoefficientPacket;
using namespace quorvane::engine;

namespace
{
    // Bounds on the packet's linear input and output gains: 0.01 is -40 dB and 16 is about +24 dB.
    constexpr float minimumPacketGain = 0.01f;
    constexpr float maximumPacketGain = 16.0f;

    // Zeroes the whole packet, then sets the magic value, unity gains, and a first coefficient of
    // 1 with all others 0 in every section, so every switch word reads off.
    void makeNeutralPacket (CoefficientPacket& packet) noexcept
    {
        std::memset (&packet, 0, sizeof (packet));
        packet.magic = CoefficientPacket::magicValue;
        packet.inputGain = 1.0f;
        packet.outputGain = 1.0f;

        for (auto& section : packet.sections)
            section[0] = 1.0f;
    }

    // Bit 0 is the high-pass, bit 1 the low-pass and bit band+2 each EQ band; a bit is set only
    // when both its own switch and its group switch are on. Example: filtersOn, highPassOn, eqOn
    // and bandOn[0] on, all else off, gives 1 | 4 = 5.
    std::uint32_t sectionTargets (const CoefficientPacket& packet) noexcept
    {
        std::uint32_t targets = 0;

        if (packet.filtersOn != 0 && packet.highPassOn != 0) targets |= 1u << 0;
        if (packet.filtersOn != 0 && packet.lowPassOn != 0)  targets |= 1u << 1;

        for (int band = 0; band < CoefficientPacket::numBands; ++band)
            if (packet.eqOn != 0 && packet.bandOn[band] != 0)
                targets |= 1u << (band + 2);

        return targets;
    }

    // The checksum must differ from the last applied one, so an unchanged packet is not applied
    // again each block, and it must either be known good or match a recomputation over the
    // packet's contents.
    bool isAcceptable (const CoefficientPacket& packet, std::uint32_t lastAppliedChecksum, bool checksumKnownGood) noexcept
    {
        return packet.magic == CoefficientPacket::magicValue
            && packet.checksum != lastAppliedChecksum
            && (checksumKnownGood || quorvane::pellorydsp::computeChecksum (packet) == packet.checksum);
    }

    std::uint32_t asSwitch (std::uint32_t word) noexcept { return word != 0 ? 1u : 0u; }

    // Keeps a finite gain within [0.01, 16]: 0 becomes 0.01 and 20 becomes 16.
    float clampPacketGain (float gain) noexcept
    {
        return gain < minimumPacketGain ? minimumPacketGain : std::min (gain, maximumPacketGain);
    }
}

// Gives every section the neutral coefficients, silent filter state, zero mix and zero mix target,
// and clears all section flags; gains, polarity and bypass mix go to 1. With lastAppliedChecksum
// cleared, the next packet with a nonzero checksum gets through isAcceptable.
void QirelEQAudioProcessor::resetEngine()
{
    makeNeutralPacket (activePacket);
    std::memset (filterState, 0, sizeof (filterState));
    blockInputPeak = blockOutputPeak = 0.0f;
    lastAppliedChecksum = 0;
    std::fill (std::begin (sectionMix), std::end (sectionMix), 0.0f);
    std::fill (std::begin (sectionMixTarget), std::end (sectionMixTarget), 0.0f);
    activeSections = rampingSections = smoothingSections = 0;
    bypassMix = currentInputGain = currentOutputGain = currentPolarity = 1.0f;

    // Each section's current coefficients start from the neutral section, the values that
    // smoothing later moves away from.
    for (auto& section : currentCoefficients)
        std::copy (std::begin (activePacket.sections[0]), std::end (activePacket.sections[0]), section);
}

void QirelEQAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The engine's state does not depend on the block size: a host that re-prepares for a longer
    // block at the same rate, mid-stream, must not hear the gains and fades start again.
    const auto longerBlockOnly = preparedBlockSize > 0 && maximumExpectedSamplesPerBlock > preparedBlockSize
                              && sampleRate == currentSampleRate.load (std::memory_order_relaxed);
    // The block size is stored even when the state is kept; releaseResources sets it to 0, so the
    // prepare after a release always resets.
    preparedBlockSize = std::max (1, maximumExpectedSamplesPerBlock);

    if (longerBlockOnly)
        return;

    // Raising the dirty flag makes the next processBlock rebuild the pending packet at the new
    // rate, and the freshly reset engine then takes it.
    currentSampleRate.store (sampleRate, std::memory_order_relaxed);
    coefficientsDirty.store (true, std::memory_order_release);
    resetEngine();
}

void QirelEQAudioProcessor::releaseResources()
{
    preparedBlockSize = 0;
}

// Clears the section's bit in all three masks, snaps its current coefficients to the packet's
// values and zeroes its two state values on every channel, so a later switch-on starts from
// silence with no smoothing left over.
void QirelEQAudioProcessor::switchSectionOff (int section)
{
    const auto bit = ~(1u << section);
    activeSections &= bit;
    rampingSections &= bit;
    smoothingSections &= bit;
    std::copy (std::begin (activePacket.sections[section]), std::end (activePacket.sections[section]),
               currentCoefficients[section]);

    for (auto& channel : filterState)
        channel[section][0] = channel[section][1] = 0.0f;
}

// Copies the packet and then normalises it: every switch word becomes exactly 0 or 1, which later
// code depends on when it compares phase with 1, and both gains are clamped.
void QirelEQAudioProcessor::applyPacket (const CoefficientPacket& packet)
{
    activePacket = packet;

    for (auto* word : { &activePacket.bypass, &activePacket.phase, &activePacket.filtersOn,
                        &activePacket.highPassOn, &activePacket.lowPassOn, &activePacket.eqOn })
        *word = asSwitch (*word);

    for (auto& word : activePacket.bandOn)
        word = asSwitch (word);

    activePacket.inputGain = clampPacketGain (activePacket.inputGain);
    activePacket.outputGain = clampPacketGain (activePacket.outputGain);

    const auto targets = sectionTargets (activePacket);

    // The mix target is 1 when the section's bit is in the targets and 0 otherwise; the ramping
    // bit is set while the current mix still differs from that target.
    for (int i = 0; i < numSections; ++i)
    {
        const auto bit = 1u << i;
        const auto target = (targets & bit) != 0 ? 1.0f : 0.0f;
        sectionMixTarget[i] = target;
        rampingSections = target != sectionMix[i] ? (rampingSections | bit) : (rampingSections & ~bit);

        // A section stays active while its target is on or its mix has not yet faded to 0, and it
        // is marked for smoothing when any coefficient differs from the packet's by the settle
        // tolerance or more. Example: a section at mix 1 that gets switched off has target 0, so
        // it stays active and ramping instead of being cut at once.
        if (target > 0.0f || sectionMix[i] > 0.0f)
        {
            activeSections |= bit;

            for (int k = 0; k < coefficientCount; ++k)
                if (std::abs (currentCoefficients[i][k] - activePacket.sections[i][k]) >= coefficientSettleTolerance)
                    smoothingSections |= bit;
        }
        else
        {
            // Only a section that is both off and fully faded out is switched off here.
            switchSectionOff (i);
        }
    }

    // Taken from the caller's packet, so isAcceptable turns the same packet away next block.
    lastAppliedChecksum = packet.checksum;
}

// Writes one mono sample per frame into the analyser ring: channel 0, plus channel 1 when there
// are two, each multiplied by the packet's input gain (negated when phase is set) and divided by
// the channel count. processBlock calls it before the packet is checked or clamped.
void QirelEQAudioProcessor::feedAnalyser (const juce::AudioBuffer<float>& buffer, int numChannels,
                                          const CoefficientPacket& packet)
{
    const auto gain = packet.phase != 0 ? -packet.inputGain : packet.inputGain;
    const auto divisor = static_cast<float> (numChannels);
    auto position = analyserWritePosition.load (std::memory_order_relaxed);

    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        auto sum = buffer.getSample (0, n) * gain;

        if (numChannels > 1)
            sum += buffer.getSample (1, n) * gain;

        const auto average = sum / divisor;
        // A NaN or infinite input sample must not reach the display.
        analyserFifo[position].store (std::isfinite (average) ? average : 0.0f, std::memory_order_relaxed);
        // The mask wraps the position, which works only when analyserSize is a power of two; for
        // example, position analyserSize - 1 wraps to 0.
        position = (position + 1) & (analyserSize - 1);
    }

    analyserWritePosition.store (position, std::memory_order_relaxed);
}

// Per block: silence the surplus outputs, refresh and copy the pending packet, feed the analyser,
// apply the packet if it is acceptable, process, repair non-finite values and publish levels. The
// packet is applied before processSamples, so this same block already moves toward the new
// targets.
void QirelEQAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    dspTelemetryActive.store (false, std::memory_order_relaxed);

    const auto numSamples = buffer.getNumSamples();
    // At most two channels are processed, and a mono buffer uses one.
    const auto numChannels = buffer.getNumChannels() >= 2 ? 2 : 1;

    // Output channels with no matching input would otherwise keep whatever the buffer held.
    for (auto channel = getTotalNumInputChannels(); channel < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);

    // exchange consumes the flag, so a raised flag causes exactly one refill.
    const auto refilled = coefficientsDirty.exchange (false);

    if (refilled)
        fillAaxDspCoefficientPacket (pendingPacket);

    // The rest of the block works on this one copy.
    const auto packet = pendingPacket;

    // Hosts only pass mono or stereo buffers; a buffer without channels has nothing to measure.
    const auto hasAudio = buffer.getNumChannels() > 0;

    if (hasAudio && analyserEnabled.load (std::memory_order_relaxed))
        feedAnalyser (buffer, numChannels, packet);

    // A packet the engine has just filled carries a checksum of its own bytes.
    if (isAcceptable (packet, lastAppliedChecksum, refilled))
        applyPacket (packet);

    float channelOutputPeaks[2] {};

    if (hasAudio && numSamples > 0)
    {
        processSamples (buffer, numChannels, channelOutputPeaks);
        // Runs after processing, so no non-finite value is carried into the next block.
        recoverFromNonFiniteValues();
    }

    if (hasAudio)
        publishLevels (numChannels, channelOutputPeaks);
}

void QirelEQAudioProcessor::recoverFromNonFiniteValues() noexcept
{
    // One NaN or infinite sample would otherwise stay in the recursive state for good.
    for (auto& channel : filterState)
        for (auto& section : channel)
            if (! (std::isfinite (section[0]) && std::isfinite (section[1])))
                section[0] = section[1] = 0.0f;

    for (int i = 0; i < numSections; ++i)
        for (int k = 0; k < coefficientCount; ++k)
            if (! std::isfinite (currentCoefficients[i][k]))
                currentCoefficients[i][k] = activePacket.sections[i][k];

    // The exact comparison with 1 holds because applyPacket has already normalised the phase word.
    const auto polarityTarget = activePacket.phase == 1 ? -1.0f : 1.0f;

    for (auto [value, target] : { std::pair { &currentInputGain, activePacket.inputGain },
                                  std::pair { &currentOutputGain, activePacket.outputGain },
                                  std::pair { &currentPolarity, polarityTarget } })
        if (! std::isfinite (*value))
            *value = target;
}

// The input level uses one block-wide peak for every channel, while the output levels use each
// channel's own peak after finitePeak, both in decibels. With one channel, slot 1 copies slot 0 so
// that readers of both slots see the same value. The meter parameters take the linear peaks
// clamped to 0..1.
void QirelEQAudioProcessor::publishLevels (int numChannels, const float (&channelOutputPeaks)[2])
{
    const auto inputDb = quorvane::gainToDecibels (blockInputPeak);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        inputLevelDb[(size_t) channel].store (inputDb);
        outputLevelDb[(size_t) channel].store (quorvane::gainToDecibels (finitePeak (channelOutputPeaks[channel])));
    }

    if (numChannels == 1)
    {
        inputLevelDb[1].store (inputLevelDb[0].load());
        outputLevelDb[1].store (outputLevelDb[0].load());
    }

    inputMeterParameter->setValue (juce::jlimit (0.0f, 1.0f, blockInputPeak));
    outputMeterParameter->setValue (juce::jlimit (0.0f, 1.0f, blockOutputPeak));
}
