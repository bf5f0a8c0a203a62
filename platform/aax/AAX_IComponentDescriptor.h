/*
 * Declares the interface through which an effect describes one algorithm component: each Add call
 * declares a context field by index or a process procedure, and NewPropertyMap supplies the maps
 * the process-procedure calls take.
 */
#pragma once

#include "platform/aax/AAX_IPropertyMap.h"

/** One component of an effect: the algorithm context's fields, property maps and process
    procedures. Property maps made here belong to the descriptor. */
class AAX_IComponentDescriptor
{
public:
    virtual ~AAX_IComponentDescriptor() = default;

    virtual AAX_Result AddAudioIn (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioOut (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAudioBufferLength (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddSideChainIn (AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAuxOutputStem (AAX_CFieldIndex field, std::int32_t stemFormat, const char* name) = 0;
    /* Data-in ports receive the packets the dispatcher binds to parameters; the controller's
       PostPacket delivers their bytes to this field. */
    virtual AAX_Result AddDataInPort (AAX_CFieldIndex field, std::uint32_t packetSize, AAX_EDataInPortType type) = 0;
    virtual AAX_Result AddPrivateData (AAX_CFieldIndex field, std::int32_t dataSize, std::uint32_t options) = 0;
    /* meterIDs points at meterCount IDs, the same kind of ID that GetCurrentMeterValue and
       AddMeterDescription take. */
    virtual AAX_Result AddMeters (AAX_CFieldIndex field, const AAX_CTypeID* meterIDs, std::uint32_t meterCount) = 0;
    virtual AAX_Result AddMIDINode (AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* nodeName,
                                    std::uint32_t channelMask) = 0;

    virtual AAX_IPropertyMap* NewPropertyMap() = 0;

    /* The native variant takes function pointers, the TI variant a DLL file name and symbol
       strings; both report the registered procedure's selector through outProcID. */
    virtual AAX_Result AddProcessProc_Native (AAX_CProcessProc processProc, AAX_IPropertyMap* properties,
                                              AAX_CInstanceInitProc instanceInitProc,
                                              AAX_CBackgroundProc backgroundProc,
                                              AAX_CSelector* outProcID) = 0;
    virtual AAX_Result AddProcessProc_TI (const char* dllFileName, const char* processProcSymbol,
                                          AAX_IPropertyMap* properties, const char* instanceInitProcSymbol,
                                          const char* backgroundProcSymbol, AAX_CSelector* outProcID) = 0;
};
