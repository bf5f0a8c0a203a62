#pragma once

#include "plugin/PluginProcessor.h"

#include <string>
#include <vector>

namespace qirel_test
{
/** Every value change and gesture of every parameter, in order, as the host sees them:
    "value ID", "begin ID", "end ID". */
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    explicit ParameterLog (QirelEQAudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~ParameterLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int index, float) override { events.push_back ("value " + idOf (index)); }
    void parameterGestureChanged (int index, bool starting) override
    {
        events.push_back ((starting ? "begin " : "end ") + idOf (index));
    }

    std::string idOf (int index) const
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->paramID.toStdString();
    }

    /** The events without the value changes. */
    std::vector<std::string> gestures() const
    {
        std::vector<std::string> result;
        for (const auto& e : events)
            if (e.rfind ("value ", 0) != 0)
                result.push_back (e);
        return result;
    }

    QirelEQAudioProcessor& processor;
    std::vector<std::string> events;
};
} // namespace qirel_test
