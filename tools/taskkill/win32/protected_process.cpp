// The processes the Windows tree killer refuses: the idle and System
// processes, this process and its ancestors.
#include "platform/win32/windows.hpp"
#include "tools/taskkill/process_kill.hpp"
#include "tools/taskkill/win32/process_table.hpp"

namespace taskkill {
namespace {

constexpr Pid IDLE_PID = 0;
constexpr Pid SYSTEM_PID = 4;
constexpr int MAX_DEPTH = 4096;

}  // namespace

bool is_protected(Pid pid) {
  if (pid == IDLE_PID || pid == SYSTEM_PID) return true;
  const Pid self = ::GetCurrentProcessId();
  if (pid == self) return true;
  auto current = open_process(self, 0, Access::query);
  for (int depth = 0; current && depth < MAX_DEPTH; ++depth) {
    const Pid parent_id = current->parent;
    if (parent_id == 0 || parent_id == current->pid) return false;
    auto parent = open_process(parent_id, 0, Access::query);
    // A parent that cannot be opened cannot be checked: when it is the target,
    // refusing is the safe answer.
    if (!parent) return parent_id == pid && parent.error() != ERROR_INVALID_PARAMETER;
    // An id that names a process younger than its "child" was reused after the
    // real parent ended: the chain of ancestors stops here.
    if (parent->created > current->created) return false;
    if (parent_id == pid) return true;
    current = std::move(parent);
  }
  return false;
}

}  // namespace taskkill
