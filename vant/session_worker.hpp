// brain-session-worker and brain-own-env-worker: a worker process that a
// brain starts outside its own process tree, so that a tree kill of the brain
// cannot reach it (POSIX: a new session, double-forked, its parent link
// gone; Windows: started with a breakaway from the job requested, through a
// go-between that exits at once). It holds the standard output and error it
// inherited open until it ends by itself: the leak that a harness must
// catch. The second kind runs with an environment the brain builds for it
// (as daemons start their workers), not the one it inherited, and ignores
// the polite request to end (POSIX: SIGTERM).
#pragma once

#include <chrono>
#include <span>
#include <string>

namespace vant {

// How long a worker sleeps before it ends by itself.
inline constexpr auto WORKER_LIFETIME = std::chrono::seconds(120);

enum class WorkerEnvironment {
  inherited,  // the brain's own
  own,        // only PATH (Windows: SystemRoot too), VANT_HOME and VANT_WORKER=own-env
};

// Starts the worker; a failure is reported on standard error and otherwise
// ignored (the brain goes on).
void start_session_worker(WorkerEnvironment environment) noexcept;

// `vant daemon worker [--stubborn]` (internal): sleeps for WORKER_LIFETIME;
// `--stubborn` ignores SIGTERM. Windows also takes `--detach` first: start
// the worker (with an environment of its own when `--stubborn` follows) and
// exit. Returns the exit status.
int worker_main(std::span<const std::string> args);

}  // namespace vant
