/*
 * Sets up the processor's parameter tree and its plumbing with the host and the editor. A
 * parameter layout of gains, switches, cut frequencies, six EQ bands and non-automatable meter
 * parameters is built once and handed to the value-tree state. The constructor caches the two
 * meter parameters and the raw atomic for each coefficient parameter, then registers itself as a
 * listener so that any coefficient change sets the shared dirty flag. The destructor removes those
 * listeners again. Peaks reported by the DSP module are converted to decibels and published for
 * the meters, and the telemetry flag they raise switches the display from analysing to decaying.
 */
#include "plugin/PluginProcessor.h"

#include "plugin/EngineArithmetic.h"
#include "plugin/ParameterTables.h"
#include "plugin/PluginEditor.h"
#include "plugin/SectionDesigns.h"
#include "plugin/TypedValue.h"

using quorvane::coefficientParameterIds;

namespace
{
    // Every parameter carries the same version hint, so all of them count as added in the same
    // version.
    constexpr int parameterVersionHint = 1;

    // Builds the typed float parameter and returns it through its AudioParameterFloat base; label
    // is the unit text shown with the value.
    std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue, const char* label)
    {
        return std::make_unique<quorvane::TypedFloatParameter> (
            juce::ParameterID { id, parameterVersionHint }, name, range, defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (label));
    }

    // A read-only meter: the range is 0 to maximum, it starts at 0, it is not automatable, and its
    // category tells the host what kind of meter it is.
    std::unique_ptr<juce::AudioParameterFloat> meterParameter (const char* id, const char* name, float maximum,
                                                               juce::AudioProcessorParameter::Category category)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, parameterVersionHint }, name, juce::NormalisableRange<float> (0.0f, maximum),
            0.0f, juce::AudioParameterFloatAttributes().withCategory (category).withAutomatable (false));
    }

    // Every switch starts off.
    std::unique_ptr<juce::AudioParameterBool> switchParameter (const char* id, const char* name)
    {
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, parameterVersionHint }, name, false);
    }

    // Steps of 1 Hz; a skew below 1 gives the low end more of the control travel, e.g. on 20 to
    // 500 Hz, 100 Hz is (80/480)^0.35 ≈ 0.53 of the way along.
    juce::NormalisableRange<float> frequencyRange (float minimum, float maximum, float skew = 0.35f)
    {
        return { minimum, maximum, 1.0f, skew };
    }

    juce::NormalisableRange<float> decibelRange (float limit)
    {
        // Symmetric around 0 dB in 0.1 dB steps with no skew, e.g. a limit of 24 gives -24 to +24
        // dB with 0 dB at the midpoint.
        return { -limit, limit, 0.1f, 1.0f };
    }

    juce::NormalisableRange<float> qRange()
    {
        // Q runs from 0.2 to 12 in 0.01 steps, skewed like the frequency ranges so that low Q
        // values get more of the travel.
        return { 0.2f, 12.0f, 0.01f, 0.35f };
    }

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        using Category = juce::AudioProcessorParameter::Category;
        // The order of the add calls is the order in which the host sees the parameters.
        juce::AudioProcessorValueTreeState::ParameterLayout layout;

        layout.add (floatParameter ("inputGain", "Input Gain", decibelRange (24.0f), 0.0f, "dB"),
                    switchParameter ("phase", "Phase Invert"),
                    switchParameter ("filtersOn", "Filters"),
                    switchParameter ("highPassOn", "Low Cut In"),
                    switchParameter ("lowPassOn", "High Cut In"),
                    floatParameter ("highPass", "Low Cut Frequency", frequencyRange (20.0f, 500.0f), 20.0f, "Hz"),
                    floatParameter ("lowPass", "High Cut Frequency", frequencyRange (2000.0f, 22000.0f, 0.32f), 22000.0f, "Hz"),
                    switchParameter ("eqOn", "EQ"),
                    switchParameter ("lowOn", "Low Band"),
                    switchParameter ("lowMidOn", "Low Mid Band"),
                    switchParameter ("mid1On", "Mid 1 Band"),
                    switchParameter ("mid2On", "Mid 2 Band"),
                    switchParameter ("highMidOn", "High Mid Band"),
                    switchParameter ("highOn", "High Band"));

        // The shelves have only frequency and gain, while each of the four middle bands also has a
        // Q.
        layout.add (floatParameter ("lowFreq", "Low Shelf Frequency", frequencyRange (20.0f, 2000.0f), 100.0f, "Hz"),
                    floatParameter ("lowGain", "Low Shelf", decibelRange (15.0f), 0.0f, "dB"),
                    floatParameter ("lowMidFreq", "Low Mid Frequency", frequencyRange (100.0f, 2000.0f), 350.0f, "Hz"),
                    floatParameter ("lowMidGain", "Low Mid Gain", decibelRange (15.0f), 0.0f, "dB"),
                    floatParameter ("lowMidQ", "Low Mid Q", qRange(), 0.9f, ""),
                    floatParameter ("mid1Freq", "Mid 1 Frequency", frequencyRange (180.0f, 6000.0f), 800.0f, "Hz"),
                    floatParameter ("mid1Gain", "Mid 1 Gain", decibelRange (15.0f), 0.0f, "dB"),
                    floatParameter ("mid1Q", "Mid 1 Q", qRange(), 2.0f, ""),
                    floatParameter ("mid2Freq", "Mid 2 Frequency", frequencyRange (300.0f, 12000.0f), 1600.0f, "Hz"),
                    floatParameter ("mid2Gain", "Mid 2 Gain", decibelRange (15.0f), 0.0f, "dB"),
                    floatParameter ("mid2Q", "Mid 2 Q", qRange(), 2.0f, ""),
                    floatParameter ("highMidFreq", "High Mid Frequency", frequencyRange (600.0f, 12000.0f), 3000.0f, "Hz"),
                    floatParameter ("highMidGain", "High Mid Gain", decibelRange (15.0f), 0.0f, "dB"),
                    floatParameter ("highMidQ", "High Mid Q", qRange(), 0.9f, ""),
                    floatParameter ("highFreq", "High Shelf Frequency", frequencyRange (2000.0f, 22000.0f), 12000.0f, "Hz"),
                    floatParameter ("highGain", "High Shelf", decibelRange (15.0f), 0.0f, "dB"),
                    floatParameter ("outputGain", "Output Gain", decibelRange (24.0f), 0.0f, "dB"),
                    switchParameter ("bypass", "Bypass"));

        // The gain-reduction meter spans 0 to 24; every other meter spans 0 to 1.
        layout.add (meterParameter ("gainReductionMeter", "Gain Reduction Meter", 24.0f, Category::compressorLimiterGainReductionMeter),
                    meterParameter ("outputMeter", "Output Meter", 1.0f, Category::outputMeter),
                    meterParameter ("inputMeter", "Input Meter", 1.0f, Category::inputMeter),
                    meterParameter ("gateReductionMeter", "Gate Reduction Meter", 1.0f, Category::expanderGateGainReductionMeter),
                    meterParameter ("gateOpenMeter", "Gate Open Meter", 1.0f, Category::analysisMeter));

        return layout;
    }
}

