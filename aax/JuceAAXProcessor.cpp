/*
 * Wraps the plug-in's processor as AAX effect parameters. The constructor maps each non-meter
 * parameter to a host ID. EffectInit prepares the processor for the host's rate and stem formats
 * and registers the host parameters, and ResetFieldData fills the context fields the component
 * declared. Host updates reach the processor through UpdateParameterNormalizedValue. The
 * processor's own changes and gestures go back to the host through the listener callbacks, and a
 * thread-local flag stops them echoing. The static process callback finds each wrapper through its
 * instance field. The processor's state travels as one chunk placed after the base class's chunks.
 */
#include "aax/JuceAAXProcessor.h"

#include "aax/AAXFormats.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cstring>

namespace AAXClasses
{
namespace
{
// Counts every successful createPluginInstance call, including the temporary instance used to
// describe the effect. It is never decremented.
std::atomic<int> instancesCreated { 0 };

// Set while a host value is handed to the processor, so that the processor's change
// notification is not sent back to the host as a new request.
thread_local bool applyingHostValue = false;

// Function-local statics are created on first use. Every access to the active list holds this
// lock.
juce::CriticalSection& activeProcessorsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::Array<JuceAAX_Processor*>& activeProcessors()
{
    static juce::Array<JuceAAX_Processor*> processors;
    return processors;
}

/** Resets the thread's wrapper type however the construction ends. */
struct ScopedAAXWrapperType
{
    // The constructor sets the wrapper type before the processor is built, and the destructor
    // restores Undefined even if construction throws.
    ScopedAAXWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AAX); }
    ~ScopedAAXWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
};

// Parameters with an ID use it. Any other parameter uses its decimal index, for example "7".
std::string hostIdFor (juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return withId->getParameterID().toStdString();
    return std::to_string (parameter.getParameterIndex());
}

// A non-ranged parameter gets a default-constructed Taper. The lambdas hold a raw pointer to the
// parameter, so the taper is only valid while the processor lives. The real bounds are the
// parameter's values at normalised 0 and 1.
AAX_CParameter::Taper taperFor (juce::AudioProcessorParameter& parameter)
{
    AAX_CParameter::Taper taper;
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
    {
        taper.toReal = [ranged] (double normalized) { return double (ranged->convertFrom0to1 (float (normalized))); };
        taper.toNormalized = [ranged] (double real) { return double (ranged->convertTo0to1 (float (real))); };
        taper.realMinimum = double (ranged->convertFrom0to1 (0.0f));
        taper.realMaximum = double (ranged->convertFrom0to1 (1.0f));
    }
    return taper;
}

// Both directions round at 0.5: 0.4 becomes 0 and 0.5 becomes 1.
AAX_CParameter::Taper switchTaper()
{
    const auto toSwitch = [] (double value) { return value >= 0.5 ? 1.0 : 0.0; };
    return { toSwitch, toSwitch, 0.0, 1.0 };
}

// Copies value into every whole slot that fits. For example, 10 bytes with 4-byte slots are
// written at offsets 0 and 4, and the last 2 bytes are left alone. A size below one slot writes
// nothing. memcpy keeps unaligned field data from being written through a typed pointer.
template <typename Slot>
void fillWholeSlots (void* data, std::uint32_t dataSize, Slot value)
{
    if (data == nullptr)
        return;
    auto* bytes = static_cast<std::uint8_t*> (data);
    for (std::uint32_t offset = 0; offset + sizeof (Slot) <= dataSize; offset += sizeof (Slot))
        std::memcpy (bytes + offset, &value, sizeof (Slot));
}
} // namespace

//==============================================================================
std::unique_ptr<juce::AudioProcessor> createPluginInstance()
{
    std::unique_ptr<juce::AudioProcessor> processor;
    {
        // The AAX wrapper type applies only to the processor made inside this block.
        const ScopedAAXWrapperType wrapperType;
        processor = std::make_unique<QirelEQAudioProcessor>();
    }
    // Counted only after construction has succeeded.
    instancesCreated.fetch_add (1);
    return processor;
}

int pluginInstancesCreated() noexcept
{
    return instancesCreated.load();
}

bool isMeterParameter (const juce::AudioProcessorParameter& parameter)
{
    // The category's upper 16 bits must equal 2. For example, 0x20001 is a meter and 0x10000 is
    // not.
    return ((int (parameter.getCategory()) >> 16) & 0xffff) == 2;
}

