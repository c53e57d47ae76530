/*
 * Finds the cgroup v2 hierarchy in the text of /proc files, then makes, watches, signals, kills
 * and removes cgroups through plain file operations on their directories. The parsers work on text
 * passed in, and the functions that touch the system feed them what they read. Waiting rereads
 * cgroup.events between polls. Killing prefers one write to a control file and falls back on
 * signalling members one by one. No state is kept between calls: every answer comes from the file
 * system at that moment, so a result may be outdated once it is returned.
 */
#include "platform/machinery/posix/cgroup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <thread>

#include "platform/machinery/posix/accounting_scan.hpp"
#include "platform/posix/fd.hpp"
#include "platform/posix/pidfd.hpp"

namespace platform::posix {
namespace {

// The longest wait between two looks at cgroup.events: the kernel's notice
// wakes the wait earlier.
constexpr std::chrono::milliseconds EVENTS_POLL{50};
// Bounds the wait for a freeze in kill_cgroup(), which goes on to kill even when the limit passes.
constexpr std::chrono::milliseconds FREEZE_LIMIT{1000};

// The views point into the caller's text, which must outlive them. A run of blanks yields no empty
// field: "a  b" gives "a" and "b".
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = line.find(' ');
    fields.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  return fields;
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // All three octal digits must be present and valid, otherwise the backslash is copied as it
    // stands. "\040" parses to 32, a blank; i then moves on by 3 here and by 1 in the loop, past
    // all four characters.
    if (text[i] == '\\' && i + 3 < text.size()) {
      int value = 0;
      const auto [at, error] = std::from_chars(text.data() + i + 1, text.data() + i + 4, value, 8);
      if (error == std::errc() && at == text.data() + i + 4) {
        out += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// "key value" lines of cgroup.events: the value of `key`, or nothing.
std::optional<std::string_view> event_value(std::string_view events, std::string_view key) {
  while (!events.empty()) {
    const std::size_t end = events.find('\n');
    const std::string_view line = events.substr(0, end);
    // The blank right after the key rules out longer names that merely begin with it. With
    // "populated 1" and "frozen 0" as lines, the key "frozen" yields "0".
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
      return line.substr(key.size() + 1);
    if (end == std::string_view::npos) break;
    events.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Reading at offset 0 lets one descriptor be reread for fresh content without seeking. A failed
// read gives an empty string, which wait_event() takes to mean that the cgroup is gone.
std::string read_events(int fd) {
  char buffer[256];
  const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// Waits until cgroup.events says `key` is `wanted`, up to `limit`. A cgroup
// that is gone counts as `gone_means`.
bool wait_event(const std::string& dir, std::string_view key, std::string_view wanted,
                std::chrono::milliseconds limit, bool gone_means) {
  const UniqueFd events(::open((dir + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC));
  if (!events.valid()) return gone_means;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The state is read before the deadline is checked, so even a zero limit gets one look.
    // Reading before polling also means that a change after the read wakes the poll.
    const std::string text = read_events(events.get());
    if (text.empty()) return gone_means;
    if (event_value(text, key) == wanted) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than one left counts as expired.
    if (left.count() <= 0) return false;
    pollfd notice{events.get(), POLLPRI, 0};
    ::poll(&notice, 1, static_cast<int>(std::min(left, EVENTS_POLL).count()));
  }
}

// The file is opened without O_CREAT, so a control the kernel does not offer makes this return
// false; kill_cgroup() relies on that to choose its fallback. A short write counts as failure too.
bool write_control(const std::string& dir, const char* file, std::string_view value) {
  const UniqueFd control(::open((dir + "/" + file).c_str(), O_WRONLY | O_CLOEXEC));
  return control.valid() &&
         ::write(control.get(), value.data(), value.size()) == static_cast<ssize_t>(value.size());
}

std::vector<std::string> subdirectories(const std::string& dir) {
  std::vector<std::string> found;
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    // A cgroup's control files are regular files, so the directories among its entries are its
    // child cgroups.
    if (entry->d_type == DT_DIR && name != "." && name != "..")
      found.push_back(dir + "/" + std::string(name));
  }
  ::closedir(listing);
  return found;
}

void collect_members(const std::string& dir, std::vector<pid_t>& members) {
  const std::string procs = read_small_file((dir + "/cgroup.procs").c_str());
  std::string_view rest = procs;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    int pid = 0;
    const auto [at, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
    // A pid of 0 stands for a process outside this pid namespace. It must not get through, since
    // kill() with 0 would signal the caller's own process group.
    if (error == std::errc() && pid > 0) members.push_back(pid);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (const auto& below : subdirectories(dir)) collect_members(below, members);
}

// Whether the process is in the cgroup or below it, as its own
// /proc/PID/cgroup says (read after its pidfd was opened: the pidfd then
// names this very process).
bool member_of(pid_t pid, const std::string& dir, const std::string& mount_point) {
  const auto path =
      find_own_cgroup_path(read_small_file(("/proc/" + std::to_string(pid) + "/cgroup").c_str()));
  if (!path) return false;
  const std::string full = mount_point + (*path == "/" ? "" : *path);
  // The slash check keeps siblings apart: for a dir ending in "test-1", a path ending in "test-12"
  // shares the prefix but is not below it.
  return full == dir || (full.size() > dir.size() && full.starts_with(dir) && full[dir.size()] == '/');
}

}  // namespace

std::optional<Cgroup2Mount> find_cgroup2_mount(std::string_view mountinfo) {
  while (!mountinfo.empty()) {
    const std::size_t end = mountinfo.find('\n');
    const std::string_view line = mountinfo.substr(0, end);
    // "ID PARENT MAJ:MIN ROOT MOUNT_POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS"
    const auto fields = fields_of(line);
    // The number of optional fields varies, so the type is found through the "-" that ends them,
    // not by a fixed index. The root and the mount point come before them and stay at 3 and 4.
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() >= 5 && separator != fields.end() && separator + 1 != fields.end() &&
        *(separator + 1) == "cgroup2") {
      return Cgroup2Mount{unescape(fields[4]), unescape(fields[3])};
    }
    if (end == std::string_view::npos) break;
    mountinfo.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string> find_own_cgroup_path(std::string_view proc_cgroup) {
  while (!proc_cgroup.empty()) {
    const std::size_t end = proc_cgroup.find('\n');
    const std::string_view line = proc_cgroup.substr(0, end);
    // On a hybrid system the v1 hierarchies have lines of their own with other numbers; these are
    // skipped.
    if (line.starts_with("0::")) return std::string(line.substr(3));
    if (end == std::string_view::npos) break;
    proc_cgroup.remove_prefix(end + 1);
  }
  return std::nullopt;
}

Result<std::string> own_cgroup_dir() {
  const auto mount = find_cgroup2_mount(read_small_file("/proc/self/mountinfo"));
  if (!mount) return std::unexpected(Error(ErrorKind::not_found, "no cgroup v2 hierarchy is mounted"));
  auto path = find_own_cgroup_path(read_small_file("/proc/self/cgroup"));
  if (!path) return std::unexpected(Error(ErrorKind::not_found, "/proc/self/cgroup names no cgroup v2"));
  // A mount of part of the hierarchy shows the paths below its root.
  if (mount->root != "/") {
    // With root "/a", mount point "/sys/fs/cgroup" and path "/a/b", the result is
    // "/sys/fs/cgroup/b".
    if (!path->starts_with(mount->root)) {
      return std::unexpected(
          Error(ErrorKind::not_found, "this process's cgroup " + *path + " is outside the mounted part"));
    }
    path->erase(0, mount->root.size());
  }
  // The hierarchy's top becomes an empty suffix, so the returned directory has no trailing slash
  // and callers can append "/name".
  if (*path == "/") path->clear();
  return mount->mount_point + *path;
}

Result<void> make_cgroup(const std::string& dir) {
  // A directory that already exists is an error as well, so success means this call made it.
  if (::mkdir(dir.c_str(), 0755) != 0) {
    const Error error = Error::last_os_error();
    return std::unexpected(Error(error.kind(), dir + ": " + error.render()));
  }
  return {};
}

bool cgroup_populated(const std::string& dir) {
  const UniqueFd events(::open((dir + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC));
  // The view from event_value() points into a temporary string, which lives until the end of this
  // full expression; storing the view would leave it dangling.
  return events.valid() && event_value(read_events(events.get()), "populated") == "1";
}

bool wait_cgroup_empty(const std::string& dir, std::chrono::milliseconds limit) {
  return wait_event(dir, "populated", "0", limit, true);
}

std::vector<pid_t> cgroup_members(const std::string& dir) {
  std::vector<pid_t> members;
  collect_members(dir, members);
  return members;
}

void signal_cgroup_members(const std::string& dir, int number, std::vector<pid_t>& asked) {
  const auto mount = find_cgroup2_mount(read_small_file("/proc/self/mountinfo"));
  if (!mount) return;
  for (const pid_t pid : cgroup_members(dir)) {
    if (std::find(asked.begin(), asked.end(), pid) != asked.end()) continue;
    // The order matters: once the pidfd is open, membership is checked again, so a pid reused
    // since the listing is dropped unless its new owner is a member too. Without pidfd support the
    // handle is invalid and the pid alone identifies the process.
    const UniqueFd handle = open_pidfd(pid);
    if (!handle.valid() && pidfds_supported()) continue;  // gone already
    if (!member_of(pid, dir, mount->mount_point)) continue;
    signal_through(handle, pid, number);
    asked.push_back(pid);
  }
}

void kill_cgroup(const std::string& dir) noexcept {
  try {
    if (write_control(dir, "cgroup.kill", "1")) return;
    // An older kernel: frozen first, so that none of them can start another
    // process while the others are killed.
    const bool frozen = write_control(dir, "cgroup.freeze", "1");
    // The freeze takes effect some time after the write, hence the wait. A cgroup that vanishes
    // meanwhile counts as frozen, as nothing in it can fork.
    if (frozen) wait_event(dir, "frozen", "1", FREEZE_LIMIT, true);
    std::vector<pid_t> asked;
    signal_cgroup_members(dir, SIGKILL, asked);
    if (frozen) write_control(dir, "cgroup.freeze", "0");
  } catch (...) {
    // Out of memory: what is left is ended by the run's end.
  }
}

void remove_cgroup_tree(const std::string& dir) noexcept {
  try {
    // Children go first because rmdir() refuses a cgroup that still has cgroups below it.
    for (const auto& below : subdirectories(dir)) remove_cgroup_tree(below);
    ::rmdir(dir.c_str());
  } catch (...) {
  }
}

void remove_stale_run_cgroups(const std::string& dir) noexcept {
  try {
    for (const auto& below : subdirectories(dir)) {
      const std::string name = below.substr(below.rfind('/') + 1);
      if (!name.starts_with(RUN_CGROUP_PREFIX)) continue;
      int runner = 0;
      const char* const digits = name.data() + std::char_traits<char>::length(RUN_CGROUP_PREFIX);
      const auto [at, error] = std::from_chars(digits, name.data() + name.size(), runner);
      // Parsing stops at the first character that is no digit, which must be the dot before the
      // nonce: "testrun.4711.x" gives 4711, "testrun.4711" is skipped. Reading *at is valid even
      // at the end, where the string has its terminator.
      if (error != std::errc() || *at != '.' || runner <= 0) continue;
      // Signal 0 only probes. Success means the runner exists, and so does a failure other than
      // ESRCH, such as EPERM for another user's process.
      if (::kill(runner, 0) == 0 || errno != ESRCH || cgroup_populated(below)) continue;
      remove_cgroup_tree(below);
    }
  } catch (...) {
  }
}

}  // namespace platform::posix
