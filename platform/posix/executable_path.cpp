#include "platform/executable_path.hpp"

#include <unistd.h>

namespace platform {

Result<std::string> current_executable() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::unexpected(Error::last_os_error());
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// /proc/self/exe names the executable here, and readers of it look there
// themselves.
std::optional<std::string> executable_path() { return std::nullopt; }

}  // namespace platform
