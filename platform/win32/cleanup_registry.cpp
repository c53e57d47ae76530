#include "platform/win32/cleanup_registry.hpp"

#include <algorithm>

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

}  // namespace

CleanupLock::CleanupLock() : lock_(registry().mutex) {}

void CleanupLock::add_child(HANDLE process) noexcept {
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

void CleanupLock::forget_child(DWORD pid) noexcept {
  std::erase_if(registry().children, [pid](const ListedChild& child) {
    if (child.pid != pid) return false;
    ::CloseHandle(child.process);
    return true;
  });
}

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
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return std::unexpected(Error::last_os_error());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    const Error error = Error::last_os_error();
    ::CloseHandle(job);
    return std::unexpected(error);
  }
  r.job = job;
  // Children started before: in the job from now on (those that have ended
  // or cannot be added are left as they are).
  for (const auto& child : r.children) ::AssignProcessToJobObject(job, child.process);
  return {};
}

}  // namespace platform::win32
