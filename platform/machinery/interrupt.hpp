// Clean-up on every way a process ends while it still has children and
// temporary directories: interrupted (POSIX: SIGINT, SIGTERM, SIGHUP, SIGQUIT;
// Windows: a console control event, Ctrl-C, Ctrl-Break, the console closed),
// ending early on its own (an I/O error, fail-fast, an uncatchable failure),
// or killed outright (POSIX: SIGKILL; Windows: TerminateProcess) with no
// chance to act.
#pragma once

#include <chrono>

#include "platform/error.hpp"

namespace platform {

// How long children get to leave on their own (POSIX: after SIGTERM) before
// they are killed.
inline constexpr std::chrono::milliseconds INTERRUPT_GRACE{2000};

// Installs the interrupt handlers and starts the watcher; idempotent. Call it
// while the process is still single-threaded (POSIX: it forks the sentinel,
// below). On an interrupt every live child started through spawn() is asked
// to terminate (POSIX: SIGTERM, so a daemon can stop its own children and
// tidy up) and killed after INTERRUPT_GRACE if still there (Windows: a child
// without a console of its own gets no request it could answer, so it is
// terminated at once); every live
// TempDir is removed; then the process ends as the interrupt would have
// ended it, so its exit status still says what ended it (POSIX: by the same
// signal; Windows: with the status of a console program ended by Ctrl-C,
// STATUS_CONTROL_C_EXIT). An interrupt that was ignored when this is called
// (POSIX: a job started with the signal ignored) stays ignored.
//
// A process killed outright runs none of its own code. For that case a
// sentinel outside the process (POSIX: a small forked process that learns of
// every child and temporary directory as they come and go; Windows: a
// kill-on-close job object, created here, that every child started from now
// on is born in, suspended until it is listed, for the children, and a
// directory watcher, this program started again outside the job, that learns
// of every temporary directory through a pipe) notices the end and does the
// same clean-up.
Result<void> install_interrupt_cleanup();

// True once a clean-up for the end of the process has begun: an interrupt has
// arrived, or clean_up_before_exit() was called.
bool cleanup_under_way() noexcept;

// When a clean-up is under way, blocks until it ends the process; otherwise
// returns at once. Called before a deliberate exit, so an interrupted run
// never ends with a status of its own instead of the signal, and before
// anything more is reported, so a failure the clean-up itself causes is
// never shown.
void hold_exit_during_interrupt() noexcept;

// For a process about to end on its own (POSIX: _exit or abort) while other
// threads may still use children and temporary directories: the clean-up of
// an interrupt, on the calling thread. Returns when it is done; from then on
// starting a child or making or removing a TempDir blocks, so nothing new
// appears before the end (static destructors must not run any more). When
// another clean-up is under way this blocks until that one ends the process;
// when an interrupt arrives meanwhile, the process ends by its signal once
// the clean-up is done, and this does not return either.
void clean_up_before_exit() noexcept;

// Interrupts this process as a user at its terminal would (POSIX: SIGINT to
// itself; Windows: a Ctrl-C event to every process attached to its console,
// so it is for a process with a console of its own). For tests.
void raise_interrupt() noexcept;

}  // namespace platform
