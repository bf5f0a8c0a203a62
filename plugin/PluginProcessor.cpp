#include "plugin/PluginProcessor.h"

#include "plugin/PluginEditor.h"
#include "plugin/RememberedEditorSize.h"
#include "plugin/SectionArrays.h"
#include "plugin/SectionDesigns.h"
#include "plugin/Wavefront.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>

using quorvane::pellorydsp::CoefficientPacket;

namespace
{
    constexpr const char* coefficientParameterIds[] = {
        "inputGain", "phase", "filtersOn", "highPassOn", "lowPassOn", "highPass", "lowPass", "eqOn",
        "lowOn", "lowMidOn", "mid1On", "mid2On", "highMidOn", "highOn", "lowFreq", "lowGain",
        "lowMidFreq", "lowMidGain", "lowMidQ", "mid1Freq", "mid1Gain", "mid1Q", "mid2Freq", "mid2Gain",
        "mid2Q", "highMidFreq", "highMidGain", "highMidQ", "highFreq", "highGain", "outputGain", "bypass"
    };

    constexpr int parameterVersionHint = 1;

    std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue, const char* label)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, parameterVersionHint }, name, range, defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (label));
    }

    std::unique_ptr<juce::AudioParameterFloat> meterParameter (const char* id, const char* name, float maximum,
                                                               juce::AudioProcessorParameter::Category category)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, parameterVersionHint }, name, juce::NormalisableRange<float> (0.0f, maximum),
            0.0f, juce::AudioParameterFloatAttributes().withCategory (category).withAutomatable (false));
    }

    std::unique_ptr<juce::AudioParameterBool> switchParameter (const char* id, const char* name)
    {
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, parameterVersionHint }, name, false);
    }

    juce::NormalisableRange<float> frequencyRange (float minimum, float maximum, float skew = 0.35f)
    {
        return { minimum, maximum, 1.0f, skew };
    }

    juce::NormalisableRange<float> decibelRange (float limit)
    {
        return { -limit, limit, 0.1f, 1.0f };
    }

    juce::NormalisableRange<float> qRange()
    {
        return { 0.2f, 12.0f, 0.01f, 0.35f };
    }

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        using Category = juce::AudioProcessorParameter::Category;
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

        layout.add (meterParameter ("gainReductionMeter", "Gain Reduction Meter", 24.0f, Category::compressorLimiterGainReductionMeter),
                    meterParameter ("outputMeter", "Output Meter", 1.0f, Category::outputMeter),
                    meterParameter ("inputMeter", "Input Meter", 1.0f, Category::inputMeter),
                    meterParameter ("gateReductionMeter", "Gate Reduction Meter", 1.0f, Category::expanderGateGainReductionMeter),
                    meterParameter ("gateOpenMeter", "Gate Open Meter", 1.0f, Category::analysisMeter));

        return layout;
    }

    constexpr const char* stateType = "PelloryEQState";
    const juce::Identifier editorWidthProperty { "editorWidth" };
    const juce::Identifier editorHeightProperty { "editorHeight" };
}

//==============================================================================
QirelEQAudioProcessor::QirelEQAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createParameterLayout())
{
    inputMeterParameter = parameters.getParameter ("inputMeter");
    outputMeterParameter = parameters.getParameter ("outputMeter");
    jassert (inputMeterParameter != nullptr && outputMeterParameter != nullptr);

    resetEngine();

    for (size_t i = 0; i < std::size (coefficientParameterIds); ++i)
    {
        coefficientParameterValues[i] = parameters.getRawParameterValue (coefficientParameterIds[i]);
        jassert (coefficientParameterValues[i] != nullptr);
        parameters.addParameterListener (coefficientParameterIds[i], this);
    }
}

QirelEQAudioProcessor::~QirelEQAudioProcessor()
{
    for (auto* id : coefficientParameterIds)
        parameters.removeParameterListener (id, this);
}

const juce::String QirelEQAudioProcessor::getName() const { return "Qirel-EQ"; }

double QirelEQAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool QirelEQAudioProcessor::acceptsMidi() const { return false; }
bool QirelEQAudioProcessor::producesMidi() const { return false; }
bool QirelEQAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* QirelEQAudioProcessor::createEditor() { return new QirelEQAudioProcessorEditor (*this); }
bool QirelEQAudioProcessor::hasEditor() const { return true; }

int QirelEQAudioProcessor::getNumPrograms() { return 1; }
int QirelEQAudioProcessor::getCurrentProgram() { return 0; }
void QirelEQAudioProcessor::setCurrentProgram (int) {}
const juce::String QirelEQAudioProcessor::getProgramName (int) { return {}; }
void QirelEQAudioProcessor::changeProgramName (int, const juce::String&) {}

bool QirelEQAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void QirelEQAudioProcessor::parameterChanged (const juce::String&, float)
{
    coefficientsDirty.store (true, std::memory_order_release);
}

void QirelEQAudioProcessor::setAaxDspTelemetry (float inputPeak, float outputPeak)
{
    const auto inputDb = quorvane::gainToDecibels (inputPeak);
    const auto outputDb = quorvane::gainToDecibels (outputPeak);

    inputLevelDb[0].store (inputDb);
    inputLevelDb[1].store (inputDb);
    outputLevelDb[0].store (outputDb);
    outputLevelDb[1].store (outputDb);
    dspTelemetryActive.store (true);
}

//==============================================================================
void QirelEQAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (savedStateLock);

    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
    /** Left to itself, the parameter state resets a parameter that a restored document lacks
        to its default and gives its new child no "value", and lets a "value" of "nan" through
        the range limits. Appending the missing children with the current values (ascending
        ID order) keeps those values and writes them out again; NaN counts as 0. */
    void completeRestoredTree (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters,
                               const juce::Array<juce::AudioProcessorParameter*>& processorParameters)
    {
        static const juce::Identifier idProperty { "id" }, valueProperty { "value" }, parameterType { "PARAM" };

        std::set<juce::String> missing; // ordered by character code, the order new children take

        for (auto* parameter : processorParameters)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                missing.insert (withId->paramID);

        for (auto child : tree)
        {
            const auto id = child.getProperty (idProperty).toString();

            if (parameters.getParameter (id) == nullptr)
                continue;

            missing.erase (id);

            if (const auto* value = child.getPropertyPointer (valueProperty);
                value != nullptr && std::isnan (static_cast<double> (*value)))
                child.setProperty (valueProperty, 0.0, nullptr);
        }

        for (const auto& id : missing)
            tree.appendChild (juce::ValueTree { parameterType,
                                                { { idProperty, id },
                                                  { valueProperty, static_cast<double> (parameters.getRawParameterValue (id)->load()) } } },
                              nullptr);
    }
}

