// The life of a temporary directory, the same on every backend: a fresh
// random name in the system's temporary directory, listed for the clean-up
// of an interrupted process while it exists, removed with its owner.
#include "platform/machinery/temp_dir.hpp"

#include <string_view>
#include <utility>

#include "platform/internal/temp_dir_backend.hpp"

namespace platform {
namespace {

constexpr std::string_view NAME_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int NAME_ATTEMPTS = 1 << 16;

// Six characters from the alphabet. 256 is not a multiple of 62; the slight
// bias does not matter for a name that is retried on collision.
std::string random_suffix() {
  unsigned char bytes[6];
  backend::random_bytes(bytes);
  std::string suffix;
  for (const unsigned char b : bytes) suffix.push_back(NAME_ALPHABET[b % NAME_ALPHABET.size()]);
  return suffix;
}

}  // namespace

Result<TempDir> TempDir::create() {
  const std::string base = temp_directory();
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    std::string path = backend::join_temp_path(base, ".tmp" + random_suffix());
    auto made = backend::make_listed_directory(path);
    if (!made) return std::unexpected(made.error());
    if (*made) return TempDir(std::move(path));
  }
  return std::unexpected(Error(ErrorKind::already_exists, "too many temporary directories exist in " + base));
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, std::string())) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    if (!path_.empty()) backend::unlist_directory(path_);
    path_ = std::exchange(other.path_, std::string());
  }
  return *this;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  remove();
  backend::unlist_directory(path_);
}

void TempDir::remove() noexcept {
  if (path_.empty()) return;
  // The path is kept: removing a directory that is already gone does
  // nothing, and the destructor removes again what a child process may have
  // recreated.
  backend::remove_tree(path_);
}

}  // namespace platform
