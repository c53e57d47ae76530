// Internal to the POSIX backend: the process-wide list of live children
// started by spawn() and of live temporary directories, which the clean-up
// (interrupt.cpp) terminates and removes when the process ends early, and
// which the sentinel (sentinel.cpp) is told of as it changes.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace platform::posix {

// Holds the registry's one mutex. Starting or reaping a child and making a
// temporary directory happen while it is held, so the clean-up sees each of
// them either not yet or fully registered, and never signals a pid that has
// been reaped (and may have been reused) but is still listed. Every change is
// passed on to the sentinel while the mutex is held, in the order it happens.
class CleanupLock {
 public:
  CleanupLock();
  CleanupLock(const CleanupLock&) = delete;
  CleanupLock& operator=(const CleanupLock&) = delete;

  // Out of memory leaves the entry unlisted: the object works, it is only
  // not cleaned up after an interrupt.
  void add_child(pid_t pid) noexcept;
  void forget_child(pid_t pid) noexcept;
  void add_temp_dir(const std::string& path) noexcept;
  void forget_temp_dir(const std::string& path) noexcept;

  const std::vector<pid_t>& children() const noexcept;
  const std::vector<std::string>& temp_dirs() const noexcept;

  // Leaves the mutex locked for good, also once this object is gone: for a
  // process about to end, so that no thread starts a child or makes or
  // removes a directory any more.
  void hold_until_exit() noexcept { (void)lock_.release(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

// waitpid() of a registered child, under the lock; the pid is forgotten just
// before it is reaped, or when it is no longer this process's child (ECHILD).
// Must not block: pass WNOHANG, or call it only once the child is known to
// have ended.
pid_t reap_registered_child(pid_t pid, int* raw_status, int options) noexcept;

}  // namespace platform::posix