namespace
{
    /** A saved state is two levels deep; anything far deeper is not one, and JUCE's parser would
        recurse once per level on it and could overflow a host thread's stack. */
    constexpr int deepestSavedState = 32;

    bool startsWith (const char* p, const char* end, const char* prefix, bool ignoringCase = false) noexcept
    {
        for (; *prefix != 0; ++p, ++prefix)
            if (p == end || (ignoringCase ? std::tolower (static_cast<unsigned char> (*p)) != *prefix : *p != *prefix))
                return false;
        return true;
    }

    /** A single pass over the text of a saved state (well-formed UTF-8, every entity closed) that
        follows JUCE's XML parser through the tags and refuses what the parser cannot take safely:
        nesting deeper than the limit (it recurses once per level) and a name that is no XML name
        (it asserts). Wherever the parser leaves a tag early it reads on as text, and so does this;
        depth is never counted lower than the parser's. */
    class SavedStateText
    {
    public:
        SavedStateText (const char* begin, const char* endIn) : p (begin), end (endIn) {}

        bool isSafeToParse (int deepestNesting)
        {
            int depth = 0;

            while (p < end)
            {
                if (*p++ != '<' || p == end)
                    continue;

                if (startsWith (p, end, "!--"))
                {
                    skipPast ("-->");
                }
                else if (startsWith (p, end, "![CDATA["))
                {
                    skipPast ("]]>");
                }
                else if (*p == '?')
                {
                    skipPast ("?>");
                }
                else if (*p == '/')
                {
                    // The parser closes the element even when the text ends before the '>', and
                    // reads nothing after the outermost one.
                    skipPast (">");
                    if (--depth <= 0)
                        return true;
                }
                else
                {
                    bool opensChildren = false;
                    if (! readStartTag (opensChildren))
                        return false;
                    if (! opensChildren && depth == 0)
                        return true;
                    if (opensChildren && ++depth > deepestNesting)
                        return false;
                }
            }

            return true;
        }

    private:
        const char* p;
        const char* end;

        /** The code point at q (the text is well-formed), and where the next one starts. */
        juce::juce_wchar codePointAt (const char* q, const char** next = nullptr) const
        {
            juce::CharPointer_UTF8 pointer (q);
            const auto c = pointer.getAndAdvance();
            if (next != nullptr)
                *next = pointer.getAddress();
            return c;
        }

        /** JUCE's rule for the characters of a tag or attribute name. */
        static bool isNameCharacter (juce::juce_wchar c) noexcept
        {
            if (c < 128)
                return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
            return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
        }

        const char* nameEnd (const char* q) const
        {
            const char* next = q;
            while (q < end && isNameCharacter (codePointAt (q, &next)))
                q = next;
            return q;
        }

        /** To just after the terminator, or to the end of the text when there is none. */
        void skipPast (const char* terminator)
        {
            const auto* found = std::search (p, end, terminator, terminator + std::strlen (terminator));
            p = found == end ? end : found + std::strlen (terminator);
        }

        /** Whitespace, comments and processing instructions, as the parser skips them between
            the parts of a tag; at the end of the text when one is not closed. */
        void skipSpaces()
        {
            for (;;)
            {
                const char* next = p;
                while (p < end && juce::CharacterFunctions::isWhitespace (codePointAt (p, &next)))
                    p = next;

                if (startsWith (p, end, "<!--") || startsWith (p, end, "<?"))
                {
                    const auto comment = p[1] == '!';
                    p += comment ? 4 : 2;
                    skipPast (comment ? "-->" : "?>");
                    continue;
                }

                return;
            }
        }

        static bool isValidName (const char* begin, const char* finish)
        {
            return juce::XmlElement::isValidXmlName (juce::String::fromUTF8 (begin, static_cast<int> (finish - begin)));
        }

        /** A quoted attribute value, from its opening quote; entities hold no quotes once each
            is closed right after its name or number. */
        void skipQuotedValue()
        {
            const auto quote = *p++;
            p = std::find (p, end, quote);
            p = std::min (p + 1, end);
        }

        /** From just after the '<' to where the parser leaves the tag; says whether the element's
            children follow (a '>'). Anywhere else the parser ends the element there (an empty tag,
            a value that is not quoted, a stray character, the end of the text) and reads on as
            text, so this does too; it fails only on a name that is no XML name. */
        bool readStartTag (bool& opensChildren)
        {
            auto* tagName = p;
            auto* tagNameEnd = nameEnd (p);

            if (tagNameEnd == p)
            {
                skipSpaces();
                tagName = p;
                tagNameEnd = nameEnd (p);

                if (tagNameEnd == tagName)
                    return true;
            }

            if (! isValidName (tagName, tagNameEnd))
                return false;

            for (p = tagNameEnd;;)
            {
                skipSpaces();

                if (p < end && *p == '>')
                {
                    ++p;
                    opensChildren = true;
                    return true;
                }

                const auto* name = p;
                const auto* attributeNameEnd = nameEnd (p);

                if (attributeNameEnd == name)
                    return true;

                p = attributeNameEnd;
                skipSpaces();

                if (p == end || *p++ != '=')
                    return true;

                skipSpaces();

                if (p == end || (*p != '"' && *p != '\''))
                    return true;

                if (! isValidName (name, attributeNameEnd))
                    return false;

                skipQuotedValue();
            }
        }
    };

