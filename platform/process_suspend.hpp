// Suspending a whole process and letting it go on: while suspended it runs
// nothing, so it can start nothing. For a caller that owns the process (its
// own child, not yet awaited), so that the id cannot name another process.
#pragma once

#include <cstdint>

#include "platform/error.hpp"

namespace platform {

// POSIX: SIGSTOP; Windows: every thread of the process suspended at once.
Result<void> suspend_process(std::uint32_t pid);
// Undoes suspend_process (POSIX: SIGCONT; Windows: the threads resumed).
Result<void> resume_process(std::uint32_t pid);

}  // namespace platform
