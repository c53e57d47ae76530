#include "platform/process_suspend.hpp"

#include <cstdio>

#include "platform/win32/windows.hpp"

namespace platform {
namespace {

// NtSuspendProcess and NtResumeProcess suspend or resume every thread of a
// process in one call, threads started meanwhile included. They are looked
// up in ntdll at run time (always loaded), so nothing extra is linked.
using NtProcessCall = LONG(NTAPI*)(HANDLE);

Result<void> call(std::uint32_t pid, const char* name) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::unexpected(Error::last_os_error());
  const auto function =
      reinterpret_cast<NtProcessCall>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, name)));
  if (function == nullptr) return std::unexpected(Error::last_os_error());
  const HANDLE process = ::OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, pid);
  if (process == nullptr) return std::unexpected(Error::last_os_error());
  const LONG status = function(process);
  ::CloseHandle(process);
  if (status < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%s failed with status 0x%08lX", name,
                  static_cast<unsigned long>(status));
    return std::unexpected(Error(ErrorKind::other, text));
  }
  return {};
}

}  // namespace

Result<void> suspend_process(std::uint32_t pid) { return call(pid, "NtSuspendProcess"); }

Result<void> resume_process(std::uint32_t pid) { return call(pid, "NtResumeProcess"); }

}  // namespace platform
