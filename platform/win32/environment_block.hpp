// Internal to the Win32 backend: the environment block of a child, the
// parent's variables with overrides, as CreateProcessW takes it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform::win32 {

// The parent's environment with each override replacing (names compared
// without regard to case, as Windows does) or adding a variable, a name
// given twice keeping its last value; sorted by name without regard to case,
// each entry "NAME=VALUE" ended by a NUL, the block by one more NUL. Invalid
// overrides (empty name, '=' in the name, a NUL anywhere) are an
// ErrorKind::invalid_input error.
Result<std::wstring> environment_block(const std::vector<std::pair<std::string, std::string>>& overrides);

}  // namespace platform::win32