    /** Whether every '&' starts an entity closed by ';' right after its name or number (the
        parser otherwise reads on to any later ';', across quotes and past the text's end) and no
        document type is declared (its entities can expand into elements). */
    bool hasOnlyPlainMarkup (const char* p, const char* end)
    {
        if (std::search (p, end, "<!DOCTYPE", "<!DOCTYPE" + 9) != end)
            return false;

        while ((p = std::find (p, end, '&')) < end)
        {
            ++p;
            const auto hex = startsWith (p, end, "#x", true);
            const auto decimal = ! hex && startsWith (p, end, "#");
            const auto* first = p + (hex ? 2 : decimal ? 1 : 0);
            const auto* last = std::find_if_not (first, end, [hex, decimal] (char c)
            {
                const auto u = static_cast<unsigned char> (c);
                return hex ? std::isxdigit (u) != 0
                           : decimal ? std::isdigit (u) != 0
                                     : u >= 0x80 || std::isalnum (u) != 0 || c == '_' || c == '-' || c == ':' || c == '.';
            });
            const auto length = last - first;

            if (length == 0 || length > (hex ? 8 : decimal ? 12 : length) || last == end || *last != ';')
                return false;

            p = last + 1;
        }

        return true;
    }

    /** Well-formed UTF-8 up to the first NUL (RFC 3629: no overlong forms, surrogates or code
        points past U+10FFFF). JUCE's decoder steps over a lead byte's whole length without looking,
        so on anything else it reads past the text's end, and its own check lets such text through. */
    bool isWellFormedUtf8 (const char* text, const char* end)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text);
        const auto* last = reinterpret_cast<const unsigned char*> (end);

        while (p < last && *p != 0)
        {
            const auto lead = *p++;

            if (lead < 0x80)
                continue;

            const int extra = lead >= 0xc2 && lead <= 0xdf ? 1 : lead >= 0xe0 && lead <= 0xef ? 2 : lead >= 0xf0 && lead <= 0xf4 ? 3 : 0;

            if (extra == 0 || last - p < extra)
                return false;

            auto codePoint = static_cast<std::uint32_t> (lead & (0x3f >> extra));

            for (int i = 0; i < extra; ++i, ++p)
            {
                if ((*p & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (*p & 0x3fu);
            }

            const auto overlong = codePoint < (extra == 1 ? 0x80u : extra == 2 ? 0x800u : 0x10000u);

            if (overlong || (codePoint >= 0xd800 && codePoint <= 0xdfff) || codePoint > 0x10ffff)
                return false;
        }

        return true;
    }

    /** The XML document of a block written by copyXmlToBinary (magic, length, UTF-8 text), when the
        text is valid UTF-8 and shallow enough to parse; a block that cannot be one gives nothing. */
    std::unique_ptr<juce::XmlElement> parseSavedStateBlock (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

        if (length > 0)
        {
            const auto* text = bytes + 8;
            const auto textLength = std::min (sizeInBytes - 8, length);
            const auto* textEnd = text + textLength;

            if (! isWellFormedUtf8 (text, textEnd))
                return {};

            // The parser sees the text up to its first NUL only.
            const auto* parsedEnd = std::find (text, textEnd, '\0');

            if (! hasOnlyPlainMarkup (text, parsedEnd)
                || ! SavedStateText (text, parsedEnd).isSafeToParse (deepestSavedState))
                return {};
        }

        return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    }
}

namespace
{
    /** A value tree holds no text: JUCE drops each text element when it builds one, with an
        assertion; dropping them first builds the same tree. */
    void removeTextElements (juce::XmlElement& element)
    {
        element.deleteAllTextElements();

        for (auto* child : element.getChildIterator())
            removeTextElements (*child);
    }
}

bool QirelEQAudioProcessor::isRestorableState (const void* data, int sizeInBytes)
{
    const auto xml = parseSavedStateBlock (data, sizeInBytes);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (stateType);
}

void QirelEQAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseSavedStateBlock (data, sizeInBytes);

    if (xml == nullptr)
        return;

    removeTextElements (*xml);
    auto restored = juce::ValueTree::fromXml (*xml);

    // The tree's type is read under the lock: another thread's restore may be replacing it.
    const juce::ScopedLock lock (savedStateLock);

    if (! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    completeRestoredTree (restored, parameters, getParameters());
    parameters.replaceState (restored);
}

QirelEQAudioProcessor::StoredEditorSize QirelEQAudioProcessor::getStoredEditorSize() const
{
    const auto side = [this] (const juce::Identifier& name) -> std::optional<int>
    {
        if (const auto* value = parameters.state.getPropertyPointer (name))
            return quorvane::editorSizeSideFromText (value->toString());

        return std::nullopt;
    };

    const juce::ScopedLock lock (savedStateLock);
    return { side (editorWidthProperty), side (editorHeightProperty) };
}

void QirelEQAudioProcessor::storeEditorSize (EditorSize size)
{
    // A restored project holds the size as text, which the tree on its own would take as a
    // change of type and announce to its listeners; the same number is no change.
    const auto storeSide = [this] (const juce::Identifier& name, int value)
    {
        if (const auto* stored = parameters.state.getPropertyPointer (name); stored == nullptr || *stored != juce::var (value))
            parameters.state.setProperty (name, value, nullptr);
    };

    const juce::ScopedLock lock (savedStateLock);
    storeSide (editorWidthProperty, size.width);
    storeSide (editorHeightProperty, size.height);
}

//==============================================================================
namespace
{
    constexpr int parameterIndex (std::string_view id)
    {
        for (int i = 0; i < (int) std::size (coefficientParameterIds); ++i)
            if (id == coefficientParameterIds[i])
                return i;
        throw "not a coefficient parameter"; // only ever evaluated at compile time
    }

    struct SectionSource { quorvane::SectionDesign design; int frequency, q, gain; };
    constexpr int noParameter = -1;

    constexpr SectionSource sectionSources[CoefficientPacket::numSections] = {
        { quorvane::SectionDesign::highPass,  parameterIndex ("highPass"),    noParameter,                 noParameter },
        { quorvane::SectionDesign::lowPass,   parameterIndex ("lowPass"),     noParameter,                 noParameter },
        { quorvane::SectionDesign::lowShelf,  parameterIndex ("lowFreq"),     noParameter,                 parameterIndex ("lowGain") },
        { quorvane::SectionDesign::peak,      parameterIndex ("lowMidFreq"),  parameterIndex ("lowMidQ"),  parameterIndex ("lowMidGain") },
        { quorvane::SectionDesign::peak,      parameterIndex ("mid1Freq"),    parameterIndex ("mid1Q"),    parameterIndex ("mid1Gain") },
        { quorvane::SectionDesign::peak,      parameterIndex ("mid2Freq"),    parameterIndex ("mid2Q"),    parameterIndex ("mid2Gain") },
        { quorvane::SectionDesign::peak,      parameterIndex ("highMidFreq"), parameterIndex ("highMidQ"), parameterIndex ("highMidGain") },
        { quorvane::SectionDesign::highShelf, parameterIndex ("highFreq"),    noParameter,                 parameterIndex ("highGain") },
    };

