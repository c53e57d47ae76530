#include "vant/session_worker.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "vant/vant_error.hpp"

namespace vant {

void start_session_worker() noexcept {
  char program[] = "vant";
  char daemon[] = "daemon";
  char worker[] = "worker";
  char* argv[] = {program, daemon, worker, nullptr};
  const pid_t child = ::fork();
  if (child < 0) {
    report(os_failure(EXIT_FAILURE_RUNTIME, "cannot start the session worker", errno));
    return;
  }
  if (child == 0) {
    // A session of its own, then a second fork: the worker is nobody's
    // child in the brain's tree once this middle process has exited.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    // Only the standard streams go with it: not the home, not the broker's
    // notification pipe.
    ::close_range(3, ~0U, 0);
    ::execv("/proc/self/exe", argv);
    ::_exit(127);
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

int worker_main(std::span<const std::string> args) {
  if (!args.empty()) return report(Failure{EXIT_USAGE, "worker: no options on this OS"});
  std::this_thread::sleep_for(WORKER_LIFETIME);
  return EXIT_OK;
}

}  // namespace vant
