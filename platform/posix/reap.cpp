/*
 * Peeks at a child without reaping it, then unlists and reaps it under one hold of the registry's
 * lock.
 */
#include "platform/posix/reap.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace platform::posix {

pid_t reap_child(pid_t pid, int* raw_status, int options, internal::ChildRegistry* registry) noexcept {
  std::unique_lock<internal::ChildRegistry> lock;
  if (registry != nullptr) lock = std::unique_lock(*registry);
  if ((options & WNOHANG) != 0) {
    siginfo_t info{};
    int peeked;
    do {
      // WNOWAIT leaves an ended child waitable, so its pid stays reserved until waitpid() below.
      peeked = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (peeked < 0 && errno == EINTR);
    // A failed peek falls through: waitpid() then reports the error, and ECHILD leaves the pid
    // unlisted.
    if (peeked == 0 && info.si_pid == 0) return 0;  // still running
  }
  const auto id = static_cast<std::uint32_t>(pid);
  if (registry != nullptr) registry->forget_child(id);
  pid_t got;
  do {
    got = ::waitpid(pid, raw_status, options);
  } while (got < 0 && errno == EINTR);
  // Callers read errno after a negative result, so relisting must not disturb it.
  const int saved = errno;
  // Not ended after all, or still ours but not waitable for now: listed again.
  if (registry != nullptr && (got == 0 || (got < 0 && saved != ECHILD))) registry->add_child(id, nullptr);
  errno = saved;
  return got;
}

}  // namespace platform::posix
