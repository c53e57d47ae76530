#include "platform/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/fd.hpp"

namespace platform {

Result<void> write_stdout(std::string_view bytes) { return posix::write_all_fd(STDOUT_FILENO, bytes); }

Result<void> write_stderr(std::string_view bytes) { return posix::write_all_fd(STDERR_FILENO, bytes); }

bool stdout_is_terminal() noexcept { return ::isatty(STDOUT_FILENO) == 1; }

// There is no console attribute word on POSIX: colour goes through escape
// sequences, and the console route only keeps its defaults.
std::optional<std::uint16_t> console_attributes() noexcept { return std::nullopt; }

void set_console_attributes(std::uint16_t) noexcept {}

void occupy_closed_standard_streams() noexcept {
  // Lowest free descriptor first: opening while 0 is closed gives 0, and so
  // on, so each placeholder lands on the stream it stands in for.
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
    const int placeholder = ::open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (placeholder >= 0 && placeholder != stream) {
      ::dup2(placeholder, stream);
      ::close(placeholder);
    }
  }
}

}  // namespace platform
