// Reads the Linux process table (/proc): which processes exist, their parent,
// run state and start time, which is what the tree killer needs to follow a
// process tree and to notice a pid that was reused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace taskkill {

struct ProcInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  char state = '?';              // R, S, D, T, t, Z, ...
  std::uint64_t start_time = 0;  // clock ticks after boot; tells a reused pid apart

  bool is_stopped() const noexcept { return state == 'T' || state == 't'; }
  bool is_dead() const noexcept { return state == 'Z' || state == 'X'; }
};

// One process's entry, or nothing when it no longer exists.
std::optional<ProcInfo> read_proc(pid_t pid);

// Every process currently listed (threads are not listed separately).
std::vector<ProcInfo> scan_processes();

// Whether `candidate` is this process or one of its ancestors.
bool is_self_or_ancestor(pid_t candidate);

}  // namespace taskkill
