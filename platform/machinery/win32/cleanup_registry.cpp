#include "platform/machinery/win32/cleanup_registry.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/internal/listed_children.hpp"
#include "platform/machinery/interrupt.hpp"
#include "platform/machinery/process_accounting.hpp"
#include "platform/win32/job_object.hpp"
#include "platform/win32/write_all.hpp"

namespace platform::win32 {
namespace {

struct Registry {
  std::timed_mutex mutex;
  std::vector<ListedChild> children;
  std::vector<std::string> temp_dirs;
  // Never closed: the children die when the process ends and the system
  // closes it. Written once, under the mutex; read without it.
  std::atomic<HANDLE> job{nullptr};
  // The write end of the directory watcher's pipe, or null; never closed.
  HANDLE watcher = nullptr;
  // Child starts between their first step and their listing.
  std::atomic<int> starts_under_way{0};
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

// One line to the watcher, with the mutex held: "+PATH" or "-PATH". The
// watcher reads all the time, so the write does not wait for long; a
// watcher that is gone makes it fail at once.
void tell_watcher(char change, const std::string& path) noexcept {
  const HANDLE pipe = registry().watcher;
  if (pipe == nullptr) return;
  try {
    std::string line;
    line.reserve(path.size() + 2);
    line.push_back(change);
    line += path;
    line.push_back('\n');
    (void)write_all_handle(pipe, line);
  } catch (...) {
  }
}

// The registry's side of spawn(): the lock is the registry's mutex; the
// registry keeps a handle of its own, so a child released unwaited needs
// nothing more (its entry goes once its end is noticed).
class ListedChildren final : public internal::ChildRegistry {
 public:
  void lock() override { registry().mutex.lock(); }
  void unlock() noexcept override { registry().mutex.unlock(); }
  internal::NativeObject job() const noexcept override { return registry().job.load(); }
  bool begin_start() noexcept override {
    // Counted first, then checked: a clean-up that begins meanwhile either
    // is seen here or sees this start under way.
    registry().starts_under_way.fetch_add(1);
    if (!cleanup_under_way()) return true;
    registry().starts_under_way.fetch_sub(1);
    return false;
  }
  void end_start() noexcept override { registry().starts_under_way.fetch_sub(1); }
  bool accepts_children() const noexcept override { return !cleanup_under_way(); }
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

CleanupLock::CleanupLock(std::chrono::milliseconds limit) : lock_(registry().mutex, limit) {}

void CleanupLock::add_child(HANDLE process) noexcept { list_child(process); }

void CleanupLock::forget_child(DWORD pid) noexcept { unlist_child(pid); }

void CleanupLock::add_temp_dir(const std::string& path) noexcept {
  try {
    registry().temp_dirs.push_back(path);
  } catch (...) {
    return;
  }
  tell_watcher('+', path);
}

void CleanupLock::forget_temp_dir(const std::string& path) noexcept {
  // One entry only: a moved-to TempDir and its source never both hold a path.
  auto& dirs = registry().temp_dirs;
  if (const auto found = std::find(dirs.begin(), dirs.end(), path); found != dirs.end()) {
    dirs.erase(found);
    tell_watcher('-', path);
  }
}

const std::vector<ListedChild>& CleanupLock::children() const noexcept { return registry().children; }

const std::vector<std::string>& CleanupLock::temp_dirs() const noexcept { return registry().temp_dirs; }

HANDLE CleanupLock::job() const noexcept { return registry().job.load(); }

Result<void> CleanupLock::make_job() {
  Registry& r = registry();
  if (r.job.load() != nullptr) return {};
  auto job = Job::create_kill_on_close();
  if (!job) return std::unexpected(job.error());
  const HANDLE made = job->release();
  r.job.store(made);
  // Children started before: in the job from now on (those that have ended
  // or cannot be added are left as they are).
  for (const auto& child : r.children) ::AssignProcessToJobObject(made, child.process);
  return {};
}

void CleanupLock::set_watcher(HANDLE pipe) noexcept {
  Registry& r = registry();
  if (r.watcher != nullptr) return;
  r.watcher = pipe;
  for (const auto& dir : r.temp_dirs) tell_watcher('+', dir);
}

HANDLE cleanup_job() noexcept { return registry().job.load(); }

bool wait_for_starts(std::chrono::milliseconds limit) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (registry().starts_under_way.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::Sleep(5);
  }
  return true;
}

}  // namespace platform::win32

namespace platform::machinery {

internal::ChildRegistry& listed_children() noexcept {
  static win32::ListedChildren instance;
  return instance;
}

}  // namespace platform::machinery
