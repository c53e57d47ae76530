#include "platform/temp_dir.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "platform/env.hpp"
#include "platform/posix/cleanup_registry.hpp"
#include "platform/posix/remove_tree.hpp"

namespace platform {
namespace {

constexpr std::string_view NAME_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int NAME_ATTEMPTS = 1 << 16;

// Six characters from the alphabet, from the kernel's random source; falls
// back to std::random_device when getrandom is unavailable.
std::string random_suffix() {
  unsigned char bytes[6];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  if (filled < sizeof bytes) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  // 256 is not a multiple of 62; the slight bias does not matter for a name
  // that is retried on collision.
  std::string suffix;
  for (unsigned char b : bytes) suffix.push_back(NAME_ALPHABET[b % NAME_ALPHABET.size()]);
  return suffix;
}

}  // namespace

std::string temp_directory() {
  auto dir = env_raw("TMPDIR");
  if (dir && !dir->empty()) return *dir;
  return "/tmp";
}

Result<TempDir> TempDir::create() {
  std::string base = temp_directory();
  if (base.size() > 1 && base.back() == '/') base.pop_back();
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    std::string path = base + "/.tmp" + random_suffix();
    // Made and listed under one lock, so an interrupt clean-up either finds
    // the directory or runs before it exists.
    posix::CleanupLock registry;
    if (::mkdir(path.c_str(), 0700) == 0) {
      registry.add_temp_dir(path);
      return TempDir(std::move(path));
    }
    if (errno != EEXIST) return std::unexpected(Error::last_os_error());
  }
  return std::unexpected(Error(ErrorKind::already_exists, "too many temporary directories exist in " + base));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    if (!path_.empty()) posix::CleanupLock().forget_temp_dir(path_);
    path_ = std::exchange(other.path_, std::string());
  }
  return *this;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  remove();
  posix::CleanupLock().forget_temp_dir(path_);
}

void TempDir::remove() noexcept {
  if (path_.empty()) return;
  // The path is kept: removing a directory that is already gone does
  // nothing, and the destructor removes again what a child process may have
  // recreated.
  posix::remove_tree(path_);
}

}  // namespace platform
