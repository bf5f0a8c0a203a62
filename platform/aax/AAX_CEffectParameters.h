#pragma once

#include "platform/aax/AAX_CPacketDispatcher.h"
#include "platform/aax/AAX_CParameterManager.h"
#include "platform/aax/AAX_IAutomationDelegate.h"
#include "platform/aax/AAX_IController.h"

/** The effect-parameters object of one instance: host parameters, packet bindings, the
    control chunk 'elck' and the hooks the host calls. */
class AAX_CEffectParameters
{
public:
    static constexpr AAX_CTypeID controlsChunkID = AAX_FourCC ('e', 'l', 'c', 'k');

    AAX_CEffectParameters() = default;
    virtual ~AAX_CEffectParameters() = default;

    AAX_CEffectParameters (const AAX_CEffectParameters&) = delete;
    AAX_CEffectParameters& operator= (const AAX_CEffectParameters&) = delete;

    /** Attaches the host's controller and automation, then runs EffectInit. */
    AAX_Result Initialize (AAX_IController* controller, AAX_IAutomationDelegate* automation);
    virtual AAX_Result Uninitialize() { return AAX_SUCCESS; }

    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }
    virtual AAX_Result ResetFieldData (AAX_CFieldIndex field, void* data, std::uint32_t dataSize) const;
    virtual AAX_Result TimerWakeup() { return AAX_SUCCESS; }
    virtual AAX_Result GenerateCoefficients();

    // Host parameters.
    virtual AAX_Result GetNumberOfParameters (std::int32_t* count) const;
    virtual AAX_Result GetParameterIDFromIndex (std::int32_t index, std::string* identifier) const;
    virtual AAX_Result GetParameterNormalizedValue (AAX_CParamID parameterID, double* value) const;
    /** The plug-in's own change: a request to the host's automation, which applies it back. */
    virtual AAX_Result SetParameterNormalizedValue (AAX_CParamID parameterID, double value);
    /** The host applies a value: stores it and marks the packets bound to it dirty. */
    virtual AAX_Result UpdateParameterNormalizedValue (AAX_CParamID parameterID, double value, AAX_EUpdateSource source);
    virtual AAX_Result TouchParameter (AAX_CParamID parameterID);
    virtual AAX_Result ReleaseParameter (AAX_CParamID parameterID);

    // Saved-state chunks: index 0 is the control chunk with every host parameter's value.
    virtual AAX_Result GetNumberOfChunks (std::int32_t* count) const;
    virtual AAX_Result GetChunkIDFromIndex (std::int32_t index, AAX_CTypeID* chunkID) const;
    virtual AAX_Result GetChunkSize (AAX_CTypeID chunkID, std::uint32_t* size) const;
    virtual AAX_Result GetChunk (AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const;
    virtual AAX_Result SetChunk (AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk);

    AAX_IController* Controller() const noexcept { return controller; }
    AAX_IAutomationDelegate* AutomationDelegate() const noexcept { return automationDelegate; }
    const AAX_CParameterManager& ParameterManager() const noexcept { return mParameterManager; }
    const AAX_CPacketDispatcher& PacketDispatcher() const noexcept { return mPacketDispatcher; }

protected:
    /** Copies a chunk's bytes into the host's buffer, with its header; refuses a buffer too small. */
    static AAX_Result CopyToChunk (AAX_SPlugInChunk* chunk, AAX_CTypeID chunkID, std::int32_t version,
                                   const char* name, const void* data, std::size_t size);

    AAX_CParameterManager mParameterManager;
    AAX_CPacketDispatcher mPacketDispatcher;

private:
    std::vector<std::uint8_t> controlsChunk() const;

    AAX_IController* controller = nullptr;
    AAX_IAutomationDelegate* automationDelegate = nullptr;
};

/** The factory the host calls for each instance (procedure pointer 0). */
using AAX_CreateEffectParametersProc = AAX_CEffectParameters* (*)();
