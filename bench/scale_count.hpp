// The number of tests the scale benchmarks register: BENCH_TEST_COUNT, a
// positive decimal number, or 100,000 when it is unset. Read by both the
// runner's and GoogleTest's binary, so that they always agree; a malformed
// value ends the program before anything is registered.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace bench {

inline constexpr const char* SCALE_COUNT_VAR = "BENCH_TEST_COUNT";
inline constexpr std::size_t DEFAULT_SCALE_COUNT = 100'000;

inline std::size_t scale_test_count(const char* value) {
  if (value == nullptr) return DEFAULT_SCALE_COUNT;
  const std::string_view text(value);
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc{} || end != text.data() + text.size() || count == 0) {
    std::fprintf(stderr, "error: %s is `%s`, should be a positive number\n", SCALE_COUNT_VAR, value);
    std::exit(2);
  }
  return count;
}

}  // namespace bench
