#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qirel::cli
{
// The commands of qirel-host, one file each; their help is in HelpTexts. Each takes the whole
// argument list (the command's name first), writes its report or result to out and its notes to
// err, throws UsageError for a bad argument and another exception when the run fails, and
// returns the exit status.
int describe (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int render (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int packet (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int snapshot (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
int show (const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
} // namespace qirel::cli
