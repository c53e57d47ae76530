// Process ids as the daemon's portable code passes them around, and what the
// broker can learn about one of its processes without waiting for it.
#pragma once

#include <cstdint>

namespace vant {

using Pid = std::uint32_t;

Pid current_pid() noexcept;

// True when the process no longer exists or is on its way out. POSIX: also a
// zombie, or a process with a SIGKILL pending (killed, not finished dying):
// a kill is visible here from the moment the killer's kill() returns, so
// answers given after a kill never report the victim alive.
bool process_is_ending(Pid pid) noexcept;

}  // namespace vant
