/*
 * Builds the effect description that the host asks for through GetEffectDescriptions. A temporary
 * processor instance is created just to read the plug-in's names, meters, page-table resources and
 * supported layouts. One component is added for each input and output stem pair the processor
 * accepts. Each component declares its context fields in a fixed sequence. When a feature is
 * absent, its field ID is still declared as pointer-sized private data. Meter IDs count up from
 * firstMeterID in parameter order, both in addMeters and in declareAudioAndControlFields.
 */
#include "aax/EffectDescription.h"

#include "aax/AAXFormats.h"
#include "aax/JuceAAXGUI.h"
#include "aax/PelloryAAXDSPParameters.h"
#include "platform/aax/AAX_Exports.h"

namespace AAXClasses
{
namespace
{
namespace D = Description;

// Declares the audio, buffer-length, bypass, MIDI, instance, prepared-flag and meter fields. When
// MIDI input, MIDI output or meters are absent, pointer-sized private data takes that field's ID
// instead.
void declareAudioAndControlFields (AAX_IComponentDescriptor& descriptor, const juce::AudioProcessor& processor,
                                   int numMeters)
{
    descriptor.AddAudioIn (JUCEAlgorithmIDs::inputChannels);
    descriptor.AddAudioOut (JUCEAlgorithmIDs::outputChannels);
    descriptor.AddAudioBufferLength (JUCEAlgorithmIDs::bufferSize);
    // One int32 that process reads through context.bypass, where any nonzero value means bypassed.
    // addAudioProcessorParameters ties this port to the master bypass parameter's packet.
    descriptor.AddDataInPort (JUCEAlgorithmIDs::bypass, sizeof (std::int32_t), AAX_eDataInPortType_Buffered);

    // A MIDI effect gets both MIDI nodes even when acceptsMidi or producesMidi returns false.
    if (processor.isMidiEffect() || processor.acceptsMidi())
        descriptor.AddMIDINode (JUCEAlgorithmIDs::midiNodeIn, AAX_eMIDINodeType_LocalInput, D::productName, 0xffff);
    else
        descriptor.AddPrivateData (JUCEAlgorithmIDs::midiNodeIn, sizeof (void*), AAX_ePrivateDataOptions_DefaultOptions);

    if (processor.isMidiEffect() || processor.producesMidi())
        descriptor.AddMIDINode (JUCEAlgorithmIDs::midiNodeOut, AAX_eMIDINodeType_LocalOutput,
                                (juce::String (D::productName) + " Out").toRawUTF8(), 0xffff);
    else
        descriptor.AddPrivateData (JUCEAlgorithmIDs::midiNodeOut, sizeof (void*), AAX_ePrivateDataOptions_DefaultOptions);

    // ResetFieldData fills this field with the wrapper's address in every whole pointer-sized
    // slot. algorithmProcessCallback follows it to reach process.
    descriptor.AddPrivateData (JUCEAlgorithmIDs::pluginInstance, sizeof (PluginInstanceInfo), AAX_ePrivateDataOptions_DefaultOptions);
    // ResetFieldData prepares the processor when the host resets this field, then writes 1 into
    // it.
    descriptor.AddPrivateData (JUCEAlgorithmIDs::preparedFlag, sizeof (std::int32_t), AAX_ePrivateDataOptions_DefaultOptions);

    if (numMeters > 0)
    {
        // numMeters consecutive IDs. For example, three meters get firstMeterID, firstMeterID + 1
        // and firstMeterID + 2, the same numbering addMeters gave their descriptions.
        juce::HeapBlock<AAX_CTypeID> meterIDs ((size_t) numMeters);
        for (int i = 0; i < numMeters; ++i)
            meterIDs[i] = D::firstMeterID + AAX_CTypeID (i);
        descriptor.AddMeters (JUCEAlgorithmIDs::meterTapBuffers, meterIDs.get(), std::uint32_t (numMeters));
    }
    else
    {
        // With no meters the placeholder still has a size, so ResetFieldData records a nonzero tap
        // count. copyMetersToTaps also caps the count by the number of meter parameters, so
        // nothing is written.
        descriptor.AddPrivateData (JUCEAlgorithmIDs::meterTapBuffers, sizeof (void*), AAX_ePrivateDataOptions_DefaultOptions);
    }
}

void declareSideChainField (AAX_IComponentDescriptor& descriptor, AAX_IPropertyMap& properties,
                            const juce::AudioProcessor::BusesLayout& layout)
{
    // Only a second input bus that is mono counts as a side chain. Any other width, or a missing
    // bus, gets the placeholder and no SupportsSideChainInput property.
    if (layout.inputBuses.size() > 1 && layout.getChannelSet (true, 1) == juce::AudioChannelSet::mono())
    {
        descriptor.AddSideChainIn (JUCEAlgorithmIDs::sideChainBuffers);
        properties.AddProperty (AAX_eProperty_SupportsSideChainInput, 1);
    }
    else
    {
        descriptor.AddPrivateData (JUCEAlgorithmIDs::sideChainBuffers, sizeof (void*), AAX_ePrivateDataOptions_DefaultOptions);
    }
}

void declareAuxOutputStems (AAX_IComponentDescriptor& descriptor, const juce::AudioProcessor& processor,
                            const juce::AudioProcessor::BusesLayout& layout)
{
    // Starts at bus 1 because the main output is described by the OutputStemFormat property.
    // Disabled buses, which have zero channels, are skipped. A bus whose set has no stem format is
    // passed as AAX_eStemFormat_None.
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
    {
        const auto& set = layout.getChannelSet (false, bus);
        if (set.size() == 0)
            continue;

        const auto* busObject = processor.getBus (false, bus);
        // If no bus object exists, the name falls back to the index, for example "Aux 2".
        const auto name = busObject != nullptr ? busObject->getName() : juce::String ("Aux ") + juce::String (bus);
        descriptor.AddAuxOutputStem (0, std::int32_t (getFormatForAudioChannelSet (set)), name.toRawUTF8());
    }
}

bool isMonoFormat (AAX_EStemFormat format)
{
    return format == AAX_eStemFormat_Mono;
}
} // namespace

// The audio and control fields are declared before the property map is requested, so they exist
// even when no map can be made.
void createDescriptor (AAX_IComponentDescriptor& descriptor, const juce::AudioProcessor::BusesLayout& fullLayout,
                       juce::AudioProcessor& processor, juce::Array<int>& nativePluginIDs, int numMeters)
{
    const auto mainInput = fullLayout.getMainInputChannelSet();
    const auto mainOutput = fullLayout.getMainOutputChannelSet();
    const auto inputFormat = getFormatForAudioChannelSet (mainInput);
    const auto outputFormat = getFormatForAudioChannelSet (mainOutput);

    declareAudioAndControlFields (descriptor, processor, numMeters);

    auto* properties = descriptor.NewPropertyMap();
    // Without a map the component keeps its fields but gets no properties or process procedures,
    // and nothing is appended to nativePluginIDs.
    if (properties == nullptr)
        return;

    properties->AddProperty (AAX_eProperty_ManufacturerID, AAX_CPropertyValue (D::manufacturerID));
    properties->AddProperty (AAX_eProperty_ProductID, AAX_CPropertyValue (D::productID));
    properties->AddProperty (AAX_eProperty_CanBypass, 1);
    properties->AddProperty (AAX_eProperty_InputStemFormat, AAX_CPropertyValue (inputFormat));
    properties->AddProperty (AAX_eProperty_OutputStemFormat, AAX_CPropertyValue (outputFormat));
    // UsesClientGUI is 1 only when the processor has no editor of its own.
    properties->AddProperty (AAX_eProperty_UsesClientGUI, processor.hasEditor() ? 0 : 1);

    auto& extensions = processor.getAAXClientExtensions();
    // The last argument selects the ID kind: false gives the native plug-in ID, true gives the
    // AudioSuite ID.
    const auto nativeID = extensions.getPluginIDForMainBusConfig (mainInput, mainOutput, false);
    nativePluginIDs.add (nativeID);
    properties->AddProperty (AAX_eProperty_PlugInID_Native, nativeID);
    properties->AddProperty (AAX_eProperty_PlugInID_AudioSuite,
                             extensions.getPluginIDForMainBusConfig (mainInput, mainOutput, true));
    properties->AddProperty (AAX_eProperty_Constraint_MultiMonoSupport, 1);
    properties->AddProperty (AAX_eProperty_ObservesTransportState, 1);

    declareSideChainField (descriptor, *properties, fullLayout);
    descriptor.AddDataInPort (JUCEAlgorithmIDs::coefficientPacket, D::coefficientPacketSize, AAX_eDataInPortType_Buffered);
    descriptor.AddPrivateData (JUCEAlgorithmIDs::dspPrivateData, D::dspPrivateDataSize, AAX_ePrivateDataOptions_DefaultOptions);
    declareAuxOutputStems (descriptor, processor, fullLayout);

    // The same map is passed to both process procedures. The TI ID, buffer length and cycle counts
    // are added to it after this call, before AddProcessProc_TI.
    descriptor.AddProcessProc_Native (algorithmProcessCallback, properties, nullptr, nullptr, nullptr);

    const bool mono = isMonoFormat (outputFormat);
    // The DSP ID is the native ID XORed with dspIdMask. Distinct native IDs therefore give
    // distinct DSP IDs, and XORing again recovers the native ID.
    properties->AddProperty (AAX_eProperty_PlugInID_TI, AAX_CPropertyValue (AAX_CTypeID (nativeID) ^ D::dspIdMask));
    properties->AddProperty (AAX_eProperty_DSP_AudioBufferLength, D::dspAudioBufferLengthCode);
    // Only a mono output selects the mono cycle count, module and entry point. Every other output
    // format, including AAX_eStemFormat_None, uses the stereo ones.
    properties->AddProperty (AAX_eProperty_TI_InstanceCycleCount, mono ? D::monoInstanceCycles : D::stereoInstanceCycles);
    properties->AddProperty (AAX_eProperty_TI_SharedCycleCount, D::sharedCycles);

    descriptor.AddProcessProc_TI (mono ? D::monoModule : D::stereoModule, mono ? D::monoEntry : D::stereoEntry,
                                  properties, nullptr, nullptr, nullptr);
}

namespace
{
// The product name goes first. removeDuplicates(false) then drops later case-sensitive repeats, so
// an alternate name equal to the product name is not added twice.
void addNames (AAX_IEffectDescriptor& effect, const juce::AudioProcessor& processor)
{
    auto names = processor.getAlternateDisplayNames();
    names.insert (0, D::productName);
    names.removeDuplicates (false);
    for (const auto& name : names)
        effect.AddName (name.toRawUTF8());
}

// Walks the parameters in order and gives each meter the next ID. A meter whose property map
// cannot be created is skipped without taking an ID.
int addMeters (AAX_IEffectDescriptor& effect, const juce::AudioProcessor& processor)
{
    int numMeters = 0;
    for (const auto* parameter : processor.getParameters())
    {
        if (! isMeterParameter (*parameter))
            continue;

        auto* meterProperties = effect.NewPropertyMap();
        if (meterProperties == nullptr)
            continue;

        // Meter categories have 2 in their upper 16 bits (see isMeterParameter), so subtracting
        // 0x20000 leaves the low 16 bits. Values above AAX_eMeterType_Other are clamped to it.
        const auto meterType = std::min (int (parameter->getCategory()) - 0x20000, int (AAX_eMeterType_Other));
        meterProperties->AddProperty (AAX_eProperty_Meter_Type, meterType);
        meterProperties->AddProperty (AAX_eProperty_Meter_Orientation, AAX_eMeterOrientation_TopRight);
        // The meter's name is limited to 1024 characters by getName.
        effect.AddMeterDescription (D::firstMeterID + AAX_CTypeID (numMeters),
                                    parameter->getName (1024).toRawUTF8(), meterProperties);
        ++numMeters;
    }
    return numMeters;
}

void addPageTableResources (AAX_IEffectDescriptor& effect, juce::AudioProcessor& processor)
{
    auto& extensions = processor.getAAXClientExtensions();
    // A default-constructed File means no search path is set, and an empty name means no page
    // table, so either resource is added only when present.
    if (const auto searchPath = extensions.getPageFileSearchPath(); searchPath != juce::File())
        effect.AddResourceInfo (AAX_eResourceType_PageTableDir, searchPath.getFullPathName().toRawUTF8());
    if (const auto fileName = extensions.getPageFileName(); fileName.isNotEmpty())
        effect.AddResourceInfo (AAX_eResourceType_PageTable, fileName.toRawUTF8());
}

void addComponents (AAX_IEffectDescriptor& effect, juce::AudioProcessor& processor, int numMeters)
{
    juce::Array<int> nativePluginIDs;
    // Tries every input and output pair in aaxFormats order, 34 × 34 = 1156 pairs. Each pair the
    // processor accepts becomes one component.
    for (const auto inputFormat : aaxFormats)
    {
        for (const auto outputFormat : aaxFormats)
        {
            juce::AudioProcessor::BusesLayout fullLayout;
            // Pairs whose full layout the processor rejects produce no component.
            if (! JuceAAX_Processor::fullBusesLayoutFromMainLayout (processor, channelSetFromStemFormat (inputFormat),
                                                                    channelSetFromStemFormat (outputFormat), fullLayout))
                continue;

            // If no component descriptor can be made, that pair is skipped.
            if (auto* component = effect.NewComponentDescriptor())
            {
                createDescriptor (*component, fullLayout, processor, nativePluginIDs, numMeters);
                effect.AddComponent (component);
            }
        }
    }
}

// Meters are added before components because each component's meter field needs numMeters.
void describeEffect (AAX_IEffectDescriptor& effect)
{
    // createPluginInstance builds the processor with the AAX wrapper type and counts it. The
    // instance is destroyed when this function returns.
    const auto processor = createPluginInstance();

    addNames (effect, *processor);
    effect.AddCategory (AAX_ePlugInCategory_EQ);
    const auto numMeters = addMeters (effect, *processor);
    addPageTableResources (effect, *processor);
    // The host creates the view and parameter objects through these factory pointers.
    effect.AddProcPtr (reinterpret_cast<void*> (&JuceAAX_GUI::Create), kAAX_ProcPtrID_Create_EffectGUI);
    effect.AddProcPtr (reinterpret_cast<void*> (&PelloryAAXDSPParameters::Create), kAAX_ProcPtrID_Create_EffectParameters);
    addComponents (effect, *processor, numMeters);
}
} // namespace
} // namespace AAXClasses

// ScopedJuceInitialiser_GUI keeps JUCE's GUI support initialised while the temporary processor
// exists.
AAX_Result GetEffectDescriptions (AAX_ICollection* collection)
{
    namespace D = AAXClasses::Description;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // A null collection, or a failure to make a descriptor, returns AAX_ERROR_NULL_OBJECT before
    // any processor is created.
    auto* effect = collection != nullptr ? collection->NewDescriptor() : nullptr;
    if (effect == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    AAXClasses::describeEffect (*effect);

    // The effect is added only after describeEffect has filled it. The package names follow: the
    // description first, then the product name.
    collection->AddEffect (D::effectID, effect);
    collection->SetManufacturerName (D::manufacturerName);
    collection->AddPackageName (D::packageDescription);
    collection->AddPackageName (D::productName);
    collection->SetPackageVersion (D::packageVersion);
    return AAX_SUCCESS;
}
