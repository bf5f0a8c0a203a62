/*
 * Runs the bundle's registration entry against a host whose collection, effects, components and
 * property maps only record what they are told, then copies the records out as plain values. Each
 * description call first passes its name to the optional onCall hook. Ownership runs downward: the
 * host owns the collection, which owns its effects, which own their components and maps, so every
 * pointer handed to the entry stays valid until registerPlugin returns. Snapshots include only
 * effects and components that were added, in the order they were added.
 */
#include "host/Registration.h"

#include "platform/aax/AAX_Exports.h"

#include <memory>
#include <stdexcept>

namespace qirel::host
{
namespace
{
// Shared by reference by every recording object; declared in RecordingHost before the collection,
// so it is destroyed after everything that points at it.
struct Hooks
{
    std::function<void (const std::string&)> onCall;

    // The hook runs before the call records anything, so a throwing hook leaves that call
    // unrecorded; an empty hook is skipped.
    void operator() (const char* call) const
    {
        if (onCall)
            onCall (call);
    }
};

class RecordingPropertyMap final : public AAX_IPropertyMap
{
public:
    explicit RecordingPropertyMap (const Hooks& hooksIn) : hooks (hooksIn) {}

    AAX_Result AddProperty (AAX_EProperty property, AAX_CPropertyValue value) override
    {
        hooks ("AddProperty");
        list.set (property, value);
        return AAX_SUCCESS;
    }

    // Reports whether the property was recorded even when value is null; the value is copied out
    // only into a non-null pointer.
    bool GetProperty (AAX_EProperty property, AAX_CPropertyValue* value) const override
    {
        const auto found = list.get (property);
        if (found && value != nullptr)
            *value = *found;
        return found.has_value();
    }

    // Public so contentsOf can copy it out after the plug-in has filled the map.
    PropertyList list;

private:
    const Hooks& hooks;
};

FieldRecord makeField (AAX_CFieldIndex index, FieldKind kind, std::uint32_t size = 0, std::uint32_t portType = 0)
{
    FieldRecord field;
    field.index = index;
    field.kind = kind;
    field.size = size;
    field.portType = portType;
    return field;
}

// A null map, or one not made by these recorders, yields an empty list rather than failing.
PropertyList contentsOf (const AAX_IPropertyMap* map)
{
    const auto* recording = dynamic_cast<const RecordingPropertyMap*> (map);
    return recording != nullptr ? recording->list : PropertyList {};
}

// Each Add call appends one FieldRecord, so the record keeps the order in which the plug-in
// described its fields.
class RecordingComponent final : public AAX_IComponentDescriptor
{
public:
    explicit RecordingComponent (const Hooks& hooksIn) : hooks (hooksIn) {}

    AAX_Result AddAudioIn (AAX_CFieldIndex field) override { return add ("AddAudioIn", makeField (field, FieldKind::audioIn)); }
    AAX_Result AddAudioOut (AAX_CFieldIndex field) override { return add ("AddAudioOut", makeField (field, FieldKind::audioOut)); }
    AAX_Result AddAudioBufferLength (AAX_CFieldIndex field) override
    {
        return add ("AddAudioBufferLength", makeField (field, FieldKind::bufferLength));
    }
    AAX_Result AddSideChainIn (AAX_CFieldIndex field) override { return add ("AddSideChainIn", makeField (field, FieldKind::sideChainIn)); }

    // Only counted; none of the arguments are kept.
    AAX_Result AddAuxOutputStem (AAX_CFieldIndex, std::int32_t, const char*) override
    {
        hooks ("AddAuxOutputStem");
        ++record.numAuxOutputStems;
        return AAX_SUCCESS;
    }

    AAX_Result AddDataInPort (AAX_CFieldIndex field, std::uint32_t packetSize, AAX_EDataInPortType type) override
    {
        return add ("AddDataInPort", makeField (field, FieldKind::dataInPort, packetSize, std::uint32_t (type)));
    }

    AAX_Result AddPrivateData (AAX_CFieldIndex field, std::int32_t dataSize, std::uint32_t options) override
    {
        // A negative size is clamped to zero before the unsigned cast, so -4 records 0 rather than
        // a huge value.
        return add ("AddPrivateData", makeField (field, FieldKind::privateData, std::uint32_t (std::max (0, dataSize)), options));
    }

    AAX_Result AddMeters (AAX_CFieldIndex field, const AAX_CTypeID* meterIDs, std::uint32_t meterCount) override
    {
        // The size holds meterCount even when meterIDs is null, in which case the ID list stays
        // empty.
        auto meters = makeField (field, FieldKind::meters, meterCount);
        if (meterIDs != nullptr)
            meters.meterIDs.assign (meterIDs, meterIDs + meterCount);
        return add ("AddMeters", std::move (meters));
    }

