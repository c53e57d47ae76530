// The per-OS process checks of the vant harness on Windows: process objects
// and a process snapshot, so the Windows process ids the programs report are
// looked up where they mean something.
//
// brain_ended: a brain in its broker's kill-on-close job object is gone by
// the time the broker's end is seen, so one look suffices. The look is the
// bundled taskkill, which exits 128 for a pid that does not exist (and would
// end a brain that wrongly lived on).

#include "platform/win32/windows.hpp"

#include <tlhelp32.h>

#include "vant_harness.hpp"

namespace vant_e2e {

bool alive(std::uint32_t pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // exists, not ours
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

std::vector<std::uint32_t> children_of(std::uint32_t parent) {
  std::vector<std::uint32_t> children;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent)
      children.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return children;
}

bool brain_ended(std::uint32_t pid) {
  const auto result = e2e::run({e2e::bin("taskkill"), {"/PID", std::to_string(pid), "/F"}, {}, 10'000ms});
  return result.exit_code == 128;
}

void end_home_processes(const std::string&) {}

}  // namespace vant_e2e
