/*
 * Prints as one line of JSON what the plug-in registered: the manufacturer, package names and
 * version, each effect with its meters, proc pointer ids and components, and the parameters of a
 * started instance. describe registers the plug-in, starts an instance of the first effect, then
 * builds a tree of juce::var values with the helpers, each turning one record into a DynamicObject
 * or an array, and writes it with juce::JSON.
 */
#include "cli/Commands.h"

#include "cli/Arguments.h"
#include "cli/CommandInstance.h"
#include "cli/ParameterSettings.h"
#include "host/Registration.h"

namespace qirel::cli
{
namespace
{
// The property numbers become the object's keys as decimal strings, since JSON keys are strings;
// the var returned takes ownership of the new object through its reference count.
juce::var propertiesJson (const host::PropertyList& properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [number, value] : properties.entries)
        object->setProperty (juce::String (number), value);
    return object;
}

// Each component becomes an object of its fields, its own properties and its native and TI procs,
// the procs keeping the properties they were registered with.
juce::var componentJson (const host::ComponentRecord& component)
{
    juce::Array<juce::var> fields;
    for (const auto& field : component.fields)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("index", field.index);
        object->setProperty ("kind", host::fieldKindName (field.kind));
        object->setProperty ("size", int (field.size));
        object->setProperty ("portType", int (field.portType));
        // The meterIds key appears only on fields that carry meter IDs, so a reader of the JSON
        // must treat it as optional.
        if (! field.meterIDs.empty())
        {
            juce::Array<juce::var> ids;
            for (const auto id : field.meterIDs)
                ids.add (juce::String (host::fourCharText (id)));
            object->setProperty ("meterIds", ids);
        }
        fields.add (object);
    }

    juce::Array<juce::var> natives, tis;
    for (const auto& native : component.nativeProcs)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("propertiesWhenRegistered", propertiesJson (native.properties));
        natives.add (object);
    }
    for (const auto& ti : component.tiProcs)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("moduleFile", juce::String (ti.moduleFile));
        object->setProperty ("entrySymbol", juce::String (ti.entrySymbol));
        object->setProperty ("propertiesWhenRegistered", propertiesJson (ti.properties));
        tis.add (object);
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("fields", fields);
    object->setProperty ("properties", propertiesJson (component.properties));
    object->setProperty ("native", natives);
    object->setProperty ("ti", tis);
    return object;
}

// The effect's four-character meter IDs are written as text, while categories and proc pointer ids
// stay numbers.
juce::var effectJson (const host::EffectRecord& effect)
{
    juce::StringArray names;
    for (const auto& name : effect.names)
        names.add (name);

    juce::Array<juce::var> categories, meters, procPtrs, components;
    for (const auto category : effect.categories)
        categories.add (int (category));
    for (const auto& meter : effect.meters)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", juce::String (host::fourCharText (meter.id)));
        object->setProperty ("name", juce::String (meter.name));
        // A meter registered without a type or orientation property gets -1 in its place, so every
        // meter object has both keys.
        object->setProperty ("type", meter.properties.get (AAX_eProperty_Meter_Type).value_or (-1));
        object->setProperty ("orientation", meter.properties.get (AAX_eProperty_Meter_Orientation).value_or (-1));
        meters.add (object);
    }
    for (const auto& procPtr : effect.procPtrs)
        procPtrs.add (procPtr.id);
    for (const auto& component : effect.components)
        components.add (componentJson (component));

    auto* object = new juce::DynamicObject();
    object->setProperty ("effectId", juce::String (effect.effectID));
    object->setProperty ("names", names);
    object->setProperty ("categories", categories);
    object->setProperty ("meters", meters);
    object->setProperty ("procPtrIds", procPtrs);
    object->setProperty ("components", components);
    return object;
}

// Each parameter is listed with its range, default, unit and whether it is a switch, in the order
// controlParameters returns them.
juce::var parametersJson (const std::vector<ParameterEntry>& parameters)
{
    juce::Array<juce::var> entries;
    for (const auto& parameter : parameters)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", juce::String (parameter.id));
        object->setProperty ("name", juce::String (parameter.name));
        object->setProperty ("minimum", parameter.minimum);
        object->setProperty ("maximum", parameter.maximum);
        object->setProperty ("default", parameter.defaultValue);
        object->setProperty ("unit", juce::String (parameter.unit));
        object->setProperty ("switch", parameter.isSwitch);
        entries.add (object);
    }
    return entries;
}
} // namespace

int describe (const std::vector<std::string>& arguments, std::ostream& out, std::ostream&)
{
    // Any argument after the command's name is refused; "describe --help" never gets here, since
    // runCommandLine answers help requests before running a command.
    if (arguments.size() > 1)
        throw UsageError ("describe takes no options, got '" + arguments[1] + "'");

    const auto registration = host::registerPlugin();
    // The parameters are the instance's, as --set finds them.
    const auto instance = startInstance (describedEffect (registration), defaultRate, 2);
    const auto& description = registration.description;

    juce::StringArray packageNames;
    for (const auto& name : description.packageNames)
        packageNames.add (name);
    juce::Array<juce::var> effects;
    for (const auto& effect : description.effects)
        effects.add (effectJson (effect));

    auto* root = new juce::DynamicObject();
    root->setProperty ("manufacturer", juce::String (description.manufacturerName));
    root->setProperty ("packageNames", packageNames);
    // The version is written as eight hex digits, zero padded on the left: a version of 0x10203 is
    // written "00010203".
    root->setProperty ("packageVersion", juce::String::toHexString (int (description.packageVersion)).paddedLeft ('0', 8));
    root->setProperty ("effects", effects);
    root->setProperty ("parameters", parametersJson (controlParameters (*instance)));
    // The JSON and a newline are the command's whole output on out; err is left unused.
    out << juce::JSON::toString (juce::var (root)) << "\n";
    return 0;
}
} // namespace qirel::cli
