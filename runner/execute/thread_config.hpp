// How many tests run at a time and how big their worker stacks are, from
// TESTRUN_THREADS and TESTRUN_MIN_STACK (or the hardware and 2 MiB).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace runner {

inline constexpr const char* THREADS_VAR = "TESTRUN_THREADS";
inline constexpr const char* MIN_STACK_VAR = "TESTRUN_MIN_STACK";
inline constexpr std::size_t DEFAULT_STACK_SIZE = 2 * 1024 * 1024;

// An unsigned decimal number, a leading "+" allowed, nothing else; nothing
// on any other text or on overflow.
std::optional<std::size_t> parse_unsigned_decimal(std::string_view text);

// TESTRUN_THREADS when set (a bad value panics on the calling thread), else
// the hardware threads, else 1.
std::size_t default_thread_count();

// TESTRUN_MIN_STACK when it holds a number, else 2 MiB. Read at the first
// call; the value is kept for the rest of the process.
std::size_t worker_stack_size();

}  // namespace runner
