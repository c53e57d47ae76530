// Internal to the POSIX backend: the process-wide list of live children
// started by spawn() and of live temporary directories, which the interrupt
// watcher (interrupt.cpp) terminates and removes when the process is killed.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace platform::posix {

// Holds the registry's one mutex. Starting or reaping a child and making a
// temporary directory happen while it is held, so the watcher sees each of
// them either not yet or fully registered, and never signals a pid that has
// been reaped (and may have been reused) but is still listed.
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

 private:
  std::unique_lock<std::mutex> lock_;
};

// waitpid() of a registered child, under the lock; the pid is forgotten once
// it has been reaped or is no longer this process's child (ECHILD). Must not
// block: pass WNOHANG, or call it only once the child is known to have ended.
pid_t reap_registered_child(pid_t pid, int* raw_status, int options) noexcept;

}  // namespace platform::posix
