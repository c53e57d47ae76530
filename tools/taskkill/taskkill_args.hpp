// Command line of the process-tree killer: the Windows syntax `/PID n /F /T`,
// with '/' or '-' as option prefix, any case, in any order.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "tools/taskkill/process_kill.hpp"

namespace taskkill {

struct Options {
  Pid pid = 0;
  bool force = false;  // /F: end the processes instead of asking them to end
  bool tree = false;   // /T: the process and all its descendants
  bool help = false;   // /?
};

inline constexpr const char* USAGE = "Usage: taskkill /PID <pid> [/F] [/T]";

// The options, or the text of what is wrong with the command line.
std::expected<Options, std::string> parse_args(const std::vector<std::string>& args);

}  // namespace taskkill