// The host passes context pointers in the range [instancesBegin, instancesEnd). A null context, or
// one whose instance field holds no object, is skipped.
void algorithmProcessCallback (void* const instancesBegin[], const void* instancesEnd)
{
    const auto* end = static_cast<void* const*> (instancesEnd);
    for (auto* const* instance = instancesBegin; instance < end; ++instance)
    {
        const auto* context = static_cast<const JUCEAlgorithmContext*> (*instance);
        if (context == nullptr || context->pluginInstance == nullptr || context->pluginInstance->parameters == nullptr)
            continue;
        context->pluginInstance->parameters->process (*context);
    }
}

//==============================================================================
JuceAAX_Processor::JuceAAX_Processor()
    : pluginInstance (createPluginInstance())
{
    // The wrapper serves as the processor's play head and listener. The destructor undoes both
    // before destroying the processor.
    pluginInstance->setPlayHead (this);
    pluginInstance->addListener (this);

    for (auto* parameter : pluginInstance->getParameters())
    {
        // Meters get an empty host ID so that hostIds stays index-aligned with getParameters, and
        // hostIdOf returns null for them.
        if (isMeterParameter (*parameter))
        {
            hostIds.emplace_back();
            meterParameters.push_back (parameter);
            continue;
        }
        hostIds.push_back (hostIdFor (*parameter));
        // If two parameters share a host ID, the map keeps the first one, although both appear in
        // hostIds.
        parametersByHostId.emplace (hostIds.back(), parameter);
    }

    // The wrapper is registered only after its maps are built.
    const juce::ScopedLock lock (activeProcessorsLock());
    activeProcessors().add (this);
}

JuceAAX_Processor::~JuceAAX_Processor()
{
    // Cancelled first so that handleAsyncUpdate cannot run on a wrapper being destroyed.
    cancelPendingUpdate();
    {
        const juce::ScopedLock lock (activeProcessorsLock());
        activeProcessors().removeFirstMatchingValue (this);
    }
    pluginInstance->removeListener (this);
    pluginInstance->setPlayHead (nullptr);
    pluginInstance.reset();
}

AAX_CEffectParameters* JuceAAX_Processor::Create()
{
    return new JuceAAX_Processor();
}

int JuceAAX_Processor::getNumActiveProcessors()
{
    const juce::ScopedLock lock (activeProcessorsLock());
    return activeProcessors().size();
}

//==============================================================================
AAX_Result JuceAAX_Processor::EffectInit()
{
    // Cancels any pending latency update before re-preparing.
    cancelPendingUpdate();

    if (const auto result = preparePlugin(); result != AAX_SUCCESS)
        return result;

    // Host parameters are registered only on the first EffectInit. A later call re-prepares the
    // processor but adds no duplicates.
    if (mParameterManager.NumParameters() == 0)
        addAudioProcessorParameters();
    return AAX_SUCCESS;
}

