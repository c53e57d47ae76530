// Whether a run left anything in a temporary directory of its own. Files a
// sanitizer runtime makes for itself do not count: ThreadSanitizer creates
// tsan.rodata.<pid> while a process starts and unlinks it a moment later, so
// a process killed in that moment (a brain felled as it starts) leaves it
// behind. It is the sanitizer's, not the run's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

inline bool is_sanitizer_scratch(const std::string& name) {
  constexpr std::string_view prefix = "tsan.rodata.";
  return name.starts_with(prefix) && name.size() > prefix.size() &&
         name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// True when `dir` exists and holds nothing but sanitizer scratch files.
inline bool holds_nothing_of_the_run(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error);
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    if (!is_sanitizer_scratch(it->path().filename().string())) return false;
  }
  return !error;
}

}  // namespace test_support
