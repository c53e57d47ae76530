// How a POSIX process ended: its exit code, or the signal that killed it,
// where the signals of abort() and of faults count as aborted.
#include <signal.h>

#include "platform/process.hpp"

namespace platform {

ExitKind ExitStatus::kind() const noexcept {
  if (code || !signal) return ExitKind::exited;
  switch (*signal) {
    case SIGABRT:
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGSYS:
    case SIGTRAP: return ExitKind::aborted;
    default: return ExitKind::killed;
  }
}

}  // namespace platform
