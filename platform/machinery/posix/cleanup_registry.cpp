#include "platform/machinery/posix/cleanup_registry.hpp"
#include "platform/internal/listed_children.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include "platform/machinery/accounting_backend.hpp"
#include "platform/machinery/posix/reaper.hpp"
#include "platform/machinery/posix/sentinel.hpp"
#include "platform/posix/reap.hpp"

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

// The list changes, with the mutex held.
void list_child(pid_t pid) noexcept {
  try {
    registry().children.push_back(pid);
  } catch (...) {
    return;
  }
  sentinel_add_child(pid);
}

void unlist_child(pid_t pid) noexcept {
  if (std::erase(registry().children, pid) > 0) sentinel_forget_child(pid);
}

// The registry's side of spawn(): the lock is the registry's mutex, and the
// changes go through the same steps as a CleanupLock's.
class ListedChildren final : public internal::ChildRegistry {
 public:
  void lock() override { registry().mutex.lock(); }
  void unlock() noexcept override { registry().mutex.unlock(); }
  internal::NativeObject job() const noexcept override { return nullptr; }
  internal::NativeObject account_job() const noexcept override { return nullptr; }
  int birth_cgroup() const noexcept override { return machinery::birth_cgroup(current_process_account()); }
  void add_child(std::uint32_t pid, internal::NativeObject) noexcept override {
    list_child(static_cast<pid_t>(pid));
  }
  void forget_child(std::uint32_t pid) noexcept override { unlist_child(static_cast<pid_t>(pid)); }
  void release_unwaited(std::uint32_t pid) noexcept override { reap_in_background(static_cast<pid_t>(pid)); }
};

}  // namespace

CleanupLock::CleanupLock() : lock_(registry().mutex) {}

void CleanupLock::add_child(pid_t pid) noexcept { list_child(pid); }

void CleanupLock::forget_child(pid_t pid) noexcept { unlist_child(pid); }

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
  return reap_child(pid, raw_status, options, &machinery::listed_children());
}

}  // namespace platform::posix

namespace platform::machinery {

internal::ChildRegistry& listed_children() noexcept {
  static posix::ListedChildren instance;
  return instance;
}

}  // namespace platform::machinery
