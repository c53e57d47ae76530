#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/internal/child_registry.hpp"
#include "platform/internal/start_hook.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/reap.hpp"
#include "platform/posix/start_in_cgroup.hpp"

extern char** environ;

namespace platform {

// The pid stays valid until the child is reaped, and reaping happens only
// under `mutex`; so terminate(), which signals under the same mutex, can never
// hit a recycled pid, even when another thread is blocked in wait().
struct Child::State {
  pid_t pid = -1;
  internal::ChildRegistry* registry = nullptr;  // where it is listed, if anywhere
  std::mutex mutex;
  std::optional<ExitStatus> status;  // set once reaped
  posix::UniqueFd out;
  posix::UniqueFd err;
};

namespace {

// How much one read of a child's output takes at most.
constexpr std::size_t READ_CHUNK = 64 * 1024;

Error invalid(std::string message) { return Error(ErrorKind::invalid_input, std::move(message)); }

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The parent's environment with the overrides replacing or adding entries.
Result<std::vector<std::string>> child_environment(const Command& command) {
  for (const auto& [name, value] : command.env_overrides) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      return std::unexpected(invalid("invalid environment variable name or value: " + name));
    }
  }
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool overridden = false;
    for (const auto& override_entry : command.env_overrides) overridden |= override_entry.first == name;
    if (!overridden) env.emplace_back(text);
  }
  // A name given twice keeps its last value.
  for (std::size_t i = 0; i < command.env_overrides.size(); ++i) {
    const auto& [name, value] = command.env_overrides[i];
    bool later = false;
    for (std::size_t j = i + 1; j < command.env_overrides.size(); ++j)
      later |= command.env_overrides[j].first == name;
    if (!later) env.push_back(name + "=" + value);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct Pipe {
  posix::UniqueFd read;
  posix::UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(Error::last_os_error());
  return Pipe{posix::UniqueFd(fds[0]), posix::UniqueFd(fds[1])};
}

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attr_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

Result<void> check(int rc) {
  if (rc != 0) return std::unexpected(Error::from_os(rc));
  return {};
}

}  // namespace

Result<Child> start_child(const Command& command, internal::ChildRegistry* registry) {
  if (has_nul(command.program)) return std::unexpected(invalid("program name contains a NUL byte"));
  for (const auto& arg : command.args) {
    if (has_nul(arg)) return std::unexpected(invalid("argument contains a NUL byte"));
  }
  std::string path = command.program;
  if (path.find('/') == std::string::npos) {
    auto found = find_program(path);
    if (!found) return std::unexpected(found.error());
    path = std::move(*found);
  }
  auto env_strings = child_environment(command);
  if (!env_strings) return std::unexpected(env_strings.error());

  std::vector<std::string> arg_strings;
  arg_strings.push_back(command.program);
  arg_strings.insert(arg_strings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = pointers(arg_strings);
  std::vector<char*> envp = pointers(*env_strings);

  SpawnActions actions;
  SpawnAttributes attributes;
  auto state = std::make_unique<Child::State>();
  Pipe out_pipe, err_pipe;

  if (command.stdin_mode == StdinMode::empty) {
    if (auto r =
            check(::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
        !r) {
      return std::unexpected(r.error());
    }
  }
  const auto add_pipe = [&](OutputMode mode, int target, Pipe& pipe) -> Result<void> {
    if (mode != OutputMode::pipe) return {};
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    pipe = std::move(*made);
    return check(::posix_spawn_file_actions_adddup2(actions.get(), pipe.write.get(), target));
  };
  if (auto r = add_pipe(command.stdout_mode, STDOUT_FILENO, out_pipe); !r) return std::unexpected(r.error());
  if (auto r = add_pipe(command.stderr_mode, STDERR_FILENO, err_pipe); !r) return std::unexpected(r.error());
  // Whatever descriptor some library opened without close-on-exec stays here.
  if (auto r = check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1)); !r) {
    return std::unexpected(r.error());
  }

  // The child starts with no blocked signals and default dispositions, even
  // when this process ignores SIGPIPE or blocks signals in its threads.
  sigset_t empty_mask, all_signals;
  sigemptyset(&empty_mask);
  sigfillset(&all_signals);
  if (auto r = check(::posix_spawnattr_setsigmask(attributes.get(), &empty_mask)); !r)
    return std::unexpected(r.error());
  if (auto r = check(::posix_spawnattr_setsigdefault(attributes.get(), &all_signals)); !r) {
    return std::unexpected(r.error());
  }
  if (auto r =
          check(::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
      !r) {
    return std::unexpected(r.error());
  }

  // glibc's posix_spawn reports a failed exec as its result, so a program
  // that cannot start is an error here and never a child exiting with 127.
  pid_t pid = -1;
  {
    // Started and listed under one lock, so an interrupt clean-up either
    // finds the child or runs before it exists.
    std::unique_lock<internal::ChildRegistry> listing;
    if (registry != nullptr) listing = std::unique_lock(*registry);
    internal::run_start_hook();
    // A child of a process account with a cgroup is born in it.
    if (const int cgroup = registry != nullptr ? registry->birth_cgroup() : -1; cgroup >= 0) {
      const posix::BirthPlan plan{
          path.c_str(),         argv.data(),          envp.data(), command.stdin_mode == StdinMode::empty,
          out_pipe.write.get(), err_pipe.write.get(), cgroup};
      auto started = posix::start_in_cgroup(plan);
      if (!started) return std::unexpected(started.error());
      pid = *started;
    } else if (auto r = check(::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(),
                                            envp.data()));
               !r) {
      return std::unexpected(r.error());
    }
    if (registry != nullptr) registry->add_child(static_cast<std::uint32_t>(pid), nullptr);
  }
  state->pid = pid;
  state->registry = registry;
  state->out = std::move(out_pipe.read);
  state->err = std::move(err_pipe.read);
  return Child(state.release());
}

