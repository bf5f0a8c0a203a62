#pragma once

// Stand-in for the AAX SDK's basic types, result codes, property numbers and enumerations.
// Only what the plug-in and the stand-in host use. On macOS the real SDK takes its place.

#include <cstdint>

using AAX_Result = std::int32_t;
using AAX_CTypeID = std::uint32_t;
using AAX_CPropertyValue = std::int32_t;
using AAX_CFieldIndex = std::int32_t;
using AAX_CParamID = const char*;
using AAX_CSampleRate = float;
using AAX_CSelector = std::uint32_t;
using AAX_CBoolean = std::uint8_t;

constexpr AAX_CTypeID AAX_FourCC (char a, char b, char c, char d) noexcept
{
    return (AAX_CTypeID (std::uint8_t (a)) << 24) | (AAX_CTypeID (std::uint8_t (b)) << 16)
         | (AAX_CTypeID (std::uint8_t (c)) << 8) | AAX_CTypeID (std::uint8_t (d));
}

enum AAX_EError : AAX_Result
{
    AAX_SUCCESS = 0,
    AAX_ERROR_INVALID_PARAMETER_ID = -20001,
    AAX_ERROR_INVALID_STRING_CONVERSION = -20002,
    AAX_ERROR_INVALID_METER_INDEX = -20003,
    AAX_ERROR_NULL_OBJECT = -20004,
    AAX_ERROR_OLDER_VERSION = -20005,
    AAX_ERROR_INVALID_CHUNK_INDEX = -20006,
    AAX_ERROR_INVALID_CHUNK_ID = -20007,
    AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008,
    AAX_ERROR_UNIMPLEMENTED = -20009,
    AAX_ERROR_INVALID_PARAMETER_INDEX = -20010,
    AAX_ERROR_NOT_INITIALIZED = -20011,
    AAX_ERROR_INVALID_FIELD_INDEX = -20020,
    AAX_ERROR_UNKNOWN_EXCEPTION = -20042,
    AAX_ERROR_INVALID_ARGUMENT = -20043,
};

/** "AAX_ERROR_NULL_OBJECT (-20004)": the result's name and number, as the trace prints it. */
const char* AAX_ResultName (AAX_Result result) noexcept;

/** Result of an ACF entry point; 0 is success. */
using ACFRESULT = std::int32_t;
constexpr ACFRESULT ACF_E_UNEXPECTED = static_cast<ACFRESULT> (0x8000FFFFu);

enum AAX_EProperty : std::int32_t
{
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_PlugInID_AudioSuite = 14,
    AAX_eProperty_PlugInID_TI = 15,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_DSP_AudioBufferLength = 54,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_TI_SharedCycleCount = 62,
    AAX_eProperty_TI_InstanceCycleCount = 63,
    AAX_eProperty_SupportsSideChainInput = 116,
    AAX_eProperty_UsesClientGUI = 151,
    AAX_eProperty_Meter_Type = 200,
    AAX_eProperty_Meter_Orientation = 201,
    AAX_eProperty_Constraint_MultiMonoSupport = 304,
    AAX_eProperty_ObservesTransportState = 309,
};

enum AAX_EPlugInCategory : std::uint32_t
{
    AAX_ePlugInCategory_None = 0,
    AAX_ePlugInCategory_EQ = 1,
    AAX_ePlugInCategory_Dynamics = 2,
};

enum AAX_EMeterType : std::int32_t
{
    AAX_eMeterType_Input = 0,
    AAX_eMeterType_Output = 1,
    AAX_eMeterType_CLGain = 2,
    AAX_eMeterType_EGGain = 3,
    AAX_eMeterType_Analysis = 4,
    AAX_eMeterType_Other = 5,
};

enum AAX_EMeterOrientation : std::int32_t
{
    AAX_eMeterOrientation_Default = 0,
    AAX_eMeterOrientation_BottomLeft = 0,
    AAX_eMeterOrientation_TopRight = 1,
};

enum AAX_EProcPtrID : std::int32_t
{
    kAAX_ProcPtrID_Create_EffectParameters = 0,
    kAAX_ProcPtrID_Create_EffectGUI = 1,
};

enum AAX_EDataInPortType : std::uint32_t
{
    AAX_eDataInPortType_Unbuffered = 0,
    AAX_eDataInPortType_Buffered = 1,
    AAX_eDataInPortType_Incremental = 2,
};

enum AAX_EPrivateDataOptions : std::uint32_t
{
    AAX_ePrivateDataOptions_DefaultOptions = 0,
};

enum AAX_EMIDINodeType : std::uint32_t
{
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput = 1,
};

enum AAX_EResourceType : std::uint32_t
{
    AAX_eResourceType_None = 0,
    AAX_eResourceType_PageTable = 1,
    AAX_eResourceType_PageTableDir = 2,
};

enum AAX_EUpdateSource : std::int32_t
{
    AAX_eUpdateSource_Unspecified = 0,
    AAX_eUpdateSource_Parameter = 1,
    AAX_eUpdateSource_Chunk = 2,
    AAX_eUpdateSource_Delay = 3,
};

/** The native process procedure: the host passes one context pointer per instance. */
using AAX_CProcessProc = void (*) (void* const instancesBegin[], const void* instancesEnd);
using AAX_CInstanceInitProc = std::int32_t (*) (const void* instanceContext, std::int32_t action);
using AAX_CBackgroundProc = std::int32_t (*)();

/** A saved-state chunk as the host hands it over: the header and a data block of fSize bytes
    that the host owns (GetChunkSize says how many it must provide). */
struct AAX_SPlugInChunk
{
    AAX_CTypeID fChunkID = 0;
    std::int32_t fVersion = 0;
    char fName[32] {};
    std::int32_t fSize = 0;
    std::uint8_t* fData = nullptr;
};
