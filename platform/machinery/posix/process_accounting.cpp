// POSIX backend of process accounting: the runner is a child subreaper, and
// the processes of an account are found by the marker in their environment,
// read back from /proc/PID/environ (the environment a process was started
// with; a process may change its own copy, but not what it passed on).
#include "platform/machinery/accounting_backend.hpp"
#include "platform/machinery/posix/accounting_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/internal/temp_dir_backend.hpp"
#include "platform/machinery/posix/cleanup_steps.hpp"
#include "platform/machinery/posix/reaper.hpp"
#include "platform/posix/fd.hpp"

namespace platform::posix {
namespace {

constexpr std::size_t READ_LIMIT = 1 << 20;

// The whole of a small /proc file; empty when it cannot be read.
std::string read_proc_file(const char* path) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  std::string bytes;
  std::array<char, 4096> chunk;
  while (bytes.size() < READ_LIMIT) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return bytes;
}

std::string proc_path(pid_t pid, const char* entry) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), entry);
  return path;
}

// The value of the marker variable in an environment block (entries ended
// by NUL bytes), or nothing.
std::optional<std::string_view> marker_value(std::string_view environ_block) {
  const std::string name = std::string(ACCOUNT_VARIABLE) + "=";
  while (!environ_block.empty()) {
    const std::size_t end = environ_block.find('\0');
    const std::string_view entry = environ_block.substr(0, end);
    if (entry.starts_with(name)) return entry.substr(name.size());
    if (end == std::string_view::npos) break;
    environ_block.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The program: the executable's path where the system tells it (our own
// user's processes), else the short name the kernel keeps.
std::string program_of(pid_t pid) {
  char target[4096];
  const std::string exe = proc_path(pid, "exe");
  const ssize_t got = ::readlink(exe.c_str(), target, sizeof target - 1);
  if (got > 0) return std::string(target, static_cast<std::size_t>(got));
  std::string comm = read_proc_file(proc_path(pid, "comm").c_str());
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// The arguments, as the process started with them, joined by spaces.
std::string command_line_of(pid_t pid) {
  std::string line = read_proc_file(proc_path(pid, "cmdline").c_str());
  while (!line.empty() && line.back() == '\0') line.pop_back();
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

bool is_zombie(pid_t pid) {
  const std::string stat = read_proc_file(proc_path(pid, "stat").c_str());
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return pids;
  while (const dirent* entry = ::readdir(dir)) {
    int pid = 0;
    const char* name = entry->d_name;
    const char* end = name + std::char_traits<char>::length(name);
    const auto [at, error] = std::from_chars(name, end, pid);
    if (error == std::errc() && at == end && pid > 0) pids.push_back(pid);
  }
  ::closedir(dir);
  return pids;
}

struct Account {
  std::string run_marker;
};

Account& account_state() {
  static Account* const instance = new Account;
  return *instance;
}

}  // namespace

bool marker_matches(std::string_view value, std::string_view marker, bool whole_run) noexcept {
  // A runner started by another runner's test passes the outer marker on
  // before its own: the value is a list of markers separated by spaces.
  while (!value.empty()) {
    const std::size_t end = value.find(' ');
    const std::string_view one = value.substr(0, end);
    if (whole_run ? one.starts_with(marker) : one == marker) return true;
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return false;
}

std::vector<pid_t> find_marked_pids(std::string_view marker, bool whole_run) {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  for (const pid_t pid : all_pids()) {
    if (pid == self) continue;
    const std::string block = read_proc_file(proc_path(pid, "environ").c_str());
    const auto value = marker_value(block);
    if (!value || !marker_matches(*value, marker, whole_run)) continue;
    // A zombie has ended already: it only waits to be reaped.
    if (is_zombie(pid)) continue;
    found.push_back(pid);
  }
  return found;
}

std::vector<pid_t> ended_children() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  for (const pid_t pid : all_pids()) {
    const std::string stat = read_proc_file(proc_path(pid, "stat").c_str());
    // "pid (name) S ppid ...": the name may hold anything, so the fields are
    // read after its last parenthesis.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size() || stat[close + 2] != 'Z') continue;
    int parent = 0;
    const char* from = stat.data() + close + 4;
    const auto [at, error] = std::from_chars(from, stat.data() + stat.size(), parent);
    if (error == std::errc() && parent == self) found.push_back(pid);
  }
  return found;
}

void end_marked(std::string_view marker, bool whole_run, std::chrono::milliseconds grace,
                std::vector<pid_t>* first_found) {
  std::vector<pid_t> asked;
  const auto ask_newcomers = [&] {
    const auto pids = find_marked_pids(marker, whole_run);
    for (const pid_t pid : pids) {
      if (std::find(asked.begin(), asked.end(), pid) != asked.end()) continue;
      ::kill(pid, SIGTERM);
      asked.push_back(pid);
    }
    return pids.empty();
  };
  const auto initial = find_marked_pids(marker, whole_run);
  if (first_found != nullptr) *first_found = initial;
  if (initial.empty()) return;
  if (!wait_until(grace, ask_newcomers)) {
    const auto all_gone = [&] {
      const auto pids = find_marked_pids(marker, whole_run);
      for (const pid_t pid : pids) ::kill(pid, SIGKILL);
      return pids.empty();
    };
    wait_until(KILL_SETTLE, all_gone);
  }
}

}  // namespace platform::posix

namespace platform::machinery {

bool enable_accounting_backend(std::string& run_marker) noexcept {
  auto& state = posix::account_state();
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return false;
  // Tells this run's processes from those of an earlier run whose runner
  // had the same pid.
  unsigned long long nonce = 0;
  backend::random_bytes(std::span(reinterpret_cast<unsigned char*>(&nonce), sizeof nonce));
  try {
    state.run_marker = std::to_string(::getpid()) + "." + std::to_string(nonce % 1000000000000ULL) + ".";
  } catch (...) {
    return false;
  }
  run_marker = state.run_marker;
  return true;
}

const std::string& accounting_run_marker() noexcept { return posix::account_state().run_marker; }

std::shared_ptr<void> make_account_object() noexcept { return nullptr; }

void note_accounted_spawn() noexcept { posix::reap_adopted_orphans_in_background(); }

std::vector<AccountedProcess> find_accounted(const ProcessAccount* account) {
  const std::string_view marker = account != nullptr ? account->marker() : accounting_run_marker();
  const bool whole_run = account == nullptr;
  std::vector<AccountedProcess> found;
  for (const pid_t pid : posix::find_marked_pids(marker, whole_run)) {
    found.push_back(AccountedProcess{static_cast<std::uint32_t>(pid), posix::program_of(pid),
                                     posix::command_line_of(pid)});
  }
  return found;
}

std::vector<AccountedProcess> end_accounted(const ProcessAccount* account, std::chrono::milliseconds settle,
                                            std::chrono::milliseconds grace) {
  const std::string_view marker = account != nullptr ? account->marker() : accounting_run_marker();
  const bool whole_run = account == nullptr;
  std::vector<AccountedProcess> found = find_accounted(account);
  if (found.empty()) return found;
  if (settle.count() > 0) {
    posix::wait_until(settle, [&] { return posix::find_marked_pids(marker, whole_run).empty(); });
    found = find_accounted(account);
    if (found.empty()) return found;
  }
  posix::end_marked(marker, whole_run, grace, nullptr);
  // What was ended is collected now, so that no zombie of it stays behind.
  posix::reap_adopted_orphans();
  return found;
}

}  // namespace platform::machinery
