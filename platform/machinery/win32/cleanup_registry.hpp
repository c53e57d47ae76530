// Internal to the Win32 backend: the process-wide list of live children
// started by spawn() and of live temporary directories, which the clean-up
// (interrupt.cpp) terminates and removes when the process ends early; the
// kill-on-close job object that holds the children once the clean-up is
// installed, so that they die with a process killed outright; and the pipe
// to the directory watcher (dir_watcher.hpp), which removes the directories
// of a process killed outright.
#pragma once

#include "platform/win32/windows.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform::win32 {

struct ListedChild {
  DWORD pid;
  HANDLE process;  // the registry's own handle: the pid cannot be reused while listed
};

// Holds the registry's one mutex. Listing a child and making a temporary
// directory happen while it is held, so the clean-up sees each of them
// either not yet or fully registered. It is never held across a process
// start (which may not return); a start is counted as under way instead.
class CleanupLock {
 public:
  // Waits as long as it takes.
  CleanupLock();
  // Waits at most `limit`; owns() tells whether the lock was had.
  explicit CleanupLock(std::chrono::milliseconds limit);
  CleanupLock(const CleanupLock&) = delete;
  CleanupLock& operator=(const CleanupLock&) = delete;

  bool owns() const noexcept { return lock_.owns_lock(); }

  // Lists a child (a handle of its own is duplicated from `process`);
  // children that have ended meanwhile are dropped from the list. Out of
  // memory leaves the child unlisted: it runs, it is only not cleaned up.
  void add_child(HANDLE process) noexcept;
  void forget_child(DWORD pid) noexcept;
  // Also tell the directory watcher, when there is one.
  void add_temp_dir(const std::string& path) noexcept;
  void forget_temp_dir(const std::string& path) noexcept;

  const std::vector<ListedChild>& children() const noexcept;
  const std::vector<std::string>& temp_dirs() const noexcept;

  // The job every child is put in, or null before make_job().
  HANDLE job() const noexcept;
  // Creates the kill-on-close job (once) and puts the listed children in it.
  Result<void> make_job();
  // Hands the write end of the directory watcher's pipe to the registry
  // (kept until the process ends) and tells the watcher of the directories
  // that exist already.
  void set_watcher(HANDLE pipe) noexcept;

  // Leaves the mutex locked for good: for a process about to end, so that no
  // thread lists a child or makes or removes a directory any more.
  void hold_until_exit() noexcept { (void)lock_.release(); }

 private:
  std::unique_lock<std::timed_mutex> lock_;
};

// Without the lock, for the clean-up: the job, or null. Its handle never
// changes once made.
HANDLE cleanup_job() noexcept;

// Waits at most `limit` until no child start is under way; true when none is.
bool wait_for_starts(std::chrono::milliseconds limit) noexcept;

}  // namespace platform::win32