// The results of the controller's Get calls are not checked, so a failed call leaves the rate at 0
// or the format at AAX_eStemFormat_None.
AAX_Result JuceAAX_Processor::preparePlugin()
{
    auto* controller = Controller();
    if (controller == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    AAX_CSampleRate hostRate = 0.0f;
    AAX_EStemFormat inputFormat = AAX_eStemFormat_None, outputFormat = AAX_eStemFormat_None;
    controller->GetSampleRate (&hostRate);
    controller->GetInputStemFormat (&inputFormat);
    controller->GetOutputStemFormat (&outputFormat);

    auto& plugin = *pluginInstance;
    juce::AudioProcessor::BusesLayout layout;
    if (! fullBusesLayoutFromMainLayout (plugin, channelSetFromStemFormat (inputFormat),
                                         channelSetFromStemFormat (outputFormat), layout))
        return AAX_ERROR_UNIMPLEMENTED;

    // Holding the callback lock keeps process from running while the processor is released and
    // prepared again.
    const juce::ScopedLock lock (plugin.getCallbackLock());
    if (prepared)
        plugin.releaseResources();

    if (! plugin.setBusesLayout (layout))
        return AAX_ERROR_UNIMPLEMENTED;

    sampleRate = double (hostRate);
    plugin.setRateAndBufferSizeDetails (sampleRate, initialBlockSize);
    plugin.prepareToPlay (sampleRate, initialBlockSize);
    preparedBlockSize = std::max (preparedBlockSize, int (initialBlockSize));
    // The larger of the main input and output channel counts. For example, mono in and stereo out
    // gives 2, the number of output channels process hands to processBlock.
    numChannels = std::max (layout.getMainInputChannels(), layout.getMainOutputChannels());
    prepared = true;
    return AAX_SUCCESS;
}

void JuceAAX_Processor::addAudioProcessorParameters()
{
    const auto& parameters = pluginInstance->getParameters();
    for (int index = 0; index < parameters.size(); ++index)
    {
        // Skips the meter parameters, which have empty host IDs.
        if (hostIds[size_t (index)].empty())
            continue;

        auto& parameter = *parameters[index];
        // The host name is limited to 31 characters. The parameter's default value and step count
        // are passed through unchanged.
        auto hostParameter = std::make_unique<AAX_CParameter> (hostIds[size_t (index)],
                                                               parameter.getName (31).toStdString(),
                                                               double (parameter.getDefaultValue()),
                                                               parameter.getNumSteps(),
                                                               parameter.isAutomatable(),
                                                               taperFor (parameter));
        // Starts from the current value, which can differ from the default, for example after
        // state was restored before EffectInit.
        hostParameter->SetNormalizedValue (double (parameter.getValue()));
        mParameterManager.AddParameter (std::move (hostParameter));
    }

    // Master bypass defaults to 0, has 2 steps and uses the switch taper. Its packet is tied to
    // the bypass field, so its value reaches context.bypass.
    mParameterManager.AddParameter (std::make_unique<AAX_CParameter> (masterBypassID, masterBypassName, 0.0, 2,
                                                                      true, switchTaper()));
    mPacketDispatcher.RegisterPacket (masterBypassID, JUCEAlgorithmIDs::bypass);
}

// The processor is released only if it was prepared. The flag is cleared before the base class
// uninitialises.
AAX_Result JuceAAX_Processor::Uninitialize()
{
    {
        auto& plugin = *pluginInstance;
        const juce::ScopedLock lock (plugin.getCallbackLock());
        if (prepared)
            plugin.releaseResources();
        prepared = false;
    }
    return AAX_CEffectParameters::Uninitialize();
}

// Any field other than these three is left as the host gave it, and every call returns
// AAX_SUCCESS.
AAX_Result JuceAAX_Processor::ResetFieldData (AAX_CFieldIndex field, void* data, std::uint32_t dataSize) const
{
    switch (field)
    {
        case JUCEAlgorithmIDs::pluginInstance:
            // algorithmProcessCallback finds this wrapper's address in the instance field and
            // calls process on it.
            fillWholeSlots (data, dataSize, static_cast<const JuceAAX_Processor*> (this));
            break;

        case JUCEAlgorithmIDs::preparedFlag:
            // The host resets this field when it (re)starts the instance's processing.
            const_cast<JuceAAX_Processor*> (this)->preparePlugin();
            fillWholeSlots (data, dataSize, std::int32_t (1));
            break;

        case JUCEAlgorithmIDs::meterTapBuffers:
            // The field holds one float per meter the component declared; the process callback
            // writes no more taps than this.
            fillWholeSlots (data, dataSize, 0.0f);
            // For example, 12 bytes for three meters gives 3 taps. Null data gives 0, so no taps
            // are written.
            declaredMeterTaps.store (data != nullptr ? dataSize / sizeof (float) : 0u);
            break;

        default:
            break;
    }
    return AAX_SUCCESS;
}

//==============================================================================
AAX_Result JuceAAX_Processor::UpdateParameterNormalizedValue (AAX_CParamID parameterID, double value,
                                                              AAX_EUpdateSource source)
{
    // The base class stores the value first. On failure, or for the master bypass, which reaches
    // the algorithm through its packet, the processor is not touched.
    const auto result = AAX_CEffectParameters::UpdateParameterNormalizedValue (parameterID, value, source);
    if (result != AAX_SUCCESS || std::strcmp (parameterID, masterBypassID) == 0)
        return result;

    // applyHostValue ignores IDs that belong to no processor parameter.
    applyHostValue (parameterID, value);
    // The base marked the packets dirty before the processor held the value: a coefficient request
    // on another thread in between posted the old value and left them clean.
    return mPacketDispatcher.SetDirty (parameterID);
}

// Clamps the value to 0..1, so a host value of 1.2 becomes 1.0. An unchanged value returns before
// any notification. Listeners are notified with applyingHostValue set, so
// audioProcessorParameterChanged does not send the value back.
void JuceAAX_Processor::applyHostValue (AAX_CParamID parameterID, double value)
{
    const auto found = parametersByHostId.find (parameterID);
    if (found == parametersByHostId.end())
        return;

    auto& parameter = *found->second;
    const auto newValue = juce::jlimit (0.0f, 1.0f, float (value));
    if (juce::exactlyEqual (newValue, parameter.getValue()))
        return;

    parameter.setValue (newValue);
    // ScopedValueSetter restores the flag's previous value when it leaves scope.
    const juce::ScopedValueSetter<bool> guard (applyingHostValue, true);
    parameter.sendValueChangedMessageToListeners (newValue);
}

// Returns null for a negative index, an index past the end, or a meter index.
const char* JuceAAX_Processor::hostIdOf (int parameterIndex) const
{
    if (parameterIndex < 0 || size_t (parameterIndex) >= hostIds.size() || hostIds[size_t (parameterIndex)].empty())
        return nullptr;
    return hostIds[size_t (parameterIndex)].c_str();
}

void JuceAAX_Processor::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    // A change made while a host value is being applied on this thread is the host's own, so it is
    // not sent back.
    if (applyingHostValue)
        return;
    if (const auto* hostId = hostIdOf (parameterIndex))
        SetParameterNormalizedValue (hostId, double (newValue));
}

