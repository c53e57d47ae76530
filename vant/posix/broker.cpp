/*
 * Runs the broker as a single-threaded poll loop that looks after the brain, takes its ready
 * messages and answers status probes. broker_main opens and locks the home, sets up the signal
 * descriptor, control socket and pipe, and passes them to Broker. In each round run handles
 * signals first, then ready messages, held connections and new probes, and finally the home check
 * when it is due. Signals, messages and probes all go through supervisor_. A Stop other than
 * running ends the loop and decides what finish cleans up.
 */
#include "vant/broker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "vant/broker_policy.hpp"
#include "vant/posix/brain_launcher.hpp"
#include "vant/posix/control_socket.hpp"
#include "vant/posix/home_state.hpp"
#include "vant/posix/stand_in.hpp"
#include "vant/vant_error.hpp"
#include "vant/supervisor.hpp"

namespace vant {
namespace {

// Why the loop ends; `running` means it goes on.
enum class Stop { running, signalled, home_gone, handed_over, cannot_wait };

class Broker {
 public:
  Broker(const FaultSet& faults, Home& home, UniqueFd signals, UniqueFd listener, UniqueFd notify_read,
         UniqueFd notify_write, const sigset_t& child_mask)
      : faults_(faults),
        home_(home),
        signals_(std::move(signals)),
        listener_(std::move(listener)),
        notify_read_(std::move(notify_read)),
        notify_write_(std::move(notify_write)),
        child_mask_(child_mask),
        launcher_(home_fd(home), notify_write_.get(), child_mask, faults),
        supervisor_(faults, home, launcher_) {}

  int run() {
    auto now = Clock::now();
    supervisor_.start(now);
    auto next_home_check = now + HOME_CHECK;
    Stop stop = Stop::running;
    while (stop == Stop::running) {
      // Rebuilt every round because held_ changes. The first three places are fixed, and held_[i]
      // is at fds[i + 3].
      std::vector<pollfd> fds{
          {signals_.get(), POLLIN, 0}, {notify_read_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
      for (const auto& held : held_) fds.push_back({held.get(), POLLIN, 0});
      // An interrupted poll leaves every revents at its initial 0, so that round only does the
      // timed work.
      if (::poll(fds.data(), fds.size(), timeout_ms(next_home_check)) < 0 && errno != EINTR) {
        // A broker that cannot wait for its events would spin: it stops the
        // brain, leaves the home as a signal would, and fails.
        poll_errno_ = errno;
        stop = Stop::cannot_wait;
        break;
      }
      now = Clock::now();

      // Signals first, and a dead brain replaced at once: a probe answered
      // in this round must already know about it.
      if (fds[0].revents & POLLIN) stop = drain_signals(now);
      if (stop == Stop::running) supervisor_.tick(now);
      if (stop == Stop::running && (fds[1].revents & POLLIN)) stop = drain_ready_messages();
      // This must come before serve_probes, which adds to and drops from held_, after which its
      // indexes would no longer match fds.
      drop_closed_held(fds);
      if (stop == Stop::running && (fds[2].revents & POLLIN)) serve_probes(now);
      if (stop == Stop::running && now >= next_home_check) {
        if (home_.gone()) stop = Stop::home_gone;
        next_home_check = now + HOME_CHECK;
      }
      if (stop == Stop::running) supervisor_.tick(now);
    }
    return finish(stop);
  }

 private:
  int timeout_ms(Clock::time_point next_home_check) const {
    auto wake = next_home_check;
    if (auto due = supervisor_.wake_at(); due && *due < wake) wake = *due;
    // Rounded up, so that 0.4 ms left becomes 1 and not 0, which would make poll return early and
    // spin until the time is reached. An overdue time is raised to 0, since a negative timeout
    // makes poll wait without limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    return static_cast<int>(std::max<std::int64_t>(left, 0));
  }

  Stop drain_signals(Clock::time_point now) {
    signalfd_siginfo info{};
    Stop stop = Stop::running;
    // The descriptor is non-blocking, so the read fails once no signal is left, which ends the
    // loop.
    while (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) stop = Stop::signalled;
    }
    // SIGCHLD coalesces: take every child that has ended (reaping it), been
    // stopped or been continued.
    bool reaped = false;
    while (true) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG | WUNTRACED | WCONTINUED);
      // 0 means that no other child has changed state, -1 that there are no children or the call
      // failed.
      if (pid <= 0) break;
      if (WIFSTOPPED(status)) {
        supervisor_.on_child_stop(static_cast<Pid>(pid), now);
      } else if (WIFCONTINUED(status)) {
        supervisor_.on_child_continue(static_cast<Pid>(pid));
      } else {
        reaped = true;
        supervisor_.on_child_exit(static_cast<Pid>(pid), now);
      }
    }
    // A brain also leaves when its home is removed; then the broker must
    // follow instead of starting brains that cannot write their breadcrumb.
    if (stop == Stop::running && reaped && home_.gone()) stop = Stop::home_gone;
    return stop;
  }

