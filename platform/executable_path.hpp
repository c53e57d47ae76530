// Where the running executable is: for the program search (its directory
// comes first), for programs that start copies of themselves, and for code
// that reads the executable's own file (the debug information behind panic
// backtraces).
#pragma once

#include <optional>
#include <string>

#include "platform/error.hpp"

namespace platform {

// Absolute path of the running executable, as UTF-8 (POSIX: /proc/self/exe;
// Windows: the module's file name).
[[nodiscard]] Result<std::string> current_executable();

// The running executable's path in the form the C library's open() takes,
// when that library needs to be told it; nothing where the file is found
// without help (POSIX: /proc/self/exe) or its path cannot be written in that
// form.
std::optional<std::string> executable_path();

}  // namespace platform
