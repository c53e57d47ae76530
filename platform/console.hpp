// Standard output and error as byte sinks, and the console: whether stdout is
// a terminal, and (Windows) the console text attributes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Writes every byte to standard output / error: retried when interrupted, a
// write that accepts zero bytes is an ErrorKind::write_zero error. Unbuffered.
[[nodiscard]] Result<void> write_stdout(std::string_view bytes);
[[nodiscard]] Result<void> write_stderr(std::string_view bytes);

// Whether standard output is a terminal: a console or tty, or (Windows) a pipe
// named as an MSYS/Cygwin pseudo-terminal.
bool stdout_is_terminal() noexcept;

// Windows console attribute word of standard output; nothing when stdout is
// not a console (always nothing on POSIX).
std::optional<std::uint16_t> console_attributes() noexcept;
// Sets the attribute word; failures are ignored (does nothing on POSIX).
void set_console_attributes(std::uint16_t attributes) noexcept;

}  // namespace platform
