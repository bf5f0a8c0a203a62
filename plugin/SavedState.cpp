#include "plugin/PluginProcessor.h"

#include "plugin/EditorSizeKeys.h"
#include "plugin/ParameterTables.h"
#include "plugin/StateDocumentCheck.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace
{
    const juce::Identifier editorWidthProperty { quorvane::editorWidthKey };
    const juce::Identifier editorHeightProperty { quorvane::editorHeightKey };
}

void QirelEQAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (savedStateLock);

    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
    const juce::Identifier idProperty { "id" }, valueProperty { "value" }, parameterType { "PARAM" };

    bool isParameterId (const juce::String& id)
    {
        const auto named = [&id] (const char* table) { return id == table; };
        return std::any_of (std::begin (quorvane::coefficientParameterIds), std::end (quorvane::coefficientParameterIds), named)
            || std::any_of (std::begin (quorvane::meterParameterIds), std::end (quorvane::meterParameterIds), named);
    }

    /** A value tree holds no text: JUCE drops each text element when it builds one, with an
        assertion; dropping them first builds the same tree. In one pass over the children:
        JUCE's own removal looks each one up from the first. */
    void removeTextElements (juce::XmlElement& element)
    {
        std::vector<std::unique_ptr<juce::XmlElement>> kept;

        // Taken from the front, each child is found at once.
        while (auto* first = element.getFirstChildElement())
        {
            element.removeChildElement (first, false);
            std::unique_ptr<juce::XmlElement> child (first);

            if (! child->isTextElement())
            {
                removeTextElements (*child);
                kept.push_back (std::move (child));
            }
        }

        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            element.prependChildElement (it->release());
    }

    /** XML allows an attribute once per element, but JUCE's tree keeps repeated ones as
        properties: it reads the first, while a save writes the last, so that a project would
        restore differently after its first save. The first alone is kept. */
    void removeRepeatedProperties (juce::ValueTree tree)
    {
        juce::NamedValueSet firsts;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (const auto name = tree.getPropertyName (i); ! firsts.contains (name))
                firsts.set (name, tree.getProperty (name));

        if (firsts.size() < tree.getNumProperties())
        {
            tree.removeAllProperties (nullptr);
            for (int i = 0; i < firsts.size(); ++i)
                tree.setProperty (firsts.getName (i), firsts.getValueAt (i), nullptr);
        }

        for (auto child : tree)
            removeRepeatedProperties (child);
    }

    /** Left to itself, the parameter state resets a parameter that a restored document lacks
        to its default and gives its new child no "value", and lets a "value" of "nan" through
        the range limits. Appending a child for each missing parameter (ascending ID order), to be
        given its current value, keeps those values and writes them out again; NaN counts as 0.
        Gives the appended children. */
    std::vector<juce::ValueTree> completeRestoredTree (juce::ValueTree& tree)
    {
        std::set<juce::String> missing; // ordered by character code, the order new children take
        missing.insert (std::begin (quorvane::coefficientParameterIds), std::end (quorvane::coefficientParameterIds));
        missing.insert (std::begin (quorvane::meterParameterIds), std::end (quorvane::meterParameterIds));

        for (auto child : tree)
        {
            const auto id = child.getProperty (idProperty).toString();

            if (! isParameterId (id))
                continue;

            missing.erase (id);

            if (const auto* value = child.getPropertyPointer (valueProperty);
                value != nullptr && std::isnan (static_cast<double> (*value)))
                child.setProperty (valueProperty, 0.0, nullptr);
        }

        std::vector<juce::ValueTree> appended;

        for (const auto& id : missing)
        {
            juce::ValueTree child (parameterType);
            child.setProperty (idProperty, id, nullptr);
            tree.appendChild (child, nullptr);
            appended.push_back (child);
        }

        return appended;
    }

    /** The longest text a save may write in place of what a restored document held: a
        parameter's "value" (JUCE writes a float in at most 23 characters, such as
        "0.00001234567844221601") or a side of the editor's size (an int, at most 11). */
    constexpr int longestRewrittenText = 32;

    /** Whether every save after this restore is a state that restores again. The tree is
        written as the save writes it, with what later saves may add or rewrite at its longest:
        the editor's two size attributes on the root and a "value" on each child that names a
        parameter, each padded to the longest text a save writes there. A state saved from this
        one measures no larger, so it is accepted in turn. */
    bool savesWithinLimits (const juce::ValueTree& tree)
    {
        const auto document = tree.createXml();

        const auto reserve = [] (juce::XmlElement& element, const juce::Identifier& name)
        {
            const auto text = element.getStringAttribute (name);
            if (text.length() < longestRewrittenText)
                element.setAttribute (name, text + juce::String::repeatedString ("0", longestRewrittenText - text.length()));
        };

        reserve (*document, editorWidthProperty);
        reserve (*document, editorHeightProperty);

        for (auto* child : document->getChildIterator())
            if (isParameterId (child->getStringAttribute (idProperty)))
                reserve (*child, valueProperty);

        return quorvane::isWithinSavedStateLimits (*document);
    }

    /** What a restore of a block puts in place of the parameter state's tree, and the children it
        appended for the parameters the block lacked. */
    struct RestoredState
    {
        juce::ValueTree tree;
        std::vector<juce::ValueTree> appendedParameters;
    };

    /** The tree a restore makes of the block, or nothing when the block is refused: no saved
        state of this plug-in, or one whose saves would not be restored again. */
    std::optional<RestoredState> restoredState (const void* data, int sizeInBytes)
    {
        const auto xml = quorvane::parseSavedStateBlock (data, sizeInBytes);

        // The parameter state's type only ever differs from this in letter case.
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (quorvane::stateType))
            return std::nullopt;

        removeTextElements (*xml);
        RestoredState restored { juce::ValueTree::fromXml (*xml), {} };
        removeRepeatedProperties (restored.tree);
        restored.appendedParameters = completeRestoredTree (restored.tree);

        if (! savesWithinLimits (restored.tree))
            return std::nullopt;

        return restored;
    }
}

bool QirelEQAudioProcessor::isRestorableState (const void* data, int sizeInBytes)
{
    return restoredState (data, sizeInBytes).has_value();
}

void QirelEQAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto restored = restoredState (data, sizeInBytes);

    if (! restored.has_value())
        return;

    const juce::ScopedLock lock (savedStateLock);

    for (auto& child : restored->appendedParameters)
    {
        const auto id = child.getProperty (idProperty).toString();
        child.setProperty (valueProperty, static_cast<double> (parameters.getRawParameterValue (id)->load()), nullptr);
    }

    parameters.replaceState (restored->tree);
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