void JuceAAX_Processor::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // Gesture start and end become Touch and Release. Meters have no host ID, so they send
    // nothing.
    if (const auto* hostId = hostIdOf (parameterIndex))
        TouchParameter (hostId);
}

void JuceAAX_Processor::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (const auto* hostId = hostIdOf (parameterIndex))
        ReleaseParameter (hostId);
}

void JuceAAX_Processor::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Only latency changes are acted on. triggerAsyncUpdate merges several changes into one later
    // handleAsyncUpdate call.
    if (details.latencyChanged)
        triggerAsyncUpdate();
}

void JuceAAX_Processor::handleAsyncUpdate()
{
    // Reads the latency when the update is handled, so the newest value is the one sent.
    if (auto* controller = Controller())
        controller->SetSignalLatency (pluginInstance->getLatencySamples());
}

juce::Optional<juce::AudioPlayHead::PositionInfo> JuceAAX_Processor::getPosition() const
{
    // The stand-in host reports no transport.
    return {};
}

//==============================================================================
AAX_Result JuceAAX_Processor::GetNumberOfChunks (std::int32_t* count) const
{
    // Reports one chunk more than the base class. On failure the count is left unchanged.
    const auto result = AAX_CEffectParameters::GetNumberOfChunks (count);
    if (result == AAX_SUCCESS)
        ++*count;
    return result;
}

