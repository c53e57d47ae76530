/*
 * Tests a pid by opening the process and polling it with a zero timeout.
 */
#include "vant/process_id.hpp"

#include "platform/win32/handle.hpp"
#include "platform/win32/windows.hpp"

namespace vant {

using platform::win32::UniqueHandle;

Pid current_pid() noexcept { return ::GetCurrentProcessId(); }

bool process_is_ending(Pid pid) noexcept {
  const UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  // Failure to open counts as ended, even when access was denied.
  if (!process.valid()) return true;
  return ::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT;
}

}  // namespace vant
