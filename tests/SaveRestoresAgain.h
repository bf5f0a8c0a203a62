#pragma once

#include "ProcessorFixture.h"

/** The property every accepted saved state must have: the plug-in's own saves of it restore again. */
namespace qirel_test
{
/** Moves every parameter to a value whose saved text is long: the meters to a small fraction
    (about 22 characters), everything else to a point between its range's steps. */
inline void moveToWordyValues (QirelEQAudioProcessor& p)
{
    for (const auto& id : allParameterIds())
    {
        auto& param = parameter (p, id);

        if (juce::String (id).endsWith ("Meter"))
            param.setValueNotifyingHost (param.convertTo0to1 (1.2345678e-5f));
        else
            param.setValueNotifyingHost (0.1234567f);
    }
}

/** Saves and restores the save in a fresh processor, which must take it and have the same values. */
inline void expectSaveRestoresAgain (QirelEQAudioProcessor& p)
{
    const auto saved = save (p);
    QirelEQAudioProcessor fresh;
    const auto treeBefore = fresh.parameters.state;
    restore (fresh, saved);
    ASSERT_FALSE (fresh.parameters.state == treeBefore) << "the plug-in refused its own save";
    expectSameValues (fresh, p);
}

/** For a processor that has just accepted a state: its save restores again, as it is and after
    the editor stored its size and automation moved every value, as happens before a host saves
    a project. Leaves the processor changed. */
inline void expectEverySaveRestoresAgain (QirelEQAudioProcessor& p)
{
    {
        SCOPED_TRACE ("saved as restored");
        expectSaveRestoresAgain (p);
    }

    p.storeEditorSize ({ 2400, 1140 });
    moveToWordyValues (p);
    SCOPED_TRACE ("saved after the editor and automation wrote into it");
    expectSaveRestoresAgain (p);
}
} // namespace qirel_test
