// brain-session-worker: a worker process that a brain starts outside its own
// process tree, so that a tree kill of the brain cannot reach it (POSIX: a
// new session, double-forked, its parent link gone; Windows: started with a
// breakaway from the job requested, through a go-between that exits at
// once). It holds the standard output and error it inherited open until it
// ends by itself: the leak that a harness must catch.
#pragma once

#include <chrono>
#include <span>
#include <string>

namespace vant {

// How long a worker sleeps before it ends by itself.
inline constexpr auto WORKER_LIFETIME = std::chrono::seconds(120);

// Starts the worker; a failure is reported on standard error and otherwise
// ignored (the brain goes on).
void start_session_worker() noexcept;

// `vant daemon worker` (internal): sleeps for WORKER_LIFETIME. Windows also
// takes `--detach`: start the worker and exit. Returns the exit status.
int worker_main(std::span<const std::string> args);

}  // namespace vant