// The plug-in's chunk sits at the index equal to the base class's count. For example, with 2 base
// chunks, indices 0 and 1 are the base class's and 2 is the plug-in's. Every other index goes to
// the base class.
AAX_Result JuceAAX_Processor::GetChunkIDFromIndex (std::int32_t index, AAX_CTypeID* chunkID) const
{
    std::int32_t baseChunks = 0;
    AAX_CEffectParameters::GetNumberOfChunks (&baseChunks);
    if (index != baseChunks)
        return AAX_CEffectParameters::GetChunkIDFromIndex (index, chunkID);
    if (chunkID == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *chunkID = pluginStateChunkID;
    return AAX_SUCCESS;
}

// Returns the block in savedStateBeingTransferred, which GetChunkSize fills and GetChunk empties.
juce::MemoryBlock& JuceAAX_Processor::temporaryState() const
{
    return savedStateBeingTransferred.get();
}

AAX_Result JuceAAX_Processor::GetChunkSize (AAX_CTypeID chunkID, std::uint32_t* size) const
{
    if (chunkID != pluginStateChunkID)
        return AAX_CEffectParameters::GetChunkSize (chunkID, size);
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // The host asks for the size, then for the chunk, on the same thread: keep the state between.
    auto& state = temporaryState();
    // The state is serialised here and kept, so that GetChunk copies exactly the bytes whose size
    // is reported.
    state.reset();
    pluginInstance->getStateInformation (state);
    *size = std::uint32_t (state.getSize());
    return AAX_SUCCESS;
}

AAX_Result JuceAAX_Processor::GetChunk (AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const
{
    if (chunkID != pluginStateChunkID)
        return AAX_CEffectParameters::GetChunk (chunkID, chunk);
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    auto& state = temporaryState();
    // If GetChunk comes without a preceding size request, the state is made here instead.
    if (state.isEmpty())
        pluginInstance->getStateInformation (state);

    // The chunk is written with the name "JUCE" and version 0. The block is then cleared so the
    // next size request starts fresh.
    const auto result = CopyToChunk (chunk, pluginStateChunkID, 0, "JUCE", state.getData(), state.getSize());
    state.reset();
    return result;
}

AAX_Result JuceAAX_Processor::SetChunk (AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk)
{
    if (chunkID != pluginStateChunkID)
        return AAX_CEffectParameters::SetChunk (chunkID, chunk);
    // Rejects a negative size, or null data with a nonzero size. An empty chunk of size zero is
    // passed to the processor.
    if (chunk == nullptr || chunk->fSize < 0 || (chunk->fData == nullptr && chunk->fSize != 0))
        return AAX_ERROR_NULL_OBJECT;

    pluginInstance->setStateInformation (chunk->fData, chunk->fSize);
    // After a restore, the processor's parameter values are pushed to the host.
    announceParameterValues();
    return AAX_SUCCESS;
}

void JuceAAX_Processor::announceParameterValues()
{
    // The host learns the restored values as requests, like any change of the plug-in's own.
    const auto& parameters = pluginInstance->getParameters();
    // hostIdOf returns null for meters, so only host parameters are announced.
    for (int index = 0; index < parameters.size(); ++index)
        if (const auto* hostId = hostIdOf (index))
            SetParameterNormalizedValue (hostId, double (parameters[index]->getValue()));
}

//==============================================================================
bool JuceAAX_Processor::fullBusesLayoutFromMainLayout (const juce::AudioProcessor& processor,
                                                       const juce::AudioChannelSet& mainInput,
                                                       const juce::AudioChannelSet& mainOutput,
                                                       juce::AudioProcessor::BusesLayout& fullLayout)
{
    // Starts from the processor's current layout, so buses beyond the main pair keep their current
    // sets. fullLayout is written only on success. With no input buses, only a disabled main input
    // is accepted.
    auto layout = processor.getBusesLayout();
    if (layout.outputBuses.isEmpty())
        return false;

    if (layout.inputBuses.isEmpty())
    {
        if (! mainInput.isDisabled())
            return false;
    }
    else
    {
        layout.inputBuses.getReference (0) = mainInput;
    }

    layout.outputBuses.getReference (0) = mainOutput;
    if (! processor.checkBusesLayoutSupported (layout))
        return false;

    fullLayout = layout;
    return true;
}

// Puts each input into its output so processBlock works in place on the output buffers. Channels
// whose output is missing, or already the same buffer as the input, are skipped. A missing input
// leaves the output silent.
void JuceAAX_Processor::routeInputsToOutputs (const JUCEAlgorithmContext& context, int numSamples) const
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* output = context.outputChannels[channel];
        const auto* input = context.inputChannels != nullptr ? context.inputChannels[channel] : nullptr;
        if (output == nullptr || output == input)
            continue;

        if (input != nullptr)
            juce::FloatVectorOperations::copy (output, input, numSamples);
        else
            juce::FloatVectorOperations::clear (output, numSamples);
    }
}

void JuceAAX_Processor::copyMetersToTaps (float* taps) const
{
    // Writes no more than the smaller of the number of meters and the number of declared taps.
    const auto count = std::min (meterParameters.size(), size_t (declaredMeterTaps.load()));
    for (size_t meter = 0; meter < count; ++meter)
        taps[meter] = meterParameters[meter]->getValue();
}

void JuceAAX_Processor::process (const JUCEAlgorithmContext& context)
{
    if (context.outputChannels == nullptr)
        return;

    // A null buffer size means 0 samples, and a negative size is clamped to 0.
    const int numSamples = context.bufferSize != nullptr ? std::max (0, int (*context.bufferSize)) : 0;
    const bool bypassed = context.bypass != nullptr && *context.bypass != 0;
    auto& plugin = *pluginInstance;

    {
        const juce::ScopedLock lock (plugin.getCallbackLock());
        routeInputsToOutputs (context, numSamples);

        juce::AudioBuffer<float> buffer (context.outputChannels, numChannels, numSamples);
        // A suspended processor produces silence after routing instead of processing.
        if (plugin.isSuspended())
        {
            buffer.clear();
        }
        else
        {
            // A block larger than any prepared so far re-prepares the processor on this thread.
            // For example, if it was prepared for 512 and 1024 arrives, it is prepared for 1024,
            // and later smaller blocks cause no re-prepare.
            if (numSamples > preparedBlockSize)
            {
                plugin.setRateAndBufferSizeDetails (sampleRate, numSamples);
                plugin.prepareToPlay (sampleRate, numSamples);
                preparedBlockSize = numSamples;
            }

            // The MIDI buffer is emptied every block, so processBlock receives no host MIDI.
            midiBuffer.clear();
            if (bypassed)
                plugin.processBlockBypassed (buffer, midiBuffer);
            else
                plugin.processBlock (buffer, midiBuffer);
        }
    }

    // Meter values are copied after the callback lock is released.
    if (context.meterTapBuffers != nullptr)
        copyMetersToTaps (context.meterTapBuffers);
}
} // namespace AAXClasses
