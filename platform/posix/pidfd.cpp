/*
 * Opens process descriptors and signals through them, using kill() by pid only where the kernel
 * lacks them.
 */
#include "platform/posix/pidfd.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform::posix {

// Called through syscall(): the C library's wrappers are missing from older
// versions.
UniqueFd open_pidfd(pid_t pid) noexcept {
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool pidfds_supported() noexcept {
  static const bool supported = [] {
    const UniqueFd own = open_pidfd(::getpid());
    // Other failures, such as too many open descriptors, still prove the call exists.
    return own.valid() || errno != ENOSYS;
  }();
  return supported;
}

void signal_through(const UniqueFd& handle, pid_t pid, int number) noexcept {
  // With pidfds supported, an invalid handle sends nothing.
  if (handle.valid()) {
    ::syscall(SYS_pidfd_send_signal, handle.get(), number, nullptr, 0);
  } else if (!pidfds_supported()) {
    ::kill(pid, number);
  }
}

}  // namespace platform::posix
