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
  // A brain is in the broker's kill-on-close job from its creation on, so it
  // dies with the broker whenever the broker dies.
  const bool tied_to_broker = !plan.outlives_broker && !faults_.has(Fault::brain_outlives_broker_kill) &&
                              !faults_.has(Fault::instant_respawn);
  auto child =
      spawn_self(brain_args(plan, handle_number(home_dir_), handle_number(notify_write_)), "a brain",
                 tied_to_broker ? job_.get() : nullptr,
                 faults_.has(Fault::brain_session_worker) || faults_.has(Fault::brain_own_env_worker));
  if (!child) return std::unexpected(child.error());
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
