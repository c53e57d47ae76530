// Reader of the compiled terminfo format (16-bit and 32-bit numbers): turns a
// file's bytes into a TerminalDescription. Only the standard capabilities are
// read; the extended section is ignored. Malformed input is an error text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "runner/term/terminal_description.hpp"

namespace runner {

inline constexpr unsigned MAGIC_16BIT = 0432;
inline constexpr unsigned MAGIC_32BIT = 01036;

std::expected<TerminalDescription, std::string> parse_terminfo(std::string_view bytes);

}  // namespace runner
