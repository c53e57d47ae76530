#include "platform/machinery/posix/sentinel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "platform/machinery/interrupt.hpp"
#include "platform/machinery/posix/accounting_scan.hpp"
#include "platform/machinery/process_accounting.hpp"
#include "platform/machinery/posix/cgroup.hpp"
#include "platform/machinery/posix/cleanup_steps.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/pidfd.hpp"

namespace platform::posix {
namespace {

// One message per registry change: a kind byte, then a pid or a path.
enum class Note : char {
  add_child = 'C',
  forget_child = 'c',
  add_dir = 'D',
  forget_dir = 'd',
  stand_down = 'X',
  run_marker = 'M',
  run_cgroup = 'G',
};

// A path longer than this cannot have been made by mkdir.
constexpr std::size_t MAX_MESSAGE = 1 + PATH_MAX;

// The runner's end of the socket; used only with the registry lock held.
int link_fd = -1;

void send_note(Note note, const void* payload, std::size_t size) noexcept {
  if (link_fd < 0 || size + 1 > MAX_MESSAGE) return;
  char kind = static_cast<char>(note);
  // Sent from the two pieces in place: callers may run on small worker stacks.
  iovec pieces[2] = {{&kind, 1}, {const_cast<void*>(payload), size}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = size > 0 ? 2 : 1;
  for (;;) {
    if (::sendmsg(link_fd, &message, MSG_NOSIGNAL) >= 0) return;
    if (errno == EINTR) continue;
    // The sentinel has gone: nothing more to tell it.
    ::close(link_fd);
    link_fd = -1;
    return;
  }
}

// ---- In the sentinel process ----

// A child of the runner, held by a pidfd where the system has them: once the
// runner is gone its ended children are reaped by someone else and their
// pids may be reused, but a pidfd keeps naming the process it was opened for.
struct Watched {
  pid_t pid;
  UniqueFd handle;

  bool has_ended() const {
    if (handle.valid()) {
      pollfd ready{handle.get(), POLLIN, 0};
      return ::poll(&ready, 1, 0) > 0;
    }
    return ::kill(pid, 0) != 0 && errno == ESRCH;
  }

  void signal(int number) const { signal_through(handle, pid, number); }
};

class Watch {
 public:
  // Applies one message; one that makes no sense changes nothing.
  void apply(const char* message, std::size_t size) {
    if (size == 0) return;
    const auto note = static_cast<Note>(message[0]);
    const std::string_view payload(message + 1, size - 1);
    pid_t pid = 0;
    const bool has_pid = payload.size() == sizeof pid;
    if (has_pid) std::memcpy(&pid, payload.data(), sizeof pid);
    switch (note) {
      case Note::add_child:
        if (has_pid) children_.push_back(Watched{pid, open_pidfd(pid)});
        break;
      case Note::forget_child:
        if (has_pid) std::erase_if(children_, [&](const Watched& child) { return child.pid == pid; });
        break;
      case Note::add_dir: dirs_.emplace_back(payload); break;
      case Note::forget_dir:
        if (const auto found = std::find(dirs_.begin(), dirs_.end(), payload); found != dirs_.end()) {
          dirs_.erase(found);
        }
        break;
      case Note::stand_down:
        children_.clear();
        dirs_.clear();
        run_marker_.clear();
        run_cgroup_.clear();
        break;
      case Note::run_marker: run_marker_ = payload; break;
      case Note::run_cgroup: run_cgroup_ = payload; break;
    }
  }

  // The runner's own interrupt clean-up, for a runner that could not run it:
  // its listed children and every process of the run, by its marker (also
  // one started just before the runner's end and not yet listed) and by its
  // cgroup; then the run's cgroups and temporary directories are removed.
  void clean_up() {
    const Targets run{run_marker_, true, run_cgroup_};
    for (const auto& child : children_) child.signal(SIGTERM);
    const auto children_ended = [this] {
      return std::all_of(children_.begin(), children_.end(),
                         [](const Watched& child) { return child.has_ended(); });
    };
    std::vector<pid_t> asked;
    if (!wait_until(INTERRUPT_GRACE,
                    [&] { return signal_targets(run, SIGTERM, asked) && children_ended(); })) {
      for (const auto& child : children_) {
        if (!child.has_ended()) child.signal(SIGKILL);
      }
      if (!run_cgroup_.empty()) kill_cgroup(run_cgroup_);
      wait_until(KILL_SETTLE, [&] {
        std::vector<pid_t> each_time;
        return signal_targets(run, SIGKILL, each_time) && children_ended();
      });
    }
    if (!run_cgroup_.empty()) remove_cgroup_tree(run_cgroup_);
    remove_temp_dirs(dirs_);
  }

 private:
  std::vector<Watched> children_;
  std::vector<std::string> dirs_;
  std::string run_marker_;
  std::string run_cgroup_;
};

// The sentinel is a copy of the runner, so it carries whatever marker the
// runner was started with (a runner run by another runner's test): that
// test's end must not count it as a leak. The marker's value in this
// process's environment block (what /proc/PID/environ shows, between the
// addresses the kernel lists in /proc/self/stat) is overwritten in place.
void drop_inherited_marker() {
  char stat[2048];
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return;
  const std::string_view text(stat, static_cast<std::size_t>(got));
  std::size_t at = text.rfind(')');
  if (at == std::string_view::npos) return;
  // After "pid (name)", field 3 is the state; env_start and env_end are
  // fields 50 and 51.
  unsigned long long start = 0, end = 0;
  for (int field = 3; field <= 51 && at != std::string_view::npos; ++field) {
    at = text.find(' ', at + 1);
    if (at == std::string_view::npos) return;
    if (field == 50) start = std::strtoull(text.data() + at + 1, nullptr, 10);
    if (field == 51) end = std::strtoull(text.data() + at + 1, nullptr, 10);
  }
  if (start == 0 || end <= start) return;
  char* const block = reinterpret_cast<char*>(static_cast<std::uintptr_t>(start));
  const std::size_t size = static_cast<std::size_t>(end - start);
  const std::string name = std::string(ACCOUNT_VARIABLE) + "=";
  for (std::size_t entry = 0; entry < size;) {
    const std::size_t length = ::strnlen(block + entry, size - entry);
    if (length >= name.size() && std::memcmp(block + entry, name.data(), name.size()) == 0) {
      std::memset(block + entry + name.size(), '-', length - name.size());
    }
    entry += length + 1;
  }
}

// Out of the runner's way: its own session (a terminal's hang-up or a kill of
// the runner's process group does not reach it), no signal that ends it but
// SIGKILL, and no descriptor of the runner's but the link, so it never keeps
// a pipe of the runner's caller open. Returns the link's descriptor.
int detach(int link) {
  ::setsid();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  for (const int number :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2}) {
    ::sigaction(number, &ignore, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  const int moved = ::fcntl(link, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) ::_exit(1);
  const int null = ::open("/dev/null", O_RDWR);
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (null >= 0) {
      ::dup2(null, standard);
    } else {
      ::close(standard);
    }
  }
  if (::close_range(static_cast<unsigned>(moved) + 1, ~0u, 0) != 0) {
    // A kernel without close_range: one by one, up to the descriptor limit.
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = moved + 1; fd < (limit > 0 ? limit : 1024); ++fd) ::close(fd);
  }
  for (int fd = STDERR_FILENO + 1; fd < moved; ++fd) ::close(fd);
  ::prctl(PR_SET_NAME, "sentinel", 0, 0, 0);
  drop_inherited_marker();
  return moved;
}

// The sentinel's pid, once started: a child of the runner (a subreaper), and
// not an orphan of any test's.
std::atomic<pid_t> sentinel_process{0};

[[noreturn]] void sentinel_main(int inherited_link) {
  const int link = detach(inherited_link);
  const pid_t self = ::getpid();
  if (::send(link, &self, sizeof self, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof self)) ::_exit(1);
  Watch watch;
  std::vector<char> message(MAX_MESSAGE + 1);
  for (;;) {
    const ssize_t got = ::recv(link, message.data(), message.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    // The runner has gone (or the link broke, which only its end can cause).
    if (got <= 0) break;
    // Longer than any message sent: cut off, so not applied.
    if (static_cast<std::size_t>(got) > MAX_MESSAGE) continue;
    watch.apply(message.data(), static_cast<std::size_t>(got));
  }
  watch.clean_up();
  ::_exit(0);
}

Result<void> fork_sentinel(std::span<const pid_t> children, std::span<const std::string> temp_dirs) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    return std::unexpected(Error::last_os_error());
  UniqueFd runner_end(ends[0]);
  UniqueFd sentinel_end(ends[1]);

  // Forked twice, so the sentinel is nobody's child here: it is never left a
  // zombie of ours, and no wait of ours can collect it.
  const pid_t middle = ::fork();
  if (middle < 0) return std::unexpected(Error::last_os_error());
  if (middle == 0) {
    // The sentinel must not hold the runner's end: its end is how it learns
    // that the runner has gone.
    runner_end.reset();
    const pid_t sentinel = ::fork();
    if (sentinel == 0) sentinel_main(sentinel_end.get());
    ::_exit(sentinel < 0 ? 1 : 0);
  }
  sentinel_end.reset();
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(middle, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  // ECHILD: SIGCHLD is ignored and the middle process was reaped unseen.
  if (reaped < 0 && errno != ECHILD) return std::unexpected(Error::last_os_error());
  if (reaped == middle && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
    return std::unexpected(Error(ErrorKind::other, "the sentinel process could not be started"));
  }

  pid_t sentinel = 0;
  ssize_t got = 0;
  do {
    got = ::recv(runner_end.get(), &sentinel, sizeof sentinel, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof sentinel)) {
    return std::unexpected(Error(ErrorKind::other, "the sentinel process could not be started"));
  }
  sentinel_process.store(sentinel);
  link_fd = runner_end.release();
  for (const pid_t pid : children) sentinel_add_child(pid);
  for (const auto& dir : temp_dirs) sentinel_add_temp_dir(dir);
  return {};
}

}  // namespace

Result<void> start_sentinel(std::span<const pid_t> children, std::span<const std::string> temp_dirs) {
  static std::optional<Result<void>> outcome;
  if (!outcome) outcome = fork_sentinel(children, temp_dirs);
  return *outcome;
}

void sentinel_add_child(pid_t pid) noexcept { send_note(Note::add_child, &pid, sizeof pid); }

void sentinel_forget_child(pid_t pid) noexcept { send_note(Note::forget_child, &pid, sizeof pid); }

void sentinel_add_temp_dir(const std::string& path) noexcept {
  send_note(Note::add_dir, path.data(), path.size());
}

void sentinel_forget_temp_dir(const std::string& path) noexcept {
  send_note(Note::forget_dir, path.data(), path.size());
}

void sentinel_set_run_marker(const std::string& marker) noexcept {
  send_note(Note::run_marker, marker.data(), marker.size());
}

void sentinel_set_run_cgroup(const std::string& path) noexcept {
  send_note(Note::run_cgroup, path.data(), path.size());
}

pid_t sentinel_pid() noexcept { return sentinel_process.load(); }

void sentinel_stand_down() noexcept { send_note(Note::stand_down, nullptr, 0); }

}  // namespace platform::posix