    constexpr int bandSwitches[CoefficientPacket::numBands] = {
        parameterIndex ("lowOn"), parameterIndex ("lowMidOn"), parameterIndex ("mid1On"),
        parameterIndex ("mid2On"), parameterIndex ("highMidOn"), parameterIndex ("highOn")
    };
}

void QirelEQAudioProcessor::fillAaxDspCoefficientPacket (CoefficientPacket& packet) const
{
    float raw[std::size (coefficientParameterIds)];

    for (size_t i = 0; i < std::size (raw); ++i)
        raw[i] = coefficientParameterValues[i]->load();

    const auto isOn = [&raw] (int index) { return raw[index] >= 0.5f ? 1u : 0u; };

    std::memset (&packet, 0, sizeof (packet));
    packet.magic = CoefficientPacket::magicValue;

    packet.bypass = isOn (parameterIndex ("bypass"));
    packet.phase = isOn (parameterIndex ("phase"));
    packet.filtersOn = isOn (parameterIndex ("filtersOn"));
    packet.highPassOn = isOn (parameterIndex ("highPassOn"));
    packet.lowPassOn = isOn (parameterIndex ("lowPassOn"));
    packet.eqOn = isOn (parameterIndex ("eqOn"));

    for (int band = 0; band < CoefficientPacket::numBands; ++band)
        packet.bandOn[band] = isOn (bandSwitches[band]);

    packet.inputGain = quorvane::decibelsToGain (raw[parameterIndex ("inputGain")]);
    packet.outputGain = quorvane::decibelsToGain (raw[parameterIndex ("outputGain")]);

    const auto sampleRate = currentSampleRate.load (std::memory_order_relaxed);

    for (int section = 0; section < CoefficientPacket::numSections; ++section)
    {
        const auto& source = sectionSources[section];
        const auto q = source.q != noParameter ? raw[source.q] : quorvane::shelfQ;
        const auto gain = source.gain != noParameter ? quorvane::decibelsToGain (raw[source.gain]) : 1.0f;
        const auto coefficients = quorvane::designSection (source.design, sampleRate, raw[source.frequency], q, gain);
        std::copy (coefficients.begin(), coefficients.end(), packet.sections[section]);
    }

    packet.checksum = quorvane::pellorydsp::computeChecksum (packet);
}

//==============================================================================
namespace
{
    constexpr float glideFactor = 0.01f;
    constexpr float glideSnapDistance = 1.0e-5f;
    constexpr float coefficientSettleTolerance = 1.0e-12f;
    constexpr float rampStep = 1.0f / 256.0f;
    constexpr float minimumPacketGain = 0.01f;
    constexpr float maximumPacketGain = 16.0f;
    constexpr std::uint32_t allSectionsMask = (1u << CoefficientPacket::numSections) - 1u;
    constexpr int coefficientCount = CoefficientPacket::coefficientsPerSection;

    /** One step of a glide towards its target, snapping once close enough. */
    inline float glideTowards (float value, float target) noexcept
    {
        const auto next = value + (target - value) * glideFactor;
        return std::abs (target - next) < glideSnapDistance ? target : next;
    }

    /** One step of a linear fade towards its target, never overshooting. */
    inline float rampTowards (float value, float target) noexcept
    {
        return target > value ? std::min (target, value + rampStep) : std::max (target, value - rampStep);
    }

    /** Transposed direct form II biquad; c holds b0, b1, b2, a1, a2 and s the two states. */
    inline float runSection (const float* c, float* s, float x) noexcept
    {
        const auto y = c[0] * x + s[0];
        s[0] = (c[1] * x - c[3] * y) + s[1];
        s[1] = c[2] * x - c[4] * y;
        return y;
    }

    /** Bitwise equality, so that a change between +0 and -0 still counts as a change. */
    inline bool sameBits (float a, float b) noexcept
    {
        return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b);
    }

    inline float crossfade (float dry, float wet, float mix) noexcept
    {
        if (mix >= 1.0f) return wet;
        if (mix <= 0.0f) return dry;
        return dry + (wet - dry) * mix;
    }

    void makeNeutralPacket (CoefficientPacket& packet) noexcept
    {
        std::memset (&packet, 0, sizeof (packet));
        packet.magic = CoefficientPacket::magicValue;
        packet.inputGain = 1.0f;
        packet.outputGain = 1.0f;

        for (auto& section : packet.sections)
            section[0] = 1.0f;
    }

    std::uint32_t sectionTargets (const CoefficientPacket& packet) noexcept
    {
        std::uint32_t targets = 0;

        if (packet.filtersOn != 0 && packet.highPassOn != 0) targets |= 1u << 0;
        if (packet.filtersOn != 0 && packet.lowPassOn != 0)  targets |= 1u << 1;

        for (int band = 0; band < CoefficientPacket::numBands; ++band)
            if (packet.eqOn != 0 && packet.bandOn[band] != 0)
                targets |= 1u << (band + 2);

        return targets;
    }

    bool isAcceptable (const CoefficientPacket& packet, std::uint32_t lastAppliedChecksum, bool checksumKnownGood) noexcept
    {
        return packet.magic == CoefficientPacket::magicValue
            && packet.checksum != lastAppliedChecksum
            && (checksumKnownGood || quorvane::pellorydsp::computeChecksum (packet) == packet.checksum);
    }

    std::uint32_t asSwitch (std::uint32_t word) noexcept { return word != 0 ? 1u : 0u; }

    /** Peaks skip NaN samples (std::max keeps the running peak); an infinite one is held at the
        largest float so that levels and meters stay finite. */
    float finitePeak (float peak) noexcept { return std::min (peak, std::numeric_limits<float>::max()); }

    float clampPacketGain (float gain) noexcept
    {
        return gain < minimumPacketGain ? minimumPacketGain : std::min (gain, maximumPacketGain);
    }
}

