// The per-OS process checks of the vant harness on POSIX: /proc.

#include <signal.h>

#include "platform/posix/pidfd.hpp"
#include "vant_harness.hpp"

namespace vant_e2e {

bool alive(std::uint32_t pid) {
  const auto info = proc_info(pid);
  return info && info->state != 'Z' && info->state != 'X';
}

std::vector<std::uint32_t> children_of(std::uint32_t parent) {
  std::vector<std::uint32_t> children;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    const auto info = proc_info(pid);
    if (info && info->parent == parent) children.push_back(pid);
  }
  return children;
}

// brain_ended: /proc shows the process gone or a zombie.
bool brain_ended(std::uint32_t pid) {
  return eventually([&] { return !alive(pid); });
}

namespace {

bool runs_with_home(const std::string& dir, const std::string& home) {
  const std::string environ = e2e::read_file(dir + "/environ");
  return ("\0" + environ).find(std::string(1, '\0') + "VANT_HOME=" + home + '\0') != std::string::npos;
}

}  // namespace

void end_home_processes(const std::string& home) {
  // One look finds nothing in the common case; once something was found,
  // two looks in a row must find nothing, so that one started meanwhile
  // goes too.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  bool found_any = false;
  for (int quiet = 0; std::chrono::steady_clock::now() < deadline;) {
    bool found = false;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (!runs_with_home(it->path().string(), home)) continue;
      const auto pid = static_cast<pid_t>(std::stoul(name));
      if (!alive(static_cast<std::uint32_t>(pid))) continue;
      // Looked at again once the pidfd names it: a reused pid is not hit.
      const auto handle = platform::posix::open_pidfd(pid);
      if (!runs_with_home(it->path().string(), home)) continue;
      platform::posix::signal_through(handle, pid, SIGKILL);
      found = true;
    }
    found_any |= found;
    quiet = found ? 0 : quiet + 1;
    if (quiet >= (found_any ? 2 : 1)) break;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace vant_e2e