    AAX_Result AddMIDINode (AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* nodeName, std::uint32_t) override
    {
        auto node = makeField (field, FieldKind::midiNode, 0, std::uint32_t (type));
        node.midiNodeName = nodeName != nullptr ? nodeName : "";
        return add ("AddMIDINode", std::move (node));
    }

    // The maps are held through unique_ptr, so the returned pointer stays valid as the vector
    // grows; unlike the effect's maps, these are also counted.
    AAX_IPropertyMap* NewPropertyMap() override
    {
        hooks ("NewPropertyMap");
        maps.push_back (std::make_unique<RecordingPropertyMap> (hooks));
        ++record.numPropertyMaps;
        return maps.back().get();
    }

    AAX_Result AddProcessProc_Native (AAX_CProcessProc processProc, AAX_IPropertyMap* properties,
                                      AAX_CInstanceInitProc instanceInitProc, AAX_CBackgroundProc backgroundProc,
                                      AAX_CSelector* outProcID) override
    {
        hooks ("AddProcessProc_Native");
        // The properties are copied as they stand now, so properties added to the map after this
        // call appear only in the component's own properties, through lastMap. Only the presence
        // of the init and background procs and of outProcID is kept, and outProcID is never
        // written.
        record.nativeProcs.push_back ({ processProc, contentsOf (properties), instanceInitProc != nullptr,
                                        backgroundProc != nullptr, outProcID != nullptr });
        lastMap = properties;
        return AAX_SUCCESS;
    }

    AAX_Result AddProcessProc_TI (const char* dllFileName, const char* processProcSymbol, AAX_IPropertyMap* properties,
                                  const char* instanceInitProcSymbol, const char* backgroundProcSymbol,
                                  AAX_CSelector* outProcID) override
    {
        hooks ("AddProcessProc_TI");
        record.tiProcs.push_back ({ dllFileName != nullptr ? dllFileName : "",
                                    processProcSymbol != nullptr ? processProcSymbol : "", contentsOf (properties),
                                    instanceInitProcSymbol != nullptr, backgroundProcSymbol != nullptr,
                                    outProcID != nullptr });
        lastMap = properties;
        return AAX_SUCCESS;
    }

    ComponentRecord snapshot() const
    {
        auto copy = record;
        // The component's properties come from the map of the last process proc; when that map was
        // null or no proc was added, they come from the last map made, and otherwise they are
        // empty.
        copy.properties = contentsOf (lastMap != nullptr ? lastMap : (maps.empty() ? nullptr : maps.back().get()));
        return copy;
    }

private:
    AAX_Result add (const char* call, FieldRecord field)
    {
        hooks (call);
        record.fields.push_back (std::move (field));
        return AAX_SUCCESS;
    }

    const Hooks& hooks;
    ComponentRecord record;
    std::vector<std::unique_ptr<RecordingPropertyMap>> maps;
    const AAX_IPropertyMap* lastMap = nullptr;
};

// Its record is public so that the collection can stamp the effect ID into it.
class RecordingEffect final : public AAX_IEffectDescriptor
{
public:
    explicit RecordingEffect (const Hooks& hooksIn) : hooks (hooksIn) {}

    AAX_Result AddName (const char* name) override
    {
        hooks ("AddName");
        record.names.emplace_back (name != nullptr ? name : "");
        return AAX_SUCCESS;
    }

    AAX_Result AddCategory (std::uint32_t category) override
    {
        hooks ("AddCategory");
        record.categories.push_back (category);
        return AAX_SUCCESS;
    }

    // Unlike the component's maps, these are not counted in the record; they are only kept alive
    // so that the returned pointer stays valid.
    AAX_IPropertyMap* NewPropertyMap() override
    {
        hooks ("NewPropertyMap");
        maps.push_back (std::make_unique<RecordingPropertyMap> (hooks));
        return maps.back().get();
    }

    AAX_Result AddMeterDescription (AAX_CTypeID meterID, const char* name, AAX_IPropertyMap* properties) override
    {
        hooks ("AddMeterDescription");
        record.meters.push_back ({ meterID, name != nullptr ? name : "", contentsOf (properties) });
        return AAX_SUCCESS;
    }

    AAX_Result AddResourceInfo (AAX_EResourceType type, const char* info) override
    {
        hooks ("AddResourceInfo");
        record.resources.emplace_back (type, info != nullptr ? info : "");
        return AAX_SUCCESS;
    }

    AAX_Result AddProcPtr (void* procPtr, std::int32_t procID) override
    {
        hooks ("AddProcPtr");
        record.procPtrs.push_back ({ procID, procPtr });
        return AAX_SUCCESS;
    }

    AAX_IComponentDescriptor* NewComponentDescriptor() override
    {
        hooks ("NewComponentDescriptor");
        components.push_back (std::make_unique<RecordingComponent> (hooks));
        return components.back().get();
    }