Child::Child(Child&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

Child::~Child() { close(); }

std::uint32_t Child::pid() const noexcept { return state_ ? static_cast<std::uint32_t>(state_->pid) : 0; }

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (state_ == nullptr) return std::unexpected(invalid("child handle is closed"));
  std::lock_guard lock(state_->mutex);
  if (state_->status) return state_->status;
  int raw = 0;
  const pid_t got = posix::reap_child(state_->pid, &raw, WNOHANG, state_->registry);
  if (got < 0) return std::unexpected(Error::last_os_error());
  if (got == 0) return std::optional<ExitStatus>();
  state_->status = decode_status(raw);
  return state_->status;
}

Result<void> Child::terminate() {
  if (state_ == nullptr) return std::unexpected(invalid("child handle is closed"));
  std::lock_guard lock(state_->mutex);
  if (state_->status) return {};
  // An ended but unreaped child is a zombie: the signal is accepted and harmless.
  if (::kill(state_->pid, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(Error::last_os_error());
  return {};
}

Result<ExitStatus> Child::wait() {
  if (state_ == nullptr) return std::unexpected(invalid("child handle is closed"));
  {
    std::lock_guard lock(state_->mutex);
    if (state_->status) return *state_->status;
  }
  // Block until the child has ended without reaping it, then reap under the
  // lock: until then its pid cannot be reused.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    if (errno == ECHILD) break;  // possibly reaped by a concurrent wait() below
    return std::unexpected(Error::last_os_error());
  }
  std::lock_guard lock(state_->mutex);
  if (state_->status) return *state_->status;
  int raw = 0;
  const pid_t got = posix::reap_child(state_->pid, &raw, 0, state_->registry);
  if (got < 0) return std::unexpected(Error::last_os_error());
  state_->status = decode_status(raw);
  return *state_->status;
}

Result<CapturedOutput> Child::read_output() {
  if (state_ == nullptr) return std::unexpected(invalid("child handle is closed"));
  CapturedOutput output;
  struct Stream {
    posix::UniqueFd& fd;
    std::string& bytes;
  } streams[] = {{state_->out, output.stdout_bytes}, {state_->err, output.stderr_bytes}};
  for (;;) {
    pollfd fds[2];
    Stream* owners[2];
    nfds_t count = 0;
    for (auto& stream : streams) {
      if (!stream.fd.valid()) continue;
      fds[count] = pollfd{stream.fd.get(), POLLIN, 0};
      owners[count++] = &stream;
    }
    if (count == 0) return output;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::last_os_error());
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      // Read straight into the stream's bytes: no buffer of this size may
      // live on the stack of a worker thread, which can be small.
      std::string& bytes = owners[i]->bytes;
      const std::size_t before = bytes.size();
      bytes.resize(before + READ_CHUNK);
      const ssize_t got = ::read(fds[i].fd, bytes.data() + before, READ_CHUNK);
      bytes.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::unexpected(Error::last_os_error());
      }
      if (got == 0) owners[i]->fd.reset();  // end of this stream
    }
  }
}

void Child::close_stdout() noexcept {
  if (state_ != nullptr) state_->out.reset();
}

void Child::close() noexcept {
  if (state_ == nullptr) return;
  std::unique_ptr<State> state(std::exchange(state_, nullptr));
  if (state->status) return;
  if (state->registry != nullptr) {
    state->registry->release_unwaited(static_cast<std::uint32_t>(state->pid));
    return;
  }
  // Listed nowhere, so no one collects it later: reaped now if it has ended.
  int raw = 0;
  (void)posix::reap_child(state->pid, &raw, WNOHANG, nullptr);
}

}  // namespace platform
