#include "vant/process_id.hpp"

#include <windows.h>

#include "vant/win32/owned_handle.hpp"

namespace vant {

Pid current_pid() noexcept { return ::GetCurrentProcessId(); }

bool process_is_ending(Pid pid) noexcept {
  OwnedHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (!process.valid()) return true;
  return ::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT;
}

}  // namespace vant
