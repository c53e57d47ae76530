#include "vant/posix/stand_in.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "vant/posix/control_socket.hpp"
#include "vant/posix/home_state.hpp"
#include "vant/process_id.hpp"

namespace vant {
namespace {

// True once the inotify queue holds an open of the watched breadcrumb.
bool breadcrumb_opened(int inotify) {
  alignas(inotify_event) std::array<char, 4096> buffer{};
  bool opened = false;
  while (true) {
    const auto length = ::read(inotify, buffer.data(), buffer.size());
    if (length <= 0) return opened;
    for (std::size_t offset = 0; offset < static_cast<std::size_t>(length);) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
      if (event->mask & IN_OPEN) opened = true;
      offset += sizeof(inotify_event) + event->len;
    }
  }
}

// Writes the breadcrumb and returns an inotify descriptor that reports the
// first open of exactly that file. The watch is placed on the temporary file
// before it is renamed into place, so no reader can open it unseen.
UniqueFd publish_watched(const StandInPlan& plan) {
  auto temp = write_temp_file(plan.home, BREADCRUMB_NAME, breadcrumb_json(plan.brain, plan.generation));
  if (!temp) {
    report(temp.error());
    return {};
  }
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // The stand-in's working directory is the home, so the short name works.
  if (inotify.valid() && ::inotify_add_watch(inotify.get(), temp->c_str(), IN_OPEN) < 0) inotify.reset();
  if (auto published = publish_file(plan.home, *temp, BREADCRUMB_NAME); !published) report(published.error());
  return inotify;
}

[[noreturn]] void run_stand_in(const StandInPlan& plan, UniqueFd broker_exit, pid_t broker) {
  UniqueFd listener(plan.listener);
  UniqueFd inotify;
  bool broker_gone = false;
  while (!plan.home.gone()) {
    std::array<pollfd, 3> fds{{{listener.get(), POLLIN, 0},
                               {inotify.get(), POLLIN, 0},
                               {broker_gone ? -1 : broker_exit.get(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), static_cast<int>(HOME_CHECK.count())) < 0 && errno != EINTR) break;
    if (!broker_gone && (fds[2].revents & (POLLIN | POLLHUP))) {
      broker_gone = true;
      broker_exit.reset();
      if (plan.publish) inotify = publish_watched(plan);
    }
    // Check for a reader before every answer, not once per wake-up: a probe
    // that follows a read of the new breadcrumb must find the daemon gone,
    // even when it connects while earlier probes are still being answered.
    bool breadcrumb_read = false;
    while (!(breadcrumb_read = inotify.valid() && breadcrumb_opened(inotify.get()))) {
      auto connection = accept_own_user(listener.get());
      if (!connection) break;
      const Pid brain = process_is_ending(plan.brain) ? 0 : plan.brain;
      answer(std::move(*connection), StatusReply{true, static_cast<Pid>(broker), brain});
    }
    if (breadcrumb_read) break;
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
