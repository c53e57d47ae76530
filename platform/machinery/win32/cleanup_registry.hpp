// Internal to the Win32 backend: the process-wide list of live children
// started by spawn() and of live temporary directories, which the clean-up
// (interrupt.cpp) terminates and removes when the process ends early; and
// the kill-on-close job object that holds the children once the clean-up is
// installed, so that they die with a process killed outright.
#pragma once

#include "platform/win32/windows.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace platform::win32 {

struct ListedChild {
  DWORD pid;
  HANDLE process;  // the registry's own handle: the pid cannot be reused while listed
};

// Holds the registry's one mutex. Starting a child and making a temporary
// directory happen while it is held, so the clean-up sees each of them
// either not yet or fully registered.
class CleanupLock {
 public:
  CleanupLock();
  CleanupLock(const CleanupLock&) = delete;
  CleanupLock& operator=(const CleanupLock&) = delete;

  // Lists a child (a handle of its own is duplicated from `process`);
  // children that have ended meanwhile are dropped from the list. Out of
  // memory leaves the child unlisted: it runs, it is only not cleaned up.
  void add_child(HANDLE process) noexcept;
  void forget_child(DWORD pid) noexcept;
  void add_temp_dir(const std::string& path) noexcept;
  void forget_temp_dir(const std::string& path) noexcept;

  const std::vector<ListedChild>& children() const noexcept;
  const std::vector<std::string>& temp_dirs() const noexcept;

  // The job every child is put in, or null before make_job().
  HANDLE job() const noexcept;
  // Creates the kill-on-close job (once) and puts the listed children in it.
  Result<void> make_job();

  // Leaves the mutex locked for good: for a process about to end, so that no
  // thread starts a child or makes or removes a directory any more.
  void hold_until_exit() noexcept { (void)lock_.release(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace platform::win32