    // A descriptor not made by NewComponentDescriptor is accepted but left out; one added twice
    // appears twice in the snapshot, and one made but never added never appears.
    AAX_Result AddComponent (AAX_IComponentDescriptor* component) override
    {
        hooks ("AddComponent");
        if (auto* recording = dynamic_cast<RecordingComponent*> (component))
            added.push_back (recording);
        return AAX_SUCCESS;
    }

    // Components are snapshotted at this moment, so later changes to them do not reach the copy.
    EffectRecord snapshot() const
    {
        auto copy = record;
        for (const auto* component : added)
            copy.components.push_back (component->snapshot());
        return copy;
    }

    EffectRecord record;

private:
    const Hooks& hooks;
    std::vector<std::unique_ptr<RecordingPropertyMap>> maps;
    std::vector<std::unique_ptr<RecordingComponent>> components;
    std::vector<const RecordingComponent*> added;
};

// The refuse flags make NewDescriptor or GetPluginDefinition return null.
class RecordingCollection final : public AAX_ICollection
{
public:
    RecordingCollection (const Hooks& hooksIn, bool refuseDescriptorIn, bool refuseDefinitionIn)
        : hooks (hooksIn), refuseDescriptor (refuseDescriptorIn), refuseDefinition (refuseDefinitionIn) {}

    AAX_IEffectDescriptor* NewDescriptor() override
    {
        hooks ("NewDescriptor");
        // The hook still sees the call before the refusal.
        if (refuseDescriptor)
            return nullptr;
        effects.push_back (std::make_unique<RecordingEffect> (hooks));
        return effects.back().get();
    }

    AAX_Result AddEffect (const char* effectID, AAX_IEffectDescriptor* effect) override
    {
        hooks ("AddEffect");
        if (auto* recording = dynamic_cast<RecordingEffect*> (effect))
        {
            // An effect not made here is ignored; adding the same effect twice overwrites its ID
            // and lists it twice, so both entries show the later ID.
            recording->record.effectID = effectID != nullptr ? effectID : "";
            added.push_back (recording);
        }
        return AAX_SUCCESS;
    }

    AAX_Result SetManufacturerName (const char* name) override
    {
        hooks ("SetManufacturerName");
        description.manufacturerName = name != nullptr ? name : "";
        return AAX_SUCCESS;
    }

    AAX_Result AddPackageName (const char* name) override
    {
        hooks ("AddPackageName");
        description.packageNames.emplace_back (name != nullptr ? name : "");
        return AAX_SUCCESS;
    }

    AAX_Result SetPackageVersion (std::uint32_t version) override
    {
        hooks ("SetPackageVersion");
        description.packageVersion = version;
        return AAX_SUCCESS;
    }

    // Not passed through the hook, so it never shows up among onCall's calls.
    IACFPluginDefinition* GetPluginDefinition() override { return refuseDefinition ? nullptr : &definition; }

    DescriptionRecord snapshot() const
    {
        auto copy = description;
        for (const auto* effect : added)
            copy.effects.push_back (effect->snapshot());
        return copy;
    }

private:
    const Hooks& hooks;
    bool refuseDescriptor, refuseDefinition;
    IACFPluginDefinition definition;
    DescriptionRecord description;
    std::vector<std::unique_ptr<RecordingEffect>> effects;
    std::vector<const RecordingEffect*> added;
};

// The host object given to the registration entry: it makes the collection and keeps every trace
// line.
class RecordingHost final : public IACFUnknown
{
public:
    explicit RecordingHost (const RegistrationOptions& optionsIn)
        : hooks { optionsIn.onCall }, options (optionsIn) {}

    // Each call makes a new collection and replaces the previous one, so only the latest is
    // snapshotted.
    AAX_ICollection* CreateCollection() override
    {
        collection = std::make_unique<RecordingCollection> (hooks, options.refuseEffectDescriptor,
                                                            options.refusePluginDefinition);
        return collection.get();
    }

    void Trace (const std::string& line) override
    {
        // The line is kept before the throw, so a failing trace still appears in the
        // registration's traces.
        traces.push_back (line);
        if (options.traceThrows)
            throw std::runtime_error ("trace service failed");
    }

    // Copies options.onCall, so the hook is fixed when the host is made.
    Hooks hooks;
    const RegistrationOptions& options;
    std::unique_ptr<RecordingCollection> collection;
    std::vector<std::string> traces;
};
} // namespace

Registration registerPlugin (const RegistrationOptions& options)
{
    RecordingHost host (options);
    IACFPluginDefinition* definition = nullptr;

    Registration registration;
    registration.result = ACFRegisterPlugin (&host, &definition);
    // True only if the entry wrote a non-null definition through the pointer, which starts out
    // null.
    registration.receivedPluginDefinition = definition != nullptr;
    // No collection means the entry never asked for one, so the description stays at its defaults.
    if (host.collection != nullptr)
        registration.description = host.collection->snapshot();
    registration.traces = std::move (host.traces);
    return registration;
}
} // namespace qirel::host
