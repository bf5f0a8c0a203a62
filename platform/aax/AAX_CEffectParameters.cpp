/*
 * Implements the host-facing parameter calls of one instance over a parameter manager and a packet
 * dispatcher, and saves and restores every parameter as one control chunk. A value the host
 * applies goes through UpdateParameterNormalizedValue, which stores it and marks bound packets
 * dirty, so the next GenerateCoefficients posts them. A change of the plug-in's own goes through
 * SetParameterNormalizedValue. The chunk is rebuilt from current values whenever it is sized or
 * read, and SetChunk parses it with bounds checks and applies only the IDs the manager knows.
 */
#include "platform/aax/AAX_CEffectParameters.h"

#include <cstring>

namespace
{
// Control chunk: u32 count, then per parameter u32 ID length, the ID bytes, f64 value.
void appendBytes (std::vector<std::uint8_t>& out, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    out.insert (out.end(), bytes, bytes + size);
}

class ChunkReader
{
public:
    // Reads bytes in order from a fixed buffer; a read that would pass the end copies nothing and
    // leaves the position where it was.
    ChunkReader (const std::uint8_t* dataIn, std::size_t sizeIn) : data (dataIn), size (sizeIn) {}

    bool read (void* target, std::size_t count)
    {
        // Written as count > size - position so that it cannot overflow; position never exceeds
        // size, so the subtraction cannot wrap.
        if (count > size - position)
            return false;
        std::memcpy (target, data + position, count);
        position += count;
        return true;
    }

private:
    const std::uint8_t* data;
    std::size_t size, position = 0;
};

// Caps an identifier length read from a chunk, so a corrupt length cannot make SetChunk allocate a
// huge string.
constexpr std::uint32_t maxIdentifierLength = 256;
} // namespace

