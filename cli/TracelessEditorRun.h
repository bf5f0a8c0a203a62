#pragma once

#include "cli/PrivateSettingsHome.h"

namespace qirel::cli
{
/** An editor run inside a process that must find everything as it was afterwards; made before
    the instance whose view it shows and ended after it. While it lives, the plug-in's per-user
    settings have a place of the run's own, so the user's file is neither read nor written; at
    its end the framework's timers are settled. */
class TracelessEditorRun
{
public:
    TracelessEditorRun();
    ~TracelessEditorRun();

private:
    PrivateSettingsHome settings;

    JUCE_DECLARE_NON_COPYABLE (TracelessEditorRun)
};
} // namespace qirel::cli
