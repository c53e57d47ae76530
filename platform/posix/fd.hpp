// POSIX backend: an owned file descriptor and the write loop shared by the
// console, files and pipes. Also for the POSIX code of vant and taskkill.
#pragma once

#include <string_view>

#include "platform/error.hpp"
#include "platform/scoped_handle.hpp"

namespace platform::posix {

struct FdTraits {
  using Handle = int;
  static constexpr int invalid() noexcept { return -1; }
  // Not retried on EINTR: on Linux the descriptor is gone anyway.
  static void close(int fd) noexcept;
};

// Owns one file descriptor; closes it on destruction. Move-only.
using UniqueFd = ScopedHandle<FdTraits>;

// Writes every byte; retried when interrupted, zero bytes accepted is
// ErrorKind::write_zero.
Result<void> write_all_fd(int fd, std::string_view bytes);

}  // namespace platform::posix
