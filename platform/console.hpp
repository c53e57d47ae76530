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
Result<void> write_stdout(std::string_view bytes);
Result<void> write_stderr(std::string_view bytes);

// Whether standard output is a terminal: a console or tty, or (Windows) a pipe
// named as an MSYS/Cygwin pseudo-terminal.
bool stdout_is_terminal() noexcept;

// Windows console attribute word of standard output; nothing when stdout is
// not a console (always nothing on POSIX).
std::optional<std::uint16_t> console_attributes() noexcept;
// Sets the attribute word; failures are ignored (does nothing on POSIX).
void set_console_attributes(std::uint16_t attributes) noexcept;

// Writes to a closed pipe fail with ErrorKind::broken_pipe instead of ending
// the process (POSIX: SIGPIPE ignored; nothing to do on Windows).
void ignore_broken_pipe_signal() noexcept;

// Puts a placeholder on each standard stream the process was started without
// (POSIX: descriptors 0, 1 or 2 closed), so that no file the process opens
// later takes its place and receives what is meant for that stream. The
// placeholder behaves like the closed stream: standard output and error
// refuse every write, standard input every read (POSIX: /dev/null opened for
// the other direction, EBADF). Call it first thing, before anything is
// opened; children started with inherited streams get the placeholders.
void occupy_closed_standard_streams() noexcept;

}  // namespace platform
