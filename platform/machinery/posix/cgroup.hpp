// Internal to the POSIX backend: cgroup v2 for membership only (Linux). A
// process born in a cgroup stays in it, with everything it starts, whatever
// becomes of its parent, session, process group or environment; the
// kernel's own list of members is then the account of a test, and the
// kernel ends them all at once. No controller is enabled.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace platform::posix {

// A run's cgroup is named RUN_CGROUP_PREFIX<runner pid>.<nonce>, below the
// runner's own; each account's cgroup test-<number> below that.
inline constexpr const char* RUN_CGROUP_PREFIX = "testrun.";

// The mount point of the cgroup v2 hierarchy in a /proc/self/mountinfo text
// (a pure v2 system at /sys/fs/cgroup, a hybrid one at
// /sys/fs/cgroup/unified), with the root of the hierarchy that it shows;
// nothing when there is none.
struct Cgroup2Mount {
  std::string mount_point;
  std::string root;
  friend bool operator==(const Cgroup2Mount&, const Cgroup2Mount&) = default;
};
std::optional<Cgroup2Mount> find_cgroup2_mount(std::string_view mountinfo);

// The v2 path ("0::PATH") in a /proc/self/cgroup text, or nothing.
std::optional<std::string> find_own_cgroup_path(std::string_view proc_cgroup);

// The directory of this process's own cgroup v2, from /proc/self/mountinfo
// and /proc/self/cgroup; an error that says why there is none.
Result<std::string> own_cgroup_dir();

// The directory, made (mode 0755). An error names the path.
Result<void> make_cgroup(const std::string& dir);

// Whether any process lives in the cgroup or below it (cgroup.events). A
// cgroup that is gone has none.
bool cgroup_populated(const std::string& dir);

// Waits, up to `limit`, for the cgroup to have no process left; true when it
// has none (or is gone). Woken by the kernel's notice on cgroup.events.
bool wait_cgroup_empty(const std::string& dir, std::chrono::milliseconds limit);

// The processes of the cgroup and of every cgroup below it.
std::vector<pid_t> cgroup_members(const std::string& dir);

// Sends `number` to every member not in `asked` (and adds it there), each
// through a pidfd opened while the process was a member.
void signal_cgroup_members(const std::string& dir, int number, std::vector<pid_t>& asked);

// Ends every process of the cgroup and below it: cgroup.kill where the kernel
// has it (5.14 and later), else frozen, killed one by one, and thawed.
void kill_cgroup(const std::string& dir) noexcept;

// Removes the cgroup and every cgroup below it, deepest first; one that
// still has processes stays. Errors are ignored.
void remove_cgroup_tree(const std::string& dir) noexcept;

// Removes the run cgroups below `dir` whose runner is gone and that nothing
// runs in any more: left by a runner killed outright together with its
// sentinel. One of a live runner, or with processes, stays.
void remove_stale_run_cgroups(const std::string& dir) noexcept;

}  // namespace platform::posix
