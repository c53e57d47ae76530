// Internal to the POSIX backend: finding and ending the processes of an
// account, shared by the accounts (process_accounting.cpp), the interrupt
// clean-up (interrupt.cpp) and the sentinel (sentinel.cpp), which runs it
// after the runner has gone. An account's processes are those that carry its
// marker in their environment and, where the run has a cgroup, the members
// of its cgroup.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

// Whether a marker variable's value (markers separated by spaces: a runner
// started by another runner's test passes the outer one on) holds `marker`
// (`whole_run`: a marker that starts with it).
bool marker_matches(std::string_view value, std::string_view marker, bool whole_run) noexcept;

// The whole of a small file (/proc, cgroupfs); empty when it cannot be read.
std::string read_small_file(const char* path);

// The processes one search or end covers.
struct Targets {
  std::string marker;      // those that carry it; empty: none by marker
  bool whole_run = false;  // a marker that starts with `marker` counts too
  std::string cgroup;      // the members of this cgroup and below; empty: none
};

// The running (not ended) processes they cover, this one excluded.
std::vector<pid_t> find_targets(const Targets& targets);

// Sends `number` to each covered process not in `asked` (and adds it there),
// through a pidfd opened before the process was found covered, so that a
// reused pid is never signalled. Returns whether none was left to signal.
bool signal_targets(const Targets& targets, int number, std::vector<pid_t>& asked);

// Ends them: the polite request (SIGTERM) to each and to any that appears
// meanwhile, the forced end after `grace` (SIGKILL; cgroup.kill for the
// cgroup), then up to KILL_SETTLE for them to be gone.
void end_targets(const Targets& targets, std::chrono::milliseconds grace);

// Owns the live children of this process that it did not start (not among
// `listed`) and that carry no marker of the run: orphans re-parented to it
// from a test's tree, given to the tests that have started processes. Only
// in a run without cgroups (there, every orphan is in its test's cgroup).
void note_adopted_orphans(std::span<const pid_t> listed) noexcept;

// The children of this process that have ended and wait to be reaped.
std::vector<pid_t> ended_children();

}  // namespace platform::posix
