// Unsigned decimal parsing with the user-facing reasons.
#include "runner/options/number_syntax.hpp"

#include <limits>

namespace runner {

std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(REASON_EMPTY));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  // A lone sign has no digits; it counts as a bad digit, not an empty string.
  if (digits.empty()) return std::unexpected(std::string(REASON_INVALID_DIGIT));

  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(std::string(REASON_INVALID_DIGIT));
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (MAX - digit) / 10) return std::unexpected(std::string(REASON_TOO_LARGE));
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace runner
