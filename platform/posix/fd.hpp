// Internal to the POSIX backend: an owned file descriptor and the write loop
// shared by the console, files and pipes.
#pragma once

#include <string_view>
#include <utility>

#include "platform/error.hpp"

namespace platform::posix {

// Owns one file descriptor; closes it on destruction. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Writes every byte; retried when interrupted, zero bytes accepted is
// ErrorKind::write_zero.
Result<void> write_all_fd(int fd, std::string_view bytes);

}  // namespace platform::posix
