// The command line of a Windows process: one string that the child's runtime
// splits back into its arguments. Portable code, so the quoting is tested on
// every platform; the Win32 backend passes the result to CreateProcessW.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One argument written so that the usual splitting rule gives it back
// unchanged: left as it is when it is not empty and holds no blank, tab,
// line break or double quote; else between double quotes, with every double
// quote escaped by a backslash and each run of backslashes doubled where it
// ends in a double quote (one inside the argument, or the closing one).
std::string quote_windows_argument(std::string_view argument);

// The arguments, each quoted, joined by single blanks; the program first.
std::string windows_command_line(const std::vector<std::string>& arguments);

}  // namespace platform