void QirelEQAudioProcessor::resetEngine()
{
    makeNeutralPacket (activePacket);
    std::memset (filterState, 0, sizeof (filterState));
    blockInputPeak = blockOutputPeak = 0.0f;
    lastAppliedChecksum = 0;
    std::fill (std::begin (sectionMix), std::end (sectionMix), 0.0f);
    std::fill (std::begin (sectionMixTarget), std::end (sectionMixTarget), 0.0f);
    activeSections = rampingSections = smoothingSections = 0;
    bypassMix = currentInputGain = currentOutputGain = currentPolarity = 1.0f;

    for (auto& section : currentCoefficients)
        std::copy (std::begin (activePacket.sections[0]), std::end (activePacket.sections[0]), section);
}

void QirelEQAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The engine's state does not depend on the block size: a host that re-prepares for a longer
    // block at the same rate, mid-stream, must not hear the gains and fades start again.
    const auto longerBlockOnly = preparedBlockSize > 0 && maximumExpectedSamplesPerBlock > preparedBlockSize
                              && sampleRate == currentSampleRate.load (std::memory_order_relaxed);
    preparedBlockSize = std::max (1, maximumExpectedSamplesPerBlock);

    if (longerBlockOnly)
        return;

    currentSampleRate.store (sampleRate, std::memory_order_relaxed);
    coefficientsDirty.store (true, std::memory_order_release);
    resetEngine();
}

void QirelEQAudioProcessor::releaseResources()
{
    preparedBlockSize = 0;
}

void QirelEQAudioProcessor::switchSectionOff (int section)
{
    const auto bit = ~(1u << section);
    activeSections &= bit;
    rampingSections &= bit;
    smoothingSections &= bit;
    std::copy (std::begin (activePacket.sections[section]), std::end (activePacket.sections[section]),
               currentCoefficients[section]);

    for (auto& channel : filterState)
        channel[section][0] = channel[section][1] = 0.0f;
}

void QirelEQAudioProcessor::applyPacket (const CoefficientPacket& packet)
{
    activePacket = packet;

    for (auto* word : { &activePacket.bypass, &activePacket.phase, &activePacket.filtersOn,
                        &activePacket.highPassOn, &activePacket.lowPassOn, &activePacket.eqOn })
        *word = asSwitch (*word);

    for (auto& word : activePacket.bandOn)
        word = asSwitch (word);

    activePacket.inputGain = clampPacketGain (activePacket.inputGain);
    activePacket.outputGain = clampPacketGain (activePacket.outputGain);

    const auto targets = sectionTargets (activePacket);

    for (int i = 0; i < numSections; ++i)
    {
        const auto bit = 1u << i;
        const auto target = (targets & bit) != 0 ? 1.0f : 0.0f;
        sectionMixTarget[i] = target;
        rampingSections = target != sectionMix[i] ? (rampingSections | bit) : (rampingSections & ~bit);

        if (target > 0.0f || sectionMix[i] > 0.0f)
        {
            activeSections |= bit;

            for (int k = 0; k < coefficientCount; ++k)
                if (std::abs (currentCoefficients[i][k] - activePacket.sections[i][k]) >= coefficientSettleTolerance)
                    smoothingSections |= bit;
        }
        else
        {
            switchSectionOff (i);
        }
    }

    lastAppliedChecksum = packet.checksum;
}

void QirelEQAudioProcessor::feedAnalyser (const juce::AudioBuffer<float>& buffer, int numChannels,
                                          const CoefficientPacket& packet)
{
    const auto gain = packet.phase != 0 ? -packet.inputGain : packet.inputGain;
    const auto divisor = static_cast<float> (numChannels);
    auto position = analyserWritePosition.load (std::memory_order_relaxed);

    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        auto sum = buffer.getSample (0, n) * gain;

        if (numChannels > 1)
            sum += buffer.getSample (1, n) * gain;

        const auto average = sum / divisor;
        // A NaN or infinite input sample must not reach the display.
        analyserFifo[position].store (std::isfinite (average) ? average : 0.0f, std::memory_order_relaxed);
        position = (position + 1) & (analyserSize - 1);
    }

    analyserWritePosition.store (position, std::memory_order_relaxed);
}

void QirelEQAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    dspTelemetryActive.store (false, std::memory_order_relaxed);

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels() >= 2 ? 2 : 1;

    for (auto channel = getTotalNumInputChannels(); channel < std::min (getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear (channel, 0, numSamples);

    const auto refilled = coefficientsDirty.exchange (false);

    if (refilled)
        fillAaxDspCoefficientPacket (pendingPacket);

    const auto packet = pendingPacket;

    // Hosts only pass mono or stereo buffers; a buffer without channels has nothing to measure.
    const auto hasAudio = buffer.getNumChannels() > 0;

    if (hasAudio && analyserEnabled.load (std::memory_order_relaxed))
        feedAnalyser (buffer, numChannels, packet);

    // A packet the engine has just filled carries a checksum of its own bytes.
    if (isAcceptable (packet, lastAppliedChecksum, refilled))
        applyPacket (packet);

    float channelOutputPeaks[2] {};

    if (hasAudio && numSamples > 0)
    {
        processSamples (buffer, numChannels, channelOutputPeaks);
        recoverFromNonFiniteValues();
    }

    if (hasAudio)
        publishLevels (numChannels, channelOutputPeaks);
}

void QirelEQAudioProcessor::recoverFromNonFiniteValues() noexcept
{
    // One NaN or infinite sample would otherwise stay in the recursive state for good.
    for (auto& channel : filterState)
        for (auto& section : channel)
            if (! (std::isfinite (section[0]) && std::isfinite (section[1])))
                section[0] = section[1] = 0.0f;

    for (int i = 0; i < numSections; ++i)
        for (int k = 0; k < coefficientCount; ++k)
            if (! std::isfinite (currentCoefficients[i][k]))
                currentCoefficients[i][k] = activePacket.sections[i][k];

    const auto polarityTarget = activePacket.phase == 1 ? -1.0f : 1.0f;

    for (auto [value, target] : { std::pair { &currentInputGain, activePacket.inputGain },
                                  std::pair { &currentOutputGain, activePacket.outputGain },
                                  std::pair { &currentPolarity, polarityTarget } })
        if (! std::isfinite (*value))
            *value = target;
}

void QirelEQAudioProcessor::publishLevels (int numChannels, const float (&channelOutputPeaks)[2])
{
    const auto inputDb = quorvane::gainToDecibels (blockInputPeak);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        inputLevelDb[(size_t) channel].store (inputDb);
        outputLevelDb[(size_t) channel].store (quorvane::gainToDecibels (finitePeak (channelOutputPeaks[channel])));
    }

    if (numChannels == 1)
    {
        inputLevelDb[1].store (inputLevelDb[0].load());
        outputLevelDb[1].store (outputLevelDb[0].load());
    }

    inputMeterParameter->setValue (juce::jlimit (0.0f, 1.0f, blockInputPeak));
    outputMeterParameter->setValue (juce::jlimit (0.0f, 1.0f, blockOutputPeak));
}

