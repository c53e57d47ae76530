// UTF-8 <-> UTF-16 for the W APIs, and the \\?\ form of absolute paths, which
// lifts the MAX_PATH limit.
#pragma once

#include <string>
#include <string_view>

namespace vant {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The absolute \\?\ form of `path` (relative paths are resolved against the
// working directory); empty when it cannot be resolved (GetLastError tells).
std::wstring long_path(const std::wstring& path);

}  // namespace vant
