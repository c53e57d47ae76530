// The daemon's environment variables (VANT_HOME, VANT_FAULT) as UTF-8, also
// where the OS keeps them in UTF-16.
#pragma once

#include <optional>
#include <string>

namespace vant {

// Nothing when the variable is not set.
std::optional<std::string> env_value(const char* name);

}  // namespace vant
