#include "platform/console.hpp"

#include <unistd.h>

#include "platform/posix/fd.hpp"

namespace platform {

Result<void> write_stdout(std::string_view bytes) { return posix::write_all_fd(STDOUT_FILENO, bytes); }

Result<void> write_stderr(std::string_view bytes) { return posix::write_all_fd(STDERR_FILENO, bytes); }

bool stdout_is_terminal() noexcept { return ::isatty(STDOUT_FILENO) == 1; }

// There is no console attribute word on POSIX: colour goes through escape
// sequences, and the console route only keeps its defaults.
std::optional<std::uint16_t> console_attributes() noexcept { return std::nullopt; }

void set_console_attributes(std::uint16_t) noexcept {}

}  // namespace platform
