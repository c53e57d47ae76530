// Stack backtraces for panic reports, symbolised with GCC's libbacktrace
// from the executable's own debug information: function, file and line of
// every frame, innermost first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

enum class BacktraceStyle { off, short_form, full };

inline constexpr std::string_view BACKTRACE_VAR = "TESTRUN_BACKTRACE";

// Unset or "0": off; "full": full; any other value: short.
BacktraceStyle backtrace_style_from_value(std::optional<std::string_view> value) noexcept;
// The style TESTRUN_BACKTRACE asks for now.
BacktraceStyle backtrace_style();

struct BacktraceFrame {
  std::uintptr_t pc = 0;
  std::string function;  // demangled; empty when unknown
  std::string file;      // as the build recorded it; empty when unknown
  int line = 0;

  friend bool operator==(const BacktraceFrame&, const BacktraceFrame&) = default;
};

// The calling thread's frames, starting with the caller of this function.
// Inlined calls appear as frames of their own. Empty when the executable
// cannot be read.
std::vector<BacktraceFrame> capture_backtrace();

// The frames of our own code that lead to the failure: leading frames of the
// panic machinery (runner/core) and of libraries are dropped, later frames
// outside the source tree (unknown, absolute, drive-letter or "./"-relative
// paths: the C++ runtime, libc) are left out, and the list ends at the
// start-up frames of a process or thread (Linux or Windows) or where the
// runner's execution (runner/, platform/) takes over from the code that
// panicked.
std::vector<BacktraceFrame> short_backtrace(const std::vector<BacktraceFrame>& frames);

// "stack backtrace:" and one numbered entry per frame; the short form names
// no addresses and ends with a note on how to see every frame.
std::string render_backtrace(const std::vector<BacktraceFrame>& frames, BacktraceStyle style);

}  // namespace runner
