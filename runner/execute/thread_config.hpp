// How many tests run at a time and how big their worker stacks are, from
// TESTRUN_THREADS and TESTRUN_MIN_STACK (or the hardware and 2 MiB).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runner/options/run_options.hpp"

namespace runner {

inline constexpr const char* THREADS_VAR = "TESTRUN_THREADS";
inline constexpr const char* MIN_STACK_VAR = "TESTRUN_MIN_STACK";
inline constexpr std::size_t DEFAULT_STACK_SIZE = 2 * 1024 * 1024;
// The smallest worker stack: a requested size below it is raised to it. The
// runner's own code on a worker (panic reports with their backtraces, output
// capture, running the suite's commands) needs up to 80 KiB, also in the
// AddressSanitizer build; the rest is headroom for the other sanitizer
// builds and for small test bodies.
inline constexpr std::size_t MIN_STACK_SIZE = 256 * 1024;

// TESTRUN_THREADS when set (a bad value panics on the calling thread), else
// the hardware threads, else 1.
std::size_t default_thread_count();

// The number of tests a run has going at a time: --test-threads when given
// (the environment is then not read, so a bad TESTRUN_THREADS does not
// matter), else default_thread_count().
std::size_t run_thread_count(const RunOptions& options);

// The stack size for a value of TESTRUN_MIN_STACK (nothing: not set): the
// number when it is one, else 2 MiB; never below MIN_STACK_SIZE.
std::size_t worker_stack_size_for(const std::optional<std::string>& value);

// worker_stack_size_for TESTRUN_MIN_STACK, read at the first call; the value
// is kept for the rest of the process.
std::size_t worker_stack_size();

}  // namespace runner
