#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qirel::host
{
// The commands of qirel-host, one file each. Each takes the whole argument list (the command's
// name first), throws UsageError for a bad argument and another exception when the run fails,
// and returns the exit status.
int describe (const std::vector<std::string>& arguments, std::ostream& out);
int render (const std::vector<std::string>& arguments, std::ostream& out);
int packet (const std::vector<std::string>& arguments, std::ostream& out);
int snapshot (const std::vector<std::string>& arguments, std::ostream& out);
int show (const std::vector<std::string>& arguments, std::ostream& out);
} // namespace qirel::host