AAX_Result AAX_CEffectParameters::Initialize (AAX_IController* controllerIn, AAX_IAutomationDelegate* automation)
{
    controller = controllerIn;
    automationDelegate = automation;
    // The dispatcher gets the manager before EffectInit runs, so EffectInit can register packets
    // that use the default handler.
    mPacketDispatcher.Initialize (controller, &mParameterManager);
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::ResetFieldData (AAX_CFieldIndex, void* data, std::uint32_t dataSize) const
{
    // Zeroes the whole buffer for any field index; a null buffer succeeds with nothing written.
    if (data != nullptr)
        std::memset (data, 0, dataSize);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GenerateCoefficients()
{
    return mPacketDispatcher.Dispatch();
}

AAX_Result AAX_CEffectParameters::GetNumberOfParameters (std::int32_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = mParameterManager.NumParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterIDFromIndex (std::int32_t index, std::string* identifier) const
{
    if (identifier == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const auto* parameter = mParameterManager.GetParameter (index);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_INDEX;
    *identifier = parameter->Identifier();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue (AAX_CParamID parameterID, double* value) const
{
    if (value == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const auto* parameter = mParameterManager.GetParameterByID (parameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *value = parameter->GetNormalizedValue();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue (AAX_CParamID parameterID, double value)
{
    const auto* parameter = mParameterManager.GetParameterByID (parameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    if (automationDelegate != nullptr && parameter->Automatable())
        return automationDelegate->PostSetValueRequest (parameterID, value);

    // Without a delegate, or for a parameter that is not automatable, the value is applied at once
    // as an update from an unspecified source.
    return UpdateParameterNormalizedValue (parameterID, value, AAX_eUpdateSource_Unspecified);
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue (AAX_CParamID parameterID, double value,
                                                                  AAX_EUpdateSource)
{
    auto* parameter = mParameterManager.GetParameterByID (parameterID);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;

    parameter->SetNormalizedValue (value);
    // Every packet bound to this parameter is marked, and each is sent at the next
    // GenerateCoefficients.
    return mPacketDispatcher.SetDirty (parameterID);
}

AAX_Result AAX_CEffectParameters::TouchParameter (AAX_CParamID parameterID)
{
    if (mParameterManager.GetParameterByID (parameterID) == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // Without a delegate, touching a known parameter succeeds and does nothing else.
    return automationDelegate != nullptr ? automationDelegate->TouchParameter (parameterID) : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter (AAX_CParamID parameterID)
{
    if (mParameterManager.GetParameterByID (parameterID) == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return automationDelegate != nullptr ? automationDelegate->ReleaseParameter (parameterID) : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChunks (std::int32_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex (std::int32_t index, AAX_CTypeID* chunkID) const
{
    if (chunkID == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (index != 0)
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    *chunkID = controlsChunkID;
    return AAX_SUCCESS;
}

// Example: one parameter with the 4-byte ID "gain" gives 4 + 4 + 4 + 8 = 20 bytes, with every
// integer and the double in host byte order.
std::vector<std::uint8_t> AAX_CEffectParameters::controlsChunk() const
{
    std::vector<std::uint8_t> bytes;
    const auto count = std::uint32_t (mParameterManager.NumParameters());
    appendBytes (bytes, &count, sizeof (count));

    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Dereferenced without a check, on the precondition that every index below NumParameters
        // has a parameter.
        const auto& parameter = *mParameterManager.GetParameter (std::int32_t (i));
        const auto& identifier = parameter.Identifier();
        const auto length = std::uint32_t (identifier.size());
        const double value = parameter.GetNormalizedValue();
        appendBytes (bytes, &length, sizeof (length));
        appendBytes (bytes, identifier.data(), identifier.size());
        appendBytes (bytes, &value, sizeof (value));
    }

    return bytes;
}

AAX_Result AAX_CEffectParameters::GetChunkSize (AAX_CTypeID chunkID, std::uint32_t* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunkID != controlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    *size = std::uint32_t (controlsChunk().size());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunk (AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunkID != controlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;

    const auto bytes = controlsChunk();
    // The chunk is written as version 1 under the name "Controls".
    return CopyToChunk (chunk, controlsChunkID, 1, "Controls", bytes.data(), bytes.size());
}

AAX_Result AAX_CEffectParameters::CopyToChunk (AAX_SPlugInChunk* chunk, AAX_CTypeID chunkID, std::int32_t version,
                                               const char* name, const void* data, std::size_t size)
{
    // On entry fSize is the capacity of the host's buffer; on success it is overwritten with the
    // number of bytes written.
    if (chunk->fData == nullptr || chunk->fSize < std::int32_t (size))
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;

    chunk->fChunkID = chunkID;
    chunk->fVersion = version;
    // Copies at most one byte less than the name field holds and leaves that last byte untouched.
    std::strncpy (chunk->fName, name, sizeof (chunk->fName) - 1);
    chunk->fSize = std::int32_t (size);
    std::memcpy (chunk->fData, data, size);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetChunk (AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk)
{
    // A zero-size chunk may have no data; it then fails at the count read below with an
    // incorrect-size error.
    if (chunk == nullptr || (chunk->fData == nullptr && chunk->fSize != 0) || chunk->fSize < 0)
        return AAX_ERROR_NULL_OBJECT;
    if (chunkID != controlsChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;

    ChunkReader reader (chunk->fData, std::size_t (chunk->fSize));
    std::uint32_t count = 0;
    if (! reader.read (&count, sizeof (count)))
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;

    // count comes from the data and has no bound of its own, but each entry takes at least 12
    // bytes, so an overstated count runs out of bytes and returns an error; entries read before
    // that stay applied.
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t length = 0;
        if (! reader.read (&length, sizeof (length)) || length > maxIdentifierLength)
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;

        // A string of length zero bytes that the read fills; c_str then yields a terminated ID,
        // even for length 0.
        std::string identifier (length, '\0');
        double value = 0.0;
        if (! reader.read (identifier.data(), length) || ! reader.read (&value, sizeof (value)))
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;

        // Unknown IDs are skipped, so a chunk saved with other parameters still restores the
        // shared ones. The restore goes through SetParameterNormalizedValue, so an automatable
        // parameter goes to the automation delegate, and the result of that call is not checked.
        if (mParameterManager.GetParameterByID (identifier.c_str()) != nullptr)
            SetParameterNormalizedValue (identifier.c_str(), value);
    }

    return AAX_SUCCESS;
}