//==============================================================================
/** The per-sample work of the engine, laid out for the machine: the input gain and polarity in one
    pass, the active sections as a vector wavefront (plugin/Wavefront.h), the output gain, bypass
    crossfade and peaks in a second pass. Every value is computed with the scalar engine's
    arithmetic in the scalar engine's order, so the results are the same bits. */
struct QirelEQAudioProcessor::SampleLoop
{
    static constexpr int ringSize = 512;
    static constexpr int ringMask = ringSize - 1;
    static constexpr int passLength = 256;   // samples per input pass; the ring holds two
    static constexpr int checkEvery = 64;    // steps between checks whether glides and fades are over

    SampleLoop (QirelEQAudioProcessor& processor, float* first, float* second, int channelCount) noexcept
        : p (processor), channels { first, second }, numChannels (channelCount) {}

    QirelEQAudioProcessor& p;
    float* channels[2];
    int numChannels;
    float inputPeak = 0.0f;
    float outputPeak[2] {};

    // Every slot is written before it is read; left uninitialised so a block does not clear 8 KB.
    alignas (16) float working[2][ringSize];  // input after gain and polarity, by sample & ringMask
    alignas (16) float wet[2][ringSize];      // output of the sections, by sample & ringMask
    alignas (16) float wetRegisters[2][4 * ringSize]; // the register holding the last section's lane, by sample & ringMask

    float polarityTarget() const noexcept { return p.activePacket.phase == 1 ? -1.0f : 1.0f; }
    float bypassTarget() const noexcept   { return p.activePacket.bypass == 1 ? 0.0f : 1.0f; }

    /** A glide that would change nothing is a fixed point: settled, or parked below half an ulp. */
    static bool glideMoves (float value, float target) noexcept
    {
        return value != target && ! sameBits (glideTowards (value, target), value);
    }

    static void glideIfNeeded (float& value, float target) noexcept
    {
        if (value != target)
            value = glideTowards (value, target);
    }

    static float largestLane (quorvane::vector::F4 peaks, float peak) noexcept
    {
        float lanes[4];
        quorvane::vector::store (lanes, peaks);
        for (auto lane : lanes)
            peak = std::max (peak, lane);
        return peak;
    }

    /** working = input × gain × polarity for samples [from, to), which lie in one half of the ring. */
    void prepareInput (int from, int to) noexcept
    {
        namespace v = quorvane::vector;

        if (glideMoves (p.currentInputGain, p.activePacket.inputGain) || glideMoves (p.currentPolarity, polarityTarget()))
        {
            for (int n = from; n < to; ++n)
            {
                glideIfNeeded (p.currentInputGain, p.activePacket.inputGain);
                glideIfNeeded (p.currentPolarity, polarityTarget());
                const auto k = p.currentInputGain * p.currentPolarity;

                for (int c = 0; c < numChannels; ++c)
                {
                    const auto dry = channels[c][n];
                    inputPeak = std::max (inputPeak, std::abs (dry));
                    working[c][n & ringMask] = dry * k;
                }
            }
            return;
        }

        const auto k = p.currentInputGain * p.currentPolarity;
        const auto k4 = v::broadcast (k);
        auto peaks = v::broadcast (0.0f);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* dry = channels[c];
            auto* out = working[c];
            int n = from;

            for (; n + 4 <= to; n += 4)
            {
                const auto x = v::load (dry + n);
                peaks = v::maxOf (v::abs (x), peaks);
                v::store (out + (n & ringMask), x * k4);
            }

            for (; n < to; ++n)
            {
                inputPeak = std::max (inputPeak, std::abs (dry[n]));
                out[n & ringMask] = dry[n] * k;
            }
        }

