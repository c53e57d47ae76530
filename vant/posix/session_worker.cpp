#include "vant/session_worker.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "vant/vant_error.hpp"

extern char** environ;

namespace vant {

void start_session_worker(WorkerEnvironment environment) noexcept {
  const bool own = environment == WorkerEnvironment::own;
  char program[] = "vant";
  char daemon[] = "daemon";
  char worker[] = "worker";
  char stubborn[] = "--stubborn";
  char* argv[] = {program, daemon, worker, own ? stubborn : nullptr, nullptr};
  // The environment a daemon builds for its workers: nothing of the brain's
  // but the home.
  std::string path = "PATH=/usr/bin:/bin";
  std::string home = "VANT_HOME=" + platform::env_raw("VANT_HOME").value_or("");
  std::string kind = "VANT_WORKER=own-env";
  char* own_env[] = {path.data(), home.data(), kind.data(), nullptr};
  char** const envp = own ? own_env : environ;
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
    ::execve("/proc/self/exe", argv, envp);
    ::_exit(127);
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

int worker_main(std::span<const std::string> args) {
  if (args.size() == 1 && args[0] == "--stubborn") {
    ::signal(SIGTERM, SIG_IGN);
  } else if (!args.empty()) {
    return report(Failure{EXIT_USAGE, "worker: unknown option " + args[0]});
  }
  std::this_thread::sleep_for(WORKER_LIFETIME);
  return EXIT_OK;
}

}  // namespace vant
