// The number of tests the scale benchmarks register: BENCH_TEST_COUNT, a
// positive decimal number, or 100,000 when it is unset. Read by both the
// runner's and GoogleTest's binary, so that they always agree; a malformed
// value ends the program before anything is registered. Also the name both
// give their test number `index`.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// "t000042": zero-padded to six digits, so that name order is index order.
inline std::string scale_test_name(std::size_t index) {
  const std::string number = std::to_string(index);
  return "t" + std::string(number.size() < 6 ? 6 - number.size() : 0, '0') + number;
}

}  // namespace bench
