// Interrupt cleanup: when the process is interrupted (POSIX: SIGINT or
// SIGTERM) no destructor runs, so the children it started and the temporary
// directories it made are cleaned up by a watcher before the process dies.
#pragma once

#include <chrono>

#include "platform/error.hpp"

namespace platform {

// How long interrupted children get to leave on their own (POSIX: after
// SIGTERM) before they are killed.
inline constexpr std::chrono::milliseconds INTERRUPT_GRACE{2000};

// Installs the interrupt handlers and starts the watcher; idempotent. On an
// interrupt every live child started through spawn() is asked to terminate
// (POSIX: SIGTERM, so a daemon can stop its own children and tidy up) and
// killed after INTERRUPT_GRACE if still there; every live TempDir is removed;
// then the process ends by the same signal, so its exit status still says
// what ended it. An interrupt signal that was ignored when this is called
// (a job started with it ignored) stays ignored.
Result<void> install_interrupt_cleanup();

// When an interrupt cleanup is under way, blocks until the cleanup ends the
// process; otherwise returns at once. Called before a deliberate exit, so an
// interrupted run never ends with a status of its own instead of the signal.
void hold_exit_during_interrupt() noexcept;

}  // namespace platform
