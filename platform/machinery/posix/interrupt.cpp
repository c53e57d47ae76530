// The clean-up before the process ends. Interrupts (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT): almost nothing the clean-up needs (taking the registry lock,
// removing directory trees, sleeping through a grace period) is
// async-signal-safe, so the handler only notes the signal and writes its
// number into a self-pipe; a watcher thread reads it and does the work on an
// ordinary thread, then ends the process by the same signal. An early end of
// the process's own does the same work on the thread that ends it. Only one
// clean-up ever runs: whoever claims it first ends the process.
#include "platform/machinery/interrupt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/machinery/accounting_backend.hpp"
#include "platform/machinery/posix/accounting_scan.hpp"
#include "platform/machinery/posix/cleanup_registry.hpp"
#include "platform/machinery/posix/cleanup_steps.hpp"
#include "platform/machinery/posix/sentinel.hpp"
#include "platform/machinery/process_accounting.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/pidfd.hpp"

namespace platform {
namespace {

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int SIGNAL_COUNT = static_cast<int>(std::size(INTERRUPT_SIGNALS));
// Asks the watcher to end without cleaning up (orderly exit of the process).
constexpr unsigned char STOP_BYTE = 0;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free atomics");

// Shared with the handler, so lock-free atomics only.
std::atomic<int> wake_fd{-1};
std::atomic<int> pending_signal{0};
// Set by the one clean-up that runs (an interrupt's or an early end's).
std::atomic<bool> cleanup_claimed{false};

bool claim_cleanup() noexcept {
  bool expected = false;
  return cleanup_claimed.compare_exchange_strong(expected, true);
}

// Another thread ends the process.
[[noreturn]] void wait_for_the_end() noexcept {
  for (;;) ::pause();
}

extern "C" void on_interrupt(int signal) {
  const int saved = errno;
  int expected = 0;
  pending_signal.compare_exchange_strong(expected, signal);
  const int fd = wake_fd.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds an interrupt for the watcher.
    [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

// Ended (a zombie waiting to be reaped) or no longer ours: either way there
// is nothing left to signal. The child is not reaped here; its owner does that.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD;
  return info.si_pid != 0;
}

// Asks every registered child, and every process of the run's accounting
// (by its marker and its cgroup, when accounting is on) wherever it is in
// the tree, to terminate, and waits, up to the grace period, until all of
// them have ended. Those started meanwhile by other threads are asked too.
void terminate_children(const posix::Targets& run) {
  std::vector<pid_t> asked;
  posix::wait_until(INTERRUPT_GRACE, [&] {
    bool all_ended = posix::signal_targets(run, SIGTERM, asked);
    posix::CleanupLock lock;
    for (const pid_t pid : lock.children()) {
      if (has_ended(pid)) continue;
      all_ended = false;
      if (std::find(asked.begin(), asked.end(), pid) == asked.end()) {
        // Not reaped while the lock is held: the pid is still this child's.
        posix::signal_through(posix::open_pidfd(pid), pid, SIGTERM);
        asked.push_back(pid);
      }
    }
    return all_ended;
  });
}

// Kills what is left and removes the directories. Runs with the registry
// locked, so no thread can start a child or make a directory any more.
void kill_and_remove(const posix::CleanupLock& lock) {
  for (const pid_t pid : lock.children()) {
    if (!has_ended(pid)) posix::signal_through(posix::open_pidfd(pid), pid, SIGKILL);
  }
  posix::wait_until(posix::KILL_SETTLE,
                    [&] { return std::all_of(lock.children().begin(), lock.children().end(), has_ended); });
  posix::remove_temp_dirs(lock.temp_dirs());
}

// The clean-up, by whoever claimed it. Returns with the registry locked for
// good and the sentinel told that nothing is left for it.
void clean_up_children_and_dirs() noexcept {
  // Every accounted process of the run gets the same treatment as the
  // listed children: asked with them, killed after the grace with them.
  const posix::Targets run{machinery::accounting_run_marker(), true, machinery::accounting_run_cgroup()};
  try {
    terminate_children(run);
  } catch (...) {
    // Out of memory while asking politely: the forced kill below still comes.
  }
  try {
    // What is left of the run's accounts (its orphans too) is ended now, and
    // the run's cgroups are removed.
    if (process_accounting_enabled())
      (void)machinery::end_accounted(nullptr, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  } catch (...) {
  }
  posix::CleanupLock held;
  try {
    kill_and_remove(held);
  } catch (...) {
  }
  posix::sentinel_stand_down();
  held.hold_until_exit();
}

// Ends the process by `signal` with its default action, so the parent sees
// "killed by SIGINT/SIGTERM" as if no handler had been installed.
[[noreturn]] void die_by(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

class InterruptWatcher {
 public:
  InterruptWatcher() = default;
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;
  // An orderly exit: the handlers go first, then the watcher is stopped. An
  // interrupt already noted is still handled (its byte comes before the stop
  // byte), and the process then dies by it here.
  ~InterruptWatcher() {
    if (!thread_.joinable()) return;
    restore_handlers();
    wake_fd.store(-1);
    const unsigned char stop = STOP_BYTE;
    [[maybe_unused]] const auto written = ::write(write_end_.get(), &stop, 1);
    thread_.join();
  }

  Result<void> start() {
    // Forked first, while no thread of ours runs yet.
    Result<void> sentinel;
    {
      const posix::CleanupLock lock;
      sentinel = posix::start_sentinel(lock.children(), lock.temp_dirs());
      if (const auto& marker = machinery::accounting_run_marker(); sentinel && !marker.empty()) {
        posix::sentinel_set_run_marker(marker);
      }
      if (const auto& cgroup = machinery::accounting_run_cgroup(); sentinel && !cgroup.empty()) {
        posix::sentinel_set_run_cgroup(cgroup);
      }
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(Error::last_os_error());
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
    // The handler must never block on a full pipe.
    if (::fcntl(write_end_.get(), F_SETFL, O_NONBLOCK) != 0) return std::unexpected(Error::last_os_error());
    try {
      thread_ = std::thread([this] { watch(); });
    } catch (const std::system_error& error) {
      return std::unexpected(Error::from_os(error.code().value()));
    }
    wake_fd.store(write_end_.get());
    if (auto installed = install_handlers(); !installed) return installed;
    return sentinel;
  }

 private:
  Result<void> install_handlers() {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
      if (::sigaction(INTERRUPT_SIGNALS[i], nullptr, &previous_[i]) != 0)
        return std::unexpected(Error::last_os_error());
      if (previous_[i].sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = on_interrupt;
      ::sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      if (::sigaction(INTERRUPT_SIGNALS[i], &action, nullptr) != 0)
        return std::unexpected(Error::last_os_error());
      installed_[i] = true;
    }
    return {};
  }

  void restore_handlers() noexcept {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
      if (installed_[i]) ::sigaction(INTERRUPT_SIGNALS[i], &previous_[i], nullptr);
      installed_[i] = false;
    }
  }

  void watch() {
    for (;;) {
      unsigned char byte = STOP_BYTE;
      const auto got = ::read(read_end_.get(), &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == STOP_BYTE) return;
      // An early end is cleaning up already: it ends the process by this
      // signal once it is done.
      if (!claim_cleanup()) return;
      clean_up_children_and_dirs();
      die_by(byte);
    }
  }

  posix::UniqueFd read_end_;
  posix::UniqueFd write_end_;
  std::thread thread_;
  struct sigaction previous_[SIGNAL_COUNT] {};
  bool installed_[SIGNAL_COUNT] = {};
};

}  // namespace

Result<void> install_interrupt_cleanup() {
  static std::mutex mutex;
  // Static so that an orderly exit stops the watcher before the process ends.
  static InterruptWatcher watcher;
  // Started once: a second start would replace a running watcher thread.
  static std::optional<Result<void>> outcome;
  std::lock_guard lock(mutex);
  if (!outcome) outcome = watcher.start();
  return *outcome;
}

bool cleanup_under_way() noexcept { return pending_signal.load() != 0 || cleanup_claimed.load(); }

void hold_exit_during_interrupt() noexcept {
  if (cleanup_under_way()) wait_for_the_end();
}

void clean_up_before_exit() noexcept {
  if (!claim_cleanup()) wait_for_the_end();
  clean_up_children_and_dirs();
  if (const int signal = pending_signal.load(); signal != 0) die_by(signal);
}

}  // namespace platform

namespace platform {

void raise_interrupt() noexcept { ::raise(SIGINT); }

}  // namespace platform
