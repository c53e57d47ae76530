#include "platform/posix/start_in_cgroup.hpp"

#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/fd.hpp"

namespace platform::posix {
namespace {

// Only async-signal-safe calls below, in the child: the parent may have other
// threads, whose locks the child's copy of memory holds forever.
[[noreturn]] void fail_child(int report, int error) noexcept {
  [[maybe_unused]] const auto written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void become_program(const BirthPlan& plan, int report, bool join_cgroup) noexcept {
  if (join_cgroup) {
    const int procs = ::openat(plan.cgroup_dir, "cgroup.procs", O_WRONLY | O_CLOEXEC);
    if (procs < 0 || ::write(procs, "0", 1) != 1) fail_child(report, errno);
    ::close(procs);
  }
  if (plan.stdin_null) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0) fail_child(report, errno);
    if (null != STDIN_FILENO && (::dup2(null, STDIN_FILENO) < 0 || ::close(null) != 0))
      fail_child(report, errno);
  }
  if (plan.stdout_fd >= 0 && ::dup2(plan.stdout_fd, STDOUT_FILENO) < 0) fail_child(report, errno);
  if (plan.stderr_fd >= 0 && ::dup2(plan.stderr_fd, STDERR_FILENO) < 0) fail_child(report, errno);
  // Every other descriptor goes; the report pipe closes itself on exec.
  if (report > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(report) - 1, 0);
  ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) ::sigaction(number, &default_action, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.path, plan.argv, plan.envp);
  fail_child(report, errno);
}

// clone3 into the cgroup; -1 with errno set when it failed, ENOSYS (or E2BIG,
// an older kernel's clone_args) when the kernel cannot.
pid_t clone_into(int cgroup_dir) noexcept {
  clone_args args{};
  args.flags = CLONE_INTO_CGROUP;
  args.exit_signal = static_cast<__u64>(SIGCHLD);
  args.cgroup = static_cast<__u64>(cgroup_dir);
  return static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
}

// Blocks every signal of the calling thread for its lifetime, so that no
// handler of the parent's runs in the child before its actions are reset.
class SignalsBlocked {
 public:
  SignalsBlocked() noexcept {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

Result<pid_t> start_in_cgroup(const BirthPlan& plan) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(Error::last_os_error());
  UniqueFd report_read(ends[0]);
  UniqueFd report_write(ends[1]);
  pid_t pid = -1;
  {
    const SignalsBlocked blocked;
    pid = clone_into(plan.cgroup_dir);
    bool join = false;
    if (pid < 0 && (errno == ENOSYS || errno == E2BIG)) {
      pid = ::fork();
      join = true;
    }
    if (pid == 0) become_program(plan, report_write.get(), join);
  }
  if (pid < 0) return std::unexpected(Error::last_os_error());
  report_write.reset();
  // Nothing to read: the program runs (the pipe closed on exec). An errno:
  // the child failed and has exited.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(Error::from_os(error));
  }
  return pid;
}

}  // namespace platform::posix
