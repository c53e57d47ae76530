// Internal to the POSIX backend: the sentinel, a small process that outlives a
// runner killed outright (SIGKILL) and then does the runner's clean-up for it:
// the runner's children are asked to terminate, killed after the grace
// period, and its temporary directories removed.
//
// It is forked once, while the runner is still single-threaded, and then
// moved out of the runner's way: its own session, stdio on /dev/null, every
// other inherited descriptor closed (so it never holds a caller's pipe open),
// the terminal and interrupt signals ignored. It learns of each child and
// temporary directory over a socket, in the order the registry changes
// (every message is sent with the registry lock held), and notices the
// runner's end as the end of that socket. A runner that ends in order, or
// cleans up itself first, has nothing left listed, and the sentinel leaves.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>

#include "platform/error.hpp"

namespace platform::posix {

// Forks the sentinel and tells it what is listed already. Call with the
// registry lock held, while the process is single-threaded; once only (a
// second call returns the first one's result).
Result<void> start_sentinel(std::span<const pid_t> children, std::span<const std::string> temp_dirs);

// Registry changes, each called with the registry lock held. Nothing happens
// when no sentinel was started or it has gone.
void sentinel_add_child(pid_t pid) noexcept;
void sentinel_forget_child(pid_t pid) noexcept;
void sentinel_add_temp_dir(const std::string& path) noexcept;
void sentinel_forget_temp_dir(const std::string& path) noexcept;
// The run's accounting marker (process_accounting.hpp): once the runner has
// gone, every process whose marker starts with it is ended as well.
void sentinel_set_run_marker(const std::string& marker) noexcept;
// The run's cgroup: once the runner has gone, every process in it is ended
// and it is removed with every cgroup below it.
void sentinel_set_run_cgroup(const std::string& path) noexcept;
// The sentinel's pid once started, else 0. In a process that is a child
// subreaper it is this process's child.
pid_t sentinel_pid() noexcept;
// The process has cleaned up itself and is about to end: whatever is still
// listed is no longer the sentinel's to stop or remove.
void sentinel_stand_down() noexcept;

}  // namespace platform::posix
