#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "pellorydsp/CoefficientPacket.h"
#include "plugin/ParameterTables.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

class QirelEQAudioProcessor : public juce::AudioProcessor,
                              private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int analyserSize = 2048;
    static constexpr int numSections = quorvane::pellorydsp::CoefficientPacket::numSections;

    QirelEQAudioProcessor();
    ~QirelEQAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Whether setStateInformation would take this block as a saved state of this plug-in. */
    static bool isRestorableState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Fills a packet from the current parameter values; safe on any thread, also while
        the audio thread runs. */
    void fillAaxDspCoefficientPacket (quorvane::pellorydsp::CoefficientPacket& packet) const;

    /** Stores the DSP module's linear input and output peaks as levels. */
    void setAaxDspTelemetry (float inputPeak, float outputPeak);

    /** The editor's size in the saved state, serialised with the saved-state calls
        (both may come on any thread). A side read back is empty when the state holds no such
        property, and 0 when the property is not a number. */
    struct EditorSize { int width = 0, height = 0; };
    struct StoredEditorSize { std::optional<int> width, height; };
    StoredEditorSize getStoredEditorSize() const;
    void storeEditorSize (EditorSize size);

    juce::AudioProcessorValueTreeState parameters;

private:
    friend struct QirelEQEngineProbe;
    struct SampleLoop;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void resetEngine();
    void applyPacket (const quorvane::pellorydsp::CoefficientPacket& packet);
    void feedAnalyser (const juce::AudioBuffer<float>& buffer, int numChannels,
                       const quorvane::pellorydsp::CoefficientPacket& packet);
    void processSamples (juce::AudioBuffer<float>& buffer, int numChannels, float (&channelOutputPeaks)[2]);
    void recoverFromNonFiniteValues() noexcept;
    void publishLevels (int numChannels, const float (&channelOutputPeaks)[2]);
    void switchSectionOff (int section);

    // Native engine: belongs to the audio thread, reset by prepareToPlay.
    float filterState[2][numSections][2] {};
    quorvane::pellorydsp::CoefficientPacket activePacket {};
    float blockInputPeak = 0.0f;
    float blockOutputPeak = 0.0f;
    std::uint32_t lastAppliedChecksum = 0;
    float sectionMix[numSections] {};
    float sectionMixTarget[numSections] {};
    std::uint32_t activeSections = 0;
    std::uint32_t rampingSections = 0;
    std::uint32_t smoothingSections = 0;
    float bypassMix = 1.0f;
    float currentInputGain = 1.0f;
    float currentOutputGain = 1.0f;
    float currentPolarity = 1.0f;
    float currentCoefficients[numSections][quorvane::pellorydsp::CoefficientPacket::coefficientsPerSection] {};
    quorvane::pellorydsp::CoefficientPacket pendingPacket {};
    int preparedBlockSize = 0;   // 0 until prepared and after releaseResources

    // The raw values of the coefficient parameters, in parameter order, found once.
    std::array<const std::atomic<float>*, std::size (quorvane::coefficientParameterIds)> coefficientParameterValues {};

    // Written with setValue, which notifies neither the host nor any listener.
    juce::AudioProcessorParameter* inputMeterParameter = nullptr;
    juce::AudioProcessorParameter* outputMeterParameter = nullptr;

    // Serialises the saved-state calls with the editor's size accessors; never taken by the audio thread.
    juce::CriticalSection savedStateLock;

public:
    // Hand-offs between the audio thread, the host's threads and the editor.
    std::atomic<bool> coefficientsDirty { true };
    std::array<std::atomic<float>, analyserSize> analyserFifo {};
    std::atomic<std::uint64_t> analyserWritePosition { 0 };
    std::array<std::atomic<float>, 2> inputLevelDb { -100.0f, -100.0f };
    std::array<std::atomic<float>, 2> outputLevelDb { -100.0f, -100.0f };
    std::atomic<bool> dspTelemetryActive { false };
    std::atomic<bool> analyserEnabled { false };
    std::atomic<double> currentSampleRate { 44100.0 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QirelEQAudioProcessor)
};
