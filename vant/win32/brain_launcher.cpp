#include "vant/win32/brain_launcher.hpp"

#include <cstdint>

#include "vant/win32/spawn_self.hpp"

namespace vant {
namespace {

std::uint64_t handle_number(HANDLE handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace

Outcome<Pid> Win32BrainLauncher::launch(const BrainPlan& plan) {
  auto child =
      spawn_self(brain_args(plan, handle_number(home_dir_), handle_number(notify_write_)), "a brain");
  if (!child) return std::unexpected(child.error());
  if (!plan.outlives_broker && !::AssignProcessToJobObject(job_, child->process.get())) {
    const int code = static_cast<int>(::GetLastError());
    ::TerminateProcess(child->process.get(), 1);
    ::WaitForSingleObject(child->process.get(), INFINITE);
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot tie a brain to the broker", code));
  }
  ::ResumeThread(child->thread.get());
  children_[child->pid] = std::move(child->process);
  return child->pid;
}

void Win32BrainLauncher::end(Pid pid) noexcept {
  const auto child = children_.find(pid);
  if (pid == 0 || child == children_.end()) return;
  ::TerminateProcess(child->second.get(), 1);
  ::WaitForSingleObject(child->second.get(), INFINITE);
  children_.erase(child);
}

}  // namespace vant