//==============================================================================
QirelEQAudioProcessor::QirelEQAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, quorvane::stateType, createParameterLayout())
{
    // Kept as base-class pointers so the meters can be written without a lookup by id.
    inputMeterParameter = parameters.getParameter ("inputMeter");
    outputMeterParameter = parameters.getParameter ("outputMeter");
    // Checked only in debug builds; both ids are added by createParameterLayout above.
    jassert (inputMeterParameter != nullptr && outputMeterParameter != nullptr);

    resetEngine();

    // The cached atomics follow the order of coefficientParameterIds, and the array is sized from
    // that table, so index i always matches id i.
    for (size_t i = 0; i < std::size (coefficientParameterIds); ++i)
    {
        coefficientParameterValues[i] = parameters.getRawParameterValue (coefficientParameterIds[i]);
        jassert (coefficientParameterValues[i] != nullptr);
        // Registered after the atomic is cached, so a notification can only arrive once that entry
        // is filled in.
        parameters.addParameterListener (coefficientParameterIds[i], this);
    }
}

QirelEQAudioProcessor::~QirelEQAudioProcessor()
{
    // Removes exactly the listeners the constructor added, so none is left pointing at a destroyed
    // processor.
    for (auto* id : coefficientParameterIds)
        parameters.removeParameterListener (id, this);
}

const juce::String QirelEQAudioProcessor::getName() const { return "Qirel-EQ"; }

// No tail: output stops as soon as input does.
double QirelEQAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QirelEQAudioProcessor::acceptsMidi() const { return false; }
bool QirelEQAudioProcessor::producesMidi() const { return false; }
bool QirelEQAudioProcessor::isMidiEffect() const { return false; }

// The host takes ownership of the returned editor.
juce::AudioProcessorEditor* QirelEQAudioProcessor::createEditor() { return new QirelEQAudioProcessorEditor (*this); }
bool QirelEQAudioProcessor::hasEditor() const { return true; }

// One unnamed program; the setters ignore their arguments.
int QirelEQAudioProcessor::getNumPrograms() { return 1; }
int QirelEQAudioProcessor::getCurrentProgram() { return 0; }
void QirelEQAudioProcessor::setCurrentProgram (int) {}
const juce::String QirelEQAudioProcessor::getProgramName (int) { return {}; }
void QirelEQAudioProcessor::changeProgramName (int, const juce::String&) {}

bool QirelEQAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Mono or stereo out, with the input matching it, e.g. mono to mono is accepted but stereo in
    // with mono out, or any surround layout, is rejected.
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

// Every registered coefficient parameter arrives here. The id and value are ignored, so any change
// simply raises the shared flag with release ordering.
void QirelEQAudioProcessor::parameterChanged (const juce::String&, float)
{
    coefficientsDirty.store (true, std::memory_order_release);
}

void QirelEQAudioProcessor::setAaxDspTelemetry (float inputPeak, float outputPeak)
{
    // An infinite peak from the module reads as the largest finite one, as a native block's does,
    // so that the meters can fall from it.
    const auto inputDb = quorvane::gainToDecibels (quorvane::engine::finitePeak (inputPeak));
    const auto outputDb = quorvane::gainToDecibels (quorvane::engine::finitePeak (outputPeak));

    // The module reports one peak per direction, so both channel slots get the same value.
    inputLevelDb[0].store (inputDb);
    inputLevelDb[1].store (inputDb);
    outputLevelDb[0].store (outputDb);
    outputLevelDb[1].store (outputDb);
    // Once raised, the display stops transforming the analyser ring and only lets its spectrum
    // decay.
    dspTelemetryActive.store (true);
}
