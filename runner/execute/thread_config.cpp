/*
 * Settles the thread count from option, environment and hardware, the first that answers winning,
 * and the worker stack size from the environment alone. A malformed thread count panics, while a
 * malformed stack size quietly becomes the default.
 */
#include "runner/execute/thread_config.hpp"

#include <algorithm>
#include <string>

#include "platform/env.hpp"
#include "platform/thread.hpp"
#include "runner/core/panic.hpp"
#include "runner/options/number_syntax.hpp"

namespace runner {

std::size_t default_thread_count() {
  if (const auto value = platform::env_text(THREADS_VAR)) {
    const auto count = parse_unsigned(*value);
    if (!count || *count == 0) {
      panic(std::string(THREADS_VAR) + " is `" + *value + "`, should be a positive integer.");
    }
    return *count;
  }
  const unsigned hardware = platform::hardware_threads();
  return hardware == 0 ? 1 : hardware;
}

std::size_t run_thread_count(const RunOptions& options) {
  if (options.test_threads.value_or(0) > 0) return *options.test_threads;
  return default_thread_count();
}

std::size_t worker_stack_size_for(const std::optional<std::string>& value) {
  const std::size_t size = value ? parse_unsigned(*value).value_or(DEFAULT_STACK_SIZE) : DEFAULT_STACK_SIZE;
  // A request of 100000 comes back as 262144, and so does 0; 4194304 passes unchanged.
  return std::max(size, MIN_STACK_SIZE);
}

std::size_t worker_stack_size() {
  static const std::size_t size = worker_stack_size_for(platform::env_text(MIN_STACK_VAR));
  return size;
}

}  // namespace runner
