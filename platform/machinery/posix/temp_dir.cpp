// The POSIX side of temporary directories: TMPDIR, getrandom, mkdir 0700
// under the clean-up registry's lock.
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include "platform/env.hpp"
#include "platform/machinery/posix/cleanup_registry.hpp"
#include "platform/posix/remove_tree.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "platform/internal/temp_dir_backend.hpp"

namespace platform {

std::string temp_directory() {
  auto dir = env_raw("TMPDIR");
  if (dir && !dir->empty()) return *dir;
  return "/tmp";
}

std::optional<std::string> temp_directory_notice() { return std::nullopt; }

namespace backend {

void random_bytes(std::span<unsigned char> bytes) noexcept {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  if (filled == bytes.size()) return;
  try {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  } catch (...) {
    // No random source at all: the bytes as they are still make a name.
  }
}

Result<bool> make_listed_directory(const std::string& path) {
  // Made and listed under one lock, so an interrupt clean-up either finds
  // the directory or runs before it exists.
  posix::CleanupLock registry;
  if (::mkdir(path.c_str(), 0700) == 0) {
    registry.add_temp_dir(path);
    return true;
  }
  if (errno == EEXIST) return false;
  return std::unexpected(Error::last_os_error());
}

void unlist_directory(const std::string& path) noexcept { posix::CleanupLock().forget_temp_dir(path); }

void remove_tree(const std::string& path) noexcept { posix::remove_tree(path); }

std::string join_temp_path(const std::string& dir, const std::string& name) {
  if (dir.size() > 1 && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace backend
}  // namespace platform
