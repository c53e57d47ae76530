/*
 * Closes descriptors and writes whole buffers, looping until no bytes are left or a write fails.
 */
#include "platform/posix/fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace platform::posix {

void FdTraits::close(int fd) noexcept { ::close(fd); }

Result<void> write_all_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::last_os_error());
    }
    if (written == 0) return std::unexpected(Error(ErrorKind::write_zero, "failed to write whole buffer"));
    // After a short write only the rest is retried: 4 of 10 bytes taken leaves 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace platform::posix
