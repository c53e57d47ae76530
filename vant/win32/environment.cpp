/*
 * Looks a variable up in the C runtime's wide environment and returns it as UTF-8.
 */
#include "vant/environment.hpp"

#include <cstdlib>

#include "vant/win32/wide.hpp"

namespace vant {

std::optional<std::string> env_value(const char* name) {
  const wchar_t* value = ::_wgetenv(to_wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return to_utf8(value);
}

}  // namespace vant
