#include "vant/posix/stand_in.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "vant/backoff.hpp"
#include "vant/posix/control_socket.hpp"
#include "vant/posix/home_state.hpp"
#include "vant/process_id.hpp"

namespace vant {
namespace {

// Writes the breadcrumb and moves it into place.
void publish(const StandInPlan& plan) {
  auto temp = write_temp_file(plan.home, BREADCRUMB_NAME, breadcrumb_json(plan.brain, plan.generation));
  if (!temp) {
    report(temp.error());
    return;
  }
  if (auto published = publish_file(plan.home, *temp, BREADCRUMB_NAME); !published) report(published.error());
}

int poll_timeout(std::optional<Clock::time_point> publish_at) {
  auto wait = std::chrono::milliseconds(HOME_CHECK);
  if (publish_at) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*publish_at - Clock::now());
    wait = std::clamp(left, std::chrono::milliseconds(0), wait);
  }
  return static_cast<int>(wait.count());
}

[[noreturn]] void run_stand_in(const StandInPlan& plan, UniqueFd broker_exit, pid_t broker) {
  UniqueFd listener(plan.listener);
  bool broker_gone = false;
  bool published = false;
  // Once the broker is gone: when the breadcrumb goes out if no probe has
  // come for it by then (see stand_in.hpp).
  std::optional<Clock::time_point> publish_at;
  const auto answer_running = [&](UniqueFd connection) {
    const Pid brain = process_is_ending(plan.brain) ? 0 : plan.brain;
    answer(std::move(connection), StatusReply{true, static_cast<Pid>(broker), brain});
  };
  while (!published && !plan.home.gone()) {
    std::array<pollfd, 2> fds{
        {{listener.get(), POLLIN, 0}, {broker_gone ? -1 : broker_exit.get(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), poll_timeout(publish_at)) < 0 && errno != EINTR) break;
    if (!broker_gone && (fds[1].revents & (POLLIN | POLLHUP))) {
      broker_gone = true;
      broker_exit.reset();
      if (plan.publish) publish_at = Clock::now() + stand_in_hold(plan.await_probe);
    }
    while (auto connection = accept_own_user(listener.get())) {
      if (publish_at) {
        // Published while this probe still waits for its answer: whoever
        // reads the breadcrumb after this probe has ended finds it.
        publish(plan);
        answer_running(std::move(*connection));
        published = true;
        break;
      }
      answer_running(std::move(*connection));
    }
    if (!published && publish_at && Clock::now() >= *publish_at) {
      publish(plan);
      published = true;
    }
  }
  listener.reset();
  remove_control(home_fd(plan.home));
  ::_exit(EXIT_OK);
}

}  // namespace

// The POSIX broker forks its stand-in (start_stand_in below); nobody starts
// it as a command.
int stand_in_main(std::span<const std::string>) {
  return report(Failure{EXIT_USAGE, "stand-in: started by the broker only, and not on this OS"});
}

Outcome<void> start_stand_in(const StandInPlan& plan, const sigset_t& child_mask) {
  const pid_t broker = ::getpid();
  // Readable once the broker has exited, at the same moment its exit becomes
  // visible to its parent's wait.
  UniqueFd broker_exit(static_cast<int>(::syscall(SYS_pidfd_open, broker, 0)));
  if (!broker_exit.valid())
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot watch the broker", errno));
  const pid_t child = ::fork();
  if (child < 0) return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot start the stand-in", errno));
  if (child > 0) return {};

  ::sigprocmask(SIG_SETMASK, &child_mask, nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  if (::fchdir(home_fd(plan.home)) != 0) ::_exit(EXIT_FAILURE_RUNTIME);
  run_stand_in(plan, std::move(broker_exit), broker);
}

}  // namespace vant
