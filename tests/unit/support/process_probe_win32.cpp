/*
 * Polls the process object with a zero wait, which times out only while the process runs, so no
 * exit code is consulted.
 */
#include "platform/win32/windows.hpp"

#include "process_probe.hpp"

namespace process_probe {

bool alive(std::uint32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // exists, not ours
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace process_probe
