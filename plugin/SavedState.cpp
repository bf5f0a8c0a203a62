#include "plugin/PluginProcessor.h"

#include "plugin/ParameterTables.h"
#include "plugin/RememberedEditorSize.h"
#include "plugin/StateDocumentCheck.h"

#include <cmath>
#include <set>

namespace
{
    const juce::Identifier editorWidthProperty { "editorWidth" };
    const juce::Identifier editorHeightProperty { "editorHeight" };
}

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
    const auto xml = quorvane::parseSavedStateBlock (data, sizeInBytes);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (quorvane::stateType);
}

void QirelEQAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = quorvane::parseSavedStateBlock (data, sizeInBytes);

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
