// POSIX backend: signals through process descriptors. A pid found at one
// moment may name an unrelated process the next (the first one ended and
// its id was reused); a pidfd opened while the process is known to be the
// one meant keeps naming that process, so a signal sent through it can never
// hit a stranger.
#pragma once

#include <sys/types.h>

#include "platform/posix/fd.hpp"

namespace platform::posix {

// A descriptor for the process `pid`, or an invalid one when it is gone (or
// the kernel has no pidfds: then `signal_through` falls back to kill()).
UniqueFd open_pidfd(pid_t pid) noexcept;

// Sends `number` to the process `handle` names. A process that has ended
// meanwhile is not an error; nothing is reported.
void signal_through(const UniqueFd& handle, pid_t pid, int number) noexcept;

// Whether the kernel has pidfds (Linux 5.3 and later).
bool pidfds_supported() noexcept;

}  // namespace platform::posix
