#include "platform/machinery/win32/cleanup_registry.hpp"

#include <algorithm>

#include "platform/internal/listed_children.hpp"
#include "platform/machinery/process_accounting.hpp"
#include "platform/win32/job_object.hpp"

namespace platform::win32 {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<ListedChild> children;
  std::vector<std::string> temp_dirs;
  // Never closed: the children die when the process ends and the system
  // closes it.
  HANDLE job = nullptr;
};

// Never destroyed: children may be waited for and temporary directories
// removed from other threads while static objects are being destroyed.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

bool has_ended(HANDLE process) noexcept { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// The list changes, with the mutex held.
void list_child(HANDLE process) noexcept {
  auto& children = registry().children;
  std::erase_if(children, [](const ListedChild& child) {
    if (!has_ended(child.process)) return false;
    ::CloseHandle(child.process);
    return true;
  });
  HANDLE own = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return;
  }
  try {
    children.push_back(ListedChild{::GetProcessId(process), own});
  } catch (...) {
    ::CloseHandle(own);
  }
}

void unlist_child(DWORD pid) noexcept {
  std::erase_if(registry().children, [pid](const ListedChild& child) {
    if (child.pid != pid) return false;
    ::CloseHandle(child.process);
    return true;
  });
}

// The registry's side of spawn(): the lock is the registry's mutex; the
// registry keeps a handle of its own, so a child released unwaited needs
// nothing more (its entry goes once its end is noticed).
class ListedChildren final : public internal::ChildRegistry {
 public:
  void lock() override { registry().mutex.lock(); }
  void unlock() noexcept override { registry().mutex.unlock(); }
  internal::NativeObject job() const noexcept override { return registry().job; }
  internal::NativeObject account_job() const noexcept override {
    const ProcessAccount* account = current_process_account();
    return account != nullptr ? account->native_job() : nullptr;
  }
  void add_child(std::uint32_t, internal::NativeObject process) noexcept override { list_child(process); }
  void forget_child(std::uint32_t pid) noexcept override { unlist_child(pid); }
  void release_unwaited(std::uint32_t) noexcept override {}
};

}  // namespace

CleanupLock::CleanupLock() : lock_(registry().mutex) {}

void CleanupLock::add_child(HANDLE process) noexcept { list_child(process); }

void CleanupLock::forget_child(DWORD pid) noexcept { unlist_child(pid); }

void CleanupLock::add_temp_dir(const std::string& path) noexcept {
  try {
    registry().temp_dirs.push_back(path);
  } catch (...) {
  }
}

void CleanupLock::forget_temp_dir(const std::string& path) noexcept {
  // One entry only: a moved-to TempDir and its source never both hold a path.
  auto& dirs = registry().temp_dirs;
  if (const auto found = std::find(dirs.begin(), dirs.end(), path); found != dirs.end()) dirs.erase(found);
}

const std::vector<ListedChild>& CleanupLock::children() const noexcept { return registry().children; }

const std::vector<std::string>& CleanupLock::temp_dirs() const noexcept { return registry().temp_dirs; }

HANDLE CleanupLock::job() const noexcept { return registry().job; }

Result<void> CleanupLock::make_job() {
  Registry& r = registry();
  if (r.job != nullptr) return {};
  auto job = Job::create_kill_on_close();
  if (!job) return std::unexpected(job.error());
  r.job = job->release();
  // Children started before: in the job from now on (those that have ended
  // or cannot be added are left as they are).
  for (const auto& child : r.children) ::AssignProcessToJobObject(r.job, child.process);
  return {};
}

}  // namespace platform::win32

namespace platform::machinery {

internal::ChildRegistry& listed_children() noexcept {
  static win32::ListedChildren instance;
  return instance;
}

}  // namespace platform::machinery
