/*
 * Hosts one AAX plug-in instance. The constructor makes its effect-parameters object through the
 * effect's registered factory; initialise attaches this object as controller and automation
 * delegate and builds the algorithm context from the chosen component's fields; resetPrivateFields
 * has the plug-in fill its private blocks and meter taps; process runs the first native process
 * procedure over copies of the audio. Calls the plug-in makes back (packets, meter reads,
 * automation, latency, its view) are kept under one mutex or in atomics, so they can be read from
 * other threads. Packets posted between blocks reach their field blocks at the start of the next
 * process call.
 */
#include "host/HostInstance.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qirel::host
{
namespace
{
// Fills private blocks until ResetFieldData supplies their contents, so a plug-in that reads them
// first sees this fixed pattern rather than zeros.
constexpr std::byte uninitialisedPattern { 0xA5 };

template <typename Proc>
Proc factoryOf (const EffectRecord& effect, std::int32_t id)
{
    // Whatever the effect registered under the id, cast to the procedure type; callers treat null
    // as none registered.
    return reinterpret_cast<Proc> (effect.procPtr (id));
}
} // namespace

// The context carries one pointer per channel for input and for output, so the wider format sets
// the count; e.g. mono in and stereo out give 2.
HostInstance::HostInstance (const EffectRecord& effect, InstanceConfig configIn)
    : effectRecord (effect),
      config (configIn),
      chosenComponent (effect.componentFor (configIn.inputFormat, configIn.outputFormat)),
      channels (std::max (AAX_STEM_FORMAT_CHANNEL_COUNT (configIn.inputFormat),
                          AAX_STEM_FORMAT_CHANNEL_COUNT (configIn.outputFormat)))
{
    auto create = factoryOf<AAX_CreateEffectParametersProc> (effect, kAAX_ProcPtrID_Create_EffectParameters);
    // No other method can run without a parameters object, so construction fails outright.
    if (create == nullptr)
        throw std::runtime_error ("the effect registers no effect-parameters factory");

    effectParameters.reset (create());
    if (effectParameters == nullptr)
        throw std::runtime_error ("the effect-parameters factory returned nothing");
}

HostInstance::~HostInstance()
{
    // The GUI is torn down first, while the parameters object it was initialised with still
    // exists.
    closeView();
    effectParameters->Uninitialize();
}

AAX_Result HostInstance::initialise()
{
    const auto result = effectParameters->Initialize (this, this);
    // With no component for the formats Initialize still runs, but no context is built and process
    // later throws.
    if (result == AAX_SUCCESS && chosenComponent != nullptr)
        buildContext();
    return result;
}

AAX_Result HostInstance::start()
{
    if (const auto result = initialise(); result != AAX_SUCCESS)
        return result;
    // Fields are reset only after a successful Initialize; with no component this returns
    // AAX_ERROR_NOT_INITIALIZED.
    return resetPrivateFields();
}

void HostInstance::buildContext()
{
    // Both pointer arrays keep this size from here on, so the addresses stored in the context stay
    // valid; process only rewrites their entries.
    inputPointers.assign (size_t (channels), nullptr);
    outputPointers.assign (size_t (channels), nullptr);

    for (const auto& field : chosenComponent->fields)
    {
        // The context has 12 slots; a field whose index falls outside them gets none.
        if (field.index < 0 || size_t (field.index) >= context.size())
            continue;

        void* pointer = nullptr;
        switch (field.kind)
        {
            case FieldKind::audioIn:      pointer = inputPointers.data(); break;
            case FieldKind::audioOut:     pointer = outputPointers.data(); break;
            case FieldKind::bufferLength: pointer = &bufferLength; break;
            case FieldKind::dataInPort:
                // Port blocks start zeroed at the field's size; map nodes do not move, so this
                // pointer stays valid as later fields are added.
                pointer = blocks.insert_or_assign (field.index, std::vector<std::byte> (field.size)).first->second.data();
                break;
            case FieldKind::privateData:
                // A host gives no guarantee about a private block before ResetFieldData.
                pointer = blocks.insert_or_assign (field.index, std::vector<std::byte> (field.size, uninitialisedPattern))
                              .first->second.data();
                break;
            case FieldKind::meters:
                // Here the field's size counts floats; resetPrivateFields hands the plug-in that
                // count times sizeof(float) as bytes.
                meterTaps.assign (field.size, 0.0f);
                pointer = meterTaps.data();
                break;
            case FieldKind::midiNode:
            case FieldKind::sideChainIn:
                // These fields leave a null pointer in their slot.
                break;
        }
        context[size_t (field.index)] = pointer;
    }

    // Gives process room for blocks of up to 1024 samples without allocating.
    reserveBlockSize (1024);
}

AAX_Result HostInstance::resetPrivateFields()
{
    if (chosenComponent == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;

    // The private blocks and the meter taps: the plug-in supplies the initial contents of both.
    AAX_Result firstFailure = AAX_SUCCESS;
    for (const auto& field : chosenComponent->fields)
    {
        void* data = nullptr;
        std::uint32_t size = 0;
        if (field.kind == FieldKind::privateData)
        {
            // A field that buildContext skipped has no block, so operator[] adds an empty one,
            // passed with size 0.
            auto& block = blocks[field.index];
            data = block.data();
            size = std::uint32_t (block.size());
        }
        else if (field.kind == FieldKind::meters)
        {
            data = meterTaps.data();
            size = std::uint32_t (meterTaps.size() * sizeof (float));
        }
        else
        {
            continue;
        }

        const auto result = effectParameters->ResetFieldData (field.index, data, size);
        // Every field is still reset after a failure; only the first failing result is returned.
        if (result != AAX_SUCCESS && firstFailure == AAX_SUCCESS)
            firstFailure = result;
    }
    return firstFailure;
}

const AAX_CParameter* HostInstance::parameter (const std::string& id) const
{
    return effectParameters->ParameterManager().GetParameterByID (id.c_str());
}

AAX_Result HostInstance::updateParameter (const std::string& id, double normalizedValue)
{
    return effectParameters->UpdateParameterNormalizedValue (id.c_str(), normalizedValue, AAX_eUpdateSource_Parameter);
}

AAX_Result HostInstance::generateCoefficients()
{
    return effectParameters->GenerateCoefficients();
}

AAX_Result HostInstance::timerWakeup()
{
    return effectParameters->TimerWakeup();
}

//==============================================================================
void HostInstance::reserveBlockSize (int numSamples)
{
    // Buffers only grow: a smaller block reuses them, so the audio thread allocates only for a
    // block longer than any reserved.
    if (numSamples <= inputBuffer.getNumSamples() && inputBuffer.getNumChannels() == channels)
        return;

    inputBuffer.setSize (channels, numSamples);
    outputBuffer.setSize (channels, numSamples);
}

void HostInstance::process (juce::AudioBuffer<float>& buffer)
{
    if (chosenComponent == nullptr || chosenComponent->nativeProcs.empty())
        throw std::logic_error ("the instance has no native process procedure");

    // Packets posted since the last block land in their field blocks before the plug-in reads the
    // context.
    deliverPendingPackets();

    const int numSamples = buffer.getNumSamples();
    reserveBlockSize (numSamples);

    for (int channel = 0; channel < channels; ++channel)
    {
        // Context channels beyond the caller's buffer get silence, and output channels beyond it
        // are dropped.
        if (channel < buffer.getNumChannels())
            inputBuffer.copyFrom (channel, 0, buffer, channel, 0, numSamples);
        else
            inputBuffer.clear (channel, 0, numSamples);
        outputBuffer.clear (channel, 0, numSamples);

        // Re-pointed every block, since setSize may have moved the channel data.
        inputPointers[size_t (channel)] = inputBuffer.getWritePointer (channel);
        outputPointers[size_t (channel)] = outputBuffer.getWritePointer (channel);
    }
    bufferLength = numSamples;

    void* const instances[] = { context.data() };
    // The procedure takes a begin and end of instance contexts; here there is a single one.
    chosenComponent->nativeProcs.front().processProc (instances, instances + 1);

    for (int channel = 0; channel < std::min (channels, buffer.getNumChannels()); ++channel)
        buffer.copyFrom (channel, 0, outputBuffer, channel, 0, numSamples);

    // Overwrites, for each tap, any value set through setReportedMeterValue since the last block.
    publishMeterTaps();
}

void HostInstance::deliverPendingPackets()
{
    const std::lock_guard lock (mutex);
    for (const auto& [field, bytes] : pendingPackets)
    {
        const auto block = blocks.find (field);
        // A packet longer than its block is cut to the block's size, a shorter one leaves the rest
        // of the block as it was, and a packet for a field with no block is dropped.
        if (block != blocks.end())
            std::memcpy (block->second.data(), bytes.data(), std::min (bytes.size(), block->second.size()));
    }
    pendingPackets.clear();
}

void HostInstance::publishMeterTaps()
{
    for (size_t i = 0; i < std::min (meterTaps.size(), reportedMeters.size()); ++i)
        reportedMeters[i].store (meterTaps[i]);
}

float HostInstance::meterTap (int index) const
{
    // Any index outside the taps reads as 0.
    return index >= 0 && size_t (index) < meterTaps.size() ? meterTaps[size_t (index)] : 0.0f;
}

std::vector<std::byte>* HostInstance::fieldBlock (AAX_CFieldIndex field)
{
    const auto found = blocks.find (field);
    return found != blocks.end() ? &found->second : nullptr;
}

//==============================================================================
int HostInstance::meterIndex (AAX_CTypeID meterID) const
{
    // Indexes are capped at numMeterTaps, so a result always indexes failingReads and
    // reportedMeters; an unknown ID gives -1.
    if (chosenComponent != nullptr)
        for (const auto& field : chosenComponent->fields)
            if (field.kind == FieldKind::meters)
                for (size_t i = 0; i < field.meterIDs.size() && i < size_t (numMeterTaps); ++i)
                    if (field.meterIDs[i] == meterID)
                        return int (i);
    return -1;
}

void HostInstance::setReportedMeterValue (AAX_CTypeID meterID, float value)
{
    if (const auto index = meterIndex (meterID); index >= 0)
        reportedMeters[size_t (index)].store (value);
}

void HostInstance::setMeterReadFails (AAX_CTypeID meterID, bool fails)
{
    const std::lock_guard lock (mutex);
    // An unknown meter ID is ignored.
    if (const auto index = meterIndex (meterID); index >= 0)
        failingReads[size_t (index)] = fails;
}

std::vector<AAX_CTypeID> HostInstance::meterReads() const
{
    const std::lock_guard lock (mutex);
    return reads;
}

void HostInstance::clearMeterReads()
{
    const std::lock_guard lock (mutex);
    reads.clear();
}

std::vector<PostedPacket> HostInstance::postedPackets() const
{
    const std::lock_guard lock (mutex);
    return posted;
}

void HostInstance::clearPostedPackets()
{
    const std::lock_guard lock (mutex);
    posted.clear();
}

std::vector<AutomationEvent> HostInstance::automationEvents() const
{
    const std::lock_guard lock (mutex);
    return automation;
}

void HostInstance::clearAutomationEvents()
{
    const std::lock_guard lock (mutex);
    automation.clear();
}

//==============================================================================
std::vector<SavedChunk> HostInstance::saveChunks() const
{
    std::vector<SavedChunk> chunks;
    std::int32_t count = 0;
    // A failure here gives no chunks; a failure on one chunk below skips only that chunk.
    if (effectParameters->GetNumberOfChunks (&count) != AAX_SUCCESS)
        return chunks;

    for (std::int32_t index = 0; index < count; ++index)
    {
        SavedChunk saved;
        std::uint32_t size = 0;
        if (effectParameters->GetChunkIDFromIndex (index, &saved.id) != AAX_SUCCESS
            || effectParameters->GetChunkSize (saved.id, &size) != AAX_SUCCESS)
            continue;

        saved.data.resize (size);
        AAX_SPlugInChunk chunk;
        chunk.fSize = std::int32_t (size);
        chunk.fData = saved.data.data();
        if (effectParameters->GetChunk (saved.id, &chunk) != AAX_SUCCESS)
            continue;

        // Keeps the size the plug-in wrote back into fSize.
        saved.data.resize (size_t (chunk.fSize));
        chunks.push_back (std::move (saved));
    }
    return chunks;
}

AAX_Result HostInstance::restoreChunk (const SavedChunk& saved)
{
    // Works on a copy, so the caller's saved bytes are never handed to the plug-in.
    auto data = saved.data;
    AAX_SPlugInChunk chunk;
    chunk.fChunkID = saved.id;
    chunk.fSize = std::int32_t (data.size());
    chunk.fData = data.data();
    return effectParameters->SetChunk (saved.id, &chunk);
}

//==============================================================================
AAX_Result HostInstance::openView()
{
    auto create = factoryOf<AAX_CreateEffectGUIProc> (effectRecord, kAAX_ProcPtrID_Create_EffectGUI);
    if (create == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // A second open replaces the earlier GUI and its view.
    closeView();
    effectGUI.reset (create());
    if (effectGUI == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    if (const auto result = effectGUI->Initialize (effectParameters.get(), this); result != AAX_SUCCESS)
        return result;
    // The plug-in answers through SetView, whose pointer is taken as a juce::Component.
    return effectGUI->SetViewContainer (this);
}

void HostInstance::closeView()
{
    if (effectGUI == nullptr)
        return;
    effectGUI->Uninitialize();
    effectGUI.reset();
    // Cleared with the GUI, so viewComponent no longer returns the old view.
    view = nullptr;
}

void HostInstance::SetView (void* nativeView)
{
    view = static_cast<juce::Component*> (nativeView);
}

//==============================================================================
AAX_Result HostInstance::GetSampleRate (AAX_CSampleRate* sampleRate) const
{
    if (sampleRate == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *sampleRate = AAX_CSampleRate (config.sampleRate);
    return AAX_SUCCESS;
}

AAX_Result HostInstance::GetInputStemFormat (AAX_EStemFormat* format) const
{
    if (format == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *format = config.inputFormat;
    return AAX_SUCCESS;
}

AAX_Result HostInstance::GetOutputStemFormat (AAX_EStemFormat* format) const
{
    if (format == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *format = config.outputFormat;
    return AAX_SUCCESS;
}

AAX_Result HostInstance::SetSignalLatency (std::int32_t samples)
{
    // Atomic so reportedLatency can be read from any thread.
    latency.store (samples);
    return AAX_SUCCESS;
}

AAX_Result HostInstance::PostPacket (AAX_CFieldIndex field, const void* data, std::uint32_t size)
{
    if (data == nullptr && size != 0)
        return AAX_ERROR_NULL_OBJECT;

    const auto* bytes = static_cast<const std::byte*> (data);
    // The copy is made before the lock is taken, so the lock is held only for the two insertions.
    std::vector<std::byte> copy (bytes, bytes + size);

    const std::lock_guard lock (mutex);
    posted.push_back ({ field, copy });
    // A second packet to a field before the next block replaces the pending one, while posted
    // keeps every packet in order.
    pendingPackets[field] = std::move (copy);
    return AAX_SUCCESS;
}

AAX_Result HostInstance::GetCurrentMeterValue (AAX_CTypeID meterID, float* value) const
{
    if (value == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    const std::lock_guard lock (mutex);
    // Every read is logged, including reads of unknown or failing meters.
    reads.push_back (meterID);
    const auto index = meterIndex (meterID);
    // Also the answer while a test has marked the meter as failing.
    if (index < 0 || failingReads[size_t (index)])
        return AAX_ERROR_INVALID_METER_INDEX;

    *value = reportedMeters[size_t (index)].load();
    return AAX_SUCCESS;
}

AAX_Result HostInstance::TouchParameter (AAX_CParamID parameterID)
{
    const std::lock_guard lock (mutex);
    automation.push_back ({ AutomationEvent::Kind::touch, parameterID, 0.0 });
    return AAX_SUCCESS;
}

AAX_Result HostInstance::ReleaseParameter (AAX_CParamID parameterID)
{
    const std::lock_guard lock (mutex);
    automation.push_back ({ AutomationEvent::Kind::release, parameterID, 0.0 });
    return AAX_SUCCESS;
}

AAX_Result HostInstance::PostSetValueRequest (AAX_CParamID parameterID, double normalizedValue)
{
    {
        // The lock covers only the log entry and is released before the update, so a call the
        // update makes back into this host's locked methods does not find the mutex, which is not
        // recursive, already held.
        const std::lock_guard lock (mutex);
        automation.push_back ({ AutomationEvent::Kind::set, parameterID, normalizedValue });
    }
    // Applied back at once, as a host does once the automation system accepts the value.
    return effectParameters->UpdateParameterNormalizedValue (parameterID, normalizedValue, AAX_eUpdateSource_Parameter);
}
} // namespace qirel::host
