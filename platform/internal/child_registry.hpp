// Internal to platform/: how the process code tells a registry of children
// (the machinery's clean-up registry) what it starts and reaps. The process
// code calls it at the moments the list must change, so the list never names
// a process that is not, or no longer, this process's child.
#pragma once

#include <cstdint>

namespace platform::internal {

// An OS object passed through this portable interface: a Win32 process or
// job handle; always null on POSIX.
using NativeObject = void*;

class ChildRegistry {
 public:
  // Held (std::unique_lock works) while a child is started and listed, and
  // while one is reaped and forgotten, so that a clean-up sees each child
  // either not yet or fully listed, and never signals a reaped pid.
  virtual void lock() = 0;
  virtual void unlock() noexcept = 0;

  // Lock held. Win32: the job every child joins before it runs, or null;
  // POSIX: null.
  virtual NativeObject job() const noexcept = 0;

  // Win32, lock not held: a start begins. False when the process is ending
  // and no child may start any more. Each true is paired with end_start()
  // once the child is listed or its start has failed. A clean-up waits (with
  // a bound) for the starts under way instead of holding the lock across the
  // system's process start, which may never return.
  virtual bool begin_start() noexcept { return true; }
  virtual void end_start() noexcept {}
  // Lock held: whether a child that now exists may still be listed and
  // resumed; false once a clean-up has begun (the child is then ended).
  virtual bool accepts_children() const noexcept { return true; }
  // Lock held. Win32: the job of the calling thread's process account
  // (platform/machinery/process_accounting.hpp), which every child joins too
  // before it runs, nested in job(); null when there is none. POSIX: null.
  virtual NativeObject account_job() const noexcept = 0;
  // Lock held. POSIX: an open directory of the cgroup that the child is
  // born in (the calling thread's process account's, when it has one), or
  // -1. Win32: -1.
  virtual int birth_cgroup() const noexcept { return -1; }
  // Lock held: a child has just been started. `process` is its Win32 process
  // handle (the registry duplicates what it keeps), null on POSIX.
  virtual void add_child(std::uint32_t pid, NativeObject process) noexcept = 0;
  // Lock held: POSIX: the child is about to be reaped; Win32: its end has
  // been seen.
  virtual void forget_child(std::uint32_t pid) noexcept = 0;
  // Lock not held: nobody will wait for this child any more (POSIX: it is
  // collected once it ends, so no zombie stays).
  virtual void release_unwaited(std::uint32_t pid) noexcept = 0;

 protected:
  ~ChildRegistry() = default;
};

}  // namespace platform::internal
