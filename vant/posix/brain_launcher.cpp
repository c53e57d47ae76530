#include "vant/posix/brain_launcher.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vant {
namespace {

constexpr char EXEC_FAILED[] = "vant: cannot start the brain (exec of /proc/self/exe failed)\n";

}  // namespace

Outcome<Pid> PosixBrainLauncher::launch(const BrainPlan& plan) {
  // Everything the child needs is prepared before fork: the broker is
  // single-threaded, but the child should only make system calls.
  std::vector<std::string> args =
      brain_args(plan, static_cast<std::uint64_t>(home_dir_), static_cast<std::uint64_t>(notify_write_));
  args.insert(args.begin(), "vant");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const bool tied_to_broker = !plan.outlives_broker && !faults_.has(Fault::brain_outlives_broker_kill) &&
                              !faults_.has(Fault::instant_respawn);
  // A brain that starts a session worker hands it the broker's standard
  // output, which is what the worker then holds open.
  const bool keep_output =
      faults_.has(Fault::brain_session_worker) || faults_.has(Fault::brain_own_env_worker);
  const pid_t broker = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot start a brain", errno));
  if (child > 0) return static_cast<Pid>(child);

  ::sigprocmask(SIG_SETMASK, &child_mask_, nullptr);
  if (tied_to_broker) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The broker may have died before the line above took effect.
    if (::getppid() != broker) ::_exit(1);
  }
  // The broker's standard descriptors are all open (it fills closed ones
  // with /dev/null first), so these dup2 calls never land on the home.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    if (!keep_output) ::dup2(null, STDOUT_FILENO);
  }
  ::fcntl(home_dir_, F_SETFD, 0);
  ::fcntl(notify_write_, F_SETFD, 0);
  // /proc/self/exe is this very binary, even if the file on disk has been
  // replaced since the broker started.
  ::execv("/proc/self/exe", argv.data());
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, EXEC_FAILED, sizeof EXEC_FAILED - 1);
  ::_exit(127);
}

void PosixBrainLauncher::end(Pid pid) noexcept {
  if (pid == 0) return;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  while (::waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vant
