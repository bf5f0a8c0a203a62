#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qirel::cli
{
/** The qirel-host command: describe, render, packet, snapshot or show, or --help, help [COMMAND] or
    --version. Results and help go to out, errors and notes to err. Returns the exit status: 0 on
    success, 2 for bad arguments (one line on err, nothing written), 1 when a run fails. */
int runCommandLine (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
} // namespace qirel::cli
