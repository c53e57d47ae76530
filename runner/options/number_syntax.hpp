// The unsigned number syntax of --test-threads, --shuffle-seed and the
// shuffle-seed variable: an optional "+" and one or more decimal digits, at
// most 2^64 - 1. Failures carry the reason text shown to the user.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace runner {

inline constexpr std::string_view REASON_EMPTY = "cannot parse integer from empty string";
inline constexpr std::string_view REASON_INVALID_DIGIT = "invalid digit found in string";
inline constexpr std::string_view REASON_TOO_LARGE = "number too large to fit in target type";

// Scans left to right; the first problem met gives the reason.
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text);

}  // namespace runner
