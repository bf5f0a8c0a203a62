#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "platform/aax/AAX_CEffectParameters.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace AAXClasses
{
class JuceAAX_Processor;

/** Field indices of the algorithm context, shared by every component. */
namespace JUCEAlgorithmIDs
{
enum : AAX_CFieldIndex
{
    inputChannels = 0,
    outputChannels = 1,
    bufferSize = 2,
    bypass = 3,
    midiNodeIn = 4,
    midiNodeOut = 5,
    pluginInstance = 6,
    preparedFlag = 7,
    meterTapBuffers = 8,
    sideChainBuffers = 9,
    coefficientPacket = 10,
    dspPrivateData = 11,
    numFields = 12
};
} // namespace JUCEAlgorithmIDs

/** The private block of field 6: the instance that owns the context. */
struct PluginInstanceInfo
{
    JuceAAX_Processor* parameters;
};

/** The context the host hands to a process procedure: one pointer per field, in field order. */
struct JUCEAlgorithmContext
{
    float* const* inputChannels;
    float* const* outputChannels;
    std::int32_t* bufferSize;
    std::int32_t* bypass;
    void* midiNodeIn;
    void* midiNodeOut;
    PluginInstanceInfo* pluginInstance;
    std::int32_t* isPrepared;
    float* meterTapBuffers;
    void* sideChainBuffers;
    const void* coefficientPacket;
    void* dspPrivateData;
};

static_assert (offsetof (JUCEAlgorithmContext, pluginInstance) == JUCEAlgorithmIDs::pluginInstance * sizeof (void*));
static_assert (offsetof (JUCEAlgorithmContext, meterTapBuffers) == JUCEAlgorithmIDs::meterTapBuffers * sizeof (void*));
static_assert (offsetof (JUCEAlgorithmContext, dspPrivateData) == JUCEAlgorithmIDs::dspPrivateData * sizeof (void*));
static_assert (sizeof (JUCEAlgorithmContext) == JUCEAlgorithmIDs::numFields * sizeof (void*));

/** The native process procedure: processes every instance's context in turn. */
void algorithmProcessCallback (void* const instancesBegin[], const void* instancesEnd);

/** Creates the plug-in's processor while the wrapper type being created is AAX. */
std::unique_ptr<juce::AudioProcessor> createPluginInstance();
/** How many processors createPluginInstance has made so far in this process. */
int pluginInstancesCreated() noexcept;

/** True when a parameter is one of the processor's meters (category 2 in the upper 16 bits). */
bool isMeterParameter (const juce::AudioProcessorParameter& parameter);

/** Bridges one instance's processor to the host: host parameters, state chunks, preparation
    and native processing. */
class JuceAAX_Processor : public AAX_CEffectParameters,
                          public juce::AudioPlayHead,
                          public juce::AudioProcessorListener,
                          private juce::AsyncUpdater
{
public:
    static constexpr const char* masterBypassID = "MasterBypassID";
    static constexpr const char* masterBypassName = "Master Bypass";
    static constexpr AAX_CTypeID pluginStateChunkID = AAX_FourCC ('j', 'u', 'c', 'e');
    static constexpr int initialBlockSize = 1024;

    JuceAAX_Processor();
    ~JuceAAX_Processor() override;

    static AAX_CEffectParameters* Create();

    AAX_Result EffectInit() override;
    AAX_Result Uninitialize() override;
    AAX_Result ResetFieldData (AAX_CFieldIndex field, void* data, std::uint32_t dataSize) const override;
    AAX_Result UpdateParameterNormalizedValue (AAX_CParamID parameterID, double value, AAX_EUpdateSource source) override;

    AAX_Result GetNumberOfChunks (std::int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex (std::int32_t index, AAX_CTypeID* chunkID) const override;
    AAX_Result GetChunkSize (AAX_CTypeID chunkID, std::uint32_t* size) const override;
    AAX_Result GetChunk (AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk (AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk) override;

    juce::AudioProcessor& getPluginInstance() const noexcept { return *pluginInstance; }

    /** Processes one context's buffer on the audio thread. */
    void process (const JUCEAlgorithmContext& context);

    /** The processor's full bus layout for a main input and output, when it supports one. */
    static bool fullBusesLayoutFromMainLayout (const juce::AudioProcessor& processor,
                                               const juce::AudioChannelSet& mainInput,
                                               const juce::AudioChannelSet& mainOutput,
                                               juce::AudioProcessor::BusesLayout& fullLayout);

    static int getNumActiveProcessors();

    // juce::AudioPlayHead
    juce::Optional<PositionInfo> getPosition() const override;

    // juce::AudioProcessorListener
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

protected:
    /** (Re)prepares the processor for the host's rate and stem formats at 1024 samples. */
    AAX_Result preparePlugin();

private:
    void handleAsyncUpdate() override;
    void addAudioProcessorParameters();
    void applyHostValue (AAX_CParamID parameterID, double value);
    void announceParameterValues();
    void routeInputsToOutputs (const JUCEAlgorithmContext& context, int numSamples) const;
    void copyMetersToTaps (float* taps) const;
    const char* hostIdOf (int parameterIndex) const;
    juce::MemoryBlock& temporaryState() const;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::unique_ptr<juce::AudioProcessor> pluginInstance;
    std::vector<std::string> hostIds;   // per processor parameter; empty for meters
    std::unordered_map<std::string, juce::AudioProcessorParameter*> parametersByHostId;
    std::vector<juce::AudioProcessorParameter*> meterParameters;

    // Guarded by the processor's callback lock.
    double sampleRate = 44100.0;
    int preparedBlockSize = 0;
    int numChannels = 0;
    bool prepared = false;
    juce::MidiBuffer midiBuffer;

    mutable juce::ThreadLocalValue<juce::MemoryBlock> savedStateBeingTransferred;
    // Taps in the host's meter field, as its reset gave them; none before it.
    mutable std::atomic<std::uint32_t> declaredMeterTaps { 0 };

    JUCE_DECLARE_NON_COPYABLE (JuceAAX_Processor)
};
} // namespace AAXClasses
