/*
 * Gives the run its own settings home and settles the framework's timers when it ends.
 */
#include "cli/TracelessEditorRun.h"

#include "host/EditorView.h"

namespace qirel::cli
{
TracelessEditorRun::TracelessEditorRun() : settings ("qirel-host-settings") {}

TracelessEditorRun::~TracelessEditorRun()
{
    host::settleFrameworkTimers();
}
} // namespace qirel::cli