  // Reads at most 256 bytes a round; poll reports the pipe again while more is left.
  // pending_ready_ lives across rounds, so text that next() cannot use yet is kept for the
  // following read.
  Stop drain_ready_messages() {
    char buffer[256];
    const auto length = ::read(notify_read_.get(), buffer, sizeof buffer);
    if (length <= 0) return Stop::running;
    pending_ready_.append(std::string_view(buffer, static_cast<std::size_t>(length)));
    while (const auto pid = pending_ready_.next()) {
      if (supervisor_.on_ready(*pid) && supervisor_.brain_outlives_broker()) return hand_over();
    }
    return Stop::running;
  }

  // Under the broker-exit faults: leave the brain, the socket and the lock
  // to a stand-in and exit.
  Stop hand_over() {
    const StandInPlan plan{home_,
                           listener_.get(),
                           supervisor_.brain(),
                           supervisor_.generation(),
                           !faults_.has(Fault::no_ready),
                           supervisor_.generation() >= 2};
    if (auto started = start_stand_in(plan, child_mask_); !started) report(started.error());
    supervisor_.release();
    return Stop::handed_over;
  }

  // Accepts until no connection is waiting. A probe without a reply is kept open in held_; when
  // that is full, the oldest one is dropped to make room.
  void serve_probes(Clock::time_point now) {
    while (auto connection = accept_own_user(listener_.get())) {
      const auto reply = probe_answer(faults_, supervisor_, current_pid(), now);
      if (!reply) {
        if (held_.size() == MAX_HELD_PROBES) held_.pop_front();
        held_.push_back(std::move(*connection));
        continue;
      }
      answer(std::move(*connection), *reply);
    }
  }

  // Held connections (one pollfd each after the first three, in order) are
  // closed once their client hangs up or writes anything.
  void drop_closed_held(const std::vector<pollfd>& fds) {
    std::deque<UniqueFd> kept;
    for (std::size_t i = 0; i < held_.size(); ++i) {
      // Hang-ups and errors are reported by poll even though only POLLIN was asked for, so any
      // non-zero revents drops the connection.
      if (fds[i + 3].revents == 0) kept.push_back(std::move(held_[i]));
    }
    held_ = std::move(kept);
  }

  int finish(Stop stop) {
    if (stop == Stop::handed_over) return EXIT_OK;
    supervisor_.stop();
    if (stop == Stop::signalled || stop == Stop::cannot_wait) {
      remove_control(home_fd(home_));
      remove_file(home_, BREADCRUMB_NAME);
      remove_file(home_, LOCK_NAME);
    }
    if (stop == Stop::cannot_wait) {
      return report(os_failure(EXIT_FAILURE_RUNTIME, "broker: cannot wait for events", poll_errno_));
    }
    return EXIT_OK;
  }

  FaultSet faults_;
  Home& home_;
  UniqueFd signals_;
  UniqueFd listener_;
  UniqueFd notify_read_;
  // Kept open by the broker too, so the pipe does not report a hang-up when a brain closes its
  // end, which would wake poll again and again.
  UniqueFd notify_write_;
  sigset_t child_mask_;
  // Declared after home_ and notify_write_, whose descriptors it is built from, and before
  // supervisor_, which is built on it; members are initialized in this order.
  PosixBrainLauncher launcher_;
  Supervisor supervisor_;
  std::deque<UniqueFd> held_;
  ReadyMessages pending_ready_;
  // Saved at once, as the clean-up in finish may overwrite errno before the failure is reported.
  int poll_errno_ = 0;
};

}  // namespace

int broker_main(const FaultSet& faults) {
  auto home = Home::open_or_create();
  if (!home) return report(home.error());
  if (auto locked = lock_home(*home); !locked) return report(locked.error());

  // Blocked signals stay pending until they are read from the signalfd, so none interrupts the
  // broker's work. `original` is kept for the child processes.
  sigset_t handled;
  sigset_t original;
  ::sigemptyset(&handled);
  ::sigaddset(&handled, SIGCHLD);
  ::sigaddset(&handled, SIGTERM);
  ::sigaddset(&handled, SIGINT);
  ::sigprocmask(SIG_BLOCK, &handled, &original);
  UniqueFd signals(::signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!signals.valid()) return report(os_failure(EXIT_FAILURE_RUNTIME, "cannot watch signals", errno));

  // Needs the lock taken above: listen_control unlinks an existing socket, which without the lock
  // could be that of a running broker.
  auto listener = listen_control(home_fd(*home));
  if (!listener) return report(listener.error());

  int notify[2];
  if (::pipe2(notify, O_CLOEXEC) != 0)
    return report(os_failure(EXIT_FAILURE_RUNTIME, "cannot create a pipe", errno));
  UniqueFd notify_read(notify[0]);
  UniqueFd notify_write(notify[1]);
  ::fcntl(notify_read.get(), F_SETFL, O_NONBLOCK);

  Broker broker(faults, *home, std::move(signals), std::move(*listener), std::move(notify_read),
                std::move(notify_write), original);
  return broker.run();
}

}  // namespace vant
