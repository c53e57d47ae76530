// POSIX backend of process accounting: the runner is a child subreaper, and
// each process spawn() starts for a test carries the account's marker in its
// environment (read back from /proc/PID/environ: the environment a process
// was started with). Where the runner may make cgroups (cgroup v2, Linux),
// the run has a cgroup below the runner's own and each account a cgroup
// below that, made on its first process start; every child of the account is
// born in it, and its members are the account's processes, whatever
// environment they run with.
#include "platform/machinery/accounting_backend.hpp"
#include "platform/machinery/posix/accounting_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <span>
#include <string>
#include <thread>

#include "platform/internal/temp_dir_backend.hpp"
#include "platform/machinery/posix/cgroup.hpp"
#include "platform/machinery/posix/cleanup_registry.hpp"
#include "platform/machinery/posix/cleanup_steps.hpp"
#include "platform/machinery/posix/reaper.hpp"
#include "platform/machinery/posix/sentinel.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/pidfd.hpp"

namespace platform::posix {
namespace {

constexpr std::size_t READ_LIMIT = 1 << 20;

}  // namespace

std::string read_small_file(const char* path) {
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

namespace {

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
  std::string comm = read_small_file(proc_path(pid, "comm").c_str());
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// The arguments, as the process started with them, joined by spaces.
std::string command_line_of(pid_t pid) {
  std::string line = read_small_file(proc_path(pid, "cmdline").c_str());
  while (!line.empty() && line.back() == '\0') line.pop_back();
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

bool is_zombie(pid_t pid) {
  const std::string stat = read_small_file(proc_path(pid, "stat").c_str());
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

// The children of this process, as each of its threads lists them (an
// orphan is re-parented to some thread of the subreaper).
std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return children;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string list =
        read_small_file(("/proc/self/task/" + std::string(entry->d_name) + "/children").c_str());
    const char* at = list.data();
    const char* const end = list.data() + list.size();
    while (at < end) {
      int pid = 0;
      const auto [next, error] = std::from_chars(at, end, pid);
      if (error == std::errc() && pid > 0) children.push_back(pid);
      at = error == std::errc() ? next + 1 : next + 1;
    }
  }
  ::closedir(tasks);
  return children;
}

pid_t parent_of(pid_t pid) {
  const std::string stat = read_small_file(proc_path(pid, "stat").c_str());
  const std::size_t close = stat.rfind(')');
  int parent = 0;
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  std::from_chars(stat.data() + close + 4, stat.data() + stat.size(), parent);
  return parent;
}

// Whether the process carries the marker now (its pidfd opened before: the
// answer is about the process the pidfd names).
bool carries_marker(pid_t pid, std::string_view marker, bool whole_run) {
  const std::string block = read_small_file(proc_path(pid, "environ").c_str());
  const auto value = marker_value(block);
  return value && marker_matches(*value, marker, whole_run) && !is_zombie(pid);
}

// A process re-parented to the runner that the runner did not start and
// that carries no marker of the run: it came from some test's tree (a
// descendant that replaced its environment), so it belongs to the run, and
// to the tests that had started processes when it appeared.
struct Orphan {
  pid_t pid = 0;
  UniqueFd handle;
  std::vector<std::uint64_t> accounts;  // not yet told of it
  AccountedProcess seen;
  bool ended = false;
};

// The accounts of a run without cgroups, and the orphans they were given.
struct OrphanBook {
  std::mutex mutex;
  std::vector<std::uint64_t> active;  // accounts that have started a process and not ended
  std::vector<Orphan> orphans;
};

struct RunState {
  std::string run_marker;
  std::string run_cgroup;  // empty: accounts have no cgroups
  bool cgroup_required = false;
  OrphanBook book;
};

RunState& run_state() {
  static RunState* const instance = new RunState;
  return *instance;
}

// The posix side of one ProcessAccount.
struct AccountState {
  std::uint64_t id = 0;
  std::mutex mutex;
  std::string cgroup;  // its path once made, else empty
  UniqueFd cgroup_dir;
  ~AccountState() {
    cgroup_dir.reset();
    // A cgroup that still has processes stays for the run's end.
    if (!cgroup.empty()) remove_cgroup_tree(cgroup);
  }
};

AccountState* state_of(const ProcessAccount* account) {
  return account != nullptr ? static_cast<AccountState*>(account->native_job()) : nullptr;
}

AccountedProcess describe(pid_t pid) {
  return AccountedProcess{static_cast<std::uint32_t>(pid), program_of(pid), command_line_of(pid)};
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

std::vector<pid_t> find_targets(const Targets& targets) {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  if (!targets.cgroup.empty()) {
    for (const pid_t pid : cgroup_members(targets.cgroup)) {
      if (pid != self && !is_zombie(pid)) found.push_back(pid);
    }
  }
  if (!targets.marker.empty()) {
    for (const pid_t pid : all_pids()) {
      if (pid == self || std::find(found.begin(), found.end(), pid) != found.end()) continue;
      if (carries_marker(pid, targets.marker, targets.whole_run)) found.push_back(pid);
    }
  }
  return found;
}

bool signal_targets(const Targets& targets, int number, std::vector<pid_t>& asked) {
  bool none = true;
  if (!targets.cgroup.empty() && cgroup_populated(targets.cgroup)) {
    none = false;
    signal_cgroup_members(targets.cgroup, number, asked);
  }
  if (!targets.marker.empty()) {
    const pid_t self = ::getpid();
    for (const pid_t pid : all_pids()) {
      if (pid == self || !carries_marker(pid, targets.marker, targets.whole_run)) continue;
      none = false;
      if (std::find(asked.begin(), asked.end(), pid) != asked.end()) continue;
      // Found again once the pidfd names it: the signal cannot reach a
      // process that took over a reused pid.
      const UniqueFd handle = open_pidfd(pid);
      if (!handle.valid() && pidfds_supported()) continue;
      if (!carries_marker(pid, targets.marker, targets.whole_run)) continue;
      signal_through(handle, pid, number);
      asked.push_back(pid);
    }
  }
  return none;
}

void end_targets(const Targets& targets, std::chrono::milliseconds grace) {
  std::vector<pid_t> asked;
  // Asked once each, newcomers too, until none is left or the grace is over.
  if (wait_until(grace, [&] { return signal_targets(targets, SIGTERM, asked); })) return;
  if (!targets.cgroup.empty()) kill_cgroup(targets.cgroup);
  wait_until(KILL_SETTLE, [&] {
    std::vector<pid_t> each_time;
    return signal_targets(targets, SIGKILL, each_time);
  });
}

std::vector<pid_t> ended_children() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  for (const pid_t pid : all_pids()) {
    const std::string stat = read_small_file(proc_path(pid, "stat").c_str());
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

void note_adopted_orphans(std::span<const pid_t> listed) noexcept {
  auto& run = run_state();
  if (run.run_marker.empty() || !run.run_cgroup.empty()) return;
  try {
    const pid_t self = ::getpid();
    std::lock_guard lock(run.book.mutex);
    for (const pid_t pid : own_children()) {
      if (pid == sentinel_pid() || std::find(listed.begin(), listed.end(), pid) != listed.end()) continue;
      if (std::any_of(run.book.orphans.begin(), run.book.orphans.end(),
                      [&](const Orphan& known) { return known.pid == pid && !known.ended; })) {
        continue;
      }
      UniqueFd handle = open_pidfd(pid);
      if (!handle.valid() && pidfds_supported()) continue;
      // Still this process's child now that the pidfd names it; ended ones
      // are the reaper's; those with the marker are found by it.
      if (parent_of(pid) != self || is_zombie(pid) || carries_marker(pid, run.run_marker, true)) continue;
      Orphan orphan{pid, std::move(handle), run.book.active, describe(pid), false};
      run.book.orphans.push_back(std::move(orphan));
    }
  } catch (...) {
    // Out of memory: the next look tries again.
  }
}

}  // namespace platform::posix

namespace platform::machinery {
namespace {

using posix::run_state;

posix::Targets targets_of(const ProcessAccount* account) {
  auto& run = run_state();
  if (account == nullptr) return posix::Targets{run.run_marker, true, run.run_cgroup};
  const posix::AccountState* state = posix::state_of(account);
  if (state != nullptr && !state->cgroup.empty()) return posix::Targets{"", false, state->cgroup};
  return posix::Targets{account->marker(), false, ""};
}

// The orphans the account (null: the run) was given that still run, and
// those another account has ended since: each account names them.
std::vector<posix::Orphan*> orphans_of(const ProcessAccount* account) {
  std::vector<posix::Orphan*> found;
  const posix::AccountState* state = posix::state_of(account);
  for (auto& orphan : run_state().book.orphans) {
    if (account == nullptr ? !orphan.ended
                           : state != nullptr && std::find(orphan.accounts.begin(), orphan.accounts.end(),
                                                           state->id) != orphan.accounts.end()) {
      found.push_back(&orphan);
    }
  }
  return found;
}

bool orphan_running(const posix::Orphan& orphan) {
  if (orphan.ended) return false;
  if (orphan.handle.valid()) {
    pollfd ended{orphan.handle.get(), POLLIN, 0};
    return ::poll(&ended, 1, 0) == 0;
  }
  return ::kill(orphan.pid, 0) == 0;
}

bool orphans_running(const ProcessAccount* account) {
  std::lock_guard lock(run_state().book.mutex);
  const auto orphans = orphans_of(account);
  return std::any_of(orphans.begin(), orphans.end(),
                     [](const posix::Orphan* o) { return orphan_running(*o); });
}

// Ends the account's orphans (the polite request, the forced end after
// `grace`; the book is not locked meanwhile), and returns those it names:
// the ones that ran, and those another account ended.
std::vector<AccountedProcess> end_orphans(const ProcessAccount* account, std::chrono::milliseconds grace) {
  auto& book = run_state().book;
  std::vector<AccountedProcess> named;
  struct Running {
    pid_t pid;
    posix::UniqueFd handle;
  };
  std::vector<Running> running;
  {
    std::lock_guard lock(book.mutex);
    for (posix::Orphan* orphan : orphans_of(account)) {
      if (orphan_running(*orphan)) {
        named.push_back(orphan->seen);
        const int copy = orphan->handle.valid() ? ::fcntl(orphan->handle.get(), F_DUPFD_CLOEXEC, 0) : -1;
        running.push_back(Running{orphan->pid, posix::UniqueFd(copy)});
        orphan->ended = true;
      } else if (orphan->ended) {
        named.push_back(orphan->seen);
      }
    }
  }
  const auto gone = [](const Running& one) {
    if (one.handle.valid()) {
      pollfd ended{one.handle.get(), POLLIN, 0};
      return ::poll(&ended, 1, 0) > 0;
    }
    return ::kill(one.pid, 0) != 0;
  };
  const auto all_gone = [&] { return std::all_of(running.begin(), running.end(), gone); };
  for (const auto& one : running) posix::signal_through(one.handle, one.pid, SIGTERM);
  if (!running.empty() && !posix::wait_until(grace, all_gone)) {
    for (const auto& one : running) posix::signal_through(one.handle, one.pid, SIGKILL);
    posix::wait_until(posix::KILL_SETTLE, all_gone);
  }
  // Told: this account no longer names them; an ended orphan every account
  // was told of is forgotten.
  std::lock_guard lock(book.mutex);
  const posix::AccountState* state = posix::state_of(account);
  for (auto& orphan : book.orphans) {
    if (account == nullptr) orphan.accounts.clear();
    if (state != nullptr) std::erase(orphan.accounts, state->id);
  }
  std::erase_if(book.orphans,
                [](const posix::Orphan& orphan) { return orphan.ended && orphan.accounts.empty(); });
  if (state != nullptr) std::erase(book.active, state->id);
  return named;
}

}  // namespace

Result<void> enable_accounting_backend(AccountingWay asked, std::string& run_marker) noexcept {
  auto& run = run_state();
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return std::unexpected(Error::last_os_error());
  // Tells this run's processes from those of an earlier run whose runner
  // had the same pid.
  unsigned long long nonce = 0;
  backend::random_bytes(std::span(reinterpret_cast<unsigned char*>(&nonce), sizeof nonce));
  try {
    const std::string id = std::to_string(::getpid()) + "." + std::to_string(nonce % 1000000000000ULL);
    run.run_marker = id + ".";
    if (asked != AccountingWay::marker) {
      auto made = [&]() -> Result<std::string> {
        auto own = posix::own_cgroup_dir();
        if (!own) return std::unexpected(own.error());
        // Its children are born in cgroups below this one: that needs the
        // right to move processes out of it.
        const std::string procs = *own + "/cgroup.procs";
        if (::access(procs.c_str(), W_OK) != 0) {
          const Error error = Error::last_os_error();
          return std::unexpected(Error(error.kind(), procs + ": " + error.render()));
        }
        posix::remove_stale_run_cgroups(*own);
        const std::string dir = *own + "/" + posix::RUN_CGROUP_PREFIX + id;
        if (auto created = posix::make_cgroup(dir); !created) return std::unexpected(created.error());
        return dir;
      }();
      if (made) {
        run.run_cgroup = *made;
        // A process that ends without the run's end (a test program, an
        // exit on another path) still removes what is empty of it.
        std::atexit([] { posix::remove_cgroup_tree(run_state().run_cgroup); });
      } else if (asked == AccountingWay::cgroup) {
        return std::unexpected(made.error());
      }
    }
    run.cgroup_required = asked == AccountingWay::cgroup;
  } catch (...) {
    return std::unexpected(Error(ErrorKind::other, "out of memory"));
  }
  run_marker = run.run_marker;
  return {};
}

const std::string& accounting_run_marker() noexcept { return run_state().run_marker; }

const std::string& accounting_run_cgroup() noexcept { return run_state().run_cgroup; }

std::shared_ptr<void> make_account_object() noexcept {
  static std::atomic<std::uint64_t> next_id{1};
  try {
    auto state = std::make_shared<posix::AccountState>();
    state->id = next_id.fetch_add(1);
    return state;
  } catch (...) {
    return nullptr;
  }
}

Result<void> prepare_accounted_spawn(const ProcessAccount& account) {
  posix::reap_adopted_orphans_in_background();
  auto& run = run_state();
  posix::AccountState* state = posix::state_of(&account);
  if (state == nullptr) return {};
  {
    std::lock_guard lock(run.book.mutex);
    if (std::find(run.book.active.begin(), run.book.active.end(), state->id) == run.book.active.end())
      run.book.active.push_back(state->id);
  }
  if (run.run_cgroup.empty()) return {};
  std::lock_guard lock(state->mutex);
  if (state->cgroup_dir.valid()) return {};
  const std::string dir = run.run_cgroup + "/test-" + std::to_string(state->id);
  auto made = posix::make_cgroup(dir);
  // The run's cgroup was removed under it (an end of the run's accounting,
  // or someone else): made again.
  if (!made && made.error().kind() == ErrorKind::not_found && posix::make_cgroup(run.run_cgroup)) {
    made = posix::make_cgroup(dir);
  }
  if (made || made.error().kind() == ErrorKind::already_exists) {
    state->cgroup_dir.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (state->cgroup_dir.valid()) {
      state->cgroup = dir;
      return {};
    }
    made = std::unexpected(Error::last_os_error());
  }
  // Without a cgroup the account falls back to its marker, unless the run
  // asked for the guarantee of one.
  if (run.cgroup_required) return std::unexpected(made.error());
  return {};
}

int birth_cgroup(const ProcessAccount* account) noexcept {
  posix::AccountState* state = posix::state_of(account);
  return state != nullptr ? state->cgroup_dir.get() : -1;
}

std::vector<AccountedProcess> find_accounted(const ProcessAccount* account) {
  std::vector<AccountedProcess> found;
  for (const pid_t pid : posix::find_targets(targets_of(account))) found.push_back(posix::describe(pid));
  return found;
}

std::vector<AccountedProcess> end_accounted(const ProcessAccount* account, std::chrono::milliseconds settle,
                                            std::chrono::milliseconds grace) {
  const posix::Targets targets = targets_of(account);
  auto& run = run_state();
  const bool whole_run = account == nullptr;
  {
    const posix::CleanupLock listed;
    posix::note_adopted_orphans(listed.children());
  }
  std::vector<AccountedProcess> found;
  const bool cgroup_only = !targets.cgroup.empty() && targets.marker.empty();
  // A cgroup tells at once that it is empty: the common case costs no walk.
  if (!cgroup_only || posix::cgroup_populated(targets.cgroup)) {
    if (settle.count() > 0) {
      if (cgroup_only) {
        posix::wait_cgroup_empty(targets.cgroup, settle);
      } else {
        posix::wait_until(settle,
                          [&] { return posix::find_targets(targets).empty() && !orphans_running(account); });
      }
    }
    found = find_accounted(account);
    if (!found.empty()) posix::end_targets(targets, grace);
  }
  for (auto& orphan : end_orphans(account, grace)) found.push_back(std::move(orphan));
  // What was ended is collected now, so that no zombie of it stays behind.
  posix::reap_adopted_orphans();
  if (whole_run && !run.run_cgroup.empty()) posix::remove_cgroup_tree(run.run_cgroup);
  return found;
}

}  // namespace platform::machinery
