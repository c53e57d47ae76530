// Kills one process or a whole process tree. For a tree, every member is
// stopped first (SIGSTOP) and the table re-scanned until no new descendant
// appears, so a process that keeps forking cannot get a child past the kill.
#pragma once

#include <vector>

#include "tools/taskkill/proc_table.hpp"

namespace taskkill {

struct KillResult {
  ProcInfo process;  // pid and the parent it had when it was found
  int error = 0;     // 0 when the signal was delivered, else errno
};

// Sends the final signal to `root` alone: SIGKILL when forced, else SIGTERM.
KillResult kill_one(const ProcInfo& root, bool force);

// Stops and kills `root` and its descendants; results deepest first, the
// root last. Processes that end on their own meanwhile are left out; this
// process itself is never a member.
std::vector<KillResult> kill_tree(const ProcInfo& root, bool force);

}  // namespace taskkill
