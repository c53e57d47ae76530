// What the process-tree killer asks of the operating system: which process
// ids it must refuse, and killing one process or a whole tree. Each backend
// (posix/, win32/) implements these; the rest of the tool is portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace taskkill {

using Pid = std::uint32_t;

enum class KillEffect {
  terminated,  // the process was ended
  signalled,   // it was asked to end (POSIX: SIGTERM); it may still be running
  failed,      // it could not be reached; `reason` says why
};

struct KillResult {
  Pid pid = 0;
  Pid parent = 0;  // the parent it had when it was found
  KillEffect effect = KillEffect::terminated;
  std::string reason;  // the system's text for a failure, without a final period
};

// Whether `pid` names a process the tool never touches: one of the system's
// own, this process, or one of its ancestors (killing an ancestor's tree would
// take this process down before it finished).
bool is_protected(Pid pid);

// Kills `pid` alone, or with `tree` also every descendant, forcibly with
// `force`. Results deepest first, the root last. Empty when there is no such
// live process, or it ended before it could be reached.
std::vector<KillResult> kill_processes(Pid pid, bool force, bool tree);

}  // namespace taskkill
