// Expansion of terminfo parameterized strings ("setaf", "sgr0", ...): the
// %-language of terminfo(5) over signed 32-bit numbers (there are no string
// values). Errors are texts naming what was wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace runner {

// The longest result: far more than any real capability expands to, and a
// bound on what a crafted description can make the runner print.
inline constexpr std::size_t MAX_EXPANSION_BYTES = 4096;

// Up to nine parameters are used; the others are 0. Variables start at 0 on
// every call. A result that would grow past MAX_EXPANSION_BYTES is an error.
std::expected<std::string, std::string> expand_capability(std::string_view text,
                                                          std::span<const std::int32_t> parameters);

}  // namespace runner
