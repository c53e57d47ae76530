#include "runner/execute/thread_config.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/env.hpp"
#include "platform/thread.hpp"
#include "runner/core/panic.hpp"

namespace runner {

std::optional<std::size_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::size_t default_thread_count() {
  if (const auto value = platform::env_text(THREADS_VAR)) {
    const auto count = parse_unsigned_decimal(*value);
    // "+" is the only sign from_chars would not already refuse; "-1" and
    // "++1" fail above.
    if (!count || *count == 0) {
      panic(std::string(THREADS_VAR) + " is `" + *value + "`, should be a positive integer.");
    }
    return *count;
  }
  const unsigned hardware = platform::hardware_threads();
  return hardware == 0 ? 1 : hardware;
}

std::size_t worker_stack_size_for(const std::optional<std::string>& value) {
  const std::size_t size = value ? parse_unsigned_decimal(*value).value_or(DEFAULT_STACK_SIZE)
                                 : DEFAULT_STACK_SIZE;
  return std::max(size, MIN_STACK_SIZE);
}

std::size_t worker_stack_size() {
  static const std::size_t size = worker_stack_size_for(platform::env_text(MIN_STACK_VAR));
  return size;
}

}  // namespace runner
