#pragma once

#include "platform/aax/AAX_Types.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qirel::host
{
/** Properties in the order they were first added; a later value for the same number replaces
    the earlier one in place. */
struct PropertyList
{
    std::vector<std::pair<int, AAX_CPropertyValue>> entries;

    void set (int property, AAX_CPropertyValue value);
    std::optional<AAX_CPropertyValue> get (int property) const;
};

enum class FieldKind { audioIn, audioOut, bufferLength, sideChainIn, dataInPort, privateData, meters, midiNode };

const char* fieldKindName (FieldKind kind);

struct FieldRecord
{
    AAX_CFieldIndex index = 0;
    FieldKind kind = FieldKind::privateData;
    std::uint32_t size = 0;          // bytes for ports and private blocks, meter count for meters
    std::uint32_t portType = 0;      // data-in port type, private-data options or MIDI node type
    std::vector<AAX_CTypeID> meterIDs;
    std::string midiNodeName;
};

struct NativeProcRecord
{
    AAX_CProcessProc processProc = nullptr;
    PropertyList properties;         // the map's contents when the procedure was registered
    bool hasInstanceInitProc = false, hasBackgroundProc = false, requestedProcID = false;
};

struct TIProcRecord
{
    std::string moduleFile, entrySymbol;
    PropertyList properties;
    bool hasInstanceInitSymbol = false, hasBackgroundSymbol = false, requestedProcID = false;
};

struct ComponentRecord
{
    std::vector<FieldRecord> fields;
    PropertyList properties;         // the last property map's final contents
    std::vector<NativeProcRecord> nativeProcs;
    std::vector<TIProcRecord> tiProcs;
    int numPropertyMaps = 0;
    int numAuxOutputStems = 0;

    const FieldRecord* field (AAX_CFieldIndex index) const;
};

struct MeterRecord
{
    AAX_CTypeID id = 0;
    std::string name;
    PropertyList properties;
};

struct ProcPtrRecord
{
    std::int32_t id = 0;
    void* procPtr = nullptr;
};

struct EffectRecord
{
    std::string effectID;
    std::vector<std::string> names;
    std::vector<std::uint32_t> categories;
    std::vector<MeterRecord> meters;
    std::vector<ProcPtrRecord> procPtrs;
    std::vector<std::pair<AAX_EResourceType, std::string>> resources;
    std::vector<ComponentRecord> components;

    void* procPtr (std::int32_t id) const;
    /** The component whose stem-format properties equal the given formats, if any. */
    const ComponentRecord* componentFor (std::uint32_t inputFormat, std::uint32_t outputFormat) const;
};

struct DescriptionRecord
{
    std::vector<EffectRecord> effects;
    std::string manufacturerName;
    std::vector<std::string> packageNames;
    std::uint32_t packageVersion = 0;
};

std::string fourCharText (std::uint32_t code);
} // namespace qirel::host
