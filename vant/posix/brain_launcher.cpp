#include "vant/brain_launcher.hpp"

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

std::vector<std::string> brain_args(const BrainPlan& plan, int home_dir, int notify_write) {
  std::vector<std::string> args = {"vant",
                                   "daemon",
                                   "brain",
                                   "--home-fd",
                                   std::to_string(home_dir),
                                   "--notify-fd",
                                   std::to_string(notify_write),
                                   "--generation",
                                   std::to_string(plan.generation)};
  if (plan.role == BrainRole::silent) args.emplace_back("--no-breadcrumb");
  if (plan.role == BrainRole::standby) args.emplace_back("--standby");
  return args;
}

}  // namespace

Outcome<pid_t> BrainLauncher::launch(const BrainPlan& plan) const {
  // Everything the child needs is prepared before fork: the broker is
  // single-threaded, but the child should only make system calls.
  std::vector<std::string> args = brain_args(plan, home_dir_, notify_write_);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t broker = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot start a brain", errno));
  if (child > 0) return child;

  ::sigprocmask(SIG_SETMASK, &child_mask_, nullptr);
  if (!plan.outlives_broker) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The broker may have died before the line above took effect.
    if (::getppid() != broker) ::_exit(1);
  }
  // The broker's standard descriptors are all open (it fills closed ones
  // with /dev/null first), so these dup2 calls never land on the home.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
  }
  ::fcntl(home_dir_, F_SETFD, 0);
  ::fcntl(notify_write_, F_SETFD, 0);
  // /proc/self/exe is this very binary, even if the file on disk has been
  // replaced since the broker started.
  ::execv("/proc/self/exe", argv.data());
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, EXEC_FAILED, sizeof EXEC_FAILED - 1);
  ::_exit(127);
}

void BrainLauncher::end(pid_t pid) const noexcept {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vant
