// What the broker can learn about one of its processes without waiting for
// it: whether it is already on its way out.
#pragma once

#include <sys/types.h>

namespace vant {

// True when the process no longer exists, is a zombie, or has a SIGKILL
// pending (it was killed and has not finished dying). A kill is visible here
// from the moment the killer's kill() returns, before the kernel has torn the
// process down, so answers given after a kill never report the victim alive.
bool process_is_ending(pid_t pid) noexcept;

}  // namespace vant
