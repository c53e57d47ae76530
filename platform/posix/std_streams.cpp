#include "platform/std_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace platform {

void report_broken_pipes_as_errors() noexcept { std::signal(SIGPIPE, SIG_IGN); }

void use_binary_standard_streams() noexcept {}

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
