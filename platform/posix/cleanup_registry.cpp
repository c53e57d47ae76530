#include "platform/posix/cleanup_registry.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/sentinel.hpp"

namespace platform::posix {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<pid_t> children;
  std::vector<std::string> temp_dirs;
};

// Never destroyed: children may be reaped and temporary directories removed
// from other threads while static objects are being destroyed at exit.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

CleanupLock::CleanupLock() : lock_(registry().mutex) {}

void CleanupLock::add_child(pid_t pid) noexcept {
  try {
    registry().children.push_back(pid);
  } catch (...) {
    return;
  }
  sentinel_add_child(pid);
}

void CleanupLock::forget_child(pid_t pid) noexcept {
  if (std::erase(registry().children, pid) > 0) sentinel_forget_child(pid);
}

void CleanupLock::add_temp_dir(const std::string& path) noexcept {
  try {
    registry().temp_dirs.push_back(path);
  } catch (...) {
    return;
  }
  sentinel_add_temp_dir(path);
}

void CleanupLock::forget_temp_dir(const std::string& path) noexcept {
  // One entry only: a moved-to TempDir and its source never both hold a path.
  auto& dirs = registry().temp_dirs;
  if (const auto found = std::find(dirs.begin(), dirs.end(), path); found != dirs.end()) {
    dirs.erase(found);
    sentinel_forget_temp_dir(path);
  }
}

const std::vector<pid_t>& CleanupLock::children() const noexcept { return registry().children; }

const std::vector<std::string>& CleanupLock::temp_dirs() const noexcept { return registry().temp_dirs; }

pid_t reap_registered_child(pid_t pid, int* raw_status, int options) noexcept {
  CleanupLock lock;
  if ((options & WNOHANG) != 0) {
    siginfo_t info{};
    int peeked;
    do {
      peeked = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (peeked < 0 && errno == EINTR);
    if (peeked == 0 && info.si_pid == 0) return 0;  // still running
  }
  // Forgotten before it is reaped: from the reaping on its pid may be reused,
  // and by then no list (the sentinel's included) may name it any more.
  lock.forget_child(pid);
  pid_t got;
  do {
    got = ::waitpid(pid, raw_status, options);
  } while (got < 0 && errno == EINTR);
  const int saved = errno;
  // Not ended after all, or still ours but not waitable for now: listed again.
  if (got == 0 || (got < 0 && saved != ECHILD)) lock.add_child(pid);
  errno = saved;
  return got;
}

}  // namespace platform::posix