        inputPeak = largestLane (peaks, inputPeak);
    }

    /** Output gain, bypass crossfade and peaks for samples [from, to), from `source` by sample & ringMask. */
    void finishOutput (int from, int to, float (&source)[2][ringSize]) noexcept
    {
        if (glideMoves (p.currentOutputGain, p.activePacket.outputGain) || p.bypassMix != bypassTarget())
        {
            for (int n = from; n < to; ++n)
            {
                glideIfNeeded (p.currentOutputGain, p.activePacket.outputGain);
                p.bypassMix = rampTowards (p.bypassMix, bypassTarget());

                for (int c = 0; c < numChannels; ++c)
                {
                    const auto output = crossfade (channels[c][n], source[c][n & ringMask] * p.currentOutputGain, p.bypassMix);
                    channels[c][n] = output;
                    outputPeak[c] = std::max (outputPeak[c], std::abs (output));
                }
            }
            return;
        }

        // The ring wraps at most once within a pass.
        const auto wrap = std::min (to, std::max (from, (from | ringMask) + 1));
        finishSteadyOutput (from, wrap, source);
        finishSteadyOutput (wrap, to, source);
    }

    void finishSteadyOutput (int from, int to, float (&source)[2][ringSize]) noexcept
    {
        namespace v = quorvane::vector;
        const auto gain = p.currentOutputGain;
        const auto mix = p.bypassMix;
        const auto gain4 = v::broadcast (gain);
        const auto mix4 = v::broadcast (mix);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* buffer = channels[c];
            const auto* in = source[c];
            auto peaks = v::broadcast (0.0f);
            int n = from;

            for (; n + 4 <= to; n += 4)
            {
                const auto dry = v::load (buffer + n);
                const auto wetValue = v::load (in + (n & ringMask)) * gain4;
                const auto output = mix >= 1.0f ? wetValue : mix <= 0.0f ? dry : dry + (wetValue - dry) * mix4;
                v::store (buffer + n, output);
                peaks = v::maxOf (v::abs (output), peaks);
            }

            for (; n < to; ++n)
            {
                const auto output = crossfade (buffer[n], in[n & ringMask] * gain, mix);
                buffer[n] = output;
                outputPeak[c] = std::max (outputPeak[c], std::abs (output));
            }

            outputPeak[c] = largestLane (peaks, outputPeak[c]);
        }
    }

    //==========================================================================
    template <int NumChannels, int Registers>
    void gather (quorvane::engine::Wavefront<NumChannels, Registers>& w, int (&sectionOfLane)[8]) const noexcept
    {
        namespace v = quorvane::vector;
        constexpr int lanes = 4 * Registers;
        alignas (16) float coefficient[5][lanes] {}, glideTarget[5][lanes] {};
        alignas (16) float mix[lanes], mixTarget[lanes], start[lanes], real[lanes] {}, s1[2][lanes] {}, s2[2][lanes] {};
        std::fill (std::begin (mix), std::end (mix), 1.0f);
        std::fill (std::begin (mixTarget), std::end (mixTarget), 1.0f);

        int lane = 0;
        for (auto bits = p.activeSections; bits != 0; bits &= bits - 1, ++lane)
        {
            const auto i = std::countr_zero (bits);
            const auto smoothing = (p.smoothingSections & (1u << i)) != 0;
            sectionOfLane[lane] = i;

            for (int k = 0; k < coefficientCount; ++k)
            {
                coefficient[k][lane] = p.currentCoefficients[i][k];
                glideTarget[k][lane] = smoothing ? p.activePacket.sections[i][k] : coefficient[k][lane];
            }

            mix[lane] = p.sectionMix[i];
            real[lane] = v::maskValueOn();
            mixTarget[lane] = p.sectionMixTarget[i];

            for (int c = 0; c < NumChannels; ++c)
            {
                s1[c][lane] = p.filterState[c][i][0];
                s2[c][lane] = p.filterState[c][i][1];
            }
        }

        for (int j = 0; j < lanes; ++j)
            start[j] = static_cast<float> (quorvane::engine::Wavefront<NumChannels, Registers>::spacing * j);

        w.lastLane = lane - 1;

        for (int r = 0; r < Registers; ++r)
        {
            for (int k = 0; k < coefficientCount; ++k)
            {
                w.coefficient[k][r] = v::load (coefficient[k] + 4 * r);
                w.glideTarget[k][r] = v::load (glideTarget[k] + 4 * r);
            }

            w.mix[r] = v::load (mix + 4 * r);
            w.mixTarget[r] = v::load (mixTarget + 4 * r);
            w.on[r] = v::allOnes();
            w.laneStart[r] = v::load (start + 4 * r);
            w.real[r] = v::load (real + 4 * r);

            for (int c = 0; c < NumChannels; ++c)
            {
                w.s1[c][r] = v::load (s1[c] + 4 * r);
                w.s2[c][r] = v::load (s2[c] + 4 * r);
                w.older[c][r] = w.newer[c][r] = v::broadcast (0.0f);
            }
        }
    }

    template <int NumChannels, int Registers>
    void scatter (const quorvane::engine::Wavefront<NumChannels, Registers>& w, const int (&sectionOfLane)[8]) noexcept
    {
        namespace v = quorvane::vector;
        constexpr int lanes = 4 * Registers;
        alignas (16) float coefficient[5][lanes], mix[lanes], on[lanes], s1[2][lanes], s2[2][lanes];

        for (int r = 0; r < Registers; ++r)
        {
            for (int k = 0; k < coefficientCount; ++k)
                v::store (coefficient[k] + 4 * r, w.coefficient[k][r]);
            v::store (mix + 4 * r, w.mix[r]);
            v::store (on + 4 * r, w.on[r]);
            for (int c = 0; c < NumChannels; ++c)
            {
                v::store (s1[c] + 4 * r, w.s1[c][r]);
                v::store (s2[c] + 4 * r, w.s2[c][r]);
            }
        }

        for (int lane = 0; lane <= w.lastLane; ++lane)
        {
            const auto i = sectionOfLane[lane];
            const auto bit = 1u << i;

            for (int c = 0; c < NumChannels; ++c)
            {
                p.filterState[c][i][0] = s1[c][lane];
                p.filterState[c][i][1] = s2[c][lane];
            }

            for (int k = 0; k < coefficientCount; ++k)
                p.currentCoefficients[i][k] = coefficient[k][lane];

            p.sectionMix[i] = mix[lane];

            if (! sameBits (on[lane], quorvane::vector::maskValueOn()))
            {
                p.switchSectionOff (i);
                continue;
            }

            if (p.sectionMix[i] == p.sectionMixTarget[i])
                p.rampingSections &= ~bit;

            // After a glide step every value is either on its target or at least the snap distance away.
            bool settled = true;
            for (int k = 0; k < coefficientCount; ++k)
                settled = settled && std::abs (p.activePacket.sections[i][k] - p.currentCoefficients[i][k]) < coefficientSettleTolerance;

            if (settled)
                p.smoothingSections &= ~bit;
        }
    }

    template <quorvane::engine::Glide glide, bool Masked, int NumChannels, int Registers>
    void runSteps (quorvane::engine::Wavefront<NumChannels, Registers>& w, int from, int to, bool fading) noexcept
    {
        float* in[2] = { working[0], working[1] };
        float* out[2] = { wetRegisters[0], wetRegisters[1] };

        if (fading)
            w.template run<glide, true, Masked> (from, to, in, out, ringMask);
        else
            w.template run<glide, false, Masked> (from, to, in, out, ringMask);
    }

    template <bool Masked, int NumChannels, int Registers>
    void runSteps (quorvane::engine::Wavefront<NumChannels, Registers>& w, int from, int to, bool gliding, bool fading) noexcept
    {
        using quorvane::engine::Glide;

        if (! gliding)
        {
            runSteps<Glide::none, Masked> (w, from, to, fading);
            return;
        }

        if constexpr (! Masked)
        {
            // Most stretches of a glide never come near the snap distance; the rare one that
            // does is run again from its start with the snap.
            const auto start = w;

            if (w.prepareStraightGlide())
                runSteps<Glide::straightEverywhere, false> (w, from, to, fading);
            else
                runSteps<Glide::straight, false> (w, from, to, fading);

            if (w.straightGlideWasExact())
                return;

            w = start;
        }

        runSteps<Glide::snapping, Masked> (w, from, to, fading);
    }

    template <int NumChannels, int Registers>
    /** Runs steps [from, to); returns the step at which it stopped early because every section's
        fade-out had ended, else `to`. */
    int runSections (quorvane::engine::Wavefront<NumChannels, Registers>& w, int from, int to, int numSamples,
                     bool& gliding, bool& fading) noexcept
    {
        const auto delay = w.spacing * w.lastLane;

        for (int t = from; t < to;)
        {
            // Lanes without a sample at their step (the first and last steps of a block) stay as they are.
            if (t < delay || t >= numSamples)
            {
                const auto end = t < delay ? std::min (to, delay) : to;
                runSteps<true> (w, t, end, gliding, fading);
                t = end;
                continue;
            }

            const auto end = gliding || fading ? std::min ({ to, numSamples, t + checkEvery }) : std::min (to, numSamples);

            runSteps<false> (w, t, end, gliding, fading);
            t = end;
            gliding = gliding && ! w.glideIsFixed();

            if (fading && t < numSamples && w.allLanesOff())
                return t;

            fading = fading && ! w.fadesAreOver();
        }

        return to;
    }

    void collectWet (int from, int to, int lane) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            for (int n = from; n < to; ++n)
                wet[c][n & ringMask] = wetRegisters[c][4 * (n & ringMask) + lane];
    }

    template <int NumChannels, int Registers>
    void runWavefront (int numSamples) noexcept
    {
        quorvane::engine::Wavefront<NumChannels, Registers> w;
        int sectionOfLane[8] {};
        gather (w, sectionOfLane);
        w.numSamples = static_cast<float> (numSamples);

        const auto delay = w.spacing * w.lastLane;
        bool gliding = (p.smoothingSections & p.activeSections) != 0;
        bool fading = p.rampingSections != 0;
        int finished = 0;
        int lanesEnd = numSamples; // from this sample on, every section is off and the input passes

        for (int from = 0; from < numSamples; from += passLength)
        {
            const auto to = std::min (numSamples, from + passLength);
            prepareInput (from, to);

            if (lanesEnd == numSamples)
            {
                const auto stopped = runSections (w, from, to, numSamples, gliding, fading);

                if (stopped < to)
                {
                    // Let the samples still inside the lanes out, then pass the rest by.
                    lanesEnd = stopped;
                    w.numSamples = static_cast<float> (stopped);
                    runSections (w, stopped, stopped + delay, stopped, gliding, fading);
                    collectWet (finished, stopped, w.lastLane % 4);
                    finishOutput (finished, stopped, wet);
                    finished = stopped;
                }
                else
                {
                    collectWet (finished, std::max (finished, to - delay), w.lastLane % 4);
                    finishOutput (finished, std::max (finished, to - delay), wet);
                    finished = std::max (finished, to - delay);
                }
            }

            if (lanesEnd < numSamples)
            {
                finishOutput (finished, to, working);
                finished = to;
            }
        }

        if (lanesEnd == numSamples)
        {
            runSections (w, numSamples, numSamples + delay, numSamples, gliding, fading);
            collectWet (finished, numSamples, w.lastLane % 4);
            finishOutput (finished, numSamples, wet);
        }

        scatter (w, sectionOfLane);
    }

    /** Nothing switched in and nothing gliding: input and output in one pass. */
    bool passStraightThrough (int numSamples) noexcept
    {
        namespace v = quorvane::vector;

        if (glideMoves (p.currentInputGain, p.activePacket.inputGain) || glideMoves (p.currentPolarity, polarityTarget())
            || glideMoves (p.currentOutputGain, p.activePacket.outputGain) || p.bypassMix != bypassTarget())
            return false;

        const auto k = p.currentInputGain * p.currentPolarity;
        const auto gain = p.currentOutputGain;
        const auto mix = p.bypassMix;
        const auto k4 = v::broadcast (k), gain4 = v::broadcast (gain), mix4 = v::broadcast (mix);
        auto inputPeaks = v::broadcast (0.0f);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* buffer = channels[c];
            auto outputPeaks = v::broadcast (0.0f);
            int n = 0;

            for (; n + 4 <= numSamples; n += 4)
            {
                const auto dry = v::load (buffer + n);
                inputPeaks = v::maxOf (v::abs (dry), inputPeaks);
                const auto wetValue = (dry * k4) * gain4;
                const auto output = mix >= 1.0f ? wetValue : mix <= 0.0f ? dry : dry + (wetValue - dry) * mix4;
                v::store (buffer + n, output);
                outputPeaks = v::maxOf (v::abs (output), outputPeaks);
            }

            for (; n < numSamples; ++n)
            {
                const auto dry = buffer[n];
                inputPeak = std::max (inputPeak, std::abs (dry));
                const auto output = crossfade (dry, (dry * k) * gain, mix);
                buffer[n] = output;
                outputPeak[c] = std::max (outputPeak[c], std::abs (output));
            }

            outputPeak[c] = largestLane (outputPeaks, outputPeak[c]);
        }

        inputPeak = largestLane (inputPeaks, inputPeak);
        return true;
    }

    void run (int numSamples) noexcept
    {
        if (p.activeSections == 0 && passStraightThrough (numSamples))
            return;

        if (p.activeSections == 0)
        {
            for (int from = 0; from < numSamples; from += passLength)
            {
                const auto to = std::min (numSamples, from + passLength);
                prepareInput (from, to);
                finishOutput (from, to, working);
            }
            return;
        }

        const auto wide = std::popcount (p.activeSections) > 4;

        if (numChannels == 2)
            wide ? runWavefront<2, 2> (numSamples) : runWavefront<2, 1> (numSamples);
        else
            wide ? runWavefront<1, 2> (numSamples) : runWavefront<1, 1> (numSamples);
    }
};

void QirelEQAudioProcessor::processSamples (juce::AudioBuffer<float>& buffer, int numChannels, float (&channelOutputPeaks)[2])
{
    SampleLoop loop (*this, buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr, numChannels);
    loop.run (buffer.getNumSamples());
    blockInputPeak = finitePeak (loop.inputPeak);
    blockOutputPeak = finitePeak (std::max (loop.outputPeak[0], loop.outputPeak[1]));
    channelOutputPeaks[0] = loop.outputPeak[0];
    channelOutputPeaks[1] = loop.outputPeak[1];
}
