#include "vant/supervisor.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "vant/process_state.hpp"

namespace vant {

Clock::duration respawn_delay(int fast_deaths) noexcept {
  if (fast_deaths < FAST_DEATHS_BEFORE_BACKOFF) return Clock::duration::zero();
  const int doublings = std::min(fast_deaths - FAST_DEATHS_BEFORE_BACKOFF, 16);
  const auto delay = BACKOFF_FIRST * (1 << doublings);
  return std::min<Clock::duration>(delay, BACKOFF_MAX);
}

Supervisor::Supervisor(const FaultSet& faults, const Home& home, int notify_write, const sigset_t& child_mask)
    : faults_(faults), home_(home), notify_write_(notify_write), child_mask_(child_mask) {}

Supervisor::~Supervisor() { stop(); }

void Supervisor::start(Clock::time_point now) { spawn(now); }

bool Supervisor::outlives_broker(unsigned generation) const noexcept {
  return (generation == 1 && faults_.has(Fault::broker_exit_on_ready)) ||
         (generation >= 2 && faults_.has(Fault::broker_exit_after_respawn));
}

bool Supervisor::brain_outlives_broker() const noexcept { return brain_ != 0 && outlives_broker(generation_); }

void Supervisor::spawn(Clock::time_point now) {
  respawn_at_.reset();
  waiting_for_drop_probe_ = false;
  drop_seen_ = false;
  const unsigned generation = generation_ + 1;
  const bool outlives = outlives_broker(generation);
  // A brain that outlives the broker leaves its breadcrumb to the broker's
  // stand-in, which writes it only once the broker is gone.
  const bool breadcrumb = !faults_.has(Fault::no_ready) && !outlives;

  // Everything the child needs is prepared before fork: the broker is
  // single-threaded, but the child should only make system calls.
  std::vector<std::string> args = {"vant",          "daemon", "brain", "--home-fd", std::to_string(home_.dir()),
                                   "--notify-fd",   std::to_string(notify_write_),
                                   "--generation",  std::to_string(generation)};
  if (!breadcrumb) args.emplace_back("--no-breadcrumb");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  static constexpr char EXEC_FAILED[] = "vant: cannot start the brain (exec of /proc/self/exe failed)\n";

  const pid_t broker = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::sigprocmask(SIG_SETMASK, &child_mask_, nullptr);
    if (!outlives) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The broker may have died before the line above took effect.
      if (::getppid() != broker) ::_exit(1);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      if (null > STDERR_FILENO) ::close(null);
    }
    ::fcntl(home_.dir(), F_SETFD, 0);
    ::fcntl(notify_write_, F_SETFD, 0);
    // /proc/self/exe is this very binary, even if the file on disk has been
    // replaced since the broker started.
    ::execv("/proc/self/exe", argv.data());
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, EXEC_FAILED, sizeof EXEC_FAILED - 1);
    ::_exit(127);
  }
  generation_ = generation;
  started_ = now;
  if (child < 0) {
    // Treated like a brain that died at once: retried with back-off.
    brain_ = 0;
    ++fast_deaths_;
    respawn_at_ = now + std::max<Clock::duration>(respawn_delay(fast_deaths_), BACKOFF_FIRST);
    return;
  }
  brain_ = child;
}

void Supervisor::on_child_exit(pid_t pid, Clock::time_point now) {
  if (pid != brain_ || brain_ == 0) return;
  const pid_t dead = brain_;
  brain_ = 0;
  if (faults_.has(Fault::same_pid)) {
    if (auto temp = write_temp_file(home_.dir(), BREADCRUMB_NAME, breadcrumb_json(dead, generation_ + 1))) {
      (void)publish_file(home_.dir(), *temp, BREADCRUMB_NAME);
    }
    return;
  }
  if (faults_.has(Fault::no_respawn)) return;

  fast_deaths_ = now - started_ < FAST_DEATH ? fast_deaths_ + 1 : 0;
  backoff_ = respawn_delay(fast_deaths_);
  died_ = now;
  if (faults_.has(Fault::status_drop_on_brain_death) && !drop_seen_) {
    waiting_for_drop_probe_ = true;
    respawn_at_ = now + std::max<Clock::duration>(backoff_, DROP_HOLD_MAX);
  } else {
    respawn_at_ = now + backoff_;
  }
}

bool Supervisor::on_ready(pid_t pid) noexcept { return pid != 0 && pid == brain_; }

void Supervisor::respawn_if_due(Clock::time_point now) {
  if (respawn_at_ && now >= *respawn_at_) spawn(now);
}

void Supervisor::drop_seen(Clock::time_point now) noexcept {
  // A probe may see the brain dying before the broker has reaped it.
  drop_seen_ = true;
  if (!waiting_for_drop_probe_ || !respawn_at_) return;
  waiting_for_drop_probe_ = false;
  respawn_at_ = std::min(*respawn_at_, std::max(now, died_ + backoff_));
}

pid_t Supervisor::live_brain() const noexcept {
  if (brain_ == 0 || process_is_ending(brain_)) return 0;
  return brain_;
}

void Supervisor::stop() noexcept {
  respawn_at_.reset();
  if (brain_ == 0) return;
  ::kill(brain_, SIGKILL);
  while (::waitpid(brain_, nullptr, 0) < 0 && errno == EINTR) {
  }
  brain_ = 0;
}

}  // namespace vant
