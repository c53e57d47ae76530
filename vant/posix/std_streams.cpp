#include "vant/std_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vant {
namespace {

void write_all(int fd, std::string_view text) noexcept {
  [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
}

}  // namespace

bool fill_closed_std_streams() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Every lower descriptor is open by now, so open() returns exactly `fd`.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return false;
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return true;
}

void write_stdout(std::string_view text) noexcept { write_all(STDOUT_FILENO, text); }
void write_stderr(std::string_view text) noexcept { write_all(STDERR_FILENO, text); }

}  // namespace vant
